// The sampler's voices: a monolith sine played through the sampler with an AHDSR gain envelope
// (gain product, pitch ratios, sample start offsets, untouched samples at unity gain), the
// velocity and group crossfade gains, the multi-microphone voice, many voices streaming on the
// audio thread without allocations or file reads, and sounds that cannot play.

#include "FileReadCounter.h"
#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/modulation/Plotter.h"
#include "core/synths/BalanceCalculator.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "sampler/StreamingSamplerVoice.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/TestEffects.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <unistd.h>
#endif

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace
{
// The rate the material is computed at. The expected pitch ratios below divide it by the host's
// rate.
constexpr double fileRate = 44100.0;
constexpr double sineFrequency = 440.0;

// At -100 dB and below the result is exactly 0.
float dbToGain (float db) { return juce::Decibels::decibelsToGain (db, -100.0f); }

/** A stereo sine at -6 dBFS, rounded to the 16-bit values the monolith file carries. */
juce::AudioBuffer<float> makeSine (int numSamples, double frequency = sineFrequency)
{
    juce::AudioBuffer<float> b (2, numSamples);
    const double amplitude = dbToGain (-6.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const double v = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / fileRate);
        // Rounding to a multiple of 1 / 32767 keeps the reference equal to what a 16-bit file can
        // hold, so later comparisons need no allowance for quantisation. The peak, about 0.5012,
        // becomes 16422 / 32767.
        const float q = (float) std::round (v * 32767.0) / 32767.0f;
        b.setSample (0, i, q);
        b.setSample (1, i, q);
    }

    return b;
}

/** The frequency of channel 0 from its rising zero crossings (interpolated between samples). */
double measureFrequency (const juce::AudioBuffer<float>& b, int start, int end, double sampleRate)
{
    const float* d = b.getReadPointer (0);
    // Negative means that no crossing has been seen yet.
    double first = -1.0, last = -1.0;
    int numCrossings = 0;

    // The loop reads d[i - 1], so it cannot begin at sample 0.
    for (int i = juce::jmax (1, start); i < end; ++i)
    {
        // Strictly below zero, then at or above it: a sample that is exactly 0 counts for one
        // crossing, not two.
        if (d[i - 1] < 0.0f && d[i] >= 0.0f)
        {
            // A straight line between the two samples gives the crossing's fraction: from -0.1 to
            // 0.3 it lies 0.1 / 0.4 = 0.25 after sample i - 1.
            const double t = (double) (i - 1) + (double) (-d[i - 1] / (d[i] - d[i - 1]));

            if (first < 0.0)
                first = t;

            last = t;
            ++numCrossings;
        }
    }

    // n crossings enclose n - 1 periods: 5 crossings over 400 samples at 44100 Hz give 4 / 400 *
    // 44100 = 441 Hz. With fewer than two there is no distance to divide by, and the result is 0.
    return numCrossings > 1 ? (double) (numCrossings - 1) / (last - first) * sampleRate : 0.0;
}

/** A 16-bit file value as the streaming voice turns it into float at ratio 1 (times 1 / 32767, which
    rounds differently from the division the material was made with). */
float asStreamed (float v)
{
    // The rounding recovers the integer stored in the file, so the product with 1 / 32767 is the
    // one inexact step left and the tests can compare with ASSERT_EQ.
    return (float) std::round (v * 32767.0f) * (1.0f / 32767.0f);
}

// The highest absolute value in [start, end); end itself is not read.
float peakOf (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    return b.getMagnitude (channel, start, end - start);
}

/** A gain modulator that gives each voice its note-on velocity / 127. */
struct VelocityTestModulator : public TestVoiceStartModulator
{
    // Modulation is a virtual base, so this most derived class has to initialise it itself, with
    // the same mode it hands to its direct base.
    VelocityTestModulator (MainController* mc, int numVoices) : Modulation (GainMode), TestVoiceStartModulator (mc, "velocity", numVoices, GainMode) {}

    // Velocity 100 gives 100 / 127, about 0.787.
    float calculateVoiceStartValue (const TovelEvent& e) override { return (float) e.getVelocity() / 127.0f; }
};

/** What a test changes of the sine instrument. */
struct InstrumentOptions
{
    int numVoices = 8;
    int lengthInSamples = 3 * 44100;
    double sampleRate = 44100.0;
    int blockSize = 512;
    // Used for both the attack level and the sustain level, so that the envelope has one target.
    float sustainDb = 0.0f;
    float attackMs = 0.0f;
    // False makes the constructor switch each voice to non-realtime, where its loader fills
    // synchronously.
    bool realtimeStreaming = false;
    // Called after the velocity range is set and before the map is loaded, so it may override any
    // property of the sample.
    std::function<void (juce::ValueTree&)> editSample;
    // Called when the gain envelope is in place and the sampler's gain is 1, but before the map is
    // loaded and the sampler is prepared.
    std::function<void (ModulatorSampler&)> editSampler;
};

/** A sampler (through the sampler context) playing one monolith sample of a sine, root 60 over
    the whole keyboard, with an AHDSR gain envelope (no hold or decay; the attack rises to the
    sustain level). The loaders run synchronously unless real-time streaming is asked for. */
struct SineInstrument
{
    using Options = InstrumentOptions;

    explicit SineInstrument (Options o = Options()) : options (std::move (o))
    {
        material = makeSine (options.lengthInSamples);
        // Replaces the context's own sampler, which has a fixed 8 voices, by one with the
        // requested number.
        ctx.sampler = std::make_unique<ModulatorSampler> (&ctx.mc, "Sampler", options.numVoices);
        sampler = ctx.sampler.get();

        // The outer list holds microphone positions, the inner one the samples of a position: here
        // one of each.
        const auto map = writeMonolithMap (ctx.samples.getFolder(), "Voice/Sine", { { material } }, { "sine" });
        auto sample = map.getChild (0);
        // The full velocity range lets a note of any velocity find the sample unless a test
        // narrows it.
        sample.setProperty ("LoVel", 0, nullptr);
        sample.setProperty ("HiVel", 127, nullptr);

        // Runs after the defaults, so a test's own LoVel or HiVel wins.
        if (options.editSample)
            options.editSample (sample);

        envelope = new AhdsrEnvelope (&ctx.mc, "ahdsr", options.numVoices, Modulation::GainMode);
        envelope->setAttribute (AhdsrEnvelope::Attack, options.attackMs, juce::dontSendNotification);
        // Attack level and sustain are equal and the decay is 0, so the envelope has nowhere to
        // move once the attack is over and the voice's gain is constant.
        envelope->setAttribute (AhdsrEnvelope::AttackLevel, options.sustainDb, juce::dontSendNotification);
        envelope->setAttribute (AhdsrEnvelope::Hold, 0.0f, juce::dontSendNotification);
        envelope->setAttribute (AhdsrEnvelope::Decay, 0.0f, juce::dontSendNotification);
        envelope->setAttribute (AhdsrEnvelope::Sustain, options.sustainDb, juce::dontSendNotification);
        envelope->setAttribute (AhdsrEnvelope::Release, 5.0f, juce::dontSendNotification);
        sampler->getGainChain()->getHandler()->add (envelope, nullptr);

        // At gain 1 the sampler adds no factor of its own, and the output can be compared directly
        // with the material.
        sampler->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

        if (options.editSampler)
            options.editSampler (*sampler);

        sampler->getSampleMap()->load (map);
        sampler->prepareToPlay (options.sampleRate, options.blockSize);

        // The mode is set on each voice, so this comes last, when the sampler is loaded and
        // prepared.
        for (int i = 0; i < sampler->getNumVoices(); ++i)
            voice (i)->setNonRealtime (! options.realtimeStreaming);
    }

    // Gives null when the voice is of another type, which is why some tests assert on it before
    // use.
    ModulatorSamplerVoice* voice (int index) const { return dynamic_cast<ModulatorSamplerVoice*> (sampler->getVoice (index)); }

