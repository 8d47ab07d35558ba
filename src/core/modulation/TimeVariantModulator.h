#pragma once

#include "core/modulation/Modulator.h"
#include "core/modulation/TimeModulation.h"

namespace tovel
{

/** A monophonic modulator: one signal per block, shared by all voices. Always one voice.

    [audio thread] calculateBlock and handleEvent (the subclass's); nothing allocates.
*/
class TimeVariantModulator : public Modulator,
                             public TimeModulation
{
public:
    /** [message or loading thread] May allocate. */
    TimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m);
    ~TimeVariantModulator() override;

    Processor* getProcessor() override { return this; }

    /** The "time-variant-modulator" icon of the module icons. [message thread] may allocate */
    juce::Path getSymbolPath() const override;

    /** [non-audio thread] Stores sample rate and block size and prepares the control rate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** The processor tree plus "Intensity" and, outside gain mode, "Bipolar". */
    juce::ValueTree exportAsValueTree() const override;

    /** The processor restore, then "Intensity" (default 1) and, outside gain mode, "Bipolar"
        (default true). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    JUCE_DECLARE_NON_COPYABLE (TimeVariantModulator)
};

} // namespace tovel
