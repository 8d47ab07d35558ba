// The LFO: the shared wave tables against their formulas, the waveform at a note-on and half a
// cycle later, tempo sync (with the unknown-tempo and out-of-range fallbacks), the fade-in's
// length, one-shot steps and drawn tables, legato, the internal chains, the state tree, bad
// attribute values and a running position just below INT_MAX table entries.

#include "ControlValues.h"
#include "core/events/TovelEvent.h"
#include "core/modulation/ModulatorChain.h"
#include "core/tables/SharedWaveTables.h"
#include "support/TestModulators.h"
#include "support/TestProcessors.h"
#include "tv_modules/modulators/ConstantModulator.h"
#include "tv_modules/modulators/LfoModulator.h"

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** 48 kHz: 6000 control-rate values per second. */
constexpr double sampleRate = 48000.0;
// The divider comes to 8 here, as 48000 / 8 gives the 6000 values per second that the rest of the
// tests count in.
constexpr double controlRate = sampleRate / TimeModulation::controlRateDivider;

/** A frequency whose increment is exactly half a table entry: one cycle is 1024 values. */
constexpr float halfEntryFrequency = (float) (0.5 * controlRate / 512.0);
// The increment is frequency * 512 / controlRate, so halfEntryFrequency is 0.5 * 6000 / 512 =
// 5.859375 Hz. A float holds that number exactly, so value i sits at table entry i / 2 without
// rounding drift, and 512 entries take 1024 values.
constexpr int valuesPerCycle = 1024;

// Owns one LFO and plays it at control rate. The LFO keeps working with the main controller it was
// given, so a test declares the controller first and the driver after it; the driver is then
// destroyed first.
struct LfoDriver
{
    explicit LfoDriver (MainController* mc) : lfo (std::make_unique<LfoModulator> (mc, "lfo", Modulation::GainMode))
    {
        // The rate has to be this file's sampleRate, because frequency() and every count of values
        // are worked out from it.
        lfo->prepareToPlay (sampleRate, 512);
    }

    void set (int index, float value) { lfo->setAttribute (index, value, juce::dontSendNotification); }

    /** The waveform as it is, without fade or smoothing. */
    void plain (float frequency = halfEntryFrequency)
    {
        // The two times are set to 0 so that a rendered value is the table's value. With the
        // default times the output creeps up from 0 instead, which
        // WithAllDefaultsTheSmootherRisesFromZero checks.
        set (LfoModulator::FadeIn, 0.0f);
        set (LfoModulator::SmoothingTime, 0.0f);
        set (LfoModulator::Frequency, frequency);
    }

    // The note number matters for legato, which counts held notes; channel and velocity stay
    // fixed.
    void noteOn (int note = 60) { lfo->handleEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, note, 100)); }
    void noteOff (int note = 60) { lfo->handleEvent (TovelEvent (TovelEvent::Type::NoteOff, 1, note, 0)); }

    /** A note-off, then a note-on: restarts the waveform whether legato is on or not. */
    void restart()
    {
        // With legato on, a note-on restarts the waveform only when no other note is held, so note
        // 60 has to be released first. Some tests call this before any note-on, so a note-off with
        // nothing held must do no harm.
        noteOff();
        noteOn();
    }

    /** numValues values in blocks of 64 control-rate values. */
    std::vector<float> values (int numValues) { return controlValues (*lfo, numValues); }

    /** The frequency in Hz the increment stands for. */
    double frequency() const { return lfo->getAngleDelta() * controlRate / 512.0; }

    std::unique_ptr<LfoModulator> lfo;
};

bool allFinite (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
}
} // namespace

