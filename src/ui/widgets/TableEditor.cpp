/*
 * Edits a table's graph through draggable point components and keeps three things in step: the
 * points, the table and the drawn path. Gestures change the points, updateTable sorts them and
 * writes them to the table, and rebuildPath fetches the curve back scaled to pixels. Dragging
 * writes just the graph; the lookup values are refilled when the gesture ends or an undo step is
 * replayed. With an undo manager an edit is wrapped in a TableAction, which calls the same editing
 * method again with undo switched off. Changes made elsewhere arrive as change messages and
 * rebuild the points, so point pointers must not be kept across them.
 */
#include "ui/widgets/TableEditor.h"

#include "tools/DeviceTypeInfo.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/widgets/SharedFontSet.h"
#include "ui/widgets/TovelTableLookAndFeel.h"

#include <algorithm>

namespace tovel
{

namespace
{
// The reach on each side of a snap value, in pixels, so the share of the table that snaps grows as
// the editor gets narrower.
constexpr int snapDistancePixels = 10;
// A wheel movement of 0.5 changes a curve by 0.05, on a scale limited to 0 to 1.
constexpr float curveStepPerWheelUnit = 0.1f;

bool isDesktop()
{
    return DeviceTypeInfo::getCurrentDeviceType() == 0;
}
} // namespace

//==============================================================================
void TableEditor::FlatTableLookAndFeel::drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness)
{
    g.setColour (te.findColour (bgColour));
    g.fillRect (area);
    g.setColour (te.findColour (fillColour));
    g.fillPath (p);
    g.setColour (te.findColour (lineColour));
    g.strokePath (p, juce::PathStrokeType (lineThickness));
}

void TableEditor::FlatTableLookAndFeel::drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool, bool, bool)
{
    g.setColour (te.findColour (lineColour));
    // The visible square is 3 pixels smaller on each side than the component, which leaves a
    // margin that still takes the mouse. A 14 pixel point draws 8 pixels with corners of 1.6.
    g.fillRoundedRectangle (area.reduced (3.0f), (area.getWidth() - 6.0f) * 0.2f);
}

void TableEditor::FlatTableLookAndFeel::drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition)
{
    const auto x = (float) rulerPosition * area.getWidth();
    g.setColour (te.findColour (rulerColour));
    g.drawLine (x, 0.0f, x, area.getHeight(), lineThickness);
}

//==============================================================================
TableEditor::DragPoint::DragPoint (bool start, bool end)
    : isStart (start),
      isEnd (end)
{
    const bool edge = start || end;
    // The size is also the hit area, and findMiddlePointNear uses it as its search radius. Edge
    // points are larger than inner ones, and devices other than desktops get bigger targets
    // throughout.
    const int size = isDesktop() ? (edge ? 20 : 14) : (edge ? 50 : 35);
    setSize (size, size);
}

void TableEditor::DragPoint::setNormalisedPosition (float x, float y) noexcept
{
    graphPoint.x = x;
    graphPoint.y = y;
}

void TableEditor::DragPoint::updatePosition (juce::Rectangle<int> editorBounds)
{
    placedFor = editorBounds;
    // The graph's y points up and the screen's down: in an editor of 200 by 100, the point (0.25,
    // 0.75) is centred on pixel (50, 25).
    const auto centre = juce::Point<float> (graphPoint.x * (float) editorBounds.getWidth(), (1.0f - graphPoint.y) * (float) editorBounds.getHeight());
    setCentrePosition (centre.roundToInt());
}

void TableEditor::DragPoint::paint (juce::Graphics& g)
{
    // The look comes from the editor around the point; a point outside an editor draws nothing.
    if (auto* te = findParentComponentOfClass<TableEditor>())
        if (auto* d = te->getDrawInterface())
            d->drawTablePoint (g, *te, getLocalBounds().toFloat(), isStartOrEnd(), over, false);
}

void TableEditor::DragPoint::mouseEnter (const juce::MouseEvent&)
{
    over = true;
    repaint();
}

void TableEditor::DragPoint::mouseExit (const juce::MouseEvent&)
{
    over = false;
    repaint();
}

//==============================================================================
TableEditor::Ruler::Ruler()
{
    // The ruler covers the whole editor, so it must let clicks through or the editor behind it
    // would get none.
    setInterceptsMouseClicks (false, false);
}

