/*
 * Collects the values of the modulators in a silent generator's gain chain so that code elsewhere
 * can look them up by modulator pointer. Edits of the chain arrive in processorChanged and lead to
 * refreshList, which builds one entry per source and swaps the lists in. On the audio thread
 * preStartVoice stores start values per note and preVoiceRendering fills the control-rate buffers;
 * the two getters only read what these stored. Rendering needs prepareToPlay first, since
 * scratchSize is 0 until then and any block with values is skipped.
 */
#include "GlobalModulatorContainer.h"

#include "core/factories/NoGlobalsConstrainer.h"
#include "core/modulation/ModulatorChain.h"
#include "core/modulation/TimeVariantModulator.h"
#include "core/modulation/VoiceStartModulator.h"
#include "core/tables/ModuleDisplayTexts.h"
#include "core/threading/LockHelpers.h"

namespace tovel
{

GlobalModulatorContainer::GlobalModulatorContainer (MainController* mc, const juce::String& id, int numVoices)
    : ModulatorSynth (mc, id, numVoices)
{
    for (int i = 0; i < numVoices; ++i)
        addVoice (new GlobalModulatorContainerVoice (this));

    addSound (new GlobalModulatorContainerSound());
    finaliseModulationChains();

    setChainDisabled (PitchModulation, true);
    setChainDisabled (EffectChain, true);

    if (auto* sources = getGainChain())
    {
        sources->setColour (juce::Colour (0xff88a3a8));
        sources->assignId ("Global Modulators");
        sources->getFactoryType()->setConstrainer (new NoGlobalsConstrainer());
        sources->getHandler()->setValueToTextConverter (ModuleDisplayTexts::createNotAssignedText());
        sources->getHandler()->addListener (this);
    }
}

GlobalModulatorContainer::~GlobalModulatorContainer()
{
    // The handler keeps a plain listener registration, so it has to go before this object does.
    // The chain is reached through the base class, which is still alive in this destructor body.
    if (auto* sources = getGainChain())
        sources->getHandler()->removeListener (this);
}

const juce::Identifier GlobalModulatorContainer::getTypeId() const
{
    static const juce::Identifier typeId ("GlobalModulatorContainer");
    return typeId;
}

void GlobalModulatorContainer::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    refreshList (nullptr);
}

void GlobalModulatorContainer::processorChanged (Chain::Handler::EventType type, Processor* p)
{
    // The chain tells of a removal while the modulator is still in it.
    refreshList (type == Chain::Handler::EventType::ProcessorRemoved ? p : nullptr);
}

void GlobalModulatorContainer::refreshList (const Processor* leaving)
{
    // The new lists are filled outside the lock. After the swap they hold the old entries, which
    // are freed when the function returns, with the lock already released. Rebuilt entries start
    // at zero, so a stored note value is gone until the next note-on.
    juce::OwnedArray<VoiceStartData> newVoiceStart;
    juce::OwnedArray<TimeVariantData> newTimeVariant;
    // A negative size would become a huge size_t in the allocation below.
    const int blockSize = juce::jmax (0, getLargestBlockSize());

    if (auto* sources = getGainChain())
    {
        auto* handler = sources->getHandler();

        for (int i = 0; i < handler->getNumProcessors(); ++i)
        {
            auto* p = handler->getProcessor (i);

            if (p == leaving)
                continue;

            if (dynamic_cast<VoiceStartModulator*> (p) != nullptr)
            {
                auto* d = newVoiceStart.add (new VoiceStartData());
                d->modulator = p;
            }
            else if (dynamic_cast<TimeVariantModulator*> (p) != nullptr)
            {
                auto* d = newTimeVariant.add (new TimeVariantData());
                d->modulator = p;
                d->values.allocate ((size_t) blockSize, true);
                d->numValues = blockSize;
            }
        }
    }

    {
        // The audio thread reads the lists without a lock: swap them between two blocks.
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        voiceStartData.swapWith (newVoiceStart);
        timeVariantData.swapWith (newTimeVariant);
    }
}