TEST (Lfo, WaveTablesEqualTheirFormulas)
{
    TestMainController mc;
    LfoModulator lfo (&mc, "lfo", Modulation::GainMode);
    // ASSERT and not EXPECT, since the comparisons below say nothing about tables that are not
    // filled yet.
    ASSERT_TRUE (SharedWaveTables::isFilled());

    // The comparison is exact, so each formula has to round the same way as the table: the sine is
    // computed in double and rounded once at the end. The triangle falls from 1 at entry 0 through
    // 0.5 at entry 128 to 0 at entry 256, then rises to 1022 / 512 - 1 = 0.99609375 at entry 511.
    // The ramp ends at 511 / 512 and does not reach 1.
    for (int i = 0; i < SharedWaveTables::tableSize; ++i)
    {
        const double x = (double) i;
        ASSERT_EQ (SharedWaveTables::sineTable[i], (float) (0.5 * std::cos (juce::MathConstants<double>::pi * x / 256.0) + 0.5)) << i;
        ASSERT_EQ (SharedWaveTables::triangleTable[i], i < 256 ? 1.0f - (float) (2.0 * x) / 512.0f : (float) (2.0 * x) / 512.0f - 1.0f) << i;
        ASSERT_EQ (SharedWaveTables::rampTable[i], (float) i / 512.0f) << i;
        ASSERT_EQ (SharedWaveTables::squareTable[i], i < 256 ? 1.0f : 0.0f) << i;
    }

    EXPECT_EQ (SharedWaveTables::sineTable[0], 1.0f);
    EXPECT_EQ (SharedWaveTables::sineTable[256], 0.0f);
}

TEST (Lfo, SineStartsAtOneAndReachesZeroHalfACycleLater)
{
    TestMainController mc;
    LfoDriver d (&mc);
    d.plain();

    d.noteOn();
    const auto v = d.values (valuesPerCycle);
    // At half an entry per value, value 0 reads entry 0, value 512 reads entry 256 (the trough)
    // and value 256 reads entry 128, where the cosine is 0 and the sine table gives 0.5.
    EXPECT_EQ (v[0], 1.0f);
    EXPECT_NEAR (v[valuesPerCycle / 2], 0.0f, 1.0e-6f);
    EXPECT_NEAR (v[valuesPerCycle / 4], 0.5f, 1.0e-6f);

    // WaveFormType 0 and values outside 2..7 play the same sine.
    for (float type : { 0.0f, 9.0f, -3.0f })
    {
        d.set (LfoModulator::WaveFormType, type);
        // The note from the previous pass is still held and legato is on by default, so a bare
        // note-on would not restart the waveform.
        d.restart();
        EXPECT_EQ (d.values (valuesPerCycle), v) << type;
    }
}

TEST (Lfo, WithAllDefaultsTheSmootherRisesFromZero)
{
    TestMainController mc;
    LfoDriver d (&mc);

    // plain() is left out on purpose: the sine itself starts at 1, so a first value below 0.5 can
    // only come from the default fade or smoothing. The 16 values cover less than 3 ms, short
    // enough for the output to be still rising at the last one.
    d.noteOn();
    const auto v = d.values (16);

    EXPECT_GT (v[0], 0.0f);
    EXPECT_LT (v[0], 0.5f);

    for (size_t i = 1; i < v.size(); ++i)
        EXPECT_GT (v[i], v[i - 1]) << i;
}

