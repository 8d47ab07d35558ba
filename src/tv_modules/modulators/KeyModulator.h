#pragma once

#include "core/tables/DiscreteTable.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"

namespace tovel
{

/** Creates a modulation value based on the note-number.

    Mode 0 reads the key table (one free value per key, all 1.0 at first), mode 1 the note table
    (a drawn curve over the note range). Another mode has no table and gives 1.0.

    Threads: the mode is a plain store from any thread; events and start values run on the audio
    thread and allocate nothing (rulers and the key display take the pooled road).
*/
class KeyModulator : public ChildlessVoiceStartModulator,
                     public LookupTableProcessor
{
public:
    enum Parameters
    {
        KeyMode = 0,
        NumberMode,
        numParameters
    };

    enum Tables
    {
        KeyTable = 0,
        NoteTable,
        CurrentTable,
        numTables = CurrentTable
    };

    /** [message or loading thread] May allocate. */
    KeyModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~KeyModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("KeyNumber");
        return typeId;
    }

    juce::String getName() const override { return "Notenumber Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation value based on the note-number."; }

    /** "KeyMode" is stored as an integer without a range test; "NumberMode" has no effect;
        values that are not finite are ignored. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override;

    /** The mode for "KeyMode", -1 otherwise. */
    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [audio thread] The current mode's table at the note number. */
    float calculateVoiceStartValue (const TovelEvent& noteOn) override;

    /** [audio thread] The base, then the displays: the note table's ruler on a note-on in mode
        1, the key display (the note, negated on a note-off) in mode 0. */
    void handleEvent (const TovelEvent& e) override;

    /** The base tree, then "Mode", "MidiTableData" and "KeyTableData". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** A missing mode reads 0; each table restores from its text when present. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The key table, the note table, or (index 2) the current mode's table; null otherwise. */
    Table* getTable (int index) const override;
    int getNumTables() const override { return numTables; }

private:
    mutable DiscreteTable keyTable;
    mutable MidiTable noteTable;

    std::atomic<int> mode { 0 };

    JUCE_DECLARE_NON_COPYABLE (KeyModulator)
};

} // namespace tovel
