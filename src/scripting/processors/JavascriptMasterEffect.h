#pragma once

#include "core/controller/JavascriptProcessor.h"
#include "core/effects/MasterEffectProcessor.h"

namespace tovel
{

// Placeholder until the script effect is built: it reports its type and leaves the signal untouched.
/** A scriptable audio effect. */
class JavascriptMasterEffect : public JavascriptProcessor,
                               public MasterEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    JavascriptMasterEffect (MainController* mc, const juce::String& id)
        : MasterEffectProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ScriptFX");
        return typeId;
    }

    juce::String getName() const override { return "Script FX"; }
    juce::String getDescription() const override { return "A scriptable audio effect."; }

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
