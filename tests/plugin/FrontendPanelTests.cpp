// The settings window, the MIDI channel list and the activity light on a real processor: the
// settings reach "GeneralSettings.xml" when it goes, the light follows the MIDI it renders.

#include "PluginTestHelpers.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "markdown/MarkdownPreviewPanel.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TestMainController.h"
#include "support/sampler/SampleMapBuilder.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/frontend/FrontendProcessorEditor.h"
#include "ui/tiles/CustomSettingsWindow.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/MidiPanels.h"
#include "ui/tiles/StatusPanels.h"

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Tiles made here hold the raw processor pointer, so a test that resets the processor itself has
// to drop its tile first.
struct SettingsFixture : public PluginFixture
{
    // Builds a root tile with no parent, holding one panel described by the JSON; the caller owns
    // it. Text that doesn't parse to an object is recorded as a failure with the JSON in the
    // message, and the tile is still built.
    std::unique_ptr<FloatingTile> makeTile (const juce::String& json)
    {
        auto data = juce::JSON::parse (json);
        // EXPECT and not ASSERT: the fatal macros return without a value, so they don't compile in
        // a function that returns one.
        EXPECT_TRUE (data.isObject()) << json;
        auto tile = std::make_unique<FloatingTile> (processor.get(), nullptr, data);
        // Wide enough that the window, 5 px narrower than the content, keeps its 320 px.
        tile->setSize (325, 600);
        return tile;
    }

    // The tile must currently show a settings window panel. The reference points into that panel,
    // so it is good only as long as the tile keeps its content.
    static CustomSettingsWindow& windowOf (FloatingTile& tile)
    {
        auto* panel = dynamic_cast<CustomSettingsWindowPanel*> (tile.getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr);
        return panel->getWindow();
    }

    // Keeps every factor it is told, in order, so comparing the whole array also catches a
    // notification that is sent twice.
    struct ScaleListener : public GlobalSettingManager::ScaleFactorListener
    {
        void scaleFactorChanged (float f) override { told.add (f); }
        juce::Array<float> told;
    };
};

// The texts come in display order, so the comparisons below check the order of the entries too. An
// empty box gives an empty array.
juce::StringArray itemsOf (juce::ComboBox& box)
{
    juce::StringArray items;

    for (int i = 0; i < box.getNumItems(); ++i)
        items.add (box.getItemText (i));

    return items;
}
} // namespace

