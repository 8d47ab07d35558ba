#pragma once

#include "SampleLoader.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** Plays one StreamingSamplerSound: starts at an offset, advances at a pitch ratio that may change
    for every output sample (capped at 16 at the start), interpolates linearly, and reads first
    from the sound's preload, then from the two buffers its SampleLoader keeps filled.

    The owner (a sampler voice) drives it: it sets the pitch input (uptimeDelta, blockAdvance,
    pitchData) and the start offset, clears the output, calls startNote and renderNextBlock and
    checks isPlaying() after each block. A block that crosses the end of the read buffer is put
    together in the shared temporary buffer; the part a pending fill has not delivered is silent.

    Threads: the audio thread (or an offline renderer) only; it never allocates, locks or reads a
    file unless the loader runs synchronously. prepareToPlay on the message thread.
*/
class StreamingSamplerVoice : public juce::SynthesiserVoice
{
public:
    /** The highest ratio of source samples to output samples any voice plays at: the streaming
        buffers are sized for it. */
    static constexpr double maximumPitchRatio = 16.0;

    /** [message thread] Allocates the loader's buffers. */
    explicit StreamingSamplerVoice (SampleThreadPool* pool);
    ~StreamingSamplerVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    /** Starts the sound at sampleStartOffset with the ratio set before (times the sound's rate
        over the voice's, at most 16). A sound that is not a streaming sound, is missing, has no
        samples or needs the other buffer kind leaves the voice idle. [audio thread] Wait-free. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int currentPitchWheelPosition) override;

    /** Ends at once (no tail) and gives the sound back. [audio thread] Wait-free. */
    void stopNote (float velocity, bool allowTailOff) override;

    /** Writes numSamples samples into channels 0 and 1 from startSample; ends the voice at the
        end of an unlooped sample or when a fill was late. [audio thread] Wait-free. */
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    /** What addNextBlock multiplies the samples by before adding them: per-sample gains indexed
        by output sample (null: none), then each channel's constant. */
    struct Gains
    {
        const float* values = nullptr;
        float left = 1.0f, right = 1.0f;
    };

    /** Adds numSamples samples times the gains into output's first two channels from
        startSample, with the bits of renderNextBlock followed by a multiply by the gain values, a
        multiply by the constant and an add; sources it cannot read in one pass go through scratch
        (two channels, at least startSample + numSamples long). A block that swaps the loader's
        buffers does nothing and returns false: render it with renderNextBlock, which silences the
        whole block when the fill was late. [audio thread] Wait-free. */
    bool addNextBlock (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& scratch, int startSample, int numSamples,
                       const Gains& gains);

    /** Streaming buffers of at least 16 blocks; the voice's sample rate. [message thread] May
        allocate. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Back to idle: position and ratio 0, loader reset, note cleared. [audio thread] Wait-free. */
    void resetVoice();

    //==============================================================================
    /** The owner's pitch input: the constant ratio (before startNote: without the sample-rate
        conversion), the sound samples this block advances, and optional per-sample ratios indexed
        by output sample (null: the constant ratio). */
    void setUptimeDelta (double newDelta) noexcept { uptimeDelta = newDelta; }
    double getUptimeDelta() const noexcept { return uptimeDelta; }
    void setBlockAdvance (double newAdvance) noexcept { blockAdvance = newAdvance; }
    void setPitchData (const float* newPitchData) noexcept { pitchData = newPitchData; }

    /** Where the next start begins (samples from the sound's start). */
    void setSampleStartOffset (int newOffset) noexcept { sampleStartOffset = newOffset; }

    /** The two-channel scratch buffer the owner shares between its voices (see
        prepareTemporaryVoiceBuffer). */
    void setTemporaryVoiceBuffer (HybridSampleBuffer* buffer) noexcept { tempVoiceBuffer = buffer; }

    /** Sizes a shared scratch buffer for blocks up to maxBlockSize (float or 16-bit, matching the
        loaders). [message thread] Allocates. */
    static void prepareTemporaryVoiceBuffer (HybridSampleBuffer& buffer, bool isFloat, int maxBlockSize);

    /** Asks for the cache lines the next block will likely read (at the last block's advance),
        without waiting: found after each block and at the start. [audio thread] Wait-free. */
    void prefetchNextBlock() const noexcept;

    /** Asks the cache for the lines of this voice a block reads, without reading them.
        [audio thread] */
    forcedinline void prefetchState() const noexcept
    {
        prefetchLine (this);
        prefetchLine (&playing);
        prefetchLine (&nextBlockLast);
        loader.prefetchState();
    }

    bool isPlaying() const noexcept { return playing; }

    /** Blocks that needed samples of a fill that had not arrived yet (played as silence). */
    int getNumSilentCrossings() const noexcept { return numSilentCrossings; }
    double getVoiceUptime() const noexcept { return voiceUptime; }

    SampleLoader& getLoader() noexcept { return loader; }

private:
    /** Puts the samples of a block that crosses the read buffer's end into the scratch buffer;
        null when there is no usable scratch buffer. */
    const HybridSampleBuffer* assembleCrossingBlock (const HybridSampleBuffer& read, int index, double need);

    /** Where a block goes: written into its buffer, or (with an add target) multiplied by the
        gains and added into the target's channels. */
    struct AddTarget
    {
        float* left = nullptr;
        float* right = nullptr;
        Gains gains;
    };

    /** Whether the voice at this uptime has read to the end of the read buffer (swapped in at
        lastSwap) and must swap (a sound loaded whole never does): the test after a block, and
        before one that adds. */
    bool swapsAt (double uptime, double lastSwap, const HybridSampleBuffer& read) const noexcept;

    /** The samples the block reads from: the read buffer, or the block assembled across both
        buffers where it reaches the read buffer's end (null when there is none); index and start
        (the fractional position) are where it begins. */
    const HybridSampleBuffer* findBlockSource (const HybridSampleBuffer& read, int& index, float& start);

    /** The 16-bit stereo samples the next block starts at, for prefetchNextBlock (none for
        float data or a voice that ended). The form without arguments runs after a start or a
        swap, and first finds the read buffer's channel data again. */
    void findNextBlock() noexcept;
    void findNextBlock (const HybridSampleBuffer& read, int index) noexcept;

    /** The samples of an adding block from done on, through interpolate. */
    void addRest (const HybridSampleBuffer& read, int index, float p, juce::AudioBuffer<float>& scratch, const AddTarget& target,
                  int startSample, int numSamples, int done) const noexcept;

    void interpolate (const HybridSampleBuffer& source, int index, float startPosition, float* left, float* right,
                      int startSample, int numSamples, const AddTarget* add) const noexcept;

    bool playing = false;
    double voiceUptime = 0.0;
    double uptimeDelta = 0.0;
    double blockAdvance = 0.0;
    const float* pitchData = nullptr;
    int sampleStartOffset = 0;
    HybridSampleBuffer* tempVoiceBuffer = nullptr;
    int numSilentCrossings = 0;
    const int16_t* nextBlockLeft = nullptr;
    const int16_t* nextBlockRight = nullptr;
    int nextBlockLast = 0;

    // The read buffer's 16-bit channel data (right: left's for a mono source), found after each
    // start and swap, the only times the read buffer changes; null for float data.
    const HybridSampleBuffer* readSource = nullptr;
    const int16_t* readLeft = nullptr;
    const int16_t* readRight = nullptr;
    SampleLoader loader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamingSamplerVoice)
};

} // namespace tovel
