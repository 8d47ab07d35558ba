// The MIDI-learn and macro tables: columns, cell texts, the range sliders that never cross, the
// invert switch and deletion on the engine's real records, the macro panel's front-interface
// switch, and range edits while the audio thread maps controllers.

#include "core/controller/MacroManager.h"
#include "scripting/ProbedScriptProcessor.h"
#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/TableFloatingTileBase.h"
#include "ui/widgets/SharedFontSet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Puts one synth into a root chain known to the controller and the macro manager, and shows one
// table at a time in a floating tile. The tests edit through the panel and read the result from
// the engine's own records.
struct ConnectionTables : public ::testing::Test
{
    ConnectionTables()
    {
        mc.root = &root;
        mc.getMacroManager().setMacroChain (&root);
        child = new TestSynth (&mc, 2, "target");
        root.getHandler()->add (child, nullptr);
    }

    // The tile goes first, since its panel reads the handler and the macros. Pumping then lets
    // messages still queued run while their targets exist. The controller's pointers to the chain
    // are cleared last, because the chain is destroyed before the controller.
    ~ConnectionTables() override
    {
        tile.reset();
        handler().clear();
        pumpFor (20);
        mc.getMacroManager().setEnableMacroOnFrontend (false);
        mc.getMacroManager().setMacroChain (nullptr);
        mc.root = nullptr;
    }

    // The tile owns the panel, so the pointer is valid until the next show() or tile.reset(). A
    // panel of another type gives a failure and null; callers assert on it before going on.
    template <class PanelType>
    PanelType* show (const char* type)
    {
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::JSON::parse (juce::String ("{\"Type\": \"") + type + "\"}"));
        tile->setSize (500, 300);
        auto* panel = dynamic_cast<PanelType*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << type;

        if (panel != nullptr)
        {
            // Sized and refreshed here so that a test can ask for cells right away, without
            // running the message loop.
            panel->setSize (500, 300);
            panel->refreshContent();
        }

        return panel;
    }

    MidiControllerAutomationHandler& handler() { return mc.getMidiControlAutomationHandler(); }

    // Makes a connection without a MIDI message: arming names the target and its range, binding
    // supplies the controller number and completes the entry.
    void learn (Processor* p, int attribute, int cc, juce::NormalisableRange<double> range)
    {
        handler().armLearning (p, attribute, range);
        handler().bindLearnedController (cc);
    }

    // Null means either that the row has no component in this column or that it is of another
    // type, so it also serves to check that a row is absent.
    template <class CellType>
    static CellType* cell (TableFloatingTileBase& panel, int column, int row)
    {
        return dynamic_cast<CellType*> (panel.getTable().getCellComponent (column, row));
    }

    // The order counts: the chain is built with the controller's address, and the tile, declared
    // last, would be destroyed first.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    TestSynth* child = nullptr;
    std::unique_ptr<FloatingTile> tile;
};

using Slider = TableFloatingTileBase::ValueSliderColumn;
using Invert = TableFloatingTileBase::InvertedButton;
} // namespace

TEST_F (ConnectionTables, BothTablesHaveTheFiveColumnsUnderATwentyTwoPixelHeader)
{
    struct Case
    {
        const char* type;
        const char* firstTitle;
        const char* name;
    };

    for (const Case c : { Case { "MidiLearnPanel", "CC #", "MIDI Control List" }, Case { "FrontendMacroPanel", "Source", "Macro Edit Table" } })
    {
        // Asking for the shared base class lets one loop check both panels.
        auto* panel = show<TableFloatingTileBase> (c.type);
        ASSERT_NE (panel, nullptr);
        auto& header = panel->getTable().getHeader();
        EXPECT_EQ (panel->getName(), c.name);
        EXPECT_EQ (panel->getTable().getHeaderHeight(), 22);
        ASSERT_EQ (header.getNumColumns (true), 5) << c.type;

        const juce::StringArray titles { c.firstTitle, "Parameter", "Inverted", "Min", "Max" };

        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (header.getColumnName (i + 1), titles[i]) << c.type;

        EXPECT_EQ (header.getColumnWidth (1), SharedFontSet::copyRegularFont().getStringWidth (c.firstTitle) + 20) << c.type;
        EXPECT_EQ (header.getColumnWidth (3), 50);
        EXPECT_EQ (header.getColumnWidth (4), 70);
        EXPECT_EQ (header.getColumnWidth (5), 70);
        // 190 is the sum of the fixed columns, 50 + 70 + 70.
        EXPECT_EQ (header.getColumnWidth (2), panel->getTable().getVisibleRowWidth() - header.getColumnWidth (1) - 190) << "the parameter column takes the rest";
        EXPECT_EQ (panel->getNumRows(), 0) << "nothing learned, nothing connected";
    }
}

