/*
 * Implements the shared root of compilation: external buffers by name, the stop mechanism of the
 * debugger, and the scope that owns the console and math functions. A stop runs across two
 * threads: the executing thread posts a notification and polls flags, while the message thread
 * tells the listeners. Listeners and log receivers are weak references, copied before each round
 * of calls and skipped once they are gone. Held threads must be let go before anything they use is
 * torn down, which decides the order in the destructors.
 */
#include "jit/GlobalScope.h"

#include "jit/ConsoleFunctions.h"
#include "jit/MathFunctions.h"

namespace xova::jit
{

const TypedValue& BufferHandler::registerBlock (const juce::Identifier& name, const TypedValue& block)
{
    for (auto* e : entries)
        if (e->name == name)
            return e->block;

    // Each entry is a separate heap object, so references handed out earlier survive the growth of
    // the array.
    auto* e = entries.add (new Entry());
    e->name = name;
    e->block = block;
    return e->block;
}

void BufferHandler::refresh()
{
    registerExternalItems();

    // Backwards, so that a removal does not shift the entries still to be visited.
    for (int i = entries.size(); --i >= 0;)
        if (entries.getUnchecked (i)->markedForRemoval)
            entries.remove (i);
}

bool BufferHandler::markForRemoval (const juce::Identifier& name)
{
    for (auto* e : entries)
    {
        if (e->name == name)
        {
            e->markedForRemoval = true;
            return true;
        }
    }

    return false;
}

const TypedValue* BufferHandler::getBlock (const juce::Identifier& name) const
{
    for (auto* e : entries)
        if (e->name == name)
            return &e->block;

    return nullptr;
}

BreakpointHandler::~BreakpointHandler()
{
    // Must come first: a held thread has to leave before the flags go, and it may have posted an
    // update that is then cancelled.
    releaseHeldThreads();
    cancelPendingUpdate();
}

void BreakpointHandler::releaseHeldThreads()
{
    // The flag stays set afterwards, so a thread that arrives later does not wait either. A held
    // thread looks at it every 100 ms, so this call can block for about that long.
    continueFlag.store (true);

    while (numHeld.load() > 0)
        juce::Thread::sleep (1);
}

void BreakpointHandler::addBreakpointListener (Listener* listener)
{
    if (listener != nullptr && ! listeners.contains (listener))
        listeners.add (listener);
}

void BreakpointHandler::removeBreakpointListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

void BreakpointHandler::holdUntilReleased()
{
    // Counted before anything else, so releaseHeldThreads waits for this thread from here on.
    ++numHeld;
    notifyFlag.store (false);
    // Cleared before the notification is posted; done afterwards, it could wipe out a resume that
    // a quick listener has just set. continueFlag is left alone: when it is already set, the loop
    // ends at once.
    resumeFlag.store (false);
    postBreakpointNotification();

    while (! continueFlag.load() && ! resumeFlag.load())
        juce::Thread::sleep (100);

    // The last access: the handler may be destroyed as soon as this reaches zero.
    --numHeld;
}

BreakpointHandler::Entry* BreakpointHandler::recordEntry (const Symbol& symbol, const TypedValue& emptyValue)
{
    for (auto& e : entries)
    {
        // Skips only entries in use by another symbol. With x in entry 0 and the rest free,
        // recording x reuses entry 0 and the count stays 1; recording y takes entry 1 and the
        // count becomes 2.
        if (e.isUsed && e.symbol != symbol)
            continue;

        if (! e.isUsed)
            ++entryCount;

        e.isUsed = true;
        e.symbol = symbol;
        e.value = emptyValue;
        return &e;
    }

    return nullptr;
}

void BreakpointHandler::handleAsyncUpdate()
{
    // Read once, so that every listener of this round gets the same value.
    const bool notify = notifyFlag.load();

    // A copy: a listener may remove itself while it is told.
    auto current = listeners;

    for (auto& l : current)
        if (auto* listener = l.get())
            listener->breakpointReached (notify);
}

GlobalScope::GlobalScope()
    : BaseScope ({}, nullptr), FunctionClass ({}), externalBuffers (std::make_unique<BufferHandler>())
{
    namedObjects.add (new ConsoleFunctions (this));
    addSubClass (new MathFunctions());
}

GlobalScope::~GlobalScope()
{
    // A held thread goes on while everything it may still use exists.
    releaseHeldThreads();

    // Objects that outlive the scope see it gone from here on (their pending output is dropped).
    masterReference.clear();
    // Cleared by hand to fix the order: left to the language, members go in reverse order of
    // declaration, and the named objects would outlast the buffers and lists below.
    namedObjects.clear();
    logReceivers.clear();
    enabledOptimisations.clear();
    externalBuffers.reset();
}

void GlobalScope::addDebugHandler (DebugHandler* handler)
{
    if (handler == nullptr)
        return;

    // Compares live pointers only by identity; a reference whose handler is gone reads as null and
    // cannot match.
    for (auto& h : logReceivers)
        if (h.get() == handler)
            return;

    logReceivers.add (handler);
}

void GlobalScope::broadcastLog (const juce::String& text)
{
    // A copy: a handler may register another while it is told.
    auto receivers = logReceivers;

    for (auto& h : receivers)
        if (auto* handler = h.get())
            handler->logMessage (text);
}

void GlobalScope::addOptimization (const juce::String& id)
{
    enabledOptimisations.addIfNotAlreadyThere (id);
}

// Takes ownership of the handler. Null is ignored, so getBufferHandler can keep returning a
// reference.
void GlobalScope::setBufferHandler (BufferHandler* newHandler)
{
    jassert (newHandler != nullptr);

    // The installed handler given again stays: replacing it with itself would delete it.
    if (newHandler != nullptr && newHandler != externalBuffers.get())
        externalBuffers.reset (newHandler);
}

ConsoleFunctions* GlobalScope::getConsole() const
{
    for (auto* o : namedObjects)
        if (auto* c = dynamic_cast<ConsoleFunctions*> (o))
            return c;

    return nullptr;
}

void GlobalScope::deleteObject (const NamespacedIdentifier& classId)
{
    bool removed = false;

    for (int i = namedObjects.size(); --i >= 0;)
    {
        if (namedObjects.getObjectPointerUnchecked (i)->getClassName() == classId)
        {
            namedObjects.remove (i);
            removed = true;
        }
    }

    if (! removed)
        return;

    // Listeners are told after the removal and once per call, even when several objects of the
    // class went. An unknown class tells nobody.
    auto current = scopeListeners;

    for (auto& l : current)
        if (auto* listener = l.get())
            listener->objectWasDeleted (classId);
}

void GlobalScope::addObjectDeleteListener (ObjectDeleteListener* listener)
{
    if (listener != nullptr && ! scopeListeners.contains (listener))
        scopeListeners.add (listener);
}

bool GlobalScope::hasFunction (const NamespacedIdentifier& name) const
{
    for (auto* o : namedObjects)
        if (o->hasFunction (name))
            return true;

    return FunctionClass::hasFunction (name);
}

void GlobalScope::collectMatches (juce::Array<FunctionInfo>& results, const NamespacedIdentifier& name) const
{
    FunctionClass::collectMatches (results, name);

    for (auto* o : namedObjects)
        o->collectMatches (results, name);
}

} // namespace xova::jit
