// The MPE set-up's own operations on its modulators: a connection tells the modulator (also in
// a restore that does not notify), a new modulator makes the panels count again, and the reset
// to defaults of a clear.

#include "support/ChangeCounter.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/MPEModulator.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
using MPEData = MidiControllerAutomationHandler::MPEData;

// Builds a small processor tree, a root chain holding one synth, so that modulators are added
// through a real chain. mc is declared first and so outlives the root.
struct MpeConnection : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<TestRootChain> root;
    TestSynth* synth = nullptr;

    void SetUp() override
    {
        root = std::make_unique<TestRootChain> (&mc);
        mc.root = root.get();
        synth = new TestSynth (&mc, 2, "synth");
        root->getHandler()->add (synth, nullptr);
    }

    void TearDown() override
    {
        // The order matters: the MPE data lets go of its modulators while they still exist, then
        // the root is destroyed, and the controller's plain pointer to it is cleared last so that
        // it does not dangle while mc is destroyed.
        mpe().reset();
        root.reset();
        mc.root = nullptr;
    }

    MPEData& mpe() { return mc.getMidiControlAutomationHandler().getMPEData(); }

    // The modulator goes into the synth's gain chain and is not connected to the MPE data. The
    // returned pointer is for access only; the tests do not delete it.
    MPEModulator* addModulator (const juce::String& id)
    {
        auto* m = new MPEModulator (&mc, id, 2, Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (m, nullptr);
        return m;
    }
};

// Counts two of the callbacks in plain ints, which is enough because the tests read them on the
// thread that runs the messages.
struct Recorder : public MPEData::Listener
{
    void onModeChanged (bool) override {}
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onModulatorCountChanged() override { ++counts; }
    void onDataReloaded() override { ++reloads; }
    int counts = 0, reloads = 0;
};
} // namespace

TEST_F (MpeConnection, ARestoredModulatorFollowsItsConnectionNotItsStoredBypass)
{
    auto* glide = addModulator ("MPEGlide");
    Recorder listener;
    mpe().addListener (&listener);

    // Both stored values have to end in the same state; true is the one that would show a restore
    // which copies the flag.
    for (const bool storedBypass : { true, false })
    {
        juce::ValueTree tree ("MPEData");
        tree.setProperty ("Enabled", true, nullptr);
        juce::ValueTree child ("Processor");
        child.setProperty ("ID", "MPEGlide", nullptr);
        child.setProperty ("Bypassed", storedBypass, nullptr);
        tree.addChild (child, -1, nullptr);

        // The reload notice arrives through the message loop, so the test waits for the count to
        // grow. It compares with the count before the restore, as the second round starts with
        // reloads already above 0.
        const int reloadsBefore = listener.reloads;
        mpe().restoreFromValueTree (tree);
        ASSERT_TRUE (pumpUntil ([&] { return listener.reloads > reloadsBefore; }));

        ASSERT_TRUE (mpe().isModulatorConnected (glide));
        EXPECT_FALSE (glide->isBypassed()) << "stored bypass " << storedBypass << ": enabled and connected";
    }

    // Connected while the mode is off: bypassed until it is switched on.
    mpe().reset();
    auto* press = addModulator ("MPEPress");
    // The modulator is told of its connection even though listeners are not notified, and with the
    // mode off that means bypassed.
    mpe().connectModulator (press, juce::dontSendNotification);
    EXPECT_TRUE (press->isBypassed());
    mpe().setEnabled (true);
    EXPECT_FALSE (press->isBypassed());

    mpe().removeListener (&listener);
}

TEST_F (MpeConnection, ANewModulatorMakesTheListenersCountAgain)
{
    Recorder listener;
    mpe().addListener (&listener);

    addModulator ("MPESlide");
    // No messages are pumped in between, so the listener must have been called by the time the
    // modulator is added.
    EXPECT_EQ (listener.counts, 1);

    addModulator ("MPELift");
    EXPECT_EQ (listener.counts, 2);

    mpe().removeListener (&listener);
}

TEST_F (MpeConnection, AClearResetsTheGestureAndTableButKeepsMonophonicAndRetrigger)
{
    auto* m = addModulator ("MPESlide");
    mpe().connectModulator (m, juce::dontSendNotification);

    m->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    m->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
    // The gesture is set before the other MPE values because changing it also resets the default
    // value.
    m->setAttribute (MPEModulator::GestureCC, (float) MPEModulator::Lift, juce::dontSendNotification);
    m->setAttribute (MPEModulator::SmoothingTime, 40.0f, juce::dontSendNotification);
    m->setAttribute (MPEModulator::SmoothedIntensity, 0.25f, juce::dontSendNotification);

    auto* table = m->getTable (0);
    juce::Array<Table::GraphPoint> falling;
    falling.add ({ 0.0f, 1.0f, 0.5f });
    falling.add ({ 0.5f, 0.2f, 0.5f });
    falling.add ({ 1.0f, 0.0f, 0.5f });
    table->setGraphPoints (falling, 3);
    // Moves the ruler away from 0, so that the 0 expected after the clear shows a reset. The three
    // points above serve the same end, as the default curve has two.
    m->sendTableIndexChange (false, table, 0.7f);

    ChangeCounter tableChanges;
    table->addChangeListener (&tableChanges);

    mpe().clear();

    EXPECT_EQ (m->getAttribute (EnvelopeModulator::Monophonic), 1.0f) << "left alone";
    EXPECT_EQ (m->getAttribute (EnvelopeModulator::Retrigger), 0.0f) << "left alone";

    for (int i : { (int) MPEModulator::GestureCC, (int) MPEModulator::DefaultValue, (int) MPEModulator::SmoothingTime, (int) MPEModulator::SmoothedIntensity })
        EXPECT_EQ (m->getAttribute (i), m->getDefaultValue (i)) << i;

    const auto points = table->getGraphPoints();
    // ASSERT, since the lines below index both points. They describe the straight line from (0, 0)
    // to (1, 1).
    ASSERT_EQ (points.size(), 2);
    EXPECT_EQ (points[0].x, 0.0f);
    EXPECT_EQ (points[0].y, 0.0f);
    EXPECT_EQ (points[1].x, 1.0f);
    EXPECT_EQ (points[1].y, 1.0f);
    EXPECT_EQ (m->getTableChangeBroadcaster().getLastIndexValue(), 0.0f) << "the ruler";
    EXPECT_TRUE (pumpUntil ([&] { return tableChanges.count > 0; })) << "the table's change message";

    // The counter is a local and goes before the table does, so it has to be taken off the table's
    // listeners first.
    table->removeChangeListener (&tableChanges);
}