    ModulatorSamplerSound* sound() const { return ctx.getSounds().at (0).get(); }

    // Queues the event; nothing sounds until the next renderBlock. The time stamp is the sample
    // position inside that block, and startOffset is a position in the sample, independent of it.
    void noteOn (int note, int velocity = 127, uint16_t id = 1, int timeStamp = 0, int startOffset = 0)
    {
        auto e = makeEvent (TovelEvent::Type::NoteOn, note, velocity, id, timeStamp);
        e.setStartOffset (startOffset);
        events.insertSorted (e);
    }

    void noteOff (int note, uint16_t id = 1, int timeStamp = 0)
    {
        events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, note, 0, id, timeStamp));
    }

    /** Renders one block of the pending events into out. */
    void renderBlock (juce::AudioSampleBuffer& out)
    {
        // The sampler adds to what is in the buffer, so an old block would be heard again without
        // this.
        out.clear();
        sampler->renderNextBlock (out, events);
        // Each pending event belongs to one block. Left in place, the note would start again in
        // the next one.
        events.clear();
        // Moves the controller's clock by the block's duration: 512 samples at 44100 Hz are about
        // 11.6 ms.
        ctx.mc.addToUptime ((double) out.getNumSamples() / options.sampleRate);
    }

    /** Renders numBlocks blocks and returns them one after the other. */
    juce::AudioBuffer<float> render (int numBlocks)
    {
        juce::AudioBuffer<float> result (2, numBlocks * options.blockSize);
        juce::AudioSampleBuffer block (2, options.blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            renderBlock (block);

            // Block b lands at b * blockSize, so index i of the result is the i-th sample since
            // the call, which the comparisons with the material rely on.
            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, b * options.blockSize, block, c, 0, options.blockSize);
        }

        return result;
    }

    Options options;
    SamplerContext ctx;
    // Borrowed: ctx.sampler owns it.
    ModulatorSampler* sampler = nullptr;
    AhdsrEnvelope* envelope = nullptr;
    // What was written to the file, kept as the reference for the output.
    juce::AudioBuffer<float> material;
    // Filled by noteOn and noteOff, emptied by renderBlock.
    TovelEventBuffer events;
};
} // namespace

//==============================================================================
TEST (SamplerVoice, PitchFactorAndStartOffsetArithmetic)
{
    {
        SCOPED_TRACE ("no pitch values: the block advances by the ratio");
        EXPECT_DOUBLE_EQ (ModulatorSamplerVoice::applyConstantPitchFactor (nullptr, 0, 512, 1.5), 768.0);
    }

    {
        SCOPED_TRACE ("pitch values from startSample on become absolute ratios, at most 16");
        float values[] = { 7.0f, 7.0f, 1.0f, 2.0f, 0.5f, 10.0f };
        // Starts at index 2 and covers 4 values. Each is multiplied by the ratio 2 in place and
        // then capped: 1, 2, 0.5 and 10 become 2, 4, 1 and 16, the last one down from 20. The
        // returned advance is the sum of the capped values, 23.
        const double advance = ModulatorSamplerVoice::applyConstantPitchFactor (values, 2, 4, 2.0);
        EXPECT_DOUBLE_EQ (advance, 2.0 + 4.0 + 1.0 + 16.0);
        EXPECT_EQ (values[0], 7.0f) << "values before startSample stay";
        EXPECT_EQ (values[2], 2.0f);
        EXPECT_EQ (values[4], 1.0f);
        EXPECT_EQ (values[5], 16.0f);
    }

    struct Case
    {
        // One float carries two kinds of value: below zero it is an event's offset in samples,
        // negated, and from zero up it is the start chain's value as a fraction of the modulation.
        float value;
        int modulation;
        int expected;
    };

    const Case cases[] = {
        { -500.0f, 200, 200 }, // an event offset beyond the sound's start modulation
        { -150.0f, 200, 150 }, // an event offset within it
        { 0.5f, 200, 100 },    // a chain value: a fraction of the modulation
        { 0.0f, 200, 0 },
        { 1.0f, 200, 200 },
        { 2.0f, 200, 200 },   // clamped to 1
        { -1.0e20f, 200, 0 }, // not a valid sample count
        { std::numeric_limits<float>::quiet_NaN(), 200, 0 },
        { -100.0f, 0, 0 }, // a sound without start modulation always starts at 0
    };

    for (const auto& c : cases)
        EXPECT_EQ (ModulatorSamplerVoice::calculateSampleStartOffset (c.value, c.modulation), c.expected) << "value " << c.value << ", modulation " << c.modulation;
}

TEST (SamplerVoice, NoteSixtyPeakIsTheProductOfTheGains)
{
    SineInstrument::Options o;
    o.sustainDb = -6.0f;
    // 20 ms are 882 samples, long enough to look at the rise separately from the sustain.
    o.attackMs = 20.0f;
    o.editSample = [] (juce::ValueTree& s) {
        s.setProperty ("Volume", -3.0, nullptr);
        s.setProperty ("Pan", 30, nullptr);
        s.setProperty ("Normalized", 1, nullptr);
        s.setProperty ("NormalizedPeak", 1.25, nullptr); // the normalisation gain itself
    };
    o.editSampler = [] (ModulatorSampler& s) {
        s.setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
        s.setAttribute (ModulatorSynth::Balance, -0.2f, juce::dontSendNotification);
        s.getGainChain()->getHandler()->add (new VelocityTestModulator (s.getMainController(), s.getNumVoices()), nullptr);
    };

    SineInstrument inst (o);
    // Velocity counts here because the options add a velocity modulator; the plain instrument has
    // none in its gain chain.
    inst.noteOn (60, 100);
    const auto out = inst.render (40);

    ASSERT_NE (inst.voice (0), nullptr);
    EXPECT_TRUE (inst.voice (0)->isActive());
    EXPECT_TRUE (allSamplesFiniteAndNormal (out));

    // Pan 30 becomes 0.3 on a scale from -1 to 1. The angle is then about 1.021, and sqrt (2)
    // times its cosine and sine gives 0.739 on the left and 1.206 on the right. Pan 0 gives pi /
    // 4, where both factors are 1.
    const double panAngle = (0.3 + 1.0) * juce::MathConstants<double>::pi / 4.0;
    // Volume x normalisation x velocity x sustain x the sampler's gain; then pan and balance.
    const double common = dbToGain (-3.0f) * 1.25 * (100.0 / 127.0) * dbToGain (-6.0f) * 0.5;
    // The sampler's balance of -0.2 is -20 on the calculator's scale. The common factor works out
    // at 0.708 * 1.25 * 0.787 * 0.501 * 0.5, about 0.175.
    const double expected[2] = { common * std::sqrt (2.0) * std::cos (panAngle) * BalanceCalculator::getGainFactorForBalance (-20.0f, true),
                                 common * std::sqrt (2.0) * std::sin (panAngle) * BalanceCalculator::getGainFactorForBalance (-20.0f, false) };

    // At ratio 1 every output sample is a sample of the file: compare peaks over the same stretch,
    // once the attack is over.
    const int start = 4096, end = out.getNumSamples();

    for (int c = 0; c < 2; ++c)
    {
        // Dividing by the material's peak over the same samples removes the sine's own level and
        // leaves the gain alone.
        const double ratio = peakOf (out, c, start, end) / peakOf (inst.material, c, start, end);
        // The difference is taken in decibels, so 0.01 means about 0.1 percent at whatever gain
        // the channel has.
        EXPECT_NEAR (20.0 * std::log10 (ratio / expected[c]), 0.0, 0.01) << "channel " << c;

        // During the attack the envelope's per-sample values scale the voice.
        const double attackRatio = peakOf (out, c, 0, 220) / peakOf (inst.material, c, 0, 220);
        // 220 samples are the first 5 ms of the 20 ms attack, and hold two full periods of the
        // sine, so the material reaches its peak there while the output must still be well under
        // its final gain.
        EXPECT_LT (attackRatio, 0.7 * expected[c]) << "channel " << c;
    }
}

