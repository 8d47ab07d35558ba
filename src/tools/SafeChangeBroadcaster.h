#pragma once

#include "PooledUIUpdater.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

class SafeChangeBroadcaster;

/** Receives change messages of SafeChangeBroadcasters, on every road. */
class SafeChangeListener : public PooledUIUpdater::Listener
{
public:
    ~SafeChangeListener() override = default;

    /** [message thread] Forwards a pooled change of a SafeChangeBroadcaster (null for any
        other kind of broadcaster) to changeListenerCallback. */
    void onPooledChange (PooledUIUpdater::Broadcaster* b) override;

    /** [message thread] The broadcaster changed. */
    virtual void changeListenerCallback (SafeChangeBroadcaster* b) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeListener)
};

/** Tells the user interface that an engine object changed, without blocking the thread that
    changed it. Three roads:
    - synchronous: sendSynchronousChangeMessage calls the listeners at once on the message thread;
    - asynchronous: sendChangeMessage folds any number of requests into one later delivery;
    - pooled: postChange queues the broadcaster in the shared PooledUIUpdater (the only road for
      audio-thread code).
    Inside a RealtimeContext scope (the engine block) the first two take the pooled road, so a
    notification from the audio thread never posts a message; a broadcaster without a pooled
    updater is not told from there.
    Broadcaster and listeners hold only weak references to each other.
*/
class SafeChangeBroadcaster : public PooledUIUpdater::Broadcaster
{
public:
    explicit SafeChangeBroadcaster (const juce::String& name = {});
    ~SafeChangeBroadcaster() override;

    /** [any thread] Takes the listener locks one at a time. Adds l to both arrays unless there. */
    void addChangeListener (SafeChangeListener* l);

    /** [any thread] Removes every entry of l from both arrays; a delivery to l under way ends first. */
    void removeChangeListener (SafeChangeListener* l);

    /** [message thread] Cancels a pending asynchronous delivery and clears the listener array;
        pooled deliveries still reach the listeners while they live. */
    void removeAllChangeListeners();

    /** [any thread] On the message thread (or holding the message manager's lock) calls the
        listeners at once (takes the listener lock); elsewhere, and in real-time work, does what
        sendChangeMessage does. */
    void sendSynchronousChangeMessage();

    /** [any thread] One asynchronous delivery later, however many requests come before it.
        Posts a message, except in real-time work, where it posts the pooled change instead
        (wait-free, no allocation). */
    void sendChangeMessage();

    /** [message thread] Delivers a pending asynchronous change now. */
    void dispatchPendingMessages();

    const juce::String& getName() const noexcept { return name; }

    int getNumChangeListeners() const;

protected:
    /** [any thread] Cancels a pending asynchronous delivery, waits out one under way and lets no
        later one in. A subclass calls it first in its destructor when a broadcaster of it may die
        on another thread than the message thread: a delivery then never reaches its members. */
    void stopAsyncDeliveries();

private:
    /** What a posted delivery reaches. It outlives the broadcaster (the message holds it too),
        so a broadcaster freed on another thread while its message is being delivered is never
        called; juce::AsyncUpdater gives no such guarantee. */
    struct AsyncState
    {
        juce::CriticalSection lock; // held by a delivery; stopAsyncDeliveries takes it
        SafeChangeBroadcaster* owner = nullptr;
        std::atomic<bool> pending { false };
    };

    static void deliver (AsyncState& s);

    juce::String name;
    std::shared_ptr<AsyncState> asyncState;
    juce::Array<juce::WeakReference<SafeChangeListener>> listeners;
    juce::CriticalSection listenerLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeBroadcaster)
};

/** A broadcaster that listens to itself: runs a function on the message thread after a pooled
    post from any thread. */
class LockFreeUpdater : public SafeChangeBroadcaster, public SafeChangeListener
{
public:
    /** [message thread] */
    explicit LockFreeUpdater (PooledUIUpdater* updater);
    ~LockFreeUpdater() override;

    /** [message thread] The function to run after each delivered post. */
    void setFunction (std::function<void()> f) { function = std::move (f); }

    void changeListenerCallback (SafeChangeBroadcaster*) override;

private:
    std::function<void()> function;
};

} // namespace tovel
