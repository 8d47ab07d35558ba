/*
 * Builds floating tiles from JSON, then checks which panel results, what the panel writes back,
 * how it draws and how it follows the modules of an engine. Tests of plain data pass a null
 * controller and so need no engine; tests with samplers, synths or scripts run on a fixture that
 * owns a controller and a root chain. In those, modules are added to the chain, a panel connects
 * by id, by refresh or by a preset notice, and modules go again through the asynchronous handler.
 * The order there matters: nothing is deleted until the message loop is pumped, so the tests wait
 * on weak references before they look at the panel again.
 */
#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/midi/MidiProcessorChain.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/ComponentImages.h"
#include "support/MessageThread.h"
#include "support/TestSynths.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/InterfaceContentPanel.h"
#include "ui/tiles/PanelWithProcessorConnection.h"
#include "ui/tiles/SpacerPanel.h"
#include "ui/widgets/SharedFontSet.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
using velmora::test::snapshotOf;

juce::var parse (const juce::String& json)
{
    // Malformed JSON parses to a void var. The check is an EXPECT because ASSERT macros return
    // without a value and cannot be used in a function that returns one, so a failed parse is
    // reported and the test goes on with the void var.
    auto v = juce::JSON::parse (json);
    EXPECT_FALSE (v.isVoid()) << json;
    return v;
}

juce::StringArray keysOf (const juce::var& object)
{
    // Names come in the order in which the properties were set, so comparing with a StringArray
    // pins the order of the keys as well as their presence. Anything that is not an object gives
    // an empty list.
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}

// A module tree with a root chain below a test main controller.
struct TileEngine : public ::testing::Test
{
    // Runs after both members are built, so the controller never holds the address of a root that
    // does not exist yet.
    TileEngine() { mc.root = &root; }

    ~TileEngine() override
    {
        // Queued messages run here, while the controller and the modules still exist. The pointer
        // is cleared before the members go, because root is destroyed before mc and the controller
        // would otherwise point at a dead chain.
        pumpFor (30);
        mc.root = nullptr;
    }

    JavascriptMidiProcessor* addInterfaceScript (const juce::String& id)
    {
        // The script is handed over to the root's MIDI chain; tests keep the returned pointer only
        // to look at it and never delete it.
        auto* script = new JavascriptMidiProcessor (&mc, id);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->setFront (true); // after the compile on adding, which starts without the flag
        return script;
    }

    // The declaration order is needed: root takes the address of mc, so mc has to be built first
    // and destroyed last.
    TestMainController mc;
    TestRootChain root { &mc };
};

// The smallest panel bound to a module: its inner component is a plain component.
struct TestConnectedPanel : public PanelWithProcessorConnection
{
    // The parameter hides the member of the same name; in the initialiser the outer name is the
    // member and the inner one the parameter.
    TestConnectedPanel (FloatingTile* parent, bool needsIndex) : PanelWithProcessorConnection (parent), needsIndex (needsIndex) {}

    // This id is also the title of the panel while no module is connected; with a module, its id
    // follows after a colon, as in "TestConnected: T1".
    juce::Identifier getPanelTypeId() const override { return "TestConnected"; }
    juce::Identifier getConnectableTypeId() const override { return TestSynth::typeId; }
    // The override returns a component for whatever index it is given, so a null getContent() in
    // the tests means that the base class decided not to build any content.
    juce::Component* createPanelComponent (int) override { return new juce::Component(); }
    void listConnectableModules (juce::StringArray&) override {}
    bool usesIndex() const override { return needsIndex; }

    bool needsIndex;
};
} // namespace

//==============================================================================
TEST (FloatingTileProperties, VoidDataGivesAnEmptyTileWithAllLayoutDefaults)
{
    // Neither a controller nor a parent tile is needed for a tile that shows no module.
    FloatingTile tile (nullptr, nullptr, {});

    EXPECT_NE (dynamic_cast<EmptyComponent*> (tile.getCurrentFloatingPanel()), nullptr);

    const auto layout = tile.getLayoutData().toDynamicObject();
    // The list is compared in order, so adding, removing or moving a layout property changes this
    // line and the counts of 6 in the tests below.
    EXPECT_EQ (keysOf (layout), juce::StringArray ({ "ID", "Size", "Folded", "Visible", "ForceFoldButton", "MinSize" }));
    EXPECT_EQ (layout["ID"].toString(), "anonymous");
    EXPECT_EQ ((double) layout["Size"], -0.5);
    EXPECT_EQ ((int) layout["Folded"], 0);
    EXPECT_TRUE ((bool) layout["Visible"]);
    EXPECT_EQ ((int) layout["ForceFoldButton"], 0);
    EXPECT_EQ ((int) layout["MinSize"], -1);
}

