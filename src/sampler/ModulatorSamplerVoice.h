#pragma once

#include "StreamingSamplerVoice.h"
#include "core/ModulatorSynthVoice.h"

namespace tovel
{

class ModulatorSampler;
class ModulatorSamplerSound;

/** A voice of the sampler: plays one sampler sound through a streaming voice, computes the pitch
    ratio from the note and root note, and applies the sound's gain, pan, normalisation, velocity
    crossfade and the group crossfade.

    Threads: start, block and reset on the audio thread (no allocation, no file access);
    preparation and the loader settings from the sampler's deferred work while voices are
    stopped.
*/
class ModulatorSamplerVoice : public ModulatorSynthVoice
{
public:
    /** [message or loading thread] May allocate. */
    explicit ModulatorSamplerVoice (ModulatorSynth* ownerSynth);
    ~ModulatorSamplerVoice() override;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;
    void prepareToPlay (int samplesPerBlock, double sampleRate) override;
    void resetVoice() override;

    virtual void setNonRealtime (bool isNonRealtime);
    virtual void setLoaderBufferSize (int newBufferSize);
    virtual float getDiskUsage();
    virtual juce::int64 getStreamingBufferSize() const;
    virtual void setStreamingBufferDataType (bool shouldBeFloat);

    /** The sampler stores it before each start: 0 .. 1 of the sound's start modulation, or
        minus an offset in samples. */
    void setSampleStartModValue (float v) noexcept { sampleStartModValue = v; }
    float getSampleStartModValue() const noexcept { return sampleStartModValue; }

    ModulatorSamplerSound* getCurrentlyPlayingSamplerSound() const noexcept { return currentSound; }

    /** The gain of the sound's velocity crossfade for the current note. */
    float getVelocityXFadeValue() const noexcept { return velocityXFadeValue; }

    StreamingSamplerVoice& getWrappedVoice() noexcept { return wrappedVoice; }

    /** Without values numSamples x ratio; otherwise the values from startSample on are
        multiplied by the ratio in place and summed, each counted at most 16. [audio thread] */
    static double applyConstantPitchFactor (float* pitchValues, int startSample, int numSamples, double ratio) noexcept;

protected:
    /** Start offset in samples from the stored start value and the sound's start
        modulation. */
    int calculateSampleStartOffset (const ModulatorSamplerSound* sound) const noexcept;

    /** The pitch ratio of a note (1 without pitch tracking or at the root note, at most 16). */
    double calculatePitchRatio (int playedNote, const ModulatorSamplerSound* sound) const noexcept;

    ModulatorSampler* sampler;
    ModulatorSamplerSound* currentSound = nullptr;
    float velocityXFadeValue = 1.0f;
    float sampleStartModValue = 0.0f;
    StreamingSamplerVoice wrappedVoice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerVoice)
};

/** A voice of a sampler with several microphone positions: one streaming voice per position,
    position i rendering into channels 2i and 2i + 1 of the voice buffer. */
class MultiMicModulatorSamplerVoice : public ModulatorSamplerVoice
{
public:
    /** [message or loading thread] The sampler's deferred voice rebuild adds the streaming voices.
        May allocate. */
    MultiMicModulatorSamplerVoice (ModulatorSynth* ownerSynth, int numMicPositions);

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;
    void prepareToPlay (int samplesPerBlock, double sampleRate) override;
    void resetVoice() override;

    void setNonRealtime (bool isNonRealtime) override;
    void setLoaderBufferSize (int newBufferSize) override;
    float getDiskUsage() override;
    juce::int64 getStreamingBufferSize() const override;
    void setStreamingBufferDataType (bool shouldBeFloat) override;

    /** Takes ownership of one position's streaming voice. */
    void addWrappedVoice (StreamingSamplerVoice* v) { wrappedVoices.add (v); }
    int getNumWrappedVoices() const noexcept { return wrappedVoices.size(); }
    StreamingSamplerVoice* getWrappedVoice (int micPosition) const noexcept { return wrappedVoices[micPosition]; }

private:
    const int numMicPositions;
    juce::OwnedArray<StreamingSamplerVoice> wrappedVoices;
};

} // namespace tovel
