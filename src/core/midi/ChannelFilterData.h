#pragma once

#include <array>
#include <atomic>

namespace tovel
{

/** The MIDI channel flags of the master chain: channels 1 to 16, then "all channels". The
    plug-in state, the start-up and the settings' MIDI-channel choice keep them as one integer
    whose bit 0 is the all-channels flag and bits 1 to 16 the channels.

    [any thread] Every flag is a relaxed atomic: the settings write while the audio thread
    filters. Wait-free.
*/
class ChannelFilterData
{
public:
    static constexpr int numChannels = 16;
    static constexpr int allChannelsIndex = numChannels;

    /** Overwrites all 17 flags from the mask: bit 0 the all-channels flag, bit n channel n. */
    static void restoreFromBitMask (ChannelFilterData& filter, int mask) noexcept
    {
        filter.flags[allChannelsIndex].store ((mask & 1) != 0, std::memory_order_relaxed);

        for (int channel = 1; channel <= numChannels; ++channel)
            filter.flags[(size_t) channel - 1].store ((mask & (1 << channel)) != 0, std::memory_order_relaxed);
    }

    /** The mask that restoreFromBitMask reads. */
    int exportAsBitMask() const noexcept
    {
        int mask = areAllChannelsEnabled() ? 1 : 0;

        for (int channel = 1; channel <= numChannels; ++channel)
            if (flags[(size_t) channel - 1].load (std::memory_order_relaxed))
                mask |= 1 << channel;

        return mask;
    }

    bool areAllChannelsEnabled() const noexcept { return flags[allChannelsIndex].load (std::memory_order_relaxed); }

    /** The flag of channel 1 to 16 itself (false for other numbers). */
    bool isChannelFlagSet (int channel) const noexcept
    {
        return channel >= 1 && channel <= numChannels && flags[(size_t) channel - 1].load (std::memory_order_relaxed);
    }

    /** Whether a message on the channel (1 to 16) passes: all channels, or its own flag. */
    bool isChannelEnabled (int channel) const noexcept { return areAllChannelsEnabled() || isChannelFlagSet (channel); }

private:
    // Channels 1 to 16 at 0 to 15, all channels at 16; all channels pass at the start.
    std::array<std::atomic<bool>, numChannels + 1> flags { { {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, { true } } };
};

} // namespace tovel
