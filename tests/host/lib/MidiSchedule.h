#pragma once

#include "TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::vsthost
{

/** A channel message at an absolute sample position. */
struct TimedMidiEvent
{
    std::int64_t samplePosition = 0;
    std::array<std::uint8_t, 3> data {};
    int size = 0;
};

/** A channel message within one processing block. */
struct BlockMidiEvent
{
    int deltaFrames = 0;
    std::array<std::uint8_t, 3> data {};
    int size = 0;
};

/** A MIDI file laid out in samples: every track merged, the tempo map applied. Only channel
    messages are played; meta events and sysex are not sent to the plug-in. */
struct MidiSchedule
{
    double sampleRate = defaultSampleRate;
    TempoMap tempoMap;
    std::vector<TimedMidiEvent> events; // in play order
    std::int64_t endSample = 0;         // the last event of any kind, end-of-track included
};

/** Lays out a parsed MIDI file. At equal times note-offs go before note-ons, so a repeated note
    is released before it restarts; otherwise file order (track by track) is kept. */
MidiSchedule scheduleMidiFile (const juce::MidiFile& file, double sampleRate, double defaultTempoBpm = defaultTempoBpm);

/** Reads and lays out a standard MIDI file; throws HostError when it is missing or corrupt. */
MidiSchedule loadMidiSchedule (const juce::File& file, double sampleRate, double defaultTempoBpm = defaultTempoBpm);

/** Hands out a schedule's events block by block, with delta frames relative to each block. */
class BlockEventCursor
{
public:
    explicit BlockEventCursor (const std::vector<TimedMidiEvent>& events) noexcept : events (events) {}

    /** Replaces out with the events in [blockStart, blockStart + numSamples). Blocks must come
        in order; events before blockStart that were never collected are dropped. */
    void collect (std::int64_t blockStart, int numSamples, std::vector<BlockMidiEvent>& out);

private:
    const std::vector<TimedMidiEvent>& events;
    size_t next = 0;
};

} // namespace velmora::vsthost
