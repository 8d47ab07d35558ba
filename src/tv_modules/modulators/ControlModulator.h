#pragma once

#include "core/modulation/TimeVariantModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/SmoothedControlValue.h"

#include <atomic>

namespace tovel
{

/** Creates a modulation signal from MIDI-CC messages.

    A monophonic, block-rate modulator that follows one MIDI controller (0..127), channel
    aftertouch (128) or the pitch wheel (129): the event's value in 0..1, optionally through the
    table and inverted, becomes the target that the output ramps to with the smoothing time.

    Threads: attributes are plain atomic stores from any thread; events and blocks arrive on the
    audio thread and allocate nothing. In MPE mode only channel 1 counts.
*/
class ControlModulator : public TimeVariantModulator,
                         public LookupTableProcessor,
                         public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    enum Parameters
    {
        Inverted = 0,
        UseTable,
        ControllerNumber,
        SmoothTime,
        DefaultValue,
        numParameters
    };

    /** The controller numbers beyond the 128 MIDI controllers. */
    static constexpr int aftertouchNumber = 128;
    static constexpr int pitchWheelNumber = 129;

    /** [message or loading thread] Registers with the MPE data. May allocate. */
    ControlModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~ControlModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("MidiController");
        return typeId;
    }

    juce::String getName() const override { return "Midi Controller"; }
    juce::String getDescription() const override { return "Creates a modulation signal from MIDI-CC messages."; }

    /** [any thread] "DefaultValue" handles a made-up controller event on channel 1 at once, so
        the target takes that value. Values that are not finite are ignored. */
    void setInternalAttribute (int index, float newValue) override;
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] The base prepare, then the smoother at the control rate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] Takes the matching controller, aftertouch or pitch-bend event as the new
        target. Wait-free. */
    void handleEvent (const TovelEvent& e) override;

    /** [audio thread] No allocation. */
    void calculateBlock (int startIndex, int numValues) override;

    /** The base tree, "UseTable", "Inverted", "ControllerNumber", "SmoothTime", "DefaultValue"
        and, while the table is used, "ControllerTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** The next controller event, aftertouch or pitch-bend chooses the controller number. */
    void enableLearnMode() noexcept { learnMode.store (true); }
    bool isLearnModeActive() const noexcept { return learnMode.load(); }

    /** The target the output ramps to. */
    float getTargetValue() const noexcept { return ramp.getTarget(); }

    void onModeChanged (bool isEnabled) override { mpeMode.store (isEnabled); }
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

private:
    std::atomic<bool> inverted { false }, useTable { false }, mpeMode { false }, learnMode { false };
    std::atomic<int> controllerNumber { 1 };
    std::atomic<float> defaultValue { 0.0f }, inputValue { 0.0f };
    float lastRulerPosition = -1.0f;
    SmoothedControlValue ramp { 1.0f };
    mutable SampleLookupTable table;

    JUCE_DECLARE_NON_COPYABLE (ControlModulator)
};

} // namespace tovel
