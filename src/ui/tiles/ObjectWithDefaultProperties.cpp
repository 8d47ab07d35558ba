#include "ui/tiles/ObjectWithDefaultProperties.h"

namespace tovel
{

juce::var ObjectWithDefaultProperties::toDynamicObject() const
{
    juce::var object (new juce::DynamicObject());

    for (int i = 0; i < getNumDefaultableProperties(); ++i)
        storePropertyIfChanged (object, i, juce::isPositiveAndBelow (i, values.size()) ? values.getReference (i).getValue() : juce::var(), getDefaultProperty (i));

    return object;
}

void ObjectWithDefaultProperties::fromDynamicObject (const juce::var& object)
{
    for (int i = 0; i < getNumDefaultableProperties(); ++i)
        if (juce::isPositiveAndBelow (i, values.size()))
            values.getReference (i).setValue (readPropertyOrDefault (object, i));
}

juce::var ObjectWithDefaultProperties::getDefaultProperty (int index) const
{
    return juce::isPositiveAndBelow (index, defaultValues.size()) ? defaultValues.getValueAt (index) : juce::var();
}

int ObjectWithDefaultProperties::getNumDefaultableProperties() const
{
    return defaultValues.size();
}

juce::Identifier ObjectWithDefaultProperties::getDefaultablePropertyId (int index) const
{
    return juce::isPositiveAndBelow (index, defaultValues.size()) ? defaultValues.getName (index) : juce::Identifier();
}

void ObjectWithDefaultProperties::storePropertyIfChanged (const juce::var& object, int index, const juce::var& value, const juce::var& defaultValue) const
{
    auto* o = object.getDynamicObject();
    jassert (o != nullptr); // the writers pass a new object or the tile's layout object

    if (o == nullptr)
        return;

    if (defaultValue.isVoid() || defaultValue.isUndefined() || value != defaultValue)
        o->setProperty (getDefaultablePropertyId (index), value);
}

juce::var ObjectWithDefaultProperties::readPropertyOrDefault (const juce::var& object, int index) const
{
    const auto id = getDefaultablePropertyId (index);

    if (auto* o = object.getDynamicObject(); o != nullptr && id.isValid() && o->hasProperty (id))
        return o->getProperty (id);

    return getDefaultProperty (index);
}

} // namespace tovel
