#pragma once

#include "core/effects/MonophonicEffectProcessor.h"

namespace tovel
{

// Placeholder until the monophonic harmonic filter is built: it reports its type and leaves the signal untouched.
/** A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note */
class HarmonicMonophonicFilter : public MonophonicEffectProcessor
{
public:
    /** [message thread or loading thread] May allocate. */
    HarmonicMonophonicFilter (MainController* mc, const juce::String& id)
        : MonophonicEffectProcessor (mc, id)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("HarmonicFilterMono");
        return typeId;
    }

    juce::String getName() const override { return "Harmonic Filter Monophonic"; }
    juce::String getDescription() const override { return "A set of tuned hi-resonant peak filters that are set to the root frequency and harmonics of the last played note"; }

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
