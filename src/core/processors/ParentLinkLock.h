#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The short lock around every processor's parent link: a thread that does not hold the audio
    lock reads or writes a link only under it. A thread that holds the audio lock reads links
    without it, since every relink of a module on air takes the audio lock too; so the audio
    thread never waits here behind a reader on the message thread.
    [any thread] Hold it only to copy a link; take nothing else while holding it. */
juce::SpinLock& getParentLinkLock() noexcept;

} // namespace tovel
