#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

// Placeholder until the dynamics effect is built: it reports its type and leaves the signal untouched.
/** A general purpose dynamics processor based on chunkware's SimpleCompressor */
class DynamicsEffect : public MasterEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    DynamicsEffect (MainController* mc, const juce::String& id)
        : MasterEffectProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("Dynamics");
        return typeId;
    }

    juce::String getName() const override { return "Dynamics"; }
    juce::String getDescription() const override { return "A general purpose dynamics processor based on chunkware's SimpleCompressor"; }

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
