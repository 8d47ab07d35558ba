#pragma once

#include "core/controller/JavascriptProcessor.h"
#include "core/modulation/TimeVariantModulator.h"

namespace tovel
{

// Placeholder until the script time-variant modulator is built: it reports its type and modulates nothing.
/** Creates a scriptable monophonic modulation signal. */
class JavascriptTimeVariantModulator : public JavascriptProcessor,
                                       public TimeVariantModulator
{
public:
    /** [message thread or loading thread] May allocate. */
    JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
        : Modulation (m),
          TimeVariantModulator (mc, id, m)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ScriptTimeVariantModulator");
        return typeId;
    }

    juce::String getName() const override { return "Script Time Variant Modulator"; }
    juce::String getDescription() const override { return "Creates a scriptable monophonic modulation signal."; }

    /** [audio thread] Raw values that leave the signal unchanged in this mode. */
    void calculateBlock (int startIndex, int numValues) override
    {
        if (auto* values = getCalculatedValues())
            juce::FloatVectorOperations::fill (values + startIndex, (getMode() == GainMode ? 1.0f : (isBipolar() ? 0.5f : 0.0f)), numValues);
    }

    void handleEvent (const TovelEvent&) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