TEST (FloatingTileProperties, AnAllDefaultPanelWritesTheBaseKeysButNoTitle)
{
    FloatingTile tile (nullptr, nullptr, parse (R"({"Type": "Spacer"})"));
    auto* panel = tile.getCurrentFloatingPanel();
    ASSERT_NE (dynamic_cast<SpacerPanel*> (panel), nullptr);

    const auto written = panel->toDynamicObject();
    // There is no "Title" in the list: the key appears only once a custom title is set, as the end
    // of this test shows.
    EXPECT_EQ (keysOf (written), juce::StringArray ({ "Type", "StyleData", "Font", "FontSize", "LayoutData", "ColourData" }));
    EXPECT_EQ (written["Type"].toString(), "Spacer");
    EXPECT_EQ (written["Font"].toString(), "Oxygen Bold") << "missing on read";
    EXPECT_EQ ((double) written["FontSize"], 14.0);
    EXPECT_TRUE (keysOf (written["ColourData"]).isEmpty());
    EXPECT_EQ (keysOf (written["LayoutData"]).size(), 6) << "a fresh layout object, so fold and size changes are kept";

    // A missing font name and an empty one differ: the missing one reads as "Oxygen Bold" above,
    // while the empty one selects the shared font object.
    FloatingTile unnamed (nullptr, nullptr, parse (R"({"Type": "Spacer", "Font": "", "FontSize": 20})"));
    EXPECT_TRUE (unnamed.getCurrentFloatingPanel()->getFont() == SharedFontSet::copyBoldFont()) << "an empty font name gives the shared bold font";

    panel->setCustomTitle ("Mine");
    EXPECT_EQ (panel->toDynamicObject()["Title"].toString(), "Mine");
    EXPECT_EQ (panel->getTitleToShow(), "Mine");
}

TEST (FloatingTileProperties, ColoursReadFromTextsAndNumbersAndWriteAsHex)
{
    // Each row gives the input and the ARGB value expected after reading. Text with a hex letter,
    // a "0x" or a "#" is read as hexadecimal, while text of digits alone counts as decimal:
    // "80000000" is eighty million, which is 0x04c4b400. Numbers are taken as the ARGB value
    // itself, so 4281808695 is 0xff373737 and 255 is a blue with zero alpha.
    const struct
    {
        const char* json;
        juce::uint32 expected;
    } cases[] = {
        { R"({"bgColour": "ff373737"})", 0xff373737 },
        { R"({"bgColour": "0xFF373737"})", 0xff373737 },
        { R"({"bgColour": "#ff373737"})", 0xff373737 },
        { R"({"bgColour": 4281808695})", 0xff373737 },
        { R"({"bgColour": "80000000"})", 0x04c4b400 }, // no hex letter: decimal
        { R"({"bgColour": 255})", 0x000000ff },
        { R"({"bgColour": 1.5})", 0xff010203 }, // other types leave the colour alone
        { R"({"bgColour": [1, 2]})", 0xff010203 },
        { R"({"bgColour": true})", 0xff010203 },
    };

    for (const auto& c : cases)
    {
        FloatingTileContent::ColourHolder holder;
        // A marker colour that differs from the other expected values, so a row that expects it
        // proves that the input was ignored and did not reset the colour to a default.
        holder.setColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff010203));
        holder.fromDynamicObject (parse (c.json));
        EXPECT_EQ (holder.getColour (FloatingTileContent::ColourHolder::bgColour).getARGB(), c.expected) << c.json;
    }

    FloatingTileContent::ColourHolder holder;
    EXPECT_EQ (holder.getColour (FloatingTileContent::ColourHolder::itemColour3).getARGB(), 0x99ffffffu);
    EXPECT_TRUE (keysOf (holder.toDynamicObject()).isEmpty()) << "defaults are not written";

    holder.setColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff373737));
    holder.setColour (FloatingTileContent::ColourHolder::textColour, juce::Colour (0x00000000));
    // This is the default of itemColour1, which is why setting it explicitly still leaves the key
    // out of the list below. Only values that differ from their default are written.
    holder.setColour (FloatingTileContent::ColourHolder::itemColour1, juce::Colour (0xffffc0cb));
    const auto written = holder.toDynamicObject();
    EXPECT_EQ (keysOf (written), juce::StringArray ({ "bgColour", "textColour" }));
    EXPECT_EQ (written["bgColour"].toString(), "ff373737");
    // The hexadecimal text has no leading zeros, so a fully transparent black becomes a single
    // digit.
    EXPECT_EQ (written["textColour"].toString(), "0");

    // Moving the default changes what is written without touching the colour: bgColour was written
    // a moment ago, and now the same value equals the default and its key disappears.
    holder.setDefaultPanelColour (FloatingTileContent::ColourHolder::bgColour, juce::Colour (0xff373737));
    EXPECT_FALSE (holder.toDynamicObject().getDynamicObject()->hasProperty ("bgColour")) << "equal to its new default";

    // Every colour reads back as written, also those whose hexadecimal form has no letter.
    for (const juce::uint32 argb : { 0x33000000u, 0x80808080u, 0x12u, 0x9u, 0x0u, 0xff373737u, 0x10000000u })
    {
        // Digits alone are read as decimal, so a colour such as 0x33000000 written plainly as
        // "33000000" would come back as 0x01f78a40. The writer has to choose a form that the
        // reader takes as the same number.
        FloatingTileContent::ColourHolder source, copy;
        source.setColour (FloatingTileContent::ColourHolder::textColour, juce::Colour (argb));
        // Going through JSON text, not just the var, makes the reader see the types that the
        // parser produces.
        copy.fromDynamicObject (juce::JSON::parse (juce::JSON::toString (source.toDynamicObject())));
        EXPECT_EQ (copy.getColour (FloatingTileContent::ColourHolder::textColour).getARGB(), argb) << source.toDynamicObject()["textColour"].toString();
    }
}