// Three layouts, each in its own scope so that one tile is gone before the next is built: all
// rows, a single row, and one row taken out of the middle. Hidden rows leave no gap, so both the
// height and the positions below them follow from the visible rows.
TEST_F (SettingsFixture, TheShownRowsDecideTheWindowSizeAndWhereEachControlGoes)
{
    {
        auto tile = makeTile (R"({"Type": "CustomSettings"})");
        auto& w = windowOf (*tile);
        EXPECT_EQ (w.getWidth(), 320);
        // 13 rows of 40 px: nine boxes, the clear button, the relocate button, the location text
        // and the debug button.
        EXPECT_EQ (w.getHeight(), 520);
        // Runs the layout directly, so the positions read below don't depend on an earlier size
        // change having done it.
        w.resized();

        for (int i = CustomSettingsWindow::Driver; i <= CustomSettingsWindow::GlobalBPM; ++i)
        {
            auto* box = w.getSelector (i);
            EXPECT_TRUE (box->isVisible()) << i;
            EXPECT_EQ (box->getNumItems(), 0) << i;
            // Rows are 40 px apart and start at 10, so the sixth box sits at 10 + 40 * 5 = 210 and
            // the scale box follows at 250.
            EXPECT_EQ (box->getY(), 10 + 40 * (i - CustomSettingsWindow::Driver)) << i;
        }

        EXPECT_EQ (w.getSelector (CustomSettingsWindow::ScaleFactor)->getY(), 250);
        EXPECT_EQ (w.getSelector (CustomSettingsWindow::StreamingMode)->getY(), 290);
        EXPECT_EQ (w.getSelector (CustomSettingsWindow::VoiceAmountMultiplier)->getY(), 330);
        EXPECT_EQ (itemsOf (*w.getSelector (CustomSettingsWindow::StreamingMode)), juce::StringArray ({ "Fast - SSD", "Slow - HDD" }));
        EXPECT_EQ (itemsOf (*w.getSelector (CustomSettingsWindow::VoiceAmountMultiplier)), juce::StringArray ({ "256 voices", "128 voices", "64 voices", "32 voices" }));
        EXPECT_EQ (itemsOf (*w.getSelector (CustomSettingsWindow::ScaleFactor)), juce::StringArray ({ "50%", "75%", "100%", "125%", "150%", "200%" }));
        // Hidden by default and without a row of its own: the voice box at 330 is followed by the
        // clear button at 370.
        EXPECT_FALSE (w.getSelector (CustomSettingsWindow::UseOpenGL)->isVisible());
        EXPECT_EQ (w.getClearMidiButton().getY(), 370);
        EXPECT_EQ (w.getRelocateButton().getY(), 410);
        // 80 px below the relocate button and not 40, because the location text fills the row at
        // 450.
        EXPECT_EQ (w.getDebugButton().getY(), 490);

        const auto written = tile->getCurrentFloatingPanel()->toDynamicObject();
        EXPECT_FALSE (written.hasProperty ("ScaleFactor")) << "defaults are not written";
        EXPECT_FALSE (written.hasProperty ("ScaleFactorList"));
    }
    {
        // ScaleFactor is the one row not named here, so it keeps its default and stays visible:
        // one row, 40 px.
        auto tile = makeTile (R"({"Type": "CustomSettings", "Driver": false, "Device": false, "Output": false, "BufferSize": false,
            "SampleRate": false, "GlobalBPM": false, "StreamingMode": false, "VoiceAmountMultiplier": false,
            "ClearMidiCC": false, "SampleLocation": false, "DebugMode": false})");
        auto& w = windowOf (*tile);
        EXPECT_EQ (w.getWidth(), 320);
        EXPECT_EQ (w.getHeight(), 40);
        w.resized();

        int visibleSelectors = 0;

        for (int i = CustomSettingsWindow::Driver; i <= CustomSettingsWindow::VoiceAmountMultiplier; ++i)
            visibleSelectors += w.getSelector (i)->isVisible() ? 1 : 0;

        // Together with the next check this shows that the remaining box is the scale box and that
        // it moved up from 250 to the first row.
        EXPECT_EQ (visibleSelectors, 1);
        EXPECT_EQ (w.getSelector (CustomSettingsWindow::ScaleFactor)->getY(), 10);
        EXPECT_FALSE (w.getClearMidiButton().isVisible());
        EXPECT_FALSE (w.getRelocateButton().isVisible());
        EXPECT_FALSE (w.getDebugButton().isVisible());
        // A value that differs from its default is written back, unlike the untouched properties
        // of the first layout.
        EXPECT_EQ (tile->getCurrentFloatingPanel()->toDynamicObject()["Driver"], juce::var (false));
    }
    {
        auto tile = makeTile (R"({"Type": "CustomSettings", "ClearMidiCC": false})");
        auto& w = windowOf (*tile);
        w.resized();
        // Measured from the box above, so the check is about the closed gap: without the clear
        // button the relocate button comes straight after the boxes, and the height drops by one
        // row from 520 to 480.
        const int lastSelectorBottom = w.getSelector (CustomSettingsWindow::VoiceAmountMultiplier)->getBottom();
        EXPECT_EQ (w.getRelocateButton().getY(), lastSelectorBottom + 10);
        EXPECT_EQ (w.getDebugButton().getY(), w.getRelocateButton().getY() + 80) << "the location text takes the row between";
        EXPECT_EQ (w.getHeight(), 480);
    }
}

