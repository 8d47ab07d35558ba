#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>

namespace tovel
{

/** Replaces zeros of either sign, denormals, infinities and NaN by +0.0 and keeps every other
    float as it is.

    The test works on the bit pattern and has no branch per value (mask, subtract, unsigned
    compare, select), so whole buffers can be cleaned inside the audio callback.
    [any thread] Wait-free, never allocates.
*/
struct FloatSanitizers
{
    /** The value itself when its biased exponent lies in 1..254, else +0.0 (all bits zero).
        [any thread] wait-free */
    static float sanitizeFloatNumber (const float& value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        bits &= keepMask (bits);

        float result;
        std::memcpy (&result, &bits, sizeof (result));
        return result;
    }

    /** Applies sanitizeFloatNumber in place to numValues floats; nothing for a count of 0 or less.
        [any thread] wait-free */
    static void sanitizeArray (float* data, int numValues) noexcept
    {
        for (int i = 0; i < numValues; ++i)
            data[i] = sanitizeFloatNumber (data[i]);
    }

    /** A number read from a stored state (a preset, a host chunk, a value tree) made safe to hand
        to the audio thread: not a number gives the fallback, everything else (infinities and
        values beyond float's range included) is limited to lowest..highest. Computed in double,
        so no out-of-range conversion happens first. The one path every restored float takes.
        [any thread] wait-free */
    static float limitStoredValue (double value, float lowest, float highest, float fallback) noexcept
    {
        if (value != value)
            return fallback;

        return (float) (value < (double) lowest ? (double) lowest : (value > (double) highest ? (double) highest : value));
    }

    /** The engine's registered self-test of both functions ("Testing float sanitizer"). */
    class Test : public juce::UnitTest
    {
    public:
        Test();
        void runTest() override;
    };

private:
    /** All ones when the biased exponent is in 1..254, else zero: exponent 0 wraps to the top
        on the subtraction and exponent 255 lands above the limit. */
    static uint32_t keepMask (uint32_t bits) noexcept
    {
        const uint32_t shifted = (bits & 0x7F800000u) - 1u;
        return 0u - (uint32_t) (shifted <= 0x7F7FFFFEu);
    }
};

} // namespace tovel
