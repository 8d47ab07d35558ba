#include "DelayedFunctionCaller.h"

namespace tovel
{

DelayedFunctionCaller::DelayedFunctionCaller (std::function<void()> f, int delayMs) : function (std::move (f))
{
    startTimer (delayMs);
}

void DelayedFunctionCaller::timerCallback()
{
    stopTimer();

    if (function)
        function();

    delete this;
}

} // namespace tovel