TEST_F (ConnectionTables, TheMidiLearnRowsShowControllerAndParameterInControllerOrder)
{
    ProbedScriptProcessor script { &mc, "Interface" };
    // The first control has a plug-in parameter name and the second has none, which gives both
    // cases of the parameter column.
    script.setCode (onInit, R"(Content.addKnob("Knob", 0, 0).set("pluginParameterName", "Cutoff");
                               Content.addKnob("Plain", 0, 0);)");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());

    // Controller 7 is learned before 3, so the rows expected below cannot come from the learning
    // order alone.
    learn (child, ModulatorSynth::Balance, 7, { -1.0, 1.0 });
    learn (&script, 0, 3, { 0.0, 1.0 });
    learn (&script, 1, 3, { 0.0, 1.0 });

    auto* panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getNumRows(), 3);
    EXPECT_EQ (panel->getCellText (0, 1), "3");
    EXPECT_EQ (panel->getCellText (0, 2), "Cutoff") << "the control's plug-in parameter name";
    EXPECT_EQ (panel->getCellText (1, 2), script.getParameterId (1).toString()) << "no plug-in name: the parameter id";
    EXPECT_EQ (panel->getCellText (2, 1), "7");
    EXPECT_EQ (panel->getCellText (2, 2), child->getParameterId (ModulatorSynth::Balance).toString());
    // Column 3 holds the invert switch, a component, so it has no text.
    EXPECT_EQ (panel->getCellText (2, 3), "");
    EXPECT_EQ (panel->getCellText (9, 1), "") << "a row that is not there";

    // The script is local and is destroyed before the fixture's clean-up runs, so the table and
    // the entries that refer to it have to go here.
    tile.reset();
    handler().clear();
}

TEST_F (ConnectionTables, TheMinimumStopsAtTheMaximumAndTheSlidersWriteTheHandlersRealEntry)
{
    learn (child, ModulatorSynth::Balance, 7, { -1.0, 1.0 });
    auto* panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_NE (panel, nullptr);
    auto* min = cell<Slider> (*panel, TableFloatingTileBase::MinColumn, 0);
    auto* max = cell<Slider> (*panel, TableFloatingTileBase::MaxColumn, 0);
    ASSERT_NE (min, nullptr);
    ASSERT_NE (max, nullptr);
    EXPECT_EQ (min->getSlider().getValue(), -1.0);
    EXPECT_EQ (max->getSlider().getValue(), 1.0);

    // The synchronous notification runs the slider's callback before setValue returns, so the
    // entry can be read on the next line.
    max->getSlider().setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (handler().getDataFromIndex (0).parameterRange.end, 0.5);

    // Slider and entry part here: 0.8 is above the maximum of 0.5, so the slider shows 0.5 while
    // the entry keeps its -1.0.
    min->getSlider().setValue (0.8, juce::sendNotificationSync);
    EXPECT_EQ (min->getSlider().getValue(), 0.5) << "dragged above the maximum, it stops there";
    EXPECT_EQ (handler().getDataFromIndex (0).parameterRange.start, -1.0) << "the refused value is not stored";

    min->getSlider().setValue (-0.25, juce::sendNotificationSync);
    EXPECT_EQ (handler().getDataFromIndex (0).parameterRange.start, -0.25);

    // Refused in the same way, as -0.5 lies below the minimum of -0.25. The stored maximum is
    // still 0.5, which the controller message below confirms.
    max->getSlider().setValue (-0.5, juce::sendNotificationSync);
    EXPECT_EQ (max->getSlider().getValue(), -0.25) << "below the minimum, the maximum stops there";

    // The table's entry moves the parameter: 127 gives the new maximum.
    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::controllerEvent (1, 7, 127), 0);
    handler().processControllerMessages (b);
    EXPECT_NEAR (child->getBalance(), 0.5f, 1.0e-6f);

    // Edits of a row that is gone change nothing.
    EXPECT_EQ (panel->setRangeValue (5, TableFloatingTileBase::MinColumn, 0.1), 0.1);
    handler().clear();
    // The slider still stands for row 0, whose entry has just been cleared. Its edit must not
    // create a new one; an index without an entry reads as unused.
    min->getSlider().setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (handler().getDataFromIndex (0).used, false);
}

