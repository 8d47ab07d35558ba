#include "core/events/MidiByteSanitiser.h"

namespace tovel
{

bool MidiByteSanitiser::sanitise (juce::uint8* bytes, int numBytes) noexcept
{
    if (bytes == nullptr || numBytes <= 0)
        return false;

    const auto status = bytes[0];

    // System exclusive and meta events carry data of their own.
    if (status == 0xf0 || status == 0xf7 || status == 0xff)
        return false;

    if (status < 0x80 || numBytes < juce::MidiMessage::getMessageLengthFromFirstByte (status))
    {
        bytes[0] = refusedStatus;
        return true;
    }

    bool changed = false;

    for (int i = 1; i < numBytes; ++i)
    {
        if (bytes[i] >= 0x80)
        {
            bytes[i] &= 0x7f;
            changed = true;
        }
    }

    return changed;
}

int MidiByteSanitiser::sanitise (juce::MidiBuffer& buffer) noexcept
{
    int numChanged = 0;

    // The iterator's bytes lie in the buffer's own storage, so they are changed where they are.
    for (const auto metadata : buffer)
        if (sanitise (const_cast<juce::uint8*> (metadata.data), metadata.numBytes))
            ++numChanged;

    return numChanged;
}

} // namespace tovel