TEST (SamplerVoice, UnityGainLeavesTheSamplesUntouched)
{
    // The default options matter here: 0 dB sustain, no attack, sampler gain 1 and a host rate
    // equal to the file's, so no interpolation takes part.
    SineInstrument inst;
    inst.noteOn (60);
    const auto out = inst.render (12);

    // Everything is exactly 1 (the voice's gains, the sampler and the envelope's sustain): the
    // output is the streamed file, bit for bit.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), asStreamed (inst.material.getSample (c, i))) << "channel " << c << " sample " << i;
}

// The parameter is the host's sample rate; the notes are looped over inside the test.
class SamplerVoicePitch : public ::testing::TestWithParam<double>
{
};

TEST_P (SamplerVoicePitch, NotesPlayAtTheirRatioCappedAtSixteen)
{
    const double hostRate = GetParam();

    struct Case
    {
        int note;
        bool tracking;
        int soundPitchCents;
        // The note's ratio alone, already capped at 16, before the sample rates or the sound's
        // pitch enter.
        double noteRatio;
    };

    // Note 120 is five octaves above the root 60, so its ratio of 2^5 = 32 is held to 16. With
    // tracking off, every note plays at ratio 1.
    const Case cases[] = {
        { 60, true, 0, 1.0 },
        { 72, true, 0, 2.0 },
        { 84, true, 0, 4.0 },
        { 48, true, 0, 0.5 },
        { 120, true, 0, 16.0 },
        { 60, true, 1200, 1.0 },
        { 120, true, 1200, 16.0 }, // the sound's pitch counts, under the cap
        { 72, false, 0, 1.0 },
        { 84, false, 0, 1.0 },
        { 120, false, 0, 1.0 },
        { 30, false, 0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("note " + juce::String (c.note) + (c.tracking ? " tracking" : " not tracking") + ", sound pitch " + juce::String (c.soundPitchCents));
        SineInstrument::Options o;
        o.sampleRate = hostRate;
        o.editSample = [&] (juce::ValueTree& s) { s.setProperty ("Pitch", c.soundPitchCents, nullptr); };
        o.editSampler = [&] (ModulatorSampler& s) { s.setAttribute (ModulatorSampler::PitchTracking, c.tracking ? 1.0f : 0.0f, juce::dontSendNotification); };
        SineInstrument inst (o);

        inst.noteOn (c.note);
        // 10 blocks are 5120 output samples. Even at the cap of 16 that reads 81920 of the file's
        // 132300 samples, so the sine does not end within the measurement.
        const auto out = inst.render (10);

        auto* v = inst.voice (0);
        ASSERT_TRUE (v->isActive());

        // The start ratio includes the file's rate over the host's and is capped; the sound's pitch
        // factor follows in every block, under the same cap.
        const double startDelta = juce::jmin (16.0, c.noteRatio * fileRate / hostRate);
        // For note 120 at 48000 Hz the start ratio is 16 * 44100 / 48000 = 14.7. A sound pitch of
        // 1200 cents doubles that to 29.4, and the second cap brings it back to 16. The order of
        // the two caps therefore shows in the result.
        const double expectedDelta = juce::jmin (16.0, startDelta * std::pow (2.0, c.soundPitchCents / 1200.0));
        EXPECT_NEAR (v->getUptimeDelta(), expectedDelta, 1.0e-6);

        // The rates cancel unless a cap cuts in: note 72 at 48000 Hz has the ratio 1.8375, and 440
        // * 1.8375 * 48000 / 44100 is 880 Hz again.
        const double expectedFrequency = sineFrequency * expectedDelta * hostRate / fileRate;
        // Skips the first block and compares as a quotient, so that the tolerance is 0.2 percent
        // at 220 Hz as well as at 7040 Hz.
        EXPECT_NEAR (measureFrequency (out, 512, out.getNumSamples(), hostRate) / expectedFrequency, 1.0, 0.002);
    }
}

// At 44100 Hz the rates drop out of the ratio; at 48000 Hz each ratio carries a factor of 0.91875.
INSTANTIATE_TEST_SUITE_P (HostRates, SamplerVoicePitch, ::testing::Values (44100.0, 48000.0));

TEST (SamplerVoice, SampleStartFollowsEventOffsetOrStartChain)
{
    // A constexpr can be used in the lambdas below without being captured.
    constexpr int startModulation = 200;

    // Compares 2048 output samples with the material shifted by the offset, so an error of a
    // single sample fails. A failed ASSERT leaves just this lambda; the cases after it still run.
    auto check = [] (SineInstrument& inst, int expectedOffset) {
        const auto out = inst.render (4);

        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (0, i), asStreamed (inst.material.getSample (0, i + expectedOffset))) << "sample " << i;
    };

    SineInstrument::Options o;
    o.editSample = [] (juce::ValueTree& s) { s.setProperty ("SampleStartMod", startModulation, nullptr); };

    {
        SCOPED_TRACE ("an event start offset of 500 samples, limited by the start modulation");
        SineInstrument inst (o);
        // The offset of 500 exceeds the start modulation of 200, so playback begins at 200.
        inst.noteOn (60, 127, 1, 0, 500);
        check (inst, 200);
    }

    {
        SCOPED_TRACE ("an event start offset of 150 samples");
        SineInstrument inst (o);
        inst.noteOn (60, 127, 1, 0, 150);
        check (inst, 150);
    }

    {
        SCOPED_TRACE ("the start chain's value 0.5");
        // A copy keeps the sample's start modulation of 200 from the shared options.
        auto withChain = o;
        withChain.editSampler = [] (ModulatorSampler& s) { s.getSampleStartChain()->getHandler()->add (new TestVoiceStartModulator (s.getMainController(), "start", s.getNumVoices(), Modulation::GainMode, 0.5f), nullptr); };
        SineInstrument inst (withChain);
        // The event asks for 500 again, yet the expected offset is 0.5 * 200 = 100: with a
        // modulator in the start chain, the chain decides and the event's offset is not used.
        inst.noteOn (60, 127, 1, 0, 500);
        check (inst, 100);
    }
}

