// The table, slider pack, audio waveform, image, viewport and floating tile components: their
// property tables, hidden properties, choices and resets.

#include "ScriptContentFixture.h"
#include "ScriptInRootFixture.h"

#include "scripting/processors/JavascriptMasterEffect.h"

using namespace velmora::test;
using namespace tovel;

namespace
{
using DisplayComponents = ScriptContentFixture;
using C = ScriptingApi::Content;

// One expected row of a property table: the position in getPropertyIdList, the name found there
// and the default value.
struct PropertyCase
{
    int index;
    const char* id;
    // The type counts as well as the value, so write 1.0 for a double, 1 for an integer and "" for
    // a text.
    juce::var expected;
};

/** Own properties from index 25, in order, with their defaults (type included: a text is no
    number), then the base defaults the type changes. */
void expectProperties (const C::ScriptComponent& c, std::initializer_list<PropertyCase> own, std::initializer_list<PropertyCase> changedBase)
{
    // The 25 base properties come first, so a type with 2 own ones must list 27. The assertion
    // returns from this helper only; the calling test goes on with its next check.
    ASSERT_EQ (c.getPropertyIdList().size(), 25 + (int) own.size()) << c.getObjectName().toString();

    for (const auto& list : { own, changedBase })
        for (const auto& k : list)
        {
            EXPECT_EQ (c.getPropertyIdList()[k.index], juce::Identifier (k.id)) << c.getObjectName().toString() << " " << k.index;
            const auto actual = c.getScriptObjectPropertyAt (k.index);
            // Comparing vars converts between types, so "0" equals 0 and 1 equals 1.0. The two
            // extra tests separate texts and doubles from the rest; bool, int and int64 are not
            // told apart here.
            EXPECT_TRUE (actual == k.expected && actual.isString() == k.expected.isString() && actual.isDouble() == k.expected.isDouble())
                << c.getObjectName().toString() << "." << k.id << ": " << actual.toString();
        }
}

// Checks both directions: a listed property must be hidden, and one that is not listed must be
// visible. Hiding one more property in a component therefore fails here until the list names it.
void expectHidden (const C::ScriptComponent& c, juce::StringArray hidden)
{
    for (const auto& id : c.getPropertyIdList())
        EXPECT_EQ (c.isPropertyHidden (id), hidden.contains (id.toString())) << c.getObjectName().toString() << "." << id.toString();
}
} // namespace

