// The look-and-feel that lets a script draw the engine's widgets: what each hook describes,
// what a script's drawing does to the widget, and the engine's drawing without a script.

#include "scripting/ProbedScriptProcessor.h"
#include "support/ComponentImages.h"
#include "support/DesktopWindows.h"
#include "support/TestSynths.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
using Laf = ScriptingObjects::ScriptedLookAndFeel::Laf;

// Every hook the look-and-feel asks for, each storing its description in seen and filling red.
const char* const slafTestHooks[] = { "drawRotarySlider",
                                      "drawLinearSlider",
                                      "drawToggleButton",
                                      "drawDialogButton",
                                      "drawComboBox",
                                      "drawPopupMenuBackground",
                                      "drawPopupMenuItem",
                                      "drawScrollbar",
                                      "drawAlertWindow",
                                      "drawNumberTag",
                                      "drawPresetBrowserBackground",
                                      "drawPresetBrowserColumnBackground",
                                      "drawPresetBrowserTag",
                                      "drawPresetBrowserDialog",
                                      "drawPresetBrowserListItem",
                                      "drawPresetBrowserSearchBar",
                                      "drawTablePath",
                                      "drawTablePoint",
                                      "drawTableRuler",
                                      "drawAlertWindowIcon" };

/** "name:type" for every property in order: rect, colour (a non-negative 64-bit number), int,
    double, bool, string, path. */
juce::String slafSignatureOf (const juce::var& description)
{
    juce::StringArray parts;

    // A hook that was never called leaves no object behind and gives an empty signature, which
    // matches none of the expected ones.
    if (auto* o = description.getDynamicObject())
    {
        for (const auto& p : o->getProperties())
        {
            const auto& v = p.value;
            juce::String type = "?";

            // All four entries must be doubles. An array holding integers matches no branch and
            // stays "?", so a rectangle written with whole-number coordinates fails the
            // comparison.
            if (v.isArray() && v.size() == 4 && v[0].isDouble() && v[1].isDouble() && v[2].isDouble() && v[3].isDouble())
                type = "rect";
            else if (v.isInt64())
                type = static_cast<juce::int64> (v) >= 0 ? "colour" : "negative";
            else if (v.isBool())
                type = "bool";
            else if (v.isInt())
                type = "int";
            else if (v.isDouble())
                type = "double";
            else if (v.isString())
                type = "string";
            else if (auto* obj = dynamic_cast<ApiClass*> (v.getObject()))
                type = obj->getDisplayName().toLowerCase();

            parts.add (p.name.toString() + ":" + type);
        }
    }

    return parts.joinIntoString (" ");
}

/** Records every text box style a slider is given. */
struct SlafRecordingSlider : public juce::Slider
{
    // Starts with a text box below the knob, so a later NoTextBox in the list can only come from
    // the drawing code.
    SlafRecordingSlider() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow) {}

    // JUCE calls this when the text box style changes as well as when the look-and-feel does.
    // Reading the position here also catches a style that is replaced a moment later within the
    // same draw call.
    void lookAndFeelChanged() override
    {
        juce::Slider::lookAndFeelChanged();
        positions.add (getTextBoxPosition());
    }

    juce::Array<juce::Slider::TextEntryBoxPosition> positions;
};

// The script and the look-and-feel under test meet only in the controller: the script creates its
// global object there, and laf finds the registered functions through it. Until a test compiles a
// script, laf has no script object to use.
struct ScriptedLaf : public ::testing::Test
{
    ScriptedLaf() { mc.root = &root; }

    // Runs before any member is destroyed. The controller is declared first and outlives the
    // script, so it must drop the scripted object while the script still exists.
    ~ScriptedLaf() override { mc.setCurrentScriptLookAndFeel (nullptr); }

    /** Compiles an interface script that creates the object, then the extra code. */
    void compileWith (const juce::String& code)
    {
        // Each compile starts with a fresh, empty seen object, so nothing recorded by an earlier
        // script in the same test is left over.
        script.setCode (onInit, "const var laf = Engine.createGlobalScriptLookAndFeel();\nvar seen = {};\n" + code);
        ASSERT_TRUE (compileAndWait (script).r.wasOk());
    }

