/*
 * Checks which listeners hear about MPE changes, by recording each callback as a string and
 * comparing the lists. One test has a modulator that is both cause and listener of a notice. The
 * other queues notices from a second thread and deletes the modulator they name before the message
 * loop is pumped.
 */
#include "support/MessageThread.h"
#include "support/TestProcessors.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/MPEModulator.h"

using namespace velmora::test;
using namespace tovel;

//==============================================================================
namespace
{
using MPEData = MidiControllerAutomationHandler::MPEData;

// Keeps the callbacks in order of arrival, so one comparison checks both content and sequence.
struct MpeRecorder : public MPEData::Listener
{
    void onModeChanged (bool enabled) override { events.add ("mode " + juce::String ((int) enabled)); }
    void onModulatorAssigned (MPEModulator* m, bool assigned) override { events.add ((assigned ? "added " : "removed ") + (m != nullptr ? m->getId() : "null")); }
    void onDataReloaded() override { events.add ("reloaded"); }
    juce::StringArray events;
};

struct ListeningMpeModulator : public MPEModulator,
                               public MpeRecorder
{
    // Modulation is a virtual base, so this most derived class has to construct it itself.
    ListeningMpeModulator (MainController* mc, const juce::String& id)
        : Modulation (Modulation::GainMode),
          MPEModulator (mc, id, 4, Modulation::GainMode)
    {
    }
};
} // namespace

TEST (MpeNotifications, ListenersHearEveryTypeButTheCausingModulatorHearsNothing)
{
    TestMainController mc;
    auto& data = mc.getMidiControlAutomationHandler().getMPEData();
    MpeRecorder listener;
    ListeningMpeModulator mod (&mc, "Slide");

    data.addListener (&listener);
    data.addListener (&mod);
    data.setEnabled (true);
    // Drops anything recorded during set-up, so that the lists hold only the notices sent below.
    listener.events.clear();
    mod.events.clear();

    // Clear names no modulator and arrives as a mode callback with the current enabled state, here
    // 1. The next three name mod as their cause, so only the other listener records them.
    data.sendAsyncNotificationMessage (nullptr, MPEData::Clear);
    data.sendAsyncNotificationMessage (&mod, MPEData::Add);
    data.sendAsyncNotificationMessage (&mod, MPEData::Reload);
    data.sendAsyncNotificationMessage (&mod, MPEData::Remove);

    EXPECT_TRUE (pumpUntil ([&] { return listener.events.size() == 4; }));
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode 1", "added Slide", "reloaded", "removed Slide" }));
    EXPECT_EQ (mod.events, juce::StringArray ({ "mode 1" })) << "the modulator is told only what it did not cause";

    // Both listeners are destroyed before mc, through which data is reached, so they are
    // unregistered while still alive.
    data.removeListener (&mod);
    data.removeListener (&listener);
}

TEST (MpeNotifications, AssignmentOfADeletedModulatorReachesNoListener)
{
    TestMainController mc;
    auto& data = mc.getMidiControlAutomationHandler().getMPEData();
    MpeRecorder listener;
    data.addListener (&listener);

    auto mod = std::make_unique<ListeningMpeModulator> (&mc, "Gone");

    // From another thread the notice is queued; the modulator dies before it is delivered.
    std::thread other ([&] {
        data.sendAsyncNotificationMessage (mod.get(), MPEData::Add);
        data.sendAsyncNotificationMessage (mod.get(), MPEData::Remove);
        data.sendAsyncNotificationMessage (nullptr, MPEData::Clear); });
    // Joined before the reset, so that all three calls are made with a live modulator.
    other.join();
    mod.reset();

    EXPECT_TRUE (pumpUntil ([&] { return listener.events.size() >= 1; }));
    // Keeps pumping after the first event, so that a late notice about the deleted modulator would
    // still be recorded.
    pumpFor (100);
    // Nothing enabled the data in this test, so Clear reports 0.
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode 0" }));
    data.removeListener (&listener);
}
