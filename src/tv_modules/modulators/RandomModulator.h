#pragma once

#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"

namespace tovel
{

/** Creates a random modulation value at voice start.

    Without the table the value is a random float in [0, 1); with it, one of the table's first
    127 entries is chosen at random (entry 127 is never read).

    Threads: "UseTable" is a plain store from any thread; the generator belongs to the audio
    thread (calculateVoiceStartValue), which allocates nothing.
*/
class RandomModulator : public ChildlessVoiceStartModulator,
                        public LookupTableProcessor
{
public:
    enum Parameters
    {
        UseTable = 0,
        numParameters
    };

    /** [message or loading thread] Seeds the generator with the current time. May allocate. */
    RandomModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~RandomModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Random");
        return typeId;
    }

    juce::String getName() const override { return "Random Modulator"; }
    juce::String getDescription() const override { return "Creates a random modulation value at voice start."; }

    /** "UseTable" is on for any value other than 0; values that are not finite are ignored.
        [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override;

    /** "UseTable" as 1 or 0; -1 for other indices. */
    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [audio thread] See the class description. */
    float calculateVoiceStartValue (const TovelEvent& noteOn) override;

    /** [non-audio thread, before playing] Re-seeds the generator, so a test can repeat a
        sequence of draws. */
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    /** The base tree, then "UseTable" and, while the table is used, "RandomTableData". May
        allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** A missing flag reads 0; a present "RandomTableData" restores the table. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

private:
    mutable MidiTable table;
    juce::Random random;

    std::atomic<bool> useTable { false };

    JUCE_DECLARE_NON_COPYABLE (RandomModulator)
};

} // namespace tovel