TEST (SamplerVoice, VelocityCrossfadeScalesTheVoice)
{
    struct Case
    {
        int velocity;
        float gain;
    };

    // Velocities 0 .. 100 with an upper fade of 10.
    const Case cases[] = { { 90, 1.0f }, { 95, 0.5f }, { 99, 0.1f }, { 100, 1.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("velocity " + juce::String (c.velocity));
        SineInstrument::Options o;
        o.editSample = [] (juce::ValueTree& s) {
            s.setProperty ("HiVel", 100, nullptr);
            s.setProperty ("UpperVelocityXFade", 10, nullptr);
        };

        SineInstrument inst (o);
        // No velocity modulator is in the gain chain, so the crossfade is the one thing that makes
        // the level depend on velocity.
        inst.noteOn (60, c.velocity);
        const auto out = inst.render (12);

        // Velocity 100 lies outside the range 0 .. 100 (exclusive end) only in the fade; the
        // sound still answers it.
        ASSERT_TRUE (inst.voice (0)->isActive());
        EXPECT_NEAR (inst.voice (0)->getVelocityXFadeValue(), c.gain, 1.0e-5f);

        // The 4096 samples from here to the end hold about 40 periods, so both peaks are taken
        // over many tops of the sine.
        const int start = 2048, end = out.getNumSamples();
        EXPECT_NEAR (peakOf (out, 0, start, end) / peakOf (inst.material, 0, start, end), c.gain, 1.0e-4f);
    }
}

TEST (SamplerVoice, GroupCrossfadeAppliesTheFadeTable)
{
    SineInstrument::Options o;
    o.editSampler = [] (ModulatorSampler& s) {
        s.setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
        // A constant chain value, so the fade does not change within a block and the sampler can
        // report it as one number.
        s.getCrossfadeChain()->getHandler()->add (new TestVoiceStartModulator (s.getMainController(), "fade", s.getNumVoices(), Modulation::GainMode, 0.25f), nullptr);
    };

    SineInstrument inst (o);
    inst.noteOn (60);
    const auto out = inst.render (12);

    // Group 1's table is the default line from (0, 0) to (1, 1).
    const float expected = inst.sampler->getGroupFadeValue (0, 0.25f);
    // A loose check that the table is the straight line. The checks after it use the looked-up
    // value and can be much tighter.
    EXPECT_NEAR (expected, 0.25f, 0.01f);
    EXPECT_NEAR (inst.sampler->getConstantCrossfadeModulationValue(), expected, 1.0e-6f);

    const int start = 2048, end = out.getNumSamples();
    EXPECT_NEAR (peakOf (out, 0, start, end) / peakOf (inst.material, 0, start, end), expected, 1.0e-4f);
}

TEST (SamplerVoice, GroupCrossfadeFollowsAChangingFadeChain)
{
    // An envelope in the fade chain: per-sample fade values while it rises, then its level.
    SineInstrument::Options o;
    o.editSampler = [] (ModulatorSampler& s) {
        s.setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
        auto* fade = new AhdsrEnvelope (s.getMainController(), "fadeEnvelope", s.getNumVoices(), Modulation::GainMode);
        // 100 ms are 4410 samples, so the rise spans more than eight blocks and the fade values
        // change within each of them.
        fade->setAttribute (AhdsrEnvelope::Attack, 100.0f, juce::dontSendNotification);
        fade->setAttribute (AhdsrEnvelope::Decay, 0.0f, juce::dontSendNotification);
        fade->setAttribute (AhdsrEnvelope::Sustain, 0.0f, juce::dontSendNotification);
        s.getCrossfadeChain()->getHandler()->add (fade, nullptr);
    };

    SineInstrument inst (o);
    inst.noteOn (60);
    const auto out = inst.render (40);
    // The envelope settles at 0 dB, a gain of 1, so the table is read at its right end.
    const float full = inst.sampler->getGroupFadeValue (0, 1.0f);

    // The first 441 samples are a tenth of the attack; a fade applied at its final value from the
    // start would fail here.
    EXPECT_LT (peakOf (out, 0, 0, 441) / peakOf (inst.material, 0, 0, 441), 0.5f * full);
    // By sample 10000 the rise has been over for more than 5000 samples, and 20000 still lies
    // within the 20480 rendered.
    EXPECT_NEAR (peakOf (out, 0, 10000, 20000) / peakOf (inst.material, 0, 10000, 20000), full, 1.0e-3f);
}

TEST (SamplerVoice, SamplerWideSwitchesReachTheVoicesFromTheNextBlockOn)
{
    // The voices learn once per stretch whether they may add straight into the output; a switch
    // between blocks must reach the next block, and a voice rendered on its own asks afresh.
    SineInstrument::Options o;
    o.editSampler = [] (ModulatorSampler& s) {
        // The chain already has its value of 0.25, but without CrossfadeGroups it must have no
        // effect. The switch alone then changes the level.
        s.getCrossfadeChain()->getHandler()->add (new TestVoiceStartModulator (s.getMainController(), "fade", s.getNumVoices(), Modulation::GainMode, 0.25f), nullptr);
    };

    SineInstrument inst (o);
    inst.noteOn (60);
    const auto before = inst.render (6);
    const int start = 1024, end = before.getNumSamples();
    EXPECT_NEAR (peakOf (before, 0, start, end) / peakOf (inst.material, 0, start, end), 1.0f, 1.0e-4f) << "no group fade yet";

    inst.sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
    const auto after = inst.render (6);
    // The note plays on at ratio 1, so the second render continues in the material where the first
    // stopped, at sample 3072.
    const int offset = before.getNumSamples();
    // The peak is taken from the very first sample. One block left at the old gain would bring the
    // ratio back to 1 and fail the test.
    EXPECT_NEAR (peakOf (after, 0, 0, end) / peakOf (inst.material, 0, offset, offset + end), inst.sampler->getGroupFadeValue (0, 0.25f), 1.0e-4f)
        << "the group fade applies from the next block on";

    // After the sampler's blocks, a voice rendered by itself with the logger on takes the checked
    // path, which records a sound without a streaming sound.
    inst.sampler->setAttribute (ModulatorSampler::CrossfadeGroups, 0.0f, juce::dontSendNotification);
    // Lets the sampler render with the switch off again, so that the voice below follows on from
    // ordinary blocks.
    inst.render (2);
    auto& logger = inst.ctx.mc.getDebugLogger();
    // Logging has to run before the voice renders, or the missing streaming sound is not recorded.
    logger.startLogging();

    // A sound object with an empty list: it exists, but there is nothing in it to stream. The Ptr
    // keeps it alive while the voice has the raw pointer.
    const ModulatorSamplerSound::Ptr empty = new ModulatorSamplerSound (juce::ReferenceCountedArray<StreamingSamplerSound>());
    // The last voice is free, since the one held note occupies another.
    auto* v = inst.voice (inst.sampler->getNumVoices() - 1);
    juce::AudioSampleBuffer out (2, 512);
    out.clear();
    // Starts and renders the voice directly, past the sampler. 8192 is the centre of the pitch
    // wheel.
    v->startNote (60, 1.0f, empty.get(), 8192);
    v->renderNextBlock (out, 0, 512);

    // Called by hand before the file is read, so the test does not depend on a running timer.
    logger.timerCallback();
    const auto text = logger.getLogFile().loadFileAsString();
    logger.stopLogging();
    EXPECT_TRUE (text.contains ("SampleRendering")) << text;
}

TEST (SamplerVoice, AVoiceEffectSwitchedBetweenBlocksShapesThePlayingVoiceFromTheNextBlockOn)
{
    // The voices learn once per stretch whether a voice effect runs: each switch of the effect
    // or of its chain must reach a voice that is already playing, from the next block on.
    GainVoiceEffect* fx = nullptr;
    SineInstrument::Options o;
    o.editSampler = [&fx] (ModulatorSampler& s) {
        fx = new GainVoiceEffect (s.getMainController(), "half", s.getNumVoices());
        fx->gain = 0.5f;
        s.getEffectChain()->getHandler()->add (fx, nullptr);
    };

    SineInstrument inst (o);
    inst.noteOn (60);

    struct Step
    {
        bool effectBypassed, chainBypassed;
        float ratio;
    };

    // The effect sounds only if neither it nor its chain is bypassed. The steps switch each of the
    // two off and on again while the same note is held.
    const Step steps[] = { { true, false, 1.0f }, { false, false, 0.5f }, { false, true, 1.0f }, { false, false, 0.5f }, { true, false, 1.0f } };
    int offset = 0;

    for (const auto& step : steps)
    {
        fx->setBypassed (step.effectBypassed);
        inst.sampler->getEffectChain()->setBypassed (step.chainBypassed);
        const auto out = inst.render (2);
        const int end = out.getNumSamples();
        // Each step covers 1024 samples, about ten periods. A drop to 0.5 that came one block late
        // would leave a peak at full level and show up as 1.
        EXPECT_NEAR (peakOf (out, 0, 0, end) / peakOf (inst.material, 0, offset, offset + end), step.ratio, 1.0e-4f)
            << "effect bypassed " << step.effectBypassed << ", chain bypassed " << step.chainBypassed << ", from sample " << offset;
        // At ratio 1 the position in the file equals the number of samples rendered so far.
        offset += end;
    }
}

//==============================================================================
namespace
{
constexpr int numMicPositions = 3;

/** Three microphone positions of one sample, every position's material different. */
struct ThreeMicInstrument
{
    ThreeMicInstrument()
    {
        std::vector<std::vector<juce::AudioBuffer<float>>> takes;

        for (int m = 0; m < numMicPositions; ++m)
        {
            // Seeds 31, 32 and 33 give each position its own data, so positions played into the
            // wrong channel pair do not match.
            material.push_back (streaming::makeExactMaterial (2, length, (uint32_t) (31 + m)));
            // One list per position, each with a single sample.
            takes.push_back ({ material.back() });
        }

        const auto map = writeMonolithMap (ctx.samples.getFolder(), "Voice/Mics", takes, { "mics" }, { "A", "B", "C" });
        auto sample = map.getChild (0);
        sample.setProperty ("LoVel", 0, nullptr);
        sample.setProperty ("HiVel", 127, nullptr);

        auto* env = new AhdsrEnvelope (&ctx.mc, "ahdsr", ctx.sampler->getNumVoices(), Modulation::GainMode);
        env->setAttribute (AhdsrEnvelope::Attack, 0.0f, juce::dontSendNotification);
        env->setAttribute (AhdsrEnvelope::Decay, 0.0f, juce::dontSendNotification);
        env->setAttribute (AhdsrEnvelope::Sustain, 0.0f, juce::dontSendNotification);
        // Attack and decay are 0 and the sustain is 0 dB, so the envelope leaves the samples at
        // their file values.
        ctx.sampler->getGainChain()->getHandler()->add (env, nullptr);
        ctx.sampler->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

        ctx.sampler->getSampleMap()->load (map);
        ctx.sampler->prepareToPlay (44100.0, blockSize);

        // Synchronous loaders make the first block independent of the loading thread's timing.
        for (int i = 0; i < ctx.sampler->getNumVoices(); ++i)
            voice (i)->setNonRealtime (true);
    }

    // Null if the sampler made voices for a single position.
    MultiMicModulatorSamplerVoice* voice (int index) const { return dynamic_cast<MultiMicModulatorSamplerVoice*> (ctx.sampler->getVoice (index)); }

    /** One block with a note-on at its start; the sampler's internal buffer holds the voice's
        channels afterwards. */
    void renderFirstBlock()
    {
        TovelEventBuffer events;
        events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 127, 1, 0));
        // The output is stereo although the voice has six channels, so the single positions can be
        // told apart in the sampler's internal buffer but not here.
        juce::AudioSampleBuffer out (2, blockSize);
        out.clear();
        ctx.sampler->renderNextBlock (out, events);
    }

    // Short on purpose: at ratio 1 it ends in the sixth block of 512 samples.
    static constexpr int length = 3000;
    static constexpr int blockSize = 512;
    SamplerContext ctx;
    std::vector<juce::AudioBuffer<float>> material;
};
} // namespace

