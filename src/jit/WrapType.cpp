#include "jit/WrapType.h"

namespace xova::jit
{

WrapType::WrapType (int size) : size (size)
{
    finalised = true;
}

juce::Result WrapType::initialiseObject (void* object, const InitialiserList& list) const
{
    if (list.size() != 1)
        return juce::Result::fail ("Can't initialise with more than one value");

    TypedValue value;
    list.getValue (0, value);

    juce::int32 stored = 0;

    if (size > 0)
    {
        // The remainder of a negative value is negative; subscripts through the wrap read
        // 0 .. N-1 unchecked, so it is moved into the range.
        stored = value.toInt() % size;

        if (stored < 0)
            stored += size;
    }

    memcpy (object, &stored, sizeof (stored));
    return juce::Result::ok();
}

void WrapType::dumpValues (juce::String& text, int, const void*, const void* object) const
{
    juce::int32 value;
    memcpy (&value, object, sizeof (value));
    text << juce::String (value) << "\n";
}

bool WrapType::acceptsCastTo (int typeId, const ComplexType* other) const
{
    return (other == nullptr && typeId == Types::Integer) || other == this;
}

} // namespace xova::jit
