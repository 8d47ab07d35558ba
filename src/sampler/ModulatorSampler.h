#pragma once

#include "core/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the sampler is built: it reports its type and renders silence.
/** The main sampler class of TOVEL. */
class ModulatorSampler : public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    ModulatorSampler (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("StreamingSampler");
        return typeId;
    }

    juce::String getName() const override { return "Sampler"; }

    /** 2 in hard-disk mode (streaming buffers twice as large), else 1. */
    int getPreloadMultiplier() const noexcept { return preloadMultiplier; }
    void setPreloadMultiplier (int newMultiplier) noexcept { preloadMultiplier = newMultiplier; }

    /** True when a preload was held back during the start-up restore. */
    bool isPreloadPending() const noexcept { return preloadPending; }

    /** Preloads its sounds again (nothing to preload yet). */
    void refreshPreloadSizes() { preloadPending = false; }
    juce::String getDescription() const override { return "The main sampler class of TOVEL."; }

private:
    int preloadMultiplier = 1;
    bool preloadPending = false;
};

} // namespace tovel
