#pragma once

#include "core/modulation/TimeVariantModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>

namespace tovel
{

/** The controller ducker: plays a drawn ducking curve once each time a chosen MIDI controller
    arrives, then returns smoothly to 1.0. A monophonic, block-rate modulator.

    The curve advances 512 table entries over the ducking time measured at the audio rate while
    it moves once per control-rate sample, so one pass lasts eight times the ducking time (kept
    as presets expect it); the smoother, prepared at the audio rate and stepped per control
    sample, likewise takes eight times its nominal time.

    Invariants: the curve never reads beyond table entry 511; every output is finite.

    Threads: attributes are plain atomic stores from any thread; events and blocks run on the
    audio thread and allocate nothing. The table and the smoother carry their own locks.
*/
class CCDucker : public TimeVariantModulator,
                 public LookupTableProcessor
{
public:
    /** The attributes have no names: they are addressed by index only. */
    enum Parameters
    {
        ControllerNumber = 0,
        DuckingTime,
        SmoothingTime,
        numParameters
    };

    static constexpr int tableSize = 512;

    /** [message or loading thread] May allocate. */
    CCDucker (MainController* mc, const juce::String& id, Modulation::Mode m);

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("CCDucker");
        return typeId;
    }

    juce::String getName() const override { return "CC Ducker"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** [any thread] Wait-free. Values that are not finite and unknown indices are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    /** The stored values; 0 for an unknown index. */
    float getAttribute (int index) const override;

    /** 1, 100 and 0; 0 for an unknown index. */
    float getDefaultValue (int index) const override;

    /** [non-audio thread] The control rate, the smoother (at the audio rate) and the increment. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] A controller event with the chosen number restarts the curve. */
    void handleEvent (const TovelEvent& e) override;

    /** [audio thread] Writes numValues control-rate values from startIndex on. No allocation. */
    void calculateBlock (int startIndex, int numValues) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** The ducking table, for every index. */
    Table* getTable (int) const override { return &duckingTable; }

    /** "SmoothingTime", "DuckingTime", "CCNumber" and "DuckingTable" after the base
        properties. May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The three attributes (0 when missing), then the table. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The curve position in table entries; -1 while idle. */
    float getCurvePosition() const noexcept { return position; }

    /** The position increment per control-rate sample. */
    float getIncrement() const noexcept { return increment.load (std::memory_order_relaxed); }

    float getCurrentOutput() const noexcept { return output; }

private:
    void updateIncrement() noexcept;

    std::atomic<int> controllerNumber { 1 };
    std::atomic<float> duckingTime { 100.0f };
    std::atomic<float> smoothingTime { 0.0f };
    std::atomic<float> increment { 0.0f };

    // Audio-thread state; a fresh module plays the curve once when it first renders.
    float position = 0.0f;
    float tableValue = 0.0f;
    float output = 1.0f;

    OnePoleSmoother smoother;
    mutable SampleLookupTable duckingTable;

    JUCE_DECLARE_NON_COPYABLE (CCDucker)
};

} // namespace tovel
