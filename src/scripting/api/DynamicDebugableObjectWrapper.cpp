/*
 * Answers the debugger by walking the wrapped object's property set afresh on each call, so
 * results follow its current properties; a null object lists nothing.
 */
#include "DynamicDebugableObjectWrapper.h"

namespace tovel
{

void DynamicDebugableObjectWrapper::listMethodNames (juce::Array<juce::Identifier>& names) const
{
    if (object != nullptr)
        for (const auto& p : object->getProperties())
            if (p.value.isMethod())
                names.add (p.name);
}

void DynamicDebugableObjectWrapper::listConstantNames (juce::Array<juce::Identifier>& names) const
{
    if (object != nullptr)
        for (const auto& p : object->getProperties())
            if (! p.value.isMethod())
                names.add (p.name);
}

juce::var DynamicDebugableObjectWrapper::getConstantValue (int index) const
{
    if (object != nullptr && index >= 0)
    {
        for (const auto& p : object->getProperties())
        {
            // The index counts down only on constants, as && skips the decrement for a method:
            // with method a and constants b and c, index 1 passes b and returns c.
            if (! p.value.isMethod() && index-- == 0)
                return p.value;
        }
    }

    return juce::var::undefined();
}

juce::var DynamicDebugableObjectWrapper::getPropertyValueAt (int index) const
{
    if (object != nullptr && juce::isPositiveAndBelow (index, object->getProperties().size()))
        return object->getProperties().getValueAt (index);

    return {};
}

} // namespace tovel
