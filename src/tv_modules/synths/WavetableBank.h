#pragma once

#include "core/synths/ModulatorSynthSound.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <bitset>

namespace tovel
{

/** One sound of a wavetable bank: a stack of single-cycle tables of one size for one MIDI note,
    each table normalised to peak 1 with its original peak kept for the level. Built and checked
    on a loading thread, then handed to the generator; read-only afterwards except the pitch
    ratio, which follows the generator's sample rate. */
class WavetableSound : public ModulatorSynthSound
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WavetableSound>;

    /** The most tables a sound may stack. */
    static constexpr int maxTables = 64;

    /** A table needs two points to interpolate between. */
    static constexpr int minTableSize = 2;

    /** Builds a sound from one child of a bank tree. Refuses (with a text, nothing allocated
        beyond the check) an amount outside 1..64, a table size below 2, samples that are not
        finite and a stack whose tables are all silent. [non-audio thread] May allocate. */
    static juce::Result create (const juce::ValueTree& soundTree, Ptr& result);

    int getNoteNumber() const noexcept { return noteNumber; }
    int getTableSize() const noexcept { return tableSize; }
    int getNumTables() const noexcept { return amount; }
    double getFileSampleRate() const noexcept { return fileSampleRate; }
    float getTablePeak (int table) const noexcept { return peaks[(size_t) table]; }
    float getMaximumTablePeak() const noexcept { return maximumPeak; }
    float getLevelScale() const noexcept { return levelScale; }

    /** The first sample of a table (normalised to peak 1). [any thread] */
    const float* getTable (int table) const noexcept { return tables.getReadPointer (0, table * tableSize); }

    /** True only for the sound's own note. [audio thread] */
    bool appliesToNote (int midiNoteNumber) override { return juce::isPositiveAndBelow (midiNoteNumber, 128) && noteRange[(size_t) midiNoteNumber]; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }

    /** tableSize · f(note) / sampleRate; 0 before a sample rate is known. [any thread] */
    double getPitchRatio() const noexcept { return pitchRatio.load (std::memory_order_relaxed); }

    /** [non-audio thread] Follows a new generator sample rate (ignored when not above 0). */
    void calculatePitchRatio (double sampleRate) noexcept;

private:
    WavetableSound() = default;

    float levelScale = 1.0f;
    float maximumPeak = 0.0f;
    std::array<float, maxTables> peaks {};
    std::bitset<128> noteRange;
    int noteNumber = 0;
    juce::AudioBuffer<float> tables;
    double fileSampleRate = 48000.0;
    std::atomic<double> pitchRatio { 0.0 };
    int tableSize = 0, amount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavetableSound)
};

/** Reading ".twt" bank files: one value tree in JUCE's binary value-tree stream format whose
    children are the sounds. The file is outside input, so the tree is read by the checked reader
    that never trusts a count or size beyond the bytes that are there. */
struct WavetableBank
{
    /** Reads a value tree from JUCE's binary stream format, checking every count and size against
        the remaining bytes. Fails with a text on a truncated or malformed stream.
        [any thread] May allocate. */
    static juce::Result readTree (const void* data, size_t numBytes, juce::ValueTree& result);

    /** The checked sounds of a bank tree. Bad sounds are skipped and named in skipped; a bank
        without a single playable sound fails. [non-audio thread] May allocate. */
    static juce::Result createSounds (const juce::ValueTree& bank, juce::Array<WavetableSound::Ptr>& sounds, juce::StringArray& skipped);

    /** Reads a bank file and builds its sounds. [non-audio thread] Reads the file; may allocate. */
    static juce::Result loadFile (const juce::File& file, juce::Array<WavetableSound::Ptr>& sounds, juce::StringArray& skipped);
};

} // namespace tovel
