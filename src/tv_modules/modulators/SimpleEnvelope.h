#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/modulation/ModulatorChain.h"

#include <atomic>

namespace tovel
{

/** The most simple envelope (only attack and release).

    A per-voice attack/release envelope: it rises from its current value to 1.0, holds 1.0 while
    the note is held and falls to 0 after the note-off, along straight lines (linear mode, the
    initial setting) or exponential curves. One voice-start chain scales the attack time per
    voice. One step per control-rate value (one per 8 samples).

    Threads: events, voices and blocks run on the audio thread and allocate nothing; the
    attribute setters run on any thread and store plain values without locks.
*/
class SimpleEnvelope : public EnvelopeModulator
{
public:
    enum SpecialParameters
    {
        Attack = EnvelopeModulator::numParameters,
        Release,
        LinearMode,
        numEnvelopeParameters
    };

    enum InternalChains
    {
        AttackChain = 0,
        numInternalChains
    };

    enum EditorStates
    {
        AttackChainShown = Processor::numEditorStates,
        numEditorStates
    };

    enum EnvelopeState
    {
        attackState = 0,
        sustainState,
        retriggerState,
        releaseState,
        idleState
    };

    /** The per-voice state; one per voice plus the shared monophonic one (voice index -1). */
    struct SimpleEnvelopeState : public StageState<idleState, releaseState>
    {
        using StageState::StageState;

        float linearAttackStep = 1.0f;
        float attackCoef = 0.0f;
        float attackBase = 1.3f;
    };

    /** [message or loading thread] Builds the attack-time chain and one state per voice.
        May allocate. */
    SimpleEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~SimpleEnvelope() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("SimpleEnvelope");
        return typeId;
    }

    juce::String getName() const override { return "Simple Envelope"; }
    juce::String getDescription() const override { return "The most simple envelope (only attack and release)."; }

    //==============================================================================
    /** Times in ms (negative ones are stored as 0), "LinearMode" on above 0.5. [any thread,
        wait-free] */
    void setInternalAttribute (int index, float newValue) override;

    /** Unknown indices read -1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] The base preparation (with the chain), then the release again for the
        new control rate (the attack's values are made per voice). May allocate (in the chain). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    //==============================================================================
    /** [audio thread] Starts the voice's attack; 0 when the voice's attack takes time, else 1.
        Indices beyond the state list give 0. */
    float startVoice (int voiceIndex) override;

    /** [audio thread] Polyphonic: the voice releases. Monophonic: the shared state releases
        once no note is held. */
    void stopVoice (int voiceIndex) override { releaseVoiceState<SimpleEnvelopeState> (voiceIndex); }

    /** [audio thread] Polyphonic: the voice goes idle at 0. */
    void resetVoice (int voiceIndex) override { resetVoiceState<SimpleEnvelopeState> (voiceIndex); }

    /** [audio thread] Always true while monophonic; else false once the voice is idle. */
    bool isPlaying (int voiceIndex) const override { return isStatePlaying<SimpleEnvelopeState> (voiceIndex); }

    ModulatorState* createModulatorState (int voiceIndex) override;

    /** [audio thread] One value per control-rate step for the current voice (the monophonic
        state while monophonic). */
    void calculateBlock (int startIndex, int numValues) override { calculateStateBlock (startIndex, numValues, &SimpleEnvelope::calculateValues); }

    //==============================================================================
    /** The processor tree, the base properties, then "Attack", "Release" and "LinearMode". */
    juce::ValueTree exportAsValueTree() const override;

    /** Missing times read 0; a missing "LinearMode" is on. The mode is stored without
        recomputing the release, which follows it at the next preparation or Release or
        LinearMode change. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    static float load (const std::atomic<float>& v) noexcept { return v.load (std::memory_order_relaxed); }
    static void store (std::atomic<float>& v, float x) noexcept { v.store (x, std::memory_order_relaxed); }

    void calculateValues (SimpleEnvelopeState& s, float* out, int numValues);
    float step (SimpleEnvelopeState& s) const noexcept;
    float attackStep (SimpleEnvelopeState& s) const noexcept;

    void updateRelease() noexcept;

    /** exp(-ln((1 + r) / r) / (t x control rate x 0.001)); 0 for no time. */
    static float calcCoefficient (double controlRate, double timeMs, double ratio) noexcept;

    std::atomic<float> attack { 5.0f };
    std::atomic<float> release { 10.0f };
    std::atomic<bool> linearMode { true };

    std::atomic<float> releaseStep { 1.0f };
    std::atomic<float> releaseCoef { 0.0f }, releaseBase { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (SimpleEnvelope)
};

} // namespace tovel
