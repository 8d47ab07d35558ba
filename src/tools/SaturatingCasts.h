#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

namespace tovel
{

/** Numbers from outside (module attributes, sample-map properties) as integers: a value beyond
    the target's range saturates at its end and NaN reads as 0, where a plain cast would be
    undefined. [any thread] Wait-free. */
struct SaturatingCasts
{
    template <typename Int>
    static Int fromDouble (double value) noexcept
    {
        if (std::isnan (value))
            return 0;

        // The largest 64-bit value is not a double: compare against the next power of two.
        if (value >= -(double) std::numeric_limits<Int>::min())
            return std::numeric_limits<Int>::max();

        if (value <= (double) std::numeric_limits<Int>::min())
            return std::numeric_limits<Int>::min();

        return (Int) value;
    }

    static int toInt (double value) noexcept { return fromDouble<int> (value); }

    /** A property value: doubles saturate, 64-bit integers are clamped, texts are parsed. */
    static int toInt (const juce::var& value) { return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), toInt64 (value)); }

    static juce::int64 toInt64 (const juce::var& value)
    {
        if (value.isDouble())
            return fromDouble<juce::int64> ((double) value);

        if (value.isString())
            return fromDouble<juce::int64> (value.toString().getDoubleValue());

        if (value.isInt() || value.isInt64() || value.isBool())
            return (juce::int64) value;

        return 0;
    }
};

} // namespace tovel
