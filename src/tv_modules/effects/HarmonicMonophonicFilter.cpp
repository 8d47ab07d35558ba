/*
 * Filters the summed signal through a single bank that is retuned whenever a note starts.
 * startMonophonicVoice and applyEffect work on that same bank, so a new note takes it over from
 * the previous one. The shared BaseHarmonicFilter code does the tuning, blending and rendering,
 * and this class connects it to the monophonic effect's callbacks and saved state.
 */
#include "HarmonicMonophonicFilter.h"

namespace tovel
{

HarmonicMonophonicFilter::HarmonicMonophonicFilter (MainController* mc, const juce::String& id)
    : MonophonicEffectProcessor (mc, id),
      BaseHarmonicFilter (mc)
{
    for (const auto* attributeId : attributeIds)
        addParameterName (attributeId);

    addEditorStateId (crossfadeChainStateId);
    // Added first, so it is chain 0, the one getChildProcessor returns.
    getModulationChains().addChain (this, crossfadeChainId, BufferedModulatorChain::Normal, Modulation::GainMode);
    completeModulationChainSetup();
}

HarmonicMonophonicFilter::~HarmonicMonophonicFilter() = default;

juce::Path HarmonicMonophonicFilter::getSymbolPath() const
{
    // A comb of peaks that shrink with the harmonic number.
    juce::Path p;
    p.startNewSubPath (0.0f, 1.0f);

    for (int i = 0; i < 5; ++i)
    {
        // Peaks sit at x = 0.1, 0.3, 0.5, 0.7 and 0.9. Since y grows downwards, the first tip at
        // 0.1 is the tallest and the last at 0.7 the shortest.
        const float x = 0.1f + 0.2f * (float) i;
        p.lineTo (x - 0.05f, 1.0f);
        p.lineTo (x, 0.1f + 0.15f * (float) i);
        p.lineTo (x + 0.05f, 1.0f);
    }

    p.lineTo (1.0f, 1.0f);
    return p;
}

Processor* HarmonicMonophonicFilter::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* HarmonicMonophonicFilter::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

void HarmonicMonophonicFilter::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MonophonicEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // Without a usable rate the bank keeps its earlier one.
    if (newSampleRate > 0.0)
        bank.setSampleRate (newSampleRate);
}

void HarmonicMonophonicFilter::startMonophonicVoice (const TovelEvent& noteOn)
{
    MonophonicEffectProcessor::startMonophonicVoice (noteOn);
    // The last argument is the spare flag, which is false here and in applyEffect because the one
    // bank is a regular one.
    startBank (bank, noteOn, false);
}

void HarmonicMonophonicFilter::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    const float c = getCrossfadeAt (*this, startSample);
    // No voice check is needed before updating the display, as there is just one bank to show.
    setCrossfadeValue (c);
    renderBank (bank, buffer, startSample, numSamples, c, false);
}

juce::ValueTree HarmonicMonophonicFilter::exportAsValueTree() const
{
    auto v = MonophonicEffectProcessor::exportAsValueTree();
    exportHarmonicState (v);
    return v;
}

void HarmonicMonophonicFilter::restoreFromValueTree (const juce::ValueTree& v)
{
    MonophonicEffectProcessor::restoreFromValueTree (v);
    restoreHarmonicState (*this, v);
}

} // namespace tovel
