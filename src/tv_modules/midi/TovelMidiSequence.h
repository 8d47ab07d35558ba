#pragma once

#include <atomic>
#include <utility>

#include "core/events/TovelEvent.h"
#include "core/processors/ControlledObject.h"
#include "tools/SpinReadWriteLock.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** Tracks of MIDI messages with tick timestamps (960 per quarter), a time signature that also
    carries the loop range, the current track and the cursor of the last played event.

    Shared between the player (audio thread) and editors or scripts; every access to the tracks
    goes through the sequence's own lock.
*/
class TovelMidiSequence : public juce::ReferenceCountedObject,
                          public RestorableObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<TovelMidiSequence>;

    static constexpr double ticksPerQuarter = 960.0;

    /** A time signature's denominator is 2 to this power at most (1/128 notes). */
    static constexpr int maxDenominatorPower = 7;

    /** A MIDI file holds a numerator of one byte. */
    static constexpr double maxNominator = 255.0;

    /** The longest length a bar count fixes (2^30 ticks, over 150 hours at 120 BPM): a file
        writes ticks as ints. */
    static constexpr double maxLengthInTicks = 1073741824.0;

    /** A span of samples as an event timestamp, clamped to what an event holds: a far tick of a
        file gives more samples than an int. */
    static int toTimestamp (double samples) noexcept;

    /** The largest expanded "Data" block a restore accepts. */
    static constexpr size_t maximumDataSize = (size_t) 64 * 1024 * 1024;

    /** Bar count, time signature and loop range (fractions of the length). */
    struct TimeSignature : public RestorableObject
    {
        juce::ValueTree exportAsValueTree() const override;

        /** Values that are not numbers, a meter a MIDI file cannot hold and bars below 0 read
            as the defaults (4/4, no bars). */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        /** True when the nominator is 1..255 and the denominator 1..128, as a MIDI file holds
            them. */
        bool hasUsableMeter() const noexcept;

        /** This signature with a meter that is not usable read as 4/4, bars that are not a
            number or below 0 as none, bars past the longest length as that length, and the loop
            range inside 0..1 in order. */
        TimeSignature sanitised() const noexcept;

        double numBars = 0.0;
        double nominator = 4.0;
        double denominator = 4.0;
        double loopStart = 0.0;
        double loopEnd = 1.0;
    };

    TovelMidiSequence();
    ~TovelMidiSequence() override;

    /** [any thread] Takes the read lock. */
    double getLengthInQuarters() const;

    /** [any thread] In ticks. Takes the read lock. */
    double getLength() const;

    /** Fixes the length to the signature's bar count, whatever the events; a signature without
        bars takes the meter and loop range only, and the length stays the events'. A meter that
        is not usable is read as 4/4. */
    void setLengthFromTimeSignature (TimeSignature s);

    /** [any thread] A copy, taken under the signature's own lock. */
    TimeSignature getTimeSignature() const;

    /** -1 is the current track; null outside the list. Callers hold the lock. */
    juce::MidiMessageSequence* getTrack (int index = -1) const;
    int getNumTracks() const noexcept { return tracks.size(); }

    /** [any thread] Keeps the play cursor at the same time in the new track. Takes the read lock. */
    void setCurrentTrackIndex (int index);
    int getCurrentTrackIndex() const noexcept { return currentTrackIndex.load(); }

    /** [non-audio thread] May allocate; takes the write lock. */
    void createEmptyTrack();

    /** [non-audio thread] The matched notes of the current track in samples; may allocate. */
    juce::Array<TovelEvent> getEventList (double sampleRate, double bpm) const;

    /** [non-audio thread] Replaces the current track with the events; may allocate, takes the
        write lock. */
    void loadFromEventList (const juce::Array<TovelEvent>& events, double bpm, double sampleRate);

    /** [non-audio thread] Imports every track with events, rescaled to 960 ticks per quarter.
        Returns what was read differently from the file (a time signature that names no meter
        is read as 4/4); empty when it was read as it stands. */
    juce::StringArray loadFrom (const juce::MidiFile& file);

    /** [message thread] One rectangle per matched note, normalised or scaled to the target. */
    juce::RectangleList<float> getNoteRectangles (juce::Rectangle<float> targetBounds) const;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    const juce::String& getId() const noexcept { return id; }
    void setId (const juce::String& newId) { id = newId; }

    SpinReadWriteLock& getLock() const noexcept { return lock; }

    /** The index of the last event the player emitted in the current track; -1 = none. The
        audio thread moves it under the read lock; a stop, a seek or a recording's flush sets it
        from other threads, so it is read and written whole. */
    std::atomic<int> lastPlayedIndex { -1 };

private:
    static double getLastTimestamp (const juce::MidiMessageSequence& track);

    /** Stores the signature and the fixed length together. */
    void setSignature (const TimeSignature& s, double lengthInQuarters);

    /** The signature and the fixed length (-1: none), read together. */
    std::pair<TimeSignature, double> readSignature() const;

    // The signature and the length it fixes change on the scripting or message thread while the
    // audio thread reads them: they have a lock of their own, never held with the tracks' lock.
    mutable SpinReadWriteLock signatureLock;
    TimeSignature signature;
    double artificialLengthInQuarters = -1.0;

    mutable SpinReadWriteLock lock;
    juce::String id;
    juce::OwnedArray<juce::MidiMessageSequence> tracks;

    // The audio thread sets it every block while a script or an editor may change it.
    std::atomic<int> currentTrackIndex { 0 };

    JUCE_DECLARE_NON_COPYABLE (TovelMidiSequence)
};

} // namespace tovel
