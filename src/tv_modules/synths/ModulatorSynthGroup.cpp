/*
 * Plays several child synths as one instrument: the group owns the children, and a group voice
 * starts, pitches, mixes and ends voices that belong to them. For a note, the group first records
 * which sounds its enabled children will start, then frees voices for them, and the group voice's
 * startNote places the child voices into slots by unison index. calculateBlock renders those slots
 * into the group voice's buffer, optionally with one child frequency-modulating another, then
 * applies the group's effects and gain. The group voices keep their own lists of children, so the
 * child list and those lists have to change together, under an engine lock.
 */
#include "ModulatorSynthGroup.h"

#include "core/controller/MainController.h"
#include "core/controller/UserInteraction.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/factories/SynthGroupConstrainer.h"
#include "core/synths/BalanceCalculator.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/ThreadAssert.h"
#include "tools/RealtimeContext.h"

#include <cmath>

namespace tovel
{

namespace
{
// Samplers are recognised by comparing this type id, so it has to match what the sampler's
// getTypeId returns.
const juce::Identifier samplerTypeId ("StreamingSampler");
// Raw attribute index, used both to read and to write a sampler's voice count. It is meaningful
// only after isSampler has returned true, because another synth may use the same index
// differently.
constexpr int samplerVoiceAmountAttribute = 6;
// Positions in getModulationChains(), where this code also uses 0 for gain and 1 for pitch. They
// depend on the constructor adding the detune chain before the spread chain.
constexpr int detuneSlot = 2, spreadSlot = 3;

// The order must follow the parameter enum from EnableFM onwards, because entries are looked up as
// index minus EnableFM. The strings also serve as property names in the saved state, so renaming
// one would stop older states from restoring that value.
const char* const groupAttributeIds[] = { "EnableFM", "CarrierIndex", "ModulatorIndex", "UnisonoVoiceAmount", "UnisonoDetune", "UnisonoSpread", "ForceMono", "KillSecondVoices" };

bool isSampler (const ModulatorSynth* s) noexcept
{
    // Accepts null, so the result of getCarrier() can be passed in directly when no carrier is
    // selected.
    return s != nullptr && s->getTypeId() == samplerTypeId;
}

/** Copies (gain 1), clears (gain 0, unless already clear) or scales source into dest on the
    first mix of a block; adds scaled on every later one. */
void mixInto (float* dest, const float* source, float gain, int numSamples, bool first) noexcept
{
    if (! first)
        juce::FloatVectorOperations::addWithMultiply (dest, source, gain, numSamples);
    else if (gain == 1.0f)
        juce::FloatVectorOperations::copy (dest, source, numSamples);
    else if (gain == 0.0f)
        juce::FloatVectorOperations::clear (dest, numSamples);
    else
        juce::FloatVectorOperations::copyWithMultiply (dest, source, gain, numSamples);
}
} // namespace

//==============================================================================
ModulatorSynthGroup::UnisonParameters ModulatorSynthGroup::getUnisonParameters (int u, int n, double detune, float spread, float detuneMod, float spreadMod) noexcept
{
    UnisonParameters p;

    // A single voice has no position to spread over and would divide by zero below, so the
    // struct's default values are returned.
    if (n <= 1)
        return p;

    // Maps the voice's position within its note evenly onto -1 to 1. With n = 4, group voice 1
    // uses u = 4 to 7; u = 6 gives 6 % 4 = 2 and x = 2 * 2 / 3 - 1 = 1/3.
    const float x = 2.0f * (float) (u % n) / (float) (n - 1) - 1.0f;
    // Dividing by the square root keeps the summed power of uncorrelated voices about constant:
    // four voices get a gain of 0.5 each.
    p.gain = 1.0f / std::sqrt ((float) n);
    // Detune is in semitones at the outermost voices. With detune 3, a modulation value of 1 and x
    // = 1/3, the voice moves up one semitone, a factor of about 1.0595.
    p.detuneFactor = (float) std::pow (2.0, (double) detuneMod * detune * (double) x / 12.0);
    // For x = 1/3, spread 0.6 and a modulation value of 1 the pan is 20. Voices with negative x
    // land on the opposite side by the same amount.
    p.pan = x * 100.0f * spread * spreadMod;

    // Non-finite detune or spread must not reach the mix.
    if (! std::isfinite (p.detuneFactor) || p.detuneFactor <= 0.0f)
        p.detuneFactor = 1.0f;

    if (! std::isfinite (p.pan))
        p.pan = 0.0f;

    // A centred voice keeps the struct's default left and right gains and skips the balance
    // calculation.
    if (p.pan != 0.0f)
    {
        p.leftGain = BalanceCalculator::getGainFactorForBalance (p.pan, true);
        p.rightGain = BalanceCalculator::getGainFactorForBalance (p.pan, false);
    }

    return p;
}

//==============================================================================
void ModulatorSynthGroup::ModulatorSynthGroupHandler::add (Processor* newProcessor, Processor*)
{
    // This method can open a dialog, allocate and wait for a lock, none of which belongs on the
    // audio thread.
    VELMORA_ASSERT_THREAD (newProcessor != nullptr ? newProcessor->getMainController() : nullptr, NonAudio);
    auto* synth = dynamic_cast<ModulatorSynth*> (newProcessor);

    // The cast yields null both for a null processor and for one that is no sound generator, so
    // this one test covers both. The size limit matters because enabledChildren has one bit per
    // child position up to maxChildren.
    if (synth == nullptr || group.children.contains (synth) || group.children.size() >= maxChildren)
    {
        jassertfalse; // groups take sound generators, each once, up to maxChildren
        return;
    }

    if (synth->getEffectChain()->getHandler()->getNumProcessors() > 0)
    {
        if (! showOkCancelWindow ("Effects detected", "Synths that are added to a SynthGroup are not allowed to have effects.\n Press OK to create the synth with all effects removed", 0))
            return;

        // The handler's clear only empties its lists: the effects are removed and deleted here.
        auto* effects = synth->getEffectChain()->getHandler();

        // Index 0 is taken again each time because a removal moves the remaining effects down.
        while (effects->getNumProcessors() > 0)
            effects->remove (effects->getProcessor (0), true);
    }
    else if (isSampler (synth) && (int) synth->getAttribute (samplerVoiceAmountAttribute) != group.getNumVoices())
    {
        if (! showOkCancelWindow ("Different Voice Amount detected", "StreamingSamplers that are added to a SynthGroup must have the same voice number as the SynthGroup\n Press OK to resize the voice amount.", 0))
            return;

        synth->setAttribute (samplerVoiceAmountAttribute, (float) group.getNumVoices(), juce::sendNotification);
    }

    synth->setGroup (&group);
    synth->setChainDisabled (ModulatorSynth::MidiProcessorChainIndex, true);
    synth->setChainDisabled (ModulatorSynth::EffectChain, true);

    // The group applies the child's voice-independent gain per voice.
    if (synth->getModulationChains().size() > 0)
        synth->getModulationChains()[0].setIncludeMonophonicValues (true);

    // The child is prepared before it enters the list, so the audio thread cannot reach it with
    // unset buffers or sample rate.
    synth->prepareToPlay (group.getSampleRate(), group.getLargestBlockSize());
    synth->setParentProcessor (&group);

    {
        // The child list, the enabled bits and the voices' child entries change under one lock, so
        // rendering sees the new child in each of them or in none.
        LockHelpers::ScopedStructureLock sl (group.getMainController(), group.isLive());
        synth->setLive (group.isLive());
        group.children.add (synth);
        // A new child is appended, so its bit is the one at the last position, and it starts out
        // enabled.
        group.enabledChildren.set ((size_t) (group.children.size() - 1));

        for (auto* v : group.voices)
            static_cast<ModulatorSynthGroupVoice*> (v)->addChildEntry (synth);
    }

    // The FM and carrier indices are positions in the child list, so an added child can make an
    // index valid that pointed past the end before.
    group.checkFmState();
    group.carrierIsSampler = isSampler (group.getCarrier());
    group.sendChangeMessage();
    notifyListeners (EventType::ProcessorAdded, synth);
}

void ModulatorSynthGroup::ModulatorSynthGroupHandler::remove (Processor* processorToBeRemoved, bool deleteProcessor)
{
    auto* synth = dynamic_cast<ModulatorSynth*> (processorToBeRemoved);

    if (synth == nullptr || ! group.children.contains (synth))
    {
        jassertfalse; // not a child of this group
        return;
    }

    // Listeners are told first, while the child is still in the list and still alive.
    notifyListeners (EventType::ProcessorRemoved, synth);

    {
        LockHelpers::ScopedStructureLock sl (group.getMainController(), group.isLive());
        // This has to come before the child leaves the list: it resets the child's sounding voices
        // and drops the pointers that the group voices hold to them.
        group.removeChildFromVoices (synth);
        synth->setLive (false);

        const int index = group.children.indexOf (synth);
        // The second argument keeps the array from deleting the child. Deletion waits until the
        // lock is released, and happens only if the caller asked for it.
        group.children.removeObject (synth, false);

        // The enabled bits follow the children's positions.
        for (int i = index; i < maxChildren - 1; ++i)
            group.enabledChildren.set ((size_t) i, group.enabledChildren.test ((size_t) i + 1));

        // The loop has no higher bit to copy into the top position, so that one is cleared here.
        group.enabledChildren.reset ((size_t) maxChildren - 1);
    }

    // Later children have moved down one position, so the unchanged index values may now select a
    // different child or none. Both cached results are worked out again.
    group.checkFmState();
    group.carrierIsSampler = isSampler (group.getCarrier());

    if (deleteProcessor)
        delete synth;
}

Processor* ModulatorSynthGroup::ModulatorSynthGroupHandler::getProcessor (int index)
{
    // The array's index operator returns null for an index outside the list, so no range check is
    // needed.
    return group.children[index];
}

const Processor* ModulatorSynthGroup::ModulatorSynthGroupHandler::getProcessor (int index) const
{
    return group.children[index];
}

int ModulatorSynthGroup::ModulatorSynthGroupHandler::getNumProcessors() const
{
    return group.children.size();
}

void ModulatorSynthGroup::ModulatorSynthGroupHandler::clear()
{
    notifyListeners (EventType::Cleared, nullptr);

    juce::OwnedArray<ModulatorSynth> oldChildren;

    {
        // No group voice may keep a reference to a child that is about to go.
        LockHelpers::ScopedEngineLock sl (group.getMainController(), LockHelpers::Type::AudioLock);

        for (auto* c : group.children)
            group.removeChildFromVoices (c);

        for (auto* c : group.children)
            c->setLive (false);

        // Swapping only moves pointers, which keeps the lock short. The children are deleted from
        // the local array after the lock has been released.
        oldChildren.swapWith (group.children);
        group.enabledChildren.reset();
        // With no children left neither index can select anything, so both cached flags are set
        // directly instead of going through checkFmState.
        group.fmSetUp = false;
        group.carrierIsSampler = false;
    }

    oldChildren.clear (true);
}

//==============================================================================
ModulatorSynthGroup::ModulatorSynthGroup (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices)
{
    for (auto* pid : groupAttributeIds)
        addParameterName (pid);

    // Both chains must be added before finaliseModulationChains below, and in this order, since
    // detuneSlot and spreadSlot address them by position.
    modChains.addChain (this, "Detune Mod", BufferedModulatorChain::Normal, Modulation::GainMode);
    modChains.addChain (this, "Spread Mod", BufferedModulatorChain::Normal, Modulation::GainMode);

    // Creates as many group voices as the synth was given. The voices they later start belong to
    // the children, so a group voice only borrows them.
    for (int i = 0; i < numVoices; ++i)
        addVoice (new ModulatorSynthGroupVoice (this));

    addSound (new ModulatorSynthGroupSound());
    finaliseModulationChains();

    if (auto* c = getDetuneChain())
        c->setColour (juce::Colour (0xff880022));

    if (auto* c = getSpreadChain())
        c->setColour (juce::Colour (0xff22aa88));

    auto* factory = new ModulatorSynthChainFactoryType (numVoices, this);
    factory->setConstrainer (new SynthGroupConstrainer());
    setFactoryType (factory);

    setAttribute (Gain, 1.0f, juce::dontSendNotification);

    // One unison voice: nothing to detune or spread.
    getDetuneChain()->setBypassed (true);
    getSpreadChain()->setBypassed (true);
}

ModulatorSynthGroup::~ModulatorSynthGroup()
{
    // The children go while the voices that refer to them still exist.
    for (auto* v : voices)
        static_cast<ModulatorSynthGroupVoice*> (v)->clearChildren();

    // Deleting the children here, in the destructor body, runs before the base class is torn down,
    // so they never outlive the group they point to.
    children.clear (true);
}

ModulatorSynthGroup::Documentation::Documentation()
{
    title = "Syntesizer Group";

    const char* titles[] = { "Enable FM", "Carrier Index", "Modulator Index", "Unisono Voices", "Unisono Detune", "Unisono Spread", "Force Mono", "Kill second voices" };
    const char* texts[] = { "Enables FM synthesis for this group.", "the index for the FM carrier.", "the index for the FM Modulator", "the number of unisono voices", "The detune amount for the unisono voices", "the spread amount for the unisono voices", "if enabled, the voices will be rendered as mono voice", "kills the second voices" };

    // The ids, titles and texts are parallel arrays. A new parameter needs an entry at the same
    // place in all three, or this loop reads past the end of the shorter one.
    for (int i = 0; i < numSynthGroupParameters - EnableFM; ++i)
        attributes.add ({ EnableFM + i, groupAttributeIds[i], titles[i], texts[i], {} });

    chains.add ({ DetuneModulation, "DetuneModulation", "Detune Mod", "Modulates the unisono detune amount.", {} });
    chains.add ({ SpreadModulation, "SpreadModulation", "Spread mod", "Modulates the unisono stereo spread amount.", {} });
}

ProcessorDocumentation* ModulatorSynthGroup::createDocumentation() const
{
    return new Documentation();
}

const juce::Identifier ModulatorSynthGroup::getTypeId() const
{
    static const juce::Identifier typeId ("SynthGroup");
    return typeId;
}

float ModulatorSynthGroup::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case EnableFM: return enableFm.load() ? 1.0f : 0.0f;
        case CarrierIndex: return (float) carrierIndex.load();
        case ModulatorIndex: return (float) modulatorIndex.load();
        case UnisonoVoiceAmount: return (float) unisonAmount.load();
        case UnisonoDetune: return (float) unisonDetune.load();
        case UnisonoSpread: return unisonSpread.load();
        case ForceMono: return forceMono.load() ? 1.0f : 0.0f;
        case KillSecondVoices: return killSecondVoices.load() ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

float ModulatorSynthGroup::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    switch (index)
    {
        case EnableFM:
        case UnisonoDetune:
        case ForceMono:
        case KillSecondVoices: return 0.0f;
        case CarrierIndex:
        case ModulatorIndex: return -1.0f;
        case UnisonoVoiceAmount:
        case UnisonoSpread: return 1.0f;
        default: return -1.0f;
    }
}

