/*
 * Holds at most one pending processor and event type, so a change sent before delivery replaces
 * the earlier one. Sending fills this slot, then either runs the handler at once on the calling
 * thread or triggers the async update. The handler passes the pair to the live listeners and then
 * empties the slot.
 */
#include "core/controller/ProcessorChangeHandler.h"

namespace tovel
{

void MainController::ProcessorChangeHandler::sendProcessorChangeMessage (Processor* p, EventType type, bool synchronous)
{
    pendingProcessor.store (p);
    pendingEventType.store (type);

    if (synchronous)
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void MainController::ProcessorChangeHandler::clearPendingIf (Processor* p) noexcept
{
    // The exchange clears the slot only while it still holds this processor, so another
    // processor's change survives.
    auto expected = p;
    pendingProcessor.compare_exchange_strong (expected, nullptr);
}

void MainController::ProcessorChangeHandler::addProcessorChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (const auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void MainController::ProcessorChangeHandler::removeProcessorChangeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void MainController::ProcessorChangeHandler::handleAsyncUpdate()
{
    auto* p = pendingProcessor.load();

    // The slot is empty when clearPendingIf, or a synchronous send, got there before the queued
    // update.
    if (p == nullptr)
        return;

    const auto type = pendingEventType.load();

    {
        const juce::ScopedLock sl (listenerLock);

        for (int i = 0; i < listeners.size();)
        {
            if (auto* l = listeners.getReference (i).get())
            {
                l->processorTreeChanged (p, type);
                ++i;
            }
            else
            {
                listeners.remove (i);
            }
        }
    }

    pendingProcessor.store (nullptr);
    pendingEventType.store (EventType::numEventTypes);
}

} // namespace tovel
