/*
 * Declares the shared table base and two concrete panels, one over MIDI-learn bindings and one
 * over macro connections. The base implements the table model's painting and cell handling and
 * leaves the data to a small set of pure virtual methods addressed by row number. The cell classes
 * hold a reference to the base and a row, so they work with both panels and keep no connection
 * data themselves. Both panels listen to their data source and answer a change by refreshing the
 * whole table. Row numbers are only positions in the current list and can shift with a refresh.
 */
#pragma once

#include "core/synths/MacroControlBroadcaster.h"
#include "tools/SafeChangeBroadcaster.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/TableHeaderLookAndFeel.h"
#include "ui/widgets/TvPropertyPanelLookAndFeel.h"

#include <memory>

namespace tovel
{

// A declaration is enough here because the panel stores just a pointer.
class MidiControllerAutomationHandler;

/** A table of connections from outside controls to module parameters: a name column, the
    parameter, an invert switch and the connection's range as two sliders that never cross.
    Subclasses supply the data. [message thread] */
class TableFloatingTileBase : public FloatingTileContent,
                              public juce::Component,
                              public juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        // Starts at 1 because the table header doesn't accept 0 as a column id.
        IndexColumn = 1,
        ParameterColumn,
        InvertedColumn,
        MinColumn,
        MaxColumn
    };

    static constexpr int headerHeight = 22;

    // Declared here and defined below the base, since their inline code and members need the
    // complete types. Being nested, they can read the base's private font.
    class InvertedButton;
    class ValueSliderColumn;

    // The subclass constructor must call initTable() afterwards; until then the table has no model
    // and no columns.
    explicit TableFloatingTileBase (FloatingTile* parent);
    ~TableFloatingTileBase() override;

    void fromDynamicObject (const juce::var& data) override;
    void resized() override;

    // The row arguments are ignored except for the selection flag, which adds a translucent white
    // layer.
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected, juce::Component* existing) override;
    void deleteKeyPressed (int lastRowSelected) override;

    /** Sets the minimum (MinColumn) or maximum (MaxColumn) of the row's range when it stays on its
        side of the other bound; returns the value the cell shows afterwards. */
    double setRangeValue (int row, int columnId, double value);

    juce::TableListBox& getTable() noexcept { return table; }

    /** Re-reads the rows and repaints. */
    void refreshContent();

    // The base calls removeRow(), setRange() and setInverted() only for rows that indexIsValid()
    // has just accepted.
    virtual void removeRow (int row) = 0;
    // Receives a range whose start is below its end when called through setRangeValue().
    virtual void setRange (int row, juce::NormalisableRange<double> newRange) = 0;
    // The getters are also called while cells are refreshed, without a prior indexIsValid(), so an
    // implementation has to return something usable for a row that no longer exists.
    virtual juce::NormalisableRange<double> getRange (int row) const = 0;
    virtual bool indexIsValid (int row) const = 0;
    virtual bool isInverted (int row) const = 0;
    // The span the parameter itself can take. It sets the slider's scale, while getRange() gives
    // the part of it the connection uses.
    virtual juce::NormalisableRange<double> getFullRange (int row) const = 0;
    virtual void setInverted (int row, bool value) = 0;
    // Title of the first column. initTable() also measures it for the column width, so it must
    // work during the subclass constructor.
    virtual juce::String getIndexName() const = 0;
    virtual juce::String getCellText (int row, int columnId) const = 0;

protected:
    // To be called once, from the subclass constructor, after the data source is known; a second
    // call would add the columns again.
    void initTable();

private:
    // Copies of the style colours, refreshed by fromDynamicObject() and handed to the cell
    // components on each refresh.
    juce::Colour textColour, highlightColour, itemColour2;
    juce::TableListBox table;
    juce::Font font;
    // Destroyed before table because it is declared after it, which is why the destructor detaches
    // it from the header first.
    std::unique_ptr<TableHeaderLookAndFeel> headerLaf;
};

//==============================================================================
/** The invert switch of one row. */
class TableFloatingTileBase::InvertedButton : public juce::Component,
                                              public juce::Button::Listener
{
public:
    explicit InvertedButton (TableFloatingTileBase& owner);
    ~InvertedButton() override;

    void setRowAndState (int newRow, bool on);
    void setColours (juce::Colour highlight, juce::Colour text);
    void resized() override { button.setBounds (getLocalBounds().reduced (1)); }
    void buttonClicked (juce::Button* b) override;

    juce::TextButton& getButton() noexcept { return button; }

private:
    TableFloatingTileBase& owner;
    // Declared before the button that uses it, so it is destroyed after the button.
    TvPropertyPanelLookAndFeel laf;
    juce::TextButton button;
    // The value -1 means no row yet; indexIsValid() refuses it, so a click before setRowAndState()
    // changes nothing.
    int row = -1;
};