TEST_F (ConnectionTables, TheInvertSwitchWritesTheEntryAndDeleteRemovesTheRow)
{
    learn (child, ModulatorSynth::Balance, 7, { -1.0, 1.0 });
    learn (child, ModulatorSynth::Gain, 8, { 0.0, 1.0 });
    auto* panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_NE (panel, nullptr);
    auto* invert = cell<Invert> (*panel, TableFloatingTileBase::InvertedColumn, 0);
    ASSERT_NE (invert, nullptr);
    EXPECT_EQ (invert->getButton().getButtonText(), "Normal");

    // triggerClick() posts the click instead of running it, so the message loop must turn before
    // the toggle state changes.
    invert->getButton().triggerClick();
    pumpUntil ([&] { return invert->getButton().getToggleState(); });
    EXPECT_TRUE (handler().getDataFromIndex (0).inverted);
    EXPECT_EQ (invert->getButton().getButtonText(), "Inverted");
    EXPECT_FALSE (handler().getDataFromIndex (1).inverted);

    // Removing controller 7 moves the entry of controller 8 up to index 0.
    panel->deleteKeyPressed (0);
    EXPECT_EQ (panel->getNumRows(), 1);
    EXPECT_EQ (handler().getDataFromIndex (0).ccNumber, 8);

    panel->deleteKeyPressed (4);
    EXPECT_EQ (panel->getNumRows(), 1) << "a row that is not there removes nothing";
    panel->setInverted (4, true);
    EXPECT_FALSE (handler().getDataFromIndex (0).inverted);
}

TEST_F (ConnectionTables, TheMacroPanelListsNothingUntilTheFrontInterfaceOffersMacros)
{
    // Macro indices start at 0. Macro 3 gets a name, while macro 5 keeps its default and is listed
    // as "Macro 6".
    root.getMacroControlData (3)->setMacroName ("Brightness");
    root.getMacroControlData (3)->addParameter (child, ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }, false);
    root.getMacroControlData (5)->addParameter (child, ModulatorSynth::Balance, "Pan", { -1.0, 1.0 }, false);

    auto* panel = show<FrontendMacroPanel> ("FrontendMacroPanel");
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNumRows(), 0) << "connections, but macros are off on the front interface";
    const auto image = snapshotOf (*panel);
    bool foundText = false;

    // Looks for one pixel of the exact text colour, as in the solid part of a letter; blended edge
    // pixels do not match. Both loops stop at the first hit.
    for (int y = 0; y < image.getHeight() && ! foundText; ++y)
        for (int x = 0; x < image.getWidth() && ! foundText; ++x)
            foundText = image.getPixelAt (x, y) == juce::Colour (0xff682222);

    EXPECT_TRUE (foundText) << "the notice in its dark red";

    // The row count follows the switch at once, without a refresh or a turn of the message loop.
    mc.getMacroManager().setEnableMacroOnFrontend (true);
    ASSERT_EQ (panel->getNumRows(), 2);
    EXPECT_EQ (panel->getCellText (0, 1), "Brightness");
    EXPECT_EQ (panel->getCellText (0, 2), "Gain");
    EXPECT_EQ (panel->getCellText (1, 1), "Macro 6");
    EXPECT_EQ (panel->getCellText (1, 2), "Pan");
    // Macro 3 is connected to the same synth through Gain, so the lookup has to compare the
    // parameter index as well as the processor.
    EXPECT_EQ (root.getMacroControlData (3)->findParameter (child, ModulatorSynth::Balance), nullptr) << "another index finds none";

    EXPECT_EQ (panel->setRangeValue (0, TableFloatingTileBase::MaxColumn, 0.25), 0.25);
    EXPECT_EQ (root.getMacroControlData (3)->getParameter (0)->getMacroRange().end, 0.25);
    panel->setInverted (0, true);
    EXPECT_TRUE (root.getMacroControlData (3)->getParameter (0)->isInverted());

    // Deletes the connection in macro 3 and leaves the one in macro 5, hence one row.
    panel->deleteKeyPressed (0);
    EXPECT_EQ (root.getMacroControlData (3)->getNumParameters(), 0);
    EXPECT_EQ (panel->getNumRows(), 1);
}

