#pragma once

#include "core/controller/TempoListener.h"
#include "core/modulation/ModChainSlotList.h"
#include "core/modulation/TimeVariantModulator.h"
#include "resources/AudioSampleProcessor.h"
#include "tools/SpinLockedCounter.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>

namespace tovel
{

/** The audio-file envelope: a monophonic modulation signal read from an audio file.

    It reads the loaded file (or its range) at a controllable speed, takes each sample's
    magnitude relative to the range's peak and turns it into a control value, directly, as a
    ramp towards the peak of the previous window, or through an attack/release follower; then
    smooths, offsets and scales it (clamped to 0..1). Note-ons restart the reading (only the
    first of overlapping notes with legato), the speed can follow the tempo so that the range
    spans 1 to 16 quarter notes, and the "Frequency Modulation" chain scales it per note.

    Invariants: without a loaded file (or with an empty range) every value is 1.0; the reading
    position stays inside the range length, so days of playback never read past the buffer;
    every output value is finite and within 0..1.

    Threads: attributes are plain atomic stores from any thread (a new ramp length resizes the
    window under the file lock); loading runs on the message or loading thread under the file
    lock; blocks, events and the tempo callback run on the audio thread, which only try-locks
    the file lock (a block that finds it taken repeats the last value) and allocates nothing.
*/
class AudioFileEnvelope : public TimeVariantModulator,
                          public AudioSampleProcessor,
                          public TempoListener
{
public:
    enum Parameters
    {
        Legato = 0,
        SmoothTime,
        Mode,
        AttackTime,
        ReleaseTime,
        Gain,
        Offset,
        RampLength,
        SyncMode,
        numParameters
    };

    /** The ways a read sample becomes a value; other mode values give a constant 1.0. */
    enum EnvelopeFollowerMode
    {
        SimpleLP = 1,
        RampedAverage,
        AttackRelease
    };

    /** The range spans this many quarter notes (other values count as one quarter). */
    enum SyncToHostMode
    {
        FreeRunning = 1,
        OneBeat,
        TwoBeats,
        OneBar,
        TwoBars,
        FourBars
    };

    enum InternalChains
    {
        IntensityChain = 0,
        FrequencyChain,
        numInternalChains
    };

    enum EditorStates
    {
        IntensityChainShown = Processor::numEditorStates,
        FrequencyChainShown,
        numEditorStates
    };

    /** The longest ramp window in control-rate values (about 22 s at 48 kHz); longer requests
        are clamped so a hostile value never allocates gigabytes. */
    static constexpr int maxRampLength = 1 << 17;

    /** [message or loading thread] Builds both internal chains and listens to the tempo. May
        allocate. */
    AudioFileEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~AudioFileEnvelope() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("AudioFileEnvelope");
        return typeId;
    }

    juce::String getName() const override { return "Audio File Envelope"; }
    juce::String getDescription() const override { return "deprecated"; }

    //==============================================================================
    /** [any thread] Wait-free, except RampLength, which resizes the window under the file lock
        (may allocate). Values that are not finite and unknown indices are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    /** The stored values; -1 for an unknown index. */
    float getAttribute (int index) const override;

    /** 1.0 for every index. */
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] Under the file lock: the control rate, the work buffers, the chains,
        the smoother, the follower, the pitch ratio and the sync ratio. May allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    //==============================================================================
    /** [audio thread] Every event reaches both chains; a note-on restarts the reading (legato:
        only when no note is held), a note-off stops the chains (legato: with the last note). */
    void handleEvent (const TovelEvent& e) override;

    /** [audio thread] Writes numValues control-rate values from startIndex on. Try-locks the
        file lock; no allocation. */
    void calculateBlock (int startIndex, int numValues) override;

    /** [audio thread] Recomputes the sync ratio. Wait-free. */
    void tempoChanged (double newTempo) override;

    //==============================================================================
    int getNumInternalChains() const override { return numInternalChains; }
    Processor* getChildProcessor (int index) override { return modChains.getChain (index); }
    const Processor* getChildProcessor (int index) const override { return modChains.getChain (index); }
    int getNumChildProcessors() const override { return numInternalChains; }

    //==============================================================================
    /** The base properties, the nine attributes, then the audio file and its range. May
        allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The audio file and range first, then the nine attributes (0 when missing). May
        allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** The reading position in samples since the range start (0 <= position < range length);
        a restart (note-on, new file or range) takes effect at the next block. */
    double getReadingPosition() const noexcept { return position; }

    /** [audio thread] Moves the reading position (wrapped into the range). */
    void setReadingPosition (double newPosition) noexcept;

    double getSyncRatio() const noexcept { return syncRatio.load (std::memory_order_relaxed); }
    double getPitchRatio() const noexcept { return pitchRatio.load (std::memory_order_relaxed); }
    float getPeak() const noexcept { return peak.load (std::memory_order_relaxed); }

    /** The follower's attack and release coefficients (-1 until the first prepare). */
    double getAttackCoefficient() const noexcept { return attackCoefficient.load (std::memory_order_relaxed); }
    double getReleaseCoefficient() const noexcept { return releaseCoefficient.load (std::memory_order_relaxed); }

    /** The last value written (before the intensity chain). */
    float getCurrentValue() const noexcept { return currentValue; }

protected:
    juce::CriticalSection& getFileLock() const override { return fileLock; }
    void newFileLoaded() override { rangeUpdated(); }
    void rangeUpdated() override;

private:
    void updateFollowerCoefficients() noexcept;
    void updateSyncRatio() noexcept;
    void updatePitchRatio() noexcept;

    /** The value (before smoothing) for the sample at the current reading position. */
    float nextRawValue (const float* data, int rangeStart, float rangePeak) noexcept;

    // Attributes, written from any thread.
    std::atomic<bool> legato { false };
    std::atomic<int> mode { SimpleLP };
    std::atomic<float> attackMs { 50.0f }, releaseMs { 50.0f };
    std::atomic<float> gain { 1.0f }, offset { 0.0f };
    std::atomic<int> rampLength { 1024 };
    std::atomic<int> syncMode { FreeRunning };

    // Derived values.
    std::atomic<double> syncRatio { 1.0 }, pitchRatio { 1.0 };
    std::atomic<double> followerSampleRate { -1.0 };
    std::atomic<double> attackCoefficient { -1.0 }, releaseCoefficient { -1.0 };
    std::atomic<float> peak { 0.0f };
    std::atomic<int> numKeysHeld { 0 };
    std::atomic<bool> restartPending { false };

    // Audio-thread state.
    double position = 0.0;
    float frequencyFactor = 1.0f;
    float currentValue = 1.0f;
    double followerState = 0.0;
    int rampCounter = 0;
    float rampValue = 0.0f, rampTarget = 0.0f, rampStep = 0.0f;
    bool ramping = false;

    OnePoleSmoother smoother;
    SpinLockedCounter displayCounter;
    juce::AudioSampleBuffer rampBuffer { 1, 1024 };

    mutable juce::CriticalSection fileLock;
    ModChainSlotList modChains;

    JUCE_DECLARE_NON_COPYABLE (AudioFileEnvelope)
};

} // namespace tovel
