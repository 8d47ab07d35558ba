/*
 * Runs an effect on one voice at a time: the voice's modulation values are worked out for the
 * whole stretch first, then the signal goes through applyEffect in short pieces. preVoiceRendering
 * comes before the voices of a stretch, and the start, stop and reset calls hand the voice index
 * to every modulation chain so that its state follows the voice.
 */
#include "core/effects/VoiceEffectProcessor.h"

namespace tovel
{

VoiceEffectProcessor::VoiceEffectProcessor (MainController* mc, const juce::String& id, int numVoices)
    : EffectProcessor (mc, id, numVoices)
{
}

VoiceEffectProcessor::~VoiceEffectProcessor() = default;

void VoiceEffectProcessor::preVoiceRendering (int startSample, int numSamples)
{
    const bool mono = monophonicRendering;

    forEachModulationEntry ([=] (BufferedModulatorChain& e) {
        e.calculateMonophonicValues (startSample, numSamples);

        if (mono)
            e.calculateVoiceValues (0, startSample, numSamples);
    });
}

bool VoiceEffectProcessor::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    forEachModulationEntry ([=] (BufferedModulatorChain& e) {
        e.calculateVoiceValues (voiceIndex, startSample, numSamples);

        if (e.shouldExpandToAudioRate())
            e.expandVoiceValuesToAudioRate (voiceIndex, startSample, numSamples);
    });

    int position = startSample;
    int remaining = numSamples;

    // True while at least one full piece is left: 150 samples give pieces of 64, 64 and 22, while
    // 128 give two and leave nothing for the call below.
    while (remaining > EffectPieces::maxPieceLength - 1)
    {
        applyEffect (voiceIndex, buffer, position, EffectPieces::maxPieceLength);
        position += EffectPieces::maxPieceLength;
        remaining -= EffectPieces::maxPieceLength;
    }

    if (remaining > 0)
        applyEffect (voiceIndex, buffer, position, remaining);

    // Without a tail the answer is false and tailActive keeps its old value.
    if (! hasTail())
        return false;

    // Judged on the processed signal over the whole stretch, not per piece; an empty stretch
    // counts as silent.
    tailActive = numSamples > 0 && ! isSilent (buffer, startSample, numSamples);
    return tailActive;
}

void VoiceEffectProcessor::startVoice (int voiceIndex, const TovelEvent&)
{
    forEachModulationEntry ([voiceIndex] (BufferedModulatorChain& e) { e.startVoice (voiceIndex); });
}

void VoiceEffectProcessor::stopVoice (int voiceIndex)
{
    forEachModulationEntry ([voiceIndex] (BufferedModulatorChain& e) { e.stopVoice (voiceIndex); });
}

void VoiceEffectProcessor::resetVoice (int voiceIndex)
{
    forEachModulationEntry ([voiceIndex] (BufferedModulatorChain& e) { e.resetVoice (voiceIndex); });
}

juce::Path VoiceEffectProcessor::getSymbolPath() const
{
    // Three stacked voices.
    juce::Path p;

    for (int i = 0; i < 3; ++i)
        p.addRoundedRectangle (0.1f + 0.1f * (float) i, 0.1f + 0.25f * (float) i, 0.6f, 0.2f, 0.05f);

    return p;
}

} // namespace tovel
