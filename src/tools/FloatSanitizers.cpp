/*
 * Self-test that builds six floats from bit patterns and runs them through the in-place array
 * method and the single-value method, expecting the same results from both.
 */
#include "FloatSanitizers.h"

namespace tovel
{

FloatSanitizers::Test::Test() : juce::UnitTest ("Testing float sanitizer")
{
}

namespace
{
float floatFromBits (uint32_t bits)
{
    float f;
    // Copying the bytes avoids the undefined behaviour of reading a uint32_t through a float
    // pointer.
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

// Infinity, a denormal, a negative denormal, NaN, 24.0 and 0.0052.
constexpr uint32_t selfTestBits[] = { 0x7F800000u, 0x00066666u, 0x80092492u, 0x7FC00000u, 0x41C00000u, 0x3BAA64C3u };
} // namespace

void FloatSanitizers::Test::runTest()
{
    float values[6];

    for (int i = 0; i < 6; ++i)
        values[i] = floatFromBits (selfTestBits[i]);

    beginTest ("Testing array method");
    {
        float data[6];
        // sanitizeArray overwrites its input, so it gets a copy and the second test still sees the
        // raw values.
        std::memcpy (data, values, sizeof (data));
        sanitizeArray (data, 6);

        // The masked exponent 0x7F800000 minus 1 is 0x7F7FFFFF, one above the limit, so the mask
        // is zero.
        expect (data[0] == 0.0f, "Infinity");
        expect (data[1] == 0.0f, "Denormal");
        expect (data[2] == 0.0f, "Negative Denormal");
        expect (data[3] == 0.0f, "NaN");
        expect (data[4] == 24.0f, "Normal Number");
        expect (data[5] == 0.0052f, "Small Number");
    }

    beginTest ("Testing single method");
    {
        expect (sanitizeFloatNumber (values[0]) == 0.0f, "Single Infinity");
        expect (sanitizeFloatNumber (values[1]) == 0.0f, "Single Denormal");
        expect (sanitizeFloatNumber (values[2]) == 0.0f, "Single Negative Denormal");
        expect (sanitizeFloatNumber (values[3]) == 0.0f, "Single NaN");
        expect (sanitizeFloatNumber (values[4]) == 24.0f, "Single Normal Number");
        expect (sanitizeFloatNumber (values[5]) == 0.0052f, "Single Small Number");
    }
}

} // namespace tovel
