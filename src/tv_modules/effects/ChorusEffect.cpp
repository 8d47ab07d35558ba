/*
 * Turns four 0..1 attributes into a swept, feedback-fed delay that is mixed against the dry stereo
 * signal. Setting an attribute stores its raw value, then updateParameters() derives the
 * increment, sweep and feedback coefficient that applyEffect() loads once per block. Raw and
 * derived values cross threads as atomics, while phase, rings and feedback memory are touched in
 * applyEffect() only. Preparing at a new sample rate derives the values again, since the increment
 * depends on it.
 */
#include "ChorusEffect.h"

#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

ChorusEffect::ChorusEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // The names go in enum order, because createDocumentation() looks them up by attribute index.
    addParameterName ("Rate");
    addParameterName ("Width");
    addParameterName ("Feedback");
    addParameterName ("Delay");

    completeModulationChainSetup();
    updateParameters();
}

ChorusEffect::~ChorusEffect() = default;

ProcessorDocumentation* ChorusEffect::createDocumentation() const
{
    struct Documentation : public ProcessorDocumentation
    {
        explicit Documentation (const ChorusEffect& fx)
        {
            title = fx.getName();
            addLine (fx.getDescription());

            // One text per attribute in enum order: the loop below indexes this array up to
            // numAttributes, so a new attribute needs a text here too.
            const char* texts[] = { "The rate of the chorus", "The stereo width of the chorus", "The feedback amount of the chorus", "The delay amount of the chorus" };

            for (int i = 0; i < numAttributes; ++i)
            {
                Entry e;
                e.index = i;
                e.id = fx.getParameterId (i);
                e.displayName = e.id.toString();
                e.description = texts[i];
                attributes.add (e);
            }
        }
    };

    return new Documentation (*this);
}

float ChorusEffect::getAttribute (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numAttributes) ? values[index].load (std::memory_order_relaxed) : 1.0f;
}

juce::Range<float> ChorusEffect::getAttributeRange (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numAttributes) ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}

void ChorusEffect::setInternalAttribute (int index, float newValue)
{
    // Beyond 0..1 the rate overflows and the sweep leaves the ring.
    if (newValue != newValue || ! juce::isPositiveAndBelow (index, (int) numAttributes))
        return;

    values[index].store (EffectAttributes::limit (newValue, 0.0f, 1.0f, 0.0f), std::memory_order_relaxed);

    if (index == Feedback)
        phaseResetPending.store (true, std::memory_order_release);

    updateParameters();
}

void ChorusEffect::updateParameters() noexcept
{
    const float rate = values[Rate].load (std::memory_order_relaxed);
    const float width = values[Width].load (std::memory_order_relaxed);
    const float delay = values[Delay].load (std::memory_order_relaxed);

    // Exponential over three decades: rate 0 gives 0.01 Hz, 1 gives 10 Hz, and 0.3 gives 10^-1.1,
    // about 0.08 Hz.
    const float hz = std::pow (10.0f, 3.0f * rate - 2.0f);
    // A cycle spans 2 units of phase (-1 to 1), hence the factor 2. Without a sample rate the
    // oscillator stands still.
    const float increment = sampleRate > 0.0 ? (float) (2.0 * hz / sampleRate) : 0.0f;

    // In samples. Width 0.43 gives about 370; with delay 1 the sweep runs from 0 to 370, with
    // delay 0.5 from 185 to 370. The top is 2000, which keeps the read position plus its neighbour
    // inside the 2048-sample ring.
    const float sweep = 2000.0f * width * width;
    sweepOffset.store (sweep - delay * sweep, std::memory_order_relaxed);
    sweepDepth.store (delay * sweep, std::memory_order_relaxed);

    if (rate < 0.01f)
    {
        // A standing oscillator at phase 0 holds the delay at depth plus offset.
        phaseIncrement.store (0.0f, std::memory_order_relaxed);
        phaseResetPending.store (true, std::memory_order_release);
    }
    else
    {
        phaseIncrement.store (increment, std::memory_order_relaxed);
    }

    // Maps 0..1 to -0.95..0.95, with no feedback at 0.5. The magnitude stays below 1, so the loop
    // decays.
    feedbackCoefficient.store (1.9f * values[Feedback].load (std::memory_order_relaxed) - 0.95f, std::memory_order_relaxed);
}

void ChorusEffect::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);
    updateParameters();
}

void ChorusEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    // The acquire pairs with the release in updateParameters(): a block that sees the standing
    // oscillator's request also sees the zero increment stored before it.
    if (phaseResetPending.exchange (false, std::memory_order_acquire))
        phase = 0.0f;

    constexpr int mask = ringLength - 1;
    const float increment = phaseIncrement.load (std::memory_order_relaxed);
    const float depth = sweepDepth.load (std::memory_order_relaxed);
    const float offset = sweepOffset.load (std::memory_order_relaxed);
    const float coefficient = feedbackCoefficient.load (std::memory_order_relaxed);

    float* data[2] = { buffer.getWritePointer (0, startSample), buffer.getWritePointer (1, startSample) };

    for (int i = 0; i < numSamples; ++i)
    {
        phase += increment;

        // The parabola below is 0 at both -1 and 1, so the wrap causes no jump in the delay.
        if (phase > 1.0f)
            phase -= 2.0f;

        // Writing runs backwards, so a sample n steps old lies at writePosition + n. The mask
        // wraps -1 to 2047 and needs a power-of-two length.
        writePosition = (writePosition - 1) & mask;

        const float d = (1.0f - phase * phase) * depth + offset;
        const int n = (int) d;
        const float fraction = d - (float) n;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& ring = rings[ch];
            const float x = data[ch][i];

            // The write precedes the reads, so that a delay of 0 finds the current sample.
            ring[(size_t) writePosition] = x + feedbackMemory[ch] * coefficient;

            const float a = ring[(size_t) ((writePosition + n) & mask)];
            const float b = ring[(size_t) ((writePosition + n + 1) & mask)];
            const float delayed = a + fraction * (b - a);

            feedbackMemory[ch] = delayed;
            data[ch][i] = x * dryGain - wetGain * delayed;
        }
    }

    // A decayed feedback would otherwise turn into denormals.
    if (std::abs (feedbackMemory[0]) <= 1.0e-10f)
        feedbackMemory[0] = feedbackMemory[1] = 0.0f;
}

juce::ValueTree ChorusEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void ChorusEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

} // namespace tovel
