#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

// Placeholder until the chorus is built: it reports its type and leaves the signal untouched.
/** A simple chorus effect. */
class ChorusEffect : public MasterEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    ChorusEffect (MainController* mc, const juce::String& id)
        : MasterEffectProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Chorus");
        return typeId;
    }

    juce::String getName() const override { return "Chorus"; }
    juce::String getDescription() const override { return "A simple chorus effect."; }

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