TEST (FloatingTileProperties, StyleAndLayoutObjectsAreSharedWithTheJson)
{
    // The var stays in scope for the whole test because the tile is expected to keep references to
    // its nested objects, not copies of them.
    const auto json = parse (R"({"Type": "PresetBrowser", "StyleData": {"A": 1}, "LayoutData": {"ID": "browser"}, "NumColumns": 2})");
    FloatingTile tile (nullptr, nullptr, {});
    tile.setContent (json);

    auto* panel = tile.getCurrentFloatingPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getPanelTypeId(), juce::Identifier ("PresetBrowser"));
    EXPECT_EQ (panel->getTitleToShow(), "PresetBrowser");
    EXPECT_EQ (tile.getLayoutData().getID(), juce::Identifier ("browser"));

    // Both writes go through the panel and the tile, and the checks then look at the original
    // json. If setContent copied the nested objects, "B" and "Folded" would be missing there.
    panel->getStyleData().getDynamicObject()->setProperty ("B", 2);
    tile.getLayoutData().setFolded (1);
    EXPECT_EQ ((int) json["StyleData"]["B"], 2);
    EXPECT_EQ ((int) json["LayoutData"]["Folded"], 1);

    const auto text = juce::JSON::toString (panel->toDynamicObject());
    EXPECT_TRUE (keysOf (panel->toDynamicObject()).contains ("NumColumns"));

    // What another JSON reader makes of the written text.
    juce::TemporaryFile file (".json");
    // The text goes to a temporary file that is deleted when the test ends. This part needs
    // python3 on the search path and fails at start() without it.
    ASSERT_TRUE (file.getFile().replaceWithText (text));
    juce::ChildProcess python;
    // The command is passed as separate arguments, so neither the script nor the file path needs
    // shell quoting. Python prints the type along with the value: a NumColumns written as a double
    // would show as 2.0 and a Folded written as a bool as True.
    juce::StringArray command ({ "python3", "-c", "import json,sys; d=json.load(open(sys.argv[1])); print(d['NumColumns'], d['Type'], d['LayoutData']['Folded'])" });
    command.add (file.getFile().getFullPathName());
    ASSERT_TRUE (python.start (command));
    // Reading the output blocks until the process closes it, so this has to come before the exit
    // code is asked for. The output also holds error text, which then appears in the failure
    // message.
    const auto output = python.readAllProcessOutput().trim();
    EXPECT_EQ (python.getExitCode(), 0u) << output;
    EXPECT_EQ (output, "2 PresetBrowser 1");

    // The comparison is made on text, so the order of keys and the format of numbers must survive
    // as well as the values.
    FloatingTile copy (nullptr, nullptr, juce::JSON::parse (text));
    EXPECT_EQ (juce::JSON::toString (copy.getCurrentFloatingPanel()->toDynamicObject()), text) << "a layout survives a round trip";
}

