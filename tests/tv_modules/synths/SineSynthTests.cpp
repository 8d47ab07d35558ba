/*
 * Compares the sine generator with values worked out by hand: attributes give a frequency factor,
 * a note turns pitch into a step through the wave table, and the rendered samples must match a
 * sine. The fixture tests send one event into a 512-sample block, while the last two tests use a
 * harness for longer renders. Saturation is checked in the sound and in the display table, which
 * cap the amount at different values.
 */
#include "GeneratorHarness.h"
#include "support/AudioFixtures.h"
#include "support/TestSynths.h"
#include "tv_modules/synths/SineSynth.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
struct SineFixture : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<SineSynth> sine;

    void SetUp() override
    {
        sine = std::make_unique<SineSynth> (&mc, "sine", 4);
        // The rendered samples are compared with a plain sine from sample 0 on, so the envelope
        // and the gain of 1 must leave the level unscaled.
        sine->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", 4, 0, 0), nullptr);
        sine->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        sine->prepareToPlay (44100.0, 512);
    }

    // Renders one block from a single note-on and sends no note-off. startOffset moves the
    // position in the waveform; it does not delay the sound within the buffer.
    juce::AudioSampleBuffer play (int note, int startOffset = 0)
    {
        TovelEventBuffer events;
        auto e = makeEvent (TovelEvent::Type::NoteOn, note, 100, 1, 0);
        e.setStartOffset (startOffset);
        events.insertSorted (e);

        juce::AudioSampleBuffer out (2, 512);
        out.clear();
        sine->renderNextBlock (out, events);
        return out;
    }

    SineSynthVoice* voice() { return static_cast<SineSynthVoice*> (sine->getVoice (0)); }
};
} // namespace

TEST_F (SineFixture, UptimeDeltaFollowsNoteAndFrequencyFactor)
{
    play (69);
    // One period is 2048 table entries, so 440 Hz at 44100 Hz steps about 20.43 entries per
    // sample.
    EXPECT_NEAR (voice()->getUptimeDelta(), 440.0 / 44100.0 * 2048.0, 1e-9);

    struct Case
    {
        float octave, semitones, useRatio, coarse, fine;
        double factor;
    };

    // Without the ratio mode the factor is 2^(octave + semitones / 12), so 1 and -12 cancel to 1.
    // With it the factor is coarse + fine, 3 + 0.5 = 3.5, except that a coarse value of 0 counts
    // as one half.
    const Case cases[] = {
        { 1, -12, 0, 1, 0, 1.0 },
        { 1, 0, 0, 1, 0, 2.0 },
        { 0, 0, 1, 3, 0.5f, 3.5 },
        { 0, 0, 1, 0, 0, 0.5 },
        { 0, 0, 1, 1, 0.25f, 1.25 },
    };

    for (const auto& c : cases)
    {
        sine->setAttribute (SineSynth::OctaveTranspose, c.octave, juce::dontSendNotification);
        sine->setAttribute (SineSynth::SemiTones, c.semitones, juce::dontSendNotification);
        sine->setAttribute (SineSynth::UseFreqRatio, c.useRatio, juce::dontSendNotification);
        sine->setAttribute (SineSynth::CoarseFreqRatio, c.coarse, juce::dontSendNotification);
        sine->setAttribute (SineSynth::FineFreqRatio, c.fine, juce::dontSendNotification);
        EXPECT_NEAR (sine->getFrequencyFactor(), c.factor, 1e-9);
    }

    EXPECT_EQ (sine->getAttribute (10), -1.0f);
}

TEST_F (SineFixture, RendersASineFromItsStartOffset)
{
    auto out = play (69, 100);

    // The table position starts 100 entries into the period.
    EXPECT_NEAR (out.getSample (0, 0), std::sin (100.0 * juce::MathConstants<double>::pi / 1024.0), 1e-4);
    EXPECT_EQ (out.getSample (0, 10), out.getSample (1, 10));
    EXPECT_NEAR (peakLevel (out, 0), 1.0f, 0.01f);
    EXPECT_TRUE (allSamplesFiniteAndNormal (out));
}

