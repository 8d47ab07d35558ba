// The MPE panel: its two states, the rows and the add row, the voice-mode box, the selection
// with curve and plot, the loading-thread hand-over of every engine change, and the clipboard.

#include "core/controller/MacroManager.h"
#include "core/modulation/Plotter.h"
#include "scripting/ProbedScriptProcessor.h"
#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/MPEPanel.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using MPEData = MidiControllerAutomationHandler::MPEData;
using Row = MPEPanel::Model::Row;
using LastRow = MPEPanel::Model::LastRow;

// Threads made with juce::Thread report their own name. The message thread is not one of them, so
// it is asked for separately, and a plain std::thread ends up as "other".
juce::String mpeTestThreadName()
{
    if (auto* t = juce::Thread::getCurrentThread())
        return t->getThreadName();

    return juce::MessageManager::getInstance()->isThisTheMessageThread() ? "message" : "other";
}

/** Records the thread of every bypass change, which connecting and disconnecting make. */
struct ThreadRecordingMpe : public MPEModulator
{
    // Modulation is a virtual base, so the most derived class has to initialise it; the mode is
    // therefore passed both here and to MPEModulator.
    ThreadRecordingMpe (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), MPEModulator (mc, id, 2, m) {}

    void setBypassed (bool shouldBeBypassed, juce::NotificationType n) override
    {
        {
            // The inner block frees the lock before the base class is called, so the base call
            // never runs while it is held.
            std::lock_guard<std::mutex> lg (lock);
            threads.add (mpeTestThreadName());
        }

        MPEModulator::setBypassed (shouldBeBypassed, n);
    }

    // Lets a test poll for the first bypass change without removing the entries.
    bool hasThreads()
    {
        std::lock_guard<std::mutex> lg (lock);
        return ! threads.isEmpty();
    }

    juce::StringArray takeThreads()
    {
        std::lock_guard<std::mutex> lg (lock);
        // Hands over the list and leaves an empty one, so a later call sees only the changes made
        // since.
        return std::exchange (threads, {});
    }

    std::mutex lock;
    juce::StringArray threads;
};

// Records the thread of each mode change; the other two notices of the interface are ignored.
// Readers must take the lock, as the callback may run on another thread.
struct ModeThreadRecorder : public MPEData::Listener
{
    void onModeChanged (bool) override
    {
        std::lock_guard<std::mutex> lg (lock);
        threads.add (mpeTestThreadName());
    }

    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

    std::mutex lock;
    juce::StringArray threads;
};

// Builds a root with one synth that holds two modulators, press in the gain chain and bend in the
// pitch chain. Both start unconnected. The raw pointers are only for access: the fixture never
// deletes them.
struct MpePanelFixture : public ::testing::Test
{
    MpePanelFixture()
    {
        mc.root = &root;
        child = new TestSynth (&mc, 2, "target");
        root.getHandler()->add (child, nullptr);
        press = new ThreadRecordingMpe (&mc, "MPEPress", Modulation::GainMode);
        bend = new ThreadRecordingMpe (&mc, "MPEPitchBend", Modulation::PitchMode);
        child->getGainChain()->getHandler()->add (press, nullptr);
        child->getPitchChain()->getHandler()->add (bend, nullptr);
    }

    ~MpePanelFixture() override
    {
        // The panel goes first, so clearing and disabling MPE below can't reach it. Pumping then
        // lets queued messages run while the processors still exist, and the root pointer is
        // cleared before the root itself is destroyed.
        tile.reset();
        mpe().clear();
        mpe().setEnabled (false);
        pumpFor (20);
        mc.root = nullptr;
    }

