#pragma once

#include "core/effects/VoiceEffectProcessor.h"

namespace tovel
{

// Placeholder until the harmonic filter is built: it reports its type and leaves every voice untouched.
/** A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note */
class HarmonicFilter : public VoiceEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    HarmonicFilter (MainController* mc, const juce::String& id, int numVoices)
        : VoiceEffectProcessor (mc, id, numVoices)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("HarmonicFilter");
        return typeId;
    }

    juce::String getName() const override { return "Harmonic Filter"; }
    juce::String getDescription() const override { return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of each note"; }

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