TEST (FloatingTileProperties, BadDataGivesEmptyOrSpacerPanelsAndDefaultConversions)
{
    // Data that is not an object is treated like void data: an empty panel with the complete set
    // of layout defaults.
    for (const auto& data : { juce::var ("a text"), juce::var (42), juce::var (2.5), parse ("[1, 2]") })
    {
        FloatingTile tile (nullptr, nullptr, data);
        EXPECT_NE (dynamic_cast<EmptyComponent*> (tile.getCurrentFloatingPanel()), nullptr) << data.toString();
        EXPECT_EQ (keysOf (tile.getLayoutData().toDynamicObject()).size(), 6) << data.toString();
    }

    // Each value has the wrong type. The type 7 is present but unknown, so it gives the spacer and
    // not the empty panel; the text "wide" converts to a size of 0.0; the double 1.0 still counts
    // as folded; and the style text is replaced by an object.
    FloatingTile tile (nullptr, nullptr, parse (R"({"Type": 7, "StyleData": "text", "LayoutData": {"Size": "wide", "Folded": 1.0}})"));
    EXPECT_NE (dynamic_cast<SpacerPanel*> (tile.getCurrentFloatingPanel()), nullptr) << "a numeric type names no panel";
    EXPECT_EQ (tile.getLayoutData().getCurrentSize(), 0.0);
    EXPECT_TRUE (tile.getLayoutData().isFolded());
    EXPECT_TRUE (tile.getCurrentFloatingPanel()->getStyleData().isObject()) << "panels always have an object to write into";
}

//==============================================================================
TEST (FloatingTileFactory, RegistersEveryTypeInOrderWithItsMenuIndex)
{
    // The loop below builds each listed type in this tile, so all of them must be constructible
    // with a null controller.
    FloatingTile tile (nullptr, nullptr, {});
    const auto& factory = tile.getPanelFactory();

    const juce::StringArray expected ({ "Spacer", "VisibilityToggleBar", "HorizontalTile", "VerticalTile", "Tabs", "Note", "RLottieDevPanel", "ExpansionEditBar",
                                        "ImagePool", "MidiFilePool", "AudioFilePool", "SampleMapPool", "Empty", "PresetBrowser", "AboutPagePanel", "Keyboard",
                                        "PerformanceLabel", "MidiOverlayPanel", "ActivityLed", "CustomSettings", "MidiSources", "MidiChannelList", "TooltipPanel",
                                        "MidiLearnPanel", "FrontendMacroPanel", "AudioAnalyser", "Waveform", "FilterDisplay", "DraggableFilterPanel", "MPEPanel",
                                        "AHDSRGraph", "MarkdownPanel", "PopupButton", "InterfacePanel", "SampleMapBrowser", "GlobalConnector", "TableEditor",
                                        "SliderPackEditor", "Plotter" });
    juce::StringArray ids;

    for (const auto& id : factory.getIdList())
        ids.add (id.toString());

    EXPECT_EQ (ids, expected);
    // Menu indices are independent of the position in the id list: "Keyboard" is at position 15
    // counted from zero but has menu index 12, and "InterfacePanel" is at position 33 with index
    // 24. An unknown id gives 0.
    EXPECT_EQ (factory.getMenuIndex ("Keyboard"), 12);
    EXPECT_EQ (factory.getMenuIndex ("InterfacePanel"), 24);
    EXPECT_EQ (factory.getMenuIndex ("NoSuchPanel"), 0);

    for (const auto& id : expected)
    {
        // Setting new content replaces the panel, so the current one is fetched again in each pass
        // and no pointer is kept.
        tile.setContentById (juce::Identifier (id));
        EXPECT_EQ (tile.getCurrentFloatingPanel()->getPanelTypeId().toString(), id) << "each type builds a panel that reports its id";
    }

    // The loop runs past the last listed index, 60, so the gaps and the indices above it are also
    // checked to have no icon.
    const juce::Array<int> withIcons ({ 2, 3, 5, 6, 7, 8, 15, 16, 25, 26, 27, 60 });

    for (int i = 0; i < 70; ++i)
        EXPECT_EQ (! FloatingTileContent::Factory::getIconPath (i).isEmpty(), withIcons.contains (i)) << i;
}

TEST (FloatingTileFactory, UnknownTypesGiveTheSpacerAndAnEmptyTypeTheEmptyPanel)
{
    // A name that is not registered falls back to the spacer, while an empty or missing type means
    // that no panel was asked for and gives the empty panel. Setting the content by id follows the
    // same fallback as the JSON.
    FloatingTile tile (nullptr, nullptr, parse (R"({"Type": "NoSuchPanel"})"));
    EXPECT_NE (dynamic_cast<SpacerPanel*> (tile.getCurrentFloatingPanel()), nullptr);

    tile.setContent (parse (R"({"Type": ""})"));
    EXPECT_NE (dynamic_cast<EmptyComponent*> (tile.getCurrentFloatingPanel()), nullptr);

    tile.setContent (parse (R"({"Title": "no type"})"));
    EXPECT_NE (dynamic_cast<EmptyComponent*> (tile.getCurrentFloatingPanel()), nullptr);

    tile.setContentById ("NoSuchPanel");
    EXPECT_NE (dynamic_cast<SpacerPanel*> (tile.getCurrentFloatingPanel()), nullptr);
}

