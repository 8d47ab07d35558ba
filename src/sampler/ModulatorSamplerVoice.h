#pragma once

#include "StreamingSamplerVoice.h"
#include "core/synths/ModulatorSynthVoice.h"

namespace tovel
{

class ModulatorSampler;
class ModulatorSamplerSound;

/** A voice of the sampler: plays one sampler sound through a streaming voice, computes the pitch
    ratio from the note and root note, and applies the sound's gain, pan, normalisation, velocity
    crossfade and the group crossfade.

    The voice base (ModulatorSynthVoice) keeps the position (uptime), the ratio (uptime delta) and
    the start ratio; before each block it sets the ratio to the start ratio times the constant
    pitch modulation. This voice multiplies in the sound's pitch factor, hands the ratio (and the
    per-sample pitch values, if any) to the streaming voice, lets it render into the stereo voice
    buffer and applies the gains.

    Threads: start, block and reset on the audio thread (no allocation, no file access unless the
    loaders run synchronously for an offline render); construction, preparation and the loader
    settings on the message or loading thread from the sampler's deferred work while the voices
    are stopped.
*/
class ModulatorSamplerVoice : public ModulatorSynthVoice
{
public:
    /** The streaming voice's loader runs on the sample manager's "Sample Loading Thread"; it
        renders blocks that cross a streaming buffer in the sampler's shared scratch buffer.
        [message or loading thread] Allocates (the loader's buffers). */
    explicit ModulatorSamplerVoice (ModulatorSynth* ownerSynth);
    ~ModulatorSamplerVoice() override;

    /** Starts the sound (a ModulatorSamplerSound) at the note's ratio and start offset. A sound
        that cannot stream (missing, wrong kind) leaves the voice silent; it resets after its
        first block. [audio thread] Wait-free, allocates nothing. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;

    /** Renders the stretch into the voice buffer: streaming, voice effects, gains. Resets the
        voice when the streaming voice ended. [audio thread] Wait-free, allocates nothing. */
    void calculateBlock (int startSample, int numSamples) override;

    /** Without voice effects, crossfade groups or the debug logger's sample checks: the streamed
        samples, times the gains, go straight into output (the voice buffer serves only sources
        read in two passes and blocks that swap the streaming buffers). [audio thread] Wait-free,
        allocates nothing. */
    bool calculateBlockInto (juce::AudioBuffer<float>& output, int startSample, int numSamples) override;

    /** The sampler's pass over its active voices in a stretch whose voices may add straight into
        its internal buffer (ModulatorSampler::rendersVoicesDirectly, two channels or more): each
        voice's block as renderNextBlock renders it, with the direct path and the prefetches
        called without the virtual levels. [audio thread] Wait-free, allocates nothing. */
    static void renderDirectVoices (ModulatorSampler& sampler, int startSample, int numSamples);

    /** The voice object with its streaming voice and loader. [audio thread] Wait-free. */
    void prefetchStateOf (const ModulatorSynthVoice& later) const noexcept override;
    void prefetchSamples() const noexcept override;

    /** Grows the voice buffer; prepares the streaming voice unless the rate is -1.
        [message or loading thread, voices stopped] May allocate. */
    void prepareToPlay (int samplesPerBlock, double sampleRate) override;

    /** Clears the sampler's display state of this voice, resets the streaming voice(s), then the
        base. [audio thread] Wait-free. */
    void resetVoice() override;

    /** Fills run on the rendering thread (offline rendering). [loading thread, voices stopped] */
    virtual void setNonRealtime (bool isNonRealtime);

    /** The requested streaming buffer size of the loader(s). [loading thread, voices stopped]
        Takes the loader lock; may allocate. */
    virtual void setLoaderBufferSize (int newBufferSize);

    /** The loader's disk usage since the last call (summed over positions); resets it.
        [any thread] Wait-free. */
    virtual float getDiskUsage();

    /** Bytes of the streaming buffers: samples of the first buffer x 4 (summed over positions).
        [any thread] */
    virtual juce::int64 getStreamingBufferSize() const;

    /** Float (single files) or 16-bit (monolith) streaming buffers. [loading thread, voices
        stopped] Takes the loader lock; allocates. */
    virtual void setStreamingBufferDataType (bool shouldBeFloat);

    /** The sampler stores it before each start: 0 .. 1 of the sound's start modulation, or
        minus an offset in samples. [audio thread] */
    void setSampleStartModValue (float v) noexcept { sampleStartModValue = v; }
    float getSampleStartModValue() const noexcept { return sampleStartModValue; }

    ModulatorSamplerSound* getCurrentlyPlayingSamplerSound() const noexcept { return currentSound; }

    /** The gain of the sound's velocity crossfade for the current note. */
    float getVelocityXFadeValue() const noexcept { return velocityXFadeValue; }

    StreamingSamplerVoice& getWrappedVoice() noexcept { return wrappedVoice; }

    /** Without values numSamples x ratio; otherwise the values from startSample on are
        multiplied by the ratio in place (at most 16 each, so the streaming voice reads no
        further than the block advances) and summed. [audio thread] Wait-free. */
    static double applyConstantPitchFactor (float* pitchValues, int startSample, int numSamples, double ratio) noexcept;