juce::Range<float> ModulatorSynthGroup::getAttributeRange (int index) const
{
    switch (index)
    {
        case EnableFM:
        case ForceMono:
        case KillSecondVoices: return { 0.0f, 1.0f };
        case CarrierIndex:
        case ModulatorIndex: return { -1.0f, (float) maxChildren };
        case UnisonoVoiceAmount: return { 1.0f, (float) maxUnisonVoices };
        case UnisonoDetune: return { 0.0f, 6.0f };
        case UnisonoSpread: return { 0.0f, 2.0f };
        default: return ModulatorSynth::getAttributeRange (index);
    }
}

void ModulatorSynthGroup::setInternalAttribute (int index, float newValue)
{
    // Indices below numModulatorSynthParameters belong to the base class. The group's own
    // parameters follow, which is why the switch can start at EnableFM.
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    // Truncation of NaN or huge values is undefined: such values count as "none".
    const auto toInt = [] (float v) { return std::isfinite (v) && std::abs (v) < 1.0e6f ? (int) v : -1; };

    switch (index)
    {
        case EnableFM:
            enableFm = newValue > 0.5f;
            checkFmState();
            break;
        case CarrierIndex:
            // Compared after conversion to an integer, so a value that selects the same child
            // again causes no lock and no change message.
            if (toInt (newValue) == carrierIndex.load())
                return;

            carrierIndex = toInt (newValue);
            checkFmState();
            // Cached here because handleRetriggeredNote asks for it on note events, where a flag
            // is cheaper than comparing type ids.
            carrierIsSampler = isSampler (getCarrier());
            break;
        case ModulatorIndex:
            if (toInt (newValue) == modulatorIndex.load())
                return;

            modulatorIndex = toInt (newValue);
            checkFmState();
            break;
        case UnisonoVoiceAmount:
        {
            // A group voice holds 16 unison slots.
            const int amount = juce::jlimit (1, maxUnisonVoices, toInt (newValue));
            unisonAmount = amount;
            getDetuneChain()->setBypassed (amount < 2);
            getSpreadChain()->setBypassed (amount == 1);
            // One note takes as many unison indices as there are unison voices, so the number of
            // group voices shrinks in proportion. With an amount of 4, a quarter of maxVoices
            // remains.
            setVoiceLimit (maxVoices / amount);
            break;
        }
        case UnisonoDetune: unisonDetune = std::isfinite (newValue) ? (double) newValue : 0.0; break;
        case UnisonoSpread: unisonSpread = std::isfinite (newValue) ? newValue : 0.0f; break;
        case ForceMono: forceMono = newValue > 0.5f; break;
        case KillSecondVoices: killSecondVoices = newValue > 0.5f; break;
        default: break;
    }
}

