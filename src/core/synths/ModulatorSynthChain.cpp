#include "core/synths/ModulatorSynthChain.h"

#include "core/controller/MainController.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/modulation/ModulatorChain.h"
#include "core/threading/ThreadAssert.h"

#include <optional>

namespace tovel
{

namespace
{
const juce::Identifier synthChainTypeId ("SynthChain");
const juce::Identifier packageNameId ("packageName");
const juce::Identifier midiAutomationId ("MidiAutomation");
const juce::Identifier mpeDataId ("MPEData");

} // namespace

//==============================================================================
ModulatorSynthChain::ModulatorSynthChainHandler::ModulatorSynthChainHandler (ModulatorSynthChain& owner) : chain (owner) {}

ModulatorSynthChain::ModulatorSynthChainHandler::~ModulatorSynthChainHandler() = default;

void ModulatorSynthChain::ModulatorSynthChainHandler::add (Processor* newProcessor, Processor* siblingToInsertBefore)
{
    // Structural changes never run on an audio thread: they are deferred to a quiet engine.
    VELMORA_ASSERT_THREAD (newProcessor != nullptr ? newProcessor->getMainController() : nullptr, NonAudio);
    auto* synth = dynamic_cast<ModulatorSynth*> (newProcessor);

    if (synth == nullptr || chain.children.contains (synth))
    {
        jassertfalse; // containers take sound generators, each once; the processor stays the caller's
        return;
    }

    const int insertIndex = siblingToInsertBefore != nullptr ? chain.children.indexOf (dynamic_cast<ModulatorSynth*> (siblingToInsertBefore)) : -1;

    synth->getMatrix().setNumDestinationChannels (chain.getMatrix().getNumSourceChannels());
    synth->setParentProcessor (&chain);
    synth->prepareToPlay (chain.getSampleRate(), chain.getLargestBlockSize());

    {
        LockHelpers::ScopedStructureLock sl (chain.getMainController(), chain.isLive());

        synth->setLive (chain.isLive());
        chain.children.insert (insertIndex, synth);
    }

    notifyListeners (EventType::ProcessorAdded, synth);
}

void ModulatorSynthChain::ModulatorSynthChainHandler::remove (Processor* processorToBeRemoved, bool deleteProcessor)
{
    auto* synth = dynamic_cast<ModulatorSynth*> (processorToBeRemoved);

    if (synth == nullptr || ! chain.children.contains (synth))
    {
        jassertfalse; // not a child of this container
        return;
    }

    notifyListeners (EventType::ProcessorRemoved, synth);

    {
        LockHelpers::ScopedStructureLock sl (chain.getMainController(), chain.isLive());

        synth->setLive (false);
        chain.children.removeFirstMatchingValue (synth);
    }

    if (deleteProcessor)
        delete synth;
}

Processor* ModulatorSynthChain::ModulatorSynthChainHandler::getProcessor (int index)
{
    return chain.children[index];
}

const Processor* ModulatorSynthChain::ModulatorSynthChainHandler::getProcessor (int index) const
{
    return chain.children[index];
}

int ModulatorSynthChain::ModulatorSynthChainHandler::getNumProcessors() const
{
    return chain.children.size();
}

void ModulatorSynthChain::ModulatorSynthChainHandler::clear()
{
    notifyListeners (EventType::Cleared, nullptr);

    juce::Array<ModulatorSynth*> oldChildren;

    {
        LockHelpers::ScopedEngineLock sl (chain.getMainController(), LockHelpers::Type::AudioLock);

        for (auto* c : chain.children)
            c->setLive (false);

        oldChildren.swapWith (chain.children);
    }

    // Deleted just after the lock: the children's own chains take the iterator lock on their
    // way out, which must not be asked for while the audio lock is held.
    for (auto* c : oldChildren)
        delete c;
}

//==============================================================================
ModulatorSynthChain::ModulatorSynthChain (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices),
      MacroControlBroadcaster (this)
{
    finaliseModulationChains();

    setFactoryType (new ModulatorSynthChainFactoryType (numVoices, this));

    // A container starts at unity gain.
    setAttribute (Gain, 1.0f, juce::dontSendNotification);

    addEditorStateId ("InterfaceShown");
    setEditorState (Processor::BodyShown, false);

    getPitchChain()->setBypassed (true, juce::dontSendNotification);

    // The container hears no notes, so its chains offer nothing that needs them; restoring and
    // scripts can still create such types.
    constrainer = std::make_unique<NoMidiInputConstrainer>();

    if (auto* gainFactory = getGainChain()->getFactoryType())
        gainFactory->setConstrainer (constrainer.get(), false);

    if (auto* effectFactory = getEffectChain()->getFactoryType())
        effectFactory->setConstrainer (constrainer.get(), false);

    getEffectChain()->setMonophonicRendering (true);

    setChainDisabled (PitchModulation, true);
}

ModulatorSynthChain::~ModulatorSynthChain()
{
    // Work deferred for it may be running on the loading thread: it ends before the children go.
    invalidateWeakReferencesOnceNoJobRuns();
    masterReference.clear();

    // Everything below that can reach the macros goes while this container (and so its macro
    // broadcaster) still exists.
    handler.clear();
    releaseInternalChains();

    constrainer.reset();
    packageName = {};
}

const juce::Identifier ModulatorSynthChain::getTypeId() const
{
    return synthChainTypeId;
}

bool ModulatorSynthChain::isRoot() const
{
    return getMainController()->getMainSynthChain() == this;
}

//==============================================================================
juce::ValueTree ModulatorSynthChain::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    if (isRoot())
    {
        v.setProperty (packageNameId, packageName, nullptr);
        saveMacrosToValueTree (v);

        if (auto* automation = getMainController()->getMidiAutomationService())
        {
            v.addChild (automation->exportAsValueTree(), -1, nullptr);
            v.addChild (automation->exportMPEData(), -1, nullptr);
        }
    }

