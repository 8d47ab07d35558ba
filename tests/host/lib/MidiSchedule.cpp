/*
 * Converts a MIDI file into channel messages at sample positions and deals them out in processing
 * blocks. loadMidiSchedule opens and parses the file, then scheduleMidiFile merges the tracks by
 * tick and uses the tempo map to turn ticks into samples. A BlockEventCursor then walks the
 * finished list once, from front to back.
 */
#include "MidiSchedule.h"

#include "HostError.h"

#include <algorithm>
#include <cmath>

namespace velmora::vsthost
{

namespace
{
// Status bytes 0x80 to 0xef are channel messages, two or three bytes long. Sysex (0xf0) and meta
// events (0xff) fall outside, and the size limit guarantees that the bytes fit
// TimedMidiEvent::data.
bool isChannelMessage (const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    const auto status = message.getRawData()[0];
    return size >= 2 && size <= 3 && status >= 0x80 && status < 0xf0;
}
} // namespace

MidiSchedule scheduleMidiFile (const juce::MidiFile& file, double sampleRate, double defaultTempoBpm)
{
    MidiSchedule schedule { sampleRate, TempoMap::fromMidiFile (file, defaultTempoBpm), {}, 0 };

    std::vector<const juce::MidiMessage*> messages;
    double lastTick = 0.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* holder : *file.getTrack (t))
        {
            // Taken before the filter, so a meta event such as end-of-track can extend the
            // schedule past the last note.
            lastTick = std::max (lastTick, holder->message.getTimeStamp());

            if (isChannelMessage (holder->message))
                messages.push_back (&holder->message);
        }
    }

    std::stable_sort (messages.begin(), messages.end(), [] (const juce::MidiMessage* a, const juce::MidiMessage* b) {
        if (a->getTimeStamp() != b->getTimeStamp())
            return a->getTimeStamp() < b->getTimeStamp();

        return a->isNoteOff() && b->isNoteOn();
    });

    // Rounds to the nearest sample: a tick at 0.25 s becomes sample 12000 at 48 kHz.
    const auto toSample = [&] (double tick) {
        return static_cast<std::int64_t> (std::llround (schedule.tempoMap.ticksToSeconds (tick) * sampleRate));
    };

    schedule.events.reserve (messages.size());

    for (const auto* message : messages)
    {
        TimedMidiEvent event;
        event.samplePosition = toSample (message->getTimeStamp());
        event.size = message->getRawDataSize();
        std::copy_n (message->getRawData(), event.size, event.data.begin());
        schedule.events.push_back (event);
    }

    schedule.endSample = toSample (lastTick);
    return schedule;
}

MidiSchedule loadMidiSchedule (const juce::File& file, double sampleRate, double defaultTempoBpm)
{
    if (! file.existsAsFile())
        throw HostError ("MIDI file not found: " + file.getFullPathName().toStdString());

    juce::FileInputStream in (file);

    if (! in.openedOk())
        throw HostError ("cannot read MIDI file " + file.getFullPathName().toStdString());

    juce::MidiFile midi;

    // No invented note-offs: the plug-in gets exactly what the file holds.
    if (! midi.readFrom (in, false))
        throw HostError ("not a valid standard MIDI file: " + file.getFullPathName().toStdString());

    // Layout errors, such as an unusable time format, do not know the file's name, so it is put in
    // front here.
    try
    {
        return scheduleMidiFile (midi, sampleRate, defaultTempoBpm);
    }
    catch (const HostError& e)
    {
        throw HostError (file.getFullPathName().toStdString() + ": " + e.what());
    }
}

// The cursor keeps its place between calls and holds only a reference to the events, which must
// outlive it. For a block at 512 of 512 samples, an event at 1000 gets delta 488, and one at 1024
// waits for the next call.
void BlockEventCursor::collect (std::int64_t blockStart, int numSamples, std::vector<BlockMidiEvent>& out)
{
    out.clear();
    const auto blockEnd = blockStart + numSamples;

    while (next < events.size() && events[next].samplePosition < blockStart)
        ++next;

    for (; next < events.size() && events[next].samplePosition < blockEnd; ++next)
    {
        const auto& event = events[next];
        out.push_back ({ static_cast<int> (event.samplePosition - blockStart), event.data, event.size });
    }
}

} // namespace velmora::vsthost