juce::ValueTree ModulatorSynthGroup::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (int i = EnableFM; i < numSynthGroupParameters; ++i)
        if (i != ForceMono)
            v.setProperty (groupAttributeIds[i - EnableFM], (double) getAttribute (i), nullptr);

    return v;
}

void ModulatorSynthGroup::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    for (int i = EnableFM; i < numSynthGroupParameters; ++i)
        if (i != ForceMono)
            restoreAttribute (v, groupAttributeIds[i - EnableFM], i, 0.0);
}

Processor* ModulatorSynthGroup::getChildProcessor (int index)
{
    switch (index)
    {
        // The group's two chains are handled first, then the base class's chains. Higher indices
        // count through the children from numSynthGroupInternalChains onwards.
        case DetuneModulation: return getDetuneChain();
        case SpreadModulation: return getSpreadChain();
        default: break;
    }

    if (index < ModulatorSynth::numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    return children[index - numSynthGroupInternalChains];
}

const Processor* ModulatorSynthGroup::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthGroup*> (this)->getChildProcessor (index);
}

void ModulatorSynthGroup::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // A sample rate of -1 means that playback has not been set up yet, so there is nothing to
    // prepare.
    if (sampleRate == -1.0)
        return;

    ModulatorSynth::prepareToPlay (sampleRate, samplesPerBlock);

    for (auto* c : children)
        c->prepareToPlay (sampleRate, samplesPerBlock);
}

