#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"

#include <atomic>

namespace tovel
{

/** The simplest sound generator: every voice plays white noise, shaped only by the gain chain and
    the voice effects. It has no attributes of its own and no pitch (its pitch chain is bypassed).

    All voices of all noise generators draw from one process-wide sequence, so two voices started
    together do not play the same noise.
*/
class NoiseSynth : public ModulatorSynth
{
public:
    /** [message or loading thread] May allocate. */
    NoiseSynth (MainController* mc, const juce::String& id, int numVoices);

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Noise Generator"; }
    juce::String getDescription() const override { return "A simple noise generator."; }

    /** [audio thread, wait-free] Fills the array with the next values of the process-wide
        sequence, each in [-1, 1). */
    static void fillWithNoise (float* data, int numSamples) noexcept;

private:
    static std::atomic<juce::uint64> sequencePosition;
};

/** The one sound of a noise generator: every note, channel and velocity. */
class NoiseSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A voice that plays mono white noise on both channels. */
class NoiseVoice : public ModulatorSynthVoice
{
public:
    explicit NoiseVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner) {}

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;
};

} // namespace tovel
