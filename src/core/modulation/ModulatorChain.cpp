/*
 * Combines the voice-start, time-variant and envelope modulators of a chain and manages their
 * lists. The handler edits the lists under ScopedListLock and then refreshes its activity flags,
 * which the voice methods use as shortcuts. Full lists hold every modulator of the chain, while
 * the active lists hold just those that take part, so events and voice calls skip bypassed ones.
 * Starting a voice first fixes its voice-start value and then starts the envelopes; resetVoice
 * ends what startVoice began.
 */
#include "core/modulation/ModulatorChain.h"

#include "core/controller/CompilableScript.h"
#include "core/factories/ModulatorChainFactoryType.h"
#include "core/factories/VoiceStartModulatorFactoryType.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/ThreadAssert.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace tovel
{

namespace
{
const juce::Identifier modulatorChainTypeId ("ModulatorChain");

constexpr juce::uint32 gainChainColour = 0xFFBE952C;
constexpr juce::uint32 otherChainColour = 0xFF7559A4;

juce::String defaultValueToText (float value)
{
    // A value of 0.256 reads as "26%".
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}
} // namespace

//==============================================================================
ModulatorChain::ModulatorChainHandler::ScopedListLock::ScopedListLock (ModulatorChain& chain)
{
    // While the chain is not live the lock member stays empty, so building up a chain takes no
    // lock.
    if (! chain.isLive())
        return;

    auto* mc = chain.getMainController();

    // A thread that holds the audio lock already excludes the audio thread; asking for the
    // iterator lock on top of it would break the lock order.
    if (LockHelpers::isLockedBySameThread (mc, LockHelpers::Type::AudioLock))
        return;

    lock.emplace (mc, true);
}

ModulatorChain::ModulatorChainHandler::ModulatorChainHandler (ModulatorChain* c)
    : chain (c),
      converter (defaultValueToText)
{
}

ModulatorChain::ModulatorChainHandler::~ModulatorChainHandler()
{
    activeVoiceStartList.clear();
    activeTimeVariantList.clear();
    activeEnvelopes.clear();
    activeMonophonicEnvelopes.clear();
    activeAllList.clear();
}

void ModulatorChain::ModulatorChainHandler::add (Processor* newProcessor, Processor* siblingToInsertBefore)
{
    // Structural changes never run on an audio thread: they are deferred to a quiet engine.
    VELMORA_ASSERT_THREAD (newProcessor != nullptr ? newProcessor->getMainController() : nullptr, NonAudio);
    auto* m = dynamic_cast<Modulator*> (newProcessor);

    if (m == nullptr)
    {
        jassertfalse; // modulator chains take modulators only; the processor stays the caller's
        return;
    }

    // Processing is suspended around the insertion when the main controller is also the audio
    // processor; otherwise the list lock in addModulator is the sole protection.
    auto* audioProcessor = dynamic_cast<juce::AudioProcessor*> (chain->getMainController());

    if (audioProcessor != nullptr)
        audioProcessor->suspendProcessing (true);

    addModulator (m, siblingToInsertBefore);

    if (audioProcessor != nullptr)
        audioProcessor->suspendProcessing (false);

    // Listeners are told once processing has resumed and the list lock is free, so their work
    // holds up neither.
    notifyListeners (EventType::ProcessorAdded, m);
    notifyPostEventListeners (EventType::ProcessorAdded, m);
}

void ModulatorChain::ModulatorChainHandler::addModulator (Modulator* m, Processor* siblingToInsertBefore)
{
    if (m == nullptr || chain->allModulators.contains (m))
    {
        jassertfalse; // null, or already in this chain
        return;
    }

    // Colour, constrainer, sample rate and parent are set before the lock is taken. The modulator
    // is in none of the chain's lists yet, so the audio thread cannot reach it through them half
    // prepared, and the lock is held briefly.
    const auto chainColour = chain->getColour();
    m->setColour (chainColour);

    // setColour has just darkened all child modulators. The internal chains come first among the
    // children and get the full chain colour back, so this loop has to follow that call.
    for (int i = 0; i < m->getNumInternalChains(); ++i)
        if (auto* internalChain = dynamic_cast<Modulator*> (m->getChildProcessor (i)))
            internalChain->setColour (chainColour);

    auto* factory = chain->getFactoryType();
    m->passConstrainerToInternalChains (factory != nullptr ? factory->getConstrainer() : nullptr);

    m->addBypassListener (this);

    // Without a valid sample rate there is nothing to prepare with; envelopes and time-variant
    // modulators then get theirs from the chain's own prepareToPlay.
    if (chain->getSampleRate() != -1.0)
        m->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

    // Stays -1 when there is no sibling or the sibling is not in this chain, which makes the
    // insertion below append. With A and B present, inserting before B gives index 1 and the order
    // A, new, B.
    const int insertIndex = siblingToInsertBefore != nullptr ? chain->allModulators.indexOf (dynamic_cast<Modulator*> (siblingToInsertBefore)) : -1;

    m->setParentProcessor (chain);

    {
        ScopedListLock sl (*chain);

        m->setLive (chain->isLive());

        // The typed lists are filled in order of arrival; only allModulators respects the
        // requested position.
        if (auto* vs = dynamic_cast<VoiceStartModulator*> (m))
            chain->voiceStartModulators.add (vs);
        else if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
            chain->envelopeModulators.add (env);
        else if (auto* tv = dynamic_cast<TimeVariantModulator*> (m))
            chain->timeVariantModulators.add (tv);

        // Bypassed modulators never take part.
        if (! m->isBypassed())
            activate (m);

        if (juce::isPositiveAndBelow (insertIndex, chain->allModulators.size()))
            chain->allModulators.insert (insertIndex, m);
        else
            chain->allModulators.add (m);

        // The flags are derived from the active lists, so they are refreshed after the last edit
        // and under the same lock.
        updateFlags();
    }

    // Compiling waits until the modulator has its parent and its place in the chain, and runs
    // outside the list lock because it can take long.
    if (auto* script = dynamic_cast<CompilableScript*> (m))
        script->compileScript();

    if (auto* tableProcessor = dynamic_cast<LookupTableProcessor*> (m))
        tableProcessor->addYValueConverter (createTableValueConverter (m), chain);

    chain->sendChangeMessage();
}

ModulatorChain::ModulatorChainHandler::ValueToTextConverter ModulatorChain::ModulatorChainHandler::createTableValueConverter (Modulator* m) const
{
    // A table value v of the modulator reads as what it does to this chain: scaled by the
    // modulator's intensity (around the centre for bipolar pitch and pan modulators).
    const bool pitchOrPan = chain->getMode() == Modulation::PitchMode || chain->getMode() == Modulation::PanMode;
    // The text function can be called after the modulator has been deleted; the weak reference
    // then gives null and the table falls back to its default text.
    juce::WeakReference<Processor> modulator (m);
    // Captured by value: a converter set on the handler later does not reach functions made
    // before.
    auto chainConverter = converter;

    return [modulator, chainConverter, pitchOrPan] (float v) {
        auto* modulation = dynamic_cast<Modulation*> (modulator.get());

        if (modulation == nullptr)
            return Table::getDefaultTextValue (v);

        const float k = modulation->getIntensity();

        // A bipolar modulator at v = 0.75 and k = 0.5 gives 0.25 * 0.5 * 2 = 0.25, which the
        // default converter shows as "25%". The centre, v = 0.5, reads as 0 at any intensity.
        if (pitchOrPan)
            return chainConverter (modulation->isBipolar() ? (v - 0.5f) * k * 2.0f : v * k);

        // Gain fades towards 1 as the intensity drops: v = 0.5 at k = 0.4 gives 0.2 + 0.6 = 0.8,
        // or "80%".
        return chainConverter (v * k + 1.0f - k);
    };
}

void ModulatorChain::ModulatorChainHandler::remove (Processor* p, bool deleteProcessor)
{
    auto* m = dynamic_cast<Modulator*> (p);

    if (m == nullptr || ! chain->allModulators.contains (m))
    {
        jassertfalse; // not a modulator of this chain
        return;
    }

    // Sent first, while the modulator still exists and is in the lists, so listeners can still
    // look at it.
    notifyListeners (EventType::ProcessorRemoved, p);

    {
        ScopedListLock sl (*chain);

        m->setLive (false);
        m->removeBypassListener (this);

        deactivate (m);

        chain->allModulators.removeFirstMatchingValue (m);
        // The cast gives null for the lists of the other kinds, and removing null from them
        // changes nothing.
        chain->timeVariantModulators.removeFirstMatchingValue (dynamic_cast<TimeVariantModulator*> (m));
        chain->envelopeModulators.removeFirstMatchingValue (dynamic_cast<EnvelopeModulator*> (m));
        chain->voiceStartModulators.removeFirstMatchingValue (dynamic_cast<VoiceStartModulator*> (m));

        updateFlags();
    }

    // Deleted after the lock is released and once no list refers to it, so the audio thread does
    // not wait for the destructor. Without deleteProcessor the modulator passes to the caller.
    if (deleteProcessor)
        delete m;

    // Carries null because the modulator may be gone by now.
    notifyPostEventListeners (EventType::ProcessorRemoved, nullptr);
}

Processor* ModulatorChain::ModulatorChainHandler::getProcessor (int index)
{
    return chain->allModulators[index];
}

const Processor* ModulatorChain::ModulatorChainHandler::getProcessor (int index) const
{
    return chain->allModulators[index];
}

int ModulatorChain::ModulatorChainHandler::getNumProcessors() const
{
    return chain->allModulators.size();
}

void ModulatorChain::ModulatorChainHandler::clear()
{
    // Sent before the lists are emptied, so listeners can still walk the modulators.
    notifyListeners (EventType::Cleared, nullptr);

    // Swapped out under the locks, freed after them.
    juce::Array<Modulator*> oldAll;
    juce::Array<VoiceStartModulator*> oldVoiceStart;
    juce::Array<EnvelopeModulator*> oldEnvelopes;
    juce::Array<TimeVariantModulator*> oldTimeVariant;

    {
        ScopedListLock sl (*chain);

        // The chain lets go of its modulators: they must not reach the lists again through a
        // later bypass change.
        for (auto* m : chain->allModulators)
            m->removeBypassListener (this);

        activeVoiceStartList.clear();
        activeTimeVariantList.clear();
        activeEnvelopes.clear();
        activeMonophonicEnvelopes.clear();
        activeAllList.clear();

        // Swapping exchanges the arrays' storage without freeing any, which keeps the time under
        // the lock short.
        oldAll.swapWith (chain->allModulators);
        oldVoiceStart.swapWith (chain->voiceStartModulators);
        oldEnvelopes.swapWith (chain->envelopeModulators);
        oldTimeVariant.swapWith (chain->timeVariantModulators);

        updateFlags();
    }
}

void ModulatorChain::ModulatorChainHandler::onBypassChanged (Processor* p, bool bypassed)
{
    auto* m = dynamic_cast<Modulator*> (p);

    if (m == nullptr)
        return;

    const bool isEnvelope = dynamic_cast<EnvelopeModulator*> (m) != nullptr;

    {
        ScopedListLock sl (*chain);

        // Read under the lock: the loading thread may be removing a module from the lists meanwhile.
        if (! chain->allModulators.contains (m))
            return;

        if (bypassed)
            deactivate (m);
        else
            activate (m);

        updateFlags();
    }

    // Envelopes that appear or vanish mid-note would leave voices in a wrong state.
    if (isEnvelope)
        chain->getMainController()->allNotesOff (false);

    notifyListeners (EventType::ProcessorBypassed, m);
    notifyPostEventListeners (EventType::ProcessorBypassed, m);
}

// Puts the modulator into the list of all active ones and the list of its kind. Callers hold the
// list lock and call updateFlags afterwards, as they do for deactivate.
void ModulatorChain::ModulatorChainHandler::activate (Modulator* m)
{
    checkActivation (activeAllList.insert (m), m);

    if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
    {
        if (env->isMonophonic())
        {
            // Leaving the other list first keeps an envelope in one of the two at a time, even if
            // it switched between monophonic and polyphonic since it was last activated. In both
            // lists it would be started twice per voice.
            activeEnvelopes.remove (env);
            checkActivation (activeMonophonicEnvelopes.insert (env), m);
        }
        else
        {
            activeMonophonicEnvelopes.remove (env);
            checkActivation (activeEnvelopes.insert (env), m);
        }
    }
    else if (auto* tv = dynamic_cast<TimeVariantModulator*> (m))
    {
        checkActivation (activeTimeVariantList.insert (tv), m);
    }
    else if (auto* vs = dynamic_cast<VoiceStartModulator*> (m))
    {
        checkActivation (activeVoiceStartList.insert (vs), m);
    }
}

void ModulatorChain::ModulatorChainHandler::deactivate (Modulator* m)
{
    activeAllList.remove (m);

    if (auto* env = dynamic_cast<EnvelopeModulator*> (m))
    {
        // Both lists are tried because isMonophonic may have changed since the envelope was
        // activated.
        activeEnvelopes.remove (env);
        activeMonophonicEnvelopes.remove (env);
    }
    else if (auto* tv = dynamic_cast<TimeVariantModulator*> (m))
    {
        activeTimeVariantList.remove (tv);
    }
    else if (auto* vs = dynamic_cast<VoiceStartModulator*> (m))
    {
        activeVoiceStartList.remove (vs);
    }
}

void ModulatorChain::ModulatorChainHandler::checkActivation (bool inserted, Modulator* m)
{
    if (inserted)
        return;

    // Counted on every thread, but the message is built only off the audio thread, since joining
    // strings allocates memory.
    ++numRefusedActivations;

    auto* mc = chain->getMainController();

    if (mc->getKillStateHandler().identifyCallingThread() != MainController::KillStateHandler::TargetThread::AudioThread)
        juce::Logger::writeToLog ("Modulator Chain " + chain->getId() + ": too many active modulators, " + m->getId() + " takes no part");
}

void ModulatorChain::ModulatorChainHandler::updateFlags() noexcept
{
    activeVoiceStartFlag = ! activeVoiceStartList.isEmpty();
    activeTimeVariantFlag = ! activeTimeVariantList.isEmpty();
    activePolyEnvelopeFlag = ! activeEnvelopes.isEmpty();
    activeMonoEnvelopeFlag = ! activeMonophonicEnvelopes.isEmpty();
    anyActiveFlag = ! activeAllList.isEmpty();
}

//==============================================================================
ModulatorChain::ModulatorChain (MainController* mc, const juce::String& id, int voices, Modulation::Mode m, Processor* parent)
    : Modulation (m),
      Chain(),
      EnvelopeModulator (mc, id, voices, m),
      handler (this),
      parentProcessor (parent)
{
    // Voices that have not started yet read as 1, the same value getStoredVoiceStartValue gives
    // for an index out of range.
    voiceStartValues.fill (1.0f);
    activeVoices.reset();

    setFactoryType (new ModulatorChainFactoryType (voices, m, parent));
    setEditorState (Processor::Visible, false);
}

ModulatorChain::~ModulatorChain()
{
    handler.clearAsync (this);
}

const juce::Identifier ModulatorChain::getTypeId() const
{
    return modulatorChainTypeId;
}

juce::Colour ModulatorChain::getColour() const
{
    const auto c = Modulator::getColour();

    // A colour of zero, transparent black, means none was set, so the chain falls back to the
    // colour for its mode.
    if (c.getARGB() != 0)
        return c;

    return juce::Colour (mode == GainMode ? gainChainColour : otherChainColour);
}

void ModulatorChain::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    // Walks the full lists and not the active ones, so a bypassed modulator is already prepared
    // when it is switched back on.
    for (auto* env : envelopeModulators)
        env->prepareToPlay (newSampleRate, samplesPerBlock);

    for (auto* tv : timeVariantModulators)
        tv->prepareToPlay (newSampleRate, samplesPerBlock);
}

