#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/modulation/ModulatorChain.h"

#include <array>
#include <atomic>

namespace tovel
{

/** A envelope modulator with five states

    The engine's main per-voice envelope: attack (curved), hold, decay and release (exponential)
    around a sustain level, advancing one step per control-rate value (one per 8 samples). Five
    voice-start chains scale the attack time, attack level, decay time, sustain level and release
    time of each voice; their values are taken when the voice starts, so time changes apply to
    the next voice while a Sustain change acts at once (gliding over one block).

    Levels are written and read in decibels and stored as gains; times are in milliseconds.

    Threads: events, voices and blocks run on the audio thread and allocate nothing; the
    attribute setters run on any thread and store plain values without locks (a value changed
    during a block is picked up at its next use). The display state is written on the audio
    thread and polled by the editor graph.
*/
class AhdsrEnvelope : public EnvelopeModulator
{
public:
    enum SpecialParameters
    {
        Attack = EnvelopeModulator::numParameters,
        AttackLevel,
        Hold,
        Decay,
        Sustain,
        Release,
        AttackCurve,
        DecayCurve,
        EcoMode,
        numEnvelopeParameters
    };

    enum InternalChains
    {
        AttackTimeChain = 0,
        AttackLevelChain,
        DecayTimeChain,
        SustainLevelChain,
        ReleaseTimeChain,
        numInternalChains
    };

    enum EditorStates
    {
        AttackTimeChainShown = Processor::numEditorStates,
        AttackLevelChainShown,
        DecayTimeChainShown,
        SustainLevelChainShown,
        ReleaseTimeChainShown,
        numEditorStates
    };

    /** The stages of a voice (also the values of the display state). */
    enum EnvelopeState
    {
        attackState = 0,
        holdState,
        decayState,
        sustainState,
        retriggerState,
        releaseState,
        idleState
    };

    /** The per-voice state; one per voice plus the shared monophonic one (voice index -1). */
    struct AhdsrEnvelopeState : public StageState<idleState, releaseState>
    {
        AhdsrEnvelopeState (int voiceIndex, const AhdsrEnvelope* ownerEnvelope);

        const AhdsrEnvelope* owner;

        int holdCounter = 0;

        /** The voice-start values of the five chains, in chain order. */
        std::array<float, numInternalChains> modValues { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

        float attackLevel = 1.0f;

        /** What the attack aims at: the attack level, or the sustain level when that is higher
            (the attack then ends in sustain). */
        float attackPeak = 1.0f;

        float attackCoef = 0.0f, attackBase = 1.0f;
        float decayCoef = 0.0f, decayBase = 0.0f;
        float releaseCoef = 0.0f, releaseBase = 0.0f;
        float lastSustainValue = 1.0f;
    };

    /** [message or loading thread] Builds the five voice-start chains and one state per
        voice. May allocate. */
    AhdsrEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~AhdsrEnvelope() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("AHDSR");
        return typeId;
    }

    juce::String getName() const override { return "AHDSR Envelope"; }
    juce::String getDescription() const override { return "A envelope modulator with five states"; }

