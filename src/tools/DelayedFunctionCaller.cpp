#include "DelayedFunctionCaller.h"

namespace tovel
{

DelayedFunctionCaller::DelayedFunctionCaller (std::function<void()> f, int delayMs)
    : function (std::move (f)), dueTime (juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, delayMs))
{
    startTimer (juce::jmax (1, delayMs));
}

void DelayedFunctionCaller::timerCallback()
{
    // The toolkit's timer thread may fire a new timer early by up to its own last sleep; the
    // call waits for the whole delay (the difference reads right across the counter's wrap).
    const auto early = (juce::int32) (dueTime - juce::Time::getMillisecondCounter());

    if (early > 0)
    {
        startTimer (early);
        return;
    }

    stopTimer();

    if (function)
        function();

    delete this;
}

} // namespace tovel