void TableEditor::Ruler::paint (juce::Graphics& g)
{
    if (auto* te = findParentComponentOfClass<TableEditor>())
        if (auto* d = te->getDrawInterface())
            d->drawTableRuler (g, *te, getLocalBounds().toFloat(), te->getLineThickness(), position);
}

//==============================================================================
TableEditor::TableAction::TableAction (TableEditor* e, Type t, int i, float newX, float newY, float previousX, float previousY, float newCurve,
                                       float previousCurve)
    : editor (e),
      table (e != nullptr ? e->getEditedTable() : nullptr),
      type (t),
      index (i),
      x (newX),
      y (newY),
      oldX (previousX),
      oldY (previousY),
      curve (newCurve),
      oldCurve (previousCurve)
{
}

// Gives null as well when the editor or the table is gone. perform and undo then report failure
// instead of touching another table's points.
TableEditor* TableEditor::TableAction::getEditor() const
{
    // The editor may have moved on to another table since: the step's pixels mean nothing there.
    auto* te = editor.getComponent();
    return te != nullptr && table != nullptr && te->getEditedTable() == table.get() ? te : nullptr;
}

bool TableEditor::TableAction::perform()
{
    auto* te = getEditor();

    if (te == nullptr)
        return false;

    // Each case calls the editor with its undo flag off; with the flag on, the step would create
    // another step of itself without end.
    switch (type)
    {
        case Add:
            te->addDragPoint ((int) x, (int) y, false, false, false, curve);
            break;
        case Delete:
            // The point is looked up by where it was, because the component may have been deleted
            // and built anew since the step was made.
            te->removeDragPoint (te->findMiddlePointNear (oldX, oldY));
            break;
        case Drag:
        {
            // The move may reorder the points: the steps keep the point itself while it lives
            // (points are rebuilt when the table changes elsewhere), else where it went.
            auto* dp = movedPoint != nullptr ? movedPoint.getComponent() : te->dragPoints[index];
            te->changePointPosition (te->dragPoints.indexOf (dp), (int) x, (int) y, false);
            movedPoint = dp;
            // Read after the move, since updateTable has sorted the points by then and the old
            // index may belong to a neighbour.
            indexAfterMove = te->dragPoints.indexOf (dp);

            // A drag step in progress refills nothing: the gesture's mouse up does, once.
            if (! performedOnce)
            {
                performedOnce = true;
                return true;
            }

            break;
        }
        case Curve:
            te->changeCurve ((int) x, (int) y, false, curve);
            break;
    }

    te->refreshAfterAction();
    return true;
}

bool TableEditor::TableAction::undo()
{
    auto* te = getEditor();

    if (te == nullptr)
        return false;

    switch (type)
    {
        case Add:
            // The inverse of adding looks near the pixel where the point was placed, and only
            // among points that may be removed.
            te->removeDragPoint (te->findMiddlePointNear (x, y));
            break;
        case Delete:
            te->addDragPoint ((int) oldX, (int) oldY, false, false, false, oldCurve);
            break;
        case Drag:
            te->changePointPosition (movedPoint != nullptr ? te->dragPoints.indexOf (movedPoint.getComponent()) : indexAfterMove, (int) oldX, (int) oldY,
                                     false);
            break;
        case Curve:
            // The curve it had, not a step back: a step that hit the limit was shortened.
            if (auto* dp = te->getNextPointAfter ((int) x))
            {
                dp->setCurve (oldCurve);
                te->updateTable (true);
                te->rebuildPath();
            }
            break;
    }

    // Needed for a restored point above all: addDragPoint puts the component in place but leaves
    // the table unwritten, and this refresh writes it.
    te->refreshAfterAction();
    return true;
}

//==============================================================================
TableEditor::TableEditor (juce::UndoManager* um, Table* table)
    : undoManager (um),
      font (SharedFontSet::copyBoldFont())
{
    setComponentID ("TableEditor");

    setColour (bgColour, juce::Colours::transparentBlack);
    setColour (lineColour, juce::Colours::white);
    setColour (fillColour, juce::Colours::white.withAlpha (0.2f));
    setColour (rulerColour, juce::Colours::white);
    setColour (overlayTextId, juce::Colour (0xdd000000));
    setColour (overlayBgColour, juce::Colour (0xbbffffff));

    // The default text for the tooltip; a converter set later replaces it, and an empty one falls
    // back to getPointText.
    pointTextConverter = [this] (float x, float y) { return getPointText (x, y); };

    addAndMakeVisible (ruler);
    // Creates the look and the draw interface, so it must run before the first paint.
    setUseFlatDesign (false);

    if (table == nullptr)
    {
        // Without a table from the caller the editor owns one, so a freshly built editor has
        // something to edit.
        ownedTable = std::make_unique<MidiTable>();
        table = ownedTable.get();
    }

    setEditedTable (table);
}

