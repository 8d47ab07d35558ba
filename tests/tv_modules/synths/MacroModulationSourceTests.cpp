// The macro modulation source: an LFO sweeping its macro once per block, chains that stay quiet,
// a constant sent once, silence, and an allocation-free render loop.

#include "core/synths/MacroControlBroadcaster.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/synths/MacroModulationSource.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
// Drives a macro source block by block and reads the result from the macros of a root chain, as
// the source's audio output is expected to stay silent. SetUp builds the root, registers it with
// the controller and then creates the source; a test adds modulators to the macro chains, calls
// prepare and then renderBlock, and compares macroValue with what the chain should have sent.
// Chain values run from 0 to 1 and macro values from 0 to 127, so a chain at 0.5 puts its macro at
// 63.5. The controller is declared first and so outlives both processors that hold its address.
struct MacroSourceFixture : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<TestRootChain> root;
    std::unique_ptr<MacroModulationSource> source;
    juce::AudioSampleBuffer out { 2, 512 };
    TovelEventBuffer noEvents;

    void SetUp() override
    {
        root = std::make_unique<TestRootChain> (&mc);
        mc.root = root.get();
        source = std::make_unique<MacroModulationSource> (&mc, "macros", 4);
    }

    // Goes against the order of SetUp: the source is destroyed while the root still exists, and
    // the controller's pointer is cleared at the end so that it doesn't refer to a deleted root.
    void TearDown() override
    {
        source.reset();
        root.reset();
        mc.root = nullptr;
    }

    // Also sets the length of the buffer that renderBlock passes on. Resizing may allocate, so a
    // test with an allocation guard calls this before creating the guard.
    void prepare (double rate = 44100.0, int blockSize = 512)
    {
        source->prepareToPlay (rate, blockSize);
        out.setSize (2, blockSize);
    }

    // Clearing first means that anything found in the buffer afterwards was written by this block.
    void renderBlock()
    {
        out.clear();
        source->renderNextBlock (out, noEvents);
    }

    float macroValue (int index) const { return root->getMacroControlData (index)->getCurrentValue(); }

    // The caller gets a plain pointer for further settings and must not delete it. Fade-in and
    // smoothing are off because either could keep the sweep from reaching its full range.
    LfoModulator* addLfo (int macroIndex, float frequency)
    {
        auto* lfo = new LfoModulator (&mc, "lfo", Modulation::GainMode);
        lfo->setAttribute (LfoModulator::FadeIn, 0.0f, juce::dontSendNotification);
        lfo->setAttribute (LfoModulator::SmoothingTime, 0.0f, juce::dontSendNotification);
        lfo->setAttribute (LfoModulator::Frequency, frequency, juce::dontSendNotification);
        source->getMacroChain (macroIndex)->getHandler()->add (lfo, nullptr);
        return lfo;
    }
};
} // namespace

TEST_F (MacroSourceFixture, ReportsItsChainsAsChildProcessors)
{
    EXPECT_EQ (source->getNumChildProcessors(), 12);
    EXPECT_EQ (source->getNumInternalChains(), 12);

    // Indices count from 0 and ids from 1: the first macro chain is "Macro 1".
    for (int i = 0; i < MacroModulationSource::numMacros; ++i)
    {
        auto* chain = source->getChildProcessor (MacroModulationSource::FirstMacroChain + i);
        // Stops here on null, as the next line dereferences the chain.
        ASSERT_NE (chain, nullptr);
        EXPECT_EQ (chain->getId(), "Macro " + juce::String (i + 1));
    }

    EXPECT_EQ (source->getChildProcessor (12), nullptr);
    EXPECT_EQ (source->getTypeId().toString(), "MacroModulationSource");
}

