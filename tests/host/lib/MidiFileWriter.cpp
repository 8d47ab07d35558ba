/*
 * Turns note strings and tempo lists into a MIDI file on disk. parseMidiNote reads one
 * colon-separated description into a MidiNote, makeMidiFile turns notes and tempo changes into
 * tick-stamped messages on two tracks, and writeMidiFile saves the result. The steps share no
 * state. Bad text comes back as an empty optional, while disk trouble is thrown as HostError.
 */
#include "MidiFileWriter.h"

#include "HostConstants.h"
#include "HostError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace velmora::vsthost
{

namespace
{
// strtod stops at the first character it cannot use, so the end pointer must reach the end of the
// text: "1.5" passes, "1.5x" does not. The finite check is needed because strtod also accepts
// "inf" and "nan".
std::optional<double> parseFiniteNumber (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);

    if (end != text.c_str() + text.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Goes through the floating-point parser, so "64" and "64.0" both give 64, while "64.5" is
// rejected rather than truncated.
std::optional<int> parseWholeNumber (const std::string& text)
{
    const auto value = parseFiniteNumber (text);

    if (! value || *value != std::floor (*value))
        return std::nullopt;

    return static_cast<int> (*value);
}

double beatsToTicks (double beats)
{
    return std::round (beats * midiFileTicksPerQuarterNote);
}
} // namespace

std::optional<MidiNote> parseMidiNote (const std::string& text)
{
    std::vector<std::string> fields;
    size_t start = 0;

    for (;;)
    {
        const auto colon = text.find (':', start);
        // For the last field colon is npos; the huge count that results is clamped by substr to
        // the rest of the text.
        fields.push_back (text.substr (start, colon - start));

        if (colon == std::string::npos)
            break;

        start = colon + 1;
    }

    // Empty fields count too: "60::1:100" has four and fails later, when its empty start beat is
    // parsed.
    if (fields.size() != 4)
        return std::nullopt;

    const auto note = parseWholeNumber (fields[0]);
    const auto startBeat = parseFiniteNumber (fields[1]);
    const auto length = parseFiniteNumber (fields[2]);
    const auto velocity = parseWholeNumber (fields[3]);

    if (! note || ! startBeat || ! length || ! velocity || *note < 0 || *note > 127 || *startBeat < 0.0 || *length <= 0.0 || *velocity < 1 || *velocity > 127)
        return std::nullopt;

    MidiNote parsed;
    parsed.note = *note;
    parsed.startBeat = *startBeat;
    parsed.lengthBeats = *length;
    parsed.velocity = *velocity;
    return parsed;
}

juce::MidiFile makeMidiFile (const std::vector<MidiNote>& notes, const std::vector<TempoChange>& tempoChanges)
{
    juce::MidiMessageSequence tempoTrack;

    for (const auto& change : tempoChanges)
    {
        // A tempo event stores microseconds per quarter note: 120 bpm gives 60,000,000 / 120 =
        // 500,000.
        auto message = juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / change.bpm));
        message.setTimeStamp (beatsToTicks (change.beat));
        tempoTrack.addEvent (message);
    }

    // Offs first at equal ticks, so back-to-back repeats of a pitch are not cut short.
    std::vector<juce::MidiMessage> messages;

    for (const auto& n : notes)
    {
        auto on = juce::MidiMessage::noteOn (n.channel, n.note, (juce::uint8) n.velocity);
        on.setTimeStamp (beatsToTicks (n.startBeat));
        auto off = juce::MidiMessage::noteOff (n.channel, n.note);
        // The end is rounded as one beat position, not as start tick plus rounded length, so a
        // note ending where the next begins lands on the same tick.
        off.setTimeStamp (beatsToTicks (n.startBeat + n.lengthBeats));
        messages.push_back (on);
        messages.push_back (off);
    }

    std::stable_sort (messages.begin(), messages.end(), [] (const juce::MidiMessage& a, const juce::MidiMessage& b) {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        return a.isNoteOff() && b.isNoteOn();
    });

    juce::MidiMessageSequence noteTrack;

    for (const auto& message : messages)
        noteTrack.addEvent (message);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (midiFileTicksPerQuarterNote);
    file.addTrack (tempoTrack);
    file.addTrack (noteTrack);
    return file;
}

void writeMidiFile (const juce::File& file, const juce::MidiFile& midi)
{
    const auto path = file.getFullPathName().toStdString();

    if (! file.getParentDirectory().isDirectory())
        throw HostError ("cannot write " + path + ": the folder does not exist");

    // FileOutputStream appends to an existing file.
    if (file.exists() && ! file.deleteFile())
        throw HostError ("cannot replace " + path);

    juce::FileOutputStream out (file);

    if (! out.openedOk() || ! midi.writeTo (out, 1))
        throw HostError ("cannot write " + path);

    // The stream buffers its output, so an error such as a full disk may show up only once the
    // buffer is flushed; the status is meaningful after this.
    out.flush();

    if (out.getStatus().failed())
        throw HostError ("cannot write " + path + ": " + out.getStatus().getErrorMessage().toStdString());
}

} // namespace velmora::vsthost
