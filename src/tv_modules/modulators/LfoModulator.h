#pragma once

#include "core/controller/TempoListener.h"
#include "core/modulation/ModChainSlotList.h"
#include "core/modulation/TimeVariantModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/SliderPackData.h"
#include "core/tables/SliderPackProcessor.h"
#include "core/tables/WaveformBroadcaster.h"
#include "tools/SpinLockedCounter.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>
#include <cstdint>

namespace tovel
{

/** A LFO Modulator modulates the signal with a low frequency.

    A monophonic, block-rate modulator: one value per control-rate sample (one per 8 audio
    samples) from a 512-entry waveform (sine, triangle, saw, square, a random value per cycle, a
    drawn table or a step sequence), at a frequency in Hz or a tempo division, with a fade-in
    after a note-on, a start phase, legato, one-shot playback of the drawn table and the steps,
    output smoothing and two internal gain chains that scale its depth and its frequency.

    Invariants: the running position stays within one table length (0 <= position < 512) and the
    completed cycles are counted apart, so hours without a note-on never push a table read out
    of range; every output value is finite (attribute values that are not finite are ignored).

    Threads: attributes are set from the message or scripting thread with plain atomic stores
    that the audio thread picks up at its next value; events, blocks and the tempo callback run
    on the audio thread and allocate nothing (only a changed step count allocates, in the step
    data). The drawn table, the step data and the smoother carry their own locks.
*/
class LfoModulator : public TimeVariantModulator,
                     public TempoListener,
                     public LookupTableProcessor,
                     public SliderPackProcessor,
                     public WaveformBroadcaster
{
public:
    enum Parameters
    {
        Frequency = 0,
        FadeIn,
        WaveFormType,
        Legato,
        TempoSync,
        SmoothingTime,
        NumSteps,
        LoopEnabled,
        PhaseOffset,
        numParameters
    };

    /** The waveform values; 0 and values outside 2..7 play the sine. */
    enum Waveform
    {
        Sine = 1,
        Triangle,
        Saw,
        Square,
        Random,
        Custom,
        Steps
    };

    /** The internal modulation chains, in child order. */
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

    /** Table entries per cycle. */
    static constexpr int tableSize = 512;

    /** The largest advance per control-rate sample: one whole cycle. */
    static constexpr double maxAngleDelta = (double) tableSize;

    /** [message or loading thread] Fills the shared wave tables when nobody has yet, builds the
        drawn table, 16 steps and both internal chains, and listens to the tempo. May allocate. */
    LfoModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~LfoModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("LFO");
        return typeId;
    }

    juce::String getName() const override { return "LFO Modulator"; }
    juce::String getDescription() const override { return "A LFO Modulator modulates the signal with a low frequency"; }