TEST_F (MacroSourceFixture, AnLfoSweepsItsMacroOncePerBlockOverACycle)
{
    // 44100 / (3 Hz) = 14700 samples: a little under 29 blocks of 512 per cycle.
    addLfo (1, 3.0f);
    prepare();

    // Both start outside 0 to 127, so the first block replaces them.
    float lowest = 1000.0f, highest = -1000.0f;
    int changes = 0;
    float previous = macroValue (1);

    // 60 blocks are 30720 samples, a little over two cycles, so both extremes are passed wherever
    // the LFO starts.
    for (int block = 0; block < 60; ++block)
    {
        renderBlock();
        const float v = macroValue (1);
        EXPECT_NEAR (v, 127.0f * source->getLastSentValue (1), 1e-3f) << "the macro follows the chain's first value of the block";
        lowest = std::min (lowest, v);
        highest = std::max (highest, v);
        changes += v != previous ? 1 : 0;
        previous = v;
    }

    // The macro sees the LFO only once per block, about every 3.5 % of a cycle, and may step over
    // the exact extreme. Both limits therefore leave 3 of the 127 steps.
    EXPECT_LT (lowest, 3.0f);
    EXPECT_GT (highest, 124.0f);
    EXPECT_GT (changes, 50) << "a moving chain sends a new value nearly every block";

    for (int other : { 0, 2, 3, 4, 5, 6, 7 })
        EXPECT_EQ (macroValue (other), 0.0f) << "macro " << other;
}

TEST_F (MacroSourceFixture, EmptyChainsLeaveTheirMacrosAndConstantChainsSendOnce)
{
    auto* constant = new TestTimeVariantModulator (&mc, "constant", Modulation::GainMode, 0.5f);
    source->getMacroChain (3)->getHandler()->add (constant, nullptr);
    prepare();

    // 42 is neither end of the range, so a chain that wrote 0 or 127 would show.
    root->setMacroControl (0, 42.0f, juce::dontSendNotification);
    renderBlock();
    EXPECT_EQ (macroValue (0), 42.0f) << "an empty chain never touches its macro";
    EXPECT_NEAR (macroValue (3), 63.5f, 1e-4f) << "the first block sends the constant";

    // Moved elsewhere, the macro stays where it was put while the chain's value holds.
    root->setMacroControl (3, 10.0f, juce::dontSendNotification);

    for (int block = 0; block < 5; ++block)
        renderBlock();

    // The source compares the chain's value with the one it last sent, not with the macro's
    // current value. Otherwise it would have put 63.5 back.
    EXPECT_EQ (macroValue (3), 10.0f);

    // 0.25 * 127 = 31.75.
    constant->setConstant (0.25f);
    renderBlock();
    EXPECT_NEAR (macroValue (3), 31.75f, 1e-4f) << "a changed value is sent again";
}

TEST_F (MacroSourceFixture, StaysSilentWithNotesAndMovingMacros)
{
    addLfo (0, 5.0f);
    prepare();

    TovelEventBuffer events;
    events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));
    out.clear();
    source->renderNextBlock (out, events);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
    EXPECT_EQ (source->getNumActiveVoices(), 0);

    // No voice is active at this point, so this checks that killing none leaves the next block
    // silent too.
    source->killAllVoices();
    renderBlock();
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST_F (MacroSourceFixture, RendersWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    addLfo (1, 7.0f);
    // Covers the quiet path beside the moving one: this chain sends once and then holds, while the
    // LFO's chain keeps sending.
    source->getMacroChain (5)->getHandler()->add (new TestTimeVariantModulator (&mc, "constant", Modulation::GainMode, 0.75f), nullptr);

    for (const auto& setup : renderSetups())
    {
        prepare (setup.sampleRate, setup.blockSize);
        renderBlock(); // the first block of a setup sends every macro once

        // Created after preparing and the first block, so their work isn't counted. Each setup
        // gets its own guard and its own counts.
        AllocationGuard guard;

        for (int block = 0; block < 64; ++block)
        {
            renderBlock();
            // Runs within the guard's scope, so delivering the messages counts as well as
            // rendering.
            dispatchPendingMessages();
        }

        EXPECT_EQ (guard.getNumAllocations(), 0) << toString (setup);
        EXPECT_EQ (guard.getNumLockWaits(), 0) << toString (setup);
        EXPECT_TRUE (std::isfinite (macroValue (1))) << toString (setup);
    }
}
