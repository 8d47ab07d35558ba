/*
 * Drives many loosely related classes through their public methods: macro-connected widgets,
 * object names, delayed preset saving, MPE notifications, deferred script callbacks, node
 * properties, a convolver's background job, sampler sounds and two UI components. Small recording
 * subclasses count or log the callbacks they get, and the tests compare those records. Work posted
 * for later is awaited with pumpUntil, while pumpFor gives unwanted work the time to show up. The
 * tests that write presets create a ScopedTemporaryHome first, so that the preset folder lies
 * below it.
 */
#include "CoreTestHelpers.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"

#include "ui/frontend/DebugLoggerComponent.h"
#include "core/controller/UserPresetHandler.h"
#include "plexa/DspNetwork.h"
#include "plexa/NodePropertyT.h"
#include "resources/FrontendHandler.h"
#include "resources/MidiControllerAutomationHandler.h"
#include "sampler/ModulatorSamplerSound.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tv_modules/dsp/MultithreadedConvolver.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "ui/markdown/MarkdownCodeComponentBase.h"
#include "ui/widgets/MacroControlledObject.h"

#include <thread>

using namespace velmora::test;
using namespace tovel;

//==============================================================================
namespace
{
// Records the updates it gets: the counter tells how often a connection change reached the widget,
// the stored type how it was notified.
struct TestWidget : public juce::Component,
                    public MacroControlledObject
{
    void updateValue (juce::NotificationType n) override
    {
        ++numUpdates;
        lastNotification = n;
    }

    int numUpdates = 0;
    // Starts with a value other than the expected dontSendNotification, so the later check proves
    // that updateValue has stored it.
    juce::NotificationType lastNotification = juce::sendNotification;
};

// Has a fixed object name that differs from the name given to the constructor, which lets the test
// tell the two sources of the instance name apart.
struct NamedObject : public ConstScriptingObject
{
    using ConstScriptingObject::ConstScriptingObject;
    juce::Identifier getObjectName() const override { return "Thing"; }
};
} // namespace

TEST (SharedDefaults, MacroConnectionChangesReachOnlyTheConnectedWidget)
{
    TestMainController mc;
    TestProcessor p (&mc, "p"), other (&mc, "other");
    TestWidget widget;
    widget.setup (&p, 1);

    // Each of these calls misses in one respect: another processor, the number 2 where setup was
    // given 1, and no processor at all. The index has to stay at -1, its value for no connection.
    widget.macroConnectionChanged (3, &other, 1, true);
    widget.macroConnectionChanged (3, &p, 2, true);
    widget.macroConnectionChanged (3, nullptr, 1, true);
    EXPECT_EQ (widget.getMacroIndex(), -1);
    EXPECT_EQ (widget.numUpdates, 0);

    widget.macroConnectionChanged (3, &p, 1, true);
    EXPECT_EQ (widget.getMacroIndex(), 3);
    // The tag counts macros from one, so index 3 shows as 4. That leaves 0 free to mean no macro,
    // as the disconnection below expects.
    EXPECT_EQ (widget.getNumberTag().getNumber(), 4);
    EXPECT_TRUE (widget.getNumberTag().isVisible());
    EXPECT_EQ (widget.numUpdates, 1);
    EXPECT_EQ (widget.lastNotification, juce::dontSendNotification);

    widget.macroConnectionChanged (3, &p, 1, false);
    EXPECT_EQ (widget.getMacroIndex(), -1);
    EXPECT_EQ (widget.getNumberTag().getNumber(), 0);
    EXPECT_FALSE (widget.getNumberTag().isVisible());
    // Disconnecting refreshes the widget too, which takes the counter from 1 to 2.
    EXPECT_EQ (widget.numUpdates, 2);
}

