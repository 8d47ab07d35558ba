// The AHDSR envelope stepped directly, one voice at a time: the attack curve, the attack,
// hold, decay, sustain and release stages with their edge cases, the sustain glide, the
// voice-start chains, monophonic retriggering and the attribute setters.

#include "EnvelopeTestHelpers.h"
#include "support/TestModulators.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"

#include <cmath>
#include <set>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Ahdsr = AhdsrEnvelope;

// The floor of -100 dB maps to a gain of exactly 0, so a sustain of -100 dB means true silence
// here, while -6 dB gives about 0.501.
float dbToGain (float db) { return juce::Decibels::decibelsToGain (db, -100.0f); }

// GoogleTest builds a new fixture for each test, so settings do not leak from one test to the
// next. They do persist across the loop passes inside a test, which is why those loops reset the
// voice or release all notes.
struct AhdsrFixture : public ::testing::Test
{
    // Declared before the driver because members are constructed in order: the driver takes this
    // address and must also be destroyed first.
    TestMainController mc;
    EnvelopeDriver<Ahdsr> d { &mc, 8 };

    void SetUp() override { d.prepare(); } // 6 control steps per ms

    Ahdsr& env() { return *d.envelope; }

    /** Steps the voice one value per block, collecting the display states it passes. */
    std::set<int> stepThroughStates (int voice, int numValues, std::vector<float>* values = nullptr)
    {
        std::set<int> seen;

        for (int i = 0; i < numValues; ++i)
        {
            // The display state can only be sampled between blocks, so a block of one value is
            // what keeps a short stage from passing unseen.
            const float v = d.calculate (voice, 1)[0];
            seen.insert (env().getDisplayState());

            if (values != nullptr)
                values->push_back (v);
        }

        return seen;
    }
};
} // namespace

TEST_F (AhdsrFixture, AttackCurveGivesTheCurveBaseAndTheAttackFollowsIt)
{
    // Halfway through an attack of N steps towards 1.0 the value is (b^0.5 - 1) / (b - 1),
    // which is 1 / (sqrt (b) + 1).
    struct Case
    {
        float curve, base;
    };

    // The expected bases fit 0.01 / (1 - 2c) below the middle and 100 (2c - 1) above it: 0.4 gives
    // 0.01 / 0.2 = 0.05 and 0.6 gives 100 * 0.2 = 20. At 0.5 itself the fixed base 1.2 applies.
    const Case cases[] = { { 0.0f, 0.01f }, { 0.4f, 0.05f }, { 0.5f, 1.2f }, { 0.6f, 20.0f }, { 1.0f, 100.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.curve);
        d.set (Ahdsr::AttackCurve, c.curve);
        d.set (Ahdsr::Attack, 100.0f); // N = 600 steps
        // 1000 ms is 6000 steps, so the voice is still holding when the 701 steps of this case
        // end.
        d.set (Ahdsr::Hold, 1000.0f);
        d.set (Ahdsr::Sustain, -6.0f);

        // The tolerance scales with the base because the cases span four decades, from 0.01 to
        // 100.
        EXPECT_NEAR (env().getAttackCurveBase(), c.base, c.base * 1e-5f);
        EXPECT_EQ (env().getAttribute (Ahdsr::AttackCurve), c.curve);

        // The previous case left voice 0 in its hold stage; without the reset the next attack
        // would not begin from a fresh voice.
        env().resetVoice (0);
        const float first = d.start (0);       // step 1
        const auto values = d.values (0, 700); // values[k] is step k + 2

        EXPECT_GE (first, 0.0f);
        // Index 298 is step 300, half of N. Base 0.01 gives 1 / 1.1 = 0.909 there, and base 100
        // gives 1 / 11 = 0.091.
        EXPECT_NEAR (values[298], 1.0f / (std::sqrt (c.base) + 1.0f), 1e-3f);

        // The attack arrives at the attack level at step N and holds it.
        const int peak = firstIndexAtOrAbove (values, 1.0f);
        // Step 600 has index 598, because start() consumed step 1 and the vector begins with step
        // 2. One step either way is left for rounding.
        EXPECT_GE (peak, 597);
        EXPECT_LE (peak, 599);
        EXPECT_EQ (values[650], 1.0f);
        EXPECT_EQ (env().getDisplayState(), Ahdsr::holdState);
    }
}

