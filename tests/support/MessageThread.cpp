#include "MessageThread.h"

#include "AllocationGuard.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace velmora::test
{

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        mm->runDispatchLoopUntil (2);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool isMessageThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread();
}

void dispatchPendingMessages()
{
    // Between two blocks: a guard around the blocks does not see the loop's work.
    const AllocationGuard::Pause notAudioWork;
    auto reached = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync ([reached] { reached->signal(); });

    if (! isMessageThread())
    {
        reached->wait();
        return;
    }

    // Messages run in the order posted: once the marker ran, so did everything before it.
    while (! reached->wait (0))
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

} // namespace velmora::test
