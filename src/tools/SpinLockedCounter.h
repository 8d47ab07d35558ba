#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** A block counter guarded by a spin lock: modules that refresh a small display every few
    blocks tick it once per block (the LFO with a limit of 10, the audio-file envelope with 4096,
    others with 5), and the display resizes it. [any thread] wait-free apart from the brief spin
    lock. */
class SpinLockedCounter
{
public:
    /** Stores the limit and sets the position to 0, under the lock. */
    void reset (int newLimit) noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        limit = newLimit;
        position = 0;
    }

    /** Advances the position; true (and back to 0) when it reaches the limit. */
    bool tick() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (++position == limit)
        {
            position = 0;
            return true;
        }

        return false;
    }

    int getLimit() const noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return limit;
    }

    int getPosition() const noexcept
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return position;
    }

private:
    mutable juce::SpinLock lock;
    int limit = 0;
    int position = 0;
};

} // namespace tovel