    //==============================================================================
    /** Times in ms, levels in dB (-100 and below read as a gain of 0), curves 0..1. "EcoMode"
        ignores writes. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override;

    /** Levels read in dB (floored at -100); "EcoMode" reads 1.0; unknown indices -1. */
    float getAttribute (int index) const override;

    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] The base preparation (with the chains), then everything derived from
        the control rate. May allocate (in the chains). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] The base handling (with the chains); while monophonic, no held note left
        starts the release. */
    void handleEvent (const TovelEvent& e) override;

    //==============================================================================
    /** [audio thread] Starts (or, monophonic with retrigger, continues) the voice's attack and
        returns its first value. Indices beyond the state list give 0. */
    float startVoice (int voiceIndex) override;

    /** [audio thread] Polyphonic: the voice releases. Monophonic: nothing (held notes decide). */
    void stopVoice (int voiceIndex) override;

    /** [audio thread] Polyphonic: the voice goes idle at 0. */
    void resetVoice (int voiceIndex) override;

    /** [audio thread] Always true while monophonic; else false once the voice is idle. */
    bool isPlaying (int voiceIndex) const override { return isStatePlaying<AhdsrEnvelopeState> (voiceIndex); }

    ModulatorState* createModulatorState (int voiceIndex) override;

    /** [audio thread] One value per control-rate step for the current voice (the monophonic
        state while monophonic). */
    void calculateBlock (int startIndex, int numValues) override { calculateStateBlock (startIndex, numValues, &AhdsrEnvelope::calculateValues); }

    /** [audio thread] True in a sustain whose level stays within the step threshold: the
        block is the sustain level (what calculateBlock would fill it with). */
    bool calculateSteadyBlock (int numValues, float& value) noexcept override;

    /** [audio thread] calculateSteadyBlock on the voice's own state while polyphonic: the
        display, which follows another voice, is left alone. */
    bool calculateSteadyVoiceBlock (int voiceIndex, int numValues, float& value) noexcept override;

    /** [audio thread] The polyphonic voices' steady steps, each on its own state. */
    bool calculateSteadyVoiceBlocks (const int* voiceIndices, int numVoices, int numValues, float* values, uint8_t* held) noexcept override;

    //==============================================================================
    /** The processor tree, the base properties, then "AttackCurve", "DecayCurve", "Attack",
        "AttackLevel", "Hold", "Decay", "Sustain", "Release" and "EcoMode". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** Missing curves read 1.0, every other missing property 0. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** The state the editor graph shows (an EnvelopeState) and the main controller's uptime in
        seconds when it changed. [any thread] */
    int getDisplayState() const noexcept { return displayState.load (std::memory_order_relaxed); }
    double getDisplayStateTime() const noexcept { return displayStateTime.load (std::memory_order_relaxed); }

    /** The attack curve base b derived from "AttackCurve" and the target ratio r derived from
        "DecayCurve" (the editor graph draws with them). [any thread] */
    float getAttackCurveBase() const noexcept { return attackCurveBase.load (std::memory_order_relaxed); }
    float getTargetRatio() const noexcept { return targetRatio.load (std::memory_order_relaxed); }

private:
    static float load (const std::atomic<float>& v) noexcept { return v.load (std::memory_order_relaxed); }
    static void store (std::atomic<float>& v, float x) noexcept { v.store (x, std::memory_order_relaxed); }

    void calculateValues (AhdsrEnvelopeState& s, float* out, int numValues);

    /** The steady block of a sustain whose level holds: advances s and sets value. */
    bool takeSteadyBlock (AhdsrEnvelopeState& s, int numValues, float& value) const noexcept;

    /** The display state follows the state's stage (for the voice the display shows). */
    void updateDisplayState (const AhdsrEnvelopeState& s) noexcept;

    /** One step of the state machine. */
    float step (AhdsrEnvelopeState& s) const noexcept;
    float attackStep (AhdsrEnvelopeState& s) const noexcept;
    float holdStep (AhdsrEnvelopeState& s) const noexcept;
    float decayStep (AhdsrEnvelopeState& s) const noexcept;

    float getSustainTarget (const AhdsrEnvelopeState& s) const noexcept { return load (sustain) * s.modValues[SustainLevelChain]; }

    void setDisplayState (int newState) noexcept;

    void setAttackCurve (float curve) noexcept;
    void updateDecay() noexcept;
    void updateRelease() noexcept;
    void updateHoldLength() noexcept;

    /** The factor per step with which a distance of 1 + r shrinks to r over timeMs at the
        control rate; 0 for no time. */
    static float calcCoefficient (double controlRate, double timeMs, double ratio) noexcept;

    // Attribute values (times in ms, levels as gains) and what is derived from them; written
    // by the setters on any thread, read by the audio thread.
    std::atomic<float> attack { 20.0f };
    std::atomic<float> attackLevel { 1.0f };
    std::atomic<float> hold { 10.0f };
    std::atomic<float> holdLength { 0.0f };
    std::atomic<float> decay { 300.0f };
    std::atomic<float> sustain { 1.0f };
    std::atomic<float> release { 20.0f };
    std::atomic<float> attackCurve { 0.0f };
    std::atomic<float> attackCurveBase { 0.01f };
    std::atomic<float> decayCurve { 0.0f };
    std::atomic<float> targetRatio { 1e-7f };
    std::atomic<float> decayCoef { 0.0f }, decayBase { 0.0f };
    std::atomic<float> releaseCoef { 0.0f }, releaseBase { 0.0f };

    std::atomic<int> displayState { idleState };
    std::atomic<double> displayStateTime { 0.0 };

    JUCE_DECLARE_NON_COPYABLE (AhdsrEnvelope)
};

} // namespace tovel