    // Creates the panel through a tile, as its JSON description asks, and updates it once so that
    // it shows the engine's current state. Tests that need MPE on or connected therefore set that
    // up before calling this. The reference is valid until the tile is reset or show is called
    // again.
    MPEPanel& show()
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (R"({"Type": "MPEPanel"})"));
        tile->setSize (1000, 600);
        auto* panel = dynamic_cast<MPEPanel*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr);
        panel->getNotifier().update();
        return *panel;
    }

    /** One notifier tick after the engine changed. */
    static void tick (MPEPanel& panel)
    {
        // The flag is set by hand, so the update takes place even if no notice has arrived. Row
        // components fetched earlier may be gone afterwards.
        panel.getNotifier().pending.store (true);
        panel.getNotifier().update();
    }

    // Gives null when the row has no component or one of another type. The tests use this to tell
    // a modulator row from the add row.
    template <class T>
    static T* rowComponent (MPEPanel& panel, int row)
    {
        return dynamic_cast<T*> (panel.getList().getComponentForRowNumber (row));
    }

    MPEData& mpe() { return mc.getMidiControlAutomationHandler().getMPEData(); }

    // The order matters: root takes the address of mc and uiOverride refers to ui, so each must
    // follow what it uses. Members are destroyed in reverse.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    TestSynth* child = nullptr;
    ThreadRecordingMpe* press = nullptr;
    ThreadRecordingMpe* bend = nullptr;
    std::unique_ptr<FloatingTile> tile;
    ScriptedUserInteraction ui;
    UserInteraction::ScopedOverride uiOverride { ui };
};

// Makes a single click at a fixed point without a real mouse. Only the modifiers vary between
// tests; the row is chosen by the argument of listBoxItemClicked, not by the position.
juce::MouseEvent mpeTestClick (juce::Component& c, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p (5.0f, 5.0f);
    return { juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1, false };
}
} // namespace

TEST_F (MpePanelFixture, OffItShowsOnlyTheButtonAndItsNotice)
{
    auto& panel = show();
    EXPECT_FALSE (panel.getEnableButton().getToggleState());
    EXPECT_EQ (panel.getHeaderMessage(), "MPE is disabled");
    EXPECT_FALSE (panel.getList().isVisible());
    EXPECT_FALSE (panel.getCurveEditor().isVisible());
    EXPECT_EQ (panel.getPlotter(), nullptr);
    EXPECT_EQ (panel.getEnableButton().getBounds(), juce::Rectangle<int> (2, 2, panel.getWidth() - 4, 28));
    // Taking a snapshot runs the paint code in this state as well; beyond that only the existence
    // of the image is checked.
    EXPECT_FALSE (snapshotOf (panel).isNull());
}

TEST_F (MpePanelFixture, OnWithNothingConnectedOnlyTheAddRowAndWithAllConnectedNone)
{
    mpe().setEnabled (true);
    auto& panel = show();
    EXPECT_TRUE (panel.getEnableButton().getToggleState());
    EXPECT_EQ (panel.getHeaderMessage(), "No Active Modulations");
    EXPECT_TRUE (panel.getList().isVisible());
    ASSERT_EQ (panel.getList().getModel()->getNumRows(), 1);
    EXPECT_NE (rowComponent<LastRow> (panel, 0), nullptr);
    EXPECT_EQ (panel.getList().getRowHeight(), 31) << "round (2.2 x 14)";

    mpe().connectModulator (press);
    tick (panel);
    EXPECT_EQ (panel.getHeaderMessage(), "");
    ASSERT_EQ (panel.getList().getModel()->getNumRows(), 2);
    EXPECT_NE (rowComponent<Row> (panel, 0), nullptr);
    EXPECT_NE (rowComponent<LastRow> (panel, 1), nullptr);

    // The fixture has just two modulators, so this uses up the last free one. The row count stays
    // at 2 while row 1 changes from the add row to a modulator row.
    mpe().connectModulator (bend);
    tick (panel);
    ASSERT_EQ (panel.getList().getModel()->getNumRows(), 2) << "every modulator connected: no add row";
    EXPECT_NE (rowComponent<Row> (panel, 1), nullptr);
    EXPECT_FALSE (snapshotOf (panel).isNull());
}

