/*
 * Renders a metronome effect against a MIDI player and checks the clicks that come out. The
 * fixture wires one player into a synth's MIDI chain and points the metronome at it. Each rendered
 * block runs the chain first and the metronome second, so the clicks follow the player's
 * transport. Beats are recognised from the first two samples of a block. The tests cover beat
 * spacing and accents, silence, extreme attribute values, a restored state, and allocations or
 * lock waits while rendering.
 */
#include "core/midi/MidiProcessorChain.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/effects/MidiMetronome.h"
#include "tv_modules/midi/MidiPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace metronome_tests
{
struct Click
{
    // Counted from the start of the clicksOver call, beginning at 0.
    int block;
    bool accent;
};

struct MetronomeTest : public ::testing::Test
{
    static constexpr int blockSize = 480; // 50 blocks per quarter at 48 kHz and 120 BPM

    // Declared before the synth and the metronome, which are built with its address, so it is also
    // destroyed after them.
    TestMainController mc;
    std::unique_ptr<TestSynth> synth = std::make_unique<TestSynth> (&mc);
    MidiPlayer* player = nullptr;
    MidiMetronome metronome { &mc, "metronome" };
    juce::AudioSampleBuffer audio { 2, blockSize };
    TovelEventBuffer events;
    juce::ScopedNoDenormals noDenormals; // as every engine block runs

    MetronomeTest()
    {
        player = new MidiPlayer (&mc, "player");
        player->setOwnerSynth (synth.get());
        synth->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        synth->prepareToPlay (48000.0, blockSize);
        player->prepareToPlay (48000.0, blockSize);
        metronome.prepareToPlay (48000.0, blockSize);
        metronome.setPlayer (player);
        metronome.setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
        // clicksOver compares samples with a pure sine, so noise has to be off.
        metronome.setAttribute (MidiMetronome::NoiseAmount, 0.0f, juce::dontSendNotification);
    }

    void load (double bars, double nominator, double denominator)
    {
        TovelMidiSequence::Ptr seq = new TovelMidiSequence();
        seq->createEmptyTrack();
        TovelMidiSequence::TimeSignature sig;
        sig.numBars = bars;
        sig.nominator = nominator;
        sig.denominator = denominator;
        // The track is empty, so the length comes from the signature alone: 3 bars of 4/4 are 12
        // quarters, or 600 blocks.
        seq->setLengthFromTimeSignature (sig);
        player->addSequence (seq, true);
    }

    void renderBlock()
    {
        // Cleared so that the events of the last block are not fed back into the chain.
        events.clear();
        synth->getMidiProcessorChain()->processEventBuffer (events, blockSize);
        audio.clear();
        metronome.applyEffect (audio, 0, blockSize);
    }

    /** A click starts where the pure sine restarts at phase 0 with a full envelope. */
    std::vector<Click> clicksOver (int numBlocks)
    {
        const float gain = 0.25f; // a new metronome's level
        const float e2 = 0.9988f * 0.9988f;
        std::vector<Click> clicks;

        for (int b = 0; b < numBlocks; ++b)
        {
            renderBlock();
            const float s1 = audio.getSample (0, 1);

            // sin (0) is exactly 0, so a block that opens on any other value cannot start a click.
            // Silent blocks get past this check, but their second sample matches neither sine
            // below.
            if (audio.getSample (0, 0) != 0.0f)
                continue;

            // The accent has twice the phase step: the second sample is about 0.0249 for a plain
            // click and 0.0495 for an accent, far more apart than the tolerance.
            if (std::abs (s1 - gain * e2 * std::sin (0.1f)) < 1.0e-5f)
                clicks.push_back ({ b, false });
            else if (std::abs (s1 - gain * e2 * std::sin (0.2f)) < 1.0e-5f)
                clicks.push_back ({ b, true });
        }

        return clicks;
    }
};
} // namespace metronome_tests

using namespace metronome_tests;

