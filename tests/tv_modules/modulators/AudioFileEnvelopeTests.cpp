// The audio-file envelope: 1.0 without a (readable) file whatever gain and offset say, the
// constant modes, the direct reading relative to the peak and its wrap within the range after
// a long run, the ramp and follower modes, tempo sync, legato, a ramp window of 0 values, bad
// attribute values and the state tree.

#include "core/events/TovelEvent.h"
#include "support/AudioFixtures.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"

#include "ControlValues.h"

#include <functional>
#include <limits>
#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** The file and the processor share the rate, so the reading advances one sample per value. */
constexpr double envelopeRate = 48000.0;

/** Writes a mono 32-bit float WAV whose sample i is f (i). */
bool writeEnvelopeFile (const juce::File& file, int numSamples, const std::function<float (int)>& f, double rate = envelopeRate)
{
    juce::AudioBuffer<float> b (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, f (i));

    return writeWav (file, b, rate, 32);
}

struct AudioFileEnvelopeFixture : public ::testing::Test
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-file-envelope" };
    std::unique_ptr<AudioFileEnvelope> env = std::make_unique<AudioFileEnvelope> (&mc, "env", Modulation::GainMode);

    void SetUp() override { env->prepareToPlay (envelopeRate, 512); }

    void set (int index, float value) { env->setAttribute (index, value, juce::dontSendNotification); }

    /** Writes and loads a file of numSamples samples. */
    void load (int numSamples, const std::function<float (int)>& f)
    {
        const auto file = folder.getChildFile ("f" + juce::String (numLoads++) + ".wav");
        ASSERT_TRUE (writeEnvelopeFile (file, numSamples, f));
        env->setLoadedFile (file.getFullPathName());
        ASSERT_EQ (env->getTotalLength(), numSamples);
    }

    void noteOn() { env->handleEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100)); }
    void noteOff() { env->handleEvent (TovelEvent (TovelEvent::Type::NoteOff, 1, 60, 0)); }

    std::vector<float> values (int n) { return controlValues (*env, n); }

    int numLoads = 0;
};

/** A ramp 0 .. 0.5 over the file: the peak is 0.5 (N - 1) / N. */
float halfRampSample (int i, int n) { return 0.5f * (float) i / (float) n; }
} // namespace

TEST_F (AudioFileEnvelopeFixture, WithoutAReadableFileEveryValueIsOne)
{
    const auto corrupt = folder.getChildFile ("corrupt.wav");
    ASSERT_TRUE (corrupt.replaceWithText ("RIFF\x10garbage that is no wave file at all"));

    struct Case
    {
        juce::String file;
        float gain, offset;
    };

    const Case cases[] = {
        { {}, 1.0f, 0.0f },
        { {}, 0.0f, 0.0f },
        { {}, 0.5f, -1.0f },
        { folder.getChildFile ("missing.wav").getFullPathName(), 2.0f, 0.5f },
        { corrupt.getFullPathName(), 0.25f, 0.1f },
    };

    for (const auto& c : cases)
    {
        env->setLoadedFile (c.file);
        set (AudioFileEnvelope::Gain, c.gain);
        set (AudioFileEnvelope::Offset, c.offset);
        noteOn();

        const auto v = values (300);
        EXPECT_TRUE (allWithin (v, 1.0f, 1.0f)) << c.file << " gain " << c.gain << " offset " << c.offset;
        EXPECT_EQ (env->getTotalLength(), 0);
    }
}

