#pragma once

#include "core/modulation/TimeVariantModulator.h"
#include "tv_modules/modulators/GlobalModulator.h"

namespace tovel
{

/** A modulator that connects to a global TimeVariantModulator (eg. LFO).

    Copies the block its source rendered in the global modulator container, through the table
    when "UseTable" is on and inverted when "Inverted" is on; 1.0 while not connected.

    Threads: calculateBlock runs on the audio thread, reads the container without a lock and
    allocates nothing.
*/
class GlobalTimeVariantModulator : public TimeVariantModulator,
                                   public GlobalModulator
{
public:
    /** [message or loading thread] May allocate. */
    GlobalTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~GlobalTimeVariantModulator() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Global Time Variant Modulator"; }
    juce::String getDescription() const override { return "A modulator that connects to a global TimeVariantModulator (eg. LFO)."; }

    ModulatorType getModulatorType() const override { return TimeVariant; }

    /** "UseTable" is on when the value is not 0, "Inverted" above 0.5. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override { setFlagAttribute (index, newValue, false); }
    float getAttribute (int index) const override { return getFlagAttribute (index); }
    juce::Range<float> getAttributeRange (int index) const override { return getFlagAttributeRange (index); }
    float getDefaultValue (int) const override { return 1.0f; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** Events do not reach the source through here. */
    void handleEvent (const TovelEvent&) override {}

    /** [audio thread] See the class description. */
    void calculateBlock (int startIndex, int numValues) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    JUCE_DECLARE_NON_COPYABLE (GlobalTimeVariantModulator)
};

} // namespace tovel