    //==============================================================================
    /** [any thread] Wait-free, except NumSteps, which resizes the step data when the count
        changes (may allocate). Values that are not finite are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    float getAttribute (int index) const override;

    /** The defaults; Frequency is 8 (the "1/8" division) while tempo sync is on, else 3 Hz. */
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] Prepares the control rate, the chains, the fade, the increment and
        the smoother, and re-seeds the random generator; a rate of -1 only stores it. May
        allocate (in the chains). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    //==============================================================================
    /** [audio thread] Note-ons restart the waveform (only the first held note when legato is
        on), note-offs stop the internal chains once no note is held (or at once without
        legato), all-notes-off forgets the held notes. Every event reaches both chains first. */
    void handleEvent (const TovelEvent& e) override;

    /** [audio thread] Writes numValues control-rate values from startIndex on. No allocation. */
    void calculateBlock (int startIndex, int numValues) override;

    /** [audio thread] Recomputes the increment for the new tempo. */
    void tempoChanged (double newTempo) override;

    /** Also forgets the held notes. */
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notify = juce::dontSendNotification) override;

    //==============================================================================
    int getNumInternalChains() const override { return numInternalChains; }
    Processor* getChildProcessor (int index) override { return modChains.getChain (index); }
    const Processor* getChildProcessor (int index) const override { return modChains.getChain (index); }
    int getNumChildProcessors() const override { return numInternalChains; }

    /** The drawn table, for every index. */
    Table* getTable (int) const override { return &customTable; }

    /** The step data, for every index. */
    SliderPackData* getSliderPackData (int) override { return &stepData; }
    const SliderPackData* getSliderPackData (int) const override { return &stepData; }

    /** [message thread] The shared random display table, the step values or the current table;
        the values run 0..1 and the display's transform draws them as -1..1. May allocate. */
    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    //==============================================================================
    /** The state tree: the base properties, "Frequency", "FadeIn", "WaveformType" (the
        parameter id is "WaveFormType"), "Legato", "TempoSync", "SmoothingTime", "LoopEnabled",
        "PhaseOffset", "CustomWaveform" and "StepData" (which carries the step count). May
        allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** Tempo sync before the frequency (so it is read in the right unit); a missing property
        reads 0, a missing "LoopEnabled" keeps the setting. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** [audio thread] Moves the running position to a number of table entries since the
        note-on (wrapped into one cycle, the cycles counted apart). */
    void setRunningPosition (double tableEntries) noexcept;

    /** The running position within the current cycle (0 <= position < 512). */
    double getPositionInCycle() const noexcept { return position; }

    /** The increment per control-rate sample in table entries. */
    double getAngleDelta() const noexcept { return angleDelta.load (std::memory_order_relaxed); }

    /** The fade-in's current value (0 at a note-on, 1 once faded in). */
    float getFadeValue() const noexcept { return fadeValue; }

    /** The last output value before the intensity chain. */
    float getCurrentValue() const noexcept { return currentValue; }

private:
    struct WaveformUpdater : public SafeChangeListener
    {
        explicit WaveformUpdater (LfoModulator& l) : lfo (l) {}
        void changeListenerCallback (SafeChangeBroadcaster*) override { lfo.updateData(); }
        LfoModulator& lfo;
    };

    void updateAngleDelta() noexcept;
    void updateFadeCoefficients() noexcept;
    void selectTable() noexcept;

    /** The waveform's value w (0..1) at the current position for one sample. */
    float nextWaveValue (int waveform, const float* table, bool cycleChanged, int numSteps, bool loop) noexcept;

    /** Computes the chains' values for the block and reads the frequency chain now and then. */
    void calculateChains (int startIndex, int numValues) noexcept;

    //==============================================================================
    // Attributes, written from any thread.
    std::atomic<bool> tempoSync { false };
    std::atomic<int> divisionIndex { 8 };
    std::atomic<float> frequency { 3.0f };
    std::atomic<float> fadeInTime { 1000.0f };
    std::atomic<int> waveform { Sine };
    std::atomic<bool> legato { true };
    std::atomic<bool> loopEnabled { true };
    std::atomic<float> smoothingTime { 5.0f };
    std::atomic<double> phaseOffset { 0.0 };

    // Derived from the attributes.
    std::atomic<double> angleDelta { 0.0 };
    std::atomic<float> fadeCoefficient { 0.0f }, fadeBase { 1.0f };
    std::atomic<const float*> currentTable { nullptr };
    std::atomic<float> frequencyModFactor { 1.0f };
    std::atomic<int> numKeysHeld { 0 };

    // Audio-thread state.
    double position = 0.0;
    int64_t completedCycles = 0;
    int64_t cycleIndex = 0;
    float fadeValue = 0.0f;
    int refreshCounter = 0;
    float currentRandomValue = 1.0f;
    juce::Random random;
    int stepIndex = 0;
    float currentStepValue = 0.0f;
    float holdValue = -1.0f;
    float currentValue = 1.0f;

    OnePoleSmoother smoother;
    SpinLockedCounter displayCounter;

    mutable SampleLookupTable customTable;
    SliderPackData stepData;
    WaveformUpdater waveformUpdater { *this };

    ModChainSlotList modChains;

    JUCE_DECLARE_NON_COPYABLE (LfoModulator)
};

} // namespace tovel