// First what the box offers for different lists, then a choice made in it, followed through the
// stored factor and the listener to the size of a real editor.
TEST_F (SettingsFixture, TheZoomSelectorOffersTheListAndScalesTheEditor)
{
    auto* settings = dynamic_cast<GlobalSettingManager*> (processor.get());
    // Set before the tile exists, so the box has to pick up the stored factor while it is built:
    // 1.5 is entry 1 of the first list.
    settings->setGlobalScaleFactor (1.5);

    {
        auto tile = makeTile (R"({"Type": "CustomSettings", "ScaleFactorList": [1.0, 1.5]})");
        auto* box = windowOf (*tile).getSelector (CustomSettingsWindow::ScaleFactor);
        EXPECT_EQ (itemsOf (*box), juce::StringArray ({ "100%", "150%" }));
        EXPECT_EQ (box->getSelectedItemIndex(), 1);

        // The default list is left out of the written object, but a custom one has to survive
        // saving.
        const auto written = tile->getCurrentFloatingPanel()->toDynamicObject()["ScaleFactorList"];
        ASSERT_TRUE (written.isArray());
        EXPECT_EQ (written.size(), 2);
    }
    {
        // Entries the editor would ignore are left out.
        auto tile = makeTile (R"({"Type": "CustomSettings", "ScaleFactorList": [1.25, "big", 0.2, -1, 0, null, true, 2.0]})");
        auto* box = windowOf (*tile).getSelector (CustomSettingsWindow::ScaleFactor);
        EXPECT_EQ (itemsOf (*box), juce::StringArray ({ "125%", "200%" }));
        EXPECT_EQ (box->getSelectedItemIndex(), -1) << "a stored factor not in the list selects nothing";
    }
    {
        // A factor too large for a percentage label saturates instead of wrapping negative.
        auto tile = makeTile (R"({"Type": "CustomSettings", "ScaleFactorList": [1e300, 3e7]})");
        auto* box = windowOf (*tile).getSelector (CustomSettingsWindow::ScaleFactor);
        EXPECT_EQ (itemsOf (*box), juce::StringArray ({ "2147483647%", "2147483647%" }));
    }

    // Back to 1.0 before the editor is created, so that it opens at the unscaled 600 x 400.
    settings->setGlobalScaleFactor (1.0);
    auto* jmp = new JavascriptMidiProcessor (processor.get(), "Interface");
    processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (jmp, nullptr);
    jmp->setFront (true);
    // The editor takes its size from this interface, so the script processor has to be in the
    // chain and marked as front before createEditor() runs.
    jmp->getScriptingContent()->makeFrontInterface (600, 400);

    auto editor = std::unique_ptr<FrontendProcessorEditor> (dynamic_cast<FrontendProcessorEditor*> (processor->createEditor()));
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getWidth(), 600);
    ASSERT_EQ (editor->getHeight(), 400);

    ScaleListener listener;
    settings->addScaleFactorListener (&listener);

    auto tile = makeTile (R"({"Type": "CustomSettings", "ScaleFactorList": [1.0, 1.5]})");
    // The holder only displays the tile; the unique_ptr still owns it.
    editor->getHolder().addAndMakeVisible (*tile);
    auto* box = windowOf (*tile).getSelector (CustomSettingsWindow::ScaleFactor);
    EXPECT_EQ (box->getSelectedItemIndex(), 0);

    // The synchronous notification runs the whole change before the call returns, so the checks
    // need no message dispatch. 600 x 400 times 1.5 gives 900 x 600.
    box->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (settings->getGlobalScaleFactor(), 1.5);
    EXPECT_EQ (listener.told, juce::Array<float> ({ 1.5f }));
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 600);

    // Taken down in reverse: the tile leaves the editor, the local listener is unregistered before
    // it goes out of scope, and tile and editor are deleted while the processor still exists.
    editor->getHolder().removeChildComponent (tile.get());
    settings->removeScaleFactorListener (&listener);
    tile.reset();
    editor.reset();
}

