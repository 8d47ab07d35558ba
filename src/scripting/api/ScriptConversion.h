#pragma once

#include <juce_core/juce_core.h>

namespace tovel::ScriptConversion
{

/** A script value as 32-bit ARGB: an integer gives its low 32 bits, a text starting with "0x"
    is read as hexadecimal and any other text as a decimal integer; anything else (a double, an
    object, undefined) is 0, transparent black. Never fails. [any thread] */
inline juce::uint32 getColourFromVar (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return (juce::uint32) (juce::int64) value;

    if (value.isString())
    {
        const auto text = value.toString();

        if (text.startsWith ("0x"))
            return (juce::uint32) text.substring (2).getHexValue64();

        return (juce::uint32) text.getLargeIntValue();
    }

    return 0;
}

} // namespace tovel::ScriptConversion
