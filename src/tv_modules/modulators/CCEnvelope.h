#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>
#include <cstdint>

namespace tovel
{

/** deprecated

    The MIDI CC attack envelope: each voice moves linearly from the start level to the end level
    over the hold time, crossfades from the end level to the smoothed controller value over the
    decay time and then follows that value; on the note-off it freezes and the voice ends at
    once. The controller is a MIDI CC (0..127), channel aftertouch (128) or the pitch wheel
    (129), optionally through the controller table.

    Unlike the other envelopes its attributes are numbered from 0 (there is no monophonic mode);
    four voice-start chains scale the levels and the times per voice. The stages step once per
    control-rate value but count their lengths at the audio rate, so a stage lasts eight times
    its milliseconds, as the presets that use it were made with.

    Threads: events, voices and blocks run on the audio thread and allocate nothing; the
    attributes are set from any thread (DefaultValue runs the controller handling on the
    caller's thread); the table is edited on the message thread.
*/
class CCEnvelope : public EnvelopeModulator,
                   public LookupTableProcessor
{
public:
    enum SpecialParameters
    {
        UseTable = 0,
        ControllerNumber,
        SmoothTime,
        DefaultValue,
        StartLevel,
        HoldTime,
        EndLevel,
        FixedNoteOff,
        DecayTime,
        numSpecialParameters
    };

    enum InternalChains
    {
        StartLevelChain = 0,
        HoldChain,
        EndLevelChain,
        DecayChain,
        numInternalChains
    };

    enum Stage
    {
        holdStage = 0,
        decayStage,
        followStage,
        idleStage
    };

    static constexpr int aftertouchController = 128;
    static constexpr int pitchWheelController = 129;
    static constexpr int noDisplayVoice = 2147483647;

    /** The per-voice state. */
    struct CCEnvelopeState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        float startLevel = 1.0f;
        float endLevel = 1.0f;
        int state = idleStage;
        int64_t position = 0;
        int holdLength = 0;
        int decayLength = 0;
        float stoppedValue = 1.0f;
        float value = 1.0f;
    };

    /** [message or loading thread] May allocate. */
    CCEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~CCEnvelope() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Midi CC Attack Envelope"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** Values that are not finite count as 0; times below 0 as 0; the controller number is
        kept within 0..129, the default value within 0..127 and the levels at or below
        +100 dB. [any thread] */
    void setInternalAttribute (int index, float newValue) override;

    /** Unknown indices read -1. */
    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [audio thread, or the caller's thread for DefaultValue] The chains get the event, the
        learn flag takes the first controller source, a matching event moves the input. */
    void handleEvent (const TovelEvent& e) override;

    /** [non-audio thread] May allocate (in the chains). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] Starts the hold stage from the chains' levels and times; returns 0. */
    float startVoice (int voiceIndex) override;

    /** [audio thread] The value freezes and the voice ends. */
    void stopVoice (int voiceIndex) override;

    /** [audio thread] Idle at 0; the frozen value remains what the voice reads. */
    void resetVoice (int voiceIndex) override;

    bool isPlaying (int voiceIndex) const override;

    ModulatorState* createModulatorState (int voiceIndex) override { return new CCEnvelopeState (voiceIndex); }

    /** [audio thread] One step per value for the current voice. */
    void calculateBlock (int startIndex, int numValues) override { calculateStateBlock (startIndex, numValues, &CCEnvelope::calculateValues); }

    /** The base tree, the nine attributes and "ControllerTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The nine attributes (0 when missing; DefaultValue feeds its controller value), then the
        table. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

    /** [any thread] The next controller, aftertouch or pitch-bend event becomes the source. */
    void enableLearnMode() noexcept { learnMode.store (true, std::memory_order_relaxed); }
    bool isLearnModeOn() const noexcept { return learnMode.load (std::memory_order_relaxed); }

    float getInputValue() const noexcept { return inputValue.load (std::memory_order_relaxed); }

private:
    void calculateValues (CCEnvelopeState& s, float* out, int numValues);
    float step (CCEnvelopeState& s) noexcept;
    int lengthInSteps (float ms) const noexcept;

    static float load (const std::atomic<float>& v) noexcept { return v.load (std::memory_order_relaxed); }

    mutable SampleLookupTable table;
    OnePoleSmoother smoother;

    std::atomic<bool> useTable { false }, fixedNoteOff { true }, learnMode { false };
    std::atomic<int> controllerNumber { 1 };
    std::atomic<float> smoothTime { 200.0f }, defaultValue { 0.0f };
    std::atomic<float> startLevelGain { 1.0f }, endLevelGain { 1.0f };
    std::atomic<float> holdTime { 20.0f }, decayTime { 20.0f };

    std::atomic<float> inputValue { 0.0f }, targetValue { 0.0f };
    float smoothedValue = 1.0f;
    int displayVoice = noDisplayVoice;

    JUCE_DECLARE_NON_COPYABLE (CCEnvelope)
};

} // namespace tovel
