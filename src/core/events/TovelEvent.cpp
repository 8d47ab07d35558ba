/*
 * Translates between MIDI messages and the engine's events, and derives pitch from an event's
 * note, transpose and detune. A message's data bytes go unscaled into number and value; on the way
 * back the transpose is folded into the note number, while gain, detune, id and timestamp are left
 * behind.
 */
#include "core/events/TovelEvent.h"
#include "core/synths/VoiceMaths.h"

#include <cmath>

namespace tovel
{

TovelEvent::TovelEvent (const juce::MidiMessage& m) noexcept
{
    channel = (uint8_t) juce::jlimit (0, 16, m.getChannel());

    // A note-on with velocity 0 fails the first test and passes the second as a note-off.
    // All-notes-off is itself a controller message (123), so it has to be tested before the
    // general controller case.
    if (m.isNoteOn (false))
        type = Type::NoteOn;
    else if (m.isNoteOff (true))
        type = Type::NoteOff;
    else if (m.isPitchWheel())
        type = Type::PitchBend;
    else if (m.isAllNotesOff())
        type = Type::AllNotesOff;
    else if (m.isController())
        type = Type::Controller;
    else if (m.isAftertouch() || m.isChannelPressure())
        type = Type::Aftertouch;
    else if (m.isProgramChange())
        type = Type::ProgramChange;
    else
    {
        *this = TovelEvent();
        return;
    }

    const auto* data = m.getRawData();
    const int size = m.getRawDataSize();

    // A pitch wheel message sends its low seven bits first, so the centre, 8192, is stored as
    // number 0 and value 64, which getPitchWheelValue joins again.
    number = size > 1 ? (uint8_t) data[1] : 0;
    value = size > 2 ? (uint8_t) data[2] : 0;

    // Channel pressure has one data byte: it stays in the number, and the value carries it as
    // well so that readers of an aftertouch value (controller 128 modulators, scripts) see it.
    if (m.isChannelPressure())
        value = number;

    // Limited while still a double, so a huge timestamp cannot overflow the conversion to int.
    setTimeStamp ((int) juce::jlimit (0.0, (double) maxTimeStamp, m.getTimeStamp()));
}

TovelEvent::TovelEvent (Type t, int c, int n, int v) noexcept
{
    type = t;
    channel = (uint8_t) c;
    number = (uint8_t) n;
    value = (uint8_t) v;
}

juce::MidiMessage TovelEvent::toMidiMessage() const
{
    const int nibble = channel == 0 ? 0 : juce::jlimit (0, 15, (int) channel - 1);

    switch (type)
    {
        case Type::NoteOn:
            // The mask keeps a transposed note within seven bits by wrapping: 120 + 10 becomes 2.
            return juce::MidiMessage (0x90 | nibble, (number + transpose) & 0x7f, juce::jmin (127, (int) value));
        case Type::NoteOff:
            return juce::MidiMessage (0x80 | nibble, (number + transpose) & 0x7f, 0);
        case Type::Controller:
            return juce::MidiMessage (0xb0 | nibble, number & 0x7f, value & 0x7f);
        case Type::PitchBend:
            return juce::MidiMessage (0xe0 | nibble, number & 0x7f, value & 0x7f);
        case Type::Aftertouch:
            return juce::MidiMessage (0xa0 | nibble, number & 0x7f, value & 0x7f);
        case Type::AllNotesOff:
            return juce::MidiMessage (0xb0 | nibble, 123, 0);
        case Type::ProgramChange:
            return juce::MidiMessage (0xc0 | nibble, number & 0x7f);
        default:
            return juce::MidiMessage();
    }
}

juce::String TovelEvent::getTypeAsText() const
{
    // Must follow the order of the Type enum, as the type's number is the index.
    static const char* const names[] = { "Empty", "NoteOn", "NoteOff", "Controller", "PitchBend",
                                         "Aftertouch", "AllNotesOff", "SongPosition", "MidiStart",
                                         "MidiStop", "VolumeFade", "PitchFade", "TimerEvent",
                                         "ProgramChange" };

    const auto index = (int) type;

    if (index < (int) Type::numTypes)
        return names[index];

    return "Undefined";
}

void TovelEvent::setTimeStamp (int newTimeStamp) noexcept
{
    const auto clamped = (uint32_t) juce::jlimit (0, maxTimeStamp, newTimeStamp);
    // The write mask also clears bits 28 and 29, while the two marks in bits 30 and 31 survive.
    flags = (flags & ~timeStampWriteMask) | clamped;
}

double TovelEvent::getFrequency() const noexcept
{
    const double f = VoiceMaths::noteToFrequency ((double) number + (double) transpose);

    // Without detune the factor would be 1, so it is left out; a coarse detune of 12 doubles the
    // frequency.
    if (coarseDetune != 0 || fineDetune != 0)
        return f * getPitchFactor();

    return f;
}

double TovelEvent::getPitchFactor() const noexcept
{
    return VoiceMaths::detuneToPitchFactor (coarseDetune, fineDetune);
}

} // namespace tovel
