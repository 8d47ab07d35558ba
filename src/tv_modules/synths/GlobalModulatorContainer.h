#pragma once

#include "core/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the global modulator container is built: it reports its type and renders silence.
/** A container that processes Modulator instances that can be used at different locations. */
class GlobalModulatorContainer : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    GlobalModulatorContainer (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("GlobalModulatorContainer");
        return typeId;
    }

    juce::String getName() const override { return "Global Modulator Container"; }
    juce::String getDescription() const override { return "A container that processes Modulator instances that can be used at different locations."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
