// The table envelope stepped directly: table lengths and texts, the attack and release
// tables, one-shot attack shapes, the retrigger glide, monophonic modes, the voice-start
// chains, the table rulers and the indicators a reset clears.

#include "EnvelopeTestHelpers.h"
#include "support/TestModulators.h"
#include "tv_modules/modulators/TableEnvelope.h"

#include <cmath>

using namespace tovel;
using namespace velmora::test;

namespace
{
using TableEnv = TableEnvelope;

// As the driver takes the address of mc, mc has to stay the first member.
struct TableFixture : public ::testing::Test
{
    TestMainController mc;
    EnvelopeDriver<TableEnv> d { &mc, 8, 20.0f, 20.0f };

    void SetUp() override { d.prepare(); } // 6 control steps per ms

    TableEnv& env() { return *d.envelope; }

    // The cast result is dereferenced unchecked, so only AttackTable and ReleaseTable are valid
    // here; getTable returns null for index 2.
    SampleLookupTable& table (int index) { return *dynamic_cast<SampleLookupTable*> (env().getTable (index)); }

    // Replaces a table's curve: the points are set first, then the lookup values are filled from
    // them.
    void setGraph (int tableIndex, std::initializer_list<Table::GraphPoint> points)
    {
        juce::Array<Table::GraphPoint> graph;

        for (const auto& p : points)
            graph.add (p);

        table (tableIndex).setGraphPoints (graph, graph.size());
        table (tableIndex).fillLookUpTable();
    }
};
} // namespace

TEST_F (TableFixture, TimesSetTableLengthsInControlStepsAndTheirTexts)
{
    EXPECT_EQ (env().getNumTables(), 2);
    EXPECT_EQ (env().getTable (2), nullptr);

    d.set (TableEnv::Attack, 10.0f);
    d.set (TableEnv::Release, 0.0f);
    EXPECT_EQ (table (TableEnv::AttackTable).getLength(), 60);
    // Table entries per control step: 512 entries over 60 steps are about 8.53.
    EXPECT_DOUBLE_EQ (table (TableEnv::AttackTable).getInputScale(), 512.0 / 60.0);
    EXPECT_EQ (table (TableEnv::ReleaseTable).getLength(), 0);
    // A table of length 0 has scale 0 instead of the result of a division by zero.
    EXPECT_EQ (table (TableEnv::ReleaseTable).getInputScale(), 0.0);

    // Twice the sample rate gives 12 control steps per ms, so the same 10 ms now take 120 steps.
    d.prepare (96000.0, 256);
    EXPECT_EQ (table (TableEnv::AttackTable).getLength(), 120) << "lengths follow the control rate";

    d.set (TableEnv::Attack, -4.0f);
    EXPECT_EQ (env().getAttribute (TableEnv::Attack), 0.0f);
    EXPECT_EQ (env().getAttribute (TableEnv::numEnvelopeParameters), -1.0f);
    EXPECT_EQ (env().getDefaultValue (TableEnv::Release), 20.0f);
    EXPECT_EQ (env().getDefaultValue (TableEnv::numEnvelopeParameters), -1.0f);

    // The release table falls from 1 to 0.
    const float* release = table (TableEnv::ReleaseTable).getReadPointer();
    EXPECT_FLOAT_EQ (release[0], 1.0f);
    EXPECT_NEAR (release[511], 0.0f, 1e-2f);

    d.set (TableEnv::Attack, 250.0f);
    // A copy of the function, because it is called again after the envelope has been destroyed.
    // The converter maps 0 to 1 onto the time set: 0.5 of 250 ms is 125 ms.
    auto converter = table (TableEnv::AttackTable).xConverter;
    EXPECT_EQ (converter (0.5f), "125 ms");
    EXPECT_EQ (table (TableEnv::ReleaseTable).xConverter (1.0f), "0 ms");

    // From here on env() and table() must not be used, as they dereference the envelope that is
    // now gone.
    d.envelope.reset();
    EXPECT_EQ (converter (0.5f), "") << "no text once the envelope is gone";
}

