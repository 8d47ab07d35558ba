/*
 * Implements the handles through which a script reaches modulators, effects, synths and MIDI
 * processors. Each handle type passes its module to the shared base only if the module is of the
 * fitting kind; otherwise the base gets null and the handle is an invalid one that still has its
 * methods. The base publishes the attribute indices as constants, and its methods look the module
 * up again on each call, because it can be gone by then. With no module, setters do nothing and
 * getters return neutral values such as 0 or an empty text. Handles made from a handle carry on
 * the same script processor, and restoring a state is refused on the audio thread.
 */
#include "scripting/api/ScriptingModuleHandles.h"

#include "core/controller/MainController.h"
#include "core/controller/UserInteraction.h"
#include "core/effects/EffectProcessor.h"
#include "core/midi/MidiProcessor.h"
#include "core/modulation/Modulation.h"
#include "core/modulation/Modulator.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/Chain.h"
#include "core/synths/ModulatorSynth.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/SuspendHelpers.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/api/ScriptedMidiPlayer.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/ScriptingSlotHandles.h"
#include "scripting/api/SuspensionWait.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tools/ValueTreeBase64.h"

#include <cmath>

namespace tovel
{

namespace ScriptingObjects
{

namespace
{
/** The number of constants a handle on the module needs: one per attribute and "ScriptParameters". */
int moduleHandleConstantCount (Processor* m, bool withScriptParameters)
{
    // The result is an upper limit, since the handle's constructor skips attributes without a
    // valid id. A module with 5 attributes plus the script parameters gives 6; a null module
    // leaves only the extra one.
    const int extra = withScriptParameters ? 1 : 0;
    return m != nullptr ? m->getNumAttributes() + extra : extra;
}

/** The script module's component names with their indices (empty for other modules). */
juce::var moduleHandleScriptParameters (Processor* m)
{
    // The object is reference counted, and the var returned at the end takes it over. A null
    // module fails the cast below and so gives an empty object too.
    auto* o = new juce::DynamicObject();

    // If two components had the same name, the later index would replace the earlier one, because
    // a property name exists once in the object.
    if (auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (m))
        if (auto* content = sp->getScriptingContent())
            for (int i = 0; i < content->getNumComponents(); ++i)
                if (auto* c = content->getComponentByIndex (i))
                    o->setProperty (c->getName(), i);

    return juce::var (o);
}

// Turns an attribute name into its index by a linear search, or -1 when no attribute has that
// name. The module is used unchecked: callers must have ruled out null.
int moduleHandleAttributeIndex (Processor* m, const juce::var& key)
{
    const auto name = key.toString();

    // Has to come before the Identifier is built, since JUCE does not allow an empty one.
    if (name.isEmpty())
        return -1;

    const juce::Identifier id (name);

    for (int i = 0; i < m->getNumAttributes(); ++i)
        if (m->getParameterId (i) == id)
            return i;

    return -1;
}

/** A script module restored while its own onInit or control callback runs (reached through
    another script's handle) would have its engine rebuilt under that callback. */
void refuseWhileItsScriptRuns (Processor* m)
{
    // The cast gives null for modules without scripting content, which therefore pass. The text is
    // thrown as a juce::String, like the other refusals in these handles.
    if (auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (m); sp != nullptr && sp->scriptRunning)
        throw juce::String ("A script module can't be restored while its own callback runs");
}
} // namespace

// Takes the content's permission to create components as the sign that onInit is running. A null
// processor, or one without scripting content, counts as not running.
bool isRunningOnInit (Processor* scriptProcessor)
{
    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (scriptProcessor);
    auto* content = sp != nullptr ? sp->getScriptingContent() : nullptr;
    return content != nullptr && content->isAllowedToCreateComponents();
}

//==============================================================================
ModuleHandleBase::ModuleHandleBase (Processor* sp, Processor* m, const char* invalidName, bool withScriptParameters)
    : ConstScriptingObject (sp, moduleHandleConstantCount (m, withScriptParameters)), module (m), moduleHandler (m, sp)
{
    // An invalid handle gets the fallback name and no constants at all, so a script finds neither
    // attribute names nor ScriptParameters on it.
    if (m == nullptr)
    {
        instanceName = invalidName;
        return;
    }

    // A module with an empty id also takes the fallback name, because an Identifier can't be
    // empty. The handle still works on the module in that case.
    instanceName = m->getId().isNotEmpty() ? juce::Identifier (m->getId()) : juce::Identifier (invalidName);

    if (withScriptParameters)
        addConstant ("ScriptParameters", moduleHandleScriptParameters (m));

    // The constant's value is the attribute's own index, even after a skipped one: if attribute 1
    // has no valid id, attribute 2 still gets the value 2. That is the number setAttribute and
    // getAttribute expect.
    for (int i = 0; i < m->getNumAttributes(); ++i)
        if (auto id = m->getParameterId (i); id.isValid())
            addConstant (id, i);
}

// Binds the named base methods in the order of the list, so each handle type chooses which of them
// its scripts see. A new shared method needs a branch here as well as its name in the lists of the
// constructors; a name without a branch is not bound and stops a debug build at the assertion.
void ModuleHandleBase::registerShared (std::initializer_list<const char*> names)
{
    for (juce::StringRef name : names)
    {
        const juce::String n (name);

        // clang-format off
        if      (n == "getId")                    addMethod0 (n, wrap<&ModuleHandleBase::getId>);
        else if (n == "setAttribute")             addMethod2 (n, wrap<&ModuleHandleBase::setAttribute>);
        else if (n == "getAttribute")             addMethod1 (n, wrap<&ModuleHandleBase::getAttribute>);
        else if (n == "getAttributeId")           addMethod1 (n, wrap<&ModuleHandleBase::getAttributeId>);
        else if (n == "getNumAttributes")         addMethod0 (n, wrap<&ModuleHandleBase::getNumAttributes>);
        else if (n == "setBypassed")              addMethod1 (n, wrap<&ModuleHandleBase::setBypassed>);
        else if (n == "isBypassed")               addMethod0 (n, wrap<&ModuleHandleBase::isBypassed>);
        else if (n == "exportState")              addMethod0 (n, wrap<&ModuleHandleBase::exportState>);
        else if (n == "restoreState")             addMethod1 (n, wrap<&ModuleHandleBase::restoreState>);
        else if (n == "exportScriptControls")     addMethod0 (n, wrap<&ModuleHandleBase::exportScriptControls>);
        else if (n == "restoreScriptControls")    addMethod1 (n, wrap<&ModuleHandleBase::restoreScriptControls>);
        else if (n == "getCurrentLevel")          addMethod1 (n, wrap<&ModuleHandleBase::getCurrentLevel>);
        else if (n == "addModulator")             addMethod3 (n, wrap<&ModuleHandleBase::addModulator>);
        else if (n == "getModulatorChain")        addMethod1 (n, wrap<&ModuleHandleBase::getModulatorChain>);
        else if (n == "addGlobalModulator")       addMethod3 (n, wrap<&ModuleHandleBase::addGlobalModulator>);
        else if (n == "addStaticGlobalModulator") addMethod3 (n, wrap<&ModuleHandleBase::addStaticGlobalModulator>);
        else jassertfalse; // a name the handles do not share
        // clang-format on
    }
}

// Differs from getId for a lost module: this one shows "Invalid", whereas getId returns an empty
// text that a script can test.
juce::String ModuleHandleBase::getDisplayName() const
{
    auto* m = module.get();
    return m != nullptr ? m->getId() : juce::String ("Invalid");
}

juce::String ModuleHandleBase::getId() const
{
    auto* m = module.get();
    return m != nullptr ? m->getId() : juce::String();
}

void ModuleHandleBase::setAttribute (int index, float value)
{
    // Not every module checks its values: a script's 0/0 would reach the audio.
    if (! std::isfinite (value))
        return;

    if (auto* m = module.get())
        m->setAttribute (index, value, juce::sendNotification);
}

juce::var ModuleHandleBase::getAttribute (int index) const
{
    auto* m = module.get();
    return m != nullptr ? (double) m->getAttribute (index) : 0.0;
}

juce::String ModuleHandleBase::getAttributeId (int index) const
{
    auto* m = module.get();
    return m != nullptr ? m->getParameterId (index).toString() : juce::String();
}

int ModuleHandleBase::getNumAttributes() const
{
    auto* m = module.get();
    return m != nullptr ? m->getNumAttributes() : 0;
}

void ModuleHandleBase::setBypassed (bool shouldBeBypassed)
{
    auto* m = module.get();

    if (m == nullptr)
        return;

    // The bypass notice posts a message; from the audio thread only the module's own change
    // message goes, which takes the pooled road there.
    const bool onAudioThread = ApiHelpers::ModuleHandler::isOnAudioThread (m->getMainController());
    m->setBypassed (shouldBeBypassed, onAudioThread ? juce::dontSendNotification : juce::sendNotification);
    // Sent in both cases, so listeners of the module hear of the change even when the bypass
    // notice was left out.
    m->sendChangeMessage();
}

bool ModuleHandleBase::isBypassed() const
{
    auto* m = module.get();
    return m != nullptr && m->isBypassed();
}

// Returns the module's whole value tree as text, which restoreState accepts for a module of the
// same type. The clipboard copy is an extra, made only if exportsToClipboard allows it.
juce::String ModuleHandleBase::exportState()
{
    auto* m = module.get();

    if (m == nullptr)
        return {};

    auto text = ValueTreeBase64::encode (m->exportAsValueTree(), true);

    if (exportsToClipboard())
    {
        // The desktop clipboard belongs to the message thread; onInit runs on the scripting one.
        const auto quoted = text.quoted();

        if (juce::MessageManager::existsAndIsCurrentThread())
            UserInteraction::getCurrent().copyTextToClipboard (quoted);
        else
            juce::MessageManager::callAsync ([quoted] { UserInteraction::getCurrent().copyTextToClipboard (quoted); });
    }

    return text;
}

// Works in a fixed order: refuse the audio thread, check the text, refuse a running script,
// silence the voices if the module is an effect, and only then restore. Everything that can reject
// the call therefore happens before the module is touched.
void ModuleHandleBase::restoreState (const juce::String& text)
{
    auto* m = module.get();

    if (m == nullptr)
        return;

    auto* mc = m->getMainController();

    if (ApiHelpers::ModuleHandler::isOnAudioThread (mc))
        throw juce::String (ApiHelpers::ModuleHandler::audioThreadRefusal);

    // A text that does not decode, or the state of another module type, changes nothing.
    auto v = ValueTreeBase64::decode (text, true);

    // The type has to match exactly: a state exported from one kind of effect is ignored by
    // another kind, without an error to the script.
    if (! v.isValid() || ! v.hasType ("Processor") || v.getProperty ("Type").toString() != m->getTypeId().toString())
        return;

    // Placed after the checks on the text, so a text that would change nothing is ignored quietly
    // even during the callback. Only a real restore throws.
    refuseWhileItsScriptRuns (m);

    // Declared outside the branch so that it lives until the method returns. Inside, it would be
    // released before the restore below.
    SuspendHelpers::ScopedTicket ticket;

    if (dynamic_cast<EffectProcessor*> (m) != nullptr)
    {
        // The ticket is taken before the wait, so the suspension is already requested when the
        // method starts waiting for the voices to end. The cast yields null if the handle's own
        // processor is not a script processor.
        ticket = SuspendHelpers::ScopedTicket (mc);
        waitUntilVoicesKilled (*mc, dynamic_cast<JavascriptProcessor*> (getProcessor()));
    }

    // The state carries the id of the module it was exported from. Restoring a state of "Delay1"
    // into "Delay2" must leave the name "Delay2", by which scripts find the module, so the old id
    // is put back if it changed.
    const auto oldId = m->getId();
    m->restoreFromValueTree (v);

    if (m->getId() != oldId)
        m->assignId (oldId);
}

// Exports the values of the interface components alone, not the module's state. The cast also
// fails on a null module, so a lost module and one without scripting content both give an empty
// text.
juce::String ModuleHandleBase::exportScriptControls()
{
    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (module.get());
    auto* content = sp != nullptr ? sp->getScriptingContent() : nullptr;
    return content != nullptr ? ValueTreeBase64::encode (content->exportAsValueTree(), true) : juce::String();
}

// Counterpart of exportScriptControls: it hands the tree to the script content and leaves the
// module's attributes and id alone. A text that does not decode, or a module without content,
// changes nothing.
void ModuleHandleBase::restoreScriptControls (const juce::String& text)
{
    auto* m = module.get();

    if (m == nullptr)
        return;

    if (ApiHelpers::ModuleHandler::isOnAudioThread (m->getMainController()))
        throw juce::String (ApiHelpers::ModuleHandler::audioThreadRefusal);

    auto* sp = dynamic_cast<ProcessorWithScriptingContent*> (m);
    auto* content = sp != nullptr ? sp->getScriptingContent() : nullptr;

    if (content == nullptr)
        return;

    if (auto v = ValueTreeBase64::decode (text, true); v.isValid())
        content->restoreFromValueTree (v);
}

double ModuleHandleBase::getCurrentLevel (bool leftChannel) const
{
    auto* m = module.get();

    if (m == nullptr)
        return 0.0;

    // These are the values the module keeps for its display, so the call reads a stored level and
    // measures nothing itself.
    const auto& d = m->getDisplayValues();
    return leftChannel ? d.outL : d.outR;
}

// Finds the chain that new modulators go into. Null covers three cases that callers treat alike:
// the module is gone, the index is outside its children, or the child at that index is not a
// modulator chain.
Chain* ModuleHandleBase::getModulatorChainAt (int chainIndex) const
{
    auto* m = module.get();

    if (m == nullptr || ! juce::isPositiveAndBelow (chainIndex, m->getNumChildProcessors()))
        return nullptr;

    return dynamic_cast<ModulatorChain*> (m->getChildProcessor (chainIndex));
}

juce::var ModuleHandleBase::addModulator (int chainIndex, const juce::String& type, const juce::String& id)
{
    auto* chain = getModulatorChainAt (chainIndex);

    if (chain == nullptr)
        return juce::var::undefined();

    // A null result means that no module was added, and the script then gets undefined instead of
    // an invalid handle.
    if (auto* p = moduleHandler.addModule (chain, type, id, -1))
        return juce::var (new ScriptingModulator (getProcessor(), dynamic_cast<Modulator*> (p)));

    return juce::var::undefined();
}

// Wraps the chain itself in a modulator handle. An index outside the children gives undefined, but
// a child that is not a modulator fails the cast and gives an invalid handle.
juce::var ModuleHandleBase::getModulatorChain (int chainIndex)
{
    auto* m = module.get();

    if (m == nullptr || ! juce::isPositiveAndBelow (chainIndex, m->getNumChildProcessors()))
        return juce::var::undefined();

    return juce::var (new ScriptingModulator (getProcessor(), dynamic_cast<Modulator*> (m->getChildProcessor (chainIndex))));
}

// Shared body of the two methods below, which differ only in asStatic. The target, the source
// handle and the chain are checked in turn, and a failure gives undefined before anything is
// created.
juce::var ModuleHandleBase::addGlobal (int chainIndex, const juce::var& globalModulator, const juce::String& id, bool asStatic)
{
    if (! checkTargetValid())
        return juce::var::undefined();

    // getObject returns null for a number, a text or undefined, and the cast rejects objects of
    // other kinds, so only a modulator handle gets past the next check.
    auto* source = dynamic_cast<ScriptingModulator*> (globalModulator.getObject());

    if (source == nullptr)
        return juce::var::undefined();

    auto* chain = getModulatorChainAt (chainIndex);

    if (chain == nullptr)
        return juce::var::undefined();

    auto* created = moduleHandler.addAndConnectToGlobalModulator (chain, dynamic_cast<Modulator*> (source->getModule()), id, asStatic);
    // Unlike addModulator, a null result here is still wrapped, so the script receives an invalid
    // handle and not undefined.
    return juce::var (new ScriptingModulator (getProcessor(), created));
}

juce::var ModuleHandleBase::addGlobalModulator (int chainIndex, const juce::var& globalModulator, const juce::String& id)
{
    return addGlobal (chainIndex, globalModulator, id, false);
}

juce::var ModuleHandleBase::addStaticGlobalModulator (int chainIndex, const juce::var& globalModulator, const juce::String& id)
{
    return addGlobal (chainIndex, globalModulator, id, true);
}

//==============================================================================
ScriptingModulator::ScriptingModulator (Processor* sp, Processor* m) : ModuleHandleBase (sp, dynamic_cast<Modulation*> (m) != nullptr ? m : nullptr, "Invalid Modulator")
{
    addMethod0 ("getId", wrap<&ModuleHandleBase::getId>);
    registerShared ({ "setAttribute", "setBypassed", "isBypassed" });
    addMethod1 ("setIntensity", wrap<&ScriptingModulator::setIntensity>);
    addMethod0 ("getIntensity", wrap<&ScriptingModulator::getIntensity>);
    registerShared ({ "getAttribute", "getAttributeId" });
    // Bound to this class's own version, which takes no argument, whereas the shared one expects
    // the channel.
    addMethod0 ("getCurrentLevel", wrap<&ScriptingModulator::getCurrentLevel>);
    registerShared ({ "exportState", "restoreState", "getNumAttributes", "restoreScriptControls", "exportScriptControls",
                      "addModulator", "getModulatorChain", "addGlobalModulator", "addStaticGlobalModulator" });
    addMethod0 ("asTableProcessor", wrap<&ScriptingModulator::asTableProcessor>);
}

// A lost module gives an invalid table handle, so a script can keep calling it; an existing module
// without tables gives undefined, which a script can test for.
juce::var ScriptingModulator::asTableProcessor()
{
    auto* m = module.get();

    if (m == nullptr)
        return juce::var (new ScriptingTableProcessor (getProcessor(), nullptr));

    if (dynamic_cast<LookupTableProcessor*> (m) == nullptr)
        return juce::var::undefined();

    return juce::var (new ScriptingTableProcessor (getProcessor(), m));
}

Modulation* ScriptingModulator::getModulation() const
{
    return dynamic_cast<Modulation*> (module.get());
}

// Scripts use a different scale from the module in pitch mode: the range -12 to 12 is stored as -1
// to 1. So 6 is stored as 0.5, and 24 is limited to 12 and stored as 1. Gain mode keeps 0 to 1,
// other modes -1 to 1, without scaling.
void ScriptingModulator::setIntensity (float newIntensity)
{
    auto* mod = getModulation();

    // The limits below let a NaN through to the audio.
    if (mod == nullptr || std::isnan (newIntensity))
        return;

    float value = newIntensity;

    switch (mod->getMode())
    {
        case Modulation::GainMode: value = juce::jlimit (0.0f, 1.0f, value); break;
        case Modulation::PitchMode: value = juce::jlimit (-12.0f, 12.0f, value) / 12.0f; break;
        default: value = juce::jlimit (-1.0f, 1.0f, value); break;
    }

    mod->setIntensity (value);
    // Sent after the value is stored, so that whoever reacts to the message reads the new
    // intensity.
    module->sendChangeMessage();
}

float ScriptingModulator::getIntensity() const
{
    auto* mod = getModulation();

    if (mod == nullptr)
        return 0.0f;

    // Undoes the division in setIntensity: a stored 0.5 in pitch mode reads as 6 again. Both
    // places must use the same factor.
    return mod->getMode() == Modulation::PitchMode ? mod->getIntensity() * 12.0f : mod->getIntensity();
}

// Reads only the left display value, because a modulator handle offers a single level.
double ScriptingModulator::getCurrentLevel() const
{
    auto* m = module.get();
    return m != nullptr ? m->getDisplayValues().outL : 0.0;
}

juce::String ScriptingModulator::getValueText() const
{
    return module != nullptr ? juce::String (getCurrentLevel(), 2) : juce::String ("0.0");
}

// A lost module throws here, while an unknown attribute name on an existing module returns -1. The
// MIDI processor handle returns -1 in both cases.
int ScriptingModulator::getCachedIndex (const juce::var& key) const
{
    auto* m = module.get();

    if (m == nullptr)
        throw juce::String ("Modulator does not exist");

    return moduleHandleAttributeIndex (m, key);
}

//==============================================================================
ScriptingEffect::ScriptingEffect (Processor* sp, Processor* m) : ModuleHandleBase (sp, dynamic_cast<EffectProcessor*> (m) != nullptr ? m : nullptr, "Invalid Effect")
{
    registerShared ({ "getId", "setAttribute", "setBypassed", "isBypassed", "getAttribute", "getAttributeId", "getCurrentLevel",
                      "exportState", "restoreState", "restoreScriptControls", "exportScriptControls", "getNumAttributes",
                      "addModulator", "getModulatorChain", "addGlobalModulator", "addStaticGlobalModulator" });
}

ScriptingEffect::FilterModeObject::FilterModeObject (Processor* sp) : ConstScriptingObject (sp, 18)
{
    // A name's position is its constant's value, for example Peak is 4 and RingMod is 17.
    // Inserting or reordering names would change the numbers scripts use, and the 18 in the base
    // call and in the loop must match the length of the list.
    static const char* const names[] = { "LowPass", "HighPass", "LowShelf", "HighShelf", "Peak", "ResoLow",
                                         "StateVariableLP", "StateVariableHP", "MoogLP", "OnePoleLowPass",
                                         "OnePoleHighPass", "StateVariablePeak", "StateVariableNotch",
                                         "StateVariableBandPass", "Allpass", "LadderFourPoleLP", "LadderFourPoleHP", "RingMod" };

    for (int i = 0; i < 18; ++i)
        addConstant (names[i], i);
}

//==============================================================================
ScriptingSynth::ScriptingSynth (Processor* sp, Processor* m) : ModuleHandleBase (sp, dynamic_cast<ModulatorSynth*> (m) != nullptr ? m : nullptr, "Invalid ChildSynth")
{
    registerShared ({ "getId", "setAttribute", "getAttribute", "getAttributeId", "setBypassed", "isBypassed" });
    addMethod1 ("getChildSynthByIndex", wrap<&ScriptingSynth::getChildSynthByIndex>);
    registerShared ({ "getCurrentLevel", "exportState", "restoreState", "getNumAttributes", "addModulator", "getModulatorChain",
                      "addGlobalModulator", "addStaticGlobalModulator" });
    addMethod0 ("asSampler", wrap<&ScriptingSynth::asSampler>);
    addMethod0 ("getRoutingMatrix", wrap<&ScriptingSynth::getRoutingMatrix>);
}

juce::var ScriptingSynth::getRoutingMatrix()
{
    // The matrix object is created even when the module is gone; it is then given null.
    return juce::var (new ScriptRoutingMatrix (getProcessor(), module.get()));
}

juce::String ScriptingSynth::getValueText() const
{
    auto* s = dynamic_cast<ModulatorSynth*> (module.get());
    // A lost module reads as "0 voices", the same text as a silent synth.
    return juce::String (s != nullptr ? s->getNumActiveVoices() : 0) + " voices";
}

// Hands out child synths only while onInit runs. At any other time, or with a wrong index or a
// module that holds no children, the script gets an invalid handle and not undefined, so calls on
// the result still find their methods.
juce::var ScriptingSynth::getChildSynthByIndex (int index)
{
    auto* chain = dynamic_cast<Chain*> (module.get());

    if (isRunningOnInit (getProcessor()) && chain != nullptr && juce::isPositiveAndBelow (index, chain->getHandler()->getNumProcessors()))
        return juce::var (new ScriptingSynth (getProcessor(), chain->getHandler()->getProcessor (index)));

    return juce::var (new ScriptingSynth (getProcessor(), nullptr));
}

// Follows the same pattern as asTableProcessor: an invalid sampler object for a lost module,
// undefined for a synth that is not a sampler.
juce::var ScriptingSynth::asSampler()
{
    auto* m = module.get();

    if (m == nullptr)
        return juce::var (new ScriptingApi::Sampler (getProcessor(), nullptr));

    if (dynamic_cast<ModulatorSampler*> (m) == nullptr)
        return juce::var::undefined();

    return juce::var (new ScriptingApi::Sampler (getProcessor(), m));
}

//==============================================================================
ScriptingMidiProcessor::ScriptingMidiProcessor (Processor* sp, Processor* m) : ModuleHandleBase (sp, dynamic_cast<MidiProcessor*> (m) != nullptr ? m : nullptr, "Invalid MidiProcessor")
{
    registerShared ({ "setAttribute", "getAttribute", "setBypassed", "isBypassed", "exportState", "restoreState", "getId",
                      "restoreScriptControls", "exportScriptControls", "getNumAttributes", "getAttributeId" });
    addMethod0 ("asMidiPlayer", wrap<&ScriptingMidiProcessor::asMidiPlayer>);
}

juce::var ScriptingMidiProcessor::asMidiPlayer()
{
    // The cast fails both for a lost module and for another kind of MIDI processor, so both give
    // undefined here.
    if (auto* player = dynamic_cast<MidiPlayer*> (module.get()))
        return juce::var (new ScriptedMidiPlayer (getProcessor(), player));

    return juce::var::undefined();
}

int ScriptingMidiProcessor::getCachedIndex (const juce::var& key) const
{
    auto* m = module.get();
    // The null check has to stay in front, since the search uses the module without testing it.
    return m != nullptr ? moduleHandleAttributeIndex (m, key) : -1;
}

} // namespace ScriptingObjects
} // namespace tovel
