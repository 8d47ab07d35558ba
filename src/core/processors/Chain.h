#pragma once

#include "core/processors/Processor.h"

#include <memory>

namespace tovel
{

class FactoryType;

/** The interface of every module container (effect, MIDI processor and modulation chains,
    sound-generator containers). A Chain is always also a Processor; the processor side reaches
    the chain's children through the handler. */
class Chain
{
public:
    /** The add/remove interface of a chain. */
    class Handler
    {
    public:
        enum class EventType
        {
            ProcessorAdded = 0,
            ProcessorRemoved,
            ProcessorBypassed,
            Cleared
        };

        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void processorChanged (EventType type, Processor* p) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        virtual ~Handler() = default;

        /** Inserts before the sibling (appends when it is null or not found). */
        virtual void add (Processor* newProcessor, Processor* siblingToInsertBefore) = 0;

        /** Takes the processor out; deletes it when asked. */
        virtual void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) = 0;

        virtual Processor* getProcessor (int index) = 0;
        virtual const Processor* getProcessor (int index) const = 0;

        /** Does nothing unless the handler can reorder (the effect chain can). */
        virtual void moveProcessor (Processor* /*p*/, int /*delta*/) {}

        virtual int getNumProcessors() const = 0;

        /** Tells the main listeners (Cleared) and empties the lists without deleting anything. */
        virtual void clear() = 0;

        /** [message thread] Takes every child out at once and hands it to the main controller's
            asynchronous removal; a live parent is taken off air first, under the iterator and
            audio locks. */
        void clearAsync (Processor* parentToTakeOffAir);

        void addListener (Listener* l);
        void removeListener (Listener* l);

        /** The second list, notified only by the modulator chain's handler. */
        void addPostEventListener (Listener* l);
        void removePostEventListener (Listener* l);

        /** Calls every live main listener, in order, under the list's lock. */
        void notifyListeners (EventType type, Processor* p);

        /** Calls every live listener of the second list. */
        void notifyPostEventListeners (EventType type, Processor* p);

    private:
        juce::CriticalSection listenerLock, postListenerLock;
        juce::Array<juce::WeakReference<Listener>> listeners, postEventListeners;
    };

    Chain();
    virtual ~Chain();

    virtual Processor* getParentProcessor() = 0;
    virtual const Processor* getParentProcessor() const = 0;

    virtual Handler* getHandler() = 0;
    virtual const Handler* getHandler() const = 0;

    /** Takes ownership; the previous factory is deleted. */
    virtual void setFactoryType (FactoryType* newFactoryType);
    virtual FactoryType* getFactoryType() const { return factoryType.get(); }

protected:
    std::unique_ptr<FactoryType> factoryType;
};

} // namespace tovel
