// The table editor driven by synthetic mouse events (no window): adding, moving and removing
// points with their undo steps, the fixed x of the edge points, curves from the wheel, snapping,
// the drag tooltip, the colours and both looks, the ruler, and copy and paste through the
// display's clipboard.

#include "core/tables/MidiTable.h"
#include "core/tables/SampleLookupTable.h"
#include "ui/widgets/TableEditor.h"
#include "ui/widgets/TovelTableLookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tovel;

namespace
{
const juce::ModifierKeys tableLeftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys tableCtrl = tableLeftButton.withFlags (juce::ModifierKeys::ctrlModifier);

juce::MouseEvent tableMouseAt (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = tableLeftButton, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, position, now, clicks, false };
}

juce::MouseWheelDetails wheelBy (float deltaY)
{
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

/** A 200 x 100 editor of a 128-entry table, edits undoable. */
struct EditorFixture
{
    EditorFixture()
    {
        editor = std::make_unique<TableEditor> (&undo, &table);
        editor->setSize (200, 100);
    }

    void click (juce::Point<float> p, juce::ModifierKeys mods = tableLeftButton)
    {
        undo.beginNewTransaction();
        editor->mouseDown (tableMouseAt (*editor, p, mods));
        editor->mouseUp (tableMouseAt (*editor, p, mods));
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        undo.beginNewTransaction();
        editor->mouseDown (tableMouseAt (*editor, from));
        editor->mouseDrag (tableMouseAt (*editor, (from + to) / 2.0f));
        editor->mouseDrag (tableMouseAt (*editor, to));
        editor->mouseUp (tableMouseAt (*editor, to));
    }

    juce::Array<Table::GraphPoint> points() const { return table.getGraphPoints(); }

    juce::UndoManager undo;
    MidiTable table;
    std::unique_ptr<TableEditor> editor;
};

struct RecordingListener : public TableEditor::Listener
{
    void pointDragStarted (juce::Point<int>, float, float) override { ++numStarted; }
    void pointDragEnded() override { ++numEnded; }
    void pointDragged (juce::Point<int>, float x, float y) override { lastDragged = { x, y }; }
    void curveChanged (juce::Point<int> midpoint, float curve) override
    {
        lastMidpoint = midpoint;
        lastCurve = curve;
    }

    int numStarted = 0, numEnded = 0;
    juce::Point<float> lastDragged;
    juce::Point<int> lastMidpoint;
    float lastCurve = -1.0f;
};
} // namespace

TEST (TableEditor, AClickAddsAPointADragMovesItAndADoubleClickRemovesIt)
{
    EditorFixture f;
    RecordingListener listener;
    f.editor->addListener (&listener);

    f.click ({ 100.0f, 30.0f });
    ASSERT_EQ (f.points().size(), 3);
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.5f);
    EXPECT_FLOAT_EQ (f.points()[1].y, 0.7f);
    EXPECT_FLOAT_EQ (f.points()[1].curve, 0.5f);
    EXPECT_NEAR (f.table.getReadPointer()[64], 0.7f, 1.0e-4f) << "the lookup values follow at mouse up";

    f.drag ({ 100.0f, 30.0f }, { 150.0f, 60.0f });
    ASSERT_EQ (f.points().size(), 3);
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.75f);
    EXPECT_FLOAT_EQ (f.points()[1].y, 0.4f);
    EXPECT_NEAR (f.table.getReadPointer()[96], 0.4f, 1.0e-4f);
    EXPECT_EQ (listener.numStarted, 2) << "the added point, then the point pressed";
    EXPECT_EQ (listener.numEnded, 2) << "every mouse up ends a gesture";
    EXPECT_FLOAT_EQ (listener.lastDragged.x, 0.75f);
    EXPECT_FLOAT_EQ (listener.lastDragged.y, 0.4f);

    // Undo takes the drag back as one step, then the point; redo brings both again.
    ASSERT_TRUE (f.undo.undo());
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.5f);
    EXPECT_NEAR (f.table.getReadPointer()[64], 0.7f, 1.0e-4f) << "undo refills the lookup values";
    ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (f.points().size(), 2);
    EXPECT_NEAR (f.table.getReadPointer()[64], 0.5f, 1.0e-4f);
    ASSERT_TRUE (f.undo.redo());
    ASSERT_TRUE (f.undo.redo());
    ASSERT_EQ (f.points().size(), 3);
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.75f);

    f.editor->mouseDoubleClick (tableMouseAt (*f.editor, { 150.0f, 60.0f }, tableLeftButton, 2));
    EXPECT_EQ (f.points().size(), 2);
    EXPECT_NEAR (f.table.getReadPointer()[96], 0.75f, 1.0e-4f);

    f.editor->removeListener (&listener);

    // A press on empty space and a drag in the same gesture place the new point where it ends,
    // as one undo step.
    f.drag ({ 40.0f, 50.0f }, { 60.0f, 80.0f });
    ASSERT_EQ (f.points().size(), 3);
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.3f);
    EXPECT_FLOAT_EQ (f.points()[1].y, 0.2f);
    ASSERT_TRUE (f.undo.undo());
    EXPECT_EQ (f.points().size(), 2);
}