TEST_F (AudioFileEnvelopeFixture, ModesOutsideOneToThreeGiveTheConstantWithOffsetAndGain)
{
    load (1000, [] (int i) { return std::sin ((float) i * 0.1f); });
    set (AudioFileEnvelope::Gain, 0.5f);
    set (AudioFileEnvelope::Offset, 0.2f);

    for (float mode : { 0.0f, 4.0f, -2.0f, 4.7f })
    {
        set (AudioFileEnvelope::Mode, mode);
        EXPECT_TRUE (allWithin (values (200), 0.6f, 0.6f)) << mode;
    }

    // With smoothing the constant is approached from the last value, never overshot.
    set (AudioFileEnvelope::SmoothTime, 20.0f);
    const auto smoothed = values (2000);
    EXPECT_TRUE (allWithin (smoothed, 0.0f, 0.6f));
    EXPECT_NEAR (smoothed.back(), 0.6f, 1.0e-4f);
}

TEST_F (AudioFileEnvelopeFixture, DirectModeReadsTheMagnitudeRelativeToThePeakAndWrapsInTheRange)
{
    constexpr int n = 100;
    load (n, [] (int i) { return (i % 2 == 0 ? 1.0f : -1.0f) * halfRampSample (i, n); });
    const float peak = halfRampSample (n - 1, n);
    EXPECT_FLOAT_EQ (env->getPeak(), peak);

    noteOn();
    const auto v = values (10 * n + 7);

    // The position moves before it is read: the first value is sample 1.
    for (int i = 0; i < (int) v.size(); ++i)
        ASSERT_NEAR (v[(size_t) i], halfRampSample ((i + 1) % n, n) / peak, 1.0e-6f) << i;

    EXPECT_LT (env->getReadingPosition(), (double) n);

    // Every fifth block shows the playback position: 320 values after a restart is 20 / 100.
    env->prepareToPlay (envelopeRate, 512);
    noteOn();
    values (5 * 64);
    EXPECT_FLOAT_EQ (env->getInputValue(), 0.2f);

    // A range restarts the reading at its start, relative to the range's own peak.
    env->setRange ({ 10, 20 });
    EXPECT_FLOAT_EQ (env->getPeak(), halfRampSample (19, n));
    const auto inRange = values (25);

    for (int i = 0; i < (int) inRange.size(); ++i)
        ASSERT_NEAR (inRange[(size_t) i], halfRampSample (10 + (i + 1) % 10, n) / halfRampSample (19, n), 1.0e-6f) << i;
}

TEST_F (AudioFileEnvelopeFixture, ReadingPositionStaysInsideTheRangeAfterDays)
{
    constexpr int n = 64;
    load (n, [] (int i) { return halfRampSample (i, n); });

    // About four days at 6000 values per second, and positions beyond any integer.
    for (double far : { 4.0 * 86400.0 * 6000.0, 1.0e15, -1.0e12, std::numeric_limits<double>::infinity() })
    {
        env->setReadingPosition (far);
        EXPECT_GE (env->getReadingPosition(), 0.0) << far;
        EXPECT_LT (env->getReadingPosition(), (double) n) << far;
        EXPECT_TRUE (allWithin (values (3 * n), 0.0f, 1.0f)) << far;
        EXPECT_LT (env->getReadingPosition(), (double) n) << far;
    }
}

TEST_F (AudioFileEnvelopeFixture, RampModeMovesLinearlyOverOneWindowToThePreviousWindowsPeak)
{
    load (1000, [] (int) { return -0.8f; });
    set (AudioFileEnvelope::Mode, (float) AudioFileEnvelope::RampedAverage);
    set (AudioFileEnvelope::RampLength, 4.0f);

    noteOn();
    const auto v = values (10);
    const float expected[] = { 0.0f, 0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f };

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (v[(size_t) i], expected[i], 1.0e-6f) << i;
}

TEST_F (AudioFileEnvelopeFixture, ARampWindowOfNoValuesHoldsTheRampWithoutDividing)
{
    load (1000, [] (int i) { return halfRampSample (i, 1000); });
    set (AudioFileEnvelope::Mode, (float) AudioFileEnvelope::RampedAverage);

    // Set directly, and from a state tree that lacks the property (which reads as 0).
    set (AudioFileEnvelope::RampLength, 0.0f);
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::RampLength), 0.0f);
    EXPECT_TRUE (allWithin (values (500), 0.0f, 0.0f));

    auto state = env->exportAsValueTree();
    state.removeProperty ("RampLength", nullptr);
    set (AudioFileEnvelope::RampLength, 16.0f);
    env->restoreFromValueTree (state);
    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::RampLength), 0.0f);
    EXPECT_TRUE (allWithin (values (500), 0.0f, 1.0f));
}

