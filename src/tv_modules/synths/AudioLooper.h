#pragma once

#include "core/controller/TempoListener.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "resources/AudioSampleProcessor.h"

#include <atomic>
#include <optional>

namespace tovel
{

/** Plays one audio file from the audio-file pool: every note starts the file (or its range) from
    the beginning, optionally looped, reversed, transposed against a root note, started at a
    random offset and stretched so the sample spans a number of beats of the host tempo. With
    pitch tracking on, a newly loaded file's pitch sets the root note.

    Threads: files load on the message or loading thread under the file lock (the root-note
    detection runs there too and allocates); voices only try-lock it and render silence when a
    load holds it. Tempo changes arrive on the audio thread and compute the sync factor, which
    every voice reads when it starts.
*/
class AudioLooper : public ModulatorSynth,
                    public AudioSampleProcessor,
                    public TempoListener
{
public:
    enum SpecialParameters
    {
        SyncMode = ModulatorSynth::numModulatorSynthParameters,
        LoopEnabled,
        PitchTracking,
        RootNote,
        SampleStartMod,
        Reversed,
        numAudioLooperParameters
    };

    /** Root notes beyond these would play every note at a ratio past 2^±20. */
    static constexpr int minRootNote = -128, maxRootNote = 255;

    /** The longest random start offset: one hour. */
    static constexpr int maxSampleStartMod = 3600 * 1000;

    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    /** [message or loading thread] Registers with the controller's tempo. May allocate. */
    AudioLooper (MainController* mc, const juce::String& id, int numVoices);
    ~AudioLooper() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Audio Loop Player"; }
    juce::String getDescription() const override { return "Plays a single audio sample."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    ProcessorDocumentation* createDocumentation() const override;

    /** The sync factor follows the new rate. [host thread] May allocate (through the base). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] Recomputes the sync factor; allocates nothing. */
    void tempoChanged (double newTempo) override;

    /** How much faster than its own rate the sample plays so that it spans the SyncMode's beats
        (1 for free running or when the tempo, rate or length is unknown). [any thread] */
    float getSyncFactor() const noexcept { return syncFactor.load (std::memory_order_relaxed); }

    /** The beats the whole sample spans for a SyncMode, 0 for free running. */
    static int getBeatsForSyncMode (int mode) noexcept;

    /** [any thread] The display position 0..1 of the most recently started voice, -1 when none
        plays. */
    float getDisplayPosition() const noexcept { return displayPosition.load (std::memory_order_relaxed); }
    void setDisplayPosition (float p) noexcept { displayPosition.store (p, std::memory_order_relaxed); }

    /** The pitch of a signal in hertz, found by dynamic wavelet pitch tracking at an assumed
        rate of 44,100 Hz (scale the result by the true rate / 44,100). Nothing for silence,
        signals shorter than 2 samples or when no two levels agree. [non-audio thread] Allocates. */
    static std::optional<double> detectPitch (const float* signal, int numSamples);

    /** The note whose range holds a frequency, nothing above note 125's range. */
    static std::optional<int> noteForFrequency (double frequency) noexcept;

    bool isReversed() const noexcept { return reversed.load (std::memory_order_relaxed); }
    bool isPitchTrackingEnabled() const noexcept { return pitchTracking.load (std::memory_order_relaxed); }
    int getRootNote() const noexcept { return rootNote.load (std::memory_order_relaxed); }
    int getSampleStartMod() const noexcept { return sampleStartMod.load (std::memory_order_relaxed); }

    /** The loaded file's rate as the voices read it at their start (0 when nothing is loaded).
        [any thread] */
    double getFileSampleRate() const noexcept { return fileSampleRate.load (std::memory_order_relaxed); }

    /** The file lock, for the voices' try-lock. */
    juce::CriticalSection& getFileLock() const override { return fileLock; }

protected:
    void newFileLoaded() override;
    void rangeUpdated() override;

private:
    void refreshSyncFactor() noexcept;
    void detectRootNote();

    mutable juce::CriticalSection fileLock;
    std::atomic<int> syncMode { 1 };
    std::atomic<float> syncFactor { 1.0f };
    std::atomic<bool> reversed { false }, pitchTracking { false };
    std::atomic<int> rootNote { 64 }, sampleStartMod { 0 };
    std::atomic<float> displayPosition { -1.0f };
    std::atomic<double> fileSampleRate { 0.0 };
};

/** The one sound of an audio loop player: every note, channel and velocity. */
class AudioLooperSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A voice that reads the looper's file between its loop points. */
class AudioLooperVoice : public ModulatorSynthVoice
{
public:
    explicit AudioLooperVoice (ModulatorSynth* owner);

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;

    /** The generator's sync factor as it was when the note started. */
    float getSyncFactor() const noexcept { return syncFactor; }

private:
    float syncFactor = 1.0f;
    juce::Random random;
};

} // namespace tovel
