/*
 * Checks the table of 19 tempo divisions, where one index ties a name to a factor, and the
 * conversions between tempo, division, milliseconds and samples. Unknown names, indices without an
 * entry and times far from every division fall back to index 5, which is 1/4, and a tempo of zero
 * counts as 120 bpm. The last test covers DeviceTypeInfo, whose current type is shared state that
 * it changes and then puts back.
 */
#include "tools/DeviceTypeInfo.h"
#include "tools/TempoSyncTable.h"

#include <gtest/gtest.h>

using namespace tovel;

TEST (TempoSyncTable, NamesAndFactorsInIndexOrder)
{
    const char* names[] = { "1/1", "1/2D", "1/2", "1/2T", "1/4D", "1/4", "1/4T", "1/8D", "1/8", "1/8T",
                            "1/16D", "1/16", "1/16T", "1/32D", "1/32", "1/32T", "1/64D", "1/64", "1/64T" };
    // Factors count quarter notes. A D name is 1.5 times the plain division and a T name two
    // thirds of it: 1/8 is 0.5, so 1/8D is 0.75 and 1/8T is 0.3333.
    const float factors[] = { 4.0f, 3.0f, 2.0f, 1.3333334f, 1.5f, 1.0f, 0.6666667f, 0.75f, 0.5f, 0.33333334f,
                              0.375f, 0.25f, 0.16666667f, 0.1875f, 0.125f, 0.083333336f, 0.09375f, 0.0625f, 0.041666668f };

    // The loop indexes both arrays up to 18, so a table of another size ends the test here.
    ASSERT_EQ (TempoSyncTable::getTempoNames().size(), 19);

    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ (TempoSyncTable::getTempoName (i), names[i]);
        EXPECT_EQ (TempoSyncTable::getTempoNames()[i], names[i]);
        EXPECT_EQ (TempoSyncTable::getTempoIndex (names[i]), i);
        // An exact comparison: a factor that differs in its last bit fails.
        EXPECT_EQ (TempoSyncTable::getTempoFactor (i), factors[i]) << names[i];
    }
}

TEST (TempoSyncTable, NameLookupsOutsideTheTable)
{
    EXPECT_EQ (TempoSyncTable::getTempoName (19), "Invalid");
    EXPECT_EQ (TempoSyncTable::getTempoName (1000), "Invalid");
    // A negative index gives an empty name, not the "Invalid" of an index past the end.
    EXPECT_EQ (TempoSyncTable::getTempoName (-1), "");

    // Matching is exact in case and spacing, so 1/4t and 1/4 with a space are unknown names too.
    for (const char* name : { "", "1/3", "1/4t", " 1/4", "1/4 " })
        EXPECT_EQ (TempoSyncTable::getTempoIndex (name), 5) << "'" << name << "'";
}

TEST (TempoSyncTable, MillisecondsForDivisions)
{
    struct Case
    {
        double bpm;
        int index;
        float expected;
    };

    // The expected time is 60000 / bpm * factor: 1/8 at 90 bpm is 666.67 * 0.5 = 333.33 ms. Index
    // 19 is the first one past the table.
    const Case cases[] = {
        { 120.0, 5, 500.0f },
        { 120.0, 0, 2000.0f },
        { 120.0, 9, 166.66667f },
        { 0.0, 5, 500.0f },
        { 0.0, 0, 2000.0f },
        { 120.0, 19, 500.0f },
        { 120.0, -1, 500.0f },
        { 60.0, 2, 2000.0f },
        { 90.0, 8, 333.33334f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (TempoSyncTable::getMillisecondsForDivision (c.bpm, c.index), c.expected) << c.bpm << " bpm, index " << c.index;
}

TEST (TempoSyncTable, NearestDivision)
{
    struct Case
    {
        const char* name;
        double bpm, ms;
        int expected;
    };

    // At 120 bpm, 170 ms is 3.3 ms away from 1/8T (166.7) and 17.5 ms away from 1/16D (187.5).
    const Case cases[] = {
        { "exactly 1/4", 120.0, 500.0, 5 },
        { "exactly 1/1", 120.0, 2000.0, 0 },
        { "closer to 1/8T than to 1/16D", 120.0, 170.0, 9 },
        { "nothing within 200000 ms", 120.0, 1.0e9, 5 },
        { "zero tempo counts as 120", 0.0, 250.0, 8 },
        // "1/2" (1000 ms) and "1/4D" (750 ms) at 120 bpm: the midpoint goes to the lower index.
        { "tie", 120.0, 875.0, 2 },
        { "shorter than every division", 120.0, 0.0, 18 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (TempoSyncTable::getNearestDivision (c.bpm, c.ms), c.expected) << c.name;
}

TEST (TempoSyncTable, SamplesPerQuarterBeat)
{
    EXPECT_EQ (getSamplesPerQuarterBeat (120.0, 44100.0), 22050);
    EXPECT_EQ (getSamplesPerQuarterBeat (0.0, 44100.0), 22050);
    EXPECT_EQ (getSamplesPerQuarterBeat (60.0, 48000.0), 48000);
    EXPECT_EQ (getSamplesPerQuarterBeat (140.0, 44100.0), 18900);
    // 44100 * 60 / 133 is 19894.74, so rounding to nearest would give 19895.
    EXPECT_EQ (getSamplesPerQuarterBeat (133.0, 44100.0), 19894) << "truncated towards zero";
}

TEST (DeviceTypeInfo, TableAndCurrentType)
{
    ASSERT_EQ (DeviceTypeInfo::getCurrentDeviceType(), 0);
    EXPECT_EQ (DeviceTypeInfo::getDeviceName(), "Desktop");
    EXPECT_EQ (DeviceTypeInfo::getDisplayResolution(), juce::Rectangle<int> (0, 0, 1024, 768));
    EXPECT_FALSE (DeviceTypeInfo::isAUv3());

    struct Case
    {
        int type;
        const char* name;
        juce::Rectangle<int> size;
        bool auv3;
    };

    // Type 7 has no entry: its name and its rectangle are empty.
    const Case cases[] = {
        { 1, "iPad", { 0, 0, 1024, 768 }, false },
        { 2, "iPadAUv3", { 0, 0, 1024, 335 }, true },
        { 3, "iPhone", { 0, 0, 568, 320 }, false },
        { 4, "iPhoneAUv3", { 0, 0, 568, 172 }, true },
        { 7, "", {}, false },
    };

    for (const auto& c : cases)
    {
        // Asks by number before the type is made current, so the answer has to come from the
        // argument.
        EXPECT_EQ (DeviceTypeInfo::getDeviceName (c.type), c.name);

        DeviceTypeInfo::setCurrentDeviceType (c.type);
        EXPECT_EQ (DeviceTypeInfo::getDeviceName(), c.name);
        EXPECT_EQ (DeviceTypeInfo::getDisplayResolution(), c.size) << c.type;
        EXPECT_EQ (DeviceTypeInfo::isAUv3(), c.auv3) << c.type;
    }

    // The type outlasts this test, and the check at its start expects 0 when the tests run again
    // in one process.
    DeviceTypeInfo::setCurrentDeviceType (0);
    EXPECT_EQ (DeviceTypeInfo::getDeviceName (-2), "");
}