TEST_F (AudioFileEnvelopeFixture, FollowerWithoutAttackFollowsRisesAtOnceAndReleasesSlowly)
{
    // 200 samples of silence, then 200 at full level, repeated.
    load (800, [] (int i) { return (i / 200) % 2 == 1 ? 1.0f : 0.0f; });
    set (AudioFileEnvelope::Mode, (float) AudioFileEnvelope::AttackRelease);
    set (AudioFileEnvelope::AttackTime, 0.0f);
    set (AudioFileEnvelope::ReleaseTime, 10.0f);
    EXPECT_EQ (env->getAttackCoefficient(), 0.0);

    // 10 ms at the control rate of 6000 Hz is 60 values to fall to 1 %.
    EXPECT_NEAR (env->getReleaseCoefficient(), std::exp (-4.605170185988091 / 60.0), 1.0e-12);

    noteOn();
    const auto v = values (600);
    EXPECT_EQ (v[198], 0.0f);
    EXPECT_EQ (v[199], 1.0f) << "sample 200 is the first loud one";
    EXPECT_EQ (v[398], 1.0f);
    EXPECT_GT (v[399], 0.9f) << "the release has only begun";
    EXPECT_NEAR (v[398 + 60], 0.01f, 1.0e-3f);

    // With an attack time the rise takes time too.
    set (AudioFileEnvelope::AttackTime, 10.0f);
    noteOn();
    const auto slow = values (200);
    EXPECT_LT (slow[199], 0.2f);
}

TEST_F (AudioFileEnvelopeFixture, TempoSyncSpansTheRangeOverQuarterNotes)
{
    env->prepareToPlay (44100.0, 512);
    load (10000, [] (int i) { return halfRampSample (i, 10000); });

    struct Case
    {
        int syncMode;
        double bpm;
        double expected;
    };

    const Case cases[] = {
        { AudioFileEnvelope::FreeRunning, 120.0, 1.0 },
        { AudioFileEnvelope::OneBeat, 120.0, 10000.0 / 22050.0 },
        { AudioFileEnvelope::OneBar, 120.0, 10000.0 / (4.0 * 22050.0) },
        { AudioFileEnvelope::FourBars, 120.0, 10000.0 / (16.0 * 22050.0) },
        { 9, 120.0, 10000.0 / 22050.0 }, // unknown modes count as one quarter
        { AudioFileEnvelope::OneBar, 60.0, 10000.0 / (4.0 * 44100.0) },
        { AudioFileEnvelope::OneBar, 1000.0, 1.0 }, // outside 0 .. 1000
    };

    for (const auto& c : cases)
    {
        mc.updateTempo (c.bpm);
        set (AudioFileEnvelope::SyncMode, (float) c.syncMode);
        EXPECT_NEAR (env->getSyncRatio(), c.expected, 1.0e-12) << c.syncMode << " at " << c.bpm;
    }

    // A tempo change alone recomputes it.
    set (AudioFileEnvelope::SyncMode, (float) AudioFileEnvelope::OneBar);
    mc.updateTempo (120.0);
    EXPECT_NEAR (env->getSyncRatio(), 10000.0 / (4.0 * 22050.0), 1.0e-12);

    // The file's rate against the processor's sets the pitch ratio.
    EXPECT_NEAR (env->getPitchRatio(), 48000.0 / 44100.0, 1.0e-12);
}