TEST_F (TableFixture, AttackPlaysItsTableThenSustainsAndReleaseIsScaledByTheNoteOffValue)
{
    d.set (TableEnv::Attack, 10.0f); // 60 steps
    d.set (TableEnv::Release, 10.0f);

    EXPECT_EQ (d.start (0), 0.0f) << "the attack table's start";
    const auto attack = d.values (0, 80);

    for (int i = 1; i < 57; ++i)
        ASSERT_GT (attack[(size_t) i], attack[(size_t) i - 1]) << i;

    // Index 29 holds the 30th value, halfway along the 60 steps.
    EXPECT_NEAR (attack[29], 0.5f, 0.01f) << "step 30 of 60 of the rising line";
    EXPECT_NEAR (firstIndexAtOrAbove (attack, 1.0f), 57, 1);
    EXPECT_EQ (attack.back(), 1.0f);

    // Released halfway through another voice's attack: the release table times that value.
    d.start (1);
    const float atNoteOff = d.values (1, 30).back();
    env().stopVoice (1);
    const auto release = d.values (1, 80);

    // 1.0 is the table position after the first release step. The table is multiplied by the level
    // at note-off, about 0.5 here.
    EXPECT_NEAR (release[0], table (TableEnv::ReleaseTable).getInterpolatedValue (1.0) * atNoteOff, 1e-6f);
    EXPECT_LE (release[0], atNoteOff);
    // Only the height is scaled, not the time: from half level the release still takes nearly all
    // of its 60 steps, where the simple envelope's linear release would take half as long.
    EXPECT_NEAR (firstIndexAtOrBelow (release, 0.0f), 58, 1);
    EXPECT_FALSE (env().isPlaying (1));
}

TEST_F (TableFixture, ShortReleaseTablesEndAtTheFirstStep)
{
    // At 6 steps per ms, 0.2 ms are 1.2 steps, which leaves a table length of at most 1, so there
    // is no curve to play.
    for (float ms : { 0.0f, 0.2f })
    {
        SCOPED_TRACE (ms);
        d.set (TableEnv::Release, ms);
        EXPECT_LE (table (TableEnv::ReleaseTable).getLength(), 1);

        env().resetVoice (0);
        d.start (0);
        d.values (0, 200);
        env().stopVoice (0);

        EXPECT_EQ (d.calculate (0, 1)[0], 0.0f);
        EXPECT_FALSE (env().isPlaying (0));
    }
}

TEST_F (TableFixture, AttackEndingNearSilenceReleasesAPolyphonicVoiceButSustainsAMonophonicOne)
{
    // The curve rises to 1 at the middle and falls back to 0, so the attack ends near silence. The
    // assertion after it makes sure the last of the 512 entries really is that low.
    setGraph (TableEnv::AttackTable, { { 0.0f, 0.0f, 0.5f }, { 0.5f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } });
    ASSERT_LE (table (TableEnv::AttackTable).getReadPointer()[511], 0.01f);

    d.set (TableEnv::Attack, 10.0f);  // 60 steps
    d.set (TableEnv::Release, 20.0f); // 120 steps

    d.start (0);
    // 60 attack steps plus 10 of the release, which starts by itself from the attack's last value,
    // close to 0. It is therefore quiet at once but still playing.
    const auto values = d.values (0, 70);
    EXPECT_TRUE (env().isPlaying (0)) << "releasing, not yet ended";
    EXPECT_LT (values.back(), 0.2f) << "the release starts from the attack's end";

    // With these, 190 steps have passed, more than the 60 of the attack and the 120 of the release
    // together.
    d.values (0, 120);
    EXPECT_FALSE (env().isPlaying (0)) << "ended without a note-off";

    d.set (TableEnv::Monophonic, 1.0f);
    d.noteOn();
    d.start (0);
    // The same curve ends near 0, yet a monophonic envelope goes to 1.0 after it and stays there.
    EXPECT_EQ (d.values (0, 70).back(), 1.0f) << "monophonic: sustain";
}