    /** Registers a recorder under every hook name. */
    void compileRecorders (const juce::String& extra = {})
    {
        juce::String code;

        // The loop writes one registration per name. For "drawComboBox" the function stores its
        // description as seen.drawComboBox and then fills its graphics red.
        for (auto* hook : slafTestHooks)
            code << "laf.registerFunction(\"" << hook << "\", function(g, obj) { seen." << hook << " = obj; g.fillAll(0xffff0000); });\n";

        compileWith (code + extra);
    }

    // Reads the last description stored under that name, since a later call to the same hook
    // overwrites the earlier one. A hook that has not run gives an undefined value.
    juce::var seen (const char* hook) { return script.getScriptEngine()->evaluate (juce::String ("seen.") + hook); }

    // The order of these members matters: the others take the controller's address, and the
    // graphics context draws into the image declared just before it.
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor script { &mc, "Interface" };
    Laf laf { &mc };
    juce::Image image { juce::Image::ARGB, 40, 40, true };
    juce::Graphics g { image };
};
} // namespace

TEST_F (ScriptedLaf, DescriptionsHaveTheirPropertiesInOrderAndType)
{
    if (! canOpenDesktopWindows())
        GTEST_SKIP() << "an alert window needs a display";

    compileRecorders();

    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    juce::ToggleButton toggle ("t");
    juce::TextButton dialogButton ("d");
    juce::ComboBox box;
    juce::ScrollBar scrollbar (true);
    juce::AlertWindow window ("Title", "message", juce::MessageBoxIconType::NoIcon);
    juce::TextLayout layout;
    juce::Component browser;
    TableEditor editor;
    juce::Path path;
    path.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);

    for (auto* c : std::initializer_list<juce::Component*> { &rotary, &linear, &toggle, &dialogButton, &box, &scrollbar, &browser, &editor })
        c->setBounds (0, 0, 40, 40);

    // The hooks are called directly, without painting a widget. What they draw lands in the
    // fixture's image and is ignored here, since only the stored descriptions count.
    laf.drawRotarySlider (g, 0, 0, 40, 40, 0.5f, 0.0f, 1.0f, rotary);
    laf.drawLinearSlider (g, 0, 0, 40, 40, 20.0f, 0.0f, 40.0f, juce::Slider::LinearHorizontal, linear);
    laf.drawToggleButton (g, toggle, false, false);
    laf.drawButtonBackground (g, dialogButton, juce::Colours::red, false, false);
    laf.drawComboBox (g, 40, 40, false, 0, 0, 10, 10, box);
    laf.drawPopupMenuBackground (g, 40, 40);
    laf.drawPopupMenuItem (g, { 0, 0, 40, 20 }, false, true, false, false, false, "item", "", nullptr, nullptr);
    laf.drawScrollbar (g, scrollbar, 0, 0, 10, 40, true, 5, 10, false, false);
    laf.drawAlertBox (g, window, { 0, 0, 10, 10 }, layout);
    laf.drawNumberTag (g, juce::Colours::red, { 0, 0, 20, 20 }, 3, 14, 1);
    laf.drawPresetBrowserBackground (g, &browser);
    laf.drawPresetBrowserColumnBackground (g, { 0, 0, 40, 40 }, "empty");
    laf.drawPresetBrowserTag (g, false, true, false, "tag", { 0, 0, 20, 10 });
    laf.drawPresetBrowserDialog (g, { 0, 0, 40, 40 }, { 0, 0, 20, 10 }, "title", "command");
    laf.drawPresetBrowserListItem (g, 1, 2, "preset", { 0, 0, 40, 10 }, true, false, false);
    laf.drawPresetBrowserSearchBar (g, { 0, 0, 40, 20 });
    laf.drawTablePath (g, editor, path, { 0, 0, 40, 40 }, 2.0f);
    laf.drawTablePoint (g, editor, { 0, 0, 4, 4 }, true, false, false);
    laf.drawTableRuler (g, editor, { 0, 0, 40, 40 }, 1.0f, 0.5);
    // This one takes no graphics context: the look-and-feel makes the icon image itself, runs the
    // script's function on it and returns it.
    laf.createIcon (MessageWithIcon::Info);

    // Both strings begin with a space so they can be appended to a property list. They differ in
    // the second name: sliders, toggle buttons and combo boxes say itemColour1, while the browser
    // and table hooks say itemColour.
    const juce::String sliderColours = " bgColour:colour itemColour1:colour itemColour2:colour textColour:colour";
    const juce::String fourColours = " bgColour:colour itemColour:colour itemColour2:colour textColour:colour";

    const struct
    {
        const char* hook;
        juce::String signature;
    } cases[] = {
        { "drawRotarySlider", "id:string text:string area:rect value:double valueNormalized:double valueSuffixString:string suffix:string "
                              "skew:double min:double max:double clicked:bool hover:bool" +
                                  sliderColours },
        { "drawLinearSlider", "id:string text:string area:rect valueSuffixString:string suffix:string skew:double style:int min:double "
                              "max:double value:double valueNormalized:double valueRangeStyleMin:double valueRangeStyleMax:double "
                              "valueRangeStyleMinNormalized:double valueRangeStyleMaxNormalized:double clicked:bool hover:bool" +
                                  sliderColours },
        { "drawToggleButton", "area:rect text:string over:bool down:bool value:bool" + sliderColours },
        { "drawDialogButton", "area:rect text:string over:bool down:bool value:bool bgColour:colour textColour:colour" },
        { "drawComboBox", "area:rect text:string active:bool enabled:bool" + sliderColours },
        { "drawPopupMenuBackground", "width:int height:int" },
        { "drawPopupMenuItem", "area:rect isSeparator:bool isActive:bool isHighlighted:bool isTicked:bool hasSubMenu:bool text:string" },
        { "drawScrollbar", "area:rect handle:rect vertical:bool over:bool down:bool bgColour:colour itemColour:colour itemColour2:colour" },
        { "drawAlertWindow", "area:rect title:string" },
        { "drawNumberTag", "area:rect macroIndex:int" },
        { "drawPresetBrowserBackground", "area:rect" + fourColours },
        { "drawPresetBrowserColumnBackground", "area:rect text:string" + fourColours },
        { "drawPresetBrowserTag", "area:rect text:string blinking:bool value:bool selected:bool" + fourColours },
        { "drawPresetBrowserDialog", "area:rect labelArea:rect title:string text:string" + fourColours },
        { "drawPresetBrowserListItem", "area:rect columnIndex:int rowIndex:int text:string selected:bool" + fourColours },
        { "drawPresetBrowserSearchBar", "area:rect" + fourColours + " icon:path" },
        { "drawTablePath", "path:path area:rect lineThickness:double" + fourColours },
        { "drawTablePoint", "tablePoint:rect isEdge:bool hover:bool clicked:bool" + fourColours },
        { "drawTableRuler", "area:rect position:double lineThickness:double" + fourColours },
        { "drawAlertWindowIcon", "type:string area:rect" },
    };

    // The signature keeps the order in which the properties were added, so a property that is
    // moved, renamed or given another type fails just like a missing one.
    for (const auto& c : cases)
        EXPECT_EQ (slafSignatureOf (seen (c.hook)), c.signature) << c.hook;

    EXPECT_EQ (seen ("drawAlertWindowIcon").getProperty ("type", {}).toString(), "Info");
    // The tag was drawn for number 1 and the script gets 0, because the index passed to scripts
    // counts from zero.
    EXPECT_EQ (seen ("drawNumberTag").getProperty ("macroIndex", {}), juce::var (0));
}

