/*
 * Renders an effect that treats its sound generator's signal as one voice, so its modulation
 * chains run on voice 0 only. renderNextBlock computes the modulation values for the whole stretch
 * first, then hands the signal to applyEffect in pieces.
 */
#include "core/effects/MonophonicEffectProcessor.h"

namespace tovel
{

MonophonicEffectProcessor::MonophonicEffectProcessor (MainController* mc, const juce::String& id)
    : EffectProcessor (mc, id, 1)
{
}

MonophonicEffectProcessor::~MonophonicEffectProcessor() = default;

void MonophonicEffectProcessor::startMonophonicVoice (const TovelEvent&)
{
    forEachModulationEntry ([] (BufferedModulatorChain& e) { e.startVoice (0); });
}

void MonophonicEffectProcessor::stopMonophonicVoice()
{
    forEachModulationEntry ([] (BufferedModulatorChain& e) { e.stopVoice (0); });
}

void MonophonicEffectProcessor::resetMonophonicVoice()
{
    forEachModulationEntry ([] (BufferedModulatorChain& e) { e.resetVoice (0); });
}

void MonophonicEffectProcessor::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    calculateModulationValues (startSample, numSamples);

    int position = startSample;
    int remaining = numSamples;

    // The condition means at least one full piece is left. A stretch of two pieces and 5 samples
    // gives two full calls and one of 5; an exact multiple leaves no rest, and an empty stretch
    // never reaches applyEffect.
    while (remaining > EffectPieces::maxPieceLength - 1)
    {
        applyEffect (buffer, position, EffectPieces::maxPieceLength);
        position += EffectPieces::maxPieceLength;
        remaining -= EffectPieces::maxPieceLength;
    }

    if (remaining > 0)
        applyEffect (buffer, position, remaining);
}

juce::Path MonophonicEffectProcessor::getSymbolPath() const
{
    // One voice on a bus line.
    juce::Path p;
    p.addRoundedRectangle (0.2f, 0.35f, 0.6f, 0.3f, 0.05f);
    p.startNewSubPath (0.0f, 0.5f);
    p.lineTo (1.0f, 0.5f);
    return p;
}

} // namespace tovel
