/*
 * Models a file's tempo as a list of constant-tempo segments and converts ticks to seconds and
 * seconds to beats within them. The list is never empty, starts at tick zero and rises by start
 * tick, which the binary searches rely on. fromMidiFile builds it by adding changes in tick order;
 * after that the map is only read.
 */
#include "TempoMap.h"

#include "HostError.h"

#include <algorithm>

namespace velmora::vsthost
{

TempoMap::TempoMap (double bpm, int ticksPerQuarter)
    : ticksPerQuarterNote (ticksPerQuarter)
{
    // At 120 bpm and 480 ticks per quarter, a tick lasts 60 / 57,600 s, about 1.04 ms.
    segments.push_back ({ 0.0, 0.0, 0.0, bpm, 60.0 / (bpm * ticksPerQuarterNote) });
}

TempoMap TempoMap::fromMidiFile (const juce::MidiFile& file, double defaultBpm)
{
    const int timeFormat = file.getTimeFormat();

    if (timeFormat == 0)
        throw HostError ("the MIDI file's time format is zero ticks per quarter note");

    if (timeFormat < 0)
    {
        // SMPTE timing: the high byte is minus the frame rate, the low byte ticks per frame.
        const int framesPerSecond = -(timeFormat >> 8);
        // A format of 0xE728 means 25 frames per second (0xE7 is -25) with 40 ticks each, so a
        // tick lasts 1 ms.
        const int ticksPerFrame = timeFormat & 0xff;

        if (framesPerSecond <= 0 || ticksPerFrame <= 0)
            throw HostError ("the MIDI file has an invalid SMPTE time format");

        TempoMap map (defaultBpm);
        map.segments.front().secondsPerTick = 1.0 / (framesPerSecond * ticksPerFrame);
        return map;
    }

    TempoMap map (defaultBpm, timeFormat);

    juce::MidiMessageSequence tempoEvents;
    file.findAllTempoEvents (tempoEvents); // merged from all tracks, sorted by tick

    for (const auto* holder : tempoEvents)
    {
        const double secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();

        // A tempo of zero would mean dividing by zero, so the event is skipped and the earlier
        // tempo continues.
        if (secondsPerQuarter > 0.0)
            map.addTempoChange (holder->message.getTimeStamp(), 60.0 / secondsPerQuarter);
    }

    return map;
}

void TempoMap::addTempoChange (double tick, double bpm)
{
    auto& last = segments.back();

    // Of several tempo events on one tick the last one counts.
    if (tick <= last.startTick)
    {
        last.bpm = bpm;
        last.secondsPerTick = 60.0 / (bpm * ticksPerQuarterNote);
        return;
    }

    Segment next;
    next.startTick = tick;
    // Each segment starts where the previous one ends. With 480 ticks per quarter at 120 bpm, a
    // change at tick 960 starts at 1 s and beat 2; if it sets 60 bpm, tick 1440 falls at 2 s.
    next.startSeconds = last.startSeconds + (tick - last.startTick) * last.secondsPerTick;
    next.startBeat = last.startBeat + (tick - last.startTick) / ticksPerQuarterNote;
    next.bpm = bpm;
    next.secondsPerTick = 60.0 / (bpm * ticksPerQuarterNote);
    segments.push_back (next);
}

// Finds the first segment starting after the tick and steps back one, so a tick exactly on a
// change already uses the new tempo. Ticks before zero use the first segment.
const TempoMap::Segment& TempoMap::segmentAtTick (double tick) const noexcept
{
    auto it = std::upper_bound (segments.begin(), segments.end(), tick,
                                [] (double t, const Segment& s) { return t < s.startTick; });
    return it == segments.begin() ? segments.front() : *(it - 1);
}

const TempoMap::Segment& TempoMap::segmentAtSeconds (double seconds) const noexcept
{
    auto it = std::upper_bound (segments.begin(), segments.end(), seconds,
                                [] (double t, const Segment& s) { return t < s.startSeconds; });
    return it == segments.begin() ? segments.front() : *(it - 1);
}

double TempoMap::ticksToSeconds (double tick) const noexcept
{
    const auto& s = segmentAtTick (tick);
    return s.startSeconds + (tick - s.startTick) * s.secondsPerTick;
}

double TempoMap::secondsToBeats (double seconds) const noexcept
{
    const auto& s = segmentAtSeconds (seconds);
    // Uses bpm rather than ticks, so it also holds for SMPTE files, where a tick has no fixed
    // share of a beat.
    return s.startBeat + (seconds - s.startSeconds) * s.bpm / 60.0;
}

double TempoMap::getTempoAt (double seconds) const noexcept
{
    return segmentAtSeconds (seconds).bpm;
}

} // namespace velmora::vsthost