ModulatorSynth* ModulatorSynthGroup::childForIndex (int oneBasedIndex) const noexcept
{
    // Indices are one-based. With three children, 1 to 3 select a child, while -1, 0 and 4 give
    // null, which callers read as "none selected".
    return juce::isPositiveAndBelow (oneBasedIndex - 1, children.size()) ? children.getUnchecked (oneBasedIndex - 1) : nullptr;
}

ModulatorSynth* ModulatorSynthGroup::getCarrier() const noexcept
{
    return childForIndex (carrierIndex.load());
}

ModulatorSynth* ModulatorSynthGroup::getFmModulator() const noexcept
{
    // Returns null unless FM is fully set up, even if the modulator index itself is valid. Callers
    // therefore treat null as "no FM" without checking the flag as well.
    return fmSetUp.load() ? childForIndex (modulatorIndex.load()) : nullptr;
}

void ModulatorSynthGroup::checkFmState()
{
    // FM needs the switch on and two existing, different children. Carrier 1 with modulator 1
    // stays off, as does carrier 1 with modulator 3 when there are only two children.
    const bool canUseFm = enableFm.load() && childForIndex (carrierIndex.load()) != nullptr && childForIndex (modulatorIndex.load()) != nullptr;
    const bool newState = canUseFm && carrierIndex.load() != modulatorIndex.load();

    // The audio thread (a learned controller, a script callback) is the reader the lock keeps
    // out: it stores the flag itself, and the change takes the pooled road.
    if (RealtimeContext::isActiveOnThisThread())
    {
        fmSetUp = newState;
        postChange();
        return;
    }

    {
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        fmSetUp = newState;
    }

    sendChangeMessage();
}

void ModulatorSynthGroup::removeChildFromVoices (ModulatorSynth* child)
{
    for (auto* v : voices)
        static_cast<ModulatorSynthGroupVoice*> (v)->removeChild (child);

    // Resets the child's meter values, which no voice will update once its voices have left the
    // group.
    child->getDisplayValues() = {};
}

//==============================================================================
int ModulatorSynthGroup::collectSoundsToBeStarted (const TovelEvent& noteOn)
{
    numStartRecords = 0;

    for (int i = 0; i < children.size(); ++i)
    {
        if (! enabledChildren.test ((size_t) i) || numStartRecords >= (int) startRecords.size())
            continue;

        auto* c = children.getUnchecked (i);
        startRecords[(size_t) numStartRecords++] = { c, c->collectSoundsToBeStarted (noteOn) };
    }

    return ModulatorSynth::collectSoundsToBeStarted (noteOn);
}

