#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The engine names thread priorities on a 0..10 scale (5 is normal); JUCE 7 has five steps. */
inline juce::Thread::Priority toThreadPriority (int engineLevel) noexcept
{
    if (engineLevel <= 2)
        return juce::Thread::Priority::background;

    if (engineLevel <= 4)
        return juce::Thread::Priority::low;

    if (engineLevel <= 6)
        return juce::Thread::Priority::normal;

    if (engineLevel <= 8)
        return juce::Thread::Priority::high;

    return juce::Thread::Priority::highest;
}

} // namespace tovel
