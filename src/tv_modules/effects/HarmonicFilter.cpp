/*
 * Runs each voice through its own bank of resonant peaks. A voice's bank is tuned in startVoice
 * and then rendered in place by applyEffect, chunk by chunk, with the sample rate coming from
 * prepareToPlay beforehand. Attributes, tuning, rendering and state come from BaseHarmonicFilter,
 * so the code here mainly picks the bank for a voice index and passes on the crossfade.
 */
#include "HarmonicFilter.h"

namespace tovel
{

HarmonicFilter::HarmonicFilter (MainController* mc, const juce::String& id, int voices)
    : VoiceEffectProcessor (mc, id, voices),
      BaseHarmonicFilter (mc),
      numVoices (juce::jlimit (0, maxNumVoices, voices)),
      banks (std::make_unique<std::array<HarmonicBandBank, maxNumVoices + 1>>())
{
    for (const auto* attributeId : attributeIds)
        addParameterName (attributeId);

    addEditorStateId (crossfadeChainStateId);
    // getChildProcessor hands this chain out as index 0, and it has to be added before the setup
    // is completed.
    getModulationChains().addChain (this, crossfadeChainId, BufferedModulatorChain::Normal, Modulation::GainMode);
    completeModulationChainSetup();
}

HarmonicFilter::~HarmonicFilter() = default;

Processor* HarmonicFilter::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* HarmonicFilter::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

HarmonicBandBank& HarmonicFilter::getBank (int voiceIndex) noexcept
{
    // With 8 voices, index 7 uses bank 7, while 8 or -1 goes to the spare in slot 256, so no index
    // reads outside the array.
    return (*banks)[(size_t) (isSpare (voiceIndex) ? maxNumVoices : voiceIndex)];
}

void HarmonicFilter::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // A rate of zero or below leaves the banks at the rate they had.
    if (newSampleRate > 0.0)
        for (int v = 0; v < numVoices; ++v)
            (*banks)[(size_t) v].setSampleRate (newSampleRate);
}

void HarmonicFilter::startVoice (int voiceIndex, const TovelEvent& noteOn)
{
    VoiceEffectProcessor::startVoice (voiceIndex, noteOn);
    // The newest note takes over the crossfade display from whichever voice had it.
    lastStartedVoice = voiceIndex;
    startBank (getBank (voiceIndex), noteOn, isSpare (voiceIndex));
}

void HarmonicFilter::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // One value, taken at the chunk's first sample, holds for the whole chunk.
    const float c = getCrossfadeAt (*this, startSample);

    // Only one voice feeds the display, so the mix pack shows a single note's blend.
    if (voiceIndex == lastStartedVoice)
        setCrossfadeValue (c);

    renderBank (getBank (voiceIndex), buffer, startSample, numSamples, c, isSpare (voiceIndex));
}

juce::ValueTree HarmonicFilter::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    exportHarmonicState (v);
    return v;
}

void HarmonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreHarmonicState (*this, v);
}

} // namespace tovel