TEST (MultiMicSamplerVoice, PositionsFillTheirChannelPairsAndUnplayablePositionsStaySilent)
{
    struct Case
    {
        const char* name;
        // Left empty in the first case, where nothing is spoiled. Index 1 is the position the case
        // names call 2.
        std::function<void (StreamingSamplerSound&)> spoil; // applied to position 1
    };

    const Case cases[] = {
        { "all three positions", {} },
        { "position 2 missing", [] (StreamingSamplerSound& s) { s.setMissing (true); } },
        { "position 2 purged", [] (StreamingSamplerSound& s) { s.setPurged (true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ThreeMicInstrument inst;
        ASSERT_EQ (inst.ctx.sampler->getNumMicPositions(), numMicPositions);
        auto* v = inst.voice (0);
        ASSERT_NE (v, nullptr);
        ASSERT_EQ (v->getNumWrappedVoices(), numMicPositions);

        const auto sounds = inst.ctx.getSounds();
        ASSERT_EQ (sounds.size(), 1u);

        // Done between loading and the note-on, because the voice is then started with the
        // position already unplayable.
        if (c.spoil)
            c.spoil (*sounds[0]->getReferenceToSound (1));

        inst.renderFirstBlock();
        ASSERT_TRUE (v->isActive());
        ASSERT_EQ (v->getVoiceBuffer().getNumChannels(), 2 * numMicPositions);

        auto& internal = inst.ctx.sampler->getInternalBuffer();
        ASSERT_EQ (internal.getNumChannels(), 2 * numMicPositions);

        for (int m = 0; m < numMicPositions; ++m)
        {
            // The middle position is the one spoiled, so the check also shows that the positions
            // before and after it keep their places.
            const bool silent = c.spoil && m == 1;
            // One silent position does not stop the voice as a whole, which was asserted active
            // above.
            EXPECT_EQ (v->getWrappedVoice (m)->isPlaying(), ! silent) << "position " << m;

            // Position m owns channels 2 * m and 2 * m + 1. Position 1 is on 2 and 3, and those
            // must be exactly 0 when it cannot play, not hold data of another position.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < ThreeMicInstrument::blockSize; ++i)
                    ASSERT_EQ (internal.getSample (2 * m + ch, i), silent ? 0.0f : asStreamed (inst.material[(size_t) m].getSample (ch, i)))
                        << "position " << m << " channel " << ch << " sample " << i;
        }

        // The voice started last shows its position: 512 of 3000 samples played.
        EXPECT_NEAR (inst.ctx.sampler->getCurrentPlayingPosition(), 512.0 / ThreeMicInstrument::length, 1.0e-9);
    }
}

TEST (MultiMicSamplerVoice, EndOfTheSampleResetsTheVoiceAndTheDisplay)
{
    ThreeMicInstrument inst;
    inst.renderFirstBlock();
    auto* v = inst.voice (0);
    ASSERT_TRUE (v->isActive());

    juce::AudioSampleBuffer out (2, ThreeMicInstrument::blockSize);
    TovelEventBuffer none;

    // 2488 samples are left after the first block, which take five more. The limit of 8 stops the
    // loop if the voice fails to end.
    for (int b = 0; b < 8 && v->isActive(); ++b)
    {
        out.clear();
        inst.ctx.sampler->renderNextBlock (out, none);
    }

    EXPECT_FALSE (v->isActive());
    // -1 means that there is no voice to show.
    EXPECT_EQ (inst.ctx.sampler->getCurrentPlayingPosition(), -1.0);
    EXPECT_EQ (inst.ctx.sampler->getLastStartedSamplerVoice(), nullptr);

    for (int m = 0; m < numMicPositions; ++m)
        EXPECT_FALSE (v->getWrappedVoice (m)->isPlaying());
}

TEST (MultiMicSamplerVoice, StreamsWithoutAllocatingOnTheAudioThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ThreeMicInstrument inst;

    // Undoes the fixture's offline mode, so that fills go to the loading thread as they would in
    // live use.
    for (int i = 0; i < inst.ctx.sampler->getNumVoices(); ++i)
        inst.voice (i)->setNonRealtime (false);

    TovelEventBuffer events;

    // Notes 55 to 58 play at ratios of about 0.75 to 0.89, so the 3000 samples run out within the
    // 4096 rendered ones. The guarded blocks therefore include the ends of the voices as well as
    // their start and sustain.
    for (int n = 0; n < 4; ++n)
        events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 55 + n, 127, (uint16_t) (n + 1), 0));

    juce::AudioSampleBuffer out (2, ThreeMicInstrument::blockSize);
    int64_t allocations = 0;

    for (int b = 0; b < 8; ++b)
    {
        // Gives each queued fill up to 5 s to be picked up before the next block, so that the
        // blocks are not rendered far faster than the loading thread can follow.
        for (int i = 0; i < inst.ctx.sampler->getNumVoices(); ++i)
            for (int m = 0; m < numMicPositions; ++m)
                for (int wait = 0; wait < 5000 && inst.voice (i)->getWrappedVoice (m)->getLoader().isQueued(); ++wait)
                    juce::Thread::sleep (1);

        out.clear();

        {
            // The inner scope limits the guard to the render call. The waiting before it and the
            // test macros after it may allocate.
            const AllocationGuard guard;
            inst.ctx.sampler->renderNextBlock (out, events);
            // Freeing memory counts as much as allocating it: both can block the audio thread.
            allocations += guard.getNumAllocations() + guard.getNumDeallocations();
        }

        events.clear();
        EXPECT_TRUE (allSamplesFiniteAndNormal (out));
    }

    EXPECT_EQ (allocations, 0);
}

TEST (MultiMicSamplerVoice, VoicesBuiltForMorePositionsPlayThroughTheirOwnUntilTheRebuild)
{
    // The position count changes at once, the voices only when the loading thread rebuilds them:
    // meanwhile a sampler of one position plays voices built for two, each through its positions.
    SineInstrument reference;
    // The same note on an ordinary sampler with voices for one position gives the expected audio.
    reference.noteOn (60);
    const auto expected = reference.render (3);

    SineInstrument inst;
    auto& s = *inst.sampler;
    // Clears the voices made for one position before the hand-built one for two goes in, leaving
    // the sampler with just that voice.
    s.deleteAllVoices();
    auto* v = new MultiMicModulatorSamplerVoice (&s, 2);

    for (int m = 0; m < 2; ++m)
    {
        auto* w = new StreamingSamplerVoice (inst.ctx.mc.getSampleManager().getGlobalSampleThreadPool());
        // Takes the sample rate first and the block size second; the outer voice's prepareToPlay
        // below takes them the other way round.
        w->prepareToPlay (inst.options.sampleRate, inst.options.blockSize);
        w->getLoader().setBufferSize ((int) s.getAttribute (ModulatorSampler::BufferSize));
        // Both wrapped voices use the sampler's own temporary buffer, so its sample format decides
        // the format set on the voice below.
        w->setTemporaryVoiceBuffer (&s.getTemporaryVoiceBuffer());
        v->addWrappedVoice (w);
    }

    s.addVoice (v);
    v->setStreamingBufferDataType (s.getTemporaryVoiceBuffer().isFloatingPoint());
    // Block size first here, then the sample rate.
    v->prepareToPlay (inst.options.blockSize, inst.options.sampleRate);
    v->setNonRealtime (true);
    // Confirms the mismatch under test: the map has one position while the voice has two.
    ASSERT_EQ (s.getNumMicPositions(), 1);

    inst.noteOn (60);
    const auto out = inst.render (3);
    EXPECT_TRUE (v->isActive());

    // Covers both output channels: the surplus second position must neither add sound nor shift
    // the first.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), expected.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}

TEST (MultiMicSamplerVoice, LoaderSettingsReachEveryPosition)
{
    ThreeMicInstrument inst;
    auto* multi = inst.voice (0);

    // Called on the outer voice; the loop below looks at each wrapped loader to see that the call
    // was passed on.
    multi->setLoaderBufferSize (32768);
    multi->setStreamingBufferDataType (true);

    juce::int64 expected = 0;

    for (int m = 0; m < numMicPositions; ++m)
    {
        auto& loader = multi->getWrappedVoice (m)->getLoader();
        EXPECT_EQ (loader.getRequestedBufferSize(), 32768);
        EXPECT_TRUE (loader.isUsingFloatBuffers());
        // The fixture switched the voices to offline mode, and the two calls above must not have
        // undone it.
        EXPECT_TRUE (loader.isRunningSynchronously());
        // Uses the size each loader reports, not the 32768 requested, and adds it up over the
        // positions, as the voice's own total has to.
        expected += (juce::int64) loader.getBufferSize() * 4;
    }

    EXPECT_EQ (multi->getStreamingBufferSize(), expected);
    // No note has been played, so nothing has been read for this voice.
    EXPECT_EQ (multi->getDiskUsage(), 0.0f);

    multi->setNonRealtime (false);

    for (int m = 0; m < numMicPositions; ++m)
        EXPECT_FALSE (multi->getWrappedVoice (m)->getLoader().isRunningSynchronously());

    // The single-position voice does the same for its one streaming voice.
    SineInstrument single;
    auto* v = single.voice (0);
    v->setLoaderBufferSize (16384);
    v->setStreamingBufferDataType (true);
    EXPECT_EQ (v->getWrappedVoice().getLoader().getRequestedBufferSize(), 16384);
    EXPECT_TRUE (v->getWrappedVoice().getLoader().isUsingFloatBuffers());
    EXPECT_EQ (v->getStreamingBufferSize(), (juce::int64) v->getWrappedVoice().getLoader().getBufferSize() * 4);
}

//==============================================================================
TEST (SamplerVoice, SoundsThatCannotStreamRenderSilence)
{
    SineInstrument inst;
    auto* v = inst.voice (0);
    auto& logger = inst.ctx.mc.getDebugLogger();
    // Has to be on before the loop, since the entries checked at the end are written while the
    // voices render.
    logger.startLogging();

    // No such file is ever written to the temporary folder.
    StreamingSamplerSound::Ptr missing = new StreamingSamplerSound (inst.ctx.samples.getChildFile ("nothing.wav"));
    juce::ReferenceCountedArray<StreamingSamplerSound> withMissing, empty;
    withMissing.add (missing);

    // Three ways to have nothing to play: a sound whose file is missing, a sound with an empty
    // list, and no sound at all. The array holds references, so the raw pointers given to the
    // voice stay valid through the loop.
    const ModulatorSamplerSound::Ptr sounds[] = { new ModulatorSamplerSound (withMissing), new ModulatorSamplerSound (empty), nullptr };

    for (const auto& s : sounds)
    {
        // The null test comes first, as the second condition dereferences s.
        SCOPED_TRACE (s == nullptr ? "no sound" : s->getNumMultiMicSamples() == 0 ? "no streaming sound"
                                                                                  : "a missing file");
        juce::AudioSampleBuffer out (2, 512);
        out.clear();

        // Drives the voice directly with startNote, because a sampler would have no reason to pick
        // these sounds for a note.
        v->startNote (60, 1.0f, s.get(), 8192);
        v->renderNextBlock (out, 0, 512);

        EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
        EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);
        EXPECT_FALSE (v->isActive()) << "the voice ends after its silent block";
    }

    // Rendering without a streaming sound is recorded while the logger logs.
    logger.timerCallback();
    const auto text = logger.getLogFile().loadFileAsString();
    logger.stopLogging();
    EXPECT_TRUE (text.contains ("Assertion")) << text;
    EXPECT_TRUE (text.contains ("SampleRendering")) << text;
}

//==============================================================================
namespace
{
// One combination of host settings and voice count for the parameterised streaming test.
struct StreamingLoad
{
    double sampleRate;
    int blockSize;
    int numVoices;
    // Length of audio to render; the test turns it into a whole number of blocks.
    double seconds;
};

class ManyVoices : public ::testing::TestWithParam<StreamingLoad>
{
};

/** Waits (at most 5 s) until no voice's fill is queued or running. */
bool waitForFills (ModulatorSampler& s)
{
    // 5000 rounds with 1 ms of sleep each. A loader that hangs makes the function return false
    // instead of blocking the test run.
    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        bool busy = false;

        // Stops at the first busy voice, since one is enough to wait another round. Voices of
        // other types are passed over.
        for (int i = 0; i < s.getNumVoices() && ! busy; ++i)
            if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (s.getVoice (i)))
                busy = v->getWrappedVoice().getLoader().isQueued() || v->getWrappedVoice().getLoader().isReadingFromDisk();

        if (! busy)
            return true;

        juce::Thread::sleep (1);
    }

    return false;
}
/** The looped sine: a loop beyond the preload keeps every voice streaming from the file. */
void loopTheSample (juce::ValueTree& s)
{
    s.setProperty ("LoopEnabled", 1, nullptr);
    s.setProperty ("LoopStart", 22050, nullptr);
    // The last sample of a file of 2 * 44100 samples. A test that uses this edit has to set
    // lengthInSamples to that length.
    s.setProperty ("LoopEnd", 88200 - 1, nullptr);
    s.setProperty ("LoopXFade", 1000, nullptr);
}
} // namespace