TableEditor::~TableEditor()
{
    // Both broadcasters may outlive the editor and would go on calling it, so it signs off from
    // those that still exist.
    if (auto* t = editedTable.get())
        t->removeChangeListener (this);

    if (auto* p = connectedProcessor.get())
        p->getTableChangeBroadcaster().removeChangeListener (this);

    dragPoints.clear();
    // The component must let go of the look before the member that owns it is destroyed.
    setLookAndFeel (nullptr);
}

void TableEditor::setEditedTable (Table* table)
{
    // Leaves the old table before the new one is stored; afterwards the old one could no longer be
    // reached and its messages would keep coming. Null is allowed and leaves the editor without
    // points or path.
    if (auto* old = editedTable.get())
        old->removeChangeListener (this);

    editedTable = table;

    if (table != nullptr)
        table->addChangeListener (this);

    createDragPoints();
    rebuildPath();
    repaint();
}

void TableEditor::setUseFlatDesign (bool shouldUseFlatDesign)
{
    // Detached first, because the reset below deletes the look that is still in use.
    setLookAndFeel (nullptr);

    if (shouldUseFlatDesign)
    {
        auto* laf = new FlatTableLookAndFeel();
        ownedLookAndFeel.reset (laf);

        // A custom draw interface survives the change of design; only the component's own look is
        // swapped under it.
        if (! useCustomDrawInterface)
            drawInterface = laf;
    }
    else
    {
        auto* laf = new TovelTableLookAndFeel();
        ownedLookAndFeel.reset (laf);

        if (! useCustomDrawInterface)
            drawInterface = laf;
    }

    setLookAndFeel (ownedLookAndFeel.get());
    repaint();
}

void TableEditor::setCustomDrawInterface (LookAndFeelMethods* custom)
{
    useCustomDrawInterface = custom != nullptr;
    // Null returns to the look created by setUseFlatDesign, which implements the drawing methods
    // too.
    drawInterface = custom != nullptr ? custom : dynamic_cast<LookAndFeelMethods*> (ownedLookAndFeel.get());
    repaint();
}

void TableEditor::connectToLookupTableProcessor (LookupTableProcessor* processor)
{
    // One processor at a time: the old one is left first, and null just disconnects.
    if (auto* old = connectedProcessor.get())
        old->getTableChangeBroadcaster().removeChangeListener (this);

    connectedProcessor = processor;

    if (processor != nullptr)
        processor->getTableChangeBroadcaster().addChangeListener (this);
}

void TableEditor::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void TableEditor::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

// Calls the function for each listener still alive while holding the lock. It walks backwards so
// that dropping a dead entry does not shift the ones still to come.
template <typename Fn>
void TableEditor::callListeners (Fn&& f)
{
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        if (auto* l = listeners.getReference (i).get())
            f (*l);
        else
            listeners.remove (i);
    }
}

juce::String TableEditor::getPointText (float x, float y) const
{
    auto* t = editedTable.get();
    // The table's own converters come first; without them the text is two plain decimals, such as
    // "0.25 | 0.75".
    const auto xText = t != nullptr && t->xConverter ? t->xConverter (x) : juce::String (x, 2);
    const auto yText = t != nullptr && t->yConverter ? t->yConverter (y) : juce::String (y, 2);

    return xText + " | " + yText;
}

//==============================================================================
void TableEditor::createDragPoints()
{
    // The points are about to be deleted, so the gesture's point is given up first. A drag still
    // in progress does nothing from here on.
    currentPoint = nullptr;
    dragPoints.clear();

    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    const auto points = t->getGraphPoints();

    for (int i = 0; i < points.size(); ++i)
    {
        const auto& p = points.getReference (i);
        // Start and end are told by position in the list, so the first and last graph points
        // become the ones that cannot be removed or moved sideways.
        auto* dp = dragPoints.add (new DragPoint (i == 0, i == points.size() - 1));
        dp->setNormalisedPosition (p.x, p.y);
        dp->setCurve (p.curve);
        addAndMakeVisible (dp);
        // A point covers part of the editor and gets the mouse events there; this passes them on,
        // which is why the handlers convert the event's position.
        dp->addMouseListener (this, false);
        dp->updatePosition (getLocalBounds());
    }
}