TEST_F (MpePanelFixture, APitchRowWorksInSemitonesAndAVoiceModeClearsTheBipolarFlag)
{
    mpe().setEnabled (true);
    mpe().connectModulator (bend);
    auto& panel = show();
    auto* row = rowComponent<Row> (panel, 0);
    ASSERT_NE (row, nullptr);

    for (auto* s : { &row->intensity, &row->defaultValue })
    {
        EXPECT_EQ (s->getMode(), TvSlider::Linear);
        EXPECT_EQ (s->getMinimum(), -12.0);
        EXPECT_EQ (s->getMaximum(), 12.0);
        EXPECT_EQ (s->getInterval(), 0.01);
        EXPECT_EQ (s->getTextValueSuffix(), " st.");
    }

    // Three voice modes for a modulator that is not bipolar; the bipolar pan row in the next test
    // has six.
    EXPECT_EQ (row->voiceMode.getNumItems(), 3);
    EXPECT_EQ (row->gesture.getNumItems(), 5);
    EXPECT_EQ (row->smoothing.getMaximum(), 2000.0);

    for (int id : { 1, 2, 3 })
    {
        // Set again in each round, or the first selection would have cleared it and the later ones
        // would prove nothing.
        bend->setIsBipolar (true);
        // Selecting the id that is already shown sends no change, so another id is put in silently
        // first: 2 before testing 1, and 1 before testing 2 or 3.
        row->voiceMode.setSelectedId (id == 1 ? 2 : 1, juce::dontSendNotification);
        row->voiceMode.setSelectedId (id, juce::sendNotificationSync);
        EXPECT_FALSE (bend->isBipolar()) << id;
        EXPECT_EQ (bend->getAttribute (EnvelopeModulator::Monophonic) > 0.5f, id > 1) << id;

        // Id 2 is monophonic without retrigger and id 3 with it. For the polyphonic id 1 the
        // retrigger value is left open.
        if (id > 1)
        {
            EXPECT_EQ (bend->getAttribute (EnvelopeModulator::Retrigger) > 0.5f, id == 3) << id;
        }
    }
}

TEST_F (MpePanelFixture, ABipolarPanRowShowsTheBipolarVoiceModes)
{
    // This modulator lives on the stack and outside the synth, so it must be taken out of the MPE
    // data before the test returns.
    ThreadRecordingMpe pan (&mc, "MPEPan", Modulation::PanMode);
    pan.setIsBipolar (true);
    mpe().setEnabled (true);
    mpe().connectModulator (&pan);
    auto& panel = show();
    auto* row = rowComponent<Row> (panel, 0);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->voiceMode.getNumItems(), 6);

    struct Case
    {
        float mono, retrigger;
        const char* text;
    };

    for (const Case c : { Case { 0.0f, 0.0f, "Polyphonic Bipolar" }, Case { 1.0f, 0.0f, "Legato Bipolar" }, Case { 1.0f, 1.0f, "Retrigger Bipolar" } })
    {
        pan.setAttribute (EnvelopeModulator::Monophonic, c.mono, juce::dontSendNotification);
        pan.setAttribute (EnvelopeModulator::Retrigger, c.retrigger, juce::dontSendNotification);
        // The attributes were set without a notification, so the row is told by hand to read them
        // again. It has to cope with a null broadcaster.
        row->changeListenerCallback (nullptr);
        EXPECT_EQ (row->voiceMode.getText(), c.text);
    }

    // Ids 1 to 3 are the modes without bipolar, so picking 2 on a bipolar modulator must clear the
    // flag.
    row->voiceMode.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (pan.isBipolar());
    // The tile goes first, so that no row refers to pan any more when the connection is removed
    // and pan is destroyed.
    tile.reset();
    mpe().removeConnection (&pan);
}