TEST (SharedDefaults, InstanceAndObjectNames)
{
    // Without a name of its own the instance falls back to the object name.
    EXPECT_EQ (NamedObject().getInstanceName(), "Thing");
    EXPECT_EQ (NamedObject ("myThing").getInstanceName(), "myThing");

    // The tree is complete before the node is built on it, so that getParameter (0) has a
    // parameter to return. The node tree is given no ID property, and both of its names are
    // expected to read "Node".
    juce::ValueTree node ("Node");
    juce::ValueTree parameters ("Parameters");
    juce::ValueTree parameter ("Parameter");
    parameter.setProperty ("ID", "Gain", nullptr);
    parameters.addChild (parameter, -1, nullptr);
    node.addChild (parameters, -1, nullptr);

    plexa::NodeBase n (nullptr, node);
    EXPECT_EQ (n.getObjectName().toString(), "Node");
    EXPECT_EQ (n.getInstanceName(), "Node");
    EXPECT_EQ (n.getParameter (0)->getObjectName().toString(), "Parameter");
}

//==============================================================================
namespace
{
// Counts the list updates; loaded presets are ignored because the tests here look at the list
// alone.
struct PresetListener : public MainController::UserPresetHandler::Listener
{
    void presetChanged (const juce::File&) override {}
    void presetListUpdated() override { ++listUpdates; }
    int listUpdates = 0;
};

// Creates the folder on the way, so that a test can write files into it directly. Call it after
// the ScopedTemporaryHome exists, or the folder is not created below the temporary home.
juce::File presetFolder()
{
    auto f = FrontendHandler::getUserPresetDirectory();
    f.createDirectory();
    return f;
}
} // namespace

TEST (UserPresetSave, EmptyNameRewritesTheCurrentFileAndANameWritesASibling)
{
    ScopedTemporaryHome home;
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();
    PresetListener listener;
    handler.addListener (&listener);

    // The file lies in a subfolder, so the sibling written later has to land in Bank and not at
    // the top of the preset folder.
    const auto current = presetFolder().getChildFile ("Bank").getChildFile ("Soft.preset");
    current.getParentDirectory().createDirectory();
    ASSERT_TRUE (current.replaceWithText ("old content"));
    handler.setCurrentlyLoadedFile (current);

    ASSERT_TRUE (handler.savePreset());
    // Nothing is pumped between the call and this check, so the old content shows that savePreset
    // returns true before it has written.
    EXPECT_EQ (current.loadFileAsString(), "old content") << "the write waits 300 ms";
    EXPECT_TRUE (pumpUntil ([&]
                            { return current.loadFileAsString() != "old content"; }));

    auto xml = juce::XmlDocument::parse (current);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), current);
    // The list update may arrive later than the changed file, so it gets a wait of its own.
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.listUpdates == 1; }));

    ASSERT_TRUE (handler.savePreset ("Bright"));
    const auto sibling = current.getSiblingFile ("Bright.preset");
    EXPECT_TRUE (pumpUntil ([&]
                            { return sibling.existsAsFile(); }));
    // Saving under a name makes the new file the current one, so the next save without a name goes
    // to Bright.preset.
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), sibling);
    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.listUpdates == 2; }));
}

TEST (UserPresetSave, NamesThatLeadOutOfTheFolderAreRefused)
{
    ScopedTemporaryHome home;
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();

    const auto folder = presetFolder();
    const auto current = folder.getChildFile ("Soft.preset");
    ASSERT_TRUE (current.replaceWithText ("old content"));
    handler.setCurrentlyLoadedFile (current);

    // The names use parent steps, both kinds of separator and an absolute path. "a..b" leads to no
    // parent folder, yet it is refused too: two dots in a row are enough, even inside a name.
    for (const auto* name : {"../Evil", "..", "sub/Evil", "sub\\Evil", "/tmp/Evil", "a..b"})
        EXPECT_FALSE (handler.savePreset (name)) << name;

    // 400 ms is longer than the 300 ms delay of a save, so a write scheduled in spite of the
    // refusal would have happened by now.
    pumpFor (400);

    juce::Array<juce::File> written;
    // The search covers the whole temporary home and not just the preset folder, so it also finds
    // a file that "../Evil" would put one level higher.
    home.getHome().findChildFiles (written, juce::File::findFiles, true, "*.preset");
    EXPECT_EQ (written.size(), 1) << "only the current file exists";
    EXPECT_EQ (current.loadFileAsString(), "old content");
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), current);
}