TEST (Lfo, TempoSyncUsesTheDivisionAndItsFallbacks)
{
    TestMainController mc;
    LfoDriver d (&mc);
    // Once sync is on, Frequency holds the index of a note division instead of a rate in Hz, and
    // its default changes with it: 8 is the index of 1/8.
    d.set (LfoModulator::TempoSync, 1.0f);
    EXPECT_EQ (d.lfo->getDefaultValue (LfoModulator::Frequency), 8.0f);

    struct Case
    {
        const char* name;
        double bpm;
        float division;
        double hz;
    };

    // 120 bpm is two quarters per second, so 1/4 runs at 2 Hz, 1/8 at 4 Hz and 1/1, four quarters
    // long, at 0.5 Hz. The two out-of-range cases differ: an index above the list falls back to
    // 1/4, while one below it clamps to the first division.
    const Case cases[] = {
        { "1/8 at 120 bpm", 120.0, 8.0f, 4.0 },
        { "1/8 at tempo 0 counts as 120", 0.0, 8.0f, 4.0 },
        { "1/8 at 60 bpm", 60.0, 8.0f, 2.0 },
        { "1/4 at 120 bpm", 120.0, 5.0f, 2.0 },
        { "division 25 plays 1/4", 120.0, 25.0f, 2.0 },
        { "a negative division clamps to 1/1", 120.0, -4.0f, 0.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mc.updateTempo (c.bpm);
        d.set (LfoModulator::Frequency, c.division);
        EXPECT_NEAR (d.frequency(), c.hz, 1.0e-5);
        // The fallback applies only to the rate. The attribute still reads back as it was written,
        // 25 or -4 included.
        EXPECT_EQ (d.lfo->getAttribute (LfoModulator::Frequency), c.division);
    }

    // A tempo change reaches the increment without any attribute change.
    d.set (LfoModulator::Frequency, 8.0f);
    // 90 bpm is 1.5 quarters per second, so 1/8 runs at 3 Hz.
    mc.updateTempo (90.0);
    EXPECT_NEAR (d.frequency(), 3.0, 1.0e-5);
}

TEST (Lfo, FadeInReachesFullDepthAfterItsTime)
{
    TestMainController mc;
    LfoDriver d (&mc);
    // At frequency 0 the waveform stays on one entry, so the fade alone moves the output.
    d.plain (0.0f);
    d.set (LfoModulator::PhaseOffset, 0.5f); // the sine's 0: the output is 1 - fade
    d.set (LfoModulator::FadeIn, 1000.0f);

    d.noteOn();
    const int n = (int) controlRate; // 1000 ms of control-rate values
    const auto v = d.values (n + 1);

    EXPECT_GT (v[0], 0.99f) << "starts near 1";

    // fade(k) = (1 + r) (1 - c^k) with c^n = r / (1 + r), r = 0.3.
    const double r = 0.3, c = std::pow (r / (1.0 + r), 1.0 / n);
    // k is 5000 of the 6000 values. c^k is then about 0.295, so the fade should have reached 1.3 *
    // 0.705, about 0.917. The first rendered value already holds one step of the fade, hence the
    // index k - 1.
    const int k = 5 * n / 6;
    EXPECT_NEAR (1.0f - v[(size_t) k - 1], (1.0 + r) * (1.0 - std::pow (c, k)), 1.0e-3);
    // The tolerance of 1.0e-4 in the next check is wider than one step of the fade, which is about
    // 7.3e-5 at the end. This strict comparison is what shows that the fade does not finish early.
    EXPECT_LT (1.0f - v[(size_t) n - 2], 1.0f) << "not there one value early";
    EXPECT_NEAR (v[(size_t) n - 1], 0.0f, 1.0e-4f) << "full depth after the fade time";
    EXPECT_EQ (v[(size_t) n], 0.0f);

    // Without a fade the waveform applies at once.
    d.set (LfoModulator::FadeIn, 0.0f);
    // The note is still held, so the new fade time is tried on a proper restart.
    d.restart();
    EXPECT_EQ (d.values (1)[0], 0.0f);
}

TEST (Lfo, OneShotStepsAndTablesHoldTheirLastValue)
{
    TestMainController mc;
    LfoDriver d (&mc);
    d.plain();

    d.set (LfoModulator::WaveFormType, (float) LfoModulator::Steps);
    // With this waveform a whole cycle plays one step, so four steps take four cycles, or 4096
    // values.
    d.set (LfoModulator::NumSteps, 4.0f);
    auto* steps = d.lfo->getSliderPackData (0);

    for (int i = 0; i < 4; ++i)
        steps->setValue (i, 0.1f * (float) (i + 1), juce::dontSendNotification);

    // The middle of each of eight cycles.
    auto middles = [&] {
        // Each run has to begin at the first step; otherwise the second list would depend on where
        // the first run stopped.
        d.restart();
        const auto v = d.values (8 * valuesPerCycle);
        std::vector<float> m;

        // The middle is as far as possible from the step changes, so it does not matter on which
        // value a step switches. Cycle 3 is read at 3 * 1024 + 512 = 3584.
        for (int cycle = 0; cycle < 8; ++cycle)
            m.push_back (v[(size_t) (cycle * valuesPerCycle + valuesPerCycle / 2)]);

        return m;
    };

    auto looped = middles();
    const std::vector<float> expectedLoop { 0.1f, 0.2f, 0.3f, 0.4f, 0.1f, 0.2f, 0.3f, 0.4f };

    for (size_t i = 0; i < expectedLoop.size(); ++i)
        EXPECT_FLOAT_EQ (looped[i], expectedLoop[i]) << i;

    // The step count is unchanged, so the first four cycles must match the looped run. After that
    // the fourth step's 0.4 holds instead of going back to 0.1.
    d.set (LfoModulator::LoopEnabled, 0.0f);
    auto once = middles();
    const std::vector<float> expectedOnce { 0.1f, 0.2f, 0.3f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f };

    for (size_t i = 0; i < expectedOnce.size(); ++i)
        EXPECT_FLOAT_EQ (once[i], expectedOnce[i]) << i;

    // A drawn table played once holds its entry 511.
    d.set (LfoModulator::WaveFormType, (float) LfoModulator::Custom);
    auto* table = d.lfo->getTable (0);
    juce::Array<Table::GraphPoint> falling;
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 0.5f, 0.2f, 0.5f });
    table->setGraphPoints (falling, 2);
    // The look-up table has to be filled from the new points before entry 511 is read below, or
    // the expected value would belong to the old curve. The expectations are taken from the table
    // itself, so the shape between the points does not matter.
    table->fillLookUpTable();
    const float last = table->getReadPointer()[511];

    d.restart();
    const auto oneShot = d.values (3 * valuesPerCycle);
    EXPECT_FLOAT_EQ (oneShot[0], table->getReadPointer()[0]);

    // The first pass ends at value 1024. Starting four values later leaves the exact value at
    // which the hold begins open, but from there on every value must be equal to entry 511, with
    // no interpolation back towards entry 0.
    for (int i = valuesPerCycle + 4; i < 3 * valuesPerCycle; ++i)
        ASSERT_EQ (oneShot[(size_t) i], last) << i;

    // Value 1024 is now entry 0 of the second cycle, the same index range that held the last entry
    // a moment ago.
    d.set (LfoModulator::LoopEnabled, 1.0f);
    d.restart();
    const auto loopedTable = d.values (2 * valuesPerCycle);
    EXPECT_FLOAT_EQ (loopedTable[valuesPerCycle], table->getReadPointer()[0]) << "the second cycle starts over";
}

