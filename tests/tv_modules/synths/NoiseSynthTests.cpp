#include "GeneratorHarness.h"
#include "support/AudioFixtures.h"
#include "tv_modules/synths/NoiseSynth.h"

using namespace tovel;
using namespace velmora::test;

TEST (NoiseSynth, PlaysTheSameNoiseOnBothChannelsInsideMinusOneToOne)
{
    GeneratorHarness<NoiseSynth> h;
    EXPECT_EQ (h.generator->getTypeId(), juce::Identifier ("Noise"));
    EXPECT_TRUE (h.generator->getPitchChain()->isBypassed()) << "noise has no pitch";

    // Any note starts the same kind of noise.
    for (const int note : { 0, 60, 127 })
    {
        GeneratorHarness<NoiseSynth> one;
        const auto out = one.play (note, 44100);

        EXPECT_EQ (maxDifference (out, 0, out, 1), 0.0f) << note;
        EXPECT_NEAR (rmsLevel (out, 0), 1.0f / std::sqrt (3.0f), 0.01f) << "uniform noise at unit gain, note " << note;

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (out.getSample (0, i) >= -1.0f && out.getSample (0, i) < 1.0f) << out.getSample (0, i);
    }
}

TEST (NoiseSynth, TheSequenceStaysBelowOneAndTwoVoicesDiffer)
{
    // Many values of the shared sequence: the extremes stay inside [-1, 1) and the mean near 0.
    std::vector<float> values (1 << 20);
    NoiseSynth::fillWithNoise (values.data(), (int) values.size());

    double sum = 0.0;
    float lo = 1.0f, hi = -1.0f;

    for (const float v : values)
    {
        sum += v;
        lo = std::min (lo, v);
        hi = std::max (hi, v);
    }

    EXPECT_GE (lo, -1.0f);
    EXPECT_LT (hi, 1.0f);
    EXPECT_LT (lo, -0.999f);
    EXPECT_GT (hi, 0.999f);
    EXPECT_NEAR (sum / (double) values.size(), 0.0, 0.005);

    // Two notes together draw different stretches of the sequence: they add up louder than one.
    GeneratorHarness<NoiseSynth> h;
    h.noteOn (60, 1);
    h.noteOn (64, 2);
    const auto two = h.render (8192);
    EXPECT_NEAR (rmsLevel (two, 0), std::sqrt (2.0f / 3.0f), 0.03f);
}
