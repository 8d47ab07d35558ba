#pragma once

#include "core/modulation/TimeVariantModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/SmoothedControlValue.h"

#include <atomic>

namespace tovel
{

/** Creates a monophonic modulation signal from the pitch-wheel

    A block-rate modulator: the wheel position (0..1, centre 0.5), optionally through the table
    and inverted, becomes the target that the output ramps to with the smoothing time.

    Threads: attributes are plain atomic stores from any thread; events and blocks arrive on the
    audio thread and allocate nothing. In MPE mode only channel 1 counts.
*/
class PitchwheelModulator : public TimeVariantModulator,
                            public LookupTableProcessor,
                            public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum Parameters
    {
        Inverted = 0,
        UseTable,
        SmoothTime,
        numParameters
    };

    /** [message or loading thread] Registers with the MPE data. May allocate. */
    PitchwheelModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~PitchwheelModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("PitchWheel");
        return typeId;
    }

    juce::String getName() const override { return "Pitch Wheel Modulator"; }
    juce::String getDescription() const override { return "Creates a monophonic modulation signal from the pitch-wheel"; }

    /** [any thread] Values that are not finite are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    /** -1 for an index it does not have. */
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] The base prepare, then the smoother at the control rate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] Pitch-bend events set the target. Wait-free. */
    void handleEvent (const TovelEvent& e) override;

    /** [audio thread] No allocation. */
    void calculateBlock (int startIndex, int numValues) override;

    /** The base tree, "UseTable", "Inverted", "SmoothTime" and, while the table is used,
        "PitchwheelTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float getTargetValue() const noexcept { return ramp.getTarget(); }

    void onModeChanged (bool isEnabled) override { mpeMode.store (isEnabled); }
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

private:
    std::atomic<bool> inverted { false }, useTable { false }, mpeMode { false };
    std::atomic<float> inputValue { 0.5f };
    SmoothedControlValue ramp { 0.5f };
    mutable MidiTable table;

    JUCE_DECLARE_NON_COPYABLE (PitchwheelModulator)
};

} // namespace tovel