TEST_F (AhdsrFixture, ZeroAttackStartsAtTheAttackLevelAndHoldsAtOnce)
{
    d.set (Ahdsr::Attack, 0.0f);
    d.set (Ahdsr::AttackLevel, -6.0f);
    d.set (Ahdsr::Hold, 10.0f); // 60 steps
    d.set (Ahdsr::Decay, 100.0f);
    d.set (Ahdsr::Sustain, -12.0f);

    const float level = dbToGain (-6.0f);
    EXPECT_FLOAT_EQ (d.start (0), level) << "the first value is the attack level, not 0";

    std::vector<float> values;
    // The state shown during start() is not in this set; collection begins with the second value.
    const auto states = stepThroughStates (0, 100, &values);

    EXPECT_EQ (states.count (Ahdsr::attackState), 0u);
    EXPECT_EQ (states.count (Ahdsr::holdState), 1u);

    // Index 56 is step 58, just inside the 60 steps of hold. The steps around the end of the hold
    // are left unchecked, and index 70 is well into the decay.
    for (int i = 0; i < 57; ++i)
        ASSERT_EQ (values[(size_t) i], level) << i;

    EXPECT_LT (values[70], level) << "the decay follows the hold";
}

// The attack level of 0.251 is already under the sustain level of 0.501, so a decay that falls
// towards the sustain has nothing to cover and the value goes straight up to the sustain level.
TEST_F (AhdsrFixture, ZeroAttackBelowTheSustainLevelEndsTheDecayAtItsFirstStep)
{
    d.set (Ahdsr::Attack, 0.0f);
    d.set (Ahdsr::AttackLevel, -12.0f);
    d.set (Ahdsr::Hold, 5.0f); // 30 steps
    d.set (Ahdsr::Sustain, -6.0f);

    EXPECT_FLOAT_EQ (d.start (0), dbToGain (-12.0f));

    std::vector<float> values;
    stepThroughStates (0, 40, &values);

    // Index 20 is step 22, within the 30 steps of hold; index 35 is step 37, a few steps after it.
    EXPECT_EQ (values[20], dbToGain (-12.0f));
    EXPECT_FLOAT_EQ (values[35], dbToGain (-6.0f));
    EXPECT_EQ (env().getDisplayState(), Ahdsr::sustainState);
}

TEST_F (AhdsrFixture, AttackLevelBelowSustainSkipsHoldAndDecay)
{
    // With the default curve (b = 0.01) an attack aimed at the lower attack level would settle
    // at L / 0.99 and never reach a sustain level above that.
    for (float curve : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (curve);
        d.set (Ahdsr::AttackCurve, curve);
        d.set (Ahdsr::Attack, 50.0f); // 300 steps
        d.set (Ahdsr::AttackLevel, -12.0f);
        d.set (Ahdsr::Sustain, -3.0f);

        env().resetVoice (0);
        d.start (0);

        std::vector<float> values;
        const auto states = stepThroughStates (0, 400, &values);

        // Comparing the whole set proves that hold and decay were never displayed, and also that
        // the voice did not fall back to idle.
        EXPECT_EQ (states, (std::set<int> { Ahdsr::attackState, Ahdsr::sustainState }));

        // The attack aims at the sustain level of 0.708 instead of the attack level of 0.251, and
        // still takes its full time: step 300 has index 298.
        const int arrival = firstIndexAtOrAbove (values, dbToGain (-3.0f));
        EXPECT_GE (arrival, 296);
        EXPECT_LE (arrival, 299);
        EXPECT_FLOAT_EQ (values.back(), dbToGain (-3.0f));
    }
}

TEST_F (AhdsrFixture, SilentSustainEndsTheVoiceWithoutANoteOff)
{
    d.set (Ahdsr::Attack, 5.0f);
    d.set (Ahdsr::Hold, 5.0f);
    d.set (Ahdsr::Decay, 20.0f);
    d.set (Ahdsr::Sustain, -100.0f);

    d.start (3);
    EXPECT_TRUE (env().isPlaying (3));

    // The attack, hold and decay take 30 + 30 + 120 = 180 steps, so 300 values leave room for the
    // voice to end by itself.
    const auto values = d.values (3, 300);

    EXPECT_FALSE (env().isPlaying (3));
    EXPECT_LT (std::abs (values.back()), 0.001f);
    EXPECT_EQ (env().getDisplayState(), Ahdsr::idleState);
}

