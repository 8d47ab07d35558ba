#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>

namespace tovel
{

/** "Gain Collector" (deprecated, kept for the presets that use it): measures a smoothed level of
    the left channel and leaves the audio unchanged. "Mode", "Attack" and "Release" are stored
    and saved but do not change the measurement. */
class GainCollector : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Smoothing = 0,
        Mode,
        Attack,
        Release,
        numAttributes
    };

    /** [message or loading thread] May allocate. */
    GainCollector (MainController* mc, const juce::String& id);
    ~GainCollector() override;

    const juce::Identifier getTypeId() const override { return "GainCollector"; }
    juce::String getName() const override { return "Gain Collector"; }
    juce::String getDescription() const override { return "deprecated"; }

    /** The stored values; other indices read -1. */
    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** "Smoothing" (ms) also sets the level smoother's time; "Mode" is truncated. Values that are
        not numbers are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    /** [non-audio thread] The level smoother takes the rate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] Measures channel 0; the audio is not changed. No allocation. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The master effect tree plus "Smoothing", "Mode", "Attack", "Release". */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [any thread] The last smoothed level. */
    float getCurrentLevel() const noexcept { return currentLevel.load (std::memory_order_relaxed); }

private:
    float smoothingTime = 200.0f;
    int mode = 0;
    float attack = 50.0f;
    float release = 50.0f;
    std::atomic<float> currentLevel { 1.0f };
    OnePoleSmoother levelSmoother;

    JUCE_DECLARE_NON_COPYABLE (GainCollector)
};

} // namespace tovel