TEST (UserPresetSave, ACurrentFileOutsideTheFolderIsNeverWritten)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder elsewhere;
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();

    const auto outside = elsewhere.getChildFile ("Outside.preset");
    ASSERT_TRUE (outside.replaceWithText ("keep me"));
    handler.setCurrentlyLoadedFile (outside);

    // Both calls return true although nothing is written, so a caller cannot take true as proof of
    // a new file. The file system has to be checked instead.
    EXPECT_TRUE (handler.savePreset());
    EXPECT_TRUE (handler.savePreset ("Sibling"));
    pumpFor (400);

    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    EXPECT_FALSE (elsewhere.getChildFile ("Sibling.preset").existsAsFile());
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), outside);

    // Without a current file nothing is written either.
    handler.setCurrentlyLoadedFile ({});
    // With no current file there is no folder in which the name could become a sibling, but the
    // call still returns true.
    EXPECT_TRUE (handler.savePreset ("Loose"));
    pumpFor (400);

    juce::Array<juce::File> written;
    // The temporary home has to stay empty as well: a save that cannot go to its own place is not
    // diverted into the preset folder.
    home.getHome().findChildFiles (written, juce::File::findFiles, true, "*.preset");
    EXPECT_TRUE (written.isEmpty());
}

TEST (UserPresetSave, ControllerDeletedBeforeTheDelayedSave)
{
    ScopedTemporaryHome home;
    // Held by pointer so that the controller can be destroyed between the request and the delayed
    // write.
    auto mc = std::make_unique<TestMainController>();
    const auto current = presetFolder().getChildFile ("Soft.preset");
    ASSERT_TRUE (current.replaceWithText ("old content"));
    mc->getUserPresetHandler().setCurrentlyLoadedFile (current);

    EXPECT_TRUE (mc->getUserPresetHandler().savePreset());
    // The pending save has to end with the controller. If it survived, it would run during the
    // pumping below, on a handler that no longer exists.
    mc.reset();
    pumpFor (400);
    EXPECT_EQ (current.loadFileAsString(), "old content");
}

TEST (UserPresetSave, RebuildMessageSkipsDeadListeners)
{
    TestMainController mc;
    auto& handler = mc.getUserPresetHandler();
    PresetListener alive;
    auto dead = std::make_unique<PresetListener>();
    handler.addListener (&alive);
    handler.addListener (dead.get());
    // The listener dies without a call to removeListener, so the handler has to notice the
    // deletion by itself; a plain pointer would dangle when the rebuild message goes out.
    dead.reset();

    handler.sendRebuildMessage();
    EXPECT_TRUE (pumpUntil ([&]
                            { return alive.listUpdates == 1; }));
}