TEST_F (AhdsrFixture, TimesAreStoredWithinTheirLimits)
{
    struct Case
    {
        int index;
        float written, read;
    };

    // The release has a lower limit of 1 ms while the other times may be 0. A NaN is stored as 0,
    // so it cannot spread into later calculations.
    const Case cases[] = {
        { Ahdsr::Release, 0.0f, 1.0f },
        { Ahdsr::Release, 0.5f, 1.0f },
        { Ahdsr::Release, -20.0f, 1.0f },
        { Ahdsr::Release, 250.0f, 250.0f },
        { Ahdsr::Attack, -5.0f, 0.0f },
        { Ahdsr::Hold, -5.0f, 0.0f },
        { Ahdsr::Decay, -5.0f, 0.0f },
        { Ahdsr::Attack, std::nanf (""), 0.0f },
    };

    for (const auto& c : cases)
    {
        d.set (c.index, c.written);
        EXPECT_EQ (env().getAttribute (c.index), c.read) << env().getParameterId (c.index).toString() << " " << c.written;
    }

    // Negative times behave as no time: the stages pass at once and the output stays finite.
    d.set (Ahdsr::Attack, -5.0f);
    d.set (Ahdsr::Hold, -5.0f);
    d.set (Ahdsr::Decay, -5.0f);
    d.set (Ahdsr::Sustain, -6.0f);
    d.start (0);

    const auto values = d.values (0, 16);
    EXPECT_FLOAT_EQ (values.back(), dbToGain (-6.0f));
}

TEST_F (AhdsrFixture, LevelsReadInDecibelsAndEcoModeIgnoresWrites)
{
    d.set (Ahdsr::Sustain, -6.0f);
    EXPECT_NEAR (env().getAttribute (Ahdsr::Sustain), -6.0f, 1e-4f);

    // Anything below the floor becomes gain 0, so the written -120 dB cannot be recovered when the
    // attribute is read.
    d.set (Ahdsr::AttackLevel, -120.0f);
    EXPECT_EQ (env().getAttribute (Ahdsr::AttackLevel), -100.0f) << "gain 0 reads -100 dB";

    d.set (Ahdsr::EcoMode, 0.0f);
    EXPECT_EQ (env().getAttribute (Ahdsr::EcoMode), 1.0f);

    // The parameter count is one past the last valid index, and both getters answer -1 for it.
    EXPECT_EQ (env().getAttribute (Ahdsr::numEnvelopeParameters), -1.0f);
    EXPECT_EQ (env().getDefaultValue (Ahdsr::numEnvelopeParameters), -1.0f);
    EXPECT_EQ (env().getDefaultValue (Ahdsr::AttackCurve), 1.0f);
    EXPECT_EQ (env().getDefaultValue (Ahdsr::Decay), 300.0f);

    // A new envelope: curve 0 (b = 0.01) and decay curve 0 (r = 1e-7).
    Ahdsr fresh (&mc, "fresh", 2, Modulation::GainMode);
    // The starting value is separate from what getDefaultValue reports, which is 1 for this
    // attribute.
    EXPECT_EQ (fresh.getAttribute (Ahdsr::AttackCurve), 0.0f);
    EXPECT_FLOAT_EQ (fresh.getAttackCurveBase(), 0.01f);
    EXPECT_FLOAT_EQ (fresh.getTargetRatio(), 1e-7f);
    EXPECT_EQ (fresh.getDisplayState(), Ahdsr::idleState);
}

TEST_F (AhdsrFixture, SustainChangeGlidesOverOneBlockAndSmallChangesStep)
{
    d.set (Ahdsr::Attack, 0.0f);
    d.set (Ahdsr::Hold, 0.0f);
    d.set (Ahdsr::Decay, 0.0f);
    d.set (Ahdsr::Sustain, 0.0f);

    EXPECT_EQ (d.start (0), 1.0f) << "attack, hold and decay pass at once";
    d.calculate (0, 16);
    // The glide under test belongs to the sustain stage, so the voice must have arrived there
    // before the level changes.
    ASSERT_EQ (env().getDisplayState(), Ahdsr::sustainState);

    d.set (Ahdsr::Sustain, juce::Decibels::gainToDecibels (0.5f));
    const float* ramp = d.calculate (0, 16);

    // The ramp begins on the old level and stops one increment short of the new one: value 0 is
    // 1.0 and value 15 is 0.53125. The target 0.5 first appears in the next block.
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ (ramp[k], 1.0f - 0.5f * (float) k / 16.0f) << k;

    const float* held = d.calculate (0, 16);
    EXPECT_FLOAT_EQ (held[0], 0.5f);
    EXPECT_FLOAT_EQ (held[15], 0.5f);

    // A change of 0.0008 steps.
    const float target = env().getAttribute (Ahdsr::Sustain);
    d.set (Ahdsr::Sustain, juce::Decibels::gainToDecibels (dbToGain (target) + 0.0008f));
    const float* stepped = d.calculate (0, 16);
    // Equal first and last values show that no ramp was made: the whole block already has the new
    // level.
    EXPECT_EQ (stepped[0], stepped[15]);
    EXPECT_NEAR (stepped[0], 0.5008f, 1e-5f);
}

