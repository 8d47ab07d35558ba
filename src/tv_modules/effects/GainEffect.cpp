/*
 * Applies polarity, delay, gain ramp, mid/side width and balance in place to channels 0 and 1, and
 * records each channel's output peak for the display. The setters convert user units into factors
 * or limited values and store them in atomics; applyEffect loads these and combines them with the
 * modulation found at the block's first sample. Preparation has to run before audio, since it
 * gives the delay lines, ramps and balance smoother their rates. Constant multiplies can find the
 * peak as they go, so a separate scan runs only when no such multiply came last.
 */
#include "GainEffect.h"

#include "core/synths/BalanceCalculator.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace tovel
{

namespace
{
float valueAt (const BufferedModulatorChain& entry, int sample) noexcept
{
    return EffectAttributes::modulationValueAt (entry, sample);
}

/** d[i] *= g, with the products FloatVectorOperations::multiply gives; returns the largest
    magnitude written (what getMagnitude would find afterwards, for the display). */
float multiplyAndMeasure (float* d, float g, int n) noexcept
{
    // Shared by both loops: with n = 10 the SSE loop covers 0 to 7 and the scalar loop finishes 8
    // and 9. Without SSE the scalar loop does all the work.
    int i = 0;
    float peak = 0.0f;

#if JUCE_USE_SSE_INTRINSICS
    // The mask clears the sign bit of each float, which gives its magnitude without a branch.
    const __m128 gain = _mm_set1_ps (g), magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();

    for (; i + 4 <= n; i += 4)
    {
        // Unaligned load and store, because d may start at any sample offset in the channel.
        const __m128 v = _mm_mul_ps (_mm_loadu_ps (d + i), gain);
        _mm_storeu_ps (d + i, v);
        // The operand order matters: _mm_max_ps returns its second operand when either one is not
        // a number, so such a sample leaves the lane's peak as it was.
        peaks = _mm_max_ps (_mm_and_ps (v, magnitudeMask), peaks);
    }

    // Each lane holds the maximum of every fourth sample, so the four still have to be merged. The
    // aligned store needs the 16-byte alignment.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    peak = juce::jmax (lanes[0], lanes[1], lanes[2], lanes[3]);
#endif

    for (; i < n; ++i)
    {
        d[i] *= g;
        peak = juce::jmax (peak, std::abs (d[i]));
    }

    return peak;
}

float decibelsToGain (float db) noexcept
{
    // -100 dB and below is full silence rather than a tiny factor. Otherwise 0 dB gives 1, 20 dB
    // gives 10 and -20 dB gives 0.1.
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}
} // namespace

GainEffect::GainEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // Must follow the Attributes enum, since the state tree pairs index and name.
    for (const auto* name : { "Gain", "Delay", "Width", "Balance", "InvertPolarity" })
        addParameterName (name);

    for (const auto* state : { "GainChainShown", "DelayChainShown", "WidthChainShown", "BalanceChainShown" })
        addEditorStateId (state);

    // The chains are added in the order of InternalChains, because applyEffect, getChildProcessor
    // and the value texts all address them by that index.
    auto& chains = getModulationChains();
    chains.addChain (this, "Gain Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    chains.addChain (this, "Delay Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    chains.addChain (this, "Width Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    chains.addChain (this, "Pan Modulation", BufferedModulatorChain::Normal, Modulation::PanMode);
    completeModulationChainSetup();

    for (int i = 0; i < numInternalChains; ++i)
        chains.getChain (i)->getHandler()->setValueToTextConverter (createValueText (this, i));

    // Matches the default of the gain atomic; a linear SmoothedValue would otherwise rest at 0.
    leftGainRamp.setCurrentAndTargetValue (1.0f);
    rightGainRamp.setCurrentAndTargetValue (1.0f);
}

GainEffect::~GainEffect() = default;

//==============================================================================
float GainEffect::getAttribute (int index) const
{
    switch (index)
    {
        // gainToDecibels bottoms out at -100 dB, so a gain of 0 reads as -100, which the setter
        // turns back into 0.
        case Gain: return juce::Decibels::gainToDecibels (gain.load());
        case Delay: return delay.load();
        case Width: return widthFactor.load() * 100.0f;
        case Balance: return balance.load();
        case InvertPolarity: return invertPolarity.load() ? 1.0f : 0.0f;
        default: return 1.0f;
    }
}

float GainEffect::getDefaultValue (int) const
{
    return 0.0f;
}

juce::Range<float> GainEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        // What the setter keeps: a restored state must not lose a setting the effect plays.
        case Gain: return { -100.0f, maxGainDecibels };
        case Delay: return { 0.0f, maxDelayMilliseconds };
        case Width: return { -maxWidthPercent, maxWidthPercent };
        case Balance: return { -100.0f, 100.0f };
        case InvertPolarity: return { 0.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void GainEffect::setInternalAttribute (int index, float newValue)
{
    // Values that are not numbers change nothing: there is no sensible level to fall back to.
    if (newValue != newValue)
        return;

    switch (index)
    {
        case Gain:
            // Only the upper end needs a limit here, as decibelsToGain maps everything from -100
            // dB down to 0.
            gain = decibelsToGain (juce::jmin (maxGainDecibels, newValue));
            break;
        case Delay:
            delay = EffectAttributes::limit (newValue, 0.0f, maxDelayMilliseconds, 0.0f);
            // Reads back the limited value, so the lines and the stored attribute agree. They take
            // seconds: 250 ms arrives as 0.25.
            setDelayTime (delay.load() / 1000.0);
            break;
        case Width:
            // Kept as a factor where 1 leaves the width alone: 150 percent is stored as 1.5, and
            // getAttribute multiplies by 100 again.
            widthFactor = EffectAttributes::limit (newValue, -maxWidthPercent, maxWidthPercent, 100.0f) / 100.0f;
            break;
        case Balance:
            balance = EffectAttributes::limit (newValue, -100.0f, 100.0f, 0.0f);
            break;
        case InvertPolarity:
            invertPolarity = newValue != 0.0f;
            break;
        default:
            break;
    }
}

Processor* GainEffect::getChildProcessor (int index)
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? getModulationChains().getChain (index) : nullptr;
}

const Processor* GainEffect::getChildProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? getModulationChains().getChain (index) : nullptr;
}

//==============================================================================
void GainEffect::setDelayTime (double seconds) noexcept
{
    leftDelay.setDelayTimeSeconds (seconds);
    rightDelay.setDelayTimeSeconds (seconds);
}

void GainEffect::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    // Written as a negation so that a rate that is not a number is refused too. The block size is
    // a divisor below and must be above 0.
    if (! (newSampleRate > 0.0) || samplesPerBlock <= 0)
        return;

    for (auto* line : { &leftDelay, &rightDelay })
    {
        line->setSampleRate (newSampleRate);
        line->setFadeLength (samplesPerBlock);
    }

    // The time was converted at the previous rate.
    setDelayTime (delay.load() / 1000.0);

    for (auto* ramp : { &leftGainRamp, &rightGainRamp })
    {
        // 50 ms at 48000 Hz is a ramp of 2400 samples. Setting current and target together
        // afterwards makes playback start at the stored gain instead of sliding towards it.
        ramp->reset (newSampleRate, gainRampSeconds);
        ramp->setCurrentAndTargetValue (gain.load());
    }

    // The smoother advances once per applyEffect call, so its rate is blocks per second: 48000 Hz
    // with 512 samples gives 93.75.
    balanceSmoother.setSampleRate (newSampleRate / (double) samplesPerBlock);
    balanceSmoother.setSmoothingTime (balanceSmoothingMs);
}

void GainEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    auto& chains = getModulationChains();
    const float delayMs = delay.load (std::memory_order_relaxed);
    const float w = widthFactor.load (std::memory_order_relaxed);

    if (invertPolarity.load (std::memory_order_relaxed))
        buffer.applyGain (-1.0f);

    // The modulation is read once per block; the ramp hides the step between one block's value and
    // the next.
    const float gainTarget = valueAt (chains[GainChain], startSample) * gain.load (std::memory_order_relaxed);
    // Each channel needs its own ramp because applying it advances it. With a shared one the right
    // channel would start where the left had ended.
    leftGainRamp.setTargetValue (gainTarget);
    rightGainRamp.setTargetValue (gainTarget);

    const float delayModulation = valueAt (chains[DelayChain], startSample);

    if (delayModulation != 1.0f)
        setDelayTime ((double) delayModulation * delayMs / 1000.0);

    // The balance does not depend on the samples: known first, it tells which pass is each
    // channel's last constant multiply. That pass also finds the display's peak, which a pass
    // of its own per channel would cost as much as the gain.
    float b = balanceSmoother.smooth (balance.load (std::memory_order_relaxed));

    if (auto* panChain = chains.getChain (BalanceChain); panChain != nullptr && panChain->shouldBeProcessed())
        b *= valueAt (chains[BalanceChain], startSample);

    const float leftGain = BalanceCalculator::getGainFactorForBalance (b, true);
    const float rightGain = BalanceCalculator::getGainFactorForBalance (b, false);
    // Equal factors count as centred, and the balance multiply is left out.
    const bool balanceApplies = leftGain != rightGain;
    // The gain pass may measure only if neither width nor balance changes the samples after it.
    const bool measureInGain = ! balanceApplies && w == 1.0f;
    float peaks[2] = { -1.0f, -1.0f }; // below 0: not found by a pass

    auto applyGainRamp = [&] (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float* d, float& peak) {
        // A moving ramp has a different factor per sample, so it goes through applyGain and leaves
        // the peak at -1 for the scan at the end.
        if (measureInGain && ! ramp.isSmoothing())
            peak = multiplyAndMeasure (d, ramp.getTargetValue(), numSamples);
        else
            ramp.applyGain (d, numSamples);
    };

    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    // The stored delay decides, not the modulated one: modulation that brings the time down to 0
    // still runs the lines.
    if (delayMs != 0.0f)
    {
        // The lines stood still while the delay was 0: what they hold is seconds old.
        if (! delayRunning)
        {
            leftDelay.clearWholeBuffer();
            rightDelay.clearWholeBuffer();
            delayRunning = true;
        }

        // Each channel is delayed before its gain, so a gain change is heard at once and not after
        // the delay time. The right channel's gain follows below, shared by both branches.
        leftDelay.processBlock (left, numSamples);
        applyGainRamp (leftGainRamp, left, peaks[0]);
        rightDelay.processBlock (right, numSamples);
    }
    else
    {
        delayRunning = false;
        applyGainRamp (leftGainRamp, left, peaks[0]);
    }

    applyGainRamp (rightGainRamp, right, peaks[1]);

    if (w != 1.0f)
    {
        const float m = valueAt (chains[WidthChain], startSample);
        MidSideWidth blockWidth;
        // Modulation scales the distance from normal width, not the width itself: w = 2 with m =
        // 0.5 gives 1.5, and m = 0 gives 1. At m = 1 the setting is used without rounding.
        blockWidth.width = m != 1.0f ? (w - 1.0f) * m + 1.0f : w;
        blockWidth.processBlock (left, right, numSamples);
    }

    if (balanceApplies)
    {
        // Nothing touches the samples after this, so these peaks are the output's.
        peaks[0] = multiplyAndMeasure (left, leftGain, numSamples);
        peaks[1] = multiplyAndMeasure (right, rightGain, numSamples);
    }

    // A negative entry means that the last change was a moving ramp or the width stage, and the
    // finished samples have to be scanned.
    displayValues.outL = peaks[0] >= 0.0f ? peaks[0] : buffer.getMagnitude (0, startSample, numSamples);
    displayValues.outR = peaks[1] >= 0.0f ? peaks[1] : buffer.getMagnitude (1, startSample, numSamples);
}

