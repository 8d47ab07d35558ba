#pragma once

#include "core/modulation/VoiceStartModulator.h"

namespace tovel
{

// Placeholder until the array modulator is built: it reports its type and gives the value that changes nothing.
/** Creates a modulation signal from an array (note-number based). */
class ArrayModulator : public VoiceStartModulator
{
public:
    /** [message thread or loading thread] May allocate. */
    ArrayModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
        : Modulation (m),
          VoiceStartModulator (mc, id, numVoices, m)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ArrayModulator");
        return typeId;
    }

    juce::String getName() const override { return "Array Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation signal from an array (note-number based)."; }

    /** [audio thread] The raw value that leaves the voice unchanged in this mode. */
    float calculateVoiceStartValue (const TovelEvent&) override { return (getMode() == GainMode ? 1.0f : (isBipolar() ? 0.5f : 0.0f)); }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
