#pragma once

#include "core/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the audio loop player is built: it reports its type and renders silence.
/** Plays a single audio sample. */
class AudioLooper : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    AudioLooper (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("AudioLooper");
        return typeId;
    }

    juce::String getName() const override { return "Audio Loop Player"; }
    juce::String getDescription() const override { return "Plays a single audio sample."; }

    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

} // namespace tovel