TEST (Lfo, LegatoRestartsOnlyForTheFirstHeldNote)
{
    TestMainController mc;
    LfoDriver d (&mc);
    d.plain();

    // The envelope counts the starts and stops that the intensity chain passes on. The test keeps
    // the pointer only to read these counters and does not delete it.
    auto* env = new TestEnvelope (&mc, "env", 1, Modulation::GainMode);
    static_cast<ModulatorChain*> (d.lfo->getChildProcessor (LfoModulator::IntensityChain))->getHandler()->add (env, nullptr);
    // The driver prepared the LFO before the envelope was in its chain, so it is prepared again
    // with the envelope in place.
    d.lfo->prepareToPlay (sampleRate, 512);

    d.noteOn (60);
    // The position has to leave 0 first, or a restart could not be told from no restart.
    d.values (100);
    const double before = d.lfo->getPositionInCycle();

    d.noteOn (64);
    EXPECT_EQ (d.lfo->getPositionInCycle(), before) << "legato: the second note does not restart";
    // The chain does not hear of the second note-on either: legato treats both notes as one
    // gesture, from the first key down to the last key up.
    EXPECT_EQ (env->numStarts, 1);

    d.noteOff (60);
    EXPECT_EQ (env->numStops, 0) << "one note is still held";
    d.noteOff (64);
    EXPECT_EQ (env->numStops, 1);

    d.set (LfoModulator::Legato, 0.0f);
    d.noteOn (60);
    d.values (100);
    d.noteOn (64);
    EXPECT_EQ (d.lfo->getPositionInCycle(), 0.0) << "without legato every note restarts";
    // 1 is the sine's entry 0, so the output restarts together with the reported position.
    EXPECT_EQ (d.values (1)[0], 1.0f);
    // Note 64 is still held here, and the stop count still goes from 1 to 2.
    d.noteOff (60);
    EXPECT_EQ (env->numStops, 2) << "without legato every note-off stops the chains";
}

