// The JSON editor window: applying with F5 or "Apply" to a callback or to a tile's panel, the
// refusals that leave the panel as it was, the hint after late edits and the layout.

#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/FloatingTileContainer.h"
#include "ui/tiles/JSONEditor.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Starts from a panel titled "Old", so a refused edit shows as an unchanged title and an applied
// one as a new title.
struct EditedTile : public ::testing::Test
{
    EditedTile() { tile.setSize (300, 200); }

    // Asks the tile at each call, since the tile can swap its panel and a kept reference would
    // then dangle. The tile must have a panel, as the pointer is not checked.
    FloatingTileContent& panel() { return *tile.getCurrentFloatingPanel(); }
    // The dynamic_cast crosses from the content interface to the component side of the same
    // object, which is what the editor's constructor takes.
    juce::Component& panelComponent() { return *dynamic_cast<juce::Component*> (tile.getCurrentFloatingPanel()); }

    static bool f5 (JSONEditor& editor) { return editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)); }

    // Declared before the tile, so it is in place when the tile is built and outlives it.
    ScriptedUserInteraction user;
    FloatingTile tile { nullptr, nullptr, juce::JSON::parse (R"({"Type": "Spacer", "Title": "Old"})") };
};
} // namespace

TEST_F (EditedTile, F5AppliesAnObjectAndTheTileLaysItselfOutAgain)
{
    JSONEditor editor (&panelComponent());
    EXPECT_TRUE (editor.getDocument().getAllContent().contains ("\"Old\"")) << "it opens with the panel's properties";
    // Makes sure the panel is visible at first; otherwise the hidden state checked below would
    // prove nothing about the fold.
    ASSERT_TRUE (panelComponent().isVisible());

    // "Folded" is given as the number 1, not as true, and must still count as folded.
    editor.getDocument().replaceAllContent (R"({"Type": "Spacer", "Title": "New", "LayoutData": {"Folded": 1}})");
    EXPECT_TRUE (f5 (editor));
    EXPECT_EQ (panel().getTitleToShow(), "New");
    EXPECT_TRUE (tile.getLayoutData().isFolded());
    EXPECT_FALSE (panelComponent().isVisible()) << "the tile refreshed its layout: a folded panel is hidden";
    EXPECT_TRUE (user.requests.empty());
}

TEST_F (EditedTile, TextThatIsNoObjectIsRefusedAndChangesNothing)
{
    // An unclosed object, two valid JSON values that are no objects, and an empty text: being
    // parseable is not enough.
    for (const char* text : { "{", "[1, 2]", "5", "" })
    {
        SCOPED_TRACE (text);
        user.requests.clear();
        JSONEditor editor (&panelComponent());
        editor.getDocument().replaceAllContent (text);

        // The key counts as handled even when the text is refused, so F5 does not travel on to
        // another handler.
        EXPECT_TRUE (f5 (editor));
        // Stops the test here if no request was recorded, because the lines below index the first
        // one.
        ASSERT_EQ (user.requests.size(), 1u);
        EXPECT_EQ (user.requests[0].title, "JSON Parser Error");
        EXPECT_TRUE (user.requests[0].message.isNotEmpty());
        EXPECT_EQ (user.requests[0].iconKind, (int) UserInteraction::Error);
        EXPECT_EQ (panel().getTitleToShow(), "Old");
        EXPECT_FALSE (tile.getLayoutData().isFolded());
    }
}

TEST_F (EditedTile, OnlyF5IsTakenAndAGonePanelIsLeftAlone)
{
    JSONEditor editor (&panelComponent());

    // Keys other than F5 must come back as not handled, Return included, or they could not reach
    // whatever else wants them.
    for (const auto& key : { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::F4Key) })
        EXPECT_FALSE (editor.keyPressed (key)) << key.getTextDescription();

    editor.getDocument().replaceAllContent (R"({"Title": "New"})");
    // A triggered click is delivered through the message queue, so the title changes only once the
    // loop is pumped.
    editor.getApplyButton().triggerClick();
    pumpUntil ([&] { return panel().getTitleToShow() == "New"; });
    EXPECT_EQ (panel().getTitleToShow(), "New") << "the button applies like F5";

    tile.setContentById ("Spacer"); // the edited panel goes
    // The text is broken on purpose: an attempt to apply it would raise the parser error, so an
    // empty request list shows that the editor stopped because its panel was gone.
    editor.getDocument().replaceAllContent ("{");
    EXPECT_TRUE (f5 (editor));
    EXPECT_TRUE (user.requests.empty());
}

