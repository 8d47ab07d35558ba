#pragma once

#include "HostConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace velmora::vsthost
{

/** Converts MIDI file ticks to seconds and seconds to beats (quarter notes), following the tempo
    changes of a MIDI file. Before the first tempo event the given default tempo applies. */
class TempoMap
{
public:
    /** A constant tempo. */
    explicit TempoMap (double bpm = defaultTempoBpm, int ticksPerQuarterNote = midiFileTicksPerQuarterNote);

    /** The tempo map of a MIDI file: its tempo events from every track. Files timed in SMPTE
        frames ignore tempo events, as the standard says; beats then follow defaultBpm.
        Throws HostError when the file's time format is unusable. */
    static TempoMap fromMidiFile (const juce::MidiFile& file, double defaultBpm);

    double ticksToSeconds (double tick) const noexcept;
    double secondsToBeats (double seconds) const noexcept;
    double getTempoAt (double seconds) const noexcept;

private:
    struct Segment
    {
        double startTick = 0.0;
        double startSeconds = 0.0;
        double startBeat = 0.0;
        double bpm = defaultTempoBpm;
        double secondsPerTick = 0.0;
    };

    void addTempoChange (double tick, double bpm);
    const Segment& segmentAtTick (double tick) const noexcept;
    const Segment& segmentAtSeconds (double seconds) const noexcept;

    std::vector<Segment> segments;
    double ticksPerQuarterNote = midiFileTicksPerQuarterNote;
};

} // namespace velmora::vsthost
