// The JSON editor window: applying with F5 or "Apply" to a callback or to a tile's panel, the
// refusals that leave the panel as it was, the hint after late edits and the layout.

#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/JSONEditor.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct EditedTile : public ::testing::Test
{
    EditedTile() { tile.setSize (300, 200); }

    FloatingTileContent& panel() { return *tile.getCurrentFloatingPanel(); }
    juce::Component& panelComponent() { return *dynamic_cast<juce::Component*> (tile.getCurrentFloatingPanel()); }

    static bool f5 (JSONEditor& editor) { return editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)); }

    ScriptedUserInteraction user;
    FloatingTile tile { nullptr, nullptr, juce::JSON::parse (R"({"Type": "Spacer", "Title": "Old"})") };
};
} // namespace

TEST_F (EditedTile, F5AppliesAnObjectAndTheTileLaysItselfOutAgain)
{
    JSONEditor editor (&panelComponent());
    EXPECT_TRUE (editor.getDocument().getAllContent().contains ("\"Old\"")) << "it opens with the panel's properties";
    ASSERT_TRUE (panelComponent().isVisible());

    editor.getDocument().replaceAllContent (R"({"Type": "Spacer", "Title": "New", "LayoutData": {"Folded": 1}})");
    EXPECT_TRUE (f5 (editor));
    EXPECT_EQ (panel().getTitleToShow(), "New");
    EXPECT_TRUE (tile.getLayoutData().isFolded());
    EXPECT_FALSE (panelComponent().isVisible()) << "the tile refreshed its layout: a folded panel is hidden";
    EXPECT_TRUE (user.requests.empty());
}

TEST_F (EditedTile, TextThatIsNoObjectIsRefusedAndChangesNothing)
{
    for (const char* text : { "{", "[1, 2]", "5", "" })
    {
        SCOPED_TRACE (text);
        user.requests.clear();
        JSONEditor editor (&panelComponent());
        editor.getDocument().replaceAllContent (text);

        EXPECT_TRUE (f5 (editor));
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

    for (const auto& key : { juce::KeyPress ('a'), juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::F4Key) })
        EXPECT_FALSE (editor.keyPressed (key)) << key.getTextDescription();

    editor.getDocument().replaceAllContent (R"({"Title": "New"})");
    editor.getApplyButton().triggerClick();
    pumpUntil ([&] { return panel().getTitleToShow() == "New"; });
    EXPECT_EQ (panel().getTitleToShow(), "New") << "the button applies like F5";

    tile.setContentById ("Spacer"); // the edited panel goes
    editor.getDocument().replaceAllContent ("{");
    EXPECT_TRUE (f5 (editor));
    EXPECT_TRUE (user.requests.empty());
}

TEST (JSONEditor, ACallbackGetsTheTextFromF5AndApply)
{
    juce::StringArray applied;
    JSONEditor editor ("{}", [&] (const juce::String& text) { applied.add (text); });
    editor.getDocument().replaceAllContent ("[1]");

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress (juce::KeyPress::F5Key)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('x')));
    editor.getApplyButton().triggerClick();
    pumpUntil ([&] { return applied.size() == 2; });
    EXPECT_EQ (applied, juce::StringArray ({ "[1]", "[1]" }));
}

TEST (JSONEditor, TheHintComesOnlyForEditsASecondAfterTheLastApply)
{
    JSONEditor editor ("{}", [] (const juce::String&) {});
    const auto created = juce::Time::getMillisecondCounter();
    editor.getDocument().insertText (0, " ");
    EXPECT_TRUE (editor.getHintLabel().getText().isEmpty());

    // Waits for the clock, not for another thread.
    pumpUntil ([&] { return juce::Time::getMillisecondCounter() - created > JSONEditor::hintDelayMs + 10; }, 5000);
    editor.getDocument().deleteSection (0, 1);
    EXPECT_EQ (editor.getHintLabel().getText(), "Press F5 or Apply to apply the changes");
    EXPECT_EQ (editor.getHintLabel().findColour (juce::Label::backgroundColourId), juce::Colour (0x22ff0000));
}

TEST (JSONEditor, BarButtonEditorAndResizer)
{
    JSONEditor editor ("{}", [] (const juce::String&) {});
    editor.setSize (400, 300);
    EXPECT_EQ (editor.getApplyButton().getBounds(), juce::Rectangle<int> (350, 0, 50, 24));
    EXPECT_EQ (editor.getApplyButton().getButtonText(), "Apply");
    EXPECT_EQ (editor.getHintLabel().getBounds(), juce::Rectangle<int> (0, 0, 350, 24));
    EXPECT_EQ (editor.getEditor().getBounds(), juce::Rectangle<int> (0, 24, 400, 276));
    EXPECT_EQ (editor.getResizer().getBounds(), juce::Rectangle<int> (388, 288, 12, 12));
}