TEST_F (ScriptedLaf, ScriptDrawsTheWidgetAndErrorsKeepWhatWasDrawn)
{
    // Three kinds of registration: a working function, a number where a function belongs, and a
    // function that fails halfway. In the last one the blue fill comes before the error and the
    // green fill after it is never reached.
    compileWith ("laf.registerFunction(\"drawRotarySlider\", function(g, obj) { g.setColour(0xffff0000); g.fillRect(obj.area); });\n"
                 "laf.registerFunction(\"drawComboBox\", 42);\n"
                 "laf.registerFunction(\"drawToggleButton\", function(g, obj) { g.fillAll(0xff0000ff); err(\"x\"); g.fillAll(0xff00ff00); });\n");

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&laf);
    knob.setBounds (0, 0, 30, 30);
    const auto knobImage = paintOf (knob);
    EXPECT_EQ (knobImage.getPixelAt (15, 15), juce::Colours::red);
    // This corner is about 18 pixels from the centre, outside any circle that fits the 30 by 30
    // slider. Red here shows that obj.area covers the whole widget and that no round knob was
    // drawn instead.
    EXPECT_EQ (knobImage.getPixelAt (2, 28), juce::Colours::red) << "the slider shows only the replayed drawing";

    juce::ToggleButton toggle ("t");
    toggle.setLookAndFeel (&laf);
    toggle.setBounds (0, 0, 30, 30);
    EXPECT_EQ (paintOf (toggle).getPixelAt (15, 15), juce::Colour (0xff0000ff)) << "the fill before the error, no fallback over it";

    // A number under "drawComboBox": the engine's drawing.
    GlobalTovelLookAndFeel engineLook;
    juce::ComboBox box;
    box.addItem ("one", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    box.setBounds (0, 0, 60, 20);

    juce::Image a (juce::Image::ARGB, 60, 20, true), b (juce::Image::ARGB, 60, 20, true);
    {
        // Both calls get the same arguments, so any difference between the images comes from the
        // look-and-feel. The contexts end with this scope, before the pixels are compared.
        juce::Graphics ga (a), gb (b);
        laf.drawComboBox (ga, 60, 20, false, 40, 0, 20, 20, box);
        engineLook.drawComboBox (gb, 60, 20, false, 40, 0, 20, 20, box);
    }

    bool same = true;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            same = same && a.getPixelAt (x, y) == b.getPixelAt (x, y);

    EXPECT_TRUE (same);
    // Two blank images would also be equal, so a pixel in the middle of the box must have been
    // drawn for the comparison to mean anything.
    EXPECT_NE (a.getPixelAt (30, 10), juce::Colours::transparentBlack) << "the engine drew something";
    knob.setLookAndFeel (nullptr);
    toggle.setLookAndFeel (nullptr);
}