TEST_F (MetronomeTest, CountsTheBeatUnitAndAccentsEveryBar)
{
    struct Case
    {
        double bars, nominator, denominator;
        int blocksPerBeat, beatsPerBar, numBeats;
    };

    // In 6/8 the beat is an eighth: 12000 samples, or 25 blocks, with an accent on beats 0 and 6.
    for (const auto& c : { Case { 3, 4, 4, 50, 4, 12 }, Case { 2, 6, 8, 25, 6, 12 } })
    {
        player->clearSequences();
        load (c.bars, c.nominator, c.denominator);
        ASSERT_TRUE (player->play (0));

        // One block short of the full length: with 599 blocks the last beat, near block 550, is
        // in, and a beat near block 600 stays out even if it comes a block early.
        const auto clicks = clicksOver (c.numBeats * c.blocksPerBeat - 1);
        // Must stop the test on a mismatch, as the loop below indexes clicks by beat.
        ASSERT_EQ ((int) clicks.size(), c.numBeats) << c.denominator;

        for (int i = 0; i < c.numBeats; ++i)
        {
            EXPECT_NEAR (clicks[(size_t) i].block, i * c.blocksPerBeat, 1) << c.denominator << " beat " << i;
            EXPECT_EQ (clicks[(size_t) i].accent, i % c.beatsPerBar == 0) << c.denominator << " beat " << i;
        }

        player->stop (0);
        renderBlock();
    }
}

TEST_F (MetronomeTest, SilentWhenDisabledStoppedOrQuiet)
{
    load (1, 4, 4);

    // Stopped: nothing.
    renderBlock();
    EXPECT_EQ (audio.getMagnitude (0, blockSize), 0.0f);

    player->play (0);
    metronome.setAttribute (MidiMetronome::Enabled, 0.0f, juce::dontSendNotification);
    renderBlock();
    EXPECT_EQ (audio.getMagnitude (0, blockSize), 0.0f) << "disabled";

    // Restarted so that the next block is again the first after play, where a beat is due.
    player->stop (0);
    player->play (0);
    metronome.setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
    // As a plain gain this would be 0.00001, so the exact comparison with zero requires the level
    // to count as silence.
    metronome.setAttribute (MidiMetronome::Volume, -100.0f, juce::dontSendNotification);
    renderBlock();
    EXPECT_EQ (audio.getMagnitude (0, blockSize), 0.0f) << "-100 dB";
    EXPECT_EQ (metronome.getAttribute (MidiMetronome::Volume), -100.0f);
}

TEST_F (MetronomeTest, HostileAttributesAndStatesStayFinite)
{
    load (1, 4, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    for (int index : { 0, 1, 2, 3 })
    {
        for (float v : { nan, inf, -inf, 1.0e-40f, 1.0e9f, -1.0e9f })
        {
            metronome.setAttribute (index, v, juce::dontSendNotification);
            // Set after the tested value, which may have gone into Enabled itself; a disabled
            // metronome would pass with plain silence.
            metronome.setAttribute (MidiMetronome::Enabled, 1.0f, juce::dontSendNotification);
            player->stop (0);
            player->play (0);

            for (int b = 0; b < 3; ++b)
            {
                renderBlock();

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE (std::isfinite (audio.getSample (ch, i))) << index << " " << v;
            }
        }
    }

    // A state whose player is unknown (or missing properties) leaves it unconnected and silent.
    juce::ValueTree state ("Processor");
    state.setProperty ("PlayerID", "nothing-here", nullptr);
    metronome.restoreFromValueTree (state);
    EXPECT_EQ (metronome.getPlayer(), nullptr);
    // Enabled was last set to 1, so a missing property must read as off and not keep the old
    // value.
    EXPECT_EQ (metronome.getAttribute (MidiMetronome::Enabled), 0.0f);
}

TEST_F (MetronomeTest, ClicksWithoutAllocating)
{
    if (! AllocationGuard::isSupported())
        GTEST_SKIP();

    load (4, 4, 4);
    metronome.setAttribute (MidiMetronome::NoiseAmount, 0.5f, juce::dontSendNotification);
    player->play (0);
    // The first block runs before the guard exists, so one-time work there is not counted.
    renderBlock();

    AllocationGuard guard;

    // 400 blocks are eight beats, so the guarded span covers new clicks as well as their decay.
    for (int b = 0; b < 400; ++b)
    {
        renderBlock();
        dispatchPendingMessages();
    }

    EXPECT_EQ (guard.getNumAllocations(), 0);
    EXPECT_EQ (guard.getNumLockWaits(), 0);
}