TEST (JSONEditor, ACallbackGetsTheTextFromF5AndApply)
{
    juce::StringArray applied;
    JSONEditor editor ("{}", [&] (const juce::String& text) { applied.add (text); });
    // An array would be refused for a panel; a callback gets the raw text with no demand for an
    // object.
    editor.getDocument().replaceAllContent ("[1]");

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x')));
    editor.getApplyButton().triggerClick();
    // F5 has added the first entry; the second arrives when the queued click is delivered.
    pumpUntil ([&] { return applied.size() == 2; });
    EXPECT_EQ (applied, juce::StringArray ({ "[1]", "[1]" }));
}

TEST (JSONEditor, TheHintComesOnlyForEditsASecondAfterTheLastApply)
{
    const auto beforeCreation = juce::Time::getMillisecondCounter();
    JSONEditor editor ("{}", [] (const juce::String&) {});
    // The two times bracket the construction. The earlier one gives the greatest age the editor
    // can have, used for the early check, and this one the smallest, used for the wait.
    const auto created = juce::Time::getMillisecondCounter();
    editor.getDocument().insertText (0, " ");

    // A machine that stalled this process for a second leaves no early edit to check.
    if (juce::Time::getMillisecondCounter() - beforeCreation < JSONEditor::hintDelayMs)
    {
        EXPECT_TRUE (editor.getHintLabel().getText().isEmpty());
    }

    // Waits for the clock, not for another thread.
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() - created > JSONEditor::hintDelayMs + 10; }, 5000);
    // Takes out the space inserted above. This second edit falls later than hintDelayMs after
    // creation and is the one that has to bring up the hint.
    editor.getDocument().deleteSection (0, 1);
    EXPECT_EQ (editor.getHintLabel().getText(), "Press F5 or Apply to apply the changes");
    // The colour is ARGB, so 0x22 is the alpha: a red tint of 34 in 255 over the background.
    EXPECT_EQ (editor.getHintLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x22ff0000));
}

TEST (JSONEditor, BarButtonEditorAndResizer)
{
    JSONEditor editor ("{}", [] (const juce::String&) {});
    editor.setSize (400, 300);
    // The bar is 24 pixels high. The button takes the last 50 of the 400 pixels, the label the 350
    // before it, and the editor the 300 - 24 = 276 below.
    EXPECT_EQ (editor.getApplyButton().getBounds(), juce::Rectangle<int> (350, 0, 50, 24));
    EXPECT_EQ (editor.getApplyButton().getButtonText(), "Apply");
    EXPECT_EQ (editor.getHintLabel().getBounds(), juce::Rectangle<int> (0, 0, 350, 24));
    EXPECT_EQ (editor.getEditor().getBounds(), juce::Rectangle<int> (0, 24, 400, 276));
    // The 12 pixel square sits in the bottom right corner, 400 - 12 and 300 - 12, and so lies over
    // the editor's area.
    EXPECT_EQ (editor.getResizer().getBounds(), juce::Rectangle<int> (388, 288, 12, 12));
}

