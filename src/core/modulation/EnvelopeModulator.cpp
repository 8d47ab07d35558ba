/*
 * Implements what envelopes share: two switches, a state per voice plus one shared state, a count
 * of held notes, and child chains that scale values at voice start. The monophonic flag decides
 * whether the shared state or the voice's own is used. handleEvent updates the held-note count
 * that the voice-start and release helpers then read, so an event must be handled before the voice
 * it starts or stops. A monophonic switch from the audio thread is parked in an atomic and
 * replayed on the message thread.
 */
#include "core/modulation/EnvelopeModulator.h"

#include "core/controller/MainController.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/ChainBarPathFactory.h"
#include "tools/RealtimeContext.h"

namespace tovel
{

namespace
{
const juce::Identifier monophonicProperty ("Monophonic");
const juce::Identifier retriggerProperty ("Retrigger");
} // namespace

EnvelopeModulator::EnvelopeModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      Modulator (mc, id, voices),
      VoiceModulation (m, voices),
      TimeModulation (m)
{
    addParameterName (monophonicProperty);
    addParameterName (retriggerProperty);
}

EnvelopeModulator::~EnvelopeModulator() = default;

EnvelopeModulator::DeferredMonophonicSwitch::DeferredMonophonicSwitch (EnvelopeModulator& o) : owner (o)
{
    // Before the first post: the updater reads the listeners only of a posted broadcaster.
    setPooledUpdater (o.getMainController()->getGlobalUIUpdater());
    // The object listens to its own broadcasts, so a postChange on the audio thread comes back as
    // onPooledChange.
    addPooledChangeListener (this);
}

// Takes the parked value and clears it in one atomic step, so a value stored afterwards is kept
// for its own post. If 1 and then 0 are stored before this runs, the exchange yields 0; a further
// call finds noPendingSwitch and does nothing.
void EnvelopeModulator::DeferredMonophonicSwitch::onPooledChange (PooledUIUpdater::Broadcaster*)
{
    // Through the attribute, so a type that rebuilds its voice lists on the switch does it too.
    if (const int pending = owner.pendingMonophonic.exchange (noPendingSwitch); pending != noPendingSwitch)
        owner.setAttribute (Monophonic, (float) pending, juce::sendNotification);
}

void EnvelopeModulator::createStates()
{
    // Appended in voice order, so that a state's position equals its voice index, as getStateAs
    // expects. A second call would append another set behind the first.
    for (int i = 0; i < getNumVoices(); ++i)
        states.add (createModulatorState (i));

    monophonicState.reset (createModulatorState (-1));
}

void EnvelopeModulator::stopVoice (int) {}

float EnvelopeModulator::startVoice (int) { return 1.0f; }

void EnvelopeModulator::resetVoice (int) {}

bool EnvelopeModulator::shouldUpdateDisplayValue() const
{
    return isMonophonic() || lastStartedVoice == currentVoice;
}

float EnvelopeModulator::getAttribute (int index) const
{
    switch (index)
    {
        // Reads the live flag: a switch still parked by the audio thread does not show here yet.
        case Monophonic: return isMonophonic() ? 1.0f : 0.0f;
        case Retrigger: return shouldRetrigger() ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

void EnvelopeModulator::setInternalAttribute (int index, float newValue)
{
    setBaseParameter (index, newValue);
}

void EnvelopeModulator::setBaseParameter (int index, float newValue)
{
    if (index == Monophonic)
    {
        // Moving between the chain's lists (and telling its listeners) is not for the audio
        // thread (a learned controller, a script callback): the message thread does it.
        if (RealtimeContext::isActiveOnThisThread())
        {
            // Stored before the post, because a callback running first would find noPendingSwitch
            // and leave the switch unapplied. Exactly 0.5 counts as off.
            pendingMonophonic.store (newValue > 0.5f ? 1 : 0);
            deferredMonophonicSwitch.postChange();
            return;
        }

        // Drops a switch that is still parked; otherwise its callback would overwrite this newer
        // value with the older one.
        pendingMonophonic.store (noPendingSwitch);
        monophonic.store (newValue > 0.5f, std::memory_order_relaxed);

        // The owning chain's handler files envelopes by this flag.
        notifyBypassListeners();
    }
    else if (index == Retrigger)
    {
        // A plain flag that beginVoiceStart reads at the next start, so it needs no deferral.
        retrigger.store (newValue > 0.5f, std::memory_order_relaxed);
    }
}

float EnvelopeModulator::getDefaultValue (int index) const
{
    return index == Retrigger ? 1.0f : 0.0f;
}

juce::Range<float> EnvelopeModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger: return { 0.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

float EnvelopeModulator::getBaseAttribute (int index) const
{
    // The qualified call bypasses virtual dispatch: an override of getAttribute that falls back on
    // this helper would otherwise recurse without end.
    return index == Monophonic || index == Retrigger ? EnvelopeModulator::getAttribute (index) : -1.0f;
}

float EnvelopeModulator::getBaseDefaultValue (int index) const
{
    return index == Monophonic || index == Retrigger ? EnvelopeModulator::getDefaultValue (index) : -1.0f;
}

void EnvelopeModulator::exportAttributes (juce::ValueTree& v, std::initializer_list<int> indices) const
{
    for (int index : indices)
        v.setProperty (getParameterId (index), (double) getAttribute (index), nullptr);
}

void EnvelopeModulator::restoreAttributes (const juce::ValueTree& v, std::initializer_list<int> indices)
{
    for (int index : indices)
        restoreAttribute (v, getParameterId (index), index, 0.0);
}

ModulatorChain* EnvelopeModulator::addVoiceStartChain (const juce::String& name)
{
    // The array owns the chain; its position here is the chainIndex that startVoiceOnChain
    // expects.
    auto* chain = voiceStartChains.add (new ModulatorChain (getMainController(), name, getNumVoices(), GainMode, this));
    chain->setVoiceStartOnly();
    chain->setParentProcessor (this);
    return chain;
}

float EnvelopeModulator::startVoiceOnChain (int chainIndex, int voiceIndex)
{
    // Unchecked access: chainIndex must belong to a chain already added.
    auto* chain = voiceStartChains.getUnchecked (chainIndex);

    if (! juce::isPositiveAndBelow (voiceIndex, juce::jmin (getNumVoices(), (int) ModulatorChain::maxVoices)) || ! chain->shouldBeProcessed())
        return 1.0f;

    chain->startVoice (voiceIndex);
    return chain->getVoiceStartValue (voiceIndex);
}

Processor* EnvelopeModulator::getChildProcessor (int index)
{
    // OwnedArray returns null for an index out of range.
    return voiceStartChains[index];
}

const Processor* EnvelopeModulator::getChildProcessor (int index) const
{
    return voiceStartChains[index];
}

int EnvelopeModulator::getNumChildProcessors() const
{
    return voiceStartChains.size();
}

int EnvelopeModulator::getNumInternalChains() const
{
    return voiceStartChains.size();
}

void EnvelopeModulator::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);
    prepareControlRate (newSampleRate, samplesPerBlock);
    setIntensityRampLength (0.0);

    for (auto* chain : voiceStartChains)
        chain->prepareToPlay (newSampleRate, samplesPerBlock);
}

void EnvelopeModulator::handleEvent (const TovelEvent& e)
{
    if (isMonophonic())
    {
        // The mask keeps the index inside the 128-bit set; 130, for example, becomes 2.
        const auto note = (size_t) (e.getNoteNumber() & 127);

        if (e.isNoteOn())
        {
            // Counts distinct notes: on 60, on 60 again, off 60 gives 1, 1, 0. Counting the repeat
            // would leave 1, and releaseVoiceState would not release the shared state.
            if (! heldNotes[note])
            {
                heldNotes.set (note);
                ++numHeldNotes;
            }
        }
        else if (e.isNoteOff())
        {
            // A note pressed while polyphonic has no bit set, so its note-off leaves the count
            // alone.
            if (heldNotes[note])
            {
                heldNotes.reset (note);

                if (numHeldNotes > 0)
                    --numHeldNotes;
            }
        }
        else if (e.isAllNotesOff())
        {
            heldNotes.reset();
            numHeldNotes = 0;
        }
    }

    // Applies in both modes; while monophonic the held notes are already cleared at this point.
    if (e.isAllNotesOff())
        resetAllVoices();

    for (auto* chain : voiceStartChains)
        if (chain->shouldBeProcessed())
            chain->handleEvent (e);
}

juce::ValueTree EnvelopeModulator::exportAsValueTree() const
{
    auto v = Processor::exportAsValueTree();

    if (! ProcessorHelpers::isChain (this))
    {
        v.setProperty (monophonicProperty, getAttribute (Monophonic), nullptr);
        v.setProperty (retriggerProperty, getAttribute (Retrigger), nullptr);

        if (getMode() != GainMode)
            v.setProperty (ModulationStateHelpers::bipolarId, isBipolar(), nullptr);
    }

    v.setProperty (ModulationStateHelpers::intensityId, getIntensity(), nullptr);
    return v;
}

void EnvelopeModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    Processor::restoreFromValueTree (v);

    if (! ProcessorHelpers::isChain (this))
    {
        restoreAttribute (v, monophonicProperty, Monophonic, 0.0);
        restoreAttribute (v, retriggerProperty, Retrigger, 0.0);

        // Gain mode exports no bipolar property, so reading it there would apply the fallback of
        // true.
        if (getMode() != GainMode)
            setIsBipolar ((bool) v.getProperty (ModulationStateHelpers::bipolarId, true));
    }

    ModulationStateHelpers::restoreIntensity (*this, v);
}

juce::Path EnvelopeModulator::getSymbolPath() const
{
    return ChainBarPathFactory().createPath ("envelope");
}

} // namespace tovel
