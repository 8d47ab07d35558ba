#pragma once

#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"

namespace tovel
{

/** creates a constant modulation signal (1.0).

    The raw value is 0 in gain mode, so the chain scales each voice by 1 - intensity; in the
    other modes it is 1, so a pitch chain transposes by the intensity. No attributes, no state
    beyond the base. [audio thread] calculateVoiceStartValue is wait-free.
*/
class ConstantModulator : public ChildlessVoiceStartModulator
{
public:
    /** [message or loading thread] May allocate. */
    ConstantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m),
          ChildlessVoiceStartModulator (mc, id, numVoices, m)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Constant");
        return typeId;
    }

    juce::String getName() const override { return "Constant"; }
    juce::String getDescription() const override { return "creates a constant modulation signal (1.0)."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    /** [audio thread, wait-free] */
    float calculateVoiceStartValue (const TovelEvent&) override { return getMode() == GainMode ? 0.0f : 1.0f; }

private:
    JUCE_DECLARE_NON_COPYABLE (ConstantModulator)
};

} // namespace tovel