// Each control is checked on the engine object it changes. Then the processor is destroyed, and
// the values chosen here are looked up in the file it leaves behind.
TEST_F (SettingsFixture, StreamingVoicesControllersAndDebugChangeTheEngineAndReachTheSettingsFile)
{
    // Added before the mode changes, because the preload multiplier of an existing sampler is what
    // shows that a new mode reached the engine: 1 for entry 0, 2 for entry 1.
    auto* sampler = new ModulatorSampler (processor.get(), "Sampler", 4);
    processor->getMainSynthChain()->getHandler()->add (sampler, nullptr);
    auto* settings = dynamic_cast<GlobalSettingManager*> (processor.get());

    auto tile = makeTile (R"({"Type": "CustomSettings"})");
    auto& w = windowOf (*tile);
    auto* disk = w.getSelector (CustomSettingsWindow::StreamingMode);

    ASSERT_EQ (sampler->getPreloadMultiplier(), 1);
    disk->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (settings->getDiskMode(), 1);
    EXPECT_EQ (sampler->getPreloadMultiplier(), 2);

    // A second choice of the same mode rebuilds nothing: a multiplier set behind its back stays.
    sampler->setPreloadMultiplier (1);
    // A combo box ignores a selection it already has. Moving it silently to entry 0 makes the next
    // line a real change in the box, while the stored mode is still 1.
    disk->setSelectedItemIndex (0, juce::dontSendNotification);
    disk->setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (sampler->getPreloadMultiplier(), 1);
    sampler->setPreloadMultiplier (2);

    synth->setVoiceLimit (64);
    const int before = synth->getEffectiveVoiceLimit();
    // Selected by id, not by index: the id is the multiplier itself, so 4 is the third entry, "64
    // voices" (256 / 4). With the limit of 64 the effective limit goes from 32 to 16.
    w.getSelector (CustomSettingsWindow::VoiceAmountMultiplier)->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (settings->getVoiceAmountMultiplier(), 4);
    EXPECT_EQ (synth->getEffectiveVoiceLimit(), before / 2) << "multiplier 2 halves the limit, 4 quarters it";

    auto& automation = processor->getMidiControlAutomationHandler();
    // Gives the clear button something to remove: controller 7 bound to the synth's gain.
    MidiControllerAutomationHandler::AutomationData binding (processor.get());
    binding.processor = synth;
    binding.attribute = ModulatorSynth::Gain;
    automation.getDataForController (7).add (binding);
    // triggerClick() only posts the click, so nothing has happened until the messages are
    // dispatched.
    w.getClearMidiButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (automation.getDataForController (7).isEmpty());

    auto& logger = processor->getDebugLogger();
    ASSERT_FALSE (logger.isLogging());
    w.getDebugButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (logger.isLogging());
    // The button toggles, so the second click also leaves logging switched off for the rest of the
    // test.
    w.getDebugButton().triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (logger.isLogging());

    tile.reset();
    const auto file = GlobalSettingManager::getGeneralSettingsFile();
    // From here on synth, sampler, settings, automation and logger point to deleted objects; only
    // the file may be looked at.
    processor.reset();
    ASSERT_TRUE (file.existsAsFile());

    // An external parser reads the file, so the check doesn't rest on the XML code that wrote it.
    // Without the tool the test is skipped here, but the file's existence has already been
    // asserted.
    const auto xmllint = findProgram ("xmllint");

    if (xmllint.isEmpty())
        GTEST_SKIP() << "xmllint is not installed";

    for (const auto& [attribute, expected] : { std::pair<const char*, const char*> { "DISK_MODE", "1" }, { "VOICE_AMOUNT_MULTIPLIER", "4" } })
    {
        juce::String output;
        // string() of a missing attribute is empty and no error, so a setting that was not saved
        // fails in the comparison below and not in the exit code.
        ASSERT_EQ (runProgram ({ xmllint, "--xpath", "string(/GLOBAL_SETTINGS/@" + juce::String (attribute) + ")", file.getFullPathName() }, output), 0) << output;
        EXPECT_EQ (output.trim(), expected) << attribute;
    }
}

