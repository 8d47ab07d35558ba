/*
 * Carries two separate flows from a module to its table editors: the last table read with its
 * position, stored under a spin lock and then announced, and the converter that turns table values
 * into text. Converter registrations move to the message thread, lose the entries of deleted
 * chains and end in a refresh that hands one converter to every table.
 */
#include "core/tables/LookupTableProcessor.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"

namespace tovel
{

LookupTableProcessor::TableChangeBroadcaster::TableChangeBroadcaster()
{
    // The first weak reference to a broadcaster allocates; the pooled road takes one on every
    // post, so it is made here rather than on the audio thread.
    juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (this);
}
LookupTableProcessor::TableChangeBroadcaster::~TableChangeBroadcaster() = default;

Table* LookupTableProcessor::TableChangeBroadcaster::getLastTable() const
{
    const juce::SpinLock::ScopedLockType sl (positionLock);
    return lastTable.get();
}

// Each getter locks for itself, so a table and a position fetched one after the other can come
// from two different reads.
float LookupTableProcessor::TableChangeBroadcaster::getLastIndexValue() const
{
    const juce::SpinLock::ScopedLockType sl (positionLock);
    return lastIndexValue;
}

void LookupTableProcessor::TableChangeBroadcaster::setLastIndexValue (Table* table, float position)
{
    const juce::SpinLock::ScopedLockType sl (positionLock);
    lastTable = table;
    lastIndexValue = position;
}

//==============================================================================
LookupTableProcessor::LookupTableProcessor() : ownConverter (Table::getDefaultTextValue) {}

LookupTableProcessor::~LookupTableProcessor()
{
    // From here on weak references read null, so a posted addYValueConverter call that runs later
    // does nothing.
    masterReference.clear();
}

void LookupTableProcessor::sendTableIndexChange (bool synchronous, Table* table, float position)
{
    auto& b = tableChangeBroadcaster;

    // The reference is weak, so a new attachment is made once the updater it named is gone.
    if (b.attachedUpdater.get() == nullptr)
    {
        if (auto* p = dynamic_cast<Processor*> (this))
        {
            auto* updater = p->getMainController()->getGlobalUIUpdater();
            b.setPooledUpdater (updater);
            b.attachedUpdater = updater;
        }
    }

    // Stored before the message goes out, so a synchronous listener that asks for the position
    // gets this one.
    b.setLastIndexValue (table, position);

    if (synchronous)
        b.sendSynchronousChangeMessage();
    else
        b.postChange();
}

void LookupTableProcessor::addYValueConverter (const ValueTextConverter& converter, Processor* p)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
    {
        juce::WeakReference<LookupTableProcessor> self (this);
        juce::WeakReference<Processor> weakProcessor (p);

        // fromProcessor tells a p that was null from the start from one deleted before the call
        // runs; weakProcessor reads null in both cases.
        juce::MessageManager::callAsync ([self, weakProcessor, converter, fromProcessor = p != nullptr] {
            // A chain that went meanwhile has nothing to register.
            if (auto* t = self.get(); t != nullptr && (! fromProcessor || weakProcessor.get() != nullptr))
                t->addYValueConverter (converter, weakProcessor.get());
        });

        return;
    }

    if (p != nullptr && p == dynamic_cast<Processor*> (this))
    {
        ownConverter = converter;
    }
    else
    {
        // Runs backwards so that a removal does not shift entries still to be visited. Dropping
        // p's earlier entry keeps a chain that registers twice from counting as two.
        for (int i = registeredConverters.size(); --i >= 0;)
        {
            auto* registered = registeredConverters.getReference (i).processor.get();

            if (registered == nullptr || registered == p)
                registeredConverters.remove (i);
        }

        registeredConverters.add ({ converter, p });
    }

    refreshYValueConverters();
}

void LookupTableProcessor::refreshYValueConverters()
{
    for (int i = registeredConverters.size(); --i >= 0;)
        if (registeredConverters.getReference (i).processor.get() == nullptr)
            registeredConverters.remove (i);

    // Chosen after the pruning, because entries of deleted chains would still count towards the
    // size.
    const auto effective = getYValueConverter();

    for (int i = 0; i < getNumTables(); ++i)
        if (auto* t = getTable (i))
            t->yConverter = effective;
}

LookupTableProcessor::ValueTextConverter LookupTableProcessor::getYValueConverter() const
{
    // With chains A and B registered, the module's own converter shows; once B is deleted and
    // pruned, the size is 1 and A's converter takes over.
    return registeredConverters.size() == 1 ? registeredConverters.getReference (0).converter : ownConverter;
}

} // namespace tovel
