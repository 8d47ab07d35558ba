#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

// Placeholder until the saturator is built: it reports its type and leaves the signal untouched.
/** The saturator, kept for the presets that use it. */
class SaturatorEffect : public MasterEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    SaturatorEffect (MainController* mc, const juce::String& id)
        : MasterEffectProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Saturator");
        return typeId;
    }

    juce::String getName() const override { return "Saturator"; }
    juce::String getDescription() const override { return "deprecated"; }

    bool hasTail() const override { return false; }

    /** [audio thread] Leaves the signal as it is. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