int ModulatorChain::getNumChildProcessors() const
{
    return allModulators.size();
}

Processor* ModulatorChain::getChildProcessor (int index)
{
    // Children are numbered in the order of allModulators, bypassed ones included. An index out of
    // range gives null, as juce::Array returns a default value there.
    return allModulators[index];
}

const Processor* ModulatorChain::getChildProcessor (int index) const
{
    return allModulators[index];
}

void ModulatorChain::stopVoice (int voiceIndex)
{
    // Stopping leaves the voice's activeVoices bit set. In a chain without active polyphonic
    // envelopes, isPlaying therefore stays true until resetVoice.
    for (auto* env : handler.getActiveEnvelopeList())
        env->stopVoice (voiceIndex);

    for (auto* env : handler.getActiveMonophonicEnvelopeList())
        env->stopVoice (voiceIndex);
}

void ModulatorChain::handleEvent (const TovelEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    for (auto* m : handler.getActiveAllList())
        m->handleEvent (e);
}

void ModulatorChain::resetAllVoices()
{
    if (! hasVoiceModulators())
        return;

    for (int i = 0; i < getNumVoices(); ++i)
        resetVoice (i);
}

bool ModulatorChain::isPlaying (int voiceIndex) const
{
    if (isBypassed() || ! juce::isPositiveAndBelow (voiceIndex, maxVoices))
        return false;

    // With no polyphonic envelope to ask, the voice counts as playing from startVoice until
    // resetVoice.
    if (! handler.hasActivePolyEnvelopes())
        return activeVoices[(size_t) voiceIndex];

    // The first envelope to finish ends the voice: with one of two still running the result is
    // false. Monophonic envelopes have no say.
    for (auto* env : handler.getActiveEnvelopeList())
        if (! env->isPlaying (voiceIndex))
            return false;

    return true;
}