// Lets the base class limit the group's voices first. If that killed nothing, it checks whether
// the children have room for the note and kills group voices, oldest choice left to killLastVoice,
// until they do.
bool ModulatorSynthGroup::enforceVoiceLimit (int numVoicesToStart)
{
    if (ModulatorSynth::enforceVoiceLimit (numVoicesToStart))
        return true;

    const int amount = unisonAmount.load();
    bool killedAny = false;

    for (int r = 0; r < numStartRecords; ++r)
    {
        const auto& rec = startRecords[(size_t) r];

        // Bounded: a voice that is already fading frees its child voices only when it ends.
        for (int attempt = 0; attempt < getNumVoices(); ++attempt)
        {
            // Counted again on each attempt, because a killed group voice may have released child
            // voices. One unison voice starts all of a child's sounds, so 4 unison voices and 2
            // sounds need 8 child voices.
            const int numFree = rec.child->getEffectiveVoiceLimit() - rec.child->getNumActiveVoices();

            if (numFree > amount * rec.numSounds || killLastVoice (true) == 0)
                break;

            killedAny = true;
        }
    }

    return killedAny;
}

void ModulatorSynthGroup::handleRetriggeredNote (ModulatorSynthVoice* voice)
{
    // The kill option takes precedence over the carrier's own handling, which in turn takes
    // precedence over the base class's.
    if (killSecondVoices.load())
        voice->killVoice();
    else if (auto* carrier = carrierIsSampler.load() ? getCarrier() : nullptr)
        carrier->handleRetriggeredNote (voice); // the sampler's own repeat mode decides
    else
        ModulatorSynth::handleRetriggeredNote (voice);
}

void ModulatorSynthGroup::resetAllVoices()
{
    ModulatorSynth::resetAllVoices();

    for (auto* c : children)
        c->resetAllVoices();
}

void ModulatorSynthGroup::killAllVoices()
{
    for (auto* v : voices)
    {
        auto* gv = static_cast<ModulatorSynthGroupVoice*> (v);

        if (gv->isActive())
        {
            // killVoice fades the group voice; its child voices need their own call because they
            // run their own fades. The slots keep them until rendering finds that they have ended.
            gv->killVoice();
            gv->killChildVoices();
        }
    }

    getEffectChain()->killMasterEffects();
}

// Counts the child voices held by active group voices, not the group voices themselves, so one
// note with unison counts several times.
int ModulatorSynthGroup::getNumActiveVoices() const
{
    int n = 0;

    for (auto* v : voices)
        if (auto* gv = static_cast<const ModulatorSynthGroupVoice*> (v); gv->isActive())
            n += gv->getNumChildVoices();

    return n;
}

void ModulatorSynthGroup::handleEvent (TovelEvent& e)
{
    ModulatorSynth::handleEvent (e);

    // Children receive the event after the group has handled it, and a child whose enabled bit is
    // clear does not receive it at all.
    for (int i = 0; i < children.size(); ++i)
        if (enabledChildren.test ((size_t) i))
            children.getUnchecked (i)->handleEvent (e);
}

void ModulatorSynthGroup::preVoiceRendering (int startSample, int numSamples)
{
    ModulatorSynth::preVoiceRendering (startSample, numSamples);

    // The group renders child voices itself, so the children's own per-block preparation has to be
    // triggered from here, before any of their voices is calculated.
    for (auto* c : children)
        c->preVoiceRendering (startSample, numSamples);
}

void ModulatorSynthGroup::clearInternalBuffer()
{
    ModulatorSynth::clearInternalBuffer();

    for (auto* c : children)
        c->clearInternalBuffer();
}

//==============================================================================
ModulatorSynthGroupVoice::ModulatorSynthGroupVoice (ModulatorSynthGroup* owner) : ModulatorSynthVoice (owner) {}

bool ModulatorSynthGroupVoice::addChildEntry (ModulatorSynth* child)
{
    if (numChildEntries >= (int) childEntries.size())
        return false;

    childEntries[(size_t) numChildEntries++] = { child, false };
    return true;
}

void ModulatorSynthGroupVoice::removeChild (ModulatorSynth* child)
{
    // The slots are emptied of this child first, so no slot entry refers to a child that is
    // missing from childEntries.
    for (int s = 0; s < ModulatorSynthGroup::maxUnisonVoices; ++s)
        resetSlot (s, child);

    int out = 0;

    // Closes the gaps in place and keeps the order of the remaining children.
    for (int i = 0; i < numChildEntries; ++i)
        if (childEntries[(size_t) i].child != child)
            childEntries[(size_t) out++] = childEntries[(size_t) i];

    numChildEntries = out;
}

void ModulatorSynthGroupVoice::clearChildren()
{
    for (int s = 0; s < ModulatorSynthGroup::maxUnisonVoices; ++s)
        resetSlot (s, nullptr);

    numChildEntries = 0;
}

int ModulatorSynthGroupVoice::getNumChildVoices (bool includeModulator) const noexcept
{
    // Null means that nothing is left out, either because the caller wants the modulator counted
    // or because FM is not set up.
    auto* modulator = includeModulator ? nullptr : group().getFmModulator();
    int n = 0;

    for (const auto& slot : slots)
        for (int i = 0; i < slot.size; ++i)
            n += (modulator == nullptr || slot.entries[(size_t) i].child != modulator) ? 1 : 0;

    return n;
}

void ModulatorSynthGroupVoice::killChildVoices()
{
    for (const auto& slot : slots)
        for (int i = 0; i < slot.size; ++i)
            slot.entries[(size_t) i].voice->killVoice();
}

// Resets and drops the slot's voices that belong to onlyChild, or all of them when it is null.
// Entries of other children are moved together at the front, because several children can share
// one slot.
void ModulatorSynthGroupVoice::resetSlot (int s, ModulatorSynth* onlyChild)
{
    auto& slot = slots[(size_t) s];
    int out = 0;

    for (int i = 0; i < slot.size; ++i)
    {
        auto e = slot.entries[(size_t) i];

        if (onlyChild == nullptr || e.child == onlyChild)
        {
            if (e.voice->isActive())
                e.voice->resetVoice();

            e.child->removeEndedVoices();
        }
        else
        {
            slot.entries[(size_t) out++] = e;
        }
    }

    slot.size = out;
}

void ModulatorSynthGroupVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
    setUptimeDelta (1.0);

    auto& g = group();
    auto* carrier = g.getCarrier();
    auto* modulator = g.getFmModulator();
    // Decided once per note. calculateBlock follows this flag, so switching FM on during a note
    // does not change how that note is rendered.
    noteUsesFm = g.isFmSetUp() && modulator != nullptr;

    for (int i = 0; i < numChildEntries; ++i)
    {
        auto& entry = childEntries[(size_t) i];

        // With FM only the carrier and modulator sound. Without it a selected carrier plays alone,
        // and if none is selected, the children that are not bypassed all play.
        if (noteUsesFm)
            entry.enabled = entry.child == carrier || entry.child == modulator;
        else if (carrier != nullptr)
            entry.enabled = entry.child == carrier;
        else
            entry.enabled = ! entry.child->isBypassed();
    }

    // Kept for the whole note, because rendering has to compute the same unison indices that were
    // used to start the child voices, even if the parameter changes meanwhile.
    noteUnisonAmount = g.getUnisonAmount();
    const int groupVoiceIndex = getVoiceIndex();

    // The modulator starts once per group voice, not once per unison voice, in the slot of the
    // voice index. Group voice 3 with 4 unison voices has its modulator in slot 3 and its carriers
    // in slots 12 to 15.
    if (noteUsesFm && groupVoiceIndex <= ModulatorSynthGroup::maxUnisonIndex)
        startChildVoices (modulator, groupVoiceIndex, true);

    for (int i = 0; i < noteUnisonAmount; ++i)
    {
        // Gives each group voice its own block of unison indices: with an amount of 4, group voice
        // 2 gets 8 to 11. The remainder by the amount is the position used for detune and pan.
        const int u = i + noteUnisonAmount * groupVoiceIndex;

        if (u > ModulatorSynthGroup::maxUnisonIndex)
            break;

        for (int c = 0; c < numChildEntries; ++c)
            if (childEntries[(size_t) c].enabled && childEntries[(size_t) c].child != modulator)
                startChildVoices (childEntries[(size_t) c].child, u, false);
    }
}

void ModulatorSynthGroupVoice::startChildVoices (ModulatorSynth* child, int unisonIndex, bool)
{
    auto& g = group();
    const auto& noteEvent = getCurrentEvent();
    const auto& sounds = child->getSoundsToStart();
    // The amount never exceeds the number of slots, so the consecutive indices of one note fall
    // into different slots even after the wrap-around.
    auto& slot = slots[(size_t) (unisonIndex % ModulatorSynthGroup::maxUnisonVoices)];

    for (int s = 0; s < sounds.size(); ++s)
    {
        // A full slot refuses further child voices rather than overflow.
        if (slot.size >= ModulatorSynthGroup::maxVoicesPerSlot)
            return;

        ModulatorSynthVoice* free = nullptr;

        for (int i = 0; i < juce::jmin (child->getNumVoices(), ModulatorSynth::maxVoices) && free == nullptr; ++i)
            if (auto* v = child->getVoiceForIndex (i); v != nullptr && ! v->isActive())
                free = v;

        if (free == nullptr)
        {
            g.resetAllVoices();
            continue;
        }

        // A copy, so that the random start offset below affects one child voice and not the group
        // voice's event.
        auto e = noteEvent;

        // Unison voices start up to 440 samples apart, just under 10 ms at 44.1 kHz, so identical
        // sounds do not add up in phase. A single voice keeps its exact start.
        if (noteUnisonAmount != 1)
            e.setStartOffset (e.getStartOffset() + random.nextInt (441));

        // An inactive voice can still hold its last sound, which is released before the voice is
        // used again.
        if (free->getCurrentlyPlayingSound() != nullptr)
            free->resetVoice();

        free->setStartTime (g.getMainController()->getUptime());
        free->setStartEvent (e);
        child->preStartVoice (free->getVoiceIndex(), e);
        child->startVoiceWithEvent (free, sounds[s], e);

        // A voice that did not become active is not stored, so the group voice never waits for it
        // to end.
        if (free->isActive())
            slot.entries[(size_t) slot.size++] = { child, free };
    }
}

void ModulatorSynthGroupVoice::stopChildVoices (ModulatorSynth* child, int voiceIndex)
{
    juce::ignoreUnused (voiceIndex);

    // Goes through all slots, because one child's unison voices are spread over several of them.
    for (const auto& slot : slots)
        for (int i = 0; i < slot.size; ++i)
            if (slot.entries[(size_t) i].child == child)
                slot.entries[(size_t) i].voice->stopNote (0.0f, true);
}

void ModulatorSynthGroupVoice::stopNote (float velocity, bool allowTailOff)
{
    // Child voices release with their own envelopes; the slots keep them until they end.
    for (int c = 0; c < numChildEntries; ++c)
        if (childEntries[(size_t) c].enabled || childEntries[(size_t) c].child == group().getFmModulator())
            stopChildVoices (childEntries[(size_t) c].child, getVoiceIndex());

    ModulatorSynthVoice::stopNote (velocity, allowTailOff);
}

void ModulatorSynthGroupVoice::resetVoice()
{
    ModulatorSynthVoice::resetVoice();

    // The child voices end together with the group voice. Otherwise they would stay active in
    // their synths with nobody rendering them.
    for (int s = 0; s < ModulatorSynthGroup::maxUnisonVoices; ++s)
        resetSlot (s, nullptr);
}