TEST_F (DisplayComponents, EachTypeHasItsPropertyTableAndHiddenList)
{
    using I64 = juce::int64;
    // Tests that call addComponent themselves switch this on first; those using addClosed do not.
    content().setAllowGuiCreation (true);

    // The position 1, 2 is not a default: it has to arrive in "x" and "y", at indices 3 and 4
    // below.
    auto* table = content().addComponent<C::ScriptTable> ("T", 1, 2);
    expectProperties (*table, { { 25, "tableIndex", 0 }, { 26, "customColours", 0 } }, { { 3, "x", 1 }, { 4, "y", 2 }, { 5, "width", 100 }, { 6, "height", 50 } });
    expectHidden (*table, { "isPluginParameter", "max", "min", "defaultValue", "textColour", "macroControl", "parameterId", "pluginParameterName", "isMetaParameter", "linkedTo" });

    auto* pack = content().addComponent<C::ScriptSliderPack> ("P", 0, 0);
    expectProperties (*pack, { { 25, "sliderAmount", 16 }, { 26, "stepSize", 0.01 }, { 27, "flashActive", true }, { 28, "showValueOverlay", true }, { 29, "SliderPackIndex", 0 } },
                      { { 5, "width", 200 }, { 6, "height", 100 }, { 11, "bgColour", 0 }, { 12, "itemColour", (I64) 0x77ffffff }, { 13, "itemColour2", (I64) 0x77ffffff }, { 14, "textColour", (I64) 0x33ffffff } });
    expectHidden (*pack, { "macroControl", "parameterId", "linkedTo", "isMetaParameter", "isPluginParameter", "pluginParameterName" });

    auto* wave = content().addComponent<C::ScriptAudioWaveform> ("W", 0, 0);
    // Colours are cast because a literal such as 0xff555555 does not fit a signed 32 bit int and
    // would be unsigned, for which var has no constructor. As int64 the value also stays positive.
    expectProperties (*wave, { { 25, "itemColour3", (I64) 0x22ffffff }, { 26, "opaque", true }, { 27, "showLines", false }, { 28, "showFileName", true }, { 29, "sampleIndex", -1 } },
                      { { 5, "width", 200 }, { 6, "height", 100 }, { 11, "bgColour", (I64) 0xff555555 }, { 12, "itemColour", (I64) 0xa2181818 }, { 13, "itemColour2", (I64) 0xffcccccc } });
    expectHidden (*wave, { "text", "min", "max", "defaultValue", "macroControl", "isPluginParameter", "pluginParameterName", "isMetaParameter", "linkedTo", "useUndoManager" });

    auto* image = content().addComponent<C::ScriptImage> ("I", 0, 0);
    // "alpha" and "scale" are doubles while "offset" is an integer; swapping 1.0 for 1 would fail
    // the type check in expectProperties.
    expectProperties (*image, { { 25, "alpha", 1.0 }, { 26, "fileName", "" }, { 27, "offset", 0 }, { 28, "scale", 1.0 }, { 29, "allowCallbacks", false }, { 30, "popupMenuItems", "" }, { 31, "popupOnRightClick", true } },
                      { { 5, "width", 50 }, { 6, "height", 50 }, { 16, "saveInPreset", false } });
    expectHidden (*image, { "isPluginParameter", "bgColour", "itemColour", "itemColour2", "max", "min", "defaultValue", "textColour", "macroControl", "linkedTo" });

    auto* viewport = content().addComponent<C::ScriptedViewport> ("V", 0, 0);
    expectProperties (*viewport,
                      { { 25, "scrollBarThickness", 16.0 }, { 26, "autoHide", true }, { 27, "useList", false }, { 28, "items", "" }, { 29, "fontName", "Arial" }, { 30, "fontSize", 13.0 }, { 31, "fontStyle", "plain" }, { 32, "alignment", "centred" } },
                      { { 5, "width", 200 }, { 6, "height", 100 }, { 9, "defaultValue", 0 } });
    expectHidden (*viewport, { "macroControl", "isPluginParameter", "max", "min" });

    auto* tile = content().addComponent<C::ScriptFloatingTile> ("F", 0, 0);
    // "Data" is a text holding JSON, line break included, so the comparison is by characters and
    // not by parsed content.
    expectProperties (*tile, { { 25, "itemColour3", 0 }, { 26, "updateAfterInit", true }, { 27, "ContentType", "Empty" }, { 28, "Font", "Default" }, { 29, "FontSize", 14.0 }, { 30, "Data", "{\n}" } },
                      { { 5, "width", 200 }, { 6, "height", 100 }, { 16, "saveInPreset", false } });
    expectHidden (*tile, { "saveInPreset", "macroControl", "isPluginParameter", "min", "max", "defaultValue", "pluginParameterName", "text", "tooltip", "useUndoManager", "processorId", "parameterId", "isMetaParameter", "linkedTo" });

    // The defaults in the property table must also have reached the pack's data object: 16 sliders
    // with a step of 0.01.
    EXPECT_EQ (pack->getSliderPackData().getNumSliders(), 16);
    EXPECT_DOUBLE_EQ (pack->getSliderPackData().getStepSize(), 0.01);
    EXPECT_EQ (pack->getPropertyChoices ("stepSize"), juce::StringArray ({ "0.01", "0.1", "1.0" }));
    // Pins single positions in the choice lists, so inserting a choice before one of them fails
    // here.
    EXPECT_EQ (image->getPropertyChoices ("allowCallbacks")[5], "All Callbacks");
    EXPECT_EQ (image->getPropertyChoices ("fileName")[0], "Load new File");
}