float ModulatorChain::startVoice (int voiceIndex)
{
    if (! juce::isPositiveAndBelow (voiceIndex, maxVoices))
    {
        jassertfalse; // voice indices run from 0 to 255
        return getNeutralValue (mode);
    }

    activeVoices.set ((size_t) voiceIndex);
    lastStartedVoice = voiceIndex;

    // These must run before getVoiceStartValue, which reads the values they produce for this
    // voice.
    for (auto* vs : handler.getActiveVoiceStartList())
        vs->startVoice (voiceIndex);

    const float startValue = getVoiceStartValue (voiceIndex);
    voiceStartValues[(size_t) voiceIndex] = startValue;
    displayValues.outL = startValue;
    monophonicEnvelopeStartValue = 1.0f;

    if (mode == GainMode)
    {
        // Polyphonic envelopes are multiplied into the returned value, monophonic ones into
        // monophonicEnvelopeStartValue, which is kept apart from it. With a start value of 0.8, an
        // envelope starting at 0 with intensity 0.5 contributes 0.5, and the result is 0.4.
        float result = startValue;

        for (auto* env : handler.getActiveEnvelopeList())
        {
            const float e = env->startVoice (voiceIndex);
            const float k = env->getIntensity();
            result *= e * k + (1.0f - k);
            env->setLastStartedVoice (voiceIndex);
        }

        for (auto* env : handler.getActiveMonophonicEnvelopeList())
        {
            const float e = env->startVoice (voiceIndex);
            const float k = env->getIntensity();
            monophonicEnvelopeStartValue *= 1.0f - k + e * k;
            env->setLastStartedVoice (voiceIndex);
        }

        return result;
    }

    float result = 0.0f;

    for (auto* env : handler.getActiveEnvelopeList())
    {
        const float e = env->startVoice (voiceIndex);
        // A bipolar envelope starting at 0.75 with intensity 0.5 adds (2 * 0.75 - 1) * 0.5 = 0.25.
        result += applyPolarity (e, env->isBipolar()) * env->getIntensity();
        env->setLastStartedVoice (voiceIndex);
    }

    for (auto* env : handler.getActiveMonophonicEnvelopeList())
    {
        const float e = env->startVoice (voiceIndex);
        monophonicEnvelopeStartValue += applyPolarity (e, env->isBipolar()) * env->getIntensity();
        env->setLastStartedVoice (voiceIndex);
    }

    // Pitch contributions are summed in octaves and turned into a ratio once at the end: 0 gives
    // 1, 1 gives 2 and -1 gives 0.5.
    return mode == PitchMode ? std::exp2 (result) : result;
}