TEST (JSONEditorHostileText, DeepOrIllTypedTextNeitherCrashesNorLeavesAPanelBroken)
{
    ScriptedUserInteraction user;

    // A text nested far deeper than any layout would exhaust the stack of a recursive parser.
    const auto deep = juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000);
    // The array above is no object at any depth, while this text opens like an acceptable one and
    // hides its nesting in the title's value. The last brace closes the outer object, the repeated
    // ones the nested objects.
    const auto deepObject = "{\"Title\": " + juce::String::repeatedString ("{\"a\": ", 100000) + "1" + juce::String::repeatedString ("}", 100000) + "}";

    // Plain panels, containers with children and a popup with content of its own, since each kind
    // reads different properties.
    const char* layouts[] = { R"({"Type": "Spacer"})", R"({"Type": "Note", "Text": "a"})",
                              R"({"Type": "HorizontalTile", "Content": [{"Type": "Note"}, {"Type": "Spacer"}]})",
                              R"({"Type": "Tabs", "CurrentTab": 1, "Content": [{"Type": "Note"}, {"Type": "Spacer"}]})",
                              R"({"Type": "PopupButton", "PopoutData": {"Type": "Note"}})", R"({"Type": "PresetBrowser"})" };

    // After the two deep texts come values of the wrong type, numbers too large for an int or a
    // float (1e300, 1e308), negative sizes and a list that mixes tiles with things that are none.
    const juce::String texts[] = {
        deep,
        deepObject,
        R"({"Title": 5, "StyleData": [1], "ColourData": "x", "LayoutData": 7, "Font": {}, "FontSize": "big", "Content": 5, "CurrentTab": "x"})",
        R"({"FontSize": 1e308, "LayoutData": {"Size": 1e308, "MinSize": -1e308, "Folded": 1e300}, "CurrentTab": 1e300, "Width": 1e300, "Height": -1e300})",
        R"({"FontSize": -1, "LayoutData": {"Size": -5, "MinSize": 99999999}, "Content": [5, "x", [], null, {"Type": 3}], "NumColumns": 1e9})",
        R"({"Unknown": {"deep": [1, 2, {"x": null}]}, "ColourData": {"bgColour": 1e300, "textColour": -1, "itemColour1": [1]}})",
    };

    for (const auto* layout : layouts)
    {
        for (const auto& text : texts)
        {
            // Cut to 60 characters, as the deep texts would fill the log with hundreds of
            // thousands of brackets.
            SCOPED_TRACE (juce::String (layout) + " <- " + text.substring (0, 60));
            // A new tile for each pair, so no text meets a panel already altered by the one before
            // it.
            FloatingTile tile (nullptr, nullptr, juce::JSON::parse (layout));
            tile.setSize (300, 200);
            auto* panel = dynamic_cast<juce::Component*> (tile.getCurrentFloatingPanel());
            JSONEditor editor (panel);
            editor.getDocument().replaceAllContent (text);
            user.requests.clear();

            EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));

            // Whatever was applied, the panel still writes itself out and draws.
            const auto written = juce::JSON::toString (tile.getCurrentFloatingPanel()->toDynamicObject());
            EXPECT_TRUE (written.isNotEmpty());
            // Layout and painting run with the values just applied, which is where an absurd size
            // or font would do its harm; the image matches the tile's 300 by 200.
            tile.resized();
            juce::Image image (juce::Image::ARGB, 300, 200, true);
            juce::Graphics g (image);
            tile.paintEntireComponent (g, false);
        }

        // Runs what the tiles of this layout left in the queue, now that they are destroyed.
        pumpFor (1);
    }

    // The deep texts are refused like broken ones.
    FloatingTile tile (nullptr, nullptr, juce::JSON::parse (R"({"Type": "Spacer", "Title": "Old"})"));
    JSONEditor editor (dynamic_cast<juce::Component*> (tile.getCurrentFloatingPanel()));
    // The loop above asks for survival; here the refusal itself is checked, with one error request
    // and the old title kept.
    for (const auto& text : { deep, deepObject })
    {
        user.requests.clear();
        editor.getDocument().replaceAllContent (text);
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
        ASSERT_EQ (user.requests.size(), 1u);
        EXPECT_EQ (user.requests[0].title, "JSON Parser Error");
        EXPECT_EQ (tile.getCurrentFloatingPanel()->getTitleToShow(), "Old");
    }
}

// The editor hands the text to the panel itself, not through a tile's build: a container told to
// hold a huge list must still stop at one build's budget of tiles.
TEST (JSONEditorHostileText, AContainerGivenHugeContentBuildsNoMoreThanTheTileBudget)
{
    ScriptedUserInteraction user;
    // Twice the budget, so a container without a limit would clearly overshoot it.
    const auto copies = FloatingTile::maxTilesPerBuild * 2;
    // All entries but the last end in a comma; adding the last without one gives exactly the
    // wanted number and valid JSON.
    const auto content = "[" + juce::String::repeatedString (R"({"Type": "Spacer"},)", copies - 1) + R"({"Type": "Spacer"}])";

    for (const char* type : { "VerticalTile", "Tabs" })
    {
        SCOPED_TRACE (type);
        FloatingTile tile (nullptr, nullptr, juce::JSON::parse (juce::String (R"({"Type": ")") + type + R"(", "Content": [{"Type": "Spacer"}]})"));
        auto* container = dynamic_cast<FloatingTileContainer*> (tile.getCurrentFloatingPanel());
        ASSERT_NE (container, nullptr);

        JSONEditor editor (dynamic_cast<juce::Component*> (container));
        editor.getDocument().replaceAllContent (juce::String (R"({"Type": ")") + type + R"(", "Content": )" + content + "}");
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));

        // The exact number is left open: for a budget of N and a list of 2N tiles, anything above
        // N / 2 and up to N will do.
        EXPECT_GT (container->getNumComponents(), FloatingTile::maxTilesPerBuild / 2) << "the budget is used, not refused";
        EXPECT_LE (container->getNumComponents(), FloatingTile::maxTilesPerBuild);

        // The next build starts afresh.
        editor.getDocument().replaceAllContent (juce::String (R"({"Type": ")") + type + R"(", "Content": [{"Type": "Spacer"}, {"Type": "Spacer"}]})");
        EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
        // Exactly two also shows that a new list replaces the earlier children and is not added to
        // them.
        EXPECT_EQ (container->getNumComponents(), 2);
    }
}
