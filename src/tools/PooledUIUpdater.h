#pragma once

#include "BoundedMpscQueue.h"
#include "SuspendableTimer.h"

#include <atomic>
#include <memory>

namespace tovel
{

/** The one updater per engine instance that serves the pooled change road.

    Any thread posts a broadcaster into a bounded lock-free queue; every 30 ms the message thread
    drains it and calls the pooled listeners of every broadcaster that posted. A broadcaster has
    at most one entry in the queue at any time, so many posts between two ticks become one
    delivery. The same tick drives light-weight SimpleTimers, so small displays need no toolkit
    timer of their own.

    Threads: posts from any thread (lock-free, no allocation);
    delivery, listener and timer registration on the message thread only.
*/
class PooledUIUpdater : public SuspendableTimer
{
public:
    static constexpr int queueCapacity = 8192;
    static constexpr int tickIntervalMs = 30;

    class Broadcaster;

    /** Receives pooled changes on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] The broadcaster posted since the last tick. */
        virtual void onPooledChange (Broadcaster* b) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** An object that can post pooled changes. */
    class Broadcaster
    {
    public:
        /** Creates the weak-reference holder the posts use, so no post allocates it. */
        Broadcaster();
        virtual ~Broadcaster() = default;

        /** [message thread] Stores a weak reference to the updater (null clears it). */
        void setPooledUpdater (PooledUIUpdater* u) noexcept { updater = u; }

        /** [any thread] Lock-free; allocates nothing. Does nothing while an entry of this
            broadcaster is queued, or without an updater. */
        void postChange();

        /** [any thread] Adds a pooled listener unless it is already there. */
        void addPooledChangeListener (Listener* l);

        /** [any thread] Removes every entry referring to l; a delivery to l under way on another
            thread ends first. */
        void removePooledChangeListener (Listener* l);

        /** True while an entry of this broadcaster waits in the updater's queue. */
        bool isPending() const noexcept { return pending.load(); }

        int getNumPooledListeners() const;

    protected:
        /** The pooled listeners in the order of adding, under pooledListenerLock. */
        juce::Array<juce::WeakReference<Listener>> pooledListeners;

        // Held by the tick while it tells the listeners, so a listener removed on another thread
        // (a script object dropped on the scripting thread) is not being told once the removal
        // returns. Shared: a listener may delete the broadcaster while the tick holds it.
        // Re-entrant for listeners that add or remove listeners while told.
        std::shared_ptr<juce::CriticalSection> pooledListenerLock = std::make_shared<juce::CriticalSection>();

    private:
        friend class PooledUIUpdater;

        std::atomic<bool> pending { false };
        juce::WeakReference<PooledUIUpdater> updater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcaster)
        JUCE_DECLARE_NON_COPYABLE (Broadcaster)
    };

    /** A light-weight timer called on every tick of the updater while started. Starting and
        stopping take the updater's timer lock, which the tick holds while it calls the timers:
        an object made or deleted on another thread (a script's data object on the scripting
        thread) starts and stops safely, and once stop returns its callback has ended. Such an
        object is built with shouldStart false and stops in its own destructor: the tick must not
        call it before it is whole or after it began to go. */
    class SimpleTimer
    {
    public:
        /** [any thread] Keeps a weak reference to u and starts at once when shouldStart is true
            (only on the message thread: the tick would call the object before its derived
            class is built). */
        explicit SimpleTimer (PooledUIUpdater* u, bool shouldStart = true);
        virtual ~SimpleTimer();

        /** [any thread] Adds this timer to the updater unless it is there already. */
        void start();

        /** [any thread] Removes every reference to this timer from the updater. */
        void stop();

        bool isTimerRunning() const;

        /** [message thread] Called on every tick while started. */
        virtual void timerCallback() = 0;

    private:
        juce::WeakReference<PooledUIUpdater> updater;

        JUCE_DECLARE_WEAK_REFERENCEABLE (SimpleTimer)
        JUCE_DECLARE_NON_COPYABLE (SimpleTimer)
    };

    /** [message thread] Creates the queue, resumes the timer and starts it at 30 ms. */
    PooledUIUpdater();

    /** Releases every queued entry without calling anyone. */
    ~PooledUIUpdater() override;

    /** [message thread] The tick: simple timers first, then every queued broadcaster. */
    void timerCallback() override;

private:
    friend class Broadcaster;
    friend class SimpleTimer;

    juce::CriticalSection simpleTimerLock;
    juce::Array<juce::WeakReference<SimpleTimer>> simpleTimers;
    BoundedMpscQueue<juce::WeakReference<Broadcaster>> queue { queueCapacity };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PooledUIUpdater)
    JUCE_DECLARE_NON_COPYABLE (PooledUIUpdater)
};

} // namespace tovel