//==============================================================================
TEST (FloatingTileRendering, ARootSpacerFillsTheTileWithItsBackgroundAndLetsClicksThrough)
{
    juce::Component below;
    below.setBounds (0, 0, 120, 80);
    // Hit testing ignores invisible components, so without this getComponentAt() below would
    // return null.
    below.setVisible (true);
    FloatingTile tile (nullptr, nullptr, parse (R"({"Type": "Spacer", "ColourData": {"bgColour": "ff112233"}})"));
    tile.setSize (120, 80);
    below.addAndMakeVisible (tile);

    EXPECT_FALSE (tile.showTitle());
    const auto image = snapshotOf (tile);

    // The scan covers the edge pixels too, so a border or title bar would fail it. ASSERT stops at
    // the first wrong pixel and avoids thousands of reports.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0xff112233u) << x << ", " << y;

    auto* spacer = dynamic_cast<juce::Component*> (tile.getCurrentFloatingPanel());
    // For this to hold, both the tile and the spacer have to decline the point; the next check
    // looks at the spacer alone.
    EXPECT_EQ (below.getComponentAt (60, 40), &below) << "a click at the spacer reaches what lies below";
    EXPECT_FALSE (spacer->hitTest (60, 40));
}

TEST_F (TileEngine, ARootInterfacePanelWithoutScriptIsBlackWithMessageAndRefresh)
{
    FloatingTile tile (&mc, nullptr, parse (R"({"Type": "InterfacePanel"})"));
    tile.setSize (600, 400);
    auto* panel = dynamic_cast<InterfaceContentPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);

    EXPECT_FALSE (tile.showTitle());
    EXPECT_FALSE (tile.showFoldButton());
    EXPECT_FALSE (tile.canBeClosed());

    auto* refresh = panel->getRefreshButton();
    ASSERT_NE (refresh, nullptr);
    EXPECT_TRUE (refresh->isVisible());
    // The 200 by 30 button is centred in the 600 by 400 tile: (600 - 200) / 2 = 200 and (400 - 30)
    // / 2 = 185.
    EXPECT_EQ (refresh->getBounds(), juce::Rectangle<int> (200, 185, 200, 30));

    const auto image = snapshotOf (tile);
    const auto buttonArea = refresh->getBounds();
    // The top 40 rows hold the message and need at least one bright pixel; the exact glyphs depend
    // on the font and are not compared. Below them, all pixels outside the button must be pure
    // black.
    bool textInTop = false;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (y < 40)
            {
                textInTop = textInTop || pixel.getBrightness() > 0.5f;
            }
            else if (! buttonArea.contains (x, y))
            {
                ASSERT_EQ (pixel.getARGB(), 0xff000000u) << x << ", " << y;
            }
        }
    }

    EXPECT_TRUE (textInTop) << "No interface found";
}

//==============================================================================
TEST_F (TileEngine, AProcessorPanelConnectsByIdAndDropsADeletedModule)
{
    auto* synth = new TestSynth (&mc, 2, "T1");
    root.getHandler()->add (synth, nullptr);
    // Becomes null when the module is destroyed, which lets the test wait for the deletion without
    // touching the raw pointer.
    juce::WeakReference<Processor> weakSynth (synth);

    FloatingTile tile (&mc, nullptr, {});
    // The panel is not placed in the tile, it only uses it as its parent. Declared after the tile,
    // it is destroyed first and its parent stays valid.
    TestConnectedPanel panel (&tile, true);

    panel.fromDynamicObject (parse (R"({"ProcessorId": "T1", "Index": 0})"));
    EXPECT_EQ (panel.getConnectedProcessor(), synth);
    EXPECT_NE (panel.getContent(), nullptr);
    EXPECT_EQ (panel.getTitleToShow(), "TestConnected: T1");
    EXPECT_EQ (panel.toDynamicObject()["ProcessorId"].toString(), "T1");
    EXPECT_EQ ((int) panel.toDynamicObject()["Index"], 0);

    // Only queues the removal; the lambda takes the module out of the root chain when the handler
    // runs it.
    mc.getGlobalAsyncModuleHandler().removeAsync (synth, [this] (Processor* p) {
        root.getHandler()->remove (p, false);
        return SafeFunctionCall::OK;
    });
    // An ASSERT, because the checks below mean nothing while the module still exists.
    ASSERT_TRUE (pumpUntil ([&] { return weakSynth.get() == nullptr; }));

    // The test makes no call on the panel after the deletion: it has to let go of the module,
    // discard its content and return to the title, id and index of an unconnected panel by itself.
    EXPECT_EQ (panel.getConnectedProcessor(), nullptr);
    EXPECT_EQ (panel.getContent(), nullptr);
    EXPECT_EQ (panel.getTitleToShow(), "TestConnected");
    EXPECT_EQ (panel.toDynamicObject()["ProcessorId"].toString(), "");
    EXPECT_EQ ((int) panel.toDynamicObject()["Index"], -1);
}

