#pragma once

#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"

namespace tovel
{

/** Creates a modulation value from the velocity of a incoming message.

    The velocity (0..1, optionally inverted) goes through the velocity table when "UseTable" is
    on, then, in decibel mode, becomes a gain over a 100 dB range.

    Threads: attributes are plain stores from any thread; calculateVoiceStartValue runs on the
    audio thread and allocates nothing (the table ruler takes the pooled road).
*/
class VelocityModulator : public ChildlessVoiceStartModulator,
                          public LookupTableProcessor
{
public:
    enum Parameters
    {
        Inverted = 0,
        UseTable,
        DecibelMode,
        numParameters
    };

    /** [message or loading thread] May allocate. */
    VelocityModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~VelocityModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Velocity");
        return typeId;
    }

    juce::String getName() const override { return "Velocity Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value from the velocity of a incoming message."; }

    /** "Inverted" and "UseTable" are on exactly at 1.0, "DecibelMode" from 0.5 on; values that
        are not finite are ignored. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override;

    /** The flags as 1 or 0; 0 for other indices. */
    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [audio thread] See the class description; velocity 0 gives 0, 127 gives 1. */
    float calculateVoiceStartValue (const TovelEvent& noteOn) override;

    /** The base tree, then "UseTable", "Inverted", "DecibelMode" and, while the table is used,
        "VelocityTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** Missing flags read 0; a present "VelocityTableData" restores the table. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

private:
    mutable MidiTable table;

    std::atomic<bool> inverted { false }, useTable { false }, decibelMode { false };

    JUCE_DECLARE_NON_COPYABLE (VelocityModulator)
};

} // namespace tovel