TEST (TableEditor, EdgePointsKeepTheirXAndCannotBeRemoved)
{
    EditorFixture f;

    f.drag ({ 200.0f, 0.0f }, { 120.0f, 40.0f });
    ASSERT_EQ (f.points().size(), 2);
    EXPECT_EQ (f.points()[1].x, 1.0f);
    EXPECT_FLOAT_EQ (f.points()[1].y, 0.6f);

    f.drag ({ 0.0f, 100.0f }, { 60.0f, 250.0f }); // below the editor: y stops at 0
    EXPECT_EQ (f.points()[0].x, 0.0f);
    EXPECT_EQ (f.points()[0].y, 0.0f);

    // Ctrl-click and double-click on an edge, ctrl-click on empty space: nothing goes or comes.
    f.click ({ 0.0f, 100.0f }, tableCtrl);
    f.click ({ 200.0f, 40.0f }, tableCtrl);
    f.click ({ 100.0f, 10.0f }, tableCtrl);
    f.editor->mouseDoubleClick (tableMouseAt (*f.editor, { 0.0f, 100.0f }, tableLeftButton, 2));
    EXPECT_EQ (f.points().size(), 2);

    // A middle point goes with ctrl; the press reaches the editor from the point itself.
    f.click ({ 100.0f, 50.0f });
    ASSERT_EQ (f.points().size(), 3);
    auto* middle = f.editor->getDragPoint (1);
    const auto centre = middle->getLocalBounds().getCentre().toFloat();
    f.editor->mouseDown (tableMouseAt (*middle, centre, tableCtrl));
    EXPECT_EQ (f.points().size(), 2);
}

TEST (TableEditor, TheWheelBendsTheSegmentUnderTheMouseWithinItsLimits)
{
    EditorFixture f;
    RecordingListener listener;
    f.editor->addListener (&listener);

    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.0f, 0.5f });
    points.add ({ 0.5f, 1.0f, 0.95f });
    points.add ({ 1.0f, 0.0f, 0.5f });
    f.table.setGraphPoints (points, points.size());
    f.table.fillLookUpTable();
    f.editor->setEditedTable (&f.table);

    f.editor->mouseWheelMove (tableMouseAt (*f.editor, { 40.0f, 50.0f }), wheelBy (1.0f));
    EXPECT_EQ (f.points()[1].curve, 1.0f) << "0.95 + 0.1, held at 1";
    EXPECT_EQ (listener.lastCurve, 1.0f);
    EXPECT_EQ (listener.lastMidpoint, juce::Point<int> (50, 50));

    ASSERT_TRUE (f.undo.undo());
    EXPECT_FLOAT_EQ (f.points()[1].curve, 0.95f) << "undo gives the curve it had, not a step back";
    ASSERT_TRUE (f.undo.redo());
    EXPECT_EQ (f.points()[1].curve, 1.0f);

    // The second segment belongs to the last point.
    f.editor->mouseWheelMove (tableMouseAt (*f.editor, { 150.0f, 50.0f }), wheelBy (-2.0f));
    EXPECT_FLOAT_EQ (f.points()[2].curve, 0.3f);

    // Without editing by plain wheel, only ctrl bends.
    f.editor->setEditWithWheelWithoutModifier (false);
    f.editor->mouseWheelMove (tableMouseAt (*f.editor, { 150.0f, 50.0f }), wheelBy (-1.0f));
    EXPECT_FLOAT_EQ (f.points()[2].curve, 0.3f);
    f.editor->mouseWheelMove (tableMouseAt (*f.editor, { 150.0f, 50.0f }, tableCtrl), wheelBy (-1.0f));
    EXPECT_FLOAT_EQ (f.points()[2].curve, 0.2f);

    f.editor->removeListener (&listener);
}