// Puts a point component in place without writing the table; the caller follows with updateTable
// and rebuildPath.
void TableEditor::addDragPoint (int x, int y, bool isStart, bool isEnd, bool useUndoManager, float curve)
{
    if (useUndoManager && undoManager != nullptr)
    {
        // perform runs the step at once, which comes back here with the undo flag off and adds the
        // point.
        undoManager->perform (new TableAction (this, TableAction::Add, -1, (float) x, (float) y, 0.0f, 0.0f, curve, 0.0f));
        return;
    }

    // Pixels are divided by the size below, so an editor without a size cannot take a point.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    auto* dp = new DragPoint (isStart, isEnd);
    dp->setNormalisedPosition ((float) x / (float) getWidth(), 1.0f - (float) y / (float) getHeight());
    dp->setCurve (juce::jlimit (0.0f, 1.0f, curve));

    const auto byX = [] (const DragPoint* a, const DragPoint* b) { return a->getGraphPoint().x < b->getGraphPoint().x; };
    // The list has to be sorted by x already. A new point goes behind those with the same x:
    // adding 0.5 to 0, 0.5, 1 gives it index 2.
    const auto* position = std::upper_bound (dragPoints.begin(), dragPoints.end(), dp, byX);
    dragPoints.insert ((int) (position - dragPoints.begin()), dp);

    addAndMakeVisible (dp);
    dp->addMouseListener (this, false);
    dp->updatePosition (getLocalBounds());

    if (! isStart && ! isEnd)
        currentPoint = nullptr;
}

void TableEditor::removeDragPoint (DragPoint* dp)
{
    // Edge points, null and points that are not in the list are refused without any change.
    if (dp == nullptr || dp->isStartOrEnd() || ! dragPoints.contains (dp))
        return;

    if (currentPoint.getComponent() == dp)
        currentPoint = nullptr;

    // This deletes the component too, so dp must not be used below.
    dragPoints.removeObject (dp);
    updateTable (true);
    rebuildPath();
    repaint();
}

