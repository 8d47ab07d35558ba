#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The 19 tempo-sync divisions ("1/1" to "1/64T") with their lengths in quarter notes, and the
    conversions of tempo and division into milliseconds and samples.

    The tables are constant for the whole process, so every reader on every thread sees valid
    entries. A tempo of exactly 0 counts as 120 bpm; an index outside 0..18 falls back to "1/4".
    The conversions run in 32-bit float arithmetic.
*/
struct TempoSyncTable
{
    static constexpr int numTempoDivisions = 19;

    /** Index of "1/4", the fallback of the numeric lookups. */
    static constexpr int quarterIndex = 5;

    /** [any thread] wait-free. (60 / bpm) x factor x 1000. */
    static float getMillisecondsForDivision (double bpm, int divisionIndex) noexcept;

    /** [any thread] wait-free. The division whose length at this tempo lies closest to the time
        (the lower index on a tie); quarterIndex when none comes within 200000 ms. */
    static int getNearestDivision (double bpm, double milliseconds) noexcept;

    /** [any thread] wait-free. Length of a division in quarter notes; the "1/4" factor for an
        index outside 0..18. */
    static float getTempoFactor (int divisionIndex) noexcept;

    /** [any thread] may allocate. "Invalid" above 18, an empty text for a negative index. */
    static juce::String getTempoName (int divisionIndex);

    /** [any thread] The index of the first exact, case-sensitive match; quarterIndex when the
        name is not a division. */
    static int getTempoIndex (const juce::String& name) noexcept;

    /** [any thread] may allocate. All 19 names in index order (for menus). */
    static juce::StringArray getTempoNames();
};

/** [any thread] wait-free. Samples in one quarter note: (60 / bpm) x sampleRate, truncated towards
    zero; a tempo of exactly 0 counts as 120 bpm. */
int getSamplesPerQuarterBeat (double bpm, double sampleRate) noexcept;

} // namespace tovel
