/*
 * Links a modulator to a source inside a global container and shapes the values taken from it.
 * Connecting resolves a pair of ids to two weak references, swapped in under the audio lock, and
 * the link counts only while both objects live. Values pass the optional table first and the
 * inversion after it. A source with tables is given the owner's value converter on connecting and
 * is asked to refresh its converters after this object is destroyed. The link is saved as text and
 * resolved again as the last step of a restore.
 */
#include "GlobalModulator.h"

#include "core/controller/MainController.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/ProcessorIterator.h"
#include "tools/DelayedFunctionCaller.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"

#include <cmath>

namespace tovel
{

namespace
{
const juce::Identifier globalUseTableProperty ("UseTable");
const juce::Identifier globalInvertedProperty ("Inverted");
const juce::Identifier globalTableDataProperty ("TableData");
const juce::Identifier globalConnectionProperty ("Connection");

/** How long after a global modulator goes its source refreshes its value texts. */
constexpr int converterRefreshDelayMs = 300;

// Gives null for a null pointer, for a processor of another type and for a container without a
// gain chain, so callers can pass an expired weak reference and test just the result.
Chain::Handler* globalSourceHandler (Processor* p)
{
    auto* c = dynamic_cast<GlobalModulatorContainer*> (p);
    auto* chain = c != nullptr ? c->getGainChain() : nullptr;
    return chain != nullptr ? chain->getHandler() : nullptr;
}
} // namespace

GlobalModulator::GlobalModulator (Processor& ownerProcessor) : owner (ownerProcessor)
{
    ProcessorIterator<GlobalModulatorContainer> it (owner.getMainController()->getMainSynthChainProcessor());

    while (auto* c = it.getNext())
    {
        if (auto* h = globalSourceHandler (c))
            h->addListener (this);

        // Held weakly, since a container may be deleted before this modulator; the destructor then
        // finds no handler for it and moves on.
        watchedContainers.add (c);
    }
}

GlobalModulator::~GlobalModulator()
{
    for (auto& c : watchedContainers)
        if (auto* h = globalSourceHandler (c.get()))
            h->removeListener (this);

    // The source's tables show this modulator's value texts until they forget it: the owner's
    // weak references die only after this base, so the source looks again a moment later.
    auto* mc = owner.getMainController();

    if (dynamic_cast<LookupTableProcessor*> (source.get()) != nullptr && ! mc->isShuttingDown() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // The delayed call captures this weak reference and nothing of the modulator, which is
        // gone by then. If the source dies during the delay as well, the cast gives null and
        // nothing happens.
        juce::WeakReference<Processor> weakSource (source);

        new DelayedFunctionCaller (
            [weakSource] {
                if (auto* tables = dynamic_cast<LookupTableProcessor*> (weakSource.get()))
                    tables->refreshYValueConverters();
            },
            converterRefreshDelayMs);
    }
}

bool GlobalModulator::isConnected() const noexcept
{
    return container.get() != nullptr && source.get() != nullptr;
}

GlobalModulatorContainer* GlobalModulator::getConnectedContainer() const noexcept
{
    return dynamic_cast<GlobalModulatorContainer*> (container.get());
}

void GlobalModulator::connectToGlobalModulator (const juce::String& connection)
{
    if (connection.isEmpty())
        return;

    // Splits at the first colon, so "A:B:C" means container "A" and source "B:C". Without a colon
    // the whole text is the container id and the source id is empty.
    const auto containerId = connection.upToFirstOccurrenceOf (":", false, false);
    const auto sourceId = connection.fromFirstOccurrenceOf (":", false, false);

    // Found first, then swapped in under the audio lock: a block reads both references while it
    // runs. The references replaced go with these locals, after the lock.
    juce::WeakReference<Processor> newContainer, newSource;
    // Tells an unknown container from a known one without the source. The first leaves the present
    // connection untouched; the second replaces it with a null source, after which isConnected is
    // false.
    bool found = false;

    ProcessorIterator<GlobalModulatorContainer> it (owner.getMainController()->getMainSynthChainProcessor());

    while (auto* c = it.getNext())
    {
        if (c->getId() != containerId)
            continue;

        newContainer = c;
        newSource = sourceId.isNotEmpty() ? findProcessorWithId (c, sourceId) : nullptr;
        found = true;
    }

    if (! found)
        return;

    // Stays null when the container was found without its source; the cast after the lock then
    // fails and no converter is added.
    Processor* connectedSource = nullptr;

    {
        LockHelpers::ScopedEngineLock sl (owner.getMainController(), LockHelpers::Type::AudioLock);
        std::swap (container, newContainer);
        std::swap (source, newSource);
        // Taken from source after the swap, because newSource now holds the previous one.
        connectedSource = source.get();
    }

    // The source's tables show their values as this modulator applies them.
    if (auto* tables = dynamic_cast<LookupTableProcessor*> (connectedSource))
        tables->addYValueConverter (getYValueConverter(), &owner);
}

juce::String GlobalModulator::getConnection() const
{
    if (! isConnected())
        return {};

    return container->getId() + ":" + source->getId();
}

// Whatever the event and the processor, the owner just announces a change; the connection itself
// is not touched.
void GlobalModulator::processorChanged (Chain::Handler::EventType, Processor*)
{
    owner.sendChangeMessage();
}

float GlobalModulator::getFlagAttribute (int index) const noexcept
{
    switch (index)
    {
        case UseTable: return isTableUsed() ? 1.0f : 0.0f;
        case Inverted: return isInverted() ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

void GlobalModulator::setFlagAttribute (int index, float newValue, bool threshold) noexcept
{
    switch (index)
    {
        // The two tests differ for values in between: 0.3 turns the table on without threshold and
        // leaves it off with it.
        case UseTable: useTable.store (threshold ? newValue > 0.5f : newValue != 0.0f, std::memory_order_relaxed); break;
        case Inverted: inverted.store (newValue > 0.5f, std::memory_order_relaxed); break;
        default: break;
    }
}

float GlobalModulator::lookUp (float v) noexcept
{
    // Sources outside 0..1 (or not a number) read the nearest end of the table.
    const float clamped = v >= 0.0f ? juce::jmin (v, 1.0f) : 0.0f;
    // Scaling by the size less one makes 1.0 read the last entry and not one past it; positions
    // between entries truncate to the lower one.
    const int index = (int) (clamped * (float) (MidiTable::tableSize - 1));
    return table.getValue (index);
}

float GlobalModulator::applyTableAndInversion (float v) noexcept
{
    if (isTableUsed())
    {
        // Clamped here as well because the ruler needs the input position after v has been
        // overwritten with the table's result.
        const float clamped = v >= 0.0f ? juce::jmin (v, 1.0f) : 0.0f;
        v = lookUp (clamped);
        // The ruler moves in steps of 1/127, rounded down: an input of 0.5 gives 63.5, so 63 /
        // 127, about 0.496.
        sendTableIndexChange (false, &table, (float) (int) (clamped * 127.0f) / 127.0f);
    }

    // With the table off, v arrives here unclamped.
    return isInverted() ? 1.0f - v : v;
}

void GlobalModulator::saveGlobalState (juce::ValueTree& v) const
{
    v.setProperty (globalUseTableProperty, isTableUsed(), nullptr);
    v.setProperty (globalInvertedProperty, isInverted(), nullptr);
    // Written whether or not the table is in use, so a curve survives being switched off.
    v.setProperty (globalTableDataProperty, table.exportData(), nullptr);
    v.setProperty (globalConnectionProperty, getConnection(), nullptr);
}

void GlobalModulator::restoreGlobalState (const juce::ValueTree& v)
{
    // A missing flag reads as off, whereas missing table data leaves the current table as it is.
    useTable.store ((bool) v.getProperty (globalUseTableProperty, false), std::memory_order_relaxed);
    inverted.store ((bool) v.getProperty (globalInvertedProperty, false), std::memory_order_relaxed);

    if (v.hasProperty (globalTableDataProperty))
        table.restoreData (v.getProperty (globalTableDataProperty).toString());

    // The container must already exist at this point, since the ids are looked up at once. An
    // empty text, as saved while unconnected, keeps whatever connection there is.
    connectToGlobalModulator (v.getProperty (globalConnectionProperty).toString());
}

} // namespace tovel