TEST_F (AhdsrFixture, ReleaseFromSustainEndsAtTheFloor)
{
    d.set (Ahdsr::Attack, 0.0f);
    d.set (Ahdsr::Hold, 0.0f);
    d.set (Ahdsr::Decay, 0.0f);
    d.set (Ahdsr::Sustain, -6.0f);
    d.set (Ahdsr::Release, 100.0f); // 600 steps for 1 + r to shrink to r

    d.start (0);
    d.calculate (0, 8);
    env().stopVoice (0);

    const auto values = d.values (0, 700);
    const int end = firstIndexAtOrBelow (values, 0.0f);

    // (S + r) rc^n - r falls to 0.001 after n = N ln ((0.001 + r) / (S + r)) / ln (r / (1 + r)).
    const double r = 1e-7, s = dbToGain (-6.0f);
    // With S = 0.501 this is about 231 steps, far fewer than the 600 of the release time, since
    // that time describes a fall by the ratio r and the voice ends at 0.001.
    const double expected = 600.0 * std::log ((0.001 + r) / (s + r)) / std::log (r / (1.0 + r));

    EXPECT_NEAR ((double) end, expected, 1.0);
    // The value before the end is still above the floor, so the output drops from just over 0.001
    // to 0 in one step instead of fading further.
    EXPECT_GT (values[(size_t) end - 1], 0.001f);
    EXPECT_FALSE (env().isPlaying (0));
}

TEST_F (AhdsrFixture, VoiceStartChainsScaleLevelsAndTimes)
{
    auto addModulator = [this] (int chainIndex, float value) {
        auto* chain = dynamic_cast<ModulatorChain*> (env().getChildProcessor (chainIndex));
        // A failed ASSERT returns only from this lambda, not from the test around it.
        ASSERT_NE (chain, nullptr);
        chain->getHandler()->add (new TestVoiceStartModulator (&mc, "vs" + juce::String (chainIndex), 8, Modulation::GainMode, value), nullptr);
    };

    addModulator (Ahdsr::AttackLevelChain, 0.5f);
    addModulator (Ahdsr::AttackTimeChain, 0.5f);

    d.set (Ahdsr::AttackCurve, 0.5f);
    d.set (Ahdsr::Attack, 100.0f); // scaled to 50 ms: 300 steps
    // -20 dB is 0.1, below the scaled attack level of 0.5. A higher sustain would skip the hold
    // and make the attack aim elsewhere.
    d.set (Ahdsr::Sustain, -20.0f);
    // SetUp prepared the driver before these modulators existed, so it is prepared again once they
    // are in their chains.
    d.prepare();

    d.noteOn();
    d.start (0);
    const auto values = d.values (0, 400);

    // Both chains show in this one search: the level 0.5 is the peak, and index 298 is step 300 of
    // the halved attack.
    const int peak = firstIndexAtOrAbove (values, 0.5f);
    EXPECT_GE (peak, 297);
    EXPECT_LE (peak, 299);
    EXPECT_FLOAT_EQ (values[350], 0.5f) << "attack level 0 dB times 0.5";
}