void ModulatorSynthGroupVoice::checkRelease()
{
    // A killed voice ends once its fade is below 0.001, about -60 dB, where cutting it off is no
    // longer audible.
    if (isKilled() && getKillFadeLevel() < 0.001f)
    {
        resetVoice();
        return;
    }

    auto* gain = group().getGainChain();

    // Without active envelopes in the gain chain this test is skipped, and the voice ends through
    // the child voice count in calculateBlock instead.
    if (gain != nullptr && gain->hasActiveEnvelopes() && ! gain->isPlaying (getVoiceIndex()))
        resetVoice();
}

// Calculates the child's modulation, then multiplies the group's pitch into it. A child without
// pitch values of its own gets a copy in pitchScratch, so the group's buffer is never handed to
// it. Callers that want detune must have set unison first, as renderSlot does.
void ModulatorSynthGroupVoice::computeChildPitch (ModulatorSynth* child, ModulatorSynthVoice* childVoice, int startSample, int numSamples, bool applyDetune)
{
    child->calculateModulationValuesForVoice (childVoice, startSample, numSamples);

    const float* groupPitch = group().getVoicePitchValues();
    auto& childPitch = child->getModulationChains()[1];

    if (groupPitch != nullptr && startSample + numSamples <= (int) pitchScratch.size())
    {
        if (auto* own = childPitch.getCurrentValues())
        {
            juce::FloatVectorOperations::multiply (own + startSample, groupPitch + startSample, numSamples);
        }
        else
        {
            juce::FloatVectorOperations::copy (pitchScratch.data() + startSample, groupPitch + startSample, numSamples);
            childPitch.setCurrentValues (pitchScratch.data());
        }
    }

    childVoice->setUptimeDelta (childVoice->getUptimeDelta() * getUptimeDelta() * (applyDetune ? (double) unison.detuneFactor : 1.0));
}

// Fills fmBuffer with pitch factors for the carrier. A false result means that the buffer holds
// nothing for this block and the carrier has to be rendered without it.
bool ModulatorSynthGroupVoice::renderFmModulator (int startSample, int numSamples)
{
    auto& g = group();
    auto* modulator = g.getFmModulator();

    if (modulator == nullptr || modulator->isBypassed() || startSample + numSamples > (int) fmBuffer.size())
        return false;

    auto& slot = slots[(size_t) (getVoiceIndex() % ModulatorSynthGroup::maxUnisonVoices)];
    ModulatorSynthVoice* mv = nullptr;

    // A modulator voice that ended leaves the slot, so it is neither counted nor waited for.
    for (int i = 0; i < slot.size;)
    {
        // The index stays where it is after a removal, since the next entry has moved into its
        // place.
        const auto& entry = slot.entries[(size_t) i];

        if (entry.child == modulator && ! entry.voice->isActive())
        {
            for (int j = i; j < slot.size - 1; ++j)
                slot.entries[(size_t) j] = slot.entries[(size_t) j + 1];

            --slot.size;
            continue;
        }

        if (entry.child == modulator && mv == nullptr)
            mv = entry.voice;

        ++i;
    }

    if (mv == nullptr)
        return false;

    // No unison detune here, because one modulator voice serves all the carrier's unison voices.
    computeChildPitch (modulator, mv, startSample, numSamples, false);
    mv->calculateBlock (startSample, numSamples);

    if (mv->isKilled())
        mv->applyKillFade (startSample, numSamples);

    float* fm = fmBuffer.data() + startSample;
    juce::FloatVectorOperations::copyWithMultiply (fm, mv->getVoiceBuffer().getReadPointer (0, startSample), modulator->getGain(), numSamples);

    const auto range = juce::FloatVectorOperations::findMinAndMax (fm, numSamples);
    modulator->getDisplayValues().outL = modulator->getDisplayValues().outR = range.getEnd();
    // Moves the signal from around 0 to around 1, so it can be multiplied into a pitch. With a
    // gain of 0.4, samples of 0.5 and -0.5 become factors of 1.2 and 0.8, and silence leaves the
    // pitch unchanged. The meter range is taken before this shift.
    juce::FloatVectorOperations::add (fm, 1.0f, numSamples);

    modulator->removeEndedVoices();
    return true;
}