TEST (SamplerVoice, StreamingOnTheLoadingThreadPlaysWhatAnOfflineRenderPlays)
{
    // Eight voices at different ratios, once with fills on the loading thread (paced like real
    // time) and once with the loaders running synchronously: the audio must be the same.
    auto renderWith = [] (bool realtime) {
        SineInstrument::Options o;
        // One voice more than the eight notes, so that none of them has to be taken for another.
        o.numVoices = 9;
        o.lengthInSamples = 2 * 44100;
        o.realtimeStreaming = realtime;
        o.editSample = loopTheSample;
        SineInstrument inst (o);

        // Notes 53 to 67 in whole tones around the root: ratios from about 0.67 to 1.50, so the
        // voices need their fills at different times.
        for (int n = 0; n < 8; ++n)
            inst.noteOn (53 + 2 * n, 100, (uint16_t) (n + 1));

        // 102400 samples. The highest note covers about 153400 file samples in that time and goes
        // round the loop, while the lowest stays short of the loop's end; both kinds of reading
        // are compared.
        juce::AudioBuffer<float> result (2, 200 * 512);
        juce::AudioSampleBuffer block (2, 512);

        for (int b = 0; b < 200; ++b)
        {
            // EXPECT and not ASSERT, since the lambda returns a buffer and ASSERT needs a void
            // function. With synchronous loaders there is nothing to wait for.
            EXPECT_TRUE (waitForFills (*inst.sampler));
            inst.renderBlock (block);

            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, b * 512, block, c, 0, 512);
        }

        EXPECT_EQ (inst.sampler->getNumActiveVoices(), 8);
        return result;
    };

    const auto offline = renderWith (false);
    const auto streamed = renderWith (true);

    // Two silent renders would also be equal, so one of them is checked for sound first.
    EXPECT_GT (offline.getMagnitude (0, 0, offline.getNumSamples()), 0.1f);
    // A tolerance of 0: the thread that fills the buffers must not change a single sample.
    EXPECT_TRUE (buffersNear (offline, streamed, 0.0f));
}

