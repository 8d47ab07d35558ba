#pragma once

#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

/** "EmptyFX": the effect that does nothing, hosted by an effect slot while nothing else is
    loaded. No attributes (every index reads 0), no chains, no children. */
class EmptyFX : public MasterEffectProcessor
{
public:
    /** [message or loading thread] May allocate. */
    EmptyFX (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id) { completeModulationChainSetup(); }

    const juce::Identifier getTypeId() const override { return "EmptyFX"; }
    juce::String getName() const override { return "Empty"; }
    juce::String getDescription() const override { return "A simple effect that does nothing."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    /** [audio thread] Leaves the signal as it is. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE (EmptyFX)
};

} // namespace tovel