TEST_F (TableFixture, ZeroAttackOrAVanishingAttackChainStartsInSustain)
{
    d.set (TableEnv::Attack, 0.0f);
    EXPECT_EQ (d.start (0), 1.0f);
    EXPECT_EQ (d.calculate (0, 4)[3], 1.0f);

    d.set (TableEnv::Attack, 10.0f);
    auto* chain = dynamic_cast<ModulatorChain*> (env().getChildProcessor (TableEnv::AttackChain));
    ASSERT_NE (chain, nullptr);
    // A chain value of 0.0005 means a speed of 1 / 0.0005 = 2000, beyond the limit from which the
    // attack is skipped.
    chain->getHandler()->add (new TestVoiceStartModulator (&mc, "tiny", 8, Modulation::GainMode, 0.0005f), nullptr);

    d.noteOn();
    EXPECT_EQ (d.start (1), 1.0f) << "speed above 998";
}

TEST_F (TableFixture, ChainsStretchAttackAndRelease)
{
    auto* attackChain = dynamic_cast<ModulatorChain*> (env().getChildProcessor (TableEnv::AttackChain));
    auto* releaseChain = dynamic_cast<ModulatorChain*> (env().getChildProcessor (TableEnv::ReleaseChain));
    ASSERT_NE (attackChain, nullptr);
    ASSERT_NE (releaseChain, nullptr);
    EXPECT_EQ (attackChain->getId(), "AttackTime Modulation");
    EXPECT_EQ (releaseChain->getId(), "ReleaseTime Modulation");
    EXPECT_TRUE (attackChain->isVoiceStartOnly() && releaseChain->isVoiceStartOnly());
    EXPECT_EQ (env().getEditorStateForIndex (Processor::numEditorStates).toString(), "AttackChainShown");
    EXPECT_EQ (env().getEditorStateForIndex (Processor::numEditorStates + 1).toString(), "ReleaseChainShown");
    EXPECT_EQ (env().getNumInternalChains(), 2);

    // The chain value multiplies the time, so the speed is its inverse: 0.5 turns the 120 attack
    // steps into 60, and 2.0 turns the 120 release steps into 240. The two curves reach their ends
    // a few steps before that, near 58 and 237.
    attackChain->getHandler()->add (new TestVoiceStartModulator (&mc, "a", 8, Modulation::GainMode, 0.5f), nullptr);
    releaseChain->getHandler()->add (new TestVoiceStartModulator (&mc, "r", 8, Modulation::GainMode, 2.0f), nullptr);
    d.set (TableEnv::Attack, 20.0f);  // 120 steps, at speed 2
    d.set (TableEnv::Release, 20.0f); // 120 steps, at speed 0.5

    d.noteOn();
    d.start (0);
    EXPECT_NEAR (firstIndexAtOrAbove (d.values (0, 80), 1.0f), 58, 1);

    env().stopVoice (0);
    EXPECT_NEAR (firstIndexAtOrBelow (d.values (0, 300), 0.0f), 237, 2);
}

