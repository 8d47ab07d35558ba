#pragma once

#include "core/effects/VoiceEffectProcessor.h"

namespace tovel
{

// Placeholder until the polyphonic waveshaper is built: it reports its type and leaves every voice untouched.
/** A polyphonic wave shaper. */
class PolyshapeFX : public VoiceEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    PolyshapeFX (MainController* mc, const juce::String& id, int numVoices)
        : VoiceEffectProcessor (mc, id, numVoices)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("PolyshapeFX");
        return typeId;
    }

    juce::String getName() const override { return "Polyshape FX"; }
    juce::String getDescription() const override { return "A polyphonic wave shaper."; }

    bool hasTail() const override { return false; }

    /** [audio thread] Leaves the voice as it is. */
    void applyEffect (int, juce::AudioSampleBuffer&, int, int) override {}

    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