TEST_F (TileEngine, AProcessorPanelStaysEmptyForAnUnknownIdOrAMissingIndex)
{
    root.getHandler()->add (new TestSynth (&mc, 2, "T1"), nullptr);
    FloatingTile tile (&mc, nullptr, {});

    TestConnectedPanel unknown (&tile, false);
    // The index 3 is dropped together with the unknown id, so what is written back is a clean
    // unconnected state with -1.
    unknown.fromDynamicObject (parse (R"({"ProcessorId": "Nobody", "Index": 3})"));
    EXPECT_EQ (unknown.getConnectedProcessor(), nullptr);
    EXPECT_EQ (unknown.getContent(), nullptr);
    EXPECT_EQ (unknown.toDynamicObject()["ProcessorId"].toString(), "");
    EXPECT_EQ ((int) unknown.toDynamicObject()["Index"], -1);

    TestConnectedPanel noIndex (&tile, true);
    // Connection and content are separate steps: the module is found and kept, but with
    // usesIndex() true and an index of -1 no content is built.
    noIndex.fromDynamicObject (parse (R"({"ProcessorId": "T1", "Index": -1})"));
    EXPECT_NE (noIndex.getConnectedProcessor(), nullptr);
    EXPECT_EQ (noIndex.getContent(), nullptr) << "a panel that needs an index shows nothing without one";

    TestConnectedPanel withoutIndex (&tile, false);
    withoutIndex.fromDynamicObject (parse (R"({"ProcessorId": "T1"})"));
    EXPECT_NE (withoutIndex.getContent(), nullptr);
}

//==============================================================================
TEST_F (TileEngine, TheInterfacePanelConnectsOnRefreshAndRebuildsOnPresetLoad)
{
    FloatingTile tile (&mc, nullptr, parse (R"({"Type": "InterfacePanel"})"));
    tile.setSize (600, 400);
    auto* panel = dynamic_cast<InterfaceContentPanel*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_EQ (panel->getScriptContent(), nullptr);

    auto* first = addInterfaceScript ("Interface");
    // triggerClick() posts the click as a message, so the connection appears only once the loop
    // below has pumped it.
    panel->getRefreshButton()->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel->getScriptContent() != nullptr; }));

    EXPECT_FALSE (panel->getRefreshButton()->isVisible());
    EXPECT_EQ (panel->getScriptContent()->getScriptProcessor(), first);
    EXPECT_EQ (panel->getScriptContent()->getBounds(), panel->getLocalBounds());

    // The engine's dispatcher does not announce preset loads yet: the notice is given directly.
    juce::Component::SafePointer<ScriptContentComponent> old (panel->getScriptContent());
    // The first script has to give up the front flag, so that the second is the only candidate
    // when the panel searches again.
    first->setFront (false);
    auto* second = addInterfaceScript ("Interface2");
    panel->newPresetLoaded();

    // The panel is checked directly after the notice with no pumping, so the rebuild must happen
    // inside newPresetLoaded(). The old content has to be destroyed even though its script still
    // exists.
    EXPECT_EQ (old.getComponent(), nullptr);
    ASSERT_NE (panel->getScriptContent(), nullptr);
    EXPECT_EQ (panel->getScriptContent()->getScriptProcessor(), second);

    second->setFront (false);
    panel->newPresetLoaded();
    EXPECT_EQ (panel->getScriptContent(), nullptr) << "a preset without interface leaves the message";
}