TEST_P (ManyVoices, StreamWithoutAllocatingOrReadingOnTheAudioThread)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    const auto load = GetParam();

    // The voice limit keeps one voice in reserve for the next note-on.
    SineInstrument::Options o;
    o.numVoices = load.numVoices + 1;
    o.sampleRate = load.sampleRate;
    o.blockSize = load.blockSize;
    o.lengthInSamples = 2 * 44100;
    o.realtimeStreaming = true;
    o.editSample = loopTheSample;

    SineInstrument inst (o);
    ASSERT_EQ (inst.sampler->getNumVoices(), load.numVoices + 1);

    // Notes 36 to 99, repeating after 64, each with its own event id. Their ratios run from 0.25
    // to about 9.5, so the streaming demand differs widely between voices.
    for (int n = 0; n < load.numVoices; ++n)
        inst.noteOn (36 + n % 64, 100, (uint16_t) (n + 1));

    juce::AudioSampleBuffer out (2, load.blockSize);
    // The cast applies to the product, and the division is then an integer one: 10 s at 44100 Hz
    // in blocks of 512 are 441000 / 512 = 861 blocks.
    const int numBlocks = (int) (load.seconds * load.sampleRate) / load.blockSize;
    // Major page faults count beside read calls, because a page of a mapped file fetched from disk
    // makes the thread wait without any read call.
    int64_t allocations = 0, reads = 0, faults = 0;
    float peak = 0.0f;

    for (int b = 0; b < numBlocks; ++b)
    {
        // Paced like real time: the loading thread has finished every fill before the block.
        ASSERT_TRUE (waitForFills (*inst.sampler));
        out.clear();

        {
            // Created before the allocation guard, so that anything it allocates while being set
            // up is not counted against the render.
            const FileReadCounter fileReads;
            const AllocationGuard guard;
            // Calls the sampler directly and not through renderBlock, which would bring its own
            // work into the measured stretch. The events and the uptime are therefore looked after
            // below.
            inst.sampler->renderNextBlock (out, inst.events);
            allocations += guard.getNumAllocations() + guard.getNumDeallocations();
            reads += fileReads.getNumReadCalls();
            faults += fileReads.getNumMajorFaults();
        }

        inst.events.clear();
        inst.ctx.mc.addToUptime ((double) load.blockSize / load.sampleRate);
        ASSERT_TRUE (allSamplesFiniteAndNormal (out)) << "block " << b;
        peak = juce::jmax (peak, out.getMagnitude (0, 0, load.blockSize));
    }

    EXPECT_EQ (allocations, 0);

    // Where the platform cannot count reads, zeros would prove nothing, so the check is left out.
    if (FileReadCounter::isSupported())
    {
        EXPECT_EQ (reads, 0);
        EXPECT_EQ (faults, 0);
    }

    // Without this, voices that had stopped early would make the counts above easy to meet.
    EXPECT_EQ (inst.sampler->getNumActiveVoices(), load.numVoices) << "every voice still sustains";
    EXPECT_GT (peak, 0.1f);

    int fills = 0, lateFills = 0;

    for (int i = 0; i < inst.sampler->getNumVoices(); ++i)
    {
        fills += inst.voice (i)->getWrappedVoice().getLoader().getNumFills();
        lateFills += inst.voice (i)->getWrappedVoice().getLoader().getNumLateFills();
    }

    // At least one fill per voice on average shows that data did come from the file during the
    // test, which gives the zero reads on the audio thread their meaning.
    EXPECT_GE (fills, load.numVoices) << "the voices streamed from the file on the loading thread";
    // A late fill would mean that a voice needed data before the loading thread had it ready.
    EXPECT_EQ (lateFills, 0);
}

// The first set has the most voices and the longest run; the others vary the rate and the block
// size, down to 64 samples, where the voices are rendered in the smallest pieces.
INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, ManyVoices,
                          ::testing::Values (StreamingLoad { 44100.0, 512, 64, 10.0 }, StreamingLoad { 48000.0, 256, 16, 2.0 },
                                             StreamingLoad { 96000.0, 1024, 16, 2.0 }, StreamingLoad { 44100.0, 64, 8, 1.0 }));

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
TEST (SamplerVoice, AMonolithCutShortOnDiskMidNotePlaysOnInSilenceWithoutFaulting)
{
    // The sine is 3 s long: its file is cut to a quarter while the note streams from its first second.
    SineInstrument inst;
    inst.noteOn (60);
    // 40 blocks bring the note to sample 20480, before the cut at about a quarter of 132300, or
    // 33075.
    const auto before = inst.render (40);
    ASSERT_GT (before.getMagnitude (0, 0, before.getNumSamples()), 0.1f);

    const auto files = inst.ctx.samples.getFolder().findChildFiles (juce::File::findFiles, true, "*.ch*");
    // With no file found the loop below would cut nothing, and the test would say nothing about
    // lost data.
    ASSERT_FALSE (files.isEmpty());

    for (const auto& f : files)
        ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), (off_t) (f.getSize() / 4)), 0);

    // The note ends up at sample 122880, still within the 132300 the sample had. The silence
    // checked next therefore comes from the cut and not from the sample's regular end.
    const auto after = inst.render (200);
    // The last second begins at about sample 78780, far behind the cut, so data buffered ahead
    // before the cut has been used up by then.
    const int tail = 44100;
    EXPECT_EQ (after.getMagnitude (after.getNumSamples() - tail, tail), 0.0f) << "nothing of the lost data";

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < after.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (after.getSample (c, i))) << i;
}
#endif