/** The minimum or maximum slider of one row. */
class TableFloatingTileBase::ValueSliderColumn : public juce::Component,
                                                 public juce::Slider::Listener
{
public:
    explicit ValueSliderColumn (TableFloatingTileBase& owner);
    ~ValueSliderColumn() override;

    // Also called when a slider is reused for another row, so it replaces the row, column, scale
    // and value together.
    void setRowAndColumn (int newRow, int newColumn, const juce::NormalisableRange<double>& range, const juce::NormalisableRange<double>& full);
    void setColours (juce::Colour highlight, juce::Colour text);
    void resized() override { slider.setBounds (getLocalBounds().reduced (1)); }
    // Passes the value to setRangeValue() and shows what comes back, which is how the two sliders
    // of a row are kept from crossing.
    void sliderValueChanged (juce::Slider* s) override;

    juce::Slider& getSlider() noexcept { return slider; }

private:
    TableFloatingTileBase& owner;
    TvPropertyPanelLookAndFeel laf;
    juce::Slider slider;
    // The column decides which bound this slider edits. The row is invalid until setRowAndColumn()
    // has run.
    int row = -1, columnId = MinColumn;
};

//==============================================================================
/** "MidiLearnPanel": every MIDI-learn binding, controller by controller. */
class MidiLearnPanel : public TableFloatingTileBase,
                       public SafeChangeListener
{
public:
    static const juce::Identifier& getPanelId();

    explicit MidiLearnPanel (FloatingTile* parent);
    ~MidiLearnPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    int getNumRows() override;
    // Refreshes everything, because the callback doesn't say which binding changed.
    void changeListenerCallback (SafeChangeBroadcaster*) override { refreshContent(); }

    // Requires a valid row and a handler; deleteKeyPressed() checks both through indexIsValid().
    void removeRow (int row) override;
    void setRange (int row, juce::NormalisableRange<double> newRange) override;
    juce::NormalisableRange<double> getRange (int row) const override;
    bool indexIsValid (int row) const override;
    bool isInverted (int row) const override;
    juce::NormalisableRange<double> getFullRange (int row) const override;
    void setInverted (int row, bool value) override;
    juce::String getIndexName() const override { return "CC #"; }
    juce::String getCellText (int row, int columnId) const override;

private:
    // Not owned. Null when the controller offers no handler of this type, in which case the table
    // stays empty.
    MidiControllerAutomationHandler* handler = nullptr;
};

/** "FrontendMacroPanel": every parameter connected to one of the eight macros, while the front
    interface offers the macros. */
class FrontendMacroPanel : public TableFloatingTileBase,
                           public MacroControlBroadcaster::MacroConnectionListener
{
public:
    static const juce::Identifier& getPanelId();

    explicit FrontendMacroPanel (FloatingTile* parent);
    ~FrontendMacroPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    // Rebuilds records as a side effect, so the row methods are meaningful only after the table
    // has called it.
    int getNumRows() override;
    // Draws only the notice for disabled macros; child components such as the table are painted on
    // top of it.
    void paint (juce::Graphics& g) override;
    /** [any thread] A connection made on the loading thread refreshes on the message thread. */
    void onMacroConnectionChanged (int, Processor*, int, bool) override;

    void removeRow (int row) override;
    void setRange (int row, juce::NormalisableRange<double> newRange) override;
    juce::NormalisableRange<double> getRange (int row) const override;
    bool indexIsValid (int row) const override;
    bool isInverted (int row) const override;
    juce::NormalisableRange<double> getFullRange (int row) const override;
    void setInverted (int row, bool value) override;
    juce::String getIndexName() const override { return "Source"; }
    juce::String getCellText (int row, int columnId) const override;

private:
    bool macrosEnabled() const;
    MacroControlBroadcaster::MacroControlledParameterData* recordAt (int row) const;
    MacroControlBroadcaster::MacroControlData* macroHolding (const MacroControlBroadcaster::MacroControlledParameterData& record) const;

    // Carries a refresh to the message thread. It calls back through a plain reference, so the
    // panel's destructor cancels a pending update.
    struct Refresher : public juce::AsyncUpdater
    {
        explicit Refresher (FrontendMacroPanel& p) : parent (p) {}
        void handleAsyncUpdate() override { parent.refreshContent(); }
        FrontendMacroPanel& parent;
    };

    // Weak, so the panel notices when the synth chain is gone instead of using a dead pointer.
    juce::WeakReference<MacroControlBroadcaster> broadcaster;
    // One entry per row, in row order. The macros own the records; an entry turns null when its
    // record is deleted.
    juce::Array<juce::WeakReference<MacroControlBroadcaster::MacroControlledParameterData>> records;
    Refresher refresher { *this };
};

} // namespace tovel