TEST_F (AhdsrFixture, InternalChainsAreVoiceStartChainsNamedInOrder)
{
    const char* names[] = { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" };
    const char* editorStates[] = { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown", "SustainLevelChainShown", "ReleaseTimeChainShown" };

    // An ASSERT, because the loop below relies on all five chains being there.
    ASSERT_EQ (env().getNumChildProcessors(), 5);
    EXPECT_EQ (env().getNumInternalChains(), 5);
    EXPECT_EQ (env().getChildProcessor (5), nullptr);

    for (int i = 0; i < 5; ++i)
    {
        auto* chain = dynamic_cast<ModulatorChain*> (env().getChildProcessor (i));
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->getId(), names[i]);
        EXPECT_TRUE (chain->isVoiceStartOnly());
        EXPECT_EQ (chain->getMode(), Modulation::GainMode);
        EXPECT_EQ (chain->getParentProcessor(), &env());
        // The chain states are numbered directly after the ones every processor has, so chain i
        // sits at numEditorStates + i and the order of the names matters.
        EXPECT_EQ (env().getEditorStateForIndex (Processor::numEditorStates + i).toString(), editorStates[i]);
    }
}

TEST_F (AhdsrFixture, MonophonicRetriggerContinuesFromTheCurrentValueAndReleasesWithTheLastNote)
{
    d.set (Ahdsr::Monophonic, 1.0f);
    d.set (Ahdsr::Attack, 100.0f);
    d.set (Ahdsr::Sustain, -6.0f);

    d.noteOn (60);
    d.start (0);
    // This is step 301 of 600. With the initial curve base of 0.01 the attack has passed 0.909 by
    // then, well above the 0.5 asked for.
    const float reached = d.values (0, 300).back();
    ASSERT_GT (reached, 0.5f);

    d.noteOn (62);
    EXPECT_GE (d.start (1), reached) << "retrigger continues the attack from the current value";
    EXPECT_EQ (env().getNumHeldNotes(), 2);
    // Voice 5 was never started; it counts as playing because the notes share one state.
    EXPECT_TRUE (env().isPlaying (5)) << "every voice plays while monophonic";

    d.noteOff (60);
    // Note 62 is still down, so this value is taken before the release and serves as the reference
    // for it.
    const float held = d.calculate (0, 1)[0];
    d.noteOff (62); // the last held note: the shared state releases now
    const auto released = d.values (0, 8);
    EXPECT_LT (released.back(), held);
    EXPECT_EQ (env().getDisplayState(), Ahdsr::releaseState);

    env().stopVoice (1); // monophonic stops change nothing
}

TEST_F (AhdsrFixture, MonophonicWithoutRetriggerKeepsTheSharedState)
{
    d.set (Ahdsr::Monophonic, 1.0f);
    d.set (Ahdsr::Attack, 50.0f);
    d.set (Ahdsr::Hold, 0.0f);
    d.set (Ahdsr::Decay, 0.0f);
    d.set (Ahdsr::Sustain, -6.0f);

    for (bool retrigger : { false, true })
    {
        SCOPED_TRACE (retrigger);
        d.set (Ahdsr::Retrigger, retrigger ? 1.0f : 0.0f);
        d.allNotesOff();
        // 1000 values are about 167 ms. The shared state must have finished before note 60, or
        // that note would not count as a fresh first note in the second pass.
        d.values (0, 1000); // the release after all-notes-off runs out

        d.noteOn (60);
        d.start (0);
        // 401 steps cover the 300 of the attack, and hold and decay take no time, so the envelope
        // rests at 0.501.
        ASSERT_FLOAT_EQ (d.values (0, 400).back(), dbToGain (-6.0f)) << "first note in sustain";

        d.noteOn (62);
        const float second = d.start (1);

        if (retrigger)
            EXPECT_GT (second, dbToGain (-6.0f)) << "the attack runs again from the sustain level";
        else
            EXPECT_FLOAT_EQ (second, dbToGain (-6.0f)) << "no restart";

        d.noteOff (60);
        EXPECT_TRUE (env().getDisplayState() != Ahdsr::releaseState) << "a note is still held";
        // Both passes stay above 0.49: one rests at the sustain level of 0.501, the other is in
        // the attack that started from it.
        EXPECT_GT (d.calculate (0, 4)[3], 0.49f);
    }
}

TEST_F (AhdsrFixture, CurvesNearTheMiddleGiveAFiniteAttackThatArrivesOnTime)
{
    // 0.495 and 0.505 make the curve base exactly 1, where the curve formula divides 0 by 0;
    // their neighbours make it nearly 1, and 0.4999 .. 0.5001 switch to the middle base 1.2.
    for (float curve : { 0.4949f, 0.49499f, 0.495f, 0.49501f, 0.4999f, 0.49995f, 0.5001f, 0.50011f, 0.50499f, 0.505f, 0.50501f, 0.5051f })
    {
        SCOPED_TRACE (curve);
        d.set (Ahdsr::AttackCurve, curve);
        d.set (Ahdsr::Attack, 100.0f); // N = 600 steps
        d.set (Ahdsr::Hold, 1000.0f);
        d.set (Ahdsr::Sustain, -6.0f);

        env().resetVoice (0);
        const float first = d.start (0);
        const auto values = d.values (0, 700);

        ASSERT_TRUE (std::isfinite (first));
        EXPECT_GE (first, 0.0f);

        for (size_t i = 0; i < values.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (values[i])) << i;
            ASSERT_LE (values[i], 1.0f) << i;
            // Each value must be no lower than the one before it, and the first is compared with
            // the value from start(), so a dip at the block boundary would show too.
            ASSERT_GE (values[i], i == 0 ? first : values[i - 1]) << i;
        }

        const int peak = firstIndexAtOrAbove (values, 1.0f);
        // The ideal index is 598 as in the curve test, but the range is wider because rounding
        // weighs more when the base is nearly 1.
        EXPECT_GE (peak, 590);
        EXPECT_LE (peak, 605);
    }
}