void GainEffect::resetEffect()
{
    leftDelay.clear();
    rightDelay.clear();
}

//==============================================================================
juce::ValueTree GainEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void GainEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

//==============================================================================
std::function<juce::String (float)> GainEffect::createValueText (GainEffect* fx, int chainIndex)
{
    juce::WeakReference<Processor> effect (fx);

    return [effect, chainIndex] (float v) -> juce::String {
        auto* p = effect.get();

        if (p == nullptr)
            return juce::String (v);

        switch (chainIndex)
        {
            case GainChain:
                // Factors are multiplied before the conversion: a stored gain of 0.5 with v = 0.5
                // is 0.25, shown as -12.0 dB.
                return juce::String (juce::Decibels::gainToDecibels (static_cast<GainEffect*> (p)->getGainFactor() * v), 1) + " dB";
            case DelayChain:
                // The modulated time, as the delay lines get it.
                return juce::String (juce::roundToInt (p->getAttribute (Delay) * v)) + " ms";
            case WidthChain:
                // Same formula as in applyEffect, so the text shows the width that is played: 200
                // percent with v = 0.5 reads 150%.
                return juce::String (juce::roundToInt (((p->getAttribute (Width) / 100.0f - 1.0f) * v + 1.0f) * 100.0f)) + "%";
            default:
                return BalanceCalculator::balanceToText (juce::roundToInt ((v - 0.5f) * 2.0f * p->getAttribute (Balance)));
        }
    };
}

} // namespace tovel