TEST_F (DisplayComponents, TheSliderPackRangeKeepsMaxAtLeastMinAndResetUsesTheDefault)
{
    auto* pack = addClosed<C::ScriptSliderPack> ("P");
    // The data is fetched once and read after each change, so the properties must act on this same
    // object.
    auto& data = pack->getSliderPackData();

    pack->changeProperty ("min", 1);
    // A maximum of 0 lies below the minimum of 1, so it is raised to 1 and the range becomes 1 to
    // 1 instead of turning upside down.
    pack->changeProperty ("max", 0);
    EXPECT_EQ (data.getMinimum(), 1.0);
    EXPECT_EQ (data.getMaximum(), 1.0);

    // Opens the range to 1 to 10 before the next values are set, so that both the default of 4 and
    // the 9 given to one slider lie inside it.
    pack->changeProperty ("max", 10);
    pack->changeProperty ("stepSize", 1);
    pack->changeProperty ("defaultValue", 4);
    pack->changeProperty ("flashActive", false);
    pack->changeProperty ("showValueOverlay", false);
    // Moves one slider off the default, without notifying listeners, so the reset has an edited
    // value to replace.
    data.setValue (3, 9.0f, juce::dontSendNotification);
    pack->resetToDefaultValue();

    // The reset writes 4 to the whole pack, not only to slider 3.
    for (int i = 0; i < data.getNumSliders(); ++i)
        EXPECT_EQ (data.getValue (i), 4.0f) << i;

    // Both display switches were turned off through properties and must show in the data; the
    // reset leaves them off.
    EXPECT_FALSE (data.isFlashActive());
    EXPECT_FALSE (data.isValueOverlayShown());
}

TEST_F (DisplayComponents, ResetsOfTheTableAndAnUnconnectedWaveform)
{
    auto* table = addClosed<C::ScriptTable> ("T");
    // Lifts the start of the curve to 0.8. Together with the point added next, the reset has to
    // move a point back and also remove one.
    table->getTable().setTablePoint (0, 0.0f, 0.8f, 0.5f);
    table->getTable().addTablePoint (0.5f, 0.1f);
    // Makes sure the edit took effect, since otherwise the check for 0 after the reset would prove
    // nothing.
    ASSERT_NEAR (table->getTableValue (0), 0.8f, 1e-4);

    table->resetToDefaultValue();
    EXPECT_TRUE (table->getTable().isDefaultGraph());
    EXPECT_NEAR (table->getTableValue (0), 0.0f, 1e-4);
    // The default graph is a straight rising line over 128 steps, so index 64 reads 64 / 128 =
    // 0.5.
    EXPECT_NEAR (table->getTableValue (64), 64.0f / 128.0f, 1e-4);

    auto* wave = addClosed<C::ScriptAudioWaveform> ("W");
    // The exported state as text is compared before and after, so a change to any exported
    // property would show, not just one to the value.
    const auto before = wave->exportAsValueTree().toXmlString();
    wave->resetToDefaultValue();
    EXPECT_EQ (wave->exportAsValueTree().toXmlString(), before);
    EXPECT_EQ ((double) wave->getValue(), 0.0);
}

TEST_F (DisplayComponents, SetImageFileLoadsFromThePoolAndAnEmptyNameClears)
{
    auto* image = addClosed<C::ScriptImage> ("I");

    // A name no pool holds: no image, but the name is kept for the user to mend.
    image->setImageFile ("{PROJECT_FOLDER}missing.png", false);
    EXPECT_FALSE (image->hasImage());
    EXPECT_EQ (image->getPropertyValue ("fileName").toString(), "{PROJECT_FOLDER}missing.png");
    // The value text of an image is its file name, even when no image was loaded.
    EXPECT_EQ (image->getValueText(), "{PROJECT_FOLDER}missing.png");

    image->setImageFile ("", false);
    EXPECT_FALSE (image->hasImage());
    EXPECT_EQ (image->getPropertyValue ("fileName").toString(), "");

    // The setter must write through to the property, not only change what is drawn.
    image->setAlpha (0.5);
    EXPECT_EQ ((double) image->getPropertyValue ("alpha"), 0.5);
}