// The steps build on each other: the first one writes "New Samples" to the link file, the next two
// expect to find it unchanged, and the last one replaces it.
TEST_F (SettingsFixture, TheSampleFolderMovesOnlyToAChosenFolderAndReportsOnlyCompleteSamples)
{
    auto tile = makeTile (R"({"Type": "CustomSettings"})");
    auto& w = windowOf (*tile);
    const auto linkFile = FrontendHandler::getSampleLinkFile();

    const auto folder = home.getHome().getChildFile ("New Samples");
    ASSERT_TRUE (folder.createDirectory());
    {
        // A new script for each step, so requests holds only what this step asked. The answer has
        // to be queued before the click that opens the chooser.
        ScriptedUserInteraction user;
        user.thenChoose (folder);
        w.getRelocateButton().triggerClick();
        dispatchPendingMessages();
        EXPECT_EQ (linkFile.loadFileAsString(), folder.getFullPathName());
        // The chooser is the first request and the report the second. ASSERT, because both are
        // indexed next.
        ASSERT_EQ (user.requests.size(), 2u);
        EXPECT_EQ (user.requests[0].title, "Select new Sample folder");
        EXPECT_EQ (user.requests[1].title, "Sample Folder relocated");
        EXPECT_EQ (user.requests[1].message, "You need to close and reopen the plugin to complete this step");
    }
    {
        // A path that is no folder (a file, a missing path, a dismissed chooser) changes nothing.
        const auto notAFolder = home.getHome().getChildFile ("file.txt");
        ASSERT_TRUE (notAFolder.replaceWithText ("x"));

        for (const auto& choice : { notAFolder, home.getHome().getChildFile ("missing"), juce::File() })
        {
            ScriptedUserInteraction user;
            user.thenChoose (choice);
            w.getRelocateButton().triggerClick();
            dispatchPendingMessages();
            EXPECT_EQ (linkFile.loadFileAsString(), folder.getFullPathName()) << choice.getFullPathName();
            // Just the chooser, with no report after it.
            EXPECT_EQ (user.requests.size(), 1u) << choice.getFullPathName();
            // Checked after the click, so it also shows that the missing folder was not created on
            // the way.
            EXPECT_FALSE (choice.isDirectory());
        }
    }
    {
        // A link that cannot be written (a full disk) keeps the old one and reports no move.
        const auto other = home.getHome().getChildFile ("Unwritten");
        ASSERT_TRUE (other.createDirectory());

        ScriptedUserInteraction user;
        user.thenChoose (other);
        {
            // The path ends in "Unwritten", nine characters on their own, so it can't fit into a
            // limit of 8. The braces lift the limit again before any messages are dispatched.
            const velmora::test::ScopedFileSizeLimit limit (8);
            w.buttonClicked (&w.getRelocateButton()); // at once: a posted click would run unlimited
        }
        dispatchPendingMessages();

        // The old path must still be there in full: neither emptied nor cut short by the failed
        // write.
        EXPECT_EQ (linkFile.loadFileAsString(), folder.getFullPathName());
        EXPECT_EQ (user.requests.size(), 1u) << "no \"Sample Folder relocated\"";
    }
    {
        // A map whose monolith the new folder lacks: moved, but not reported as complete.
        const auto mapFile = home.getHome().getChildFile ("Loose.xml");
        ASSERT_TRUE (makeSampleMap ("Loose", SampleMapSaveMode::monolith, { juce::ValueTree ("sample") }).createXml()->writeTo (mapFile));
        auto* mapPool = processor->getFrontendHandler()->getPoolCollection()->getSampleMapPool();
        // The map has to be in the pool before the click. The first step made the same move
        // without it and was reported as complete.
        ASSERT_TRUE (mapPool->loadFromReference (PoolHelpers::Reference (processor.get(), mapFile.getFullPathName(), FileHandlerBase::SampleMaps), LoadStrong).isValid());

        const auto other = home.getHome().getChildFile ("Other");
        ASSERT_TRUE (other.createDirectory());
        ScriptedUserInteraction user;
        user.thenChoose (other);
        w.getRelocateButton().triggerClick();
        dispatchPendingMessages();
        EXPECT_EQ (linkFile.loadFileAsString(), other.getFullPathName());

        // Looks at the titles and not at the number of requests, so other messages may appear as
        // long as none reports a complete move.
        for (const auto& r : user.requests)
            EXPECT_NE (r.title, "Sample Folder relocated");
    }
}

