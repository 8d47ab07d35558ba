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

struct MpeRecorder : public MPEData::Listener
{
    void mpeModeChanged (bool enabled) override { events.add ("mode " + juce::String ((int) enabled)); }
    void mpeModulatorAssigned (MPEModulator* m, bool assigned) override { events.add ((assigned ? "added " : "removed ") + (m != nullptr ? m->getId() : "null")); }
    void mpeModulatorAmountChanged (MPEModulator* m) override { events.add ("amount " + (m != nullptr ? m->getId() : "null")); }
    juce::StringArray events;
};

struct ListeningMpeModulator : public MPEModulator,
                               public MpeRecorder
{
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
    data.setMpeMode (true);

    data.sendAsyncNotificationMessage (nullptr, MPEData::MpeModeChanged);
    data.sendAsyncNotificationMessage (&mod, MPEData::ModulatorAdded);
    data.sendAsyncNotificationMessage (&mod, MPEData::ModulatorAmountChanged);
    data.sendAsyncNotificationMessage (&mod, MPEData::ModulatorRemoved);

    EXPECT_TRUE (pumpUntil ([&] { return listener.events.size() == 4; }));
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode 1", "added Slide", "amount Slide", "removed Slide" }));
    EXPECT_EQ (mod.events, juce::StringArray ({ "mode 1" })) << "the modulator is told only what it did not cause";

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
        data.sendAsyncNotificationMessage (mod.get(), MPEData::ModulatorAdded);
        data.sendAsyncNotificationMessage (mod.get(), MPEData::ModulatorRemoved);
        data.sendAsyncNotificationMessage (nullptr, MPEData::MpeModeChanged); });
    other.join();
    mod.reset();

    EXPECT_TRUE (pumpUntil ([&] { return listener.events.size() >= 1; }));
    pumpFor (100);
    EXPECT_EQ (listener.events, juce::StringArray ({ "mode 0" }));
    data.removeListener (&listener);
}