TEST_F (TileEngine, ARootGlobalConnectorFollowsPresetLoadsToTheFirstSampler)
{
    FloatingTile tile (&mc, nullptr, parse (R"({"Type": "GlobalConnector"})"));
    auto* connector = dynamic_cast<PanelWithProcessorConnection*> (tile.getCurrentFloatingPanel());
    ASSERT_NE (connector, nullptr);
    EXPECT_EQ (connector->getPanelFixedHeight(), 18);
    EXPECT_FALSE (connector->wantsTitleBar());
    EXPECT_FALSE (tile.showTitle());
    // The type id does not describe what the connector lists: its modules are the samplers
    // returned by listConnectableModules() below.
    EXPECT_EQ (connector->getConnectableTypeId(), juce::Identifier ("Skip"));
    EXPECT_EQ (connector->getFont().getHeight(), 14.0f);

    // The connector takes part in preset loads through this second interface, and the test
    // delivers the notices itself.
    auto* preset = dynamic_cast<MainController::LockFreeDispatcher::PresetLoadListener*> (connector);
    ASSERT_NE (preset, nullptr);
    preset->newPresetLoaded();
    EXPECT_EQ (connector->getConnectedProcessor(), nullptr) << "no sampler yet";

    // The order of adding matters: the list keeps it and the connector takes the first entry, with
    // index 0.
    auto* firstSampler = new ModulatorSampler (&mc, "Sampler1", 1);
    root.getHandler()->add (firstSampler, nullptr);
    root.getHandler()->add (new ModulatorSampler (&mc, "Sampler2", 1), nullptr);

    juce::StringArray ids;
    connector->listConnectableModules (ids);
    EXPECT_EQ (ids, juce::StringArray ({ "Sampler1", "Sampler2" }));

    preset->newPresetLoaded();
    EXPECT_EQ (connector->getConnectedProcessor(), firstSampler);
    EXPECT_EQ (connector->getConnectedIndex(), 0);
    EXPECT_EQ (connector->toDynamicObject()["ProcessorId"].toString(), "Sampler1");
}

TEST (FloatingTileProperties, HostileJsonGivesAStableLayoutThroughARoundTrip)
{
    const juce::String longText = juce::String::repeatedString ("A", 1000000);
    juce::String deep;

    // Opens 500 nested objects, closed again by the same number of braces after the innermost
    // value, so the text is valid JSON and only its depth is unusual.
    for (int i = 0; i < 500; ++i)
        deep << "{\"a\": ";

    deep << "1" << juce::String::repeatedString ("}", 500);

    const juce::String cases[] = {
        R"({"Type": {"x": 1}, "LayoutData": "text", "StyleData": [1, 2]})",
        R"({"Type": [1, 2], "LayoutData": {"Size": 1e308, "MinSize": -1e308, "Folded": -1e300, "ForceFoldButton": 1e300}})",
        R"({"Type": "Spacer", "FontSize": 1e308, "Font": 12, "Title": {"a": 1}})",
        R"({"Type": "Spacer", "FontSize": -1e308})",
        R"({"Type": "PresetBrowser", "ColourData": {"bgColour": "#", "textColour": "0x123456789abcdef0123", "itemColour1": -5, "itemColour2": 1e308, "itemColour3": "-9223372036854775807"}})",
        R"({"Type": "InterfacePanel", "LayoutData": {"Size": -1e308, "Visible": "no", "ID": ""}})",
        R"({"Type": "GlobalConnector", "ProcessorId": 5, "Index": 1e308})",
        "{\"Type\": \"" + longText + "\", \"Title\": \"" + longText + "\"}",
        "{\"Type\": \"Note\", \"StyleData\": " + deep + "}",
    };

    for (const auto& json : cases)
    {
        // Shortened so that a failure in the case with two million letters does not print all of
        // them.
        const auto label = json.substring (0, 120);
        FloatingTile tile (nullptr, nullptr, parse (json));

        // An empty tile, a single pixel and a very wide strip two pixels high drive the layout
        // code to its limits. The empty size is only laid out and not drawn, as it has no image to
        // take.
        for (const auto& size : { juce::Rectangle<int> (0, 0), juce::Rectangle<int> (1, 1), juce::Rectangle<int> (3000, 2) })
        {
            tile.setSize (size.getWidth(), size.getHeight());

            if (! size.isEmpty())
                snapshotOf (tile);
        }

        // The first written text is compared with the second one, not with the input: odd values
        // may be normalised on the first read, but from then on the layout must not change.
        const auto written = juce::JSON::toString (tile.getCurrentFloatingPanel()->toDynamicObject(), true);
        FloatingTile copy (nullptr, nullptr, parse (written));
        EXPECT_EQ (juce::JSON::toString (copy.getCurrentFloatingPanel()->toDynamicObject(), true), written) << label;
        EXPECT_EQ (copy.getCurrentFloatingPanel()->getPanelTypeId(), tile.getCurrentFloatingPanel()->getPanelTypeId()) << label;
    }

    // Layout numbers beyond the integer range keep their sign.
    FloatingTile tile (nullptr, nullptr, parse (R"({"Type": "Spacer", "LayoutData": {"Folded": 3e9, "MinSize": -1e308, "ForceFoldButton": 1e300}})"));
    // 3e9 does not fit into an int. Wrapped to 32 bits it would become -1294967296, and a negative
    // value means that the tile cannot be folded, so the number has to be limited to the range
    // instead.
    EXPECT_TRUE (tile.getLayoutData().isFolded());
    EXPECT_LT (tile.getLayoutData().getMinSize(), 0);
    EXPECT_TRUE (tile.getLayoutData().mustShowFoldButton());

    FloatingTile huge (nullptr, nullptr, parse (R"({"Type": "Spacer", "LayoutData": {"Folded": -3e9, "MinSize": 1e308}})"));
    // The mirrored case: -3e9 wrapped would be 1294967296 and would make the tile foldable.
    EXPECT_FALSE (huge.getLayoutData().canBeFolded());
    EXPECT_GT (huge.getLayoutData().getMinSize(), 0);
}

