#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tovel
{

/** A self-deleting one-shot timer that calls a function once after a delay.

    Always create it with new; it owns itself and deletes itself after the call. One still
    waiting when the toolkit shuts down (the host unloads the plug-in) is deleted uncalled.
    [message thread]
*/
class DelayedFunctionCaller : private juce::Timer,
                              private juce::DeletedAtShutdown
{
public:
    DelayedFunctionCaller (std::function<void()> f, int delayMs);

private:
    ~DelayedFunctionCaller() override = default;

    void timerCallback() override;

    std::function<void()> function;
    juce::uint32 dueTime; // the millisecond counter at which the call is due
};

} // namespace tovel