TEST (SamplerVoice, SustainingVoicesEndWhenTheReleaseOrTheSampleDoes)
{
    // Through the sustain a voice skips its release check; after a note-off inside a block, or
    // at the sample's end under a held envelope, it still ends with the block that holds its last
    // sound: never a silent block later, and never before the sound stops.
    struct Case
    {
        int blockSize;
        int lengthInSamples;
        bool noteOff;
    };

    // The block sizes include 136, which is not a power of two. Of the two short samples, 4000 /
    // 32 ends exactly on a block's edge and 4000 / 64 in the middle of a block.
    for (const auto& c : { Case { 32, 3 * 44100, true }, Case { 17 * 8, 3 * 44100, true }, Case { 512, 3 * 44100, true }, Case { 32, 4000, false }, Case { 64, 4000, false } })
    {
        SCOPED_TRACE (juce::String (c.noteOff ? "note-off" : "sample end") + " at block " + juce::String (c.blockSize));
        InstrumentOptions o;
        o.blockSize = c.blockSize;
        o.lengthInSamples = c.lengthInSamples;
        SineInstrument inst (o);
        auto* v = inst.voice (0);
        juce::AudioSampleBuffer out (2, c.blockSize);

        inst.noteOn (60);

        // Renders up to 3000 samples in whole blocks, which stays within the 4000 of the short
        // sample, so each of these blocks must sound.
        for (int b = 0; b < 3000 / c.blockSize; ++b)
        {
            inst.renderBlock (out);
            ASSERT_TRUE (v->isActive()) << "block " << b;
            ASSERT_GT (out.getMagnitude (0, 0, c.blockSize), 0.0f) << "block " << b;
        }

        // Sample 5 lies inside the block, so the release starts partway through it and not at its
        // edge.
        if (c.noteOff)
            inst.noteOff (60, 1, 5);

        int numBlocks = 0;

        // Gives up after about 8192 samples, in case the voice does not end.
        for (; numBlocks < 8192 / c.blockSize && v->isActive(); ++numBlocks)
        {
            inst.renderBlock (out);
            // The magnitude belongs to the block just rendered and isActive to the state after it,
            // so the last sounding block may leave the voice inactive.
            const bool sounds = out.getMagnitude (0, 0, c.blockSize) > 0.0f;
            EXPECT_TRUE (sounds || ! v->isActive()) << "still active after a silent block " << numBlocks;
            EXPECT_TRUE (sounds) << "a silent block " << numBlocks << " before the end";
        }

        EXPECT_FALSE (v->isActive());
        // The release of 5 ms is about 220 samples, so at blocks of 32 it must take more than one.
        // Larger blocks may hold all of it.
        EXPECT_GT (numBlocks, c.noteOff && c.blockSize < 64 ? 1 : 0) << "the release lasts longer than one block";
        EXPECT_EQ (inst.sampler->getNumActiveVoices(), 0);
    }
}

TEST (SamplerVoice, EventGainVolumeFadeAndKillFadeReachAVoiceThatCouldAddStraightIntoTheOutput)
{
    // Without groups, voice effects or logging the sampler's voices add straight into its
    // output; a voice with a gain of its own (the note-on's gain, a volume fade, at once or
    // running, a kill fade) must still carry it.
    struct Case
    {
        const char* name;
        int noteGainDb;
        float fadeTarget;
        // Below 0 no fade is requested, 0 sets the target at once, and 256 lets the fade run
        // within the measured block.
        int fadeSteps;
        bool kill;
        float ratio; // of the last 212 samples of the block after the change
    };

    const Case cases[] = { { "note-on gain", -6, 1.0f, -1, false, dbToGain (-6.0f) },
                           { "volume fade at once", 0, 0.25f, 0, false, 0.25f },
                           { "running volume fade", 0, 0.25f, 256, false, 0.25f },
                           { "kill fade", 0, 1.0f, -1, true, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SineInstrument inst;
        auto* v = inst.voice (0);
        juce::AudioSampleBuffer out (2, inst.options.blockSize);

        // Built here instead of with noteOn, which has no parameter for the event's gain.
        auto e = makeEvent (TovelEvent::Type::NoteOn, 60, 127, 1, 0);
        e.setGain (c.noteGainDb);
        inst.events.insertSorted (e);
        // Two blocks first, so that the change reaches a voice that is already sustaining.
        inst.renderBlock (out);
        inst.renderBlock (out);
        ASSERT_TRUE (v->isActive());

        if (c.fadeSteps >= 0)
            v->setVolumeFade (c.fadeTarget, c.fadeSteps);

        if (c.kill)
            v->killVoice();

        inst.renderBlock (out);
        // Sample 300 lies past the 256 steps of the running fade, and the 212 samples left hold
        // two periods of the sine. The offset of 1024 is where the third block starts in the
        // material.
        const int start = 300, end = inst.options.blockSize, offset = 2 * inst.options.blockSize;
        const float ratio = peakOf (out, 0, start, end) / peakOf (inst.material, 0, offset + start, offset + end);

        if (c.kill)
        {
            // How far the kill fade gets in one block is left open here; it has to have begun, and
            // the voice has to end within 16 more blocks.
            EXPECT_LT (ratio, 0.9f) << "the kill fade falls";

            for (int b = 0; b < 16 && v->isActive(); ++b)
                inst.renderBlock (out);

            EXPECT_FALSE (v->isActive()) << "the kill fade ends the voice";
        }
        else
        {
            EXPECT_NEAR (ratio, c.ratio, 1.0e-3f);
            EXPECT_TRUE (v->isActive());
        }
    }
}

TEST (SamplerVoice, TheLastStartedVoiceFeedsThePlotterThroughItsSustain)
{
    // Voices that sustain set their gain constant without writing values; the last started one
    // is shown, so the gain chain's plotter still gets one value per control step from it.
    for (int blockSize : { 32, 512 })
    {
        SCOPED_TRACE ("block " + juce::String (blockSize));
        InstrumentOptions o;
        o.blockSize = blockSize;
        o.sustainDb = -6.0f;
        SineInstrument inst (o);
        // Declared after the instrument, so it is destroyed first; the gain chain must let go of
        // it before the scope ends.
        Plotter plotter;
        inst.sampler->getGainChain()->setPlotter (&plotter);
        juce::AudioSampleBuffer out (2, blockSize);

        inst.noteOn (60, 127, 1);
        // The second note makes its voice the last started one. If both voices fed the plotter,
        // the count below would be twice as high.
        inst.noteOn (64, 127, 2);

        // 2048 samples at either block size bring both voices into their sustain.
        for (int b = 0; b < 2048 / blockSize; ++b)
            inst.renderBlock (out);

        std::vector<float> values ((size_t) plotter.getCapacity());
        // Empties the plotter, so that only values from the sustain are counted and compared
        // afterwards.
        plotter.popValues (values.data(), plotter.getCapacity());

        constexpr int numBlocks = 4;

        for (int b = 0; b < numBlocks; ++b)
            inst.renderBlock (out);

        // One value per control step at either size: 4 blocks of 32 give 128 / controlRateDivider
        // values, and 4 blocks of 512 give 2048 / controlRateDivider.
        ASSERT_EQ (plotter.getNumReady(), numBlocks * blockSize / TimeModulation::controlRateDivider);
        const int n = plotter.popValues (values.data(), plotter.getCapacity());

        for (int i = 0; i < n; ++i)
            ASSERT_FLOAT_EQ (values[(size_t) i], dbToGain (-6.0f)) << "value " << i;

        // The plotter goes out of scope before the sampler, which would otherwise keep a pointer
        // to a destroyed object.
        inst.sampler->getGainChain()->setPlotter (nullptr);
    }
}
