/*
 * Runs an optional hosted processor on the audio and crossfades between input and result with a
 * per-sample modulation value. One lock guards the hosted processor and the scratch buffers: the
 * audio callback tries for a read hold and leaves the block alone if that fails, while
 * preparation, state restoring and swapping hold it for writing. Parameter access goes through
 * getHostedParameter under a read hold.
 */
#include "tv_modules/effects/AudioProcessorWrapper.h"

#include "tv_modules/effects/EffectAttributes.h"

namespace tovel
{

AudioProcessorWrapper::AudioProcessorWrapper (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id)
{
    addEditorStateId ("WetAmountChainShown");
    // The only chain added here, so index 0 in getChildProcessor and applyEffect means this one.
    getModulationChains().addChain (this, "Wet Amount", BufferedModulatorChain::Normal, Modulation::GainMode);
    completeModulationChainSetup();
}

AudioProcessorWrapper::~AudioProcessorWrapper() = default;

// Takes no lock itself: the caller must hold wrapperLock and keep it while using the pointer,
// because the parameter belongs to the hosted processor and goes with it. Null without a processor
// or for an index out of range.
juce::AudioProcessorParameter* AudioProcessorWrapper::getHostedParameter (int index) const
{
    if (hostedProcessor == nullptr)
        return nullptr;

    const auto& parameters = hostedProcessor->getParameters();
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}

float AudioProcessorWrapper::getAttribute (int index) const
{
    const SpinReadWriteLock::ScopedReadLock sl (wrapperLock);
    auto* p = getHostedParameter (index);
    return p != nullptr ? p->getValue() : 0.0f;
}

float AudioProcessorWrapper::getDefaultValue (int index) const
{
    const SpinReadWriteLock::ScopedReadLock sl (wrapperLock);
    auto* p = getHostedParameter (index);
    return p != nullptr ? p->getDefaultValue() : 0.0f;
}

juce::Range<float> AudioProcessorWrapper::getAttributeRange (int index) const
{
    // The hosted processor's parameters are normalised.
    return index >= 0 ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}

void AudioProcessorWrapper::setInternalAttribute (int index, float newValue)
{
    // The toolkit's parameters take values from any thread: a reader's hold keeps the processor.
    const SpinReadWriteLock::ScopedReadLock sl (wrapperLock);

    if (auto* p = getHostedParameter (index))
        p->setValue (EffectAttributes::limit (newValue, 0.0f, 1.0f, p->getDefaultValue()));
}

Processor* AudioProcessorWrapper::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* AudioProcessorWrapper::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

bool AudioProcessorWrapper::hasTail() const
{
    const SpinReadWriteLock::ScopedReadLock sl (wrapperLock);
    return hostedProcessor != nullptr && hostedProcessor->getTailLengthSeconds() > 0.0;
}

void AudioProcessorWrapper::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    const SpinReadWriteLock::ScopedWriteLock sl (wrapperLock);

    if (hostedProcessor != nullptr)
        hostedProcessor->prepareToPlay (sampleRate, samplesPerBlock);

    // Resized under the write lock because applyEffect writes into both buffers under its read
    // hold. Their length is also the longest block that can be blended.
    processingBuffer.setSize (2, samplesPerBlock);
    wetValues.setSize (1, samplesPerBlock);
}

void AudioProcessorWrapper::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // Never waits: a block that meets a preparation, a restore or a new processor passes dry.
    const SpinReadWriteLock::ScopedTryReadLock sl (wrapperLock);

    if (! sl.ownsLock() || hostedProcessor == nullptr)
        return;

    // A hosted processor may add events to the buffer it is given, so what the last block left is
    // removed first.
    emptyMidi.clear();
    auto& chain = getModulationChains()[0];

    // Blending needs an active chain, two channels to copy and scratch buffers as long as the
    // block. If one of these is missing, the processor works in place with no dry share.
    if (! chain.getChain()->shouldBeProcessed() || buffer.getNumChannels() < 2 || numSamples > processingBuffer.getNumSamples())
    {
        hostedProcessor->processBlock (buffer, emptyMidi);
        return;
    }

    // The wet values come from the chain for this block: the blend needs one per sample.
    float* wet = wetValues.getWritePointer (0);

    for (int i = 0; i < numSamples; ++i)
        wet[i] = EffectAttributes::modulationValueAt (chain, startSample + i);

    // The processor gets a copy, so the buffer still holds the dry signal for the blend below.
    for (int c = 0; c < 2; ++c)
        processingBuffer.copyFrom (c, 0, buffer, c, startSample, numSamples);

    // Refers to the memory of processingBuffer rather than owning any, and shows the processor
    // just numSamples samples even when the scratch buffer is longer.
    juce::AudioSampleBuffer processed (processingBuffer.getArrayOfWritePointers(), 2, numSamples);
    hostedProcessor->processBlock (processed, emptyMidi);

    for (int c = 0; c < 2; ++c)
    {
        float* out = buffer.getWritePointer (c, startSample);
        float* p = processingBuffer.getWritePointer (c);

        // With a wet value of 0.25, an input of 0.8 and a processed sample of 0.4 give 0.6 + 0.1 =
        // 0.7. A wet value of 0 keeps the input, 1 takes the processed sample alone.
        for (int i = 0; i < numSamples; ++i)
            out[i] = out[i] * (1.0f - wet[i]) + p[i] * wet[i];
    }
}

juce::ValueTree AudioProcessorWrapper::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    // Written with or without a hosted processor, so loading and saving a preset keeps its id.
    v.setProperty ("AudioProcessorId", processorId, nullptr);

    const SpinReadWriteLock::ScopedReadLock sl (wrapperLock);

    if (hostedProcessor != nullptr)
    {
        juce::MemoryBlock state;
        hostedProcessor->getStateInformation (state);
        v.setProperty ("AudioProcessorData", state.toBase64Encoding(), nullptr);
    }

    return v;
}

void AudioProcessorWrapper::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    processorId = v.getProperty ("AudioProcessorId", "unused").toString();

    // The write role keeps processBlock and parameter access out while the state is replaced.
    const SpinReadWriteLock::ScopedWriteLock sl (wrapperLock);

    if (hostedProcessor != nullptr)
    {
        juce::MemoryBlock state;

        // Text that does not decode, or decodes to no bytes, leaves the processor's present state
        // alone.
        if (state.fromBase64Encoding (v.getProperty ("AudioProcessorData", "").toString()) && state.getSize() > 0)
            hostedProcessor->setStateInformation (state.getData(), (int) state.getSize());
    }
}

void AudioProcessorWrapper::setHostedProcessor (std::unique_ptr<juce::AudioProcessor> newProcessor)
{
    // Done before the lock is taken, so the audio thread can go on using the old processor during
    // a slow preparation. Without a sample rate yet, the later prepareToPlay call does this.
    if (newProcessor != nullptr && getSampleRate() > 0.0)
        newProcessor->prepareToPlay (getSampleRate(), getLargestBlockSize());

    {
        const SpinReadWriteLock::ScopedWriteLock sl (wrapperLock);
        // Only the pointers change hands under the lock. The parameter then owns the old
        // processor, which outlives this inner scope and so is destroyed after the lock is
        // released.
        std::swap (hostedProcessor, newProcessor);
    }
}

} // namespace tovel