TEST (Lfo, InternalChainsScaleDepthAndFrequency)
{
    TestMainController mc;
    LfoDriver d (&mc);
    d.plain();

    // Child index 0 is the depth chain and index 1 the frequency chain; the tests below rely on
    // that order.
    auto chain = [&] (int index) { return static_cast<ModulatorChain*> (d.lfo->getChildProcessor (index)); };
    EXPECT_EQ (d.lfo->getNumInternalChains(), 2);
    EXPECT_EQ (chain (0)->getId(), "LFO Intensity Mod");
    EXPECT_EQ (chain (1)->getId(), "LFO Frequency Mod");

    // A constant at intensity 0.5 in the frequency chain halves the frequency from the note-on.
    auto* half = new ConstantModulator (&mc, "half", 1, Modulation::GainMode);
    // In gain mode the constant gives one minus its intensity: 0.5 here, a factor of 0 at
    // intensity 1 and a factor of 1 at intensity 0.
    half->setIntensity (0.5f);
    chain (1)->getHandler()->add (half, nullptr);

    // A constant at full intensity in the depth chain flattens the output to 1.
    auto* flat = new ConstantModulator (&mc, "flat", 1, Modulation::GainMode);
    chain (0)->getHandler()->add (flat, nullptr);
    // Both chains were filled after the driver's own prepareToPlay, so the LFO is prepared once
    // more before the first note.
    d.lfo->prepareToPlay (sampleRate, 512);

    d.noteOn();
    // Nothing has been rendered yet, so the chain's factor must already be in the increment when
    // the note-on returns: 5.859375 * 0.5 = 2.9296875 Hz.
    EXPECT_NEAR (d.frequency(), halfEntryFrequency * 0.5, 1.0e-6);

    for (float v : d.values (valuesPerCycle))
        ASSERT_EQ (v, 1.0f);

    // At intensity 0 the constant no longer takes any depth away, so the waveform shows again. The
    // increment is now a quarter entry, which puts value 1024 on entry 256, the sine's 0.
    flat->setIntensity (0.0f);
    d.restart();
    const auto v = d.values (2 * valuesPerCycle);
    EXPECT_NEAR (v[(size_t) valuesPerCycle], 0.0f, 1.0e-6f) << "half the frequency: the trough a cycle later";
}

TEST (Lfo, StateTreeKeepsBothSpellingsAndItsDefaults)
{
    TestMainController mc;
    LfoDriver d (&mc);

    // The attribute's identifier has a capital F, while the state tree writes the same setting as
    // "WaveformType". Stored states depend on the second spelling, so the two must not be made
    // equal.
    EXPECT_EQ (d.lfo->getParameterId (LfoModulator::WaveFormType), juce::Identifier ("WaveFormType"));

    d.set (LfoModulator::WaveFormType, 3.0f);
    d.set (LfoModulator::LoopEnabled, 0.0f);
    d.set (LfoModulator::PhaseOffset, 0.25f);
    d.set (LfoModulator::NumSteps, 5.0f);

    const auto state = d.lfo->exportAsValueTree();
    EXPECT_EQ ((double) state.getProperty ("WaveformType"), 3.0);
    EXPECT_FALSE (state.hasProperty ("WaveFormType"));
    EXPECT_FALSE (state.hasProperty ("NumSteps")) << "the count travels in the step data";

    for (const char* p : { "Intensity", "Frequency", "FadeIn", "Legato", "TempoSync", "SmoothingTime", "LoopEnabled", "PhaseOffset", "CustomWaveform", "StepData" })
        EXPECT_TRUE (state.hasProperty (p)) << p;

    LfoDriver restored (&mc);
    restored.lfo->restoreFromValueTree (state);
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::WaveFormType), 3.0f);
    // The tree has no "NumSteps" property, so the 5 can only have come back through "StepData".
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::NumSteps), 5.0f);
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::PhaseOffset), 0.25f);
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::LoopEnabled), 0.0f);

    // Without "LoopEnabled" the setting stays; without "PhaseOffset" it is 0.
    auto partial = state.createCopy();
    partial.removeProperty ("LoopEnabled", nullptr);
    partial.removeProperty ("PhaseOffset", nullptr);
    // LoopEnabled is set to the opposite of the stored 0, so a kept value can be told from a
    // restored one. PhaseOffset still holds 0.25 from the first restore, so reading 0 afterwards
    // shows that it was reset and not left alone.
    restored.set (LfoModulator::LoopEnabled, 1.0f);
    restored.lfo->restoreFromValueTree (partial);
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::LoopEnabled), 1.0f);
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::PhaseOffset), 0.0f);

    // Tempo sync is restored first, so the frequency is read as a division.
    d.set (LfoModulator::TempoSync, 1.0f);
    // 11 could be a rate in Hz or a division index; the sync flag decides which, so it is set
    // before the frequency here as well.
    d.set (LfoModulator::Frequency, 11.0f);
    restored.lfo->restoreFromValueTree (d.lfo->exportAsValueTree());
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::TempoSync), 1.0f);
    EXPECT_EQ (restored.lfo->getAttribute (LfoModulator::Frequency), 11.0f);
}

