#pragma once

#include "jit/ClassScope.h"
#include "jit/FunctionClass.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>

namespace xova::jit
{

class ConsoleFunctions;

/** Receives the console output of compiled code. [message thread] */
class DebugHandler
{
public:
    // Made at once: compilers on several threads may take their first weak references to one
    // handler at the same time, and the toolkit makes the shared pointer on first use.
    DebugHandler() { masterReference.getSharedPointer (this); }
    virtual ~DebugHandler() { masterReference.clear(); }

    /** One text as compiled code printed it, "\n" included. */
    virtual void logMessage (const juce::String& text) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (DebugHandler)
};

/** The named external buffers compiled code reads (audio files, tables). Hosts derive from it
    and register their buffers in registerExternalItems. [the compiling thread] May allocate. */
class BufferHandler
{
public:
    virtual ~BufferHandler() = default;

    /** Called by every refresh, before marked entries are dropped. The base registers nothing. */
    virtual void registerExternalItems() {}

    /** The block held under the name: the existing one, which the given block does not replace,
        or a copy of the given block in a new entry. The reference stays valid until the entry
        is dropped. */
    const TypedValue& registerBlock (const juce::Identifier& name, const TypedValue& block);

    /** Runs registerExternalItems, then drops every entry marked for removal. */
    void refresh();

    /** Marks the entry of that name to be dropped by the next refresh; false when there is none. */
    bool markForRemoval (const juce::Identifier& name);

    /** The entry's block, or null when no entry has that name. */
    const TypedValue* getBlock (const juce::Identifier& name) const;

    int getNumEntries() const noexcept { return entries.size(); }

private:
    struct Entry
    {
        juce::Identifier name;
        TypedValue block;
        bool markedForRemoval = false;
    };

    juce::OwnedArray<Entry> entries;
};

/** Holds the thread that runs compiled code at a "stop" call until the debugger lets it go on.
    The flags are shared between that thread and the message thread, read and written with
    sequentially consistent atomics. */
class BreakpointHandler : private juce::AsyncUpdater
{
public:
    static constexpr int numEntries = 128;

    /** Told on the message thread that execution stopped. */
    struct Listener
    {
        virtual ~Listener() { masterReference.clear(); }

        /** notify: the handler's notifyFlag when the notification ran. */
        virtual void breakpointReached (bool notify) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One recorded variable of a stop: its symbol, its value and whether it is in use. */
    struct Entry
    {
        Symbol symbol;
        TypedValue value;
        bool isUsed = false;
        bool changed = false;
    };

    BreakpointHandler() = default;
    ~BreakpointHandler() override;

    /** [message thread] Listeners are kept once and skipped when they are gone. */
    void addBreakpointListener (Listener* listener);
    void removeBreakpointListener (Listener* listener);

    /** [any thread] Notifies the listeners later, on the message thread. */
    void postBreakpointNotification() { triggerAsyncUpdate(); }

    /** [the thread that runs compiled code] Clears notifyFlag and resumeFlag, notifies the
        listeners and waits in steps of 100 ms until continueFlag or resumeFlag is set. */
    void holdUntilReleased();

    /** Sets continueFlag and waits until no thread is held any more: a handler that goes while
        a thread is held would leave it polling freed flags for ever. */
    void releaseHeldThreads();

    Entry& getEntry (int index) noexcept { return entries[(size_t) juce::jlimit (0, numEntries - 1, index)]; }

    /** [the compiling thread] The entry a stop records the symbol in: the first that is free or
        already holds it, marked in use with an empty value of the type; entryCount grows when
        one comes into use. Null when all entries hold other symbols. */
    Entry* recordEntry (const Symbol& symbol, const TypedValue& emptyValue);

    /** When false, stop does nothing. */
    std::atomic<bool> active { false };

    /** Set by the debugger to abort a stopped execution. */
    std::atomic<bool> continueFlag { false };

    /** Handed to the listeners with the notification. */
    std::atomic<bool> notifyFlag { true };

    /** Set by the debugger to resume a stopped execution. */
    std::atomic<bool> resumeFlag { false };

    std::atomic<int> entryCount { 0 };

    /** The line of the stop that executed last, written by compiled code. */
    std::atomic<juce::int64> line { 0 };

private:
    void handleAsyncUpdate() override;

    std::array<Entry, numEntries> entries;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::atomic<int> numHeld { 0 };
};

/** The root of every compilation: the scope above every class scope, the function class of what
    all code reaches without declaring it ("Console" among the named objects, "Math" a sub-class),
    the host's external buffers, the optimisations a new compiler runs, the receivers of console
    output and the breakpoint handler. It outlives every compiler and compiled class that uses
    it. [message thread] Built, configured and destroyed there (the console's delivery polls on
    it); compiled code calls the console from any thread. */
class GlobalScope : public BaseScope,
                    public FunctionClass,
                    public BreakpointHandler
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalScope>;

    /** Told when an object class leaves the named objects. */
    struct ObjectDeleteListener
    {
        virtual ~ObjectDeleteListener() { masterReference.clear(); }

        virtual void objectWasDeleted (const NamespacedIdentifier& classId) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ObjectDeleteListener)
    };

    GlobalScope();
    ~GlobalScope() override;

    /** The class scope constructed last under this scope, or null. */
    ClassScope* getCurrentClassScope() const noexcept { return dynamic_cast<ClassScope*> (currentClassScope.get()); }
    void setCurrentClassScope (ClassScope* scope) { currentClassScope = scope; }

    /** Keeps a weak reference, once per handler. */
    void addDebugHandler (DebugHandler* handler);

    /** Hands the text to every listed handler that still exists, in list order. */
    void broadcastLog (const juce::String& text);

    /** Adds an optimisation identifier unless it is listed already. */
    void addOptimization (const juce::String& id);
    const juce::StringArray& getOptimizationPassList() const noexcept { return enabledOptimisations; }

    /** Replaces the buffer handler; the previous one is deleted (the installed one given again stays). */
    void setBufferHandler (BufferHandler* newHandler);
    BufferHandler& getBufferHandler() const noexcept { return *externalBuffers; }

    int getNumNamedObjects() const noexcept { return namedObjects.size(); }
    FunctionClass* getNamedObject (int index) const noexcept { return namedObjects[index].get(); }

    /** The console among the named objects, or null once it was removed. */
    ConsoleFunctions* getConsole() const;

    /** Drops every named object of that class and tells the listeners when one went. */
    void deleteObject (const NamespacedIdentifier& classId);

    void addObjectDeleteListener (ObjectDeleteListener* listener);

    /** The named objects first, then the sub-classes. */
    bool hasFunction (const NamespacedIdentifier& name) const override;

    /** Own matches (sub-classes included) first, then those of the named objects. */
    void collectMatches (juce::Array<FunctionInfo>& results, const NamespacedIdentifier& name) const override;

private:
    juce::WeakReference<BaseScope> currentClassScope;
    juce::ReferenceCountedArray<FunctionClass> namedObjects;
    juce::Array<juce::WeakReference<DebugHandler>> logReceivers;
    juce::StringArray enabledOptimisations;
    std::unique_ptr<BufferHandler> externalBuffers;
    juce::Array<juce::WeakReference<ObjectDeleteListener>> scopeListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalScope)
};

} // namespace xova::jit
