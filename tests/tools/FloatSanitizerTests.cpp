/*
 * Tests the clean-up of single floats and of arrays, which replaces denormals, infinities and NaNs
 * with +0.0 and keeps normal values as they are. One table of bit patterns drives both the
 * single-value and the in-place test. Results are compared as bits, because as floats a NaN is
 * unequal to itself and -0.0 equals +0.0.
 */
#include "support/AllocationGuard.h"
#include "tools/FloatSanitizers.h"

#include <gtest/gtest.h>

#include <cstring>

using tovel::FloatSanitizers;

namespace
{
float fromBits (uint32_t bits)
{
    // memcpy moves the bits unchanged, where reading through a cast pointer would break the
    // aliasing rules.
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

uint32_t toBits (float f)
{
    uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}

struct SanitizeCase
{
    const char* name;
    uint32_t in;
    uint32_t out;
};

// Exponent 0 and 255 become +0.0 (all bits zero); exponents 1..254 pass bit for bit.
constexpr SanitizeCase sanitizeCases[] = {
    { "+0.0", 0x00000000u, 0x00000000u },
    { "-0.0", 0x80000000u, 0x00000000u },
    { "largest denormal", 0x007FFFFFu, 0x00000000u },
    { "smallest negative denormal", 0x80000001u, 0x00000000u },
    { "+infinity", 0x7F800000u, 0x00000000u },
    { "-infinity", 0xFF800000u, 0x00000000u },
    { "quiet NaN", 0x7FC00000u, 0x00000000u },
    { "negative NaN with payload", 0xFFC12345u, 0x00000000u },
    { "smallest normal", 0x00800000u, 0x00800000u },
    { "smallest negative normal", 0x80800000u, 0x80800000u },
    { "largest finite", 0x7F7FFFFFu, 0x7F7FFFFFu },
    { "most negative finite", 0xFF7FFFFFu, 0xFF7FFFFFu },
    { "1.0", 0x3F800000u, 0x3F800000u },
    { "-24.0", 0xC1C00000u, 0xC1C00000u },
};
} // namespace

TEST (FloatSanitizers, SingleValuesFollowTheExponentRule)
{
    for (const auto& c : sanitizeCases)
        EXPECT_EQ (toBits (FloatSanitizers::sanitizeFloatNumber (fromBits (c.in))), c.out) << c.name;
}

TEST (FloatSanitizers, ArrayIsCleanedInPlaceAndNonPositiveCountsTouchNothing)
{
    constexpr int n = (int) std::size (sanitizeCases);
    float data[n];

    for (int i = 0; i < n; ++i)
        data[i] = fromBits (sanitizeCases[i].in);

    // A negative count must act like 0; turned into an unsigned length it would run far past the
    // array.
    for (int count : { 0, -1, -1000 })
    {
        FloatSanitizers::sanitizeArray (data, count);

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (toBits (data[i]), sanitizeCases[i].in) << "count " << count;
    }

    FloatSanitizers::sanitizeArray (data, n - 1);

    for (int i = 0; i < n - 1; ++i)
        EXPECT_EQ (toBits (data[i]), sanitizeCases[i].out) << sanitizeCases[i].name;

    EXPECT_EQ (toBits (data[n - 1]), sanitizeCases[n - 1].in) << "the value past the count stays";
}

TEST (FloatSanitizers, ArrayAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // Filled before the guard starts, so the vector's own allocation isn't counted. 0x00000001 is
    // the smallest positive denormal, so each element needs replacing.
    std::vector<float> block (512, fromBits (0x00000001u));
    velmora::test::AllocationGuard guard;
    FloatSanitizers::sanitizeArray (block.data(), (int) block.size());
    EXPECT_EQ (guard.getNumAllocations(), 0);
    EXPECT_EQ (block[511], 0.0f);
}
