/*
 * Runs a master effect in place on its routed channel pair and fades it in or out when its bypass
 * changes. softBypassState and bypassRamp work as a pair: setSoftBypass sets the direction, and
 * renderWholeBuffer moves the ramp one step per block and settles the state when the ramp arrives.
 * Modulation is separate: renderNextBlock computes the values, and the monophonic voice methods
 * drive voice 0 of each modulation chain. Code that touches the ramp outside rendering needs the
 * audio lock, as setBypassed shows.
 */
#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

namespace SoftBypass
{
constexpr double rampSeconds = 0.1;
} // namespace SoftBypass

MasterEffectProcessor::MasterEffectProcessor (MainController* mc, const juce::String& id)
    : EffectProcessor (mc, id, 1)
{
    getMatrix().setNumAllowedConnections (2);
    getMatrix().setOwnerProcessor (this);
    // Matches the initial state, on. A linear SmoothedValue starts at 0, where a first bypass
    // would find the ramp already at its target and skip the fade.
    bypassRamp.setCurrentAndTargetValue (1.0f);
}

MasterEffectProcessor::~MasterEffectProcessor() = default;

//==============================================================================
bool MasterEffectProcessor::isFadingOut() const noexcept
{
    // The ramp only ever aims at 0 or 1, so 0.5 tells the two directions apart.
    return softBypassState.load() == SoftBypassRamping && bypassRamp.getTargetValue() < 0.5f;
}

void MasterEffectProcessor::updateSoftBypass()
{
    const bool bypassed = isBypassed();
    setSoftBypass (bypassed, ! bypassed);
}

void MasterEffectProcessor::setSoftBypass (bool shouldBeBypassed, bool useRamp)
{
    const int targetState = shouldBeBypassed ? SoftBypassBypassed : SoftBypassOn;
    const float targetValue = shouldBeBypassed ? 0.0f : 1.0f;

    // A change of direction halfway continues from the current gain: going back on at 0.4 ramps
    // from 0.4 to 1, without a jump.
    if (useRamp)
    {
        bypassRamp.setTargetValue (targetValue);

        if (softBypassState.load() != targetState)
            softBypassState.store (SoftBypassRamping);

        // Covers a ramp with nothing left to do, for example one of zero steps, where
        // setTargetValue jumps at once. Without this the state would wait in ramping for another
        // rendered block.
        if (bypassRamp.getCurrentValue() == bypassRamp.getTargetValue())
            softBypassState.store (targetState);
    }
    else
    {
        softBypassState.store (targetState);
        bypassRamp.setCurrentAndTargetValue (targetValue);
    }
}

void MasterEffectProcessor::startMonophonicVoice()
{
    forEachModulationEntry ([] (BufferedModulatorChain& e) { e.startVoice (0); });
}

void MasterEffectProcessor::stopMonophonicVoice()
{
    forEachModulationEntry ([] (BufferedModulatorChain& e) { e.stopVoice (0); });
}

void MasterEffectProcessor::resetMonophonicVoice()
{
    forEachModulationEntry ([] (BufferedModulatorChain& e) { e.resetVoice (0); });
}

