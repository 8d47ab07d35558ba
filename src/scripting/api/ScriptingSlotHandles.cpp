/*
 * Implements the script handles for an effect slot, an audio sample player, a set of lookup tables
 * and a routing matrix, each forwarding script calls to one engine module. A handle holds its
 * module weakly, so the methods fetch it again through a small accessor that casts it to the
 * needed interface and gives null when that fails. With null, a call changes nothing and returns a
 * neutral value. Calls that rebuild or exchange effects throw their refusal on the audio thread,
 * before the slot is touched. Table edits are followed by a change message.
 */
#include "scripting/api/ScriptingSlotHandles.h"

#include "core/controller/MainController.h"
#include "core/processors/RoutableProcessor.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/threading/SuspendHelpers.h"
#include "resources/AudioSampleProcessor.h"
#include "resources/PoolCollection.h"
#include "resources/PoolHelpers.h"
#include "scripting/api/SuspensionWait.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tv_modules/effects/SlotFX.h"

namespace tovel
{

namespace ScriptingObjects
{

namespace
{
// Filters the module before the base class stores it: one of another kind becomes null, so the
// handle has no module from the start. Null passes through as null, because a dynamic_cast of null
// gives null.
template <class T>
Processor* slotHandleModuleOfKind (Processor* m)
{
    return dynamic_cast<T*> (m) != nullptr ? m : nullptr;
}
} // namespace

//==============================================================================
ScriptingSlotFX::ScriptingSlotFX (Processor* sp, Processor* m) : ModuleHandleBase (sp, slotHandleModuleOfKind<SlotFX> (m), "Invalid Effect")
{
    addMethod1 ("setEffect", wrap<&ScriptingSlotFX::setEffect>);
    addMethod0 ("getCurrentEffect", wrap<&ScriptingSlotFX::getCurrentEffect>);
    addMethod0 ("clear", wrap<&ScriptingSlotFX::clear>);
    addMethod1 ("swap", wrap<&ScriptingSlotFX::swap>);
}

SlotFX* ScriptingSlotFX::getSlot() const
{
    // Looked up per call and not cached, since the module can be deleted while a script still
    // holds the handle.
    return dynamic_cast<SlotFX*> (module.get());
}

juce::var ScriptingSlotFX::setEffect (const juce::String& typeName)
{
    auto* slot = getSlot();

    // Without a slot the script still gets an "Effect" object, one without a module, so calls
    // chained onto the result do nothing.
    if (slot == nullptr)
        return juce::var (new ScriptingEffect (getProcessor(), nullptr));

    auto* mc = slot->getMainController();

    // Waiting for the voices there would stall the audio for up to a second, and the new
    // effect would be built on it.
    if (ApiHelpers::ModuleHandler::isOnAudioThread (mc))
        throw juce::String (ApiHelpers::ModuleHandler::audioThreadRefusal);

    {
        // The ticket comes before the wait and lives to the end of this block, so it also covers
        // the load. The cast gives null when the handle was not made by a JavascriptProcessor.
        const SuspendHelpers::ScopedTicket ticket (mc);
        waitUntilVoicesKilled (*mc, dynamic_cast<JavascriptProcessor*> (getProcessor()));

        // A type name the slot cannot load leaves it with the empty effect, not with the one it
        // had before.
        if (! slot->loadEffect (typeName))
            slot->resetToEmptyEffect();
    }

    // Read back from the slot, so after a failed load the handle is on what the slot holds now,
    // not on the requested type.
    return juce::var (new ScriptingEffect (getProcessor(), slot->getCurrentEffect()));
}

juce::var ScriptingSlotFX::getCurrentEffect()
{
    auto* slot = getSlot();
    auto* fx = slot != nullptr ? slot->getCurrentEffect() : nullptr;
    // Undefined covers both a missing slot and a slot that reports no effect, whereas setEffect
    // returns a handle in either case.
    return fx != nullptr ? juce::var (new ScriptingEffect (getProcessor(), fx)) : juce::var::undefined();
}

void ScriptingSlotFX::clear()
{
    auto* slot = getSlot();

    if (slot == nullptr)
        return;

    // Tested after the null check because it needs the slot's controller; a handle without a slot
    // therefore returns silently on any thread.
    if (ApiHelpers::ModuleHandler::isOnAudioThread (slot->getMainController()))
        throw juce::String (ApiHelpers::ModuleHandler::audioThreadRefusal);

    slot->resetToEmptyEffect();
}

void ScriptingSlotFX::swap (const juce::var& otherSlot)
{
    auto* a = getSlot();
    // A value that holds no object, or an object of another class, ends up as null here and makes
    // the call do nothing.
    auto* other = dynamic_cast<ScriptingSlotFX*> (otherSlot.getObject());
    auto* b = other != nullptr ? other->getSlot() : nullptr;

    // Two handles can refer to the same slot, so the slots are compared, not the handles.
    if (a == nullptr || b == nullptr || a == b)
        return;

    // The swap takes the engine's locks and posts rebuild and change messages.
    if (ApiHelpers::ModuleHandler::isOnAudioThread (a->getMainController()))
        throw juce::String (ApiHelpers::ModuleHandler::audioThreadRefusal);

    SlotFX::swap (*a, *b);
}

//==============================================================================
ScriptingAudioSampleProcessor::ScriptingAudioSampleProcessor (Processor* sp, Processor* m)
    : ModuleHandleBase (sp, slotHandleModuleOfKind<AudioSampleProcessor> (m), "Invalid Processor", false)
{
    registerShared ({ "setAttribute", "getAttribute", "getAttributeId", "getNumAttributes", "setBypassed", "isBypassed" });
    addMethod0 ("getSampleLength", wrap<&ScriptingAudioSampleProcessor::getSampleLength>);
    addMethod2 ("setSampleRange", wrap<&ScriptingAudioSampleProcessor::setSampleRange>);
    addMethod1 ("setFile", wrap<&ScriptingAudioSampleProcessor::setFile>);
}

AudioSampleProcessor* ScriptingAudioSampleProcessor::getAudioSampleProcessor() const
{
    // A non-null result also means that module is set, which lets the callers below use module
    // without a test of their own.
    return checkTargetValid() ? dynamic_cast<AudioSampleProcessor*> (module.get()) : nullptr;
}

int ScriptingAudioSampleProcessor::getSampleLength() const
{
    auto* asp = getAudioSampleProcessor();
    return asp != nullptr ? asp->getTotalLength() : 0;
}

void ScriptingAudioSampleProcessor::setSampleRange (int start, int end)
{
    auto* asp = getAudioSampleProcessor();

    if (asp == nullptr)
        return;

    const LockHelpers::ScopedEngineLock sl (module->getMainController(), LockHelpers::Type::AudioLock);
    // An end before the start gives an empty range at the start: (500, 200) becomes 500 to 500.
    asp->setRange ({ start, juce::jmax (start, end) }, true);
}

void ScriptingAudioSampleProcessor::setFile (const juce::String& reference)
{
    auto* asp = getAudioSampleProcessor();

    if (asp == nullptr)
        return;

    // The module unloads on a reference it cannot load; a script's typo must not lose its file.
    // The probe keeps the entry listed, so the module's load below finds it without reading again.
    PooledPointer<juce::AudioBuffer<float>> probe;

    // An empty reference names nothing to probe and goes straight to the module.
    if (reference.isNotEmpty())
    {
        const PoolHelpers::Reference ref (module->getMainController(), reference, FileHandlerBase::AudioFiles);
        auto* collection = PoolCollection::getProjectPoolCollection (module->getMainController());
        auto* pool = collection != nullptr ? collection->getAudioSampleBufferPool() : nullptr;

        // Returning here, as after a failed probe, leaves the module with the file it has.
        if (pool == nullptr || ! ref.isValid())
            return;

        // The pointer is declared outside this block so that it is still held when setLoadedFile
        // runs.
        probe = pool->loadFromReference (ref, LoadWeak);

        if (! probe.isValid())
            return;
    }

    // The module takes its file lock itself, around the pool's load only.
    asp->setLoadedFile (reference);
}

//==============================================================================
ScriptingTableProcessor::ScriptingTableProcessor (Processor* sp, Processor* m)
    : ModuleHandleBase (sp, slotHandleModuleOfKind<LookupTableProcessor> (m), "Invalid Processor", false)
{
    // The digit in addMethod matches the number of script arguments, table index included.
    addMethod3 ("addTablePoint", wrap<&ScriptingTableProcessor::addTablePoint>);
    addMethod1 ("reset", wrap<&ScriptingTableProcessor::reset>);
    addMethod5 ("setTablePoint", wrap<&ScriptingTableProcessor::setTablePoint>);
    addMethod1 ("exportAsBase64", wrap<&ScriptingTableProcessor::exportAsBase64>);
    addMethod2 ("restoreFromBase64", wrap<&ScriptingTableProcessor::restoreFromBase64>);
}

Table* ScriptingTableProcessor::getTableAt (int tableIndex) const
{
    // With two tables, indexes 0 and 1 pass while -1 and 2 give null, which the callers treat like
    // a missing module.
    auto* ltp = dynamic_cast<LookupTableProcessor*> (module.get());

    // Modules answer for their own indexes only; some do not check the index themselves.
    if (ltp == nullptr || ! juce::isPositiveAndBelow (tableIndex, ltp->getNumTables()))
        return nullptr;

    return ltp->getTable (tableIndex);
}

void ScriptingTableProcessor::addTablePoint (int tableIndex, float x, float y)
{
    if (auto* t = getTableAt (tableIndex))
    {
        // The script passes no curve for a new point, so it starts at 0.5; setTablePoint takes one
        // explicitly.
        t->addTablePoint (x, y, 0.5f);
        // Sent after the edit, so that listeners find the new points.
        t->sendChangeMessage();
    }
}

void ScriptingTableProcessor::reset (int tableIndex)
{
    if (auto* t = getTableAt (tableIndex))
    {
        t->reset();
        t->sendChangeMessage();
    }
}

void ScriptingTableProcessor::setTablePoint (int tableIndex, int pointIndex, float x, float y, float curve)
{
    if (auto* t = getTableAt (tableIndex))
    {
        t->setTablePoint (pointIndex, x, y, curve);
        t->sendChangeMessage();
    }
}

juce::String ScriptingTableProcessor::exportAsBase64 (int tableIndex) const
{
    auto* t = getTableAt (tableIndex);
    // The text is empty for a missing module as well as for an index out of range.
    return t != nullptr ? t->exportData() : juce::String();
}

void ScriptingTableProcessor::restoreFromBase64 (int tableIndex, const juce::String& text)
{
    if (auto* t = getTableAt (tableIndex))
    {
        t->restoreData (text);
        t->sendChangeMessage();
    }
}

//==============================================================================
ScriptRoutingMatrix::ScriptRoutingMatrix (Processor* sp, Processor* m) : ConstScriptingObject (sp, 2), module (m)
{
    // Both constants are read once, at construction, and do not follow later changes of the
    // matrix; -1 marks a module that is missing or has no routing. Such a module is still stored,
    // unlike in the handles above, and getRoutable turns it down on each call.
    auto* r = getRoutable();
    addConstant ("NumInputs", r != nullptr ? r->getMatrix().getNumSourceChannels() : -1);
    addConstant ("NumOutputs", r != nullptr ? r->getMatrix().getNumDestinationChannels() : -1);

    addMethod2 ("addConnection", wrap<&ScriptRoutingMatrix::addConnection>);
    addMethod2 ("removeConnection", wrap<&ScriptRoutingMatrix::removeConnection>);
    addMethod0 ("clear", wrap<&ScriptRoutingMatrix::clear>);
    addMethod1 ("getSourceGainValue", wrap<&ScriptRoutingMatrix::getSourceGainValue>);
}

juce::String ScriptRoutingMatrix::getDisplayName() const
{
    auto* m = module.get();
    return m != nullptr ? m->getId() : juce::String ("Invalid");
}

RoutableProcessor* ScriptRoutingMatrix::getRoutable() const
{
    return checkTargetValid() ? dynamic_cast<RoutableProcessor*> (module.get()) : nullptr;
}

bool ScriptRoutingMatrix::addConnection (int sourceChannel, int destinationChannel)
{
    auto* r = getRoutable();
    // False means either that there is no matrix or that the matrix itself returned false.
    return r != nullptr && r->getMatrix().addConnection (sourceChannel, destinationChannel);
}

bool ScriptRoutingMatrix::removeConnection (int sourceChannel, int destinationChannel)
{
    auto* r = getRoutable();
    return r != nullptr && r->getMatrix().removeConnection (sourceChannel, destinationChannel);
}

void ScriptRoutingMatrix::clear()
{
    if (auto* r = getRoutable())
    {
        auto& matrix = r->getMatrix();
        // The reset must come first: it replaces whatever the script had connected, so that only
        // the pairs 0 to 0 and 1 to 1 are left to take out. Done afterwards, it would undo the
        // removals.
        matrix.resetToDefault();
        matrix.removeConnection (0, 0);
        matrix.removeConnection (1, 1);
    }
}

float ScriptRoutingMatrix::getSourceGainValue (int channelIndex) const
{
    auto* r = getRoutable();

    // Checked against the current channel count, not the NumInputs constant; an index outside it
    // reads as 0.
    if (r == nullptr || ! juce::isPositiveAndBelow (channelIndex, r->getMatrix().getNumSourceChannels()))
        return 0.0f;

    return r->getMatrix().getGainValue (channelIndex, true);
}

} // namespace ScriptingObjects
} // namespace tovel