TEST_F (SineFixture, SaturationAndStateTree)
{
    sine->setAttribute (SineSynth::SaturationAmount, 1.0f, juce::dontSendNotification);
    float const* table = nullptr;
    int n = 0;
    float norm = 0.0f;
    sine->getWaveformTableValues (0, &table, n, norm);
    ASSERT_EQ (n, 128);
    // An amount of 1 would divide by zero here, so the display stops at 0.999, which gives about
    // 1998. Entry 32 of 128 is the sine's peak, where s is 1 and the curve returns 1.
    const float kDisplay = 2.0f * 0.999f / (1.0f - 0.999f);
    const float s = (float) std::sin (32.0 * juce::MathConstants<double>::pi / 64.0);
    EXPECT_NEAR (table[32], (kDisplay + 1.0f) * s / (s * kDisplay + 1.0f), 1e-5f);

    auto out = play (60);
    EXPECT_TRUE (allSamplesFiniteAndNormal (out));

    sine->setAttribute (SineSynth::OctaveTranspose, 2.0f, juce::dontSendNotification);
    auto v = sine->exportAsValueTree();
    EXPECT_EQ ((double) v.getProperty ("OctaveTranspose"), 2.0);

    // The tree still holds an octave of 2, which alone would give a factor of 4. Expecting 0.5
    // therefore also shows that the ratio mode ignores the octave.
    v.removeProperty ("CoarseFreqRatio", nullptr);
    v.setProperty ("UseFreqRatio", 1.0, nullptr);
    SineSynth restored (&mc, "sine", 4);
    restored.restoreFromValueTree (v);
    EXPECT_NEAR (restored.getFrequencyFactor(), 0.5, 1e-9) << "a missing ratio restores as 0: one octave down";
}

TEST (SineSynth, OneSecondOfNote69MeasuresA440AtFullScale)
{
    GeneratorHarness<SineSynth> h;
    const auto out = h.play (69, 44100);

    EXPECT_NEAR (static_cast<SineSynthVoice*> (h.generator->getVoice (0))->getUptimeDelta(), 20.4336, 1.0e-4);

    // The frequency from the first and last rising zero crossings, each placed between samples.
    const float* x = out.getReadPointer (0);
    double first = -1.0, last = -1.0;
    int crossings = 0;

    for (int i = 1; i < out.getNumSamples(); ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Linear interpolation between the two samples: -0.02 followed by 0.04 crosses a third
            // of the way along. The condition above makes the divisor greater than zero.
            const double t = (double) (i - 1) + (double) (-x[i - 1] / (x[i] - x[i - 1]));

            if (first < 0.0)
                first = t;

            last = t;
            ++crossings;
        }
    }

    ASSERT_GT (crossings, 400);
    EXPECT_NEAR ((double) (crossings - 1) / ((last - first) / 44100.0), 440.0, 0.1);
    EXPECT_NEAR (peakLevel (out, 0), 1.0f, 1.0e-3f);
    EXPECT_EQ (maxDifference (out, 0, out, 1), 0.0f);
}

TEST (SineSynth, SaturationBeyondItsRangeStaysFinite)
{
    // Amounts above 1 or below 0 would put a pole of the curve inside -1..1.
    for (const float amount : { 1.0f, 2.0f, -0.5f, -2.0f, 1.0e9f })
    {
        GeneratorHarness<SineSynth> h;
        h.generator->setAttribute (SineSynth::SaturationAmount, amount, juce::dontSendNotification);
        const auto out = h.play (60, 4096);

        EXPECT_TRUE (allSamplesFiniteAndNormal (out)) << amount;
        EXPECT_LE (peakLevel (out, 0), 1.0f + 1.0e-4f) << amount;

        float const* table = nullptr;
        int n = 0;
        float norm = 0.0f;
        h.generator->getWaveformTableValues (0, &table, n, norm);

        for (int i = 0; i < n; ++i)
            ASSERT_LE (std::abs (table[i]), 1.0f + 1.0e-4f) << amount;
    }

    // The voice caps the amount at 0.99, lower than the display's 0.999. Uncapped, an amount of 2
    // would give 2 * 2 / (1 - 2) = -4 and a pole at a level of 0.25.
    EXPECT_EQ (SineSynth::getVoiceSaturationAmount (1.0f), 0.99f);
    EXPECT_EQ (SineSynth::getVoiceSaturationAmount (0.5f), 0.5f);
}