    return v;
}

void ModulatorSynthChain::restoreFromValueTree (const juce::ValueTree& v)
{
    packageName = v.getProperty (packageNameId, juce::String()).toString();

    ModulatorSynth::restoreFromValueTree (v);

    // The MIDI learn and MPE set-up belong to the instrument, and only the root's tree carries
    // them: a nested container restored on its own must not reset them.
    if (! isRoot())
        return;

    auto* mc = getMainController();
    auto* automation = mc->getMidiAutomationService();

    if (automation == nullptr)
        return;

    // During the start-up restore the plug-in restores the MIDI automation itself, later.
    if (! mc->isDeferringCompilation())
    {
        auto automationTree = v.getChildWithName (midiAutomationId);

        if (automationTree.isValid())
            automation->restoreFromValueTree (automationTree);
    }

    auto mpeTree = v.getChildWithName (mpeDataId);

    if (mpeTree.isValid())
        automation->restoreMPEData (mpeTree);
    else
        automation->resetMPEData();
}

Processor* ModulatorSynthChain::getChildProcessor (int index)
{
    if (index < numInternalChains)
        return ModulatorSynth::getChildProcessor (index);

    return children[index - numInternalChains];
}

const Processor* ModulatorSynthChain::getChildProcessor (int index) const
{
    return const_cast<ModulatorSynthChain*> (this)->getChildProcessor (index);
}

//==============================================================================
int ModulatorSynthChain::getNumActiveVoices() const
{
    int numActive = 0;

    for (auto* c : children)
        numActive += c->getNumActiveVoices();

    return numActive;
}

void ModulatorSynthChain::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (newSampleRate, samplesPerBlock);

    for (auto* c : children)
        c->prepareToPlay (newSampleRate, samplesPerBlock);
}

void ModulatorSynthChain::numSourceChannelsChanged()
{
    const int numChannels = getMatrix().getNumSourceChannels();

    // The engine block renders the root into the controller's multi-channel buffer. Only the
    // root's count sizes it: a nested container with fewer channels would cut the root's off.
    if (isRoot())
        getMainController()->updateMultiChannelBuffer (numChannels);

    for (auto* c : children)
        c->getMatrix().setNumDestinationChannels (numChannels);

    ModulatorSynth::numSourceChannelsChanged();
}

void ModulatorSynthChain::resetAllVoices()
{
    for (auto* c : children)
        c->resetAllVoices();

    getEffectChain()->resetMasterEffects();
}

void ModulatorSynthChain::killAllVoices()
{
    for (auto* c : children)
        c->killAllVoices();

    getEffectChain()->killMasterEffects();
}

bool ModulatorSynthChain::hasActiveVoices() const
{
    if (isSoftBypassed())
        return false;

    for (auto* c : children)
        if (c->hasActiveVoices())
            return true;

    return getEffectChain()->getTailCounter() > 0;
}

//==============================================================================
void ModulatorSynthChain::setMidiChannelEnabled (int channel, bool shouldBeEnabled) noexcept
{
    if (! TovelEvent::isValidChannel (channel))
        return;

    const int bit = 1 << channel;

    if (shouldBeEnabled)
        channelFilter.fetch_or (bit);
    else
        channelFilter.fetch_and (~bit);
}

bool ModulatorSynthChain::isMidiChannelEnabled (int channel) const noexcept
{
    return TovelEvent::isValidChannel (channel) && (channelFilter.load() & (1 << channel)) != 0;
}