void ModulatorChain::resetVoice (int voiceIndex)
{
    // Clearing the bit is what ends the voice for isPlaying when no polyphonic envelope is active.
    if (juce::isPositiveAndBelow (voiceIndex, maxVoices))
        activeVoices.reset ((size_t) voiceIndex);

    for (auto* env : handler.getActiveEnvelopeList())
        env->resetVoice (voiceIndex);

    for (auto* env : handler.getActiveMonophonicEnvelopeList())
        env->resetVoice (voiceIndex);
}

float ModulatorChain::getVoiceStartValue (int voiceIndex) const
{
    // The neutral value is already in the form returned below: a factor of 1 for gain, a ratio of
    // 1 for pitch and an offset of 0 for pan.
    if (isBypassed() || ! handler.hasActiveVoiceStartMods())
        return getNeutralValue (mode);

    if (mode == GainMode)
    {
        float product = 1.0f;

        for (auto* vs : handler.getActiveVoiceStartList())
        {
            const float k = vs->getIntensity();
            // Two modulators at 0.5 with intensities 1 and 0.5 contribute 0.5 and 0.75, so the
            // product is 0.375.
            product *= 1.0f - k + vs->getVoiceStartValue (voiceIndex) * k;
        }

        return product;
    }

    float sum = 0.0f;

    for (auto* vs : handler.getActiveVoiceStartList())
        sum += applyPolarity (vs->getVoiceStartValue (voiceIndex), vs->isBipolar()) * vs->getIntensity();

    return mode == PitchMode ? std::exp2 (sum) : sum;
}

float ModulatorChain::getStoredVoiceStartValue (int voiceIndex) const noexcept
{
    // Reads what startVoice stored, so an intensity changed during the note does not alter it,
    // whereas getVoiceStartValue calculates afresh.
    return juce::isPositiveAndBelow (voiceIndex, maxVoices) ? voiceStartValues[(size_t) voiceIndex] : 1.0f;
}

void ModulatorChain::setVoiceStartOnly()
{
    voiceStartOnly = true;
    // Replaces the factory type set in the constructor. Modulators already in the chain are left
    // as they are, so this belongs before any are added.
    setFactoryType (new VoiceStartModulatorFactoryType (getNumVoices(), mode, parentProcessor));
    displayValues.outL = 1.0f;
}

} // namespace tovel