void GlobalModulatorContainer::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    ModulatorSynth::prepareToPlay (newSampleRate, samplesPerBlock);

    // An invalid rate or size leaves the earlier buffers and their sizes in place.
    if (newSampleRate <= 0.0 || samplesPerBlock <= 0)
        return;

    scratch.allocate ((size_t) samplesPerBlock, true);
    scratchSize = samplesPerBlock;

    for (auto* d : timeVariantData)
    {
        d->values.allocate ((size_t) samplesPerBlock, true);
        d->numValues = samplesPerBlock;
        // The new buffer holds zeros, so the flag must drop too, or a bypassed source would keep
        // reading 0 instead of 1.
        d->filledWithOnes = false;
    }
}

void GlobalModulatorContainer::preStartVoice (int voiceIndex, const TovelEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    const int note = e.getNoteNumber();

    if (! juce::isPositiveAndBelow (note, 128))
        return;

    // A repeated note overwrites its slot: two note-ons of note 60 leave only the second value. A
    // source that no longer exists gives a null cast and is passed over.
    for (auto* d : voiceStartData)
        if (auto* m = dynamic_cast<VoiceStartModulator*> (d->modulator.get()))
            d->values[(size_t) note] = m->getVoiceStartValue (voiceIndex);
}

void GlobalModulatorContainer::preVoiceRendering (int startSample, int numSamples)
{
    const int s = startSample / TimeModulation::controlRateDivider;
    const int n = numSamples / TimeModulation::controlRateDivider;

    for (auto* d : timeVariantData)
    {
        auto* m = dynamic_cast<TimeVariantModulator*> (d->modulator.get());

        // A block beyond the prepared size is not rendered: the readers keep the last values.
        if (m == nullptr || s + n > d->numValues || s + n > scratchSize)
            continue;

        if (m->isBypassed())
        {
            // Fills the whole buffer, not just this range, so later blocks can skip the work while
            // the bypass lasts.
            if (! d->filledWithOnes)
            {
                juce::FloatVectorOperations::fill (d->values.get(), 1.0f, d->numValues);
                d->filledWithOnes = true;
            }

            continue;
        }

        // Starts the range at 1.0, the value a bypassed source gives, so nothing from the previous
        // block enters the modulation.
        juce::FloatVectorOperations::fill (d->values.get() + s, 1.0f, n);
        d->filledWithOnes = false;

        // The scratch length is s + n rather than n because calculateBlock writes from index s.
        m->setScratchBuffer (scratch.get(), s + n);
        m->calculateBlock (s, n);
        m->applyTimeModulation (d->values.get(), s, n);
        // With n at 0, s may equal numValues and pass the check above, so reading values[s] would
        // run past the end.
        m->setDisplayValue (n > 0 ? d->values[s] : 1.0f);
    }
}

const float* GlobalModulatorContainer::getModulationValuesForModulator (const Processor* modulator, int startIndex, int numValues) const noexcept
{
    if (modulator == nullptr || startIndex < 0 || numValues < 0)
        return nullptr;

    for (auto* d : timeVariantData)
        if (d->modulator.get() == modulator)
            return startIndex + numValues <= d->numValues ? d->values.get() + startIndex : nullptr;

    return nullptr;
}

std::optional<float> GlobalModulatorContainer::getConstantVoiceValue (const Processor* modulator, int noteNumber) const noexcept
{
    if (modulator == nullptr || ! juce::isPositiveAndBelow (noteNumber, 128))
        return std::nullopt;

    // A known source without a note-on yet returns 0, which callers can tell apart from the empty
    // result for an unknown one.
    for (auto* d : voiceStartData)
        if (d->modulator.get() == modulator)
            return d->values[(size_t) noteNumber];

    return std::nullopt;
}

//==============================================================================
void GlobalModulatorContainerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
    setUptimeDelta (1.0);
}

void GlobalModulatorContainerVoice::calculateBlock (int startSample, int numSamples)
{
    getVoiceBuffer().clear (startSample, numSamples);
    resetVoice();
}

} // namespace tovel