// Renders one child's voices in the slot of unison index u and adds them to the group voice's
// buffer. Entries of other children in the slot are skipped, and voices that have ended are
// removed on the way.
void ModulatorSynthGroupVoice::renderSlot (ModulatorSynth* child, int u, int startSample, int numSamples, bool withFm)
{
    if (u > ModulatorSynthGroup::maxUnisonIndex || child->isBypassed())
        return;

    auto& g = group();
    // Has to be set before computeChildPitch runs below, which reads the detune factor from this
    // member.
    unison = ModulatorSynthGroup::getUnisonParameters (u, noteUnisonAmount, g.getUnisonDetune(), g.getUnisonSpread(), detuneModValue, spreadModValue);
    lastUnison = unison;

    // The child's own gain and balance are applied here, because its voices are mixed straight
    // into the group voice. A unison gain of 0.5 and a child gain of 0.8, both centred, give 0.4.
    const float leftGain = unison.gain * unison.leftGain * child->getGain() * child->getLeftBalanceGain();
    const float rightGain = unison.gain * unison.rightGain * child->getGain() * child->getRightBalanceGain();
    const bool mono = g.isForceMono();

    auto& slot = slots[(size_t) (u % ModulatorSynthGroup::maxUnisonVoices)];
    auto* left = getVoiceBuffer().getWritePointer (0, startSample);
    auto* right = getVoiceBuffer().getWritePointer (1, startSample);

    for (int i = 0; i < slot.size;)
    {
        auto entry = slot.entries[(size_t) i];

        if (entry.child != child)
        {
            ++i;
            continue;
        }

        auto* cv = entry.voice;

        if (cv->isActive())
        {
            computeChildPitch (child, cv, startSample, numSamples, true);

            if (withFm)
            {
                const float* base = g.getVoicePitchValues();

                if (base == nullptr)
                    base = child->getVoicePitchValues();

                float* carrierPitch = pitchScratch.data();

                if (base != nullptr)
                    juce::FloatVectorOperations::copy (carrierPitch + startSample, base + startSample, numSamples);
                else
                    juce::FloatVectorOperations::fill (carrierPitch + startSample, 1.0f, numSamples);

                // Multiplying by the modulator's factors varies the carrier's pitch from sample to
                // sample, which is the FM itself.
                juce::FloatVectorOperations::multiply (carrierPitch + startSample, fmBuffer.data() + startSample, numSamples);
                child->getModulationChains()[1].setCurrentValues (carrierPitch);
            }

            cv->calculateBlock (startSample, numSamples);

            if (cv->isKilled())
                cv->applyKillFade (startSample, numSamples);

            const float* cl = cv->getVoiceBuffer().getReadPointer (0, startSample);
            const float* cr = cv->getVoiceBuffer().getReadPointer (1, startSample);

            if (mono)
            {
                // The mono sum goes through the child's own buffer: no scratch memory needed.
                float* sum = cv->getVoiceBuffer().getWritePointer (0, startSample);
                // The left pointer cl already refers to this channel, so it sees the sum as well
                // and only cr has to be redirected. Halving keeps the level: 0.8 and 0.4 become
                // 0.6 on both sides.
                juce::FloatVectorOperations::add (sum, cr, numSamples);
                juce::FloatVectorOperations::multiply (sum, 0.5f, numSamples);
                cr = sum;
            }

            mixInto (left, cl, leftGain, numSamples, firstMix);
            mixInto (right, cr, rightGain, numSamples, firstMix);
            // From here on, further voices are added. Leaving the flag set would make the next
            // voice overwrite this one.
            firstMix = false;

            // Checked after mixing, so the block in which a voice ends is still heard before its
            // entry is removed below.
            cv->checkRelease();
        }

        if (! cv->isActive())
        {
            for (int j = i; j < slot.size - 1; ++j)
                slot.entries[(size_t) j] = slot.entries[(size_t) j + 1];

            --slot.size;
            continue;
        }

        ++i;
    }

    child->removeEndedVoices();
    child->getDisplayValues().outL = child->getDisplayValues().outR = child->getGain();
}

void ModulatorSynthGroupVoice::calculateBlock (int startSample, int numSamples)
{
    auto& g = group();
    getVoiceBuffer().clear (startSample, numSamples);
    // Shared by all renderSlot calls of this block, so only the first child voice overwrites the
    // buffer.
    firstMix = true;

    const int voiceIndex = getVoiceIndex();
    auto& detuneEntry = g.getModulationChains()[detuneSlot];
    auto& spreadEntry = g.getModulationChains()[spreadSlot];

    // Yields one modulation value for the whole block. A missing or bypassed chain and a
    // non-finite value count as 1, which leaves detune and spread as they are set.
    const auto sample = [&] (BufferedModulatorChain& entry) {
        if (entry.getChain() == nullptr || entry.getChain()->isBypassed())
            return 1.0f;

        entry.calculateVoiceValues (voiceIndex, startSample, numSamples);
        const float* values = entry.getCurrentValues();
        const float v = values != nullptr ? values[startSample / 8] : entry.getConstantValue();
        return std::isfinite (v) ? v : 1.0f;
    };

    // Both values must be ready before any slot is rendered, because renderSlot passes them to
    // getUnisonParameters.
    detuneModValue = sample (detuneEntry);
    spreadModValue = sample (spreadEntry);

    if (! noteUsesFm)
    {
        for (int i = 0; i < noteUnisonAmount; ++i)
            for (int c = 0; c < numChildEntries; ++c)
                if (childEntries[(size_t) c].enabled)
                    renderSlot (childEntries[(size_t) c].child, i + noteUnisonAmount * voiceIndex, startSample, numSamples, false);
    }
    else if (auto* carrier = g.getCarrier())
    {
        // Once the modulator's voice has ended (or while the modulator is bypassed) the carrier
        // plays on unmodulated: it keeps sounding and ends with its own envelope.
        const bool modulated = renderFmModulator (startSample, numSamples);

        for (int i = 0; i < noteUnisonAmount; ++i)
            renderSlot (carrier, i + noteUnisonAmount * voiceIndex, startSample, numSamples, modulated);
    }

    // Effects run before the group's gain modulation, so they process the signal at full level and
    // the gain envelope also shapes their output.
    g.getEffectChain()->renderVoiceEffects (voiceIndex, getVoiceBuffer(), startSample, numSamples);

    // Uses one gain value per sample when the chain supplies them, otherwise a single factor for
    // the whole block.
    if (const float* gain = g.getVoiceGainValues())
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::multiply (getVoiceBuffer().getWritePointer (ch, startSample), gain + startSample, numSamples);
    }
    else
    {
        getVoiceBuffer().applyGain (startSample, numSamples, g.getConstantGainModValue());
    }

    // The FM modulator is not counted, since it makes no sound of its own. When the last carrier
    // voice has ended, resetVoice also ends a modulator voice that is still running.
    if (getNumChildVoices (false) == 0)
        resetVoice();
}

} // namespace tovel