TEST_F (MpePanelFixture, SelectionShowsCurveAndPlotEscapeClearsItAndARightClickKeepsIt)
{
    mpe().setEnabled (true);
    mpe().connectModulator (press);
    mpe().connectModulator (bend);
    auto& panel = show();

    panel.getList().getModel()->listBoxItemClicked (0, mpeTestClick (panel, leftButton));
    EXPECT_EQ (panel.getCurrentModulator(), press);
    ASSERT_NE (panel.getPlotter(), nullptr);
    // The link runs both ways: the panel owns up to a plotter, and the modulator must point to
    // that same one to feed it.
    EXPECT_EQ (press->getPlotter(), panel.getPlotter());
    EXPECT_TRUE (panel.getCurveEditor().isVisible());
    EXPECT_EQ (panel.getCurveEditor().getEditedTable(), press->getTable (0));

    // The answer is queued before the click, because the menu opens inside that call. 0 is what a
    // JUCE menu returns when nothing is chosen.
    ui.thenMenuItem (0);
    panel.getList().getModel()->listBoxItemClicked (1, mpeTestClick (panel, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (panel.getCurrentModulator(), press) << "a right click leaves the shown modulator";
    ASSERT_EQ (ui.lastMenu.size(), 7);
    EXPECT_EQ (ui.lastMenu[0].text, "Reset");

    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (panel.getCurrentModulator(), nullptr);
    EXPECT_EQ (panel.getPlotter(), nullptr);
    // The modulator's pointer has to be cleared with the selection, as the panel no longer has the
    // plotter it pointed to.
    EXPECT_EQ (press->getPlotter(), nullptr);
    EXPECT_FALSE (panel.getCurveEditor().isVisible());
    // A key the panel has no use for returns false, so that it can travel on to other components.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress ('a')));
}

TEST_F (MpePanelFixture, EngineChangesRunOnTheLoadingThreadAndNoticesWaitForTheTick)
{
    ModeThreadRecorder modes;
    mpe().addListener (&modes);
    auto& panel = show();
    // With the timer running, the pumping below could refresh the panel at any moment. Stopped, it
    // changes only through the explicit ticks.
    panel.getNotifier().stopTimer();
    SimulatedEngineLoop engine (mc);

    // triggerClick only posts a message, so nothing has happened yet when it returns and the
    // message loop must be pumped.
    panel.getEnableButton().triggerClick();
    // The flag is set before the listeners hear of it: wait for both.
    pumpUntil ([&] {
        std::lock_guard<std::mutex> lg (modes.lock);
        return mpe().isMpeEnabled() && ! modes.threads.isEmpty();
    },
               5000);
    ASSERT_TRUE (mpe().isMpeEnabled());
    {
        std::lock_guard<std::mutex> lg (modes.lock);
        // The joined list equals one single name, which proves both the thread and that the change
        // was announced exactly once.
        EXPECT_EQ (modes.threads.joinIntoString (","), "Sample Loading Thread");
    }

    ui.thenMenuItem (1); // the first unconnected modulator: "Press"
    // The timer is stopped, so this tick is what shows MPE as on and creates the add row used
    // next.
    tick (panel);
    auto* add = rowComponent<LastRow> (panel, 0);
    ASSERT_NE (add, nullptr);
    add->addButton.triggerClick();
    // The connection is listed before the modulator hears of it: wait for both.
    pumpUntil ([&] { return mpe().isModulatorConnected (press) && press->hasThreads(); }, 5000);
    const auto connectThreads = press->takeThreads();
    // The loop below would pass on an empty list, so there must be at least one entry.
    ASSERT_FALSE (connectThreads.isEmpty());

    for (const auto& t : connectThreads)
        EXPECT_EQ (t, "Sample Loading Thread");

    EXPECT_TRUE (pumpUntil ([&] { return panel.getCurrentModulator() == press; }, 2000)) << "the added modulator is selected";

    // The new connection gets its row only with a tick; before that there is no delete button to
    // click.
    tick (panel);
    auto* row = rowComponent<Row> (panel, 0);
    ASSERT_NE (row, nullptr);
    row->deleteButton.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! mpe().isModulatorConnected (press); }, 5000));

    // A notice from another thread only sets the flags; the tick shows it.
    std::thread ([&] { panel.onModeChanged (false); }).join();
    // The thread has been joined, so the notice has fully arrived, yet the button still shows the
    // old state.
    EXPECT_TRUE (panel.getEnableButton().getToggleState());
    panel.getNotifier().timerCallback();
    // MPE was never switched off in the engine, so the button follows the value carried by the
    // notice.
    EXPECT_FALSE (panel.getEnableButton().getToggleState());

    engine.stop();
    mpe().removeListener (&modes);
}