void TableEditor::changePointPosition (int index, int x, int y, bool useUndoManager)
{
    auto* dp = dragPoints[index];

    if (dp == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    if (useUndoManager && undoManager != nullptr)
    {
        const auto old = dp->getGraphPoint();
        // The step stores pixels for both positions, so the old graph position is converted back:
        // x = 0.25 in a 200 pixel wide editor is 50.
        undoManager->perform (new TableAction (this, TableAction::Drag, index, (float) x, (float) y, old.x * (float) getWidth(),
                                               (1.0f - old.y) * (float) getHeight(), 0.0f, 0.0f));
        return;
    }

    auto p = dp->getGraphPoint();

    // Edge points move only up and down, so the graph keeps its two ends. A y lock other than -1
    // holds the height as well.
    if (! dp->isStartOrEnd())
        p.x = (float) x / (float) getWidth();

    if (dp->getYLock() == -1.0f)
        p.y = 1.0f - (float) y / (float) getHeight();

    dp->setNormalisedPosition (p.x, p.y);
    dp->updatePosition (getLocalBounds());

    // Sorts the points, so an index taken before this call may name another point afterwards. The
    // lookup values wait for the end of the gesture.
    updateTable (false);
    rebuildPath();
}

// Bends the segment under x. Its curve is stored in the point at its right end, hence the search
// for the next point.
void TableEditor::changeCurve (int x, int y, bool useUndoManager, float delta)
{
    auto* dp = getNextPointAfter (x);

    if (dp == nullptr)
        return;

    const float oldCurve = dp->getGraphPoint().curve;

    if (useUndoManager && undoManager != nullptr)
    {
        // The step keeps the change for redoing and the old curve for undoing, since a limited
        // change cannot be subtracted again.
        undoManager->perform (new TableAction (this, TableAction::Curve, dragPoints.indexOf (dp), (float) x, (float) y, 0.0f, 0.0f, delta, oldCurve));
        return;
    }

    // Limited to 0 to 1: a curve of 0.5 with a delta of 0.5 becomes 0.55, while 0.98 with the same
    // delta stops at 1.
    dp->setCurve (juce::jlimit (0.0f, 1.0f, oldCurve + delta * curveStepPerWheelUnit));
    updateTable (true);
    rebuildPath();
}

void TableEditor::updateTable (bool refreshLookUpTable)
{
    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    // The table gets its points in order of x. A stable sort leaves points with the same x in the
    // order they had, so they do not swap places from one update to the next.
    std::stable_sort (dragPoints.begin(), dragPoints.end(),
                      [] (const DragPoint* a, const DragPoint* b) { return a->getGraphPoint().x < b->getGraphPoint().x; });

    juce::Array<Table::GraphPoint> points;

    for (auto* dp : dragPoints)
        points.add (dp->getGraphPoint());

    t->setGraphPoints (points, points.size());

    if (refreshLookUpTable)
        t->fillLookUpTable();
}

TableEditor::DragPoint* TableEditor::getNextPointAfter (int x) const
{
    // Starts at 1 because no segment ends at the first point. With points at 0, 0.5 and 1 in 200
    // pixels, x = 50 finds the one at pixel 100; past the last point there is none.
    for (int i = 1; i < dragPoints.size(); ++i)
        if (dragPoints[i]->getGraphPoint().x * (float) getWidth() > (float) x)
            return dragPoints[i];

    return nullptr;
}

int TableEditor::snapXValue (int x) const
{
    if (getWidth() <= 0)
        return x;

    const auto w = (float) getWidth();
    const auto normX = (float) x / w;
    const auto range = (float) snapDistancePixels / w;

    // The first snap value in reach wins. At a width of 200 the reach is 0.05: for a snap value of
    // 0.5, x = 95 becomes 100 and x = 120 stays.
    for (const auto s : snapValues)
        if (s - range <= normX && normX < s + range)
            return (int) (s * w);

    return x;
}

int TableEditor::getPointIndexAt (juce::Point<int> editorPosition) const
{
    for (int i = 0; i < dragPoints.size(); ++i)
        if (dragPoints[i]->getBounds().contains (editorPosition))
            return i;

    // Callers index the point list with this directly: -1 yields null, which stands for a press on
    // empty space.
    return -1;
}

TableEditor::DragPoint* TableEditor::findMiddlePointNear (float x, float y) const
{
    // A point added near an edge point lies inside the edge point's bounds too: only the
    // removable points count, the nearest one within its own size.
    DragPoint* nearest = nullptr;
    float nearestDistance = 0.0f;

    for (auto* dp : dragPoints)
    {
        if (dp->isStartOrEnd())
            continue;

        const auto distance = dp->getBounds().getCentre().toFloat().getDistanceFrom ({ x, y });

        // The reach is the point's own width, 14 pixels for an inner point on a desktop; anything
        // farther away is not the point meant.
        if (distance <= (float) dp->getWidth() && (nearest == nullptr || distance < nearestDistance))
        {
            nearest = dp;
            nearestDistance = distance;
        }
    }

    return nearest;
}

void TableEditor::refreshAfterAction()
{
    // Every step, undone or redone, ends with the lookup values refilled: the modules read them,
    // not the graph.
    updateTable (true);
    rebuildPath();
    repaint();
}

// The table delivers its path in a unit square, scaled here to the current size. It has to run
// again after a change of the points or of the size, since paint draws the stored path.
void TableEditor::rebuildPath()
{
    dragPath.clear();

    if (auto* t = editedTable.get())
    {
        t->createPath (dragPath);
        dragPath.applyTransform (juce::AffineTransform::scale ((float) getWidth(), (float) getHeight()));
    }
}

void TableEditor::setRulerPosition (float position)
{
    // Positions may come in often, so an unchanged one costs no repaint.
    if (position != ruler.getPosition())
    {
        ruler.setPosition (position);
        ruler.repaint();
    }
}

void TableEditor::sendTableChange()
{
    if (auto* t = editedTable.get())
        t->sendChangeMessage();
}

juce::Rectangle<int> TableEditor::getDragTooltipArea() const
{
    auto* dp = currentPoint.getComponent();

    if (dp == nullptr)
        return {};

    const auto p = dp->getGraphPoint();
    const auto text = pointTextConverter ? pointTextConverter (p.x, p.y) : getPointText (p.x, p.y);
    const int w = font.getStringWidth (text) + 10;
    const int h = (int) font.getHeight() + 10;
    const auto centre = dp->getBounds().getCentre();

    // Centred on the point but kept inside the editor: a 60 pixel box for a point at 190 in a
    // width of 200 would start at 160 and is moved to 140. A box wider than the editor starts at 0
    // and is cut to its width.
    const int x = juce::jlimit (0, juce::jmax (0, getWidth() - w), centre.x - w / 2);
    const int y = juce::jlimit (0, juce::jmax (0, getHeight() - h), centre.y - 20);

    return { x, y, juce::jmin (w, getWidth()), juce::jmin (h, getHeight()) };
}

//==============================================================================
void TableEditor::copyAction()
{
    if (auto* t = editedTable.get())
        juce::SystemClipboard::copyTextToClipboard (t->exportData());
}

void TableEditor::pasteAction()
{
    if (auto* t = editedTable.get())
    {
        t->restoreData (juce::SystemClipboard::getTextFromClipboard());
        // The pasted table may have a different number of points, so they are built anew rather
        // than moved.
        createDragPoints();
        rebuildPath();
        repaint();
    }
}

void TableEditor::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* t = editedTable.get();

    if (t == nullptr)
        return;

    // Two kinds of sender end up here: the edited table, whose graph changed, and the connected
    // processor, which reports a playing position for one of its tables.
    if (b == t)
    {
        // The points of a gesture in progress stay; the table's message comes from its end.
        if (currentPoint == nullptr)
            createDragPoints();

        rebuildPath();
        repaint();
        return;
    }

    if (auto* tcb = dynamic_cast<LookupTableProcessor::TableChangeBroadcaster*> (b))
        if (tcb->getLastTable() == t)
            setRulerPosition (tcb->getLastIndexValue());
}