TEST (Lfo, BadAttributeValuesNeverReachTheOutput)
{
    TestMainController mc;
    LfoDriver d (&mc);

    // The step count has a lower limit of 1, so the step waveform has at least one value to play.
    for (float steps : { 0.0f, -5.0f })
    {
        d.set (LfoModulator::NumSteps, steps);
        EXPECT_EQ (d.lfo->getAttribute (LfoModulator::NumSteps), 1.0f) << steps;
    }

    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        int index;
        float value;
    };

    const Case cases[] = {
        { LfoModulator::Frequency, nan },
        { LfoModulator::Frequency, inf },
        { LfoModulator::Frequency, -inf },
        { LfoModulator::Frequency, 1.0e30f },
        { LfoModulator::Frequency, -7.0f },
        { LfoModulator::FadeIn, nan },
        { LfoModulator::FadeIn, -10.0f },
        { LfoModulator::FadeIn, inf },
        { LfoModulator::SmoothingTime, nan },
        { LfoModulator::SmoothingTime, -5.0f },
        { LfoModulator::PhaseOffset, 1.0e30f },
        { LfoModulator::PhaseOffset, -0.75f },
        { LfoModulator::PhaseOffset, nan },
        { LfoModulator::WaveFormType, nan },
        { LfoModulator::NumSteps, inf },
        { LfoModulator::NumSteps, nan },
    };

    // Nine waveform numbers, the unused ones included, each run with the 16 cases. Settings are
    // not put back between cases, so later cases also run on top of the bad values left by earlier
    // ones.
    for (float wave = 0.0f; wave <= 8.0f; wave += 1.0f)
    {
        for (const auto& c : cases)
        {
            // The waveform comes first so that the case which sets WaveFormType itself to NaN is
            // not overwritten.
            d.set (LfoModulator::WaveFormType, wave);
            d.set (c.index, c.value);
            // Sync is on only for the frequency 1.0e30, which is then taken as a division index
            // far beyond the range of an int. In all other cases Frequency is a rate in Hz.
            d.set (LfoModulator::TempoSync, c.index == LfoModulator::Frequency && c.value == 1.0e30f ? 1.0f : 0.0f);
            d.noteOn();
            const auto v = d.values (3000);
            ASSERT_TRUE (allFinite (v)) << wave << " " << c.index << " " << c.value;
            // The position picks the table entry, so it has to stay in 0..512 with 512 itself
            // excluded, whatever the increment or phase was set to.
            ASSERT_GE (d.lfo->getPositionInCycle(), 0.0);
            ASSERT_LT (d.lfo->getPositionInCycle(), 512.0);
            // Legato is on, so without this release the next case would carry on from the current
            // position instead of restarting.
            d.noteOff();
        }

        // The last cases leave the step count at whatever infinity and NaN were turned into; the
        // next waveform starts from 16 again.
        d.set (LfoModulator::NumSteps, 16.0f);
    }

    EXPECT_EQ (d.lfo->getAttribute (LfoModulator::SmoothingTime), 0.0f) << "a negative time is stored as 0";
}