//==============================================================================
namespace
{
using MPEData = MidiControllerAutomationHandler::MPEData;

// Turns each notification into one line of text, so that a test can compare kind, order and
// modulator at once. A null modulator is written as "null" instead of being dereferenced.
struct MpeRecorder : public MPEData::Listener
{
    void mpeModeChanged (bool enabled) override { events.add ("mode " + juce::String ((int) enabled)); }
    void mpeModulatorAssigned (MPEModulator* m, bool assigned) override { events.add ((assigned ? "added " : "removed ") + (m != nullptr ? m->getId() : "null")); }
    void mpeModulatorAmountChanged (MPEModulator* m) override { events.add ("amount " + (m != nullptr ? m->getId() : "null")); }
    juce::StringArray events;
};

// Modulator and listener in one object, which makes it possible to send a notice whose cause is
// also one of its receivers.
struct ListeningMpeModulator : public MPEModulator,
                               public MpeRecorder
{
    // Modulation is a virtual base, so the most derived class has to construct it; an initialiser
    // for it inside MPEModulator is ignored here.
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
    // The notice reports the mode set here: "mode 1" in this test and "mode 0" in the next one,
    // which leaves the mode alone.
    data.setMpeMode (true);

    // No modulator is named as the cause, so mod hears this notice too. The three that follow name
    // mod and pass it by.
    data.sendAsyncNotificationMessage (nullptr, MPEData::MpeModeChanged);
    data.sendAsyncNotificationMessage (&mod, MPEData::ModulatorAdded);
    data.sendAsyncNotificationMessage (&mod, MPEData::ModulatorAmountChanged);
    data.sendAsyncNotificationMessage (&mod, MPEData::ModulatorRemoved);

    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.events.size() == 4; }));
    EXPECT_EQ (listener.events, juce::StringArray ({"mode 1", "added Slide", "amount Slide", "removed Slide"}));
    EXPECT_EQ (mod.events, juce::StringArray ({"mode 1"})) << "the modulator is told only what it did not cause";

    // Both listeners are declared after the controller and are therefore destroyed before it, so
    // they are taken out while they still exist.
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
    std::thread other ([&]
                       {
        // The two notices about the modulator are queued ahead of the mode change. Once the mode
        // change has arrived, the earlier ones have been dropped and are not merely late.
        data.sendAsyncNotificationMessage (mod.get(), MPEData::ModulatorAdded);
        data.sendAsyncNotificationMessage (mod.get(), MPEData::ModulatorRemoved);
        data.sendAsyncNotificationMessage (nullptr, MPEData::MpeModeChanged); });
    // The sender has to be finished before the modulator is deleted, or the deletion could meet a
    // send that still uses the pointer.
    other.join();
    mod.reset();

    EXPECT_TRUE (pumpUntil ([&]
                            { return listener.events.size() >= 1; }));
    pumpFor (100);
    EXPECT_EQ (listener.events, juce::StringArray ({"mode 0"}));
    data.removeListener (&listener);
}

//==============================================================================
namespace
{
// Takes the place of a script and answers by note number: 62 throws, 61 leaves a failed result and
// other notes leave an ok one. A call without a current event is logged as -1.
struct RecordingScriptProcessor : public JavascriptMidiProcessor
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    void runScriptCallbacks() override
    {
        auto* e = getCurrentEvent();
        const juce::ScopedLock sl (lock);
        // Logged ahead of the throw below, so a failing callback still counts as seen. The queue
        // test relies on this for note 62.
        seen.add (e != nullptr ? e->getNoteNumber() : -1);
        eventAddresses.add (e);

        if (e != nullptr && e->getNoteNumber() == 62)
            throw std::runtime_error ("callback failed");

        lastResult = (e != nullptr && e->getNoteNumber() == 61) ? juce::Result::fail ("bad note") : juce::Result::ok();
    }

    // Returns a copy made under the lock, so the caller can compare it while further callbacks add
    // notes.
    juce::Array<int> getSeen() const
    {
        const juce::ScopedLock sl (lock);
        return seen;
    }

    // Guards the lists, because the scripting thread adds to them while the test thread polls
    // getSeen.
    juce::CriticalSection lock;
    juce::Array<int> seen;
    juce::Array<const TovelEvent*> eventAddresses;
};
} // namespace

TEST (DeferredScriptEvents, JobBodyRunsTheCallbackOnACopyAndRestoresTheCurrentEvent)
{
    TestMainController mc;
    RecordingScriptProcessor jmp (&mc, "Interface");

    TovelEvent e (TovelEvent::Type::NoteOn, 1, 60, 100);
    EXPECT_TRUE (jmp.executeDeferredEvent (e).wasOk());
    EXPECT_EQ (jmp.getSeen(), juce::Array<int> ({60}));
    // The address alone is compared. The copy may be gone by now, so the stored pointer must not
    // be dereferenced.
    EXPECT_NE (jmp.eventAddresses[0], &e) << "the callback sees a copy";
    EXPECT_EQ (jmp.getCurrentEvent(), nullptr);

    TovelEvent bad (TovelEvent::Type::NoteOn, 1, 61, 100);
    // The result that the callback left in lastResult comes back as the return value.
    EXPECT_EQ (jmp.executeDeferredEvent (bad).getErrorMessage(), "bad note");

    TovelEvent throwing (TovelEvent::Type::NoteOn, 1, 62, 100);
    EXPECT_THROW (jmp.executeDeferredEvent (throwing), std::runtime_error);
    EXPECT_EQ (jmp.getCurrentEvent(), nullptr) << "restored also when the callback throws";
}

