#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** The engine's door for MIDI bytes: everything a host or a device hands in passes here once,
    before any part of the engine reads it, so no reader further in needs to distrust a byte.

    A data byte of a short message (channel and system common messages) has seven bits: a byte
    of 128 or more there loses its top bit, so controller and note numbers stay below 128 and
    values map into 0..1. A short message cut shorter than its status byte asks for is refused:
    it becomes an undefined one-byte system message (0xFD), which every reader ignores. System
    exclusive and meta events pass unchanged.

    [audio thread, wait-free] Works in place: nothing allocates, nothing moves.
*/
struct MidiByteSanitiser
{
    /** The status an unusable short message is turned into. */
    static constexpr juce::uint8 refusedStatus = 0xfd;

    /** Sanitises every event of the buffer; returns how many it changed. */
    static int sanitise (juce::MidiBuffer& buffer) noexcept;

    /** Sanitises one event's bytes; returns true when it changed them. */
    static bool sanitise (juce::uint8* bytes, int numBytes) noexcept;
};

} // namespace tovel