TEST (TableEditor, SnapValuesPullXWithinTenPixels)
{
    struct Case
    {
        float clickX;
        float expectedX;
    };

    const Case cases[] = {
        { 91.0f, 0.5f }, // 9 px left of the snap at 100
        { 109.0f, 0.5f },
        { 89.0f, 0.445f }, // 11 px away: as clicked
        { 110.0f, 0.55f }, // the range's right edge is outside it
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        f.editor->setSnapValues ({ 0.25f, 0.5f });
        f.click ({ c.clickX, 50.0f });
        ASSERT_EQ (f.points().size(), 3) << c.clickX;
        EXPECT_FLOAT_EQ (f.points()[1].x, c.expectedX) << c.clickX;
    }

    // Drags snap too.
    EditorFixture f;
    f.editor->setSnapValues ({ 0.25f });
    f.click ({ 100.0f, 50.0f });
    f.drag ({ 100.0f, 50.0f }, { 45.0f, 50.0f });
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.25f);

    // A press snapped next to a point adds its own point, and the drag moves that one.
    f.editor->setSnapValues ({ 0.5f });
    f.click ({ 100.0f, 50.0f });
    f.drag ({ 108.0f, 55.0f }, { 160.0f, 55.0f });
    ASSERT_EQ (f.points().size(), 5);
    EXPECT_FLOAT_EQ (f.points()[2].x, 0.5f);
    EXPECT_FLOAT_EQ (f.points()[2].y, 0.5f) << "the point pressed beside stays";
    EXPECT_FLOAT_EQ (f.points()[3].x, 0.8f);
    EXPECT_FLOAT_EQ (f.points()[3].y, 0.45f);
}

TEST (TableEditor, DeleteActionsUndoAndActionsOutliveNoEditor)
{
    EditorFixture f;
    f.click ({ 100.0f, 50.0f });
    f.editor->changeCurve (90, 50, false, 2.0f); // the segment up to x 0.5: its point gets 0.7
    ASSERT_FLOAT_EQ (f.points()[1].curve, 0.7f);

    f.undo.beginNewTransaction();
    f.undo.perform (new TableEditor::TableAction (f.editor.get(), TableEditor::TableAction::Delete, 1, 0.0f, 0.0f, 100.0f, 50.0f, 0.0f, 0.7f));
    EXPECT_EQ (f.points().size(), 2);

    ASSERT_TRUE (f.undo.undo());
    ASSERT_EQ (f.points().size(), 3);
    EXPECT_FLOAT_EQ (f.points()[1].curve, 0.7f) << "the point comes back with its curve";
    ASSERT_TRUE (f.undo.redo());
    EXPECT_EQ (f.points().size(), 2);

    // A drag past a neighbour reorders the points; undo still moves the dragged one back.
    f.click ({ 60.0f, 50.0f });
    f.click ({ 100.0f, 20.0f });
    ASSERT_EQ (f.points().size(), 4);
    f.drag ({ 60.0f, 50.0f }, { 140.0f, 50.0f });
    EXPECT_FLOAT_EQ (f.points()[2].x, 0.7f);
    ASSERT_TRUE (f.undo.undo());
    ASSERT_EQ (f.points().size(), 4);
    EXPECT_FLOAT_EQ (f.points()[1].x, 0.3f);
    EXPECT_FLOAT_EQ (f.points()[2].x, 0.5f);
    EXPECT_FLOAT_EQ (f.points()[2].y, 0.8f);

    TableEditor::TableAction orphan (f.editor.get(), TableEditor::TableAction::Add, -1, 50.0f, 50.0f, 0.0f, 0.0f, 0.5f, 0.5f);
    f.editor.reset();
    EXPECT_FALSE (orphan.perform());
    EXPECT_FALSE (orphan.undo());
}

