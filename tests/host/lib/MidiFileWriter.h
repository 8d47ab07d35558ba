#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <string>
#include <vector>

namespace velmora::vsthost
{

/** One note of a generated MIDI file, timed in beats (quarter notes). */
struct MidiNote
{
    int note = 60;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
    int velocity = 100;
    int channel = 1; // 1..16
};

struct TempoChange
{
    double beat = 0.0;
    double bpm = 120.0;
};

/** Parses "note:startBeat:lengthBeats:velocity", e.g. "60:0:1:100"; nothing when malformed or
    out of range (note 0..127, velocity 1..127, start >= 0, length > 0). */
std::optional<MidiNote> parseMidiNote (const std::string& text);

/** A type 1 MIDI file: tempo changes on the first track, the notes (channel 1) on the second. */
juce::MidiFile makeMidiFile (const std::vector<MidiNote>& notes, const std::vector<TempoChange>& tempoChanges = {});

/** Writes the file (replacing any old one); throws HostError when it cannot. */
void writeMidiFile (const juce::File& file, const juce::MidiFile& midi);

} // namespace velmora::vsthost
