#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "core/processors/NonRealtimeProcessor.h"
#include "resources/AudioSampleProcessor.h"
#include "tv_modules/dsp/DelayLine.h"
#include "tv_modules/dsp/MultithreadedConvolver.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

/** The dry and wet level ramps of the convolution effect: per sample
    current = 0.99 current + 0.00999999 target, about 100 samples whatever the rate. The one-pole
    smoother behind the slow mode is kept prepared, but the effect always runs the fast mode.

    The target may be set from any thread (relaxed atomic); apply runs on the audio thread.
*/
class ConvolutionGainSmoother
{
public:
    explicit ConvolutionGainSmoother (float initialTarget) noexcept : targetGain (initialTarget) {}

    void setTargetGain (float g) noexcept { targetGain.store (g, std::memory_order_relaxed); }
    float getTargetGain() const noexcept { return targetGain.load (std::memory_order_relaxed); }
    float getCurrentGain() const noexcept { return currentGain; }

    /** [non-audio thread] takes the smoother's spin lock. */
    void prepare (double sampleRate);

    /** Multiplies both arrays by the ramping gain. [audio thread] no allocation. */
    void apply (float* left, float* right, int numSamples) noexcept;

private:
    std::atomic<float> targetGain;
    float smoothingTimeMs = 200.0f;
    bool fastMode = true;
    float currentGain = 0.0f;
    OnePoleSmoother smoother;
};

