/*
 * Ramps a modulation signal towards the value a macro sends and moves the macro connection that
 * delivers it. setInternalAttribute is the entry for both: a new value becomes the ramp's target,
 * directly or through the table, and calculateBlock later writes the ramp into the block. A new
 * macro index goes to connectToMacro at once, or, when the caller may not edit connections, is
 * stored with a pending flag for the pooled callback to pick up. prepareToPlay gives the ramp its
 * control rate before blocks are filled.
 */
#include "tv_modules/modulators/MacroModulator.h"

#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"
#include "tools/RealtimeContext.h"
#include "tools/SaturatingCasts.h"
#include "tv_modules/modulators/AttributeState.h"

namespace tovel
{

namespace
{
const juce::Identifier macroTableDataProperty ("MacroTableData");
} // namespace

// Modulation is a virtual base, so the most derived class has to pass it the mode itself.
MacroModulator::MacroModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m)
{
    // The names follow the order of the Parameters enum; a new parameter needs its name at the
    // matching place.
    addParameterName ("MacroIndex");
    addParameterName ("SmoothTime");
    addParameterName ("UseTable");
    addParameterName ("MacroValue");

    // Labels the x axis in steps of 0 to 127: 0.25 gives 31.75 and reads "32", 1.0 reads "127".
    table.xConverter = [] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); };
    ramp.setSmoothingTime (200.0f);

    // An existing connection of the value parameter (a module re-created with the same id).
    if (auto* chain = mc->getMainSynthChain())
        macroIndex.store (chain->findMacroIndexForParameter (this, MacroValue));

    sendTableIndexChange (false, &table, 0.0f);
}

MacroModulator::~MacroModulator() = default;

void MacroModulator::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case MacroIndex:
        {
            const int newMacroIndex = SaturatingCasts::toInt (newValue);

            // No macro exists beyond the eight.
            if (newMacroIndex < -1 || newMacroIndex >= MacroControlBroadcaster::numMacros)
                break;

            auto* chain = getMainController()->getMainSynthChain();

            // The audio thread never edits connections; nor does a macro that is walking them
            // (its thread holds the read lock the edit would wait for).
            if (RealtimeContext::isActiveOnThisThread() || (chain != nullptr && chain->isApplyingMacroValue()))
            {
                // The index is stored before the flag: a callback that sees the flag set then
                // loads this index or a newer one, not the one before it.
                macroIndex.store (newMacroIndex);
                connectionPending.store (true);
                deferredConnection.postChange();
            }
            else
            {
                // Drops a deferred change that is still waiting, so its callback does not connect
                // a second time after this direct one.
                connectionPending.store (false);
                connectToMacro (newMacroIndex);
            }

            break;
        }
        case SmoothTime: ramp.setSmoothingTime (newValue); break;
        case UseTable: useTable.store (newValue != 0.0f); break;
        case MacroValue:
        {
            const float u = juce::jlimit (0.0f, 1.0f, newValue);

            if (useTable.load())
            {
                // The cast cuts off the fraction: a value of 0.5 gives 63.5 and reads entry 63,
                // while the table display below gets the uncut 0.5.
                ramp.setTarget (table.getValue (juce::jlimit (0, MidiTable::tableSize - 1, (int) (127.0f * u))));
                sendTableIndexChange (false, &table, u);
            }
            else
            {
                ramp.setTarget (newValue);
            }

            break;
        }
        default: break;
    }
}

float MacroModulator::getAttribute (int index) const
{
    switch (index)
    {
        case MacroIndex: return (float) macroIndex.load();
        case SmoothTime: return ramp.getSmoothingTime();
        case UseTable: return useTable.load() ? 1.0f : 0.0f;
        case MacroValue: return 1.0f;
        default: return -1.0f;
    }
}

juce::Range<float> MacroModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        case MacroIndex: return { -1.0f, 7.0f };
        case SmoothTime: return { 0.0f, 2000.0f };
        case UseTable: return { 0.0f, 1.0f };
        case MacroValue: return { 0.0f, 127.0f };
        default: return Processor::getAttributeRange (index);
    }
}

// Runs while the owner's later members are not built yet, so it may use only what the owner's base
// classes provide, here the controller.
MacroModulator::DeferredConnection::DeferredConnection (MacroModulator& o) : owner (o)
{
    // Before the first post: the updater reads the listeners only of a posted broadcaster.
    setPooledUpdater (o.getMainController()->getGlobalUIUpdater());
    addPooledChangeListener (this);
}

void MacroModulator::DeferredConnection::onPooledChange (PooledUIUpdater::Broadcaster*)
{
    // The exchange takes the request exactly once. If indexes 2 and 5 are both stored before this
    // runs, it connects once, to 5, and a further callback finds the flag cleared and does
    // nothing.
    if (owner.connectionPending.exchange (false))
        owner.connectToMacro (owner.macroIndex.load());
}

// Stores the index before looking for the chain, so getAttribute reports the choice even when
// there is no chain to connect in.
void MacroModulator::connectToMacro (int newMacroIndex)
{
    macroIndex.store (newMacroIndex);

    auto* chain = getMainController()->getMainSynthChain();

    if (chain == nullptr)
        return;

    // The old connections go before the new one is added, so a move from macro 2 to 5 does not
    // leave both driving the value. An index of -1 stops after this step and stays unconnected.
    chain->removeAllConnectionsOf (this);
    chain->sendChangeMessage();

    if (newMacroIndex != -1)
        chain->addControlledParameter (newMacroIndex, getId(), MacroValue, connectionName, getMacroConnectionRange());
}

void MacroModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);
    ramp.prepare (getControlRate());

    // Sets the unchanged time again once the ramp knows its rate; a sample rate of -1.0 skips
    // this.
    if (sampleRate != -1.0)
        setInternalAttribute (SmoothTime, ramp.getSmoothingTime());
}

void MacroModulator::calculateBlock (int startIndex, int numValues)
{
    ramp.fillBlock (getCalculatedValues(), startIndex, numValues);
}

juce::ValueTree MacroModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    AttributeState::save (*this, v, "UseTable", UseTable);
    AttributeState::save (*this, v, "MacroIndex", MacroIndex);
    AttributeState::save (*this, v, "SmoothTime", SmoothTime);

    if (useTable.load())
        v.setProperty (macroTableDataProperty, table.exportData(), nullptr);

    return v;
}

void MacroModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // The flag has to be restored first, because the check at the end uses it to decide whether
    // the table data is read.
    AttributeState::load (*this, v, "UseTable", UseTable);
    // A tree without an index stays unconnected rather than joining the first macro.
    AttributeState::load (*this, v, "MacroIndex", MacroIndex, -1.0f);
    AttributeState::load (*this, v, "SmoothTime", SmoothTime);

    if (useTable.load())
        table.restoreData (v.getProperty (macroTableDataProperty).toString());
}

} // namespace tovel