TEST_F (TableFixture, MonophonicRetriggerGlidesToTheAttacksStart)
{
    d.set (TableEnv::Monophonic, 1.0f);
    d.set (TableEnv::Attack, 10.0f);

    d.noteOn (60);
    d.start (0);
    ASSERT_EQ (d.values (0, 70).back(), 1.0f);

    d.noteOn (62);
    // Starting the voice already takes the first glide step, from 1.0 to 0.995.
    EXPECT_FLOAT_EQ (d.start (1), 0.995f) << "down by 0.005 towards the table's start (0)";

    // Voice 0 is read although voice 1 was started, since both share the monophonic state.
    const auto glide = d.values (0, 260);
    EXPECT_NEAR (glide[0], 0.99f, 1e-6f);
    EXPECT_NEAR (glide[1], 0.985f, 1e-6f);

    // 200 steps to reach 0, then the attack plays again from the start.
    const int bottom = firstIndexAtOrBelow (glide, 0.0f);
    // The start took one step, so index i holds 1 - 0.005 * (i + 2), which is 0 at i = 198.
    EXPECT_NEAR (bottom, 198, 1);
    // 30 steps into the new 60-step attack the level is about 0.5, which shows that the glide has
    // turned into an attack.
    EXPECT_GT (glide[(size_t) bottom + 30], 0.3f);

    // From below, the glide rises to a start above the value.
    setGraph (TableEnv::AttackTable, { { 0.0f, 0.5f, 0.5f }, { 1.0f, 1.0f, 0.5f } });
    // Notes 60 and 62 are still held, and stopVoice would not release the shared state while they
    // are.
    d.allNotesOff();
    env().stopVoice (0); // no note held: the shared state releases
    const float before = d.values (0, 100).back();
    // The level has to be below the new attack start of 0.5, or the glide would go down again; 0.4
    // leaves some room.
    ASSERT_LT (before, 0.4f);

    // Two notes are held by the time voice 2 starts, as with 60 and 62 above.
    d.noteOn (64);
    d.noteOn (65);
    EXPECT_NEAR (d.start (2), before + 0.005f, 1e-6f);
}

TEST_F (TableFixture, MonophonicWithoutRetriggerChangesNothingUntilTheLastNoteIsReleased)
{
    d.set (TableEnv::Monophonic, 1.0f);
    d.set (TableEnv::Retrigger, 0.0f);
    d.set (TableEnv::Attack, 10.0f);

    d.noteOn (60);
    d.start (0);
    ASSERT_EQ (d.values (0, 70).back(), 1.0f);

    d.noteOn (62);
    // Without retrigger the second start neither glides nor restarts; it returns the sustained
    // level as it is.
    EXPECT_EQ (d.start (1), 1.0f);

    // The note-off comes before stopVoice, which looks at the notes still held. Note 62 keeps the
    // level at 1.0 until its own note-off below.
    d.noteOff (60);
    env().stopVoice (0);
    EXPECT_EQ (d.calculate (0, 4)[3], 1.0f) << "one note still held";

    d.noteOff (62);
    env().stopVoice (1);
    EXPECT_LT (d.calculate (0, 4)[3], 1.0f);
}

TEST_F (TableFixture, RulersFollowTheLastStartedVoiceAndResetClearsTheIndicators)
{
    d.set (TableEnv::Attack, 10.0f);
    auto& rulers = env().getTableChangeBroadcaster();

    d.start (0);
    d.calculate (0, 10);
    EXPECT_EQ (rulers.getLastTable(), env().getTable (TableEnv::AttackTable));
    // The ruler value is a fraction of the table length, here position 2 of 60. The remaining
    // steps of the 10-step block do not move it.
    EXPECT_NEAR (rulers.getLastIndexValue(), 2.0f / 60.0f, 1e-6f) << "after the block's first step";

    // 70 steps have now passed, so the 60-step attack is over; the next block then reports the
    // sustain position.
    d.values (0, 60);
    d.calculate (0, 4);
    EXPECT_EQ (rulers.getLastTable(), env().getTable (TableEnv::ReleaseTable)) << "sustain: release table at 0";
    EXPECT_EQ (rulers.getLastIndexValue(), 0.0f);

    // Both indicators are first set to values other than 0, so the zeros checked afterwards can
    // only come from resetVoice.
    env().setInputValue (0.7f, juce::dontSendNotification);
    env().getDisplayValues().outL = 0.5f;
    env().resetVoice (0);
    EXPECT_EQ (env().getInputValue(), 0.0f);
    EXPECT_EQ (env().getDisplayValues().outL, 0.0f);
    EXPECT_FALSE (env().isPlaying (0));
}
