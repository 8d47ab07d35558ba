#include "NoiseSynth.h"

#include "core/effects/EffectProcessorChain.h"

namespace tovel
{

std::atomic<juce::uint64> NoiseSynth::sequencePosition { 0 };

NoiseSynth::NoiseSynth (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices)
{
    for (int i = 0; i < numVoices; ++i)
        addVoice (new NoiseVoice (this));

    addSound (new NoiseSound());
    finaliseModulationChains();

    // Noise has no pitch.
    if (auto* pitch = getPitchChain())
        pitch->setBypassed (true);
}

const juce::Identifier NoiseSynth::getTypeId() const
{
    static const juce::Identifier typeId ("Noise");
    return typeId;
}

void NoiseSynth::fillWithNoise (float* data, int numSamples) noexcept
{
    // One atomic step per block claims a stretch of the sequence: no lock on the audio thread
    // (the C library's generator takes one), and audio threads rendering side by side never
    // share values.
    const auto first = sequencePosition.fetch_add ((juce::uint64) numSamples, std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        // A SplitMix64 step: a well-mixed value from any position in the sequence.
        juce::uint64 z = (first + (juce::uint64) i + 1) * 0x9e3779b97f4a7c15ull;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;

        // 24 bits fit a float exactly, so the largest value stays below 1.
        data[i] = (float) (z >> 40) * (1.0f / 8388608.0f) - 1.0f;
    }
}

//==============================================================================
void NoiseVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
    setUptimeDelta (1.0);
    setBaseUptimeDelta (1.0);
}

void NoiseVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = getOwnerSynth();
    auto* left = getVoiceBuffer().getWritePointer (0, startSample);

    NoiseSynth::fillWithNoise (left, numSamples);
    setUptime (getUptime() + getUptimeDelta() * numSamples);

    if (const float* gainValues = owner->getVoiceGainValues())
        juce::FloatVectorOperations::multiply (left, gainValues + startSample, numSamples);
    else
        juce::FloatVectorOperations::multiply (left, owner->getConstantGainModValue(), numSamples);

    getVoiceBuffer().copyFrom (1, startSample, getVoiceBuffer(), 0, startSample, numSamples);

    owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), getVoiceBuffer(), startSample, numSamples);
}

} // namespace tovel
