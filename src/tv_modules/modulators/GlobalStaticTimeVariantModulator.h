#pragma once

#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"
#include "tv_modules/modulators/GlobalModulator.h"

namespace tovel
{

/** A voice start modulator that connects to a global TimeVariantModulator (eg. LFO).

    Samples the current value of a time-variant source of the global modulator container at
    each voice start (the first value of its last block), through the table when "UseTable" is
    on and inverted when "Inverted" is on; 1.0 while not connected.

    Threads: calculateVoiceStartValue runs on the audio thread, reads the container without a
    lock and allocates nothing.
*/
class GlobalStaticTimeVariantModulator : public ChildlessVoiceStartModulator,
                                         public GlobalModulator
{
public:
    /** [message or loading thread] May allocate. */
    GlobalStaticTimeVariantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~GlobalStaticTimeVariantModulator() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Global Static Time Variant Modulator"; }
    juce::String getDescription() const override { return "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO)."; }

    ModulatorType getModulatorType() const override { return StaticTimeVariant; }

    /** Both flags are on above 0.5. [any thread, wait-free] */
    void setInternalAttribute (int index, float newValue) override { setFlagAttribute (index, newValue, true); }
    float getAttribute (int index) const override { return getFlagAttribute (index); }
    juce::Range<float> getAttributeRange (int index) const override { return getFlagAttributeRange (index); }

    /** [audio thread] See the class description. */
    float calculateVoiceStartValue (const TovelEvent& noteOn) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    JUCE_DECLARE_NON_COPYABLE (GlobalStaticTimeVariantModulator)
};

} // namespace tovel