TEST_F (ConnectionTables, RangeAndInvertEditsWhileTheAudioThreadMapsControllers)
{
    learn (child, ModulatorSynth::Balance, 7, { -1.0, 1.0 });
    auto* panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_NE (panel, nullptr);

    // Used by the audio callback alone while it runs, so it needs no atomic. It and the buffer are
    // declared before the audio thread and outlive it.
    int value = 0;
    juce::MidiBuffer midi;
    // Reserved up front so that adding the event does not allocate in the audio callback.
    midi.ensureSize (256);

    SimulatedAudioThread audio (
        mc,
        [&] {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, (value++) % 128), 0);
            handler().processControllerMessages (midi);
        },
        SimulatedAudioThread::locked());

    for (int i = 0; i < 200; ++i)
    {
        // The minimum runs from -1.0 to -0.55 and the maximum from 1.0 to 0.55. They never cross,
        // so no edit is refused and the final values are known.
        panel->setRangeValue (0, TableFloatingTileBase::MinColumn, -1.0 + (i % 10) * 0.05);
        panel->setRangeValue (0, TableFloatingTileBase::MaxColumn, 1.0 - (i % 10) * 0.05);
        panel->setInverted (0, (i % 2) == 0);
    }

    // Lets the audio thread map with the final values for a few more blocks, then stops it before
    // the entry is read.
    audio.waitForBlocks (audio.getNumBlocks() + 5);
    audio.stop();
    // The last round is i = 199: 199 % 10 = 9 gives -0.55, and an odd i leaves the entry not
    // inverted. The same expression as in the loop makes the exact comparison hold.
    EXPECT_EQ (handler().getDataFromIndex (0).parameterRange.start, -1.0 + 9 * 0.05);
    EXPECT_FALSE (handler().getDataFromIndex (0).inverted);
}

TEST_F (ConnectionTables, TheMidiLearnRowsAreCountedWhileTheAudioThreadLearns)
{
    auto* panel = show<MidiLearnPanel> ("MidiLearnPanel");
    ASSERT_NE (panel, nullptr);

    std::atomic<int> cc { 0 };
    juce::MidiBuffer midi;
    midi.ensureSize (256);

    SimulatedAudioThread audio (
        mc,
        [&] {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, cc.load(), 64), 0);
            handler().processControllerMessages (midi);
        },
        SimulatedAudioThread::locked());

    for (int i = 0; i < 200; ++i)
    {
        // Sends controllers 1 to 100 in turn, which is where the limit of 100 rows comes from.
        cc.store (1 + i % 100);
        handler().armLearning (child, ModulatorSynth::Balance, { -1.0, 1.0 });

        // The audio thread completes the learning in one of its blocks while the rows are counted
        // here. The wait is bounded: after 20 tries the next round simply arms again.
        for (int j = 0; j < 20 && handler().isLearningActive(); ++j)
        {
            EXPECT_LE (panel->getNumRows(), 100);
            std::this_thread::yield();
        }

        // Removes the entries every tenth round, so the count is also taken on a list that shrinks
        // and grows again.
        if (i % 10 == 9)
            handler().removeMidiControlledParameter (child, ModulatorSynth::Balance, juce::dontSendNotification);
    }

    // Disarmed first, so that the remaining blocks cannot bind another controller.
    handler().cancelLearning();
    audio.waitForBlocks (audio.getNumBlocks() + 2);
    audio.stop();
}

TEST_F (ConnectionTables, AMacroConnectionMadeOnTheLoadingThreadRefreshesTheTableOnTheMessageThread)
{
    mc.getMacroManager().setEnableMacroOnFrontend (true);
    auto* panel = show<FrontendMacroPanel> ("FrontendMacroPanel");
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (cell<Invert> (*panel, TableFloatingTileBase::InvertedColumn, 0), nullptr);

    std::atomic<bool> done { false };
    std::thread loader ([&] {
        for (int i = 0; i < 20; ++i)
        {
            root.getMacroControlData (2)->addParameter (child, ModulatorSynth::Gain, "Gain", { 0.0, 1.0 }, false);

            // The last round keeps its connection: 20 additions and 19 removals leave one row for
            // the table to show.
            if (i < 19)
                root.getMacroControlData (2)->removeParameter ("Gain", child);
        }

        done.store (true);
    });

    // The message thread paints meanwhile.
    while (! done.load())
        snapshotOf (*panel);

    loader.join();
    // Joining shows that the loader is finished, yet no message has been dispatched since the
    // panel was shown; a cell here would have been built directly by the loader's calls.
    EXPECT_EQ (cell<Invert> (*panel, TableFloatingTileBase::InvertedColumn, 0), nullptr) << "no cell built on the loading thread";
    pumpFor (20);
    EXPECT_NE (cell<Invert> (*panel, TableFloatingTileBase::InvertedColumn, 0), nullptr);
}
