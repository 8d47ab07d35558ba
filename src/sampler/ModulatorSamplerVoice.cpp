#include "ModulatorSamplerVoice.h"

#include "ModulatorSampler.h"
#include "ModulatorSamplerSound.h"
#include "core/MainController.h"
#include "core/SampleManager.h"

namespace tovel
{

ModulatorSamplerVoice::ModulatorSamplerVoice (ModulatorSynth* ownerSynth)
    : ModulatorSynthVoice (ownerSynth),
      sampler (dynamic_cast<ModulatorSampler*> (ownerSynth)),
      wrappedVoice (ownerSynth->getMainController()->getSampleManager().getGlobalSampleThreadPool())
{
}

ModulatorSamplerVoice::~ModulatorSamplerVoice() = default;

void ModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
    currentSound = dynamic_cast<ModulatorSamplerSound*> (sound);
}

void ModulatorSamplerVoice::calculateBlock (int startSample, int numSamples)
{
    voiceBuffer.clear (startSample, numSamples);
}

void ModulatorSamplerVoice::prepareToPlay (int samplesPerBlock, double sampleRate)
{
    ModulatorSynthVoice::prepareToPlay (samplesPerBlock, sampleRate);
}

void ModulatorSamplerVoice::resetVoice()
{
    wrappedVoice.resetVoice();
    ModulatorSynthVoice::resetVoice();
}

void ModulatorSamplerVoice::setNonRealtime (bool) {}
void ModulatorSamplerVoice::setLoaderBufferSize (int) {}
float ModulatorSamplerVoice::getDiskUsage() { return 0.0f; }
juce::int64 ModulatorSamplerVoice::getStreamingBufferSize() const { return 0; }
void ModulatorSamplerVoice::setStreamingBufferDataType (bool) {}

double ModulatorSamplerVoice::applyConstantPitchFactor (float*, int, int numSamples, double ratio) noexcept { return numSamples * ratio; }
int ModulatorSamplerVoice::calculateSampleStartOffset (const ModulatorSamplerSound*) const noexcept { return 0; }
double ModulatorSamplerVoice::calculatePitchRatio (int, const ModulatorSamplerSound*) const noexcept { return 1.0; }

//==============================================================================
MultiMicModulatorSamplerVoice::MultiMicModulatorSamplerVoice (ModulatorSynth* ownerSynth, int numMics)
    : ModulatorSamplerVoice (ownerSynth),
      numMicPositions (numMics)
{
}

void MultiMicModulatorSamplerVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSamplerVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
}

void MultiMicModulatorSamplerVoice::calculateBlock (int startSample, int numSamples) { voiceBuffer.clear (startSample, numSamples); }
void MultiMicModulatorSamplerVoice::prepareToPlay (int samplesPerBlock, double sampleRate) { ModulatorSamplerVoice::prepareToPlay (samplesPerBlock, sampleRate); }
void MultiMicModulatorSamplerVoice::resetVoice() { ModulatorSamplerVoice::resetVoice(); }
void MultiMicModulatorSamplerVoice::setNonRealtime (bool) {}
void MultiMicModulatorSamplerVoice::setLoaderBufferSize (int) {}
float MultiMicModulatorSamplerVoice::getDiskUsage() { return 0.0f; }
juce::int64 MultiMicModulatorSamplerVoice::getStreamingBufferSize() const { return 0; }
void MultiMicModulatorSamplerVoice::setStreamingBufferDataType (bool) {}

} // namespace tovel