void ModulatorSynthChain::setAllChannelsEnabled (bool shouldBeEnabled) noexcept
{
    if (shouldBeEnabled)
        channelFilter.fetch_or (allChannelsBit);
    else
        channelFilter.fetch_and (~allChannelsBit);
}

void ModulatorSynthChain::applyChannelFilter (TovelEventBuffer& parentEvents) noexcept
{
    const int mask = channelFilter.load();

    for (auto& e : parentEvents)
    {
        const int c = e.getChannel();

        if (TovelEvent::isValidChannel (c) && (mask & (1 << c)) == 0)
            e.setIgnored (true);
    }
}

//==============================================================================
void ModulatorSynthChain::renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents)
{
    if (isSoftBypassed())
        return;

    // The parent's buffer is the master buffer here, which the engine block owns and hands over
    // for exactly this marking.
    if (isRoot() && ! areAllChannelsEnabled())
        applyChannelFilter (const_cast<TovelEventBuffer&> (inputEvents));

    const int numSamples = output.getNumSamples();

    // Blocks never exceed the prepared size; an unprepared container renders nothing.
    if (numSamples <= 0 || numSamples > internalBuffer.getNumSamples())
        return;

    clearInternalBuffer();
    prepareEvents (inputEvents, numSamples);

    // The children write through a view; the buffer's own clear flag must not hide that.
    internalBuffer.setNotClear();

    // The children see exactly this block: a view of the internal buffer, which keeps its
    // prepared size, so nothing is reallocated.
    const int numChannels = juce::jmin (getMatrix().getNumSourceChannels(), internalBuffer.getNumChannels());
    juce::AudioSampleBuffer block (internalBuffer.getArrayOfWritePointers(), numChannels, numSamples);

    for (auto* c : children)
        if (! c->isSoftBypassed())
            c->renderNextBlock (block, eventBuffer);

    // The container's own chains and effects see controllers and pitch bend, never notes.
    for (auto& e : eventBuffer)
        if (! e.isIgnored() && (e.isController() || e.isPitchWheel()))
            processEventForVoices (e);

    if (modChains.size() > 0)
    {
        auto& gainEntry = modChains[0];
        gainEntry.calculateMonophonicValues (0, numSamples);
        gainEntry.expandMonophonicValuesToAudioRate (0, numSamples);

        if (const float* gainValues = gainEntry.getMonophonicValues (0))
            for (int ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (block.getWritePointer (ch), gainValues, numSamples);
    }

    auto* fxChain = getEffectChain();

    if (! isChainDisabled (EffectChain) && ! fxChain->isBypassed())
    {
        if (fxChain->isRenderingMonophonic())
            for (auto* v : fxChain->getVoiceEffects())
                if (! v->isBypassed())
                    v->preVoiceRendering (0, numSamples);

        for (auto* fx : fxChain->getAllEffects())
            if (! fx->isBypassed())
                fx->renderNextBlock (internalBuffer, 0, numSamples);
    }

    fxChain->renderMasterEffects (block);

    const float g = getGain();
    const float leftGain = g * getLeftBalanceGain();
    const float rightGain = g * getRightBalanceGain();

    if (numChannels == 2)
    {
        // A stereo container ignores its routing matrix.
        if (output.getNumChannels() > 0)
            output.addFrom (0, 0, block, 0, 0, numSamples, leftGain);

        if (output.getNumChannels() > 1)
            output.addFrom (1, 0, block, 1, 0, numSamples, rightGain);
    }
    else
    {
        auto& matrix = getMatrix();

        for (int i = 0; i < numChannels; ++i)
        {
            const int destination = matrix.getConnectionForSourceChannel (i);

            if (juce::isPositiveAndBelow (destination, output.getNumChannels()))
                output.addFrom (destination, 0, block, i, 0, numSamples, (i % 2) == 0 ? leftGain : rightGain);
        }

        if (matrix.areMetersWanted())
        {
            constexpr int maxChannels = RoutableProcessor::MatrixData::maxNumChannels;

            float sourceValues[maxChannels] {};

            for (int i = 0; i < juce::jmin (numChannels, maxChannels); ++i)
                sourceValues[i] = juce::FloatVectorOperations::findMaximum (block.getReadPointer (i), numSamples);

            matrix.setGainValues (sourceValues, true);

            float destinationValues[maxChannels] {};

            for (int i = 0; i < juce::jmin (output.getNumChannels(), maxChannels); ++i)
                destinationValues[i] = juce::FloatVectorOperations::findMaximum (output.getReadPointer (i), numSamples);

            matrix.setGainValues (destinationValues, false);
        }
    }

    calculatePeakValues (numSamples);
}

} // namespace tovel