//==============================================================================
void MasterEffectProcessor::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    const int state = softBypassState.load();

    if (state == SoftBypassBypassed)
        return;

    // A negative index means that no channel is routed; the buffer then passes through unchanged.
    const int left = getFirstConnectedSource();
    const int right = getLastConnectedSource();

    if (left < 0 || right < 0)
        return;

    // The matrix may describe more channels than this buffer has (a count changed while the
    // buffer was not resized yet): never touch a channel that is not there.
    const int highest = juce::jmax (left, right);

    if (highest >= getMatrix().getNumDestinationChannels() || highest >= buffer.getNumChannels())
        return;

    const int numSamples = buffer.getNumSamples();
    // The view points into the buffer's own channels, so what applyEffect writes lands in the
    // output without a copy.
    float* channels[2] = { buffer.getWritePointer (left), buffer.getWritePointer (right) };
    juce::AudioSampleBuffer view (channels, 2, numSamples);

    if (state == SoftBypassOn)
    {
        applyEffect (view, 0, numSamples);
        tailActive = ! isSilent (view, 0, numSamples);
    }
    else
    {
        // Start and end gain of the processed signal in this block; the dry signal gets the rest,
        // so the two always add up to 1. In the first block of a nine-step fade-out m is 1 and l
        // is 8/9, while the dry gain goes from 0 to 1/9.
        const float m = juce::jmin (1.0f, bypassRamp.getCurrentValue());
        const float l = juce::jmax (0.0f, bypassRamp.getNextValue());

        const bool canCrossfade = chainBuffer != nullptr && chainBuffer->getNumChannels() >= 2 && chainBuffer->getNumSamples() >= numSamples;

        // The dry signal has to be saved before applyEffect overwrites it. If the scratch buffer
        // is absent or too small, the processed signal is faded alone, with no dry signal under
        // it.
        if (canCrossfade)
            for (int ch = 0; ch < 2; ++ch)
                chainBuffer->copyFromWithRamp (ch, 0, view.getReadPointer (ch), numSamples, 1.0f - m, 1.0f - l);

        applyEffect (view, 0, numSamples);
        // Measured before the fade, so the falling gain does not hide a tail that still rings
        // inside the effect.
        tailActive = ! isSilent (view, 0, numSamples);

        for (int ch = 0; ch < 2; ++ch)
            view.applyGainRamp (ch, 0, numSamples, m, l);

        if (canCrossfade)
            for (int ch = 0; ch < 2; ++ch)
                view.addFrom (ch, 0, *chainBuffer, ch, 0, numSamples);

        if (bypassRamp.isSmoothing())
        {
            displayValues.outL = view.getMagnitude (0, 0, numSamples);
            displayValues.outR = view.getMagnitude (1, 0, numSamples);
        }
        else if (l < 0.5f)
        {
            // The fade-out has arrived at 0. Resetting now, while nothing of the effect is heard,
            // keeps old sound from coming back when it is switched on again.
            resetEffect();
            softBypassState.store (SoftBypassBypassed);
            displayValues.outL = 0.0f;
            displayValues.outR = 0.0f;
        }
        else
        {
            softBypassState.store (SoftBypassOn);
            displayValues.outL = view.getMagnitude (0, 0, numSamples);
            displayValues.outR = view.getMagnitude (1, 0, numSamples);
        }
    }

    if (getMatrix().areMetersWanted())
    {
        // Channels that the buffer lacks keep a peak of 0, and the smaller of the two counts keeps
        // the loop inside the array.
        float peaks[RoutableProcessor::MatrixData::maxNumChannels] {};
        const int numChannels = juce::jmin (buffer.getNumChannels(), RoutableProcessor::MatrixData::maxNumChannels);

        for (int ch = 0; ch < numChannels; ++ch)
            peaks[ch] = buffer.getMagnitude (ch, 0, numSamples);

        getMatrix().setGainValues (peaks, true);
        getMatrix().setGainValues (peaks, false);
    }
}

void MasterEffectProcessor::renderNextBlock (juce::AudioSampleBuffer&, int startSample, int numSamples)
{
    calculateModulationValues (startSample, numSamples);
}

//==============================================================================
void MasterEffectProcessor::setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler)
{
    Processor::setBypassed (shouldBeBypassed, notifyChangeHandler);

    // The ramp belongs to the audio thread while it renders; a bypass from the editor or the host
    // waits for the end of the block instead of changing it halfway.
    const LockHelpers::ScopedEngineLock audioLock (getMainController(), LockHelpers::Type::AudioLock);
    setSoftBypass (shouldBeBypassed, true);
}

// At 48000 Hz and 512 samples there are 93.75 blocks per second, so 0.1 seconds round down to 9
// steps. Blocks longer than 0.1 seconds give no steps and bypass switches at once. The reset also
// puts the ramp on its target; a state left at ramping settles in the next rendered block.
void MasterEffectProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // The ramp advances once per block, so its rate is the block rate.
    if (newSampleRate > 0.0 && samplesPerBlock > 0)
        bypassRamp.reset (newSampleRate / (double) samplesPerBlock, SoftBypass::rampSeconds);
}

juce::Path MasterEffectProcessor::getSymbolPath() const
{
    // Two channels joining one output: the master bus.
    juce::Path p;
    p.startNewSubPath (0.0f, 0.2f);
    p.lineTo (0.5f, 0.5f);
    p.lineTo (0.0f, 0.8f);
    p.startNewSubPath (0.5f, 0.5f);
    p.lineTo (1.0f, 0.5f);
    p.addEllipse (0.4f, 0.4f, 0.2f, 0.2f);
    return p;
}

//==============================================================================
juce::ValueTree MasterEffectProcessor::exportAsValueTree() const
{
    auto v = EffectProcessor::exportAsValueTree();
    v.addChild (getMatrix().exportAsValueTree(), -1, nullptr);
    return v;
}

void MasterEffectProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    EffectProcessor::restoreFromValueTree (v);

    const auto matrixTree = v.getChildWithName (RoutableProcessor::MatrixData::treeType);

    // A tree without a matrix child leaves the current routing as it is.
    if (matrixTree.isValid())
        getMatrix().restoreFromValueTree (matrixTree);
}

} // namespace tovel
