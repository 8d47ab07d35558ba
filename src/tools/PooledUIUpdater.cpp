#include "PooledUIUpdater.h"

namespace tovel
{

namespace
{
template <typename T>
bool containsReferenceTo (const juce::Array<juce::WeakReference<T>>& array, const T* object)
{
    for (const auto& r : array)
        if (r.get() == object)
            return true;

    return false;
}

template <typename T>
void removeReferencesTo (juce::Array<juce::WeakReference<T>>& array, const T* object)
{
    for (int i = array.size(); --i >= 0;)
        if (array.getReference (i).get() == object)
            array.remove (i);
}
} // namespace

//==============================================================================
PooledUIUpdater::Broadcaster::Broadcaster()
{
    // The holder lives as long as the broadcaster: a post from the audio thread only copies it.
    masterReference.getSharedPointer (this);
}

void PooledUIUpdater::Broadcaster::postChange()
{
    if (pending.load())
        return;

    auto* u = updater.get();

    if (u == nullptr)
        return;

    // Only the thread that flips the flag goes on, so one entry per broadcaster at most.
    bool expected = false;

    if (! pending.compare_exchange_strong (expected, true))
        return;

    // The holder exists since construction: this copies a pointer and counts a reference.
    juce::WeakReference<Broadcaster> self (this);

    // A full queue drops the post; clearing the flag lets a later post try again.
    if (! u->queue.push (std::move (self)))
        pending.store (false);
}

void PooledUIUpdater::Broadcaster::addPooledChangeListener (Listener* l)
{
    const juce::ScopedLock sl (*pooledListenerLock);

    if (l != nullptr && ! containsReferenceTo (pooledListeners, l))
        pooledListeners.add (l);
}

void PooledUIUpdater::Broadcaster::removePooledChangeListener (Listener* l)
{
    const juce::ScopedLock sl (*pooledListenerLock);
    removeReferencesTo (pooledListeners, l);
}

int PooledUIUpdater::Broadcaster::getNumPooledListeners() const
{
    const juce::ScopedLock sl (*pooledListenerLock);
    return pooledListeners.size();
}

//==============================================================================
PooledUIUpdater::SimpleTimer::SimpleTimer (PooledUIUpdater* u, bool shouldStart) : updater (u)
{
    if (shouldStart)
        start();
}

PooledUIUpdater::SimpleTimer::~SimpleTimer()
{
    stop();
    updater = nullptr;
}

void PooledUIUpdater::SimpleTimer::start()
{
    if (auto* u = updater.get())
    {
        const juce::ScopedLock sl (u->simpleTimerLock);

        if (! containsReferenceTo (u->simpleTimers, this))
            u->simpleTimers.add (this);
    }
}

void PooledUIUpdater::SimpleTimer::stop()
{
    if (auto* u = updater.get())
    {
        const juce::ScopedLock sl (u->simpleTimerLock);
        removeReferencesTo (u->simpleTimers, this);
    }
}

bool PooledUIUpdater::SimpleTimer::isTimerRunning() const
{
    if (auto* u = updater.get())
    {
        const juce::ScopedLock sl (u->simpleTimerLock);
        return containsReferenceTo (u->simpleTimers, this);
    }

    return false;
}

//==============================================================================
PooledUIUpdater::PooledUIUpdater()
{
    suspendTimer (false);
    startTimer (tickIntervalMs);
}

PooledUIUpdater::~PooledUIUpdater()
{
    stop();

    // The queue's destructor releases the weak references; nobody is called.
}

void PooledUIUpdater::timerCallback()
{
    {
        // Index loop: a timer callback may start or stop timers.
        const juce::ScopedLock sl (simpleTimerLock);

        for (int i = 0; i < simpleTimers.size(); ++i)
            if (auto* t = simpleTimers.getReference (i).get())
                t->timerCallback();
    }

    juce::WeakReference<Broadcaster> entry;

    while (queue.pop (entry))
    {
        if (auto* b = entry.get())
        {
            b->pending.store (false);

            const auto lock = b->pooledListenerLock;
            const juce::ScopedLock sl (*lock);

            for (int i = 0; i < b->pooledListeners.size(); ++i)
            {
                if (auto* l = b->pooledListeners.getReference (i).get())
                    l->onPooledChange (b);

                // A listener may delete the broadcaster it is told about.
                if (entry.get() == nullptr)
                    break;
            }
        }

        entry = nullptr;
    }
}

} // namespace tovel
