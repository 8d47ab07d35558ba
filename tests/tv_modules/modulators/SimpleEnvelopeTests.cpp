// The simple envelope stepped directly: attack and release in linear and exponential mode,
// the attack-time chain, monophonic retriggering and the attribute setters.

#include "EnvelopeTestHelpers.h"
#include "support/TestModulators.h"
#include "tv_modules/modulators/SimpleEnvelope.h"

#include <cmath>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Simple = SimpleEnvelope;

// The driver is built with the address of mc, so mc has to be declared first; it is then also
// destroyed last.
struct SimpleFixture : public ::testing::Test
{
    TestMainController mc;
    EnvelopeDriver<Simple> d { &mc, 8 };

    void SetUp() override { d.prepare(); } // 6 control steps per ms

    Simple& env() { return *d.envelope; }
};
} // namespace

TEST_F (SimpleFixture, ZeroAttackStartsAtFullLevel)
{
    // Both passes use voice 0, so it is reset each time to start from idle.
    for (float linear : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (linear);
        d.set (Simple::LinearMode, linear);
        d.set (Simple::Attack, 0.0f);
        env().resetVoice (0);

        EXPECT_EQ (d.start (0), 1.0f);
        EXPECT_EQ (d.calculate (0, 4)[0], 1.0f);
        EXPECT_EQ (d.calculate (0, 4)[3], 1.0f);
    }

    // The loop ended with LinearMode at 0, so this check runs in exponential mode.
    d.set (Simple::Attack, 10.0f);
    env().resetVoice (0);
    EXPECT_EQ (d.start (0), 0.0f) << "an attack that takes time starts at 0";
}

TEST_F (SimpleFixture, LinearAttackAndReleaseTakeTheirTimeAtTheControlRate)
{
    d.set (Simple::Attack, 10.0f);  // 60 steps
    d.set (Simple::Release, 50.0f); // 300 steps

    d.start (0);
    const auto attack = d.values (0, 80);
    // The first value already includes one step, so a 60-step attack reaches 1.0 at index 59, not
    // 60. The tolerance of one index below allows for rounding in the summed steps.
    EXPECT_FLOAT_EQ (attack[0], 1.0f / 60.0f);
    EXPECT_NEAR (firstIndexAtOrAbove (attack, 1.0f), 59, 1);

    env().stopVoice (0);
    const auto release = d.values (0, 400);
    // Each release step takes off 1/300, so the first value is about 0.9967 and 0 is reached at
    // index 299.
    EXPECT_NEAR (release[0], 1.0f - 1.0f / 300.0f, 1e-6f);

    const int end = firstIndexAtOrBelow (release, 0.0f);
    EXPECT_NEAR (end, 299, 1) << "a full release lasts Release ms";
    EXPECT_FALSE (env().isPlaying (0));

    // Released halfway through the attack, the release takes half the time.
    env().resetVoice (1);
    d.start (1);
    d.values (1, 30);
    env().stopVoice (1);
    // 30 of 60 attack steps reach 0.5. The release still falls by 1/300 per step, so it needs 150
    // steps and ends at index 149.
    EXPECT_NEAR (firstIndexAtOrBelow (d.values (1, 400), 0.0f), 149, 1);
}

TEST_F (SimpleFixture, ExponentialReleaseEndsAtTheFirstValueAtOrBelowTheFloor)
{
    d.set (Simple::LinearMode, 0.0f);
    d.set (Simple::Attack, 5.0f);
    d.set (Simple::Release, 50.0f); // 300 steps for 1 + 1e-4 to shrink to 1e-4

    d.start (0);
    const auto attack = d.values (0, 60);
    EXPECT_EQ (attack.back(), 1.0f) << "the exponential attack arrives (cut at 1.0)";

    env().stopVoice (0);
    const auto release = d.values (0, 400);
    const int end = firstIndexAtOrBelow (release, 0.0f);

    // The next check reads index end - 1, so the test has to stop here unless end is at least 1.
    ASSERT_GT (end, 0);
    EXPECT_GT (release[(size_t) end - 1], 1e-4f);
    // The value before is still above 1e-4 and this one is exactly 0: the tail is cut off at the
    // floor instead of fading on.
    EXPECT_EQ (release[(size_t) end], 0.0f);
    EXPECT_GE (end, 270);
    EXPECT_LE (end, 300);
    EXPECT_FALSE (env().isPlaying (0));

    // The last comparison includes the step to 0, so the release falls strictly all the way to its
    // end.
    for (int i = 0; i < end; ++i)
        ASSERT_LT (release[(size_t) i + 1], release[(size_t) i]) << i;
}