TEST (DeferredScriptEvents, QueuedEventsRunOnTheScriptingThreadInOrder)
{
    TestMainController mc;
    RecordingScriptProcessor jmp (&mc, "Interface");
    auto& executioner = jmp.getDeferredExecutioner();

    std::thread other ([&]
                       {
        // 62 goes first, so the callback that throws has two events behind it that could be lost.
        for (int note : { 62, 64, 65 })
            executioner.addPendingEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, note, 100)); });
    other.join();

    EXPECT_TRUE (pumpUntil ([&]
                            { return jmp.getSeen().size() == 3; }));
    EXPECT_EQ (jmp.getSeen(), juce::Array<int> ({62, 64, 65})) << "a throwing callback does not stop the later ones";
    // The event whose callback threw has to leave the queue as well, or the count would not come
    // down to 0.
    EXPECT_EQ (executioner.getNumPendingEvents(), 0);
}

//==============================================================================
TEST (NodeProperty, ValueChangesAreStoredAndReported)
{
    juce::ValueTree property ("Property");
    property.setProperty ("Value", 0.5, nullptr);

    // The default 0.0 differs from the stored 0.5, so the check below shows that initialise reads
    // the value from the tree.
    plexa::NodePropertyT<float> p ("Smoothing", 0.0f);
    p.initialise (property);
    EXPECT_EQ (p.getValue(), 0.5f);

    juce::Array<juce::var> reported;
    // Set after initialise, so the initial 0.5 is not reported and the count starts with the next
    // change.
    p.setAdditionalCallback ([&] (juce::Identifier id, juce::var v)
                             {
        // The reported id is the property's own name and not the "Value" key under which the tree
        // stores it.
        EXPECT_EQ (id, juce::Identifier ("Smoothing"));
        reported.add (v); });

    property.setProperty ("Value", 2.0, nullptr);
    EXPECT_EQ (p.getValue(), 2.0f);
    ASSERT_EQ (reported.size(), 1);
    EXPECT_EQ ((double) reported[0], 2.0);

    // This change has to be reported once like the one made in the tree. A report from setValue on
    // top of one from the tree would give 3.
    p.setValue (3.0f);
    EXPECT_EQ (p.getValue(), 3.0f);
    EXPECT_EQ (reported.size(), 2);
}

TEST (Convolver, WaitSeesTheBackgroundThreadFinish)
{
    MultithreadedConvolver convolver;
    // Atomic because the background thread adds to it. The job keeps a reference to it, so no job
    // may be running when the test ends; the wait in each round sees to that.
    std::atomic<int> jobs{0};
    convolver.setBackgroundJob ([&jobs]
                                {
        // Keeps the job busy while the wait begins, so that a wait returning too early would be
        // caught by the count.
        juce::Thread::sleep (20);
        ++jobs; });

    convolver.waitForBackgroundProcessing(); // no background thread: returns at once
    convolver.startBackgroundJob();
    EXPECT_EQ (jobs.load(), 1) << "without the thread the work runs at once";

    convolver.setUseBackgroundThread (true);

    for (int i = 0; i < 3; ++i)
    {
        convolver.startBackgroundJob();
        convolver.waitForBackgroundProcessing();
        EXPECT_FALSE (convolver.isBackgroundJobActive());
        // One job ran before the loop, so the rounds end with counts of 2, 3 and 4.
        EXPECT_EQ (jobs.load(), 2 + i);
    }
}

