#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <type_traits>

namespace tovel
{

/** The engine's event record: one note, controller or engine-internal message.

    A fixed 16-byte value, copied and never shared; all-zero (type Empty) when default
    constructed. The flags word holds the timestamp in bits 0-29 (readers take bits 0-27), the
    "ignored" mark in bit 30 and the "artificial" mark in bit 31.

    [any thread] Nothing here allocates or locks.
*/
class TovelEvent
{
public:
    enum class Type : uint8_t
    {
        Empty = 0,
        NoteOn,
        NoteOff,
        Controller,
        PitchBend,
        Aftertouch,
        AllNotesOff,
        SongPosition,
        MidiStart,
        MidiStop,
        VolumeFade,
        PitchFade,
        TimerEvent,
        ProgramChange,
        numTypes
    };

    /** The largest timestamp the engine stores: readers see 28 bits, so the setter clamps here
        and a timestamp never wraps into a small one. */
    static constexpr int maxTimeStamp = 268435455;

    TovelEvent() noexcept = default;

    /** Converts a MIDI message; messages without an event type become an Empty event. */
    explicit TovelEvent (const juce::MidiMessage& message) noexcept;

    /** Makes an event of the given type (used by the engine and by tests). */
    TovelEvent (Type t, int channel, int number, int value) noexcept;

    /** The MIDI message for this event (timestamp 0); types without one give 0xF0 0xF7. */
    juce::MidiMessage toMidiMessage() const;

    Type getType() const noexcept { return type; }
    void setType (Type t) noexcept { type = t; }

    bool isNoteOn() const noexcept { return type == Type::NoteOn; }
    bool isNoteOff() const noexcept { return type == Type::NoteOff; }
    bool isNoteOnOrOff() const noexcept { return isNoteOn() || isNoteOff(); }
    bool isController() const noexcept { return type == Type::Controller; }
    bool isPitchWheel() const noexcept { return type == Type::PitchBend; }
    bool isAftertouch() const noexcept { return type == Type::Aftertouch; }
    bool isAllNotesOff() const noexcept { return type == Type::AllNotesOff; }
    bool isProgramChange() const noexcept { return type == Type::ProgramChange; }
    bool isVolumeFade() const noexcept { return type == Type::VolumeFade; }
    bool isPitchFade() const noexcept { return type == Type::PitchFade; }
    bool isTimerEvent() const noexcept { return type == Type::TimerEvent; }
    bool isSongPositionPointer() const noexcept { return type == Type::SongPosition; }
    bool isEmpty() const noexcept { return type == Type::Empty; }

    /** The type's name ("NoteOn", ...); "Undefined" for values outside the table. */
    juce::String getTypeAsText() const;

    int getChannel() const noexcept { return channel; }

    /** True for the channels 1 to 16 the toolkit's channel tables hold. */
    static constexpr bool isValidChannel (int c) noexcept { return c >= 1 && c <= 16; }
    void setChannel (int c) noexcept { channel = (uint8_t) c; }

    int getNoteNumber() const noexcept { return number; }
    void setNoteNumber (int n) noexcept { number = (uint8_t) n; }

    int getVelocity() const noexcept { return value; }
    void setVelocity (int v) noexcept { value = (uint8_t) v; }

    int getControllerNumber() const noexcept { return number; }
    int getControllerValue() const noexcept { return value; }

    /** Raw payload bytes (note or controller number, velocity or value). */
    int getNumber() const noexcept { return number; }
    void setNumber (int n) noexcept { number = (uint8_t) n; }
    int getValue() const noexcept { return value; }
    void setValue (int v) noexcept { value = (uint8_t) v; }

    /** The 14-bit value of PitchBend, SongPosition and the fades: value * 128 + number. */
    int getPitchWheelValue() const noexcept { return value * 128 + number; }
    void setPitchWheelValue (int v) noexcept
    {
        number = (uint8_t) (v & 0x7f);
        value = (uint8_t) ((v >> 7) & 0x7f);
    }

    int getTransposeAmount() const noexcept { return transpose; }
    void setTransposeAmount (int t) noexcept { transpose = (int8_t) t; }

    int getGain() const noexcept { return gain; }
    void setGain (int decibels) noexcept { gain = (int8_t) decibels; }

    int getCoarseDetune() const noexcept { return coarseDetune; }
    void setCoarseDetune (int semitones) noexcept { coarseDetune = (int8_t) semitones; }

    int getFineDetune() const noexcept { return fineDetune; }
    void setFineDetune (int cents) noexcept { fineDetune = (int8_t) cents; }

    uint16_t getEventId() const noexcept { return eventId; }
    void setEventId (uint16_t id) noexcept { eventId = id; }

    int getStartOffset() const noexcept { return startOffset; }
    void setStartOffset (int samples) noexcept { startOffset = (uint16_t) samples; }

    /** Bits 0-27 of the flags word. */
    int getTimeStamp() const noexcept { return (int) (flags & timeStampReadMask); }

    /** Clamps to 0..maxTimeStamp; the ignored and artificial bits are kept. */
    void setTimeStamp (int newTimeStamp) noexcept;

    /** Timestamp + delta; a negative result becomes 0. */
    void addToTimeStamp (int delta) noexcept { setTimeStamp (getTimeStamp() + delta); }

    bool isIgnored() const noexcept { return (flags & ignoredBit) != 0; }
    void setIgnored (bool shouldBeIgnored) noexcept
    {
        flags = shouldBeIgnored ? (flags | ignoredBit) : (flags & ~ignoredBit);
    }

    bool isArtificial() const noexcept { return (flags & artificialBit) != 0; }
    void setArtificial() noexcept { flags |= artificialBit; }

    /** 440 * 2^((number + transpose - 69) / 12), times getPitchFactor() when detuned. */
    double getFrequency() const noexcept;

    /** 2^((coarse + fine / 100) / 12). */
    double getPitchFactor() const noexcept;

    /** The raw flags word (timestamp and the two marks). */
    uint32_t getFlags() const noexcept { return flags; }

private:
    static constexpr uint32_t timeStampWriteMask = 0x3fffffffu;
    static constexpr uint32_t timeStampReadMask = 0x0fffffffu;
    static constexpr uint32_t ignoredBit = 1u << 30;
    static constexpr uint32_t artificialBit = 1u << 31;

    Type type = Type::Empty;
    uint8_t channel = 0;
    uint8_t number = 0;
    uint8_t value = 0;
    int8_t transpose = 0;
    int8_t gain = 0;
    int8_t coarseDetune = 0;
    int8_t fineDetune = 0;
    uint16_t eventId = 0;
    uint16_t startOffset = 0;
    uint32_t flags = 0;
};

static_assert (sizeof (TovelEvent) == 16, "events are two 64-bit words");
static_assert (std::is_trivially_copyable<TovelEvent>::value, "events are copied by value");

} // namespace tovel