TEST_F (ScriptedLaf, SliderAndScrollbarValues)
{
    compileRecorders();

    juce::Slider rotary (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    rotary.setRange (20.0, 20000.0);
    // The skew puts 1000 at the middle of the knob's travel, yet the script gets the plain linear
    // share: 980 / 19980, about 0.049, and not the 0.5 passed as the position.
    rotary.setSkewFactorFromMidPoint (1000.0);
    rotary.setValue (1000.0, juce::dontSendNotification);
    laf.drawRotarySlider (g, 0, 0, 40, 40, 0.5f, 0.0f, 1.0f, rotary);

    const auto r = seen ("drawRotarySlider");
    EXPECT_DOUBLE_EQ (static_cast<double> (r["valueNormalized"]), (1000.0 - 20.0) / 19980.0) << "not the skewed position";
    EXPECT_DOUBLE_EQ (static_cast<double> (r["min"]), 20.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (r["max"]), 20000.0);

    juce::Slider linear (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    linear.setRange (0.0, 10.0);
    laf.drawLinearSlider (g, 0, 0, 40, 40, 20.0f, 0.0f, 40.0f, juce::Slider::LinearHorizontal, linear);

    const auto l = seen ("drawLinearSlider");
    EXPECT_DOUBLE_EQ (static_cast<double> (l["valueRangeStyleMin"]), 0.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (l["valueRangeStyleMax"]), 1.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (l["valueRangeStyleMinNormalized"]), 0.0);
    // The range is 0 to 10, so the upper value of 1 becomes (1 - 0) / 10 = 0.1.
    EXPECT_DOUBLE_EQ (static_cast<double> (l["valueRangeStyleMaxNormalized"]), 0.1);

    juce::ScrollBar bar (true);
    laf.drawScrollbar (g, bar, 2, 3, 10, 100, true, 20, 30, false, false);
    // The handle's start is an offset along the bar. Upright, 20 is added to y: 3 + 20 = 23, with
    // the bar's width of 10 and a length of 30. Lying down, it is added to x: 2 + 20 = 22, and the
    // length becomes the width.
    EXPECT_EQ (juce::JSON::toString (seen ("drawScrollbar")["handle"], true), "[2.0, 23.0, 10.0, 30.0]");
    laf.drawScrollbar (g, bar, 2, 3, 100, 10, false, 20, 30, false, false);
    EXPECT_EQ (juce::JSON::toString (seen ("drawScrollbar")["handle"], true), "[22.0, 3.0, 30.0, 10.0]");
}

TEST_F (ScriptedLaf, ComboBoxTextsAndHiddenLabels)
{
    compileWith ("laf.registerFunction(\"drawComboBox\", function(g, obj) { seen.drawComboBox = obj; });\n");

    // Neither case selects an item. A box with items shows the text for no selection. One without
    // items shows the text for no choices and is reported as not enabled, although the test never
    // disables it.
    struct Case
    {
        bool withItems;
        const char* text;
        bool enabled;
    } cases[] = { { true, "Nothing", true }, { false, "No choices", false } };

    for (const auto& c : cases)
    {
        juce::ComboBox box;
        box.setTextWhenNothingSelected ("Nothing");
        box.setTextWhenNoChoicesAvailable ("No choices");

        if (c.withItems)
            box.addItemList ({ "a", "b" }, 1);

        box.setLookAndFeel (&laf);
        box.setBounds (0, 0, 60, 20);
        laf.drawComboBox (g, 60, 20, false, 0, 0, 10, 10, box);

        const auto d = seen ("drawComboBox");
        EXPECT_EQ (d["text"].toString(), c.text);
        EXPECT_EQ (d["active"], juce::var (false));
        EXPECT_EQ (d["enabled"], juce::var (c.enabled));

        // The combo box's own label is its first child. Children are painted over their parent, so
        // a visible label would put its text on top of what the script drew.
        auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (0));
        ASSERT_NE (label, nullptr);
        EXPECT_FALSE (label->isVisible()) << "the script draws the text";
        box.setLookAndFeel (nullptr);
    }
}

TEST_F (ScriptedLaf, RotaryDrawsDropTheTextBoxOnceTheObjectExists)
{
    // Painted before any script was compiled. With no scripted object the style may change to
    // whatever the engine's knob wants, but NoTextBox must never appear.
    SlafRecordingSlider before;
    before.setLookAndFeel (&laf);
    before.setBounds (0, 0, 40, 40);
    paintOf (before);
    EXPECT_FALSE (before.positions.contains (juce::Slider::NoTextBox)) << "no scripted object yet";
    before.setLookAndFeel (nullptr);

    // Creates the scripted object but registers nothing for rotary sliders. The next draw
    // therefore removes the text box and then falls back to the engine's knob.
    compileWith ("laf.registerFunction(\"drawComboBox\", function(g, obj) {});\n");

    // Never given the look-and-feel, so its list holds only the changes made by the draw call.
    // That is why the first entry can be checked.
    SlafRecordingSlider unregistered;
    laf.drawRotarySlider (g, 0, 0, 40, 40, 0.5f, 0.0f, 1.0f, unregistered);
    ASSERT_FALSE (unregistered.positions.isEmpty());
    EXPECT_EQ (unregistered.positions.getFirst(), juce::Slider::NoTextBox) << "first the text box goes";
    EXPECT_EQ (unregistered.getTextBoxPosition(), juce::Slider::TextBoxRight) << "then the engine's knob sets its own";

    // With a function registered there is no fallback to set a style afterwards, so the removed
    // text box stays removed.
    compileWith ("laf.registerFunction(\"drawRotarySlider\", function(g, obj) {});\n");
    SlafRecordingSlider registered;
    laf.drawRotarySlider (g, 0, 0, 40, 40, 0.5f, 0.0f, 1.0f, registered);
    EXPECT_EQ (registered.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST_F (ScriptedLaf, NumberTagsAlertIconsAndMarkdownStyle)
{
    // The functions read flags from seen, so the test can change their behaviour between calls
    // without compiling again. The icon function writes to obj.type, and the look-and-feel reads
    // that property back after the drawing.
    compileWith ("laf.registerFunction(\"drawNumberTag\", function(g, obj) { probe(\"tag\"); seen.tag = obj; g.fillAll(0xffff0000); });\n"
                 "laf.registerFunction(\"drawAlertWindowIcon\", function(g, obj) {\n"
                 "  g.fillAll(0xffff0000);\n"
                 "  if (obj.area[2] > 0 && seen.removeIcon) obj.type = -1;\n"
                 "});\n"
                 "laf.registerFunction(\"getAlertWindowMarkdownStyleData\", function(obj) {\n"
                 "  if (seen.nanSize) obj.fontSize = Math.sqrt(-1);\n"
                 "  return seen.returnIt ? obj : undefined;\n"
                 "});\n");

    // The probe call is the evidence here: an empty probe list shows that the script's function
    // did not run, whatever the badge looks like.
    laf.drawNumberTag (g, juce::Colours::green, { 0, 0, 20, 20 }, 3, 14, -1);
    EXPECT_TRUE (script.getProbes().isEmpty()) << "-1 is always the default badge";
    laf.drawNumberTag (g, juce::Colours::green, { 0, 0, 20, 20 }, 3, 14, 3);
    EXPECT_EQ (script.getProbes(), juce::StringArray ("tag"));
    EXPECT_EQ (seen ("tag")["macroIndex"], juce::var (2));

    const auto info = laf.createIcon (MessageWithIcon::Info);
    ASSERT_TRUE (info.isValid()) << "\"Info\" left alone keeps the drawn image";
    EXPECT_EQ (info.getPixelAt (info.getWidth() / 2, info.getHeight() / 2), juce::Colours::red);

    // The function still fills the image red, but type -1 wins over the drawing and an invalid
    // image comes back.
    script.getScriptEngine()->evaluate ("seen.removeIcon = true");
    EXPECT_FALSE (laf.createIcon (MessageWithIcon::Info).isValid()) << "type -1: no icon";

    // A plain instance of the base methods supplies the values that the scripted style has to
    // match when the script changes nothing.
    MessageWithIcon::LookAndFeelMethods defaults;
    const auto defaultStyle = defaults.getAlertWindowMarkdownStyleData();
    EXPECT_EQ (defaultStyle.fontSize, 14.0f);
    EXPECT_EQ (defaultStyle.textColour, juce::Colours::white.withAlpha (0.8f));

    auto nothing = laf.getAlertWindowMarkdownStyleData();
    EXPECT_EQ (nothing.fontSize, 14.0f) << "nothing returned: the default style";
    EXPECT_EQ (nothing.textColour, defaultStyle.textColour);

    // The function now hands back the object it was given, so the style travels to the script and
    // back. The font size and all four colours must survive the trip, including the partly
    // transparent text colour.
    script.getScriptEngine()->evaluate ("seen.returnIt = true");
    auto same = laf.getAlertWindowMarkdownStyleData();
    EXPECT_EQ (same.fontSize, 14.0f);
    EXPECT_EQ (same.textColour, defaultStyle.textColour);
    EXPECT_EQ (same.linkColour, defaultStyle.linkColour);
    EXPECT_EQ (same.codeColour, defaultStyle.codeColour);
    EXPECT_EQ (same.headlineColour, defaultStyle.headlineColour);

    // The alert's message is laid out and sized with it.
    script.getScriptEngine()->evaluate ("seen.nanSize = true");
    // The returnIt flag is still set, so the object comes back with the square root of -1 as its
    // size. The result must be 0, not a NaN that would spread into the layout.
    EXPECT_EQ (laf.getAlertWindowMarkdownStyleData().fontSize, 0.0f) << "a size that is no number counts as none";
}

TEST_F (ScriptedLaf, ColourSourcesByWidget)
{
    compileRecorders();

    // Four opaque colours that differ only in their last digit, so a wrong match shows which
    // colour id a property was read from.
    const juce::Colour c1 (0xff000001), c2 (0xff000002), c3 (0xff000003), c4 (0xff000004);

    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    // The ids do not follow the order of the properties: the one ending in 35 feeds the
    // background, 33 and 34 the item colours and 36 the text. The casts are needed because
    // setColour takes a signed int.
    slider.setColour ((int) 0xff123535u, c1);
    slider.setColour ((int) 0xff123533u, c2);
    slider.setColour ((int) 0xff123534u, c3);
    slider.setColour ((int) 0xff123536u, c4);
    laf.drawRotarySlider (g, 0, 0, 40, 40, 0.5f, 0.0f, 1.0f, slider);

    juce::ScrollBar bar (true);
    bar.setColour (0x1000300, c1);
    bar.setColour (0x1000400, c2);
    bar.setColour (0x1000401, c3);
    laf.drawScrollbar (g, bar, 0, 0, 10, 40, true, 5, 10, false, false);

    TableEditor editor;
    editor.setColour (0x400, c1);
    // Here too the order is not numeric: 0x402 feeds itemColour and 0x401 feeds itemColour2.
    editor.setColour (0x402, c2);
    editor.setColour (0x401, c3);
    editor.setColour (0x403, c4);
    laf.drawTablePoint (g, editor, { 0, 0, 4, 4 }, false, false, false);

    // This hook gets no widget whose colours it could read, so its four colours are fixed ones,
    // checked as literal values in the table.
    laf.drawPresetBrowserColumnBackground (g, { 0, 0, 40, 40 }, {});

    // Descriptions carry colours as non-negative 64-bit numbers. Opaque red is 4294901760, too
    // large for a signed 32-bit int, so the expected values are widened the same way.
    const auto argb = [] (juce::Colour c) { return juce::var (static_cast<juce::int64> (c.getARGB())); };

    const struct
    {
        const char* hook;
        const char* item;
        // Ordered as background, item, second item and text colour. An empty entry means the
        // description lacks that property, as with the text colour of a scrollbar.
        juce::var expected[4];
    } cases[] = {
        { "drawRotarySlider", "itemColour1", { argb (c1), argb (c2), argb (c3), argb (c4) } },
        { "drawScrollbar", "itemColour", { argb (c1), argb (c2), argb (c3), {} } },
        { "drawTablePoint", "itemColour", { argb (c1), argb (c2), argb (c3), argb (c4) } },
        { "drawPresetBrowserColumnBackground",
          "itemColour",
          { argb (juce::Colour (0x00000000)), argb (juce::Colour (0xffffa8a8)), argb (juce::Colours::black.withAlpha (0.7f)),
            argb (juce::Colours::white.withAlpha (0.9f)) } },
    };

    for (const auto& c : cases)
    {
        const auto d = seen (c.hook);
        const char* names[] = { "bgColour", c.item, "itemColour2", "textColour" };

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (d[names[i]], c.expected[i]) << c.hook << " " << names[i];
    }
}

TEST_F (ScriptedLaf, WithoutScriptObjectDrawsLikeItsBase)
{
    // No script is compiled in this test, so the controller has no scripted object and drawing
    // should match this engine look-and-feel pixel for pixel.
    GlobalTovelLookAndFeel base;

    // Takes its bounds from the first image alone, so both must have the same size. The widgets
    // compared are all set to 80 by 24 for that reason.
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    juce::ToggleButton t1 ("toggle"), t2 ("toggle");
    juce::Slider s1 (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), s2 (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    t1.setLookAndFeel (&laf);
    t2.setLookAndFeel (&base);
    s1.setLookAndFeel (&laf);
    s2.setLookAndFeel (&base);

    // The casts give the braced list a single element type. Without them the buttons and sliders
    // would have different pointer types and the loop would not compile.
    for (juce::Component* c : { (juce::Component*) &t1, (juce::Component*) &t2, (juce::Component*) &s1, (juce::Component*) &s2 })
        c->setBounds (0, 0, 80, 24);

    EXPECT_TRUE (same (paintOf (t1), paintOf (t2)));
    EXPECT_TRUE (same (paintOf (s1), paintOf (s2)));

    // Fonts are the exception to following the base: even without a script, the combo box and
    // popup menu use JUCE's default font, which a default-constructed Font stands for here.
    const juce::Font toolkitDefault;
    juce::ComboBox box;
    EXPECT_EQ (laf.getComboBoxFont (box).getTypefaceName(), toolkitDefault.getTypefaceName());
    EXPECT_EQ (laf.getPopupMenuFont().getHeight(), toolkitDefault.getHeight());
    EXPECT_NE (laf.getPopupMenuFont().getTypefaceName(), base.getPopupMenuFont().getTypefaceName()) << "not the base's font";

    for (juce::Component* c : { (juce::Component*) &t1, (juce::Component*) &t2, (juce::Component*) &s1, (juce::Component*) &s2 })
        c->setLookAndFeel (nullptr);
}