TEST (Lfo, PositionJustBelowIntMaxEntriesStaysInTheTable)
{
    TestMainController mc;
    LfoDriver d (&mc);
    d.plain();
    d.noteOn();

    // Hours without a note-on: the position counted in table entries passes INT_MAX.
    const double start = (double) INT_MAX - 0.5;
    // The start is entry 2147483646.5, which is 510.5 within the cycle. Value 1 lands on INT_MAX
    // itself, entry 511, value 2 lies between entry 511 and entry 0, and value 3 is on entry 0, so
    // the wrap and the int limit are crossed together.
    d.lfo->setRunningPosition (start);

    const int n = 4 * valuesPerCycle;
    const auto v = d.values (n);

    for (int i = 0; i < n; ++i)
    {
        const double p = std::fmod (start + 0.5 * i, 512.0);
        // The cast is fine after the fmod, as p is below 512. The same cast on the full position
        // would overflow an int from the third value on.
        const int idx = (int) p;
        const float frac = (float) (p - idx);
        const float expected = (1.0f - frac) * SharedWaveTables::sineTable[idx] + frac * SharedWaveTables::sineTable[(idx + 1) % 512];
        ASSERT_NEAR (v[(size_t) i], expected, 1.0e-6f) << i;
    }

    EXPECT_LT (d.lfo->getPositionInCycle(), 512.0);
}

TEST (Lfo, DisplayFeedAndTableTextsFollowTheSettings)
{
    TestMainController mc;
    LfoDriver d (&mc);

    struct Case
    {
        LfoModulator::Waveform waveform;
        const float* table;
        int numValues;
    };

    // The count differs from the 512 of the tables, so the feed has to report the steps' own
    // length.
    d.set (LfoModulator::NumSteps, 5.0f);

    const Case cases[] = {
        { LfoModulator::Sine, SharedWaveTables::sineTable, 512 },
        { LfoModulator::Square, SharedWaveTables::squareTable, 512 },
        { LfoModulator::Random, SharedWaveTables::randomTable, 512 },
        { LfoModulator::Custom, d.lfo->getTable (0)->getReadPointer(), 512 },
        { LfoModulator::Steps, nullptr, 5 },
    };

    for (const auto& c : cases)
    {
        d.set (LfoModulator::WaveFormType, (float) c.waveform);
        const float* values = nullptr;
        int n = 0;
        float normalise = 0.0f;
        d.lfo->getWaveformTableValues (0, &values, n, normalise);

        EXPECT_EQ (n, c.numValues) << c.waveform;
        EXPECT_EQ (normalise, 1.0f);

        // For a table the feed must hand out the very same pointer, not a copy. The steps have no
        // pointer to compare, so the last of the five values stands for them.
        if (c.table != nullptr)
            EXPECT_EQ (values, c.table) << c.waveform;
        else
            EXPECT_EQ (values[4], d.lfo->getSliderPackData (0)->getValue (4));
    }

    EXPECT_EQ (d.lfo->getTransformedValue (0.0f), -1.0f) << "0..1 is drawn as -1..1";
    EXPECT_EQ (d.lfo->getTransformedValue (1.0f), 1.0f);

    // The drawn table's x axis: milliseconds of one cycle, or a part of the division.
    const auto& text = d.lfo->getTable (0)->xConverter;
    // At 4 Hz a cycle lasts 250 ms, so the middle of the axis is 125 ms. The same converter is
    // called again after sync is switched on, so it has to read the settings at each call.
    d.set (LfoModulator::Frequency, 4.0f);
    EXPECT_EQ (text (0.5f), "125 ms");
    d.set (LfoModulator::TempoSync, 1.0f);
    d.set (LfoModulator::Frequency, 8.0f);
    EXPECT_EQ (text (0.5f), "50% of 1/8");
}