TEST (SamplerSounds, MissingWhenAMicrophonePositionHasNoFile)
{
    ScopedTemporaryFolder folder;
    const auto present = folder.getChildFile ("close.wav");
    // A single letter will do, because the result depends on whether the file exists and not on
    // playable audio.
    ASSERT_TRUE (present.replaceWithText ("x"));
    const auto absent = folder.getChildFile ("room.wav");

    // Builds a sound with one sample per file. On request a null entry is added, which stands for
    // a microphone position without a sample.
    auto sound = [] (std::initializer_list<juce::File> files, bool withEmptySlot)
    {
        juce::ReferenceCountedArray<StreamingSamplerSound> samples;

        for (const auto& f : files)
            samples.add (new StreamingSamplerSound (f));

        if (withEmptySlot)
            samples.add (nullptr);

        return ModulatorSamplerSound (samples);
    };

    EXPECT_FALSE (sound ({present}, false).isMissing());
    EXPECT_FALSE (sound ({present, present}, false).isMissing());
    EXPECT_TRUE (sound ({present, absent}, false).isMissing());
    // An empty slot counts as missing just like an absent file, so isMissing has to cope with null
    // entries.
    EXPECT_TRUE (sound ({present}, true).isMissing());
}

TEST (DocumentationCode, BlocksLongerThanTwentyLinesStartCollapsed)
{
    // Joined without a line break at the end, so that the text has exactly the requested number of
    // lines.
    auto code = [] (int lines)
    {
        juce::StringArray a;

        for (int i = 0; i < lines; ++i)
            a.add ("line " + juce::String (i));

        return a.joinIntoString ("\n");
    };

    // Twenty lines is the greatest length shown in full, and 21 is the first that collapses.
    MarkdownCodeComponentBase twenty (code (20));
    twenty.setSize (300, 400);
    EXPECT_EQ (twenty.getNumLines(), 20);
    EXPECT_FALSE (twenty.isCollapsed());
    EXPECT_FALSE (twenty.getOverlay().isVisible());
    EXPECT_FALSE (twenty.getExpandButton().isVisible());

    MarkdownCodeComponentBase longer (code (21));
    longer.setSize (300, 400);
    EXPECT_TRUE (longer.isCollapsed());
    EXPECT_TRUE (longer.getOverlay().isVisible());
    EXPECT_EQ (longer.getOverlay().getBounds(), longer.getLocalBounds());
    EXPECT_TRUE (longer.getExpandButton().isVisible());

    // triggerClick posts the click as a message, so the block expands only once messages are
    // pumped.
    longer.getExpandButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&]
                            { return !longer.isCollapsed(); }));
    EXPECT_FALSE (longer.getOverlay().isVisible());
    EXPECT_FALSE (longer.getExpandButton().isVisible());
}

TEST (DebugLoggerWindow, ControlsAndLayout)
{
    DebugLoggerComponent c;
    c.setSize (500, 60);

    EXPECT_EQ (c.getShowFolderButton().getButtonText(), "Open log folder");
    EXPECT_EQ (c.getStopButton().getButtonText(), "Stop & show file");
    EXPECT_EQ (c.getWarningLevelSelector().getName(), "Warning Level");
    EXPECT_EQ (c.getWarningLevelSelector().getNumItems(), 3);
    EXPECT_EQ (c.getWarningLevelSelector().getItemText (0), "Low");
    EXPECT_EQ (c.getWarningLevelSelector().getItemText (2), "High");
    // The index counts from zero, so High, the last of the three levels, is preselected.
    EXPECT_EQ (c.getWarningLevelSelector().getSelectedItemIndex(), 2);

    // At 500 by 60 the buttons end at 480, 20 short of the right edge, and the selector ends at
    // 360, 20 left of the buttons. The lower button and the selector both end at 55.
    EXPECT_EQ (c.getShowFolderButton().getBounds(), juce::Rectangle<int> (380, 5, 100, 20));
    EXPECT_EQ (c.getStopButton().getBounds(), juce::Rectangle<int> (380, 35, 100, 20));
    EXPECT_EQ (c.getWarningLevelSelector().getBounds(), juce::Rectangle<int> (220, 25, 140, 30));
}
