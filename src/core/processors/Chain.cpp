/*
 * Implements what the chain handlers share: emptying a chain and keeping two independent listener
 * lists. clearAsync works through the subclass's getNumProcessors, getProcessor and remove, then
 * passes each child on for deferred removal. The listener methods forward to three helpers, which
 * take the lock and the list to work on.
 */
#include "core/processors/Chain.h"

#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/factories/FactoryType.h"
#include "tools/RealtimeContext.h"

namespace tovel
{

Chain::Chain() = default;
// Defined where FactoryType is a complete type, which unique_ptr needs in order to delete it.
Chain::~Chain() = default;

void Chain::setFactoryType (FactoryType* newFactoryType)
{
    factoryType.reset (newFactoryType);
}

void Chain::Handler::clearAsync (Processor* parentToTakeOffAir)
{
    // With null, as Processor::restoreChildren passes, the live flag stays as it is and no lock is
    // taken here.
    if (parentToTakeOffAir != nullptr)
    {
        auto* mc = parentToTakeOffAir->getMainController();

        if (parentToTakeOffAir->isLive())
        {
            // The iterator lock comes before the audio lock, the same order as in
            // Processor::restoreChildren; both are released before the children are taken out.
            LockHelpers::ScopedEngineLock iteratorLock (mc, LockHelpers::Type::IteratorLock);
            LockHelpers::ScopedEngineLock audioLock (mc, LockHelpers::Type::AudioLock);
            parentToTakeOffAir->setLive (false);
        }
        else
        {
            // setLive also reaches the children, so their flags are cleared even when the parent's
            // already was.
            parentToTakeOffAir->setLive (false);
        }
    }

    const int numToRemove = getNumProcessors();

    for (int i = 0; i < numToRemove; ++i)
    {
        // Each removal moves the rest down, so index 0 is the next child: three children take
        // three passes, each at index 0.
        auto* p = getProcessor (0);

        if (p == nullptr)
            break;

        // Passing false keeps the child alive, since the next line still uses it and hands it on.
        remove (p, false);
        p->getMainController()->getGlobalAsyncModuleHandler().removeAsync (p, {});
    }
}

namespace
{
void addListenerTo (juce::CriticalSection& lock, juce::Array<juce::WeakReference<Chain::Handler::Listener>>& list, Chain::Handler::Listener* l)
{
    const juce::ScopedLock sl (lock);

    // A listener added twice is kept once, so it gets one call per event.
    for (const auto& r : list)
        if (r.get() == l)
            return;

    list.add (l);
}

void removeListenerFrom (juce::CriticalSection& lock, juce::Array<juce::WeakReference<Chain::Handler::Listener>>& list, Chain::Handler::Listener* l)
{
    const juce::ScopedLock sl (lock);

    // Runs backwards so that a removal does not shift entries still to be checked.
    for (int i = list.size(); --i >= 0;)
        if (list.getReference (i).get() == l)
            list.remove (i);
}

void notify (juce::CriticalSection& lock, juce::Array<juce::WeakReference<Chain::Handler::Listener>>& list, Chain::Handler::EventType type, Processor* p)
{
    // The audio thread (a bypass or monophonic switch from a learned controller) never waits
    // for a listener edit: then the listeners miss that one change.
    if (RealtimeContext::isActiveOnThisThread())
    {
        const juce::ScopedTryLock sl (lock);

        if (sl.isLocked())
            for (int i = 0; i < list.size(); ++i)
                if (auto* l = list.getReference (i).get())
                    l->processorChanged (type, p);

        return;
    }

    const juce::ScopedLock sl (lock);

    for (int i = 0; i < list.size(); ++i)
        if (auto* l = list.getReference (i).get())
            l->processorChanged (type, p);
}
} // namespace

// Each list has its own lock, so editing one does not hold up a notification of the other.
void Chain::Handler::addListener (Listener* l) { addListenerTo (listenerLock, listeners, l); }
void Chain::Handler::removeListener (Listener* l) { removeListenerFrom (listenerLock, listeners, l); }
void Chain::Handler::addPostEventListener (Listener* l) { addListenerTo (postListenerLock, postEventListeners, l); }
void Chain::Handler::removePostEventListener (Listener* l) { removeListenerFrom (postListenerLock, postEventListeners, l); }
void Chain::Handler::notifyListeners (EventType type, Processor* p) { notify (listenerLock, listeners, type, p); }
void Chain::Handler::notifyPostEventListeners (EventType type, Processor* p) { notify (postListenerLock, postEventListeners, type, p); }

} // namespace tovel