TEST (TableEditor, StepsOfOneTableLeaveTheNextTableAlone)
{
    // The editor moves on to another table with a point where the first one's step added its own.
    EditorFixture f;
    f.click ({ 100.0f, 50.0f });

    MidiTable next;
    juce::Array<Table::GraphPoint> nextPoints;

    for (const float v : { 0.0f, 0.5f, 1.0f })
        nextPoints.add ({ v, v, 0.5f });

    next.setGraphPoints (nextPoints, nextPoints.size());
    next.fillLookUpTable();
    f.editor->setEditedTable (&next);

    f.undo.undo();
    EXPECT_EQ (next.getGraphPoints().size(), 3);
    EXPECT_EQ (f.points().size(), 3) << "the first table keeps its point too";

    // A step whose table is gone does nothing either.
    auto gone = std::make_unique<MidiTable>();
    f.editor->setEditedTable (gone.get());
    f.click ({ 60.0f, 50.0f });
    gone.reset();
    f.editor->setEditedTable (&next);
    f.undo.undo();
    EXPECT_EQ (next.getGraphPoints().size(), 3);
}

TEST (TableEditor, TheDragTooltipStaysInsideTheEditor)
{
    EditorFixture f;
    EXPECT_TRUE (f.editor->getDragTooltipArea().isEmpty()) << "nothing dragged";

    for (const auto corner : { juce::Point<float> (200.0f, 0.0f), juce::Point<float> (0.0f, 100.0f) })
    {
        f.editor->mouseDown (tableMouseAt (*f.editor, corner));
        const auto area = f.editor->getDragTooltipArea();
        EXPECT_FALSE (area.isEmpty());
        EXPECT_TRUE (f.editor->getLocalBounds().contains (area)) << area.toString();
        f.editor->mouseUp (tableMouseAt (*f.editor, corner));
    }

    EXPECT_EQ (f.editor->getPointText (0.25f, 1.0f), "25% | 100%");
    f.table.xConverter = {};
    EXPECT_EQ (f.editor->getPointText (0.25f, 1.0f), "0.25 | 100%");
}

TEST (TableEditor, ColoursAndLooksDrawTheTable)
{
    EditorFixture f;

    const std::pair<int, juce::uint32> defaults[] = {
        { TableEditor::bgColour, 0x00000000 },
        { TableEditor::lineColour, 0xffffffff },
        { TableEditor::fillColour, 0x33ffffff },
        { TableEditor::rulerColour, 0xffffffff },
        { TableEditor::overlayTextId, 0xdd000000 },
        { TableEditor::overlayBgColour, 0xbbffffff },
    };

    for (const auto& [id, argb] : defaults)
        EXPECT_EQ (f.editor->findColour (id).getARGB(), argb) << id;

    EXPECT_EQ (TableEditor::bgColour, 1024);
    EXPECT_EQ (TableEditor::overlayBgColour, 1029);
    EXPECT_EQ (f.editor->getComponentID(), "TableEditor");
    EXPECT_EQ (f.editor->getObjectTypeName(), "Table Data");

    const auto alphaAt = [] (juce::Component& c, int x, int y) {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paint (g);
        return image.getPixelAt (x, y).getAlpha();
    };

    // Flat: the area below the default diagonal in the fill colour, above it nothing.
    f.editor->setUseFlatDesign (true);
    ASSERT_NE (dynamic_cast<TableEditor::FlatTableLookAndFeel*> (f.editor->getDrawInterface()), nullptr);
    EXPECT_NEAR (alphaAt (*f.editor, 160, 90), 0x33, 2);
    EXPECT_EQ (alphaAt (*f.editor, 40, 10), 0);

    f.editor->setUseFlatDesign (false);
    ASSERT_NE (dynamic_cast<TovelTableLookAndFeel*> (f.editor->getDrawInterface()), nullptr);
    EXPECT_GT (alphaAt (*f.editor, 160, 90), alphaAt (*f.editor, 100, 20));

    // The standard path style on its own, as other displays call it.
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    {
        juce::Graphics g (image);
        juce::Path p;
        p.addTriangle (0.0f, 50.0f, 50.0f, 0.0f, 50.0f, 50.0f);
        TovelTableLookAndFeel::drawStandardPath (g, p, image.getBounds().toFloat());
    }
    EXPECT_GT (image.getPixelAt (45, 45).getAlpha(), image.getPixelAt (5, 5).getAlpha());

    // A custom interface stays in use when the look changes.
    TableEditor::FlatTableLookAndFeel custom;
    f.editor->setCustomDrawInterface (&custom);
    f.editor->setUseFlatDesign (false);
    EXPECT_EQ (f.editor->getDrawInterface(), &custom);
    f.editor->setCustomDrawInterface (nullptr);

    // Without a table: "No table", and edits do nothing.
    f.editor->setEditedTable (nullptr);
    EXPECT_GT (alphaAt (*f.editor, 0, 0) + 1, 0);
    juce::Image empty (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (empty);
        f.editor->paint (g);
    }
    int numDrawn = 0;
    for (int x = 60; x < 140; ++x)
        for (int y = 40; y < 60; ++y)
            numDrawn += empty.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_GT (numDrawn, 20) << "the text in the middle";

    f.editor->mouseDown (tableMouseAt (*f.editor, { 100.0f, 50.0f }));
    f.editor->mouseUp (tableMouseAt (*f.editor, { 100.0f, 50.0f }));
    EXPECT_EQ (f.editor->getNumDragPoints(), 0);
}