void TableEditor::onTablePositionChanged (Table* table, float position)
{
    if (table == editedTable.get())
        setRulerPosition (position);
}

//==============================================================================
void TableEditor::resized()
{
    if (editedTable == nullptr)
        return;

    // The points pass their mouse events on (each point has the editor as its listener): the
    // editor listening to all its children would hear its own clicks twice.
    ruler.setBounds (getLocalBounds());
    // Points hold normalised positions, so new pixel positions come from building them again. This
    // also ends a drag in progress, as createDragPoints clears currentPoint.
    createDragPoints();
    rebuildPath();
}

void TableEditor::paint (juce::Graphics& g)
{
    if (editedTable == nullptr)
    {
        g.setFont (SharedFontSet::copyBoldFont());
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawText ("No table", getLocalBounds(), juce::Justification::centred);
        return;
    }

    if (drawInterface != nullptr)
        drawInterface->drawTablePath (g, *this, dragPath, getLocalBounds().toFloat(), lineThickness);

    // The value box shows only while a point is held, and not at all inside a script's content
    // component.
    if (auto* dp = currentPoint.getComponent(); dp != nullptr && findParentComponentOfClass<ScriptContentComponent>() == nullptr)
    {
        const auto p = dp->getGraphPoint();
        const auto area = getDragTooltipArea();

        g.setFont (font);
        g.setColour (findColour (overlayBgColour));
        g.fillRect (area);
        g.setColour (findColour (overlayTextId));
        g.drawRect (area, 1);
        g.drawText (pointTextConverter ? pointTextConverter (p.x, p.y) : getPointText (p.x, p.y), area, juce::Justification::centred);

        g.setColour (juce::Colour (0xff555555).withAlpha (0.4f));
        g.drawLine (0.0f, (float) getHeight(), (float) getWidth(), (float) getHeight());
    }
}

void TableEditor::paintOverChildren (juce::Graphics& g)
{
    if (isSelectedTarget())
    {
        g.setColour (juce::Colour (0xff90ffb1).withAlpha (0.3f));
        g.drawRect (getLocalBounds(), 1);
    }
}

void TableEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! isEnabled() || editedTable == nullptr)
        return;

    // The event may come from a point component and be relative to it; converted, it fits the
    // bounds and pixels used below.
    const auto e = event.getEventRelativeTo (this);
    const auto position = e.getPosition();
    currentPointIndex = getPointIndexAt (position);

    if (undoManager != nullptr)
        undoManager->beginNewTransaction();

    if (e.mods.isCtrlDown() || e.mods.isRightButtonDown())
    {
        if (auto* dp = dragPoints[currentPointIndex])
        {
            removeDragPoint (dp);
            sendTableChange();
        }
    }
    else if (auto* dp = dragPoints[currentPointIndex])
    {
        currentPoint = dp;
        const auto p = dp->getGraphPoint();
        callListeners ([&] (Listener& l) { l.pointDragStarted (dp->getBounds().getCentre(), p.x, p.y); });
    }
    else
    {
        // Remembers the components present before the addition; comparing against them finds the
        // new one wherever sorting put it.
        const juce::Array<DragPoint*> before (dragPoints.begin(), dragPoints.size());
        addDragPoint (snapXValue (position.x), position.y, false, false, true, 0.5f);

        // The new point follows the rest of the gesture: found as the one that was not there
        // before (a snapped press may land inside a neighbour's bounds).
        currentPointIndex = -1;

        for (int i = 0; i < dragPoints.size(); ++i)
            if (! before.contains (dragPoints[i]))
                currentPointIndex = i;

        if (auto* added = dragPoints[currentPointIndex])
        {
            currentPoint = added;
            const auto p = added->getGraphPoint();
            callListeners ([&] (Listener& l) { l.pointDragStarted (added->getBounds().getCentre(), p.x, p.y); });
        }
    }

    // Without an undo manager addDragPoint has not written the table, so the new point reaches the
    // graph here.
    updateTable (false);
    rebuildPath();
    repaint();
}

void TableEditor::mouseDrag (const juce::MouseEvent& event)
{
    auto* dp = currentPoint.getComponent();

    if (! isEnabled() || dp == nullptr)
        return;

    const auto e = event.getEventRelativeTo (this);
    // Kept one pixel away from both sides before snapping, so a free drag cannot put an inner
    // point level with the edge points. The height may use the full range.
    const int x = snapXValue (juce::jmax (1, juce::jmin (getWidth() - 1, e.getPosition().x)));
    const int y = juce::jlimit (0, getHeight(), e.getPosition().y);

    changePointPosition (dragPoints.indexOf (dp), x, y, true);

    // The undo step may have rebuilt the points.
    if (auto* moved = currentPoint.getComponent())
    {
        const auto p = moved->getGraphPoint();
        callListeners ([&] (Listener& l) { l.pointDragged (moved->getBounds().getCentre(), p.x, p.y); });
    }

    repaint();
}

void TableEditor::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled() || editedTable == nullptr)
        return;

    // Cleared before the message goes out: changeListenerCallback rebuilds the points only when no
    // gesture holds one.
    currentPoint = nullptr;
    // The refill that the drag steps left out, done once for the whole gesture.
    updateTable (true);
    sendTableChange();
    repaint();
    callListeners ([] (Listener& l) { l.pointDragEnded(); });
}

void TableEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (! isEnabled() || editedTable == nullptr)
        return;

    const auto e = event.getEventRelativeTo (this);

    // Only inner points go; a double click on an edge point or on empty space finds nothing to
    // remove.
    if (auto* dp = dragPoints[getPointIndexAt (e.getPosition())]; dp != nullptr && ! dp->isStartOrEnd())
        removeDragPoint (dp);

    updateTable (false);
    rebuildPath();
    repaint();
}

void TableEditor::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto e = event.getEventRelativeTo (this);
    // A disabled editor finds no point, which sends the wheel event on to the parent, as does a
    // wheel without ctrl when that is required.
    auto* dp = isEnabled() ? getNextPointAfter (e.getPosition().x) : nullptr;

    if (dp == nullptr || ! (editWithWheelWithoutModifier || e.mods.isCtrlDown()))
    {
        juce::Component::mouseWheelMove (event, wheel);
        return;
    }

    if (undoManager != nullptr)
    {
        currentPointIndex = dragPoints.indexOf (dp);
        // Each wheel event is an undo step of its own, because a wheel has no press or release to
        // group by.
        undoManager->beginNewTransaction();
    }

    const int index = dragPoints.indexOf (dp);
    changeCurve (e.getPosition().x, e.getPosition().y, true, wheel.deltaY);

    // Fetched again by index after the change. A curve does not move points, so the index still
    // names the same one.
    if (auto* changed = dragPoints[index]; changed != nullptr && index > 0)
    {
        // Listeners get the middle between the two ends of the bent segment, a place on screen for
        // showing the curve's value.
        const auto midpoint = (dragPoints[index - 1]->getBounds().getCentre() + changed->getBounds().getCentre()) / 2;
        const auto curve = changed->getGraphPoint().curve;
        callListeners ([&] (Listener& l) { l.curveChanged (midpoint, curve); });
    }

    sendTableChange();
}

} // namespace tovel
