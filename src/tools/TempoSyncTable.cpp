/*
 * Converts between division indices, names, milliseconds and samples through two parallel constant
 * tables. Both time conversions build on the same seconds-per-quarter value, and the
 * nearest-division search runs the forward conversion on each entry.
 */
#include "TempoSyncTable.h"

#include <cmath>

namespace tovel
{

namespace
{
// Shares its index order with tempoFactors; "1/4" must stay at quarterIndex in both.
constexpr const char* tempoNames[TempoSyncTable::numTempoDivisions] = {
    "1/1", "1/2D", "1/2", "1/2T", "1/4D", "1/4", "1/4T", "1/8D", "1/8", "1/8T",
    "1/16D", "1/16", "1/16T", "1/32D", "1/32", "1/32T", "1/64D", "1/64", "1/64T"
};

// Lengths in quarter notes: "D" is dotted (x 1.5), "T" a triplet (x 2/3).
constexpr float tempoFactors[TempoSyncTable::numTempoDivisions] = {
    4.0f, 3.0f, 2.0f, 4.0f / 3.0f, 1.5f, 1.0f, 2.0f / 3.0f, 0.75f, 0.5f, 1.0f / 3.0f,
    0.375f, 0.25f, 1.0f / 6.0f, 0.1875f, 0.125f, 1.0f / 12.0f, 0.09375f, 0.0625f, 1.0f / 24.0f
};

constexpr float noDivisionWithinMs = 200000.0f;

float secondsPerQuarter (double bpm) noexcept
{
    return 60.0f / (bpm == 0.0 ? 120.0f : (float) bpm);
}
} // namespace

float TempoSyncTable::getTempoFactor (int divisionIndex) noexcept
{
    return juce::isPositiveAndBelow (divisionIndex, numTempoDivisions) ? tempoFactors[divisionIndex]
                                                                       : tempoFactors[quarterIndex];
}

float TempoSyncTable::getMillisecondsForDivision (double bpm, int divisionIndex) noexcept
{
    // At 120 bpm, "1/8D" (index 7) gives 0.5 x 0.75 x 1000 = 375 ms.
    return secondsPerQuarter (bpm) * getTempoFactor (divisionIndex) * 1000.0f;
}

int TempoSyncTable::getNearestDivision (double bpm, double milliseconds) noexcept
{
    const auto bpmF = (float) bpm;
    const auto target = (float) milliseconds;
    auto bestDistance = noDivisionWithinMs;
    int best = -1;

    for (int i = 0; i < numTempoDivisions; ++i)
    {
        const auto distance = std::abs (getMillisecondsForDivision (bpmF, i) - target);

        // Strictly less keeps the earlier index on a tie and rejects a NaN distance. At 120 bpm,
        // 400 ms picks index 7: 375 ms is 25 away, "1/4T" about 67.
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }

    // For example, 300000 ms at 120 bpm is 298000 from the longest division, so nothing was
    // chosen.
    return best == -1 ? quarterIndex : best;
}

juce::String TempoSyncTable::getTempoName (int divisionIndex)
{
    if (divisionIndex < 0)
        return {};

    if (divisionIndex >= numTempoDivisions)
        return "Invalid";

    return tempoNames[divisionIndex];
}

int TempoSyncTable::getTempoIndex (const juce::String& name) noexcept
{
    for (int i = 0; i < numTempoDivisions; ++i)
        if (name == tempoNames[i])
            return i;

    // The "Invalid" text from getTempoName also ends here, so it does not round-trip.
    return quarterIndex;
}

juce::StringArray TempoSyncTable::getTempoNames()
{
    return juce::StringArray (tempoNames, numTempoDivisions);
}

int getSamplesPerQuarterBeat (double bpm, double sampleRate) noexcept
{
    // 130 bpm at 44100 Hz gives about 20353.8, so 20353; a caller adding up beats loses the
    // fraction each time.
    return (int) (secondsPerQuarter (bpm) * TempoSyncTable::getTempoFactor (TempoSyncTable::quarterIndex) * (float) sampleRate);
}

} // namespace tovel