    /** The start offset in samples for a stored start value v and a sound's start modulation m:
        v below 0 is -v samples (at most m), else the fraction clamp(v, 0, 1) of m. */
    static int calculateSampleStartOffset (float sampleStartModValue, int sampleStartModulation) noexcept;

protected:
    /** The pitch ratio of a note (1 without pitch tracking or at the root note, at most 16). */
    double calculatePitchRatio (int playedNote, const ModulatorSamplerSound* sound) const noexcept;

    /** Steps 1 and 2 of every start: flags, position and ratio 0, the sound, the velocity
        crossfade; returns the played note (note + transpose). */
    int startCommon (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition);

    /** The gain values, group crossfade values and constant left/right gains over one channel
        pair of the voice buffer. */
    void applyGains (int leftChannel, int startSample, int numSamples, const float* gainValues, const float* fadeValues,
                     float leftGain, float rightGain) noexcept;

    /** The group crossfade values of this voice for the stretch (null: constant) and the
        constant part c of the gains (before the sound's balance). */
    const float* calculateFadeValuesAndConstantGain (int startSample, int numSamples, float& constantGain) noexcept;

    /** The constant the voice's samples are multiplied by: the group's constant gain (1 without
        groups), the gain chain's constant, the sound's gain and normalisation and the velocity
        crossfade. */
    float getConstantGain (float groupGain) const noexcept;

    /** While the debug logger logs: the stretch of the channel pair checked for values beyond
        32. */
    void checkRenderedSamples (int leftChannel, int startSample, int numSamples, int location) const;

    ModulatorSampler* sampler;
    ModulatorSamplerSound* currentSound = nullptr;
    float velocityXFadeValue = 1.0f;
    float sampleStartModValue = 0.0f;

    /** False for a voice whose positions render into channel pairs of its voice buffer: the
        sampler's direct pass renders it through renderNextBlock. */
    bool streamsOnePosition = true;

    StreamingSamplerVoice wrappedVoice;

    /** The block's ratio (the sound's pitch factor, the pitch values as absolute ratios) and the
        scratch buffer handed to the streaming voice. */
    void prepareStreamingVoice (int startSample, int numSamples, HybridSampleBuffer* scratch) noexcept;

    /** calculateBlockInto once its checks have passed. */
    void addBlockInto (juce::AudioBuffer<float>& output, int startSample, int numSamples, HybridSampleBuffer* scratch);

    /** renderNextBlock of a voice in the sampler's direct pass. */
    void renderDirectBlock (juce::AudioBuffer<float>& output, int startSample, int numSamples, HybridSampleBuffer* scratch);

    struct DirectVoiceCalls;

    /** Streams into the voice buffer, then voice effects and gains there; resets the voice when
        the streaming voice ended. */
    void renderThroughVoiceBuffer (int startSample, int numSamples);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerVoice)
};

/** A voice of a sampler with several microphone positions: one streaming voice per position,
    position i rendering into channels 2i and 2i + 1 of the voice buffer. A position whose
    streaming sound is missing or purged stays idle; the others play. */
class MultiMicModulatorSamplerVoice : public ModulatorSamplerVoice
{
public:
    /** [message or loading thread] The sampler's deferred voice rebuild adds the streaming voices.
        May allocate. */
    MultiMicModulatorSamplerVoice (ModulatorSynth* ownerSynth, int numMicPositions);

    /** [audio thread] Wait-free. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;

    /** [audio thread] Wait-free; sets the sampler's display position while this is the last
        started voice. */
    void calculateBlock (int startSample, int numSamples) override;

    /** Positions render into their own channel pairs of the voice buffer: never straight into
        the output. */
    bool calculateBlockInto (juce::AudioBuffer<float>&, int, int) override { return false; }

    void prefetchStateOf (const ModulatorSynthVoice& later) const noexcept override;

    /** The mic positions' streaming voices are objects of their own: their state and samples. */
    void prefetchSamples() const noexcept override;

    /** The voice buffer becomes 2 x positions channels of samplesPerBlock samples.
        [message or loading thread] Allocates. */
    void prepareToPlay (int samplesPerBlock, double sampleRate) override;

    void resetVoice() override;

    void setNonRealtime (bool isNonRealtime) override;
    void setLoaderBufferSize (int newBufferSize) override;
    float getDiskUsage() override;
    juce::int64 getStreamingBufferSize() const override;
    void setStreamingBufferDataType (bool shouldBeFloat) override;

    /** Takes ownership of one position's streaming voice. [message or loading thread] */
    void addWrappedVoice (StreamingSamplerVoice* v) { wrappedVoices.add (v); }
    int getNumWrappedVoices() const noexcept { return wrappedVoices.size(); }
    StreamingSamplerVoice* getWrappedVoice (int micPosition) const noexcept { return wrappedVoices[micPosition]; }
    int getNumMicPositions() const noexcept { return numMicPositions; }

private:
    void updateDisplayPosition() noexcept;

    const int numMicPositions;
    juce::OwnedArray<StreamingSamplerVoice> wrappedVoices;
};

} // namespace tovel