TEST_F (AudioFileEnvelopeFixture, LegatoRestartsOnlyWithTheFirstOfOverlappingNotes)
{
    load (1000, [] (int i) { return halfRampSample (i, 1000); });

    for (bool legato : { false, true })
    {
        set (AudioFileEnvelope::Legato, legato ? 1.0f : 0.0f);
        EXPECT_EQ (env->getAttribute (AudioFileEnvelope::Legato), legato ? 1.0f : 0.0f);

        noteOn();
        values (50);
        noteOn();
        values (1);
        EXPECT_EQ (env->getReadingPosition(), legato ? 51.0 : 1.0) << legato;

        // Once every note is released, the next one restarts again.
        noteOff();
        noteOff();
        values (10);
        noteOn();
        values (1);
        EXPECT_EQ (env->getReadingPosition(), 1.0) << legato;
        noteOff();
    }
}

TEST_F (AudioFileEnvelopeFixture, BadAttributeValuesNeverReachTheOutput)
{
    load (500, [] (int i) { return std::sin ((float) i * 0.05f); });

    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e9f, -1.0e9f, 1.0e-40f };

    for (int mode = 0; mode <= 4; ++mode)
    {
        for (int index = 0; index < AudioFileEnvelope::numParameters + 1; ++index)
        {
            for (float x : hostile)
            {
                set (AudioFileEnvelope::Mode, (float) mode);
                set (index, x);
                noteOn();
                ASSERT_TRUE (allWithin (values (100), 0.0f, 1.0f)) << "mode " << mode << " index " << index << " value " << x;
            }

            // Back to usable values before the next attribute.
            env->restoreFromValueTree (AudioFileEnvelope (&mc, "fresh", Modulation::GainMode).exportAsValueTree());
            load (500, [] (int i) { return std::sin ((float) i * 0.05f); });
        }
    }

    EXPECT_EQ (env->getAttribute (AudioFileEnvelope::numParameters), -1.0f);
}

TEST_F (AudioFileEnvelopeFixture, StateTreeCarriesAttributesFileAndRange)
{
    load (2000, [] (int i) { return halfRampSample (i, 2000); });
    env->setRange ({ 100, 900 });

    const float settings[AudioFileEnvelope::numParameters] = { 1.0f, 30.0f, 3.0f, 12.0f, 80.0f, 0.7f, 0.1f, 256.0f, 4.0f };

    for (int i = 0; i < AudioFileEnvelope::numParameters; ++i)
        set (i, settings[i]);

    const auto state = env->exportAsValueTree();

    for (const char* key : { "Legato", "SmoothTime", "Mode", "AttackTime", "ReleaseTime", "Gain", "Offset", "RampLength", "SyncMode", "FileName", "min", "max" })
        EXPECT_TRUE (state.hasProperty (key)) << key;

    AudioFileEnvelope restored (&mc, "restored", Modulation::GainMode);
    restored.restoreFromValueTree (state);

    for (int i = 0; i < AudioFileEnvelope::numParameters; ++i)
        EXPECT_FLOAT_EQ (restored.getAttribute (i), settings[i]) << i;

    EXPECT_EQ (restored.getRange(), juce::Range<int> (100, 900));
    EXPECT_EQ (restored.getFileReferenceString(), env->getFileReferenceString());

    // Only the first seven attributes have names.
    EXPECT_EQ (restored.getParameterId (AudioFileEnvelope::Offset), juce::Identifier ("Offset"));
    EXPECT_FALSE (restored.getParameterId (AudioFileEnvelope::RampLength).isValid());
    EXPECT_EQ (restored.getDefaultValue (AudioFileEnvelope::SyncMode), 1.0f);
    EXPECT_EQ (restored.getChildProcessor (AudioFileEnvelope::IntensityChain)->getId(), "Intensity Modulation");
    EXPECT_EQ (restored.getChildProcessor (AudioFileEnvelope::FrequencyChain)->getId(), "Frequency Modulation");
}