TEST_F (DisplayComponents, TheFloatingTileDescriptionStartsEmptyAndTakesTypeAndData)
{
    auto* tile = addClosed<C::ScriptFloatingTile> ("F");
    // The content object starts without any keys; true puts the JSON on one line, so it can be
    // compared with "{}".
    EXPECT_EQ (juce::JSON::toString (tile->getContentData(), true), "{}");

    tile->changeProperty ("ContentType", "Keyboard");
    // This data brings its own "Type", which competes with the content type set just above. The
    // result keeps "Kept" and not "Keyboard", so a key in the data wins.
    tile->changeProperty ("Data", "{\"KeyWidth\": 20, \"Type\": \"Kept\"}");
    EXPECT_EQ (tile->getContentData()["KeyWidth"], juce::var (20));
    EXPECT_EQ (tile->getContentData()["Type"].toString(), "Kept") << "the data object is merged last";

    // Broken JSON merges nothing and keeps what was there.
    tile->changeProperty ("Data", "{ broken");
    EXPECT_EQ (tile->getContentData()["KeyWidth"], juce::var (20));
    // The property and the content part ways here: the property stores the broken text as typed,
    // while the content still holds the last data that parsed.
    EXPECT_EQ (tile->getPropertyValue ("Data").toString(), "{ broken");

    tile->setValue (7);
    EXPECT_EQ ((int) tile->getValue(), 7);
}

TEST_F (DisplayComponents, TheViewportSplitsItsItemsIntoRows)
{
    auto* viewport = addClosed<C::ScriptedViewport> ("V");
    // The blank line in the middle is kept as a row of its own, so later rows keep their index,
    // but the final line break adds no fifth row.
    viewport->changeProperty ("items", "one\ntwo\n\nfour\n");
    EXPECT_EQ (viewport->getItemList(), juce::StringArray ({ "one", "two", "", "four" }));

    viewport->changeProperty ("defaultValue", 2);
    // The value is read only after the reset, which copies the default of 2 into it.
    viewport->resetToDefaultValue();
    EXPECT_EQ ((int) viewport->getValue(), 2);
}

TEST_F (DisplayComponents, ModuleChoicesOnlyForAMidiScriptProcessor)
{
    // An effect script: no module choices for its tables or packs.
    JavascriptMasterEffect fx (&mc, "fx");
    // The content of the effect's own script, not the fixture's content().
    auto& c = *fx.getScriptingContent();
    c.setAllowGuiCreation (true);

    // The three pointers have different types, so the list spells out the common base class for
    // the loop.
    for (auto* comp : std::initializer_list<C::ScriptComponent*> { c.addComponent<C::ScriptTable> ("T", 0, 0), c.addComponent<C::ScriptSliderPack> ("P", 0, 0),
                                                                   c.addComponent<C::ScriptAudioWaveform> ("W", 0, 0) })
        EXPECT_TRUE (comp->getPropertyChoices ("processorId").isEmpty()) << comp->getObjectName().toString();
}

namespace
{
using DisplayComponentsInSynth = ScriptInRootFixture;
}

TEST_F (DisplayComponentsInSynth, AMidiScriptOffersTheModulesOfItsSynthThatHoldTheData)
{
    // This script sits inside a synth, which is what gives its components modules to choose from.
    auto& c = *script->getScriptingContent();
    c.setAllowGuiCreation (true);

    // The script itself holds tables, packs and audio files.
    auto* table = c.addComponent<ScriptingApi::Content::ScriptTable> ("T", 0, 0);
    auto* pack = c.addComponent<ScriptingApi::Content::ScriptSliderPack> ("P", 0, 0);
    auto* wave = c.addComponent<ScriptingApi::Content::ScriptAudioWaveform> ("W", 0, 0);

    // Tests for membership only, as the synth may offer other modules that hold the same kind of
    // data. The script counts as one of them and appears under its own name.
    EXPECT_TRUE (table->getPropertyChoices ("processorId").contains ("Script"));
    EXPECT_TRUE (pack->getPropertyChoices ("processorId").contains ("Script"));
    EXPECT_TRUE (wave->getPropertyChoices ("processorId").contains ("Script"));
    // Ends the creation phase, so it comes after the last addComponent.
    c.finishInitialisation();
}
