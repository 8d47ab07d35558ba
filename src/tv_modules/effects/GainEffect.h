#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/DelayLine.h"
#include "tv_modules/dsp/MidSideWidth.h"
#include "tv_modules/dsp/OnePoleSmoother.h"

#include <atomic>
#include <functional>

namespace tovel
{

/** "Simple Gain": a master effect that changes the gain with a 50 ms ramp, adds a short static
    delay (at most 16383 samples, crossfaded when it changes), changes the stereo width, balances
    left against right and can invert the polarity. Gain, delay, width and balance each have a
    modulation chain.

    Attributes are relaxed atomics written by the message or scripting thread and read once per
    block by the audio thread; the delay lines and the balance smoother guard themselves with spin locks.
*/
class GainEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        Gain = 0,
        Delay,
        Width,
        Balance,
        InvertPolarity,
        numAttributes
    };

    enum InternalChains
    {
        GainChain = 0,
        DelayChain,
        WidthChain,
        BalanceChain,
        numInternalChains
    };

    using DelayLineType = DelayLine<16384>;

    /** The longest gain level, so an extreme value never turns into an infinite factor. */
    static constexpr float maxGainDecibels = 100.0f;
    static constexpr float maxWidthPercent = 1000.0f;
    static constexpr double gainRampSeconds = 0.05;
    static constexpr float balanceSmoothingMs = 1000.0f;

    /** [message or loading thread] Builds the four chains and their value texts. May allocate. */
    GainEffect (MainController* mc, const juce::String& id);
    ~GainEffect() override;

    const juce::Identifier getTypeId() const override { return "SimpleGain"; }
    juce::String getName() const override { return "Simple Gain"; }
    juce::String getDescription() const override { return "A utility effect that allows smooth gain changes, static delays and panning."; }

    /** Gain in dB, Delay in ms, Width in percent, Balance -100..100, InvertPolarity 0 or 1; other
        indices read 1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Unknown indices are ignored; values that are not numbers are ignored, extreme ones
        limited (gain to +100 dB, width to +-1000 %, balance to +-100, delay to the line). */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    bool hasTail() const override { return false; }

    /** [non-audio thread] Delay lines, gain ramps and the block-rate balance smoother; nothing
        when the rate is not above 0. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] Polarity, gain ramp, delay, width and balance over the two channels. No
        allocation; takes the delay lines' and the smoother's spin locks. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] Empties the delay lines. */
    void resetEffect() override;

    /** The master effect tree plus "Gain", "Delay", "Width", "Balance", "InvertPolarity". */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getGainFactor() const noexcept { return gain.load (std::memory_order_relaxed); }

    /** The editor texts of the chains' values; they hold the effect weakly and print the raw
        value once it is gone. */
    static std::function<juce::String (float)> createValueText (GainEffect* fx, int chainIndex);

private:
    void setDelayTime (double seconds) noexcept;

    // Written by the message or scripting thread, read once per block by the audio thread.
    std::atomic<bool> invertPolarity { false };
    std::atomic<float> gain { 1.0f };
    std::atomic<float> delay { 0.0f };
    std::atomic<float> balance { 0.0f };
    std::atomic<float> widthFactor { 1.0f };

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> leftGainRamp, rightGainRamp;
    OnePoleSmoother balanceSmoother;
    DelayLineType leftDelay, rightDelay;
    bool delayRunning = false; // [audio thread] the lines ran in the last block

    JUCE_DECLARE_NON_COPYABLE (GainEffect)
};

} // namespace tovel
