// The script panel's own calls: its popup data with the rectangle checks, its dragging bounds and
// the undoable value change, each reached from a script as well.

#include "ScriptContentFixture.h"

using namespace velmora::test;
using namespace tovel;

using ScriptPanelCalls = ScriptContentFixture;

TEST_F (ScriptPanelCalls, PopupDataKeepsTheDataAndChecksTheRectangle)
{
    struct Case
    {
        const char* position;
        const char* error; // empty: accepted
        juce::Rectangle<int> expected {};
    };

    const Case cases[] = {
        { "[1, 2, 30, 40]", "", { 1, 2, 30, 40 } },
        // What is no number reads as 0; huge numbers stop at a million, as drawing coordinates do.
        { "[Math.sqrt(-1), 1e300, -1e300, 1.0 / 0.0]", "", { 0, 1000000, -1000000, 0 } },
        { "[\"7\", [1], {}, 2147483647]", "", { 7, 0, 0, 1000000 } },
        { "5", "Rectangle data is not an array" },
        { "\"text\"", "Rectangle data is not an array" },
        { "[1, 2, 3]", "Rectangle array needs 4 elements" },
        { "[1, 2, 3, 4, 5]", "Rectangle array needs 4 elements" },
    };

    for (const auto& c : cases)
    {
        const auto r = compileInit (juce::String ("const p = Content.addPanel(\"P\", 0, 0);\n") + "p.setPopupData({\"Type\": \"Note\"}, " + c.position + ");\n");
        EXPECT_EQ (r.wasOk(), juce::String (c.error).isEmpty()) << c.position;
        EXPECT_TRUE (r.getErrorMessage().contains (c.error)) << c.position << ": " << r.getErrorMessage();

        auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component ("P"));
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getPopupData()["Type"].toString(), "Note") << "the data is stored first";

        if (r.wasOk())
        {
            EXPECT_EQ (panel->getPopupPosition(), c.expected) << c.position;
        }
    }
}

TEST_F (ScriptPanelCalls, DraggingBoundsAreKept)
{
    ASSERT_TRUE (compileInit ("const p = Content.addPanel(\"P\", 0, 0);\n"
                              "p.setDraggingBounds([0, 0, 100, 100]);\n")
                     .wasOk());
    auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component ("P"));
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getDraggingBounds(), juce::Rectangle<int> (0, 0, 100, 100));

    panel->setDraggingBounds ("nonsense");
    EXPECT_TRUE (panel->getDraggingBounds().isEmpty()) << "no limit";
}

TEST_F (ScriptPanelCalls, SetValueWithUndoIsOneStepOnThePanelsAttribute)
{
    auto* panel = addClosed<ScriptingApi::Content::ScriptPanel> ("P");
    const int index = content().indexOfComponent (panel);
    ASSERT_GE (index, 0);
    auto* um = mc.getControlUndoManager();
    um->clearUndoHistory();

    panel->setValue (0.5);
    panel->setValueWithUndo (0.2, 0.8, "x");
    EXPECT_FLOAT_EQ (script.getAttribute (index), 0.8f);
    EXPECT_FLOAT_EQ ((float) panel->getValue(), 0.8f);

    ASSERT_TRUE (um->undo());
    EXPECT_FLOAT_EQ ((float) panel->getValue(), 0.2f) << "back to the given old value";
    EXPECT_FALSE (um->canUndo()) << "one step";
    ASSERT_TRUE (um->redo());
    EXPECT_FLOAT_EQ ((float) panel->getValue(), 0.8f);

    // From a script: the three-argument form is the panel's.
    um->clearUndoHistory();
    ASSERT_TRUE (compileInit ("const q = Content.addPanel(\"Q\", 0, 0);\n"
                              "q.setValueWithUndo(0.1, 0.6, \"name\");\n")
                     .wasOk());
    EXPECT_FLOAT_EQ ((float) component ("Q")->getValue(), 0.6f);
    EXPECT_TRUE (um->canUndo());
}

TEST_F (ScriptPanelCalls, APanelWithoutAPositionInItsRecordTakesThePanelsOwnDefaults)
{
    const juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptPanel> panel (new ScriptingApi::Content::ScriptPanel (&script, "P"));

    const std::pair<const char*, juce::var> expected[] = {
        { "x", 3 },
        { "y", 4 },
        { "width", 100 },
        { "height", 50 },
        { "saveInPreset", false },
        { "textColour", (juce::int64) 0x23ffffff },
        { "itemColour", (juce::int64) 0x30000000 },
        { "borderSize", 2.0 },
        { "borderRadius", 6.0 },
        { "allowCallbacks", "No Callbacks" },
        { "popupOnRightClick", true },
        { "selectedPopupIndex", -1 },
        { "stepSize", 0.0 },
        { "holdIsRightClick", true },
        { "isPopupPanel", false },
    };

    for (const auto& [id, value] : expected)
        EXPECT_EQ (panel->getPropertyValue (id), value) << id;
}
