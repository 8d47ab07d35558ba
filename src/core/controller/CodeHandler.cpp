/*
 * Queues console messages from any thread and discards them in a later asynchronous update.
 */
#include "core/controller/CodeHandler.h"

#include "core/processors/Processor.h"

namespace tovel
{

void CodeHandler::writeToConsole (const juce::String& text, WarningLevel level, Processor* source)
{
    ConsoleMessage m;
    m.level = level;
    m.processor = source;
    m.text = text;
    // Pushed before the trigger, so the update it causes finds the message.
    queue.push (std::move (m));
    triggerAsyncUpdate();
}

void CodeHandler::handleAsyncUpdate()
{
    queue.clearWithoutCalling();
    clearRequested.store (false);
}

} // namespace tovel
