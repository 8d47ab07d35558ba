// The methods with which an interface script builds, finds, nests and links its controls, as a
// script calls them.

#include "ScriptContentFixture.h"

#include <limits>

using namespace velmora::test;
using namespace tovel;

namespace
{
using InterfaceBuilding = ScriptContentFixture;
} // namespace

// The script does all its work while it is compiled and reports through probe(), one entry per
// call in call order. The C++ side then compares those entries and looks at the resulting parent
// links directly.
TEST_F (InterfaceBuilding, AScriptBuildsFindsAndNestsItsControls)
{
    // The global position adds up the chain of parents: Knob 10 + Inner 100 + Outer 5 = 115. With
    // Inner moved to 2147483647 the sum no longer fits an int, and the result stays at that
    // maximum instead of wrapping to a negative number. Making Outer a child of Inner would close
    // a loop, so it is refused and the parent property reads back empty.
    ASSERT_TRUE (compileInit ("const tile = Content.addFloatingTile(\"T\");\n"
                              "probe(\"tile \" + tile.get(\"x\") + \",\" + tile.get(\"y\"));\n"
                              "const outer = Content.addPanel(\"Outer\", 5, 0);\n"
                              "const inner = Content.addPanel(\"Inner\", 100, 0);\n"
                              "const knob = Content.addKnob(\"Knob\", 10, 0);\n"
                              "inner.set(\"parentComponent\", \"Outer\");\n"
                              "knob.set(\"parentComponent\", \"Inner\");\n"
                              "probe(\"global \" + knob.getGlobalPositionX());\n"
                              "outer.set(\"parentComponent\", \"Inner\");\n"
                              "probe(\"outer parent '\" + outer.get(\"parentComponent\") + \"'\");\n"
                              "probe(\"two \" + typeof Content.getComponent(\"Knob\", 1));\n"
                              "probe(\"found \" + (Content.getComponent(\"Knob\") == knob));\n"
                              "knob.set(\"macroControl\", \"Macro 3\");\n"
                              "probe(\"macro \" + knob.get(\"macroControl\"));\n"
                              "const p = Content.createPath();\n"
                              "probe(\"path \" + (p.getBounds(1).length));\n"
                              "inner.set(\"x\", 2147483647);\n"
                              "probe(\"far \" + knob.getGlobalPositionX());\n")
                     .wasOk());

    // "two void" is the type of the result when getComponent is given a second argument, and
    // "found 1" is how a true comparison reads once joined to text.
    const juce::StringArray expected { "tile 0,0", "global 115", "outer parent ''", "two void", "found 1", "macro Macro 3", "path 4", "far 2147483647" };
    // Joining both lists compares content, order and count at once, and a failure prints the whole
    // sequence.
    EXPECT_EQ (script.getProbes().joinIntoString ("|"), expected.joinIntoString ("|"));

    auto* knob = component ("Knob");
    auto* outer = component ("Outer");
    ASSERT_NE (knob, nullptr);
    ASSERT_NE (outer, nullptr);
    // Macro names count from 1 and the index from 0, so "Macro 3" is index 2.
    EXPECT_EQ (knob->getMacroIndex(), 2);
    EXPECT_EQ (outer->getParentScriptComponent(), nullptr) << "a panel parented to its own child stays where it was";
    // Refusing the loop must leave the existing link from Inner to Outer in place.
    EXPECT_EQ (component ("Inner")->getParentScriptComponent(), outer);
}

TEST_F (InterfaceBuilding, SavedValuesComeBackAsTextForALabelAndAsNumbersOtherwise)
{
    auto* label = content().addComponent<Content::ScriptLabel> ("L", 0, 0);
    auto* slider = content().addComponent<Content::ScriptSlider> ("S", 0, 0);
    label->set ("saveInPreset", true);

    juce::ValueTree preset ("Content");

    // Both controls get the same text "12", so any difference after restoring comes from the kind
    // of component and not from the saved data. The ids repeat the component names given above.
    for (const auto* id : { "L", "S" })
    {
        juce::ValueTree control ("Control");
        control.setProperty ("type", juce::String (id) == "L" ? "ScriptLabel" : "ScriptSlider", nullptr);
        control.setProperty ("id", id, nullptr);
        control.setProperty ("value", "12", nullptr);
        preset.appendChild (control, nullptr);
    }

    content().restoreFromValueTree (preset);
    EXPECT_TRUE (label->getValue().isString());
    EXPECT_EQ (label->getValue().toString(), "12");
    // The type needs its own check, because a var holding the text "12" would also convert to 12.0
    // on the next line.
    EXPECT_FALSE (slider->getValue().isString());
    EXPECT_EQ ((double) slider->getValue(), 12.0);
}

TEST_F (InterfaceBuilding, ACaptionIsABoldLabelAboveItsControl)
{
    // Creation has to be allowed for addCaption to return a label; finishInitialisation() at the
    // end of the test closes that phase.
    content().setAllowGuiCreation (true);
    auto* knob = content().addComponent<Content::ScriptSlider> ("Speed", 40, 100);
    knob->set ("width", 90);

    auto* caption = content().addCaption ("SpeedCaption", *knob, "Speed");
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (content().getComponentWithName ("SpeedCaption"), caption);

    struct Case
    {
        const char* id;
        juce::var expected;
    };

    // Place and width come from the knob: x 40 and width 90 are taken over, and y is the knob's
    // 100 less the caption's own height of 20, which gives 80.
    const Case cases[] = {
        { "x", 40 },
        { "y", 80 },
        { "width", 90 },
        { "height", 20 },
        { "text", "Speed" },
        { "alignment", "left" },
        { "fontName", "Oxygen" },
        { "fontStyle", "Bold" },
        { "editable", false },
        { "multiline", false },
        { "saveInPreset", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (caption->getPropertyValue (c.id), c.expected) << c.id;

    // A control a script placed at the top of the coordinate range: the caption stays above it
    // instead of wrapping round to the bottom.
    auto* high = content().addComponent<Content::ScriptSlider> ("High", 0, 0);
    high->set ("y", (juce::int64) std::numeric_limits<int>::min());
    auto* highCaption = content().addCaption ("HighCaption", *high, "High");
    ASSERT_NE (highCaption, nullptr);
    // Twenty above -2147483648 does not fit an int, so the caption ends at the same y as its
    // control.
    EXPECT_EQ ((int) highCaption->getPropertyValue ("y"), std::numeric_limits<int>::min());

    content().finishInitialisation();
    // The knob is still valid and the name is new, so the ended initialisation is what makes this
    // call return null.
    EXPECT_EQ (content().addCaption ("Late", *knob, "Late"), nullptr) << "only while onInit runs";
}