TEST_F (MpePanelFixture, MpeValuesCopyAcrossModulatorsKeepingTheTargetsId)
{
    ThreadRecordingMpe other (&mc, "MPEOther", Modulation::GainMode);
    auto& panel = show();

    press->setAttribute (MPEModulator::SmoothingTime, 500.0f, juce::dontSendNotification);
    press->setAttribute (MPEModulator::DefaultValue, 0.25f, juce::dontSendNotification);
    // Actions are numbered as in the row's menu: 1 resets, 2 and 3 copy and paste the curve, 4 and
    // 5 copy and paste the values.
    panel.performMenuAction (*press, 4);
    ASSERT_EQ (ui.clipboardTexts.size(), 1);
    EXPECT_TRUE (ui.clipboardTexts[0].startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    panel.performMenuAction (other, 5);
    // The values move over, but a processor's id must stay its own.
    EXPECT_EQ (other.getId(), "MPEOther");
    EXPECT_EQ (other.getAttribute (MPEModulator::SmoothingTime), 500.0f);
    EXPECT_EQ (other.getAttribute (MPEModulator::DefaultValue), 0.25f);

    // The three texts fail at different stages: the first is no XML, the second has the wrong tag,
    // and the third has the right tag but no ID.
    for (const char* bad : { "not xml at all", "<Other ID=\"x\"/>", "<Processor Type=\"MPEModulator\"/>" })
    {
        ui.requests.clear();
        ui.clipboard = bad;
        // A value unlike the copied 500 makes a partial paste visible: it must still be 100
        // afterwards.
        other.setAttribute (MPEModulator::SmoothingTime, 100.0f, juce::dontSendNotification);
        panel.performMenuAction (other, 5);
        ASSERT_EQ (ui.requests.size(), 1u) << bad;
        EXPECT_EQ (ui.requests[0].title, "No Valid Data");
        EXPECT_EQ (ui.requests[0].message, "The clipboard contains no valid MPE data.");
        EXPECT_EQ (ui.requests[0].iconKind, 1);
        EXPECT_EQ (other.getAttribute (MPEModulator::SmoothingTime), 100.0f) << bad;
        EXPECT_EQ (other.getId(), "MPEOther");
    }
}

TEST_F (MpePanelFixture, PastedValuesLeaveTheBypassThatTheConnectionGives)
{
    mpe().setEnabled (true);
    mpe().connectModulator (press);
    auto& panel = show();
    ASSERT_FALSE (press->isBypassed());
    ASSERT_TRUE (bend->isBypassed()) << "not connected";

    // Values copied from a modulator that is not connected.
    panel.performMenuAction (*bend, 4);
    // bend is bypassed when it is copied, so a paste that took over every value would switch press
    // off. The second half tries the opposite direction.
    panel.performMenuAction (*press, 5);
    EXPECT_FALSE (press->isBypassed()) << "connected while MPE is on";

    panel.performMenuAction (*press, 4);
    panel.performMenuAction (*bend, 5);
    EXPECT_TRUE (bend->isBypassed());
}

TEST_F (MpePanelFixture, CurveDataIsOfferedOnlyForTableTextAndBadTextChangesNothing)
{
    struct Case
    {
        const char* text;
        bool curve;
    };

    // The text must begin with digits followed directly by a dot, and nothing is required after
    // it: "1..." counts, while "12" lacks the dot and " 12.A" starts with a space.
    for (const Case c : { Case { "24.AAAA", true }, Case { "1...", true }, Case { "", false }, Case { "12", false }, Case { " 12.A", false }, Case { "abc.12", false } })
        EXPECT_EQ (MPEPanel::isCurveData (c.text), c.curve) << c.text;

    // Any text a user copied is judged without a recursion as deep as the text is long.
    const auto digits = juce::String::repeatedString ("7", 300000);
    EXPECT_FALSE (MPEPanel::isCurveData (digits));
    EXPECT_TRUE (MPEPanel::isCurveData (digits + juce::String::repeatedString (".", 300000) + "A"));

    mpe().setEnabled (true);
    mpe().connectModulator (press);
    auto& panel = show();

    for (const Case c : { Case { "<a/>", false }, Case { "24.AAAA", true } })
    {
        // The clipboard is filled before the click, as the menu decides on opening which entries
        // to enable.
        ui.clipboard = c.text;
        ui.thenMenuItem (0);
        panel.getList().getModel()->listBoxItemClicked (0, mpeTestClick (panel, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
        ASSERT_EQ (ui.lastMenu.size(), 7);
        EXPECT_EQ (ui.lastMenu[3].enabled, c.curve) << "Paste Curve Data for " << c.text;
        EXPECT_EQ (ui.lastMenu[2].ticked, c.curve);
        // The two paste entries exclude each other here: "24.AAAA" enables entry 3 and disables
        // entry 6, "<a/>" does the reverse.
        EXPECT_EQ (ui.lastMenu[6].enabled, ! c.curve) << "Paste values for " << c.text;
    }

    // A curve copied from one modulator restores into another; a text without whole points
    // changes nothing.
    auto* table = press->getTable (0);
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.3f, 0.5f });
    // The raised middle point gives the curve a shape of its own, so finding it in the other table
    // shows that it was really pasted.
    points.add ({ 0.5f, 0.9f, 0.5f });
    points.add ({ 1.0f, 1.0f, 0.5f });
    table->setGraphPoints (points, 3);
    panel.performMenuAction (*press, 2);
    const auto curve = ui.clipboard;
    ASSERT_TRUE (MPEPanel::isCurveData (curve)) << curve;

    auto* target = bend->getTable (0);
    panel.performMenuAction (*bend, 3);
    EXPECT_EQ (target->exportData(), curve);

    // All three have the digits and the dot of curve data, so they must be turned down while being
    // decoded. The last number is also larger than a 32-bit int can hold.
    for (const char* bad : { "5.AAAAAAA", "8.zzzzzzzzzzzz", "99999999999.A" })
    {
        ui.clipboard = bad;
        panel.performMenuAction (*bend, 3);
        // The table still holds the curve pasted before, so even a partly applied text would show
        // up as a difference.
        EXPECT_EQ (target->exportData(), curve) << bad;
    }
}

TEST_F (MpePanelFixture, AMenuWhoseRowOrPanelGoesWhileItIsOpenChangesNothing)
{
    mpe().setEnabled (true);
    mpe().connectModulator (press);
    auto& panel = show();
    const auto rightClick = mpeTestClick (panel, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    SimulatedEngineLoop engine (mc);

    // The notifier's tick (which the menu's modal loop runs) rebuilds the rows: the add row that
    // opened the menu is gone when the user picks "Pitch Bend".
    auto* add = rowComponent<LastRow> (panel, 1);
    ASSERT_NE (add, nullptr);
    // The index counts the requests made so far: 0 is this first menu, 1 the row's menu further
    // down. The tick runs while the menu is open.
    ui.thenMenuItem (1).duringRequest (0, [&] { tick (panel); });
    // Called directly, so the menu opens and closes within this line. The tick destroys the add
    // row meanwhile, so add must not be used afterwards.
    add->buttonClicked (&add->addButton);
    EXPECT_TRUE (pumpUntil ([&] { return panel.getCurrentModulator() == bend; }, 2000));
    EXPECT_TRUE (mpe().isModulatorConnected (bend));

    // The panel closed while the row's menu is open: the chosen reset is dropped.
    press->setAttribute (MPEModulator::SmoothingTime, 500.0f, juce::dontSendNotification);
    ui.thenMenuItem (1).duringRequest (1, [&] { tile.reset(); });
    auto* model = panel.getList().getModel();
    // The tile is reset inside this call, which destroys the panel, its list and the model. After
    // it only the tile pointer and press, which belongs to the synth, may be used.
    model->listBoxItemClicked (0, rightClick);
    EXPECT_EQ (tile, nullptr);
    // 500 serves as a marker: a reset that still went through would have replaced it.
    EXPECT_EQ (press->getAttribute (MPEModulator::SmoothingTime), 500.0f);
    engine.stop();
}

TEST (MpePanelIcons, NamesAreNormalisedAndUnknownOnesGiveNoPath)
{
    MPEPanel::Factory icons;
    EXPECT_EQ (icons.getId(), "MPE Icons");

    // "bypass" is written in lower case among capitalised names and must be found all the same.
    for (const char* name : { "Delete", "bypass", "Stroke", "Press", "Glide", "Lift", "Slide" })
        EXPECT_FALSE (icons.createPath (name).isEmpty()) << name;

    // "Polyphonic" has no icon, and the result is an empty path. The seven ids match the seven
    // names tried above.
    EXPECT_TRUE (icons.createPath ("Polyphonic").isEmpty());
    EXPECT_EQ (icons.getIds().size(), 7);
}

TEST_F (MpePanelFixture, ADeeplyNestedClipboardTextIsNoMpeData)
{
    mpe().setEnabled (true);
    mpe().connectModulator (press);
    auto& panel = show();

    // The tags are opened and never closed, so a parser that recurses for each level would go
    // 200000 calls deep. The text is 3.6 million characters long.
    ui.clipboard = juce::String::repeatedString ("<Processor ID=\"a\">", 200000);
    // The scripted answer picks the paste although its entry is disabled, so the check inside the
    // paste itself is tested too.
    ui.thenMenuItem (5);
    panel.getList().getModel()->listBoxItemClicked (0, mpeTestClick (panel, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_EQ (ui.lastMenu.size(), 7);
    EXPECT_FALSE (ui.lastMenu[6].enabled);
    // Request 0 is the menu and request 1 the message about the rejected text.
    ASSERT_EQ (ui.requests.size(), 2u);
    EXPECT_EQ (ui.requests[1].title, "No Valid Data");
    EXPECT_EQ (press->getId(), "MPEPress");
}
