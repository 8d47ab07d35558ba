#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tovel
{

/** Six first-order all-pass stages with a feedback path: one channel of a phaser. The sweep
    position 0..1 moves the stages' corner between the lower and the upper frequency of the range.

    [audio thread] Everything but the construction is wait-free and allocates nothing; one thread
    owns a chain.
*/
class PhaserStageChain
{
public:
    static constexpr int numStages = 6;

    PhaserStageChain() { setRange (440.0f, 1600.0f); }

    /** The rate the range is normalised with; the range is applied again. */
    void setSampleRate (float newSampleRate) noexcept
    {
        sampleRate = newSampleRate;
        setRange (lowerFrequency, upperFrequency);
    }

    /** The sweep range in Hz, in either order. */
    void setRange (float f1, float f2) noexcept
    {
        lowerFrequency = juce::jmin (f1, f2);
        upperFrequency = juce::jmax (f1, f2);

        if (sampleRate > 0.0f)
        {
            lowerBound = lowerFrequency / (sampleRate * 0.5f);
            upperBound = upperFrequency / (sampleRate * 0.5f);
        }
    }

    /** Feedback of the chain's output into its input. */
    void setFeedback (float newFeedback) noexcept { feedback = newFeedback; }

    /** Sets every stage's coefficient for the position v (0 lower, 1 upper bound). */
    void setSweep (float v) noexcept
    {
        const float d = lowerBound + (upperBound - lowerBound) * v;
        const float c = (1.0f - d) / (1.0f + d);

        for (auto& s : stages)
            s.coefficient = c;
    }

    /** The all-pass signal plus the input. */
    float processSample (float x) noexcept
    {
        float a = memory * feedback + x;

        for (int i = numStages; --i >= 0;)
        {
            auto& s = stages[(size_t) i];
            const float y = -s.coefficient * a + s.state;
            s.state = s.coefficient * y + a;
            a = y;
        }

        memory = a;
        return a + x;
    }

    /** Empties the stages and the feedback memory. */
    void clear() noexcept
    {
        for (auto& s : stages)
            s.state = 0.0f;

        memory = 0.0f;
    }

    float getFeedback() const noexcept { return feedback; }
    float getLowerFrequency() const noexcept { return lowerFrequency; }
    float getUpperFrequency() const noexcept { return upperFrequency; }

private:
    struct Stage
    {
        float coefficient = 0.0f;
        float state = 0.0f;
    };

    std::array<Stage, numStages> stages {};
    float lowerBound = 0.0f, upperBound = 0.0f;
    float feedback = 0.7f;
    float sampleRate = -1.0f;
    float lowerFrequency = 440.0f, upperFrequency = 1600.0f;
    float memory = 0.0f;
};

} // namespace tovel