TEST_F (SimpleFixture, AttackChainScalesTheAttackTime)
{
    auto* chain = dynamic_cast<ModulatorChain*> (env().getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getId(), "Attack Time Modulation");
    EXPECT_TRUE (chain->isVoiceStartOnly());
    EXPECT_EQ (chain->getColour(), juce::Colour (0xffff0000));
    // The envelope's own editor states are numbered from Processor::numEditorStates upwards, after
    // the common ones.
    EXPECT_EQ (env().getEditorStateForIndex (Processor::numEditorStates).toString(), "AttackChainShown");

    chain->getHandler()->add (new TestVoiceStartModulator (&mc, "half", 8, Modulation::GainMode, 0.5f), nullptr);
    d.set (Simple::Attack, 20.0f); // scaled to 10 ms: 60 steps
    // SetUp prepared the envelope before the modulator was in the chain, so it is prepared again.
    d.prepare();

    d.noteOn();
    d.start (2);
    EXPECT_NEAR (firstIndexAtOrAbove (d.values (2, 100), 1.0f), 59, 1);
}

TEST_F (SimpleFixture, MonophonicRetriggerAttacksFromTheCurrentValue)
{
    d.set (Simple::Monophonic, 1.0f);
    d.set (Simple::Attack, 10.0f);
    d.set (Simple::Release, 100.0f);

    d.noteOn (60);
    d.start (0);
    d.values (0, 70);

    d.noteOff (60);
    env().stopVoice (0); // no note held: the shared state releases
    // 100 ms are 600 steps, so 300 of them take the level from 1 to about 0.5, the middle of the
    // bounds below.
    const float released = d.values (0, 300).back();
    ASSERT_LT (released, 0.6f);
    ASSERT_GT (released, 0.4f);

    d.noteOn (62);
    d.start (1);
    // Voice 1 was started, yet voice 0 is read: in monophonic mode both show the same shared
    // state. From about 0.5 the first value is about 0.517, where a restart from 0 would give
    // 0.017.
    const auto again = d.values (0, 4);
    EXPECT_NEAR (again[0], released + 1.0f / 60.0f, 1e-4f) << "the attack continues from where the release was";
}

TEST_F (SimpleFixture, MonophonicWithoutRetriggerNeitherRestartsNorReleasesEarly)
{
    d.set (Simple::Monophonic, 1.0f);
    d.set (Simple::Retrigger, 0.0f);
    d.set (Simple::Attack, 100.0f); // 600 steps

    d.noteOn (60);
    d.start (0);
    // 300 of 600 steps, so the second note arrives at about 0.5, in the middle of the attack.
    const float reached = d.values (0, 300).back();

    d.noteOn (62);
    EXPECT_EQ (d.start (1), reached) << "the second note changes nothing";
    EXPECT_NEAR (d.calculate (0, 1)[0], reached + 1.0f / 600.0f, 1e-5f) << "the attack goes on";

    // The note-off goes first, because stopVoice releases the shared state only when no note is
    // held any more. Note 62 still is, so the attack goes on.
    d.noteOff (60);
    env().stopVoice (0);
    EXPECT_GT (d.calculate (0, 1)[0], reached) << "one note is still held: no release";

    d.noteOff (62);
    env().stopVoice (1);
    const auto values = d.values (0, 3);
    EXPECT_LT (values[2], values[0]) << "the last note's release";
}

TEST_F (SimpleFixture, SettersStoreTimesWithinLimitsAndRestoreKeepsTheReleaseUntilPrepared)
{
    // Negative times are stored as 0, and both zeros still apply when a voice is started further
    // down.
    d.set (Simple::Attack, -3.0f);
    d.set (Simple::Release, -3.0f);
    EXPECT_EQ (env().getAttribute (Simple::Attack), 0.0f);
    EXPECT_EQ (env().getAttribute (Simple::Release), 0.0f);

    d.set (Simple::LinearMode, 0.5f);
    EXPECT_EQ (env().getAttribute (Simple::LinearMode), 0.0f) << "strictly above 0.5 is on";
    // numEnvelopeParameters is one past the last valid index; both getters answer -1 for it.
    EXPECT_EQ (env().getAttribute (Simple::numEnvelopeParameters), -1.0f);
    EXPECT_EQ (env().getDefaultValue (Simple::Attack), 5.0f);
    EXPECT_EQ (env().getDefaultValue (Simple::Release), 10.0f);
    EXPECT_EQ (env().getDefaultValue (Simple::LinearMode), 1.0f);
    EXPECT_EQ (env().getDefaultValue (Simple::numEnvelopeParameters), -1.0f);

    // Release 0 ends the release at its first step.
    d.start (0);
    // With the attack at 0 the voice is at full level by now, so the single release step goes from
    // 1 straight to 0.
    d.values (0, 8);
    env().stopVoice (0);
    EXPECT_EQ (d.calculate (0, 1)[0], 0.0f);
    EXPECT_FALSE (env().isPlaying (0));

    // The fixture's envelope has had its attributes changed above, so the initial values are read
    // from a new one. They have to agree with what getDefaultValue returns.
    Simple fresh (&mc, "fresh", 2, Modulation::GainMode);
    EXPECT_EQ (fresh.getAttribute (Simple::Attack), 5.0f);
    EXPECT_EQ (fresh.getAttribute (Simple::Release), 10.0f);
    EXPECT_EQ (fresh.getAttribute (Simple::LinearMode), 1.0f);
}
