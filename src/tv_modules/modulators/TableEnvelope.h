#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/modulation/ModulatorChain.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"

#include <atomic>

namespace tovel
{

/** A Envelope that uses two Tables for the attack and release time.

    A per-voice envelope whose attack and release shapes are drawn as lookup tables: the attack
    plays its table from left to right over the attack time, the sustain holds 1.0, and the
    release plays its table over the release time, scaled by the value reached at the note-off.
    Two voice-start chains stretch the attack and the release per voice. One step per
    control-rate value (one per 8 samples).

    Threads: events, voices and blocks run on the audio thread and allocate nothing; the times
    are set on any thread without locks; the tables are edited on the message thread under their
    own locks while the audio thread reads their values.
*/
class TableEnvelope : public EnvelopeModulator,
                      public LookupTableProcessor
{
public:
    enum SpecialParameters
    {
        Attack = EnvelopeModulator::numParameters,
        Release,
        numEnvelopeParameters
    };

    enum InternalChains
    {
        AttackChain = 0,
        ReleaseChain,
        numInternalChains
    };

    enum EditorStates
    {
        AttackChainShown = Processor::numEditorStates,
        ReleaseChainShown,
        numEditorStates
    };

    enum Tables
    {
        AttackTable = 0,
        ReleaseTable,
        numTables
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
    struct TableEnvelopeState : public StageState<idleState, releaseState>
    {
        using StageState::StageState;

        /** The release from the current value, from the start of the release table. */
        void release() noexcept
        {
            releaseStartValue = value;
            position = 0.0f;
            state = releaseState;
        }

        float attackSpeed = 1.0f;
        float releaseSpeed = 1.0f;
        float releaseStartValue = 1.0f;
        float position = 0.0f;
    };

    /** [message or loading thread] Builds the tables (the release table falls from 1 to
        0), the two chains and one state per voice; the times are in ms. May allocate. */
    TableEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m, float attackTimeMs, float releaseTimeMs);
    ~TableEnvelope() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("TableEnvelope");
        return typeId;
    }

    juce::String getName() const override { return "Table Envelope"; }
    juce::String getDescription() const override { return "A Envelope that uses two Tables for the attack and release time."; }

    //==============================================================================
    /** Times in ms (negative ones are stored as 0); each sets its table's length in control
        steps and input scale. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override;

    /** Unknown indices read -1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] The base preparation (with the chains), then the table lengths for
        the new control rate. May allocate (in the chains). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    //==============================================================================
    /** [audio thread] Starts the voice (monophonic with retrigger: glides to the attack's start
        first) and returns its first value. Indices beyond the state list give 0. */
    float startVoice (int voiceIndex) override;

    /** [audio thread] The release starts from the current value (monophonic: once no note is
        held). */
    void stopVoice (int voiceIndex) override { releaseVoiceState<TableEnvelopeState> (voiceIndex); }

    /** [audio thread] Polyphonic: the voice goes idle at 0 and the indicators show 0. */
    void resetVoice (int voiceIndex) override;

    /** [audio thread] Always true while monophonic; else false once the voice is idle. */
    bool isPlaying (int voiceIndex) const override { return isStatePlaying<TableEnvelopeState> (voiceIndex); }

    ModulatorState* createModulatorState (int voiceIndex) override;

    /** [audio thread] One value per control-rate step for the current voice (the monophonic
        state while monophonic); the table rulers follow the voice started last. */
    void calculateBlock (int startIndex, int numValues) override { calculateStateBlock (startIndex, numValues, &TableEnvelope::calculateValues); }

    //==============================================================================
    /** The processor tree, the base properties, then "Attack", "Release", "AttackTableData"
        and "ReleaseTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** Missing times read 0; each table restores its graph from its text (an empty or missing
        text resets it to the default graph). May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    Table* getTable (int index) const override;
    int getNumTables() const override { return numTables; }

private:
    static float load (const std::atomic<float>& v) noexcept { return v.load (std::memory_order_relaxed); }

    void calculateValues (TableEnvelopeState& s, float* out, int numValues);
    float step (TableEnvelopeState& s) noexcept;

    void updateRulers (const TableEnvelopeState& s) noexcept;

    /** Stores the time and sets the table's length in control steps and its input scale. */
    void setTableTime (std::atomic<float>& time, SampleLookupTable& table, float ms) noexcept;

    mutable SampleLookupTable attackTable, releaseTable;

    std::atomic<float> attack { 20.0f };
    std::atomic<float> release { 20.0f };

    JUCE_DECLARE_NON_COPYABLE (TableEnvelope)
};

} // namespace tovel
