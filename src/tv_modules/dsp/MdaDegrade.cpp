/*
 * Samples, coarsely rounds and holds the values of two channels, and prints the parameter texts. A
 * control thread stores one limited parameter and at once turns the whole set into gains,
 * exponents, a filter pole and a hold length. Both public render calls end in one template, which
 * loads these numbers once per block and works on a local copy of the channel states. A new sample
 * rate goes through the same derivation, as the filter pole depends on it.
 */
#include "MdaDegrade.h"

#include "tools/SaturatingCasts.h"

#include <cmath>

namespace tovel
{

namespace
{
// Indexed by the Parameters enum, so the order must match it. The units end before Output and may
// be indexed only below Output, not below numParameters.
constexpr const char* degradeTitles[] = { "Headroom", "Quant", "Rate", "PostFilt", "Non-Lin", "Output" };
constexpr const char* degradeUnits[] = { "dB", "bits", "Hz", "Hz", "Odd<>Eve" };

/** The post filter's corner for the "PostFilt" value: 200 Hz to 20 kHz. */
float postFilterFrequency (float p3) noexcept
{
    // 2.30104 is about log10 (200) and the factor 2 spans two decades, so 0.5 gives about 2000 Hz.
    // Coefficient and printed text both use this and so agree.
    return std::pow (10.0f, 2.0f * p3 + 2.30104f);
}
} // namespace

mdaDegrade::mdaDegrade()
{
    // Output already starts at 0.5; what counts is the derivation this call runs. Without it the
    // gains would stay 0 and the effect silent until the next change.
    setParameterValue (Output, 0.5f);
}

void mdaDegrade::setSampleRate (double newSampleRate) noexcept
{
    MdaEffect::setSampleRate (newSampleRate);
    // Must follow the base call, because the derivation reads the stored rate.
    updateDerivedValues();
}

void mdaDegrade::setParameterValue (int index, float value) noexcept
{
    if (! juce::isPositiveAndBelow (index, (int) numParameters) || value != value)
        return;

    parameters[(size_t) index].store (limitParameterValue (value), std::memory_order_relaxed);
    updateDerivedValues();
}

float mdaDegrade::getParameterValue (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? parameters[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

void mdaDegrade::updateDerivedValues() noexcept
{
    const auto p = [this] (int i) { return parameters[(size_t) i].load (std::memory_order_relaxed); };

    const bool averaging = p (Rate) > 0.5f;
    // The distance from the centre sets the period: Rate 0.5 gives exp (0) = 1 sample, 0.6 gives
    // exp (1.8) = 6.05, cut to 6, and both ends give 8103. It is never below 1, so the division by
    // it below is defined.
    const int holdLength = (int) std::exp (18.0f * std::abs (p (Rate) - 0.5f));
    mode.store (averaging ? 1.0f : 0.0f, std::memory_order_relaxed);
    tn.store (holdLength, std::memory_order_relaxed);
    holdCounter.store (1, std::memory_order_relaxed);

    clp.store ((float) std::pow (10.0, 1.5 * (double) p (Headroom) - 1.5), std::memory_order_relaxed);

    const float f = postFilterFrequency (p (PostFilt));
    const double c = 2.0 - std::cos (0.647 * (double) f / getSampleRate()) * filterCosineScale;
    const float pole = (float) ((std::sqrt (c * c - filterRootOffset) - c) / filterDivisor);
    const float oneMinusPole = (1.0f - pole) * (1.0f - pole);
    fo.store (pole, std::memory_order_relaxed);
    // Four one-pole stages amplify a constant by 1 / (1 - pole)^4, which this gain cancels; render
    // applies it once per group of four.
    gf.store (oneMinusPole * oneMinusPole, std::memory_order_relaxed);

    const float steps = std::pow (2.0f, std::trunc (12.0f * p (Quant)) + 2.0f);
    g2.store (1.0f / (2.0f * steps), std::memory_order_relaxed);
    // While averaging, the accumulator holds a sum, and dividing by the hold length makes it a
    // mean. The gain is negative, so a positive input reaches render's sign test as a negative
    // value.
    gi.store (averaging ? -steps / (float) holdLength : -steps, std::memory_order_relaxed);

    g3.store (std::pow (10.0f, 2.0f * p (Output) - 1.0f), std::memory_order_relaxed);

    // Above 0.5 both polarities get the same exponent, a symmetric bend that adds odd harmonics;
    // below it only one is bent, which adds even ones. Exponents run from 1 at the centre to
    // 10^-0.15 = 0.71 at either end.
    if (p (NonLin) > 0.5f)
    {
        const float e = std::pow (10.0f, 0.3f * (0.5f - p (NonLin)));
        lin.store (e, std::memory_order_relaxed);
        lin2.store (e, std::memory_order_relaxed);
    }
    else
    {
        lin.store (std::pow (10.0f, 0.3f * (p (NonLin) - 0.5f)), std::memory_order_relaxed);
        lin2.store (1.0f, std::memory_order_relaxed);
    }
}

template <bool adding>
void mdaDegrade::render (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    const float m = mode.load (std::memory_order_relaxed);
    const float pole = fo.load (std::memory_order_relaxed);
    const float clip = clp.load (std::memory_order_relaxed);
    const float oddExponent = lin.load (std::memory_order_relaxed);
    const float evenExponent = lin2.load (std::memory_order_relaxed);
    const float inputGain = gi.load (std::memory_order_relaxed);
    const float stepGain = g2.load (std::memory_order_relaxed);
    const float outputGain = g3.load (std::memory_order_relaxed);
    const float filterGain = gf.load (std::memory_order_relaxed);
    const int holdLength = tn.load (std::memory_order_relaxed);

    std::array<ChannelState, 2> s = channels;
    int counter = holdCounter.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        // m is 0 or 1, so the accumulator either keeps just the newest input or sums the period.
        for (int ch = 0; ch < 2; ++ch)
            s[(size_t) ch].accumulator = s[(size_t) ch].accumulator * m + inputs[ch][i];

        // At or past the end: a hold length shortened by another thread mid-block ends the
        // period instead of letting it run on.
        if (counter >= holdLength)
        {
            for (auto& c : s)
            {
                // With Quant at 0.5 and no averaging, 0.3 x -256 = -76.8 is cut to -76 and scaled
                // by 1/512 to -0.148. A fractional power needs a base that is not negative, hence
                // the negations in the second branch.
                const float q = std::trunc (c.accumulator * inputGain) * stepGain;
                c.held = q > 0.0f ? juce::jmin (std::pow (q, evenExponent), clip) : -juce::jmin (std::pow (-q, oddExponent), clip);
                c.accumulator = 0.0f;
            }

            // The increment at the end of the loop makes this 1 for the next sample: with a length
            // of 3 the counts run 1, 2, 3 and the third takes a new value.
            counter = 0;
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& c = s[(size_t) ch];
            auto& st = c.stages;
            // Runs on every sample, also while held stays the same, and so smooths the steps. Each
            // stage uses the value just computed by the one before, so the order matters.
            st[0] = outputGain * filterGain * c.held + pole * st[0];
            st[1] = pole * st[1] + st[0];
            st[2] = pole * st[2] + st[1];
            st[3] = pole * st[3] + st[2];
            st[4] = filterGain * st[3] + pole * st[4];
            st[5] = pole * st[5] + st[4];
            st[6] = pole * st[6] + st[5];
            st[7] = pole * st[7] + st[6];

            if constexpr (adding)
                outputs[ch][i] += st[7];
            else
                outputs[ch][i] = st[7];
        }

        ++counter;
    }

    // A channel that has died away starts again from silence, so its filter never decays
    // into denormals.
    bool anyStored = false;

    for (size_t ch = 0; ch < 2; ++ch)
    {
        if (std::abs (s[ch].stages[0]) < 1.0e-10f)
        {
            channels[ch] = ChannelState();
        }
        else
        {
            channels[ch] = s[ch];
            anyStored = true;
        }
    }

    if (anyStored)
        holdCounter.store (counter, std::memory_order_relaxed);
}

void mdaDegrade::renderAdding (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    render<true> (inputs, outputs, numSamples);
}

void mdaDegrade::renderReplacing (const float* const* inputs, float* const* outputs, int numSamples) noexcept
{
    render<false> (inputs, outputs, numSamples);
}

void mdaDegrade::getParameterUnitText (int index, juce::String& text) const
{
    // "Output" has no unit of its own: the text stays as it is.
    if (juce::isPositiveAndBelow (index, (int) Output))
        text = degradeUnits[index];
}

void mdaDegrade::getParameterTitle (int index, juce::String& text) const
{
    if (juce::isPositiveAndBelow (index, (int) numParameters))
        text = degradeTitles[index];
}

void mdaDegrade::getParameterValueText (int index, juce::String& text) const
{
    const float p = getParameterValue (index);
    const auto integerText = [&text] (double v) { text = juce::String (SaturatingCasts::toInt (v)); };

    switch (index)
    {
        case Headroom: integerText (-30.0f * (1.0f - p)); break;
        case Quant: integerText (12.0f * p + 4.0f); break;
        // Uses the whole-sample hold length in force: 6 samples at 44100 Hz print 7350.
        case Rate: integerText (getSampleRate() / (double) tn.load (std::memory_order_relaxed)); break;
        case PostFilt: integerText (postFilterFrequency (p)); break;
        case NonLin: integerText (200.0f * std::abs (p - 0.5f)); break;
        case Output: integerText (40.0f * p - 20.0f); break;
        default: break;
    }
}

} // namespace tovel
