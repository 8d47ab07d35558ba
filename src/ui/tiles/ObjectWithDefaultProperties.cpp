/*
 * Converts between indexed properties and a JSON object. Both directions go through the virtual
 * count, id and default functions, so a subclass can extend the list by overriding those and
 * handling its own indices.
 */
#include "ui/tiles/ObjectWithDefaultProperties.h"

#include <cmath>
#include <limits>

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
    // Indices without an entry in values are skipped; a subclass that keeps such settings
    // elsewhere reads them itself.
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

    // With a default of -1, a value of 3 is written and a value of -1 is left out. A void default
    // forces the key to be written whatever the value.
    if (defaultValue.isVoid() || defaultValue.isUndefined() || value != defaultValue)
        o->setProperty (getDefaultablePropertyId (index), value);
}

juce::var ObjectWithDefaultProperties::readPropertyOrDefault (const juce::var& object, int index) const
{
    const auto id = getDefaultablePropertyId (index);

    // The id is tested before the lookup because an index out of range gives an invalid
    // identifier.
    if (auto* o = object.getDynamicObject(); o != nullptr && id.isValid() && o->hasProperty (id))
        return o->getProperty (id);

    return getDefaultProperty (index);
}

int ObjectWithDefaultProperties::readIntPropertyOrDefault (const juce::var& object, int index) const
{
    const auto value = readPropertyOrDefault (object, index);

    // These convert directly: true gives 1, and void or undefined gives 0.
    if (value.isInt() || value.isBool() || value.isVoid() || value.isUndefined())
        return (int) value;

    // Texts and 64-bit numbers go through double, which holds every int exactly.
    const double d = value.isString() ? value.toString().getDoubleValue() : (double) value;

    // Has to come before the clamp, since NaN fails every comparison, would pass through jlimit
    // and has no defined conversion to int.
    if (std::isnan (d))
        return 0;

    // Clamped while still a double, so the cast is always in range: 5000000000 gives 2147483647.
    // Fractions are cut off, so the text "12.7" gives 12.
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), d);
}

} // namespace tovel