// The filter is one integer: bit 0 stands for all channels and bits 1 to 16 for the single
// channels, so a button's index is also its bit number.
TEST_F (SettingsFixture, TheChannelListShowsTheMasterChainsFlagsAndItsTogglesReachTheSavedState)
{
    auto* chain = processor->getMainSynthChain();
    // Bits 1 and 10, 2 + 1024 = 1026. Set before the tile is built, so the list has to show flags
    // that were already there.
    chain->setChannelFilterData ((1 << 1) | (1 << 10));

    auto tile = makeTile (R"({"Type": "MidiChannelList"})");
    auto* panel = dynamic_cast<MidiChannelPanel*> (tile->getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    auto& list = panel->getList();
    ASSERT_EQ (list.getNumButtons(), 17);
    EXPECT_EQ (list.getButton (0)->getButtonText(), "All Channels");
    EXPECT_EQ (list.getButton (16)->getButtonText(), "Channel 16");

    for (int i = 0; i < 17; ++i)
        EXPECT_EQ (list.getButton (i)->getToggleState(), i == 1 || i == 10) << i;

    EXPECT_EQ ((int) processor->createControlData()["MidiChannelFilterData"], 1026);

    list.getButton (0)->triggerClick();
    dispatchPendingMessages();
    // 1026 + 1: the flags of the single channels survive while the all-channels bit is on.
    EXPECT_EQ (chain->getChannelFilterData(), 1027) << "only the all-channels bit changes";
    // Three clicks handled in one dispatch must not overwrite each other: bits 0 and 10 go off and
    // bit 3 comes on, 1027 - 1 - 1024 + 8 = 10.
    list.getButton (0)->triggerClick();
    list.getButton (10)->triggerClick();
    list.getButton (3)->triggerClick();
    dispatchPendingMessages();
    EXPECT_EQ ((int) processor->createControlData()["MidiChannelFilterData"], (1 << 1) | (1 << 3));
}

TEST_F (SettingsFixture, TheActivityLightShowsItsImageOnlyInTheTickAfterMidiArrived)
{
    const juce::Colour onColour (0xff20c040);
    const auto png = home.getHome().getChildFile ("led_on.png");
    {
        // The scope closes the stream, which writes out its buffer, before a panel loads the file.
        // The colour is opaque, so the drawn pixel can be compared exactly.
        juce::Image image (juce::Image::ARGB, 24, 24, false);
        image.clear (image.getBounds(), onColour);
        juce::FileOutputStream out (png);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    prepare();

    for (const bool showLabel : { true, false })
    {
        auto data = juce::JSON::parse (R"({"Type": "ActivityLed"})");
        data.getDynamicObject()->setProperty ("OnImage", png.getFullPathName());
        data.getDynamicObject()->setProperty ("ShowMidiLabel", showLabel);
        FloatingTile tile (processor.get(), nullptr, juce::var());
        tile.setContent (data);
        auto* panel = dynamic_cast<ActivityLedPanel*> (tile.getCurrentFloatingPanel());
        ASSERT_NE (panel, nullptr);
        auto& c = *dynamic_cast<juce::Component*> (panel);
        c.setSize (100, 28);

        // The label takes 36 px on the left. The 24 px image then starts at 38 instead of 2, and
        // its centre lies at x = 50 or x = 14.
        const int imageX = showLabel ? 38 : 2;
        // Paints the panel again on each call. At scale 1 the snapshot's pixels are the
        // component's own coordinates, and y = 14 is the middle of the 28 px height.
        const auto pixelAtImage = [&] { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (imageX + 12, 14); };

        // The ticks are made by hand, so the test decides how much MIDI is rendered between two
        // reads of the flag. This one comes before this pass has rendered any.
        panel->timerCallback();
        EXPECT_FALSE (panel->isOn());
        EXPECT_EQ (pixelAtImage(), juce::Colours::black) << "no off image: nothing drawn";

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        render (midi);
        panel->timerCallback();
        EXPECT_TRUE (panel->isOn());
        EXPECT_EQ (pixelAtImage(), onColour) << showLabel;

        if (! showLabel)
        {
            // Without the label the image covers x = 2 to 25, so the old centre at 50 has to be
            // empty.
            EXPECT_EQ (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f).getPixelAt (38 + 12, 14), juce::Colours::black) << "the image moved left";
        }

        // A block without events must not switch the light on again, even though the note from the
        // block before was never released.
        render ({});
        panel->timerCallback();
        EXPECT_FALSE (panel->isOn()) << "the flag is reset by the tick that read it";
        EXPECT_EQ (pixelAtImage(), juce::Colours::black);

        render ({});
    }
}

// For one second this thread changes settings as fast as it can while another renders. It checks
// that rendering keeps going and that no controller binding is left over.
TEST_F (SettingsFixture, SettingsChangedWhileABlockRendersNeitherStallNorBreakTheEngine)
{
    // Added before prepare() and before the audio thread starts, so the chain itself doesn't
    // change while it is being rendered.
    auto* sampler = new ModulatorSampler (processor.get(), "Sampler", 4);
    processor->getMainSynthChain()->getHandler()->add (sampler, nullptr);
    prepare();

    auto tile = makeTile (R"({"Type": "CustomSettings"})");
    auto& w = windowOf (*tile);
    auto* disk = w.getSelector (CustomSettingsWindow::StreamingMode);
    auto* voices = w.getSelector (CustomSettingsWindow::VoiceAmountMultiplier);

    FloatingTile status (processor.get(), nullptr, juce::JSON::parse (R"({"Type": "PerformanceLabel"})"));
    auto* label = dynamic_cast<PerformanceLabelPanel*> (status.getCurrentFloatingPanel());
    ASSERT_NE (label, nullptr);

    // The test's own signals between the two threads: done ends the audio loop and blocks counts
    // what it rendered.
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };

    // The host's audio thread: notes and a bound controller in every block.
    std::thread audio ([&] {
        int n = 0;

        while (! done.load())
        {
            juce::MidiBuffer midi;
            // Notes run from 40 to 79. The note-off below releases the one started 20 blocks
            // earlier: block 25 plays 65 and releases 45 from block 5, so many voices overlap.
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (n % 40), 0.8f), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, n % 128), 3);
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + ((n + 20) % 40)), 100);
            // The lengths go 1, 38, 75 and so on. 37 and 700 share no factor, so 700 blocks in a
            // row use each length from 1 to 700 once.
            render (midi, 1 + (n * 37) % 700);
            blocks.fetch_add (1);
            ++n;
        }
    });

    const auto end = juce::Time::getMillisecondCounter() + 1000;

    for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
    {
        // The index alternates because a box ignores the entry it already shows; a fixed index
        // would stop changing the engine after the first pass.
        disk->setSelectedItemIndex (i % 2, juce::sendNotificationSync);
        voices->setSelectedItemIndex (i % 4, juce::sendNotificationSync);

        MidiControllerAutomationHandler::AutomationData binding (processor.get());
        binding.processor = synth;
        binding.attribute = ModulatorSynth::Gain;

        {
            // The audio thread looks up controller 7 in each block, so the list may only be edited
            // under the engine lock. The scope ends before the click, which therefore runs without
            // the test holding the lock.
            const LockHelpers::EngineMutex::ScopedLockType sl (processor->getLock());
            processor->getMidiControlAutomationHandler().getDataForController (7).add (binding);
        }

        // Called directly, so each pass clears the binding it has just added and none pile up.
        w.buttonClicked (&w.getClearMidiButton());
        label->timerCallback();
        dispatchPendingMessages();
    }

    // The flag has to be set before join(), or the audio loop would never end. After join() no
    // other thread renders, so the list can be read without the lock.
    done = true;
    audio.join();

    // More than 100 blocks in about a second means less than 10 ms per block on average, waits for
    // the lock included.
    EXPECT_GT (blocks.load(), 100) << "the audio thread stalled behind the settings";
    EXPECT_TRUE (processor->getMidiControlAutomationHandler().getDataForController (7).isEmpty());
}

TEST (DocumentationPanel, ThePluginsTilesShowTheDocumentationBrowser)
{
    // Declared before the tile, so it is destroyed after it; the tile keeps a pointer to it.
    TestMainController mc;
    FloatingTile tile (&mc, nullptr);
    tile.setContent (juce::JSON::parse (R"({"Type": "MarkdownPanel", "ShowToc": false})"));
    auto* panel = dynamic_cast<MarkdownPreviewPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->getPreview(), nullptr);
    // Compares addresses: the preview has to use the very holder of the service, not one with
    // equal content.
    EXPECT_EQ (&panel->getPreview()->getHolder(), &mc.getDocumentationService()->getDocumentationHolder()) << "the installed documentation";
    // Compared as JSON text, so a missing property can't pass for a stored false.
    EXPECT_EQ (juce::JSON::toString (panel->toDynamicObject()["ShowToc"]), "false");
}
