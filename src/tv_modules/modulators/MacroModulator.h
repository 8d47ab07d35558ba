#pragma once

#include "core/modulation/TimeVariantModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "tv_modules/modulators/SmoothedControlValue.h"

#include <atomic>

namespace tovel
{

/** A Modulator that enhances the macro control system.

    A monophonic, block-rate modulator driven by one of the eight macro controls: the macro sets
    "MacroValue" (0..1), optionally through the table, and the output ramps to it with the
    smoothing time. Choosing "MacroIndex" moves this module's connection to that macro.

    Threads: "MacroIndex" changes connections (message or loading thread, may allocate); set
    from the audio thread (a learned controller) or by a macro (whose connections are being
    walked), it stores the index and the connection follows on the message thread through the
    pooled road. The other attributes are plain atomic stores from any thread, the macro value
    among them (also from the audio thread, for a learned controller). Blocks run on the audio
    thread and allocate nothing.
*/
class MacroModulator : public TimeVariantModulator,
                       public LookupTableProcessor
{
public:
    enum Parameters
    {
        MacroIndex = 0,
        SmoothTime,
        UseTable,
        MacroValue,
        numParameters
    };

    /** The name of this module's parameter in the macro's connection list. */
    static constexpr const char* connectionName = "Macro Modulator";

    /** [message or loading thread] May allocate. */
    MacroModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~MacroModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("MacroModulator");
        return typeId;
    }

    juce::String getName() const override { return "Macro Control Modulator"; }
    juce::String getDescription() const override { return "A Modulator that enhances the macro control system."; }

    /** [any thread] A macro index other than -1 and 0..7 and values that are not finite are
        ignored. MacroIndex reconnects at once on the message or loading thread (may allocate);
        from the audio thread or while a macro sets values it reconnects later on the message
        thread (wait-free here). */
    void setInternalAttribute (int index, float newValue) override;

    /** True while a reconnection waits for the message thread. */
    bool isConnectionPending() const noexcept { return connectionPending.load(); }

    /** "MacroValue" always reads 1; -1 for an index it does not have. */
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** The range a macro connection maps into: 0..1. */
    static juce::NormalisableRange<double> getMacroConnectionRange() { return { 0.0, 1.0 }; }

    /** [non-audio thread] The base prepare, then the smoother at the control rate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** Events do not move this modulator. */
    void handleEvent (const TovelEvent&) override {}

    /** [audio thread] No allocation. */
    void calculateBlock (int startIndex, int numValues) override;

    /** The base tree, "UseTable", "MacroIndex", "SmoothTime" and, while the table is used,
        "MacroTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float getTargetValue() const noexcept { return ramp.getTarget(); }

private:
    /** Brings a deferred reconnection to the message thread on the pooled road. */
    struct DeferredConnection : public PooledUIUpdater::Broadcaster,
                                public PooledUIUpdater::Listener
    {
        explicit DeferredConnection (MacroModulator& o);
        void onPooledChange (PooledUIUpdater::Broadcaster*) override;
        MacroModulator& owner;
    };

    void connectToMacro (int newMacroIndex);

    std::atomic<int> macroIndex { -1 };
    std::atomic<bool> connectionPending { false };
    DeferredConnection deferredConnection { *this };
    std::atomic<bool> useTable { false };
    SmoothedControlValue ramp { 1.0f };
    mutable MidiTable table;

    JUCE_DECLARE_NON_COPYABLE (MacroModulator)
};

} // namespace tovel