/** "Convolution": convolves the stereo signal with an impulse response from the audio-file pool.

    The impulse is prepared on the effect's "Convolution Impulse Calculation" thread: cut to the
    selected range, resampled to the engine rate, optionally darkened (damping, a high cut that
    falls over time), then loaded into one two-stage convolver per channel whose tail partitions
    may run on a "Convolution Background Thread". Every reload fades the wet signal out (1,323
    samples at 44.1 kHz), swaps the impulse and fades it back in; the convolution adds no latency.

    Invariants: the wet signal takes one path, in fades and out of them (predelay, wet ramp, then
    half level), so a reload ends where it started. Without a usable file the effect stays dry.

    Threads: attributes and file hooks arrive on the message, scripting or loading thread; the
    audio thread renders; the loading thread recalculates. The effect lock guards the convolvers
    and the fade state; the audio thread only try-locks it (and renders dry when it cannot), and
    the loading thread holds it only to swap the prepared impulse in.
*/
class ConvolutionEffect : public MasterEffectProcessor,
                          public AudioSampleProcessor,
                          public NonRealtimeProcessor
{
public:
    enum Parameters
    {
        DryGain = 0,
        WetGain,
        Latency,
        ImpulseLength,
        ProcessInput,
        UseBackgroundThread,
        Predelay,
        HiCut,
        Damping,
        FFTType,
        numParameters
    };

    using PredelayLine = DelayLine<4096>;

    /** The wet signal joins the dry one at this level, in fades and out of them. */
    static constexpr float wetLevel = 0.5f;

    /** Tails never grow beyond this partition size, however long the impulse. */
    static constexpr int maxTailBlockSize = 8192;

    /** The longest impulse at the engine rate (about 43 s at 192 kHz, 64 MB for both channels),
        and the largest ratio between the engine rate and the file's rate, either way. A file
        beyond either is refused (reported) and the previous impulse stays. */
    static constexpr int maxImpulseLength = 1 << 23;
    static constexpr double maxRateRatio = 64.0;

    /** [message or loading thread] Creates both convolvers; no thread runs yet. May allocate. */
    ConvolutionEffect (MainController* mc, const juce::String& id);

    /** Stops the loading thread (at most 1000 ms; a running calculation stops at its next
        check), then the convolvers and their background threads. [message thread] */
    ~ConvolutionEffect() override;

    const juce::Identifier getTypeId() const override { return "Convolution"; }
    juce::String getName() const override { return "Convolution Reverb"; }
    juce::String getDescription() const override { return "A convolution reverb effect."; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values that are not numbers change nothing. Gains in decibels (-100 and below silence);
        "Latency", "ImpulseLength", "HiCut", "Damping" and a new "FFTType" recalculate the impulse.
        [message, scripting or loading thread] may take the effect lock, may start a thread. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return true; }

    /** Buffers for the block size; a new sample rate recalculates the impulse. [non-audio
        thread] may allocate, takes the effect lock. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] Convolves, ramps and mixes the two channels. No allocation; try-locks the
        effect lock and renders dry while it is taken or the impulse is being recalculated. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] Forgets the ringing tails and the predelayed signal; keeps the impulse.
        While another thread holds the effect lock the tails are forgotten in the next block
        that gets it. */
    void resetEffect() override;

    /** [audio thread, under the audio lock] Offline rendering runs the tails inline; while
        another thread holds the effect lock the switch waits for the next block that gets it. */
    void nonRealtimeStateChanged (bool isNonRealtime) override;

    /** The master effect tree, the ten attributes, then the file reference and its range. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Asks the loading thread for a new impulse, fading the wet signal out first. [non-audio
        thread] takes the effect lock, may start the loading thread. */
    void scheduleImpulseReload();

    /** Fades the wet signal in or out; nothing when it is already so. [non-audio thread] takes
        the effect lock. */
    void switchProcessing (bool shouldProcess);

    /** True while a reload waits for its fade or runs. [any thread] */
    bool isReloadPending() const noexcept { return loadingThread.reloadPending.load(); }
    bool isRecalculating() const noexcept { return isReloading.load(); }
    bool isFading() const noexcept { return fadeRunning.load(); }
    bool isProcessingEnabled() const noexcept { return processingEnabled.load(); }

    /** Samples of a wet fade at the current rate (1,323 at 44.1 kHz). */
    int getFadeLength() const noexcept;

    /** The loaded impulse's length in samples (0 when none), the tail block size and the last
        thread that ran a tail job, of one channel's convolver. [non-audio thread] takes the effect
        lock. */
    int getImpulseLength() const;
    int getTailBlockSize() const;
    const juce::Thread* getLastTailThread (int channel) const;

    /** Counts finished recalculations (tests and diagnostics). */
    int getNumImpulseCalculations() const noexcept { return numCalculations.load(); }

    /** The lock the convolvers and the fade state live under (tests and diagnostics). */
    juce::CriticalSection& getEffectLock() const noexcept { return effectLock; }

    /** [any thread] Why a file's impulse cannot be used at the engine rate: its rate lies too far
        from the engine's, or it would be longer than maxImpulseLength; empty when it can. */
    static juce::String checkImpulseSize (int rangeLength, double fileRate, double engineRate);

    /** Cuts the range of the source (both ends 0: all of it) into out as two channels (a mono
        source is doubled) at ratio x its length, resampled with a Lagrange interpolator when the
        ratio is not 1. An empty source succeeds and leaves out untouched; false when shouldAbort
        answered true on the way. [loading thread] allocates. */
    static bool extractImpulseRange (const juce::AudioSampleBuffer& source, juce::AudioSampleBuffer& out,
                                     const std::function<bool()>& shouldAbort, juce::Range<int> range, double ratio);

protected:
    juce::CriticalSection& getFileLock() const override { return audioFileLock; }
    void newFileLoaded() override { scheduleImpulseReload(); }
    void rangeUpdated() override { scheduleImpulseReload(); }

private:
    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (ConvolutionEffect& e) : juce::Thread ("Convolution Impulse Calculation"), effect (e) {}
        void run() override;

        ConvolutionEffect& effect;
        std::atomic<bool> reloadPending { false }, restartRequested { false };
    };

    /** Prepares and loads the impulse; false when a restart or exit cut it short. */
    bool rebuildImpulse();

    bool shouldAbortCalculation() const noexcept;

    /** Reports why a new impulse was not loaded and fades the previous one back in. */
    bool keepPreviousImpulse (const juce::String& fileName, const juce::String& why);

    /** [under the effect lock] The reset and the offline switch that found the lock taken. */
    void applyPendingConvolverChanges() noexcept;

    void changeFftType (int newType);
    void renderWet (float* left, float* right, int numSamples) noexcept;
    void renderDry (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) noexcept;

    std::atomic<bool> useBackgroundThread { false }, nonRealtime { false };
    std::atomic<bool> processInput { true };
    int fftType = -1;

    LoadingThread loadingThread { *this };
    mutable juce::CriticalSection audioFileLock;

    ConvolutionGainSmoother wetSmoother { 1.0f }, drySmoother { 0.0f };
    juce::AudioSampleBuffer wetBuffer, inputCopy;

    std::atomic<bool> inputFadeInPending { false }, fadeRunning { false };
    std::atomic<bool> resetPending { false }, offlineSwitchPending { false };
    std::atomic<bool> fadeIn { false }, processingEnabled { true };
    std::atomic<int> fadeCounter { 0 };

    PredelayLine predelayLines[2];
    mutable juce::CriticalSection effectLock;
    std::atomic<bool> isReloading { false };

    std::atomic<float> dryGain { 0.0f }, wetGain { 1.0f };
    std::atomic<int> latency { 0 };
    std::atomic<float> damping { 1.0f }, predelayMs { 0.0f };
    std::unique_ptr<MultithreadedConvolver> convolvers[2];
    std::atomic<float> hiCut { 20000.0f };
    // Copies of the processor's rate and block size for the loading thread, which must not read
    // the processor's own while prepareToPlay writes them.
    std::atomic<double> lastSampleRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };
    std::atomic<int> numCalculations { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConvolutionEffect)
};

} // namespace tovel
