#include "JavascriptMidiProcessor.h"

#include "JavascriptThreadPool.h"
#include "core/controller/MainController.h"

namespace tovel
{

juce::ValueTree JavascriptMidiProcessor::exportAsValueTree() const
{
    auto v = ModulePlaceholder::exportAsValueTree();
    saveContent (v);
    saveScript (v);
    return v;
}

void JavascriptMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    restoreScript (v);
    ModulePlaceholder::restoreFromValueTree (v);
    restoreContent (v);
}

juce::Result JavascriptMidiProcessor::executeDeferredEvent (const TovelEvent& e)
{
    TovelEvent copy (e);

    // Restores the previous event on every way out, an exception included.
    const juce::ScopedValueSetter<TovelEvent*> current (currentEvent, &copy);

    runScriptCallbacks();
    return lastResult;
}

bool JavascriptMidiProcessor::DeferredExecutioner::addPendingEvent (const TovelEvent& e)
{
    {
        const juce::ScopedLock sl (queueLock);

        if (pendingEvents.size() >= queueSize)
            return false;

        pendingEvents.add (e);
    }

    triggerAsyncUpdate();
    return true;
}

int JavascriptMidiProcessor::DeferredExecutioner::getNumPendingEvents() const
{
    const juce::ScopedLock sl (queueLock);
    return pendingEvents.size();
}

void JavascriptMidiProcessor::DeferredExecutioner::handleAsyncUpdate()
{
    juce::Array<TovelEvent> events;

    {
        const juce::ScopedLock sl (queueLock);
        events.swapWith (pendingEvents);
    }

    auto& pool = processor.getMainController()->getJavascriptThreadPool();

    for (const auto& e : events)
    {
        pool.postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &processor, [e] (JavascriptProcessor* p) {
            auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (p);

            if (jmp == nullptr)
                return juce::Result::ok();

            // A callback that throws must not take the scripting thread (and the host) down.
            try
            {
                return jmp->executeDeferredEvent (e);
            }
            catch (...)
            {
                return juce::Result::fail ("The deferred MIDI callback was aborted by an exception");
            } });
    }
}

} // namespace tovel