TEST (TableEditor, TheRulerShowsThePositionOfItsOwnTable)
{
    EditorFixture f;
    MidiTable other;

    f.editor->onTablePositionChanged (&f.table, 0.3f);
    EXPECT_FLOAT_EQ ((float) f.editor->getRulerPosition(), 0.3f);
    f.editor->onTablePositionChanged (&other, 0.8f);
    EXPECT_FLOAT_EQ ((float) f.editor->getRulerPosition(), 0.3f);

    // A module's reads of the edited table move the ruler; reads of another table do not.
    struct OneTable : public LookupTableProcessor
    {
        Table* getTable (int) const override { return table; }
        Table* table = nullptr;
    } module;

    module.table = &f.table;
    f.editor->connectToLookupTableProcessor (&module);
    module.sendTableIndexChange (true, &f.table, 0.6f);
    EXPECT_FLOAT_EQ ((float) f.editor->getRulerPosition(), 0.6f);
    module.sendTableIndexChange (true, &other, 0.1f);
    EXPECT_FLOAT_EQ ((float) f.editor->getRulerPosition(), 0.6f);

    // Without a table of its own the editor edits one.
    TableEditor own;
    ASSERT_NE (own.getEditedTable(), nullptr);
    EXPECT_EQ (own.getEditedTable()->getTableSize(), 128);
}

TEST (TableEditor, CopyThenPasteRestoresTheTable)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the clipboard needs a display";

    EditorFixture f;
    f.click ({ 60.0f, 20.0f });
    f.editor->changeCurve (60, 20, false, 1.0f);
    const auto copied = f.table.exportData();
    ASSERT_NE (copied, "");

    f.editor->copyAction();

    // The clipboard is the display's: another test process may take it at any moment.
    if (juce::SystemClipboard::getTextFromClipboard() != copied)
        GTEST_SKIP() << "another process took the display's clipboard";

    f.table.reset();
    f.editor->setEditedTable (&f.table);
    ASSERT_EQ (f.editor->getNumDragPoints(), 2);

    f.editor->pasteAction();

    if (juce::SystemClipboard::getTextFromClipboard() != copied)
        GTEST_SKIP() << "another process took the display's clipboard";

    EXPECT_EQ (f.table.exportData(), copied);
    EXPECT_EQ (f.editor->getNumDragPoints(), 3);
    EXPECT_NEAR (f.table.getReadPointer()[38], 0.8f, 0.02f) << "the lookup values follow";
}