TEST_F (TileEngine, PanelsOutliveOrDieBeforeTheModulesTheyShowWithoutDanglingNotices)
{
    auto* synth = new TestSynth (&mc, 2, "T1");
    root.getHandler()->add (synth, nullptr);
    auto* sampler = new ModulatorSampler (&mc, "Sampler1", 1);
    root.getHandler()->add (sampler, nullptr);
    auto* script = addInterfaceScript ("Interface");
    juce::WeakReference<Processor> weakSynth (synth), weakSampler (sampler), weakScript (script);

    // The parent chain is looked up when the removal runs, so the same lambda serves modules in
    // the root chain and the script in its MIDI chain. The inner lambda captures nothing and can
    // safely outlive this call.
    auto removeLater = [this] (Processor* module) {
        mc.getGlobalAsyncModuleHandler().removeAsync (module, [] (Processor* p) {
            if (auto* chain = dynamic_cast<Chain*> (p->getParentProcessor (false)))
                chain->getHandler()->remove (p, false);
            return SafeFunctionCall::OK;
        });
    };

    {
        // The tile goes while the deletion notice for its module is still queued.
        auto tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::var());
        // Held by pointers so that the test chooses the moment of destruction: the panel goes
        // before the tile it has as parent, and both go before the queue is pumped.
        auto panel = std::make_unique<TestConnectedPanel> (tile.get(), false);
        panel->fromDynamicObject (parse (R"({"ProcessorId": "T1"})"));
        ASSERT_EQ (panel->getConnectedProcessor(), synth);
        removeLater (synth);
        panel.reset();
        tile.reset();
        ASSERT_TRUE (pumpUntil ([&] { return weakSynth.get() == nullptr; }));
    }

    FloatingTile connectorTile (&mc, nullptr, parse (R"({"Type": "GlobalConnector"})"));
    auto* connector = dynamic_cast<PanelWithProcessorConnection*> (connectorTile.getCurrentFloatingPanel());
    ASSERT_NE (connector, nullptr);
    dynamic_cast<MainController::LockFreeDispatcher::PresetLoadListener*> (connector)->newPresetLoaded();
    ASSERT_EQ (connector->getConnectedProcessor(), sampler);

    // The script is already in the chain, so this panel connects while it is built and needs no
    // refresh click.
    FloatingTile interfaceTile (&mc, nullptr, parse (R"({"Type": "InterfacePanel"})"));
    interfaceTile.setSize (300, 200);
    auto* panel = dynamic_cast<InterfaceContentPanel*> (interfaceTile.getCurrentFloatingPanel());
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->getScriptContent(), nullptr);

    // The script compiles again while the panel shows its content, and both removals are queued
    // before anything is pumped, so the pending work meets modules that are about to go.
    script->compileScript();
    removeLater (sampler);
    removeLater (script);
    ASSERT_TRUE (pumpUntil ([&] { return weakSampler.get() == nullptr && weakScript.get() == nullptr; }));

    EXPECT_EQ (connector->getConnectedProcessor(), nullptr);
    EXPECT_EQ (connector->toDynamicObject()["ProcessorId"].toString(), "");
    dynamic_cast<MainController::LockFreeDispatcher::PresetLoadListener*> (connector)->newPresetLoaded();
    EXPECT_EQ (connector->getConnectedProcessor(), nullptr) << "no sampler left";

    // Drawn once between the deletion of the script and the next preset notice, when the panel has
    // to cope without its module, and once more after the notice.
    snapshotOf (interfaceTile);
    panel->newPresetLoaded();
    EXPECT_EQ (panel->getScriptContent(), nullptr);
    snapshotOf (interfaceTile);
}
