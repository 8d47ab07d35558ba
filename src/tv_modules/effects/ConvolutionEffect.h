#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

// Placeholder until the convolution effect is built: it reports its type and leaves the signal untouched.
/** A convolution reverb effect. */
class ConvolutionEffect : public MasterEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    ConvolutionEffect (MainController* mc, const juce::String& id)
        : MasterEffectProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Convolution");
        return typeId;
    }

    juce::String getName() const override { return "Convolution Reverb"; }
    juce::String getDescription() const override { return "A convolution reverb effect."; }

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
