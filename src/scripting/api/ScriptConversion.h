#pragma once

#include "tools/FloatSanitizers.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <limits>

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

/** Coordinates beyond this overflow the toolkit's edge tables (8-bit sub-pixel ints) and make it
    allocate for space no component shows. */
constexpr double coordinateLimit = 1.0e6;

/** A script number as a float: one that is no finite float is 0, finite ones pass unchanged. */
inline float getFiniteFloatFromVar (const juce::var& value)
{
    const auto d = (double) value;
    return std::isfinite (d) && std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : 0.0f;
}

/** A sanitised script number kept within the span the toolkit can draw. */
inline float getCoordinateFromVar (const juce::var& value)
{
    const auto f = FloatSanitizers::sanitizeFloatNumber (getFiniteFloatFromVar (value));
    return (float) juce::jlimit (-coordinateLimit, coordinateLimit, (double) f);
}

/** An area: an array of exactly four numbers x, y, width and height, each a sanitised
    coordinate; any other value is the empty rectangle (0, 0, 0, 0), never an error. [any thread] */
inline juce::Rectangle<float> getRectangleFromVar (const juce::var& value)
{
    if (auto* a = value.getArray(); a != nullptr && a->size() == 4)
        return { getCoordinateFromVar (a->getReference (0)), getCoordinateFromVar (a->getReference (1)), getCoordinateFromVar (a->getReference (2)), getCoordinateFromVar (a->getReference (3)) };

    return {}; // "Rectangle array needs 4 elements" / "Rectangle data is not an array"
}

} // namespace tovel::ScriptConversion
