#pragma once

#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "core/tables/Table.h"
#include "tools/SafeChangeBroadcaster.h"
#include "ui/widgets/CopyPasteTarget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tovel
{

/** The editor of a Table's graph: draggable points (a click on empty space adds one, a double
    click or ctrl-click removes one, the edge points keep their x), a curve per segment edited
    with the mouse wheel, undo through an optional undo manager, copy and paste of the table's
    text on the system clipboard, and a ruler that shows where a module last read the table.

    Edits change the table's graph at once; the lookup values are refilled when a gesture ends
    (mouse up, a curve or point removed, an undo step), not on every drag step. Drawing goes
    through TableEditor::LookAndFeelMethods, so a script's look-and-feel can draw the table.

    Threads: message thread only; the audio thread reads the table's lookup values meanwhile.
*/
class TableEditor : public juce::Component,
                    public juce::SettableTooltipClient,
                    public SafeChangeListener,
                    public CopyPasteTarget,
                    public Table::Updater::Listener
{
public:
    enum ColourIds
    {
        bgColour = 1024,
        lineColour,
        fillColour,
        rulerColour,
        overlayTextId,
        overlayBgColour
    };

    /** Told of the editing gestures. [message thread] */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pointDragStarted (juce::Point<int> position, float x, float y) = 0;
        virtual void pointDragEnded() = 0;
        virtual void pointDragged (juce::Point<int> position, float x, float y) = 0;
        virtual void curveChanged (juce::Point<int> midpoint, float curve) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** What draws the table, its points and its ruler. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;
        virtual void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) = 0;
        virtual void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge, bool isHover, bool isDragged) = 0;
        virtual void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition) = 0;
    };

    /** Plain drawing in the editor's colours. */
    struct FlatTableLookAndFeel : public juce::LookAndFeel_V3,
                                  public LookAndFeelMethods
    {
        void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) override;
        void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge, bool isHover, bool isDragged) override;
        void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition) override;
    };

    /** One graph point on screen; edge points cannot be removed and keep their x. */
    class DragPoint : public juce::Component
    {
    public:
        DragPoint (bool isStart, bool isEnd);

        /** Centres the point on its graph position in an editor of the given size. */
        void updatePosition (juce::Rectangle<int> editorBounds);

        void setNormalisedPosition (float x, float y) noexcept;
        void setCurve (float newCurve) noexcept { graphPoint.curve = newCurve; }

        Table::GraphPoint getGraphPoint() const noexcept { return graphPoint; }
        bool isStartOrEnd() const noexcept { return isStart || isEnd; }
        bool isStartPoint() const noexcept { return isStart; }
        bool isEndPoint() const noexcept { return isEnd; }

        /** -1: y follows the mouse; another value keeps y fixed. */
        float getYLock() const noexcept { return yLock; }

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

    private:
        const bool isStart, isEnd;
        bool over = false;
        float yLock = -1.0f;
        juce::Rectangle<int> placedFor;
        Table::GraphPoint graphPoint;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragPoint)
    };

    /** The line that shows the table's current input position. */
    class Ruler : public juce::Component
    {
    public:
        Ruler();
        void setPosition (float newPosition) noexcept { position = newPosition; }
        float getPosition() const noexcept { return position; }
        void paint (juce::Graphics& g) override;

    private:
        float position = 0.0f;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Ruler)
    };

    /** One undoable edit; reaches the editor through a safe pointer and applies only while the
        editor still shows the table it was made on. */
    class TableAction : public juce::UndoableAction
    {
    public:
        enum Type
        {
            Add = 0,
            Delete,
            Drag,
            Curve
        };

        TableAction (TableEditor* editor, Type type, int index, float x, float y, float oldX, float oldY, float curve, float oldCurve);

        bool perform() override;
        bool undo() override;

    private:
        /** The editor, when it still edits the action's table. */
        TableEditor* getEditor() const;

        juce::Component::SafePointer<TableEditor> editor;
        const juce::WeakReference<Table> table;
        const Type type;
        const int index;
        const float x, y, oldX, oldY, curve, oldCurve;
        juce::Component::SafePointer<DragPoint> movedPoint;
        int indexAfterMove = -1;
        bool performedOnce = false;
    };

    /** Edits the table, or a MidiTable of its own for null. May allocate. */
    explicit TableEditor (juce::UndoManager* undoManager = nullptr, Table* table = nullptr);
    ~TableEditor() override;

    /** Edits another table (null: none; the editor then shows "No table"). May allocate. */
    void setEditedTable (Table* table);
    Table* getEditedTable() const noexcept { return editedTable.get(); }

    /** The flat or the engine's look; the draw interface unless a custom one is set. */
    void setUseFlatDesign (bool shouldUseFlatDesign);

    /** A drawing interface that stays in use (a script's look-and-feel); null goes back to the
        editor's own. */
    void setCustomDrawInterface (LookAndFeelMethods* custom);
    LookAndFeelMethods* getDrawInterface() const noexcept { return drawInterface; }

    /** The module whose reads of the table the ruler shows. */
    void connectToLookupTableProcessor (LookupTableProcessor* processor);

    void addListener (Listener* l);
    void removeListener (Listener* l);

    void setSnapValues (const juce::Array<float>& normalisedPositions) { snapValues = normalisedPositions; }
    const juce::Array<float>& getSnapValues() const noexcept { return snapValues; }
    void setEditWithWheelWithoutModifier (bool shouldEdit) noexcept { editWithWheelWithoutModifier = shouldEdit; }
    void setLineThickness (float t) noexcept { lineThickness = t; }
    float getLineThickness() const noexcept { return lineThickness; }

    /** The drag tooltip's text for a normalised point; getPointText unless replaced. */
    std::function<juce::String (float, float)> pointTextConverter;

    /** x text + " | " + y text, through the table's converters (2 decimals without a table). */
    juce::String getPointText (float x, float y) const;

    //==============================================================================
    void createDragPoints();
    void addDragPoint (int x, int y, bool isStart, bool isEnd, bool useUndoManager, float curve);
    void removeDragPoint (DragPoint* dp);
    void changePointPosition (int index, int x, int y, bool useUndoManager);
    void changeCurve (int x, int y, bool useUndoManager, float delta);

    /** Sorts the points, writes them as the table's graph and refills on request. */
    void updateTable (bool refreshLookUpTable);

    int getNumDragPoints() const noexcept { return dragPoints.size(); }
    DragPoint* getDragPoint (int index) const noexcept { return dragPoints[index]; }

    /** The point whose segment contains x (pixels): the first after x, never the start. */
    DragPoint* getNextPointAfter (int x) const;

    /** The box of the drag tooltip while a point is dragged, else empty. */
    juce::Rectangle<int> getDragTooltipArea() const;

    double getRulerPosition() const noexcept { return ruler.getPosition(); }

    /** Moves the ruler (0..1) and repaints it when it moved. */
    void setRulerPosition (float position);

    //==============================================================================
    juce::String getObjectTypeName() override { return "Table Data"; }
    void copyAction() override;
    void pasteAction() override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void onTablePositionChanged (Table* table, float position) override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    friend class TableAction;

    int snapXValue (int x) const;
    int getPointIndexAt (juce::Point<int> editorPosition) const;
    DragPoint* findMiddlePointNear (float x, float y) const;
    void rebuildPath();
    void refreshAfterAction();
    void sendTableChange();

    template <typename Fn>
    void callListeners (Fn&& f);

    std::unique_ptr<MidiTable> ownedTable;
    juce::WeakReference<Table> editedTable;
    juce::WeakReference<LookupTableProcessor> connectedProcessor;
    juce::UndoManager* undoManager = nullptr;

    juce::OwnedArray<DragPoint> dragPoints;
    juce::Component::SafePointer<DragPoint> currentPoint;
    int currentPointIndex = -1;

    Ruler ruler;
    juce::Path dragPath;
    float lineThickness = 2.0f;
    juce::Font font;

    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
    LookAndFeelMethods* drawInterface = nullptr;
    bool useCustomDrawInterface = false;

    bool editWithWheelWithoutModifier = true;
    juce::Array<float> snapValues;

    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableEditor)
};

} // namespace tovel
