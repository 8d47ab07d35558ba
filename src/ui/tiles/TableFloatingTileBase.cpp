/*
 * Builds editable tables in which a row is one connection between a MIDI controller or a macro and
 * a module parameter. The base class keeps the table, its look and the cell components, and asks
 * the subclass for rows, text, ranges and invert states. An edit runs from a cell component
 * through setRangeValue() or setInverted() to the subclass, which changes the MIDI handler or the
 * macro record. Changes made elsewhere arrive through a listener and end in refreshContent(),
 * which makes the table count its rows again and refill its cells. A subclass finds its data
 * source before it calls initTable(), because the table may ask for rows from then on.
 */
#include "ui/tiles/TableFloatingTileBase.h"

#include "core/controller/MacroManager.h"
#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

// Leaves the table without a model or columns. That work needs the subclass's virtual methods,
// which can't be reached while the base is being constructed, so each subclass constructor calls
// initTable() itself.
TableFloatingTileBase::TableFloatingTileBase (FloatingTile* parent)
    : FloatingTileContent (parent),
      font (SharedFontSet::copyRegularFont())
{
}

TableFloatingTileBase::~TableFloatingTileBase()
{
    // The header holds a plain pointer to headerLaf, and headerLaf is declared after table, so it
    // is destroyed first. Without this reset the header would point to a deleted look-and-feel
    // while the table is torn down.
    table.getHeader().setLookAndFeel (nullptr);
    // The model is this object, whose subclass part is already gone here, so the table must stop
    // calling it before it is destroyed.
    table.setModel (nullptr);
}

// Must run from the subclass constructor, after its data source is set: setModel() can lead to
// getNumRows(), and getIndexName() is pure virtual in the base.
void TableFloatingTileBase::initTable()
{
    addAndMakeVisible (table);
    table.setModel (this);

    const auto halfWhite = juce::Colours::white.withAlpha (0.5f);
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::transparentBlack);
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, halfWhite);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, halfWhite);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour2, halfWhite);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour3, halfWhite);
    // A default juce::Colour is fully transparent, so cell text would be invisible until
    // fromDynamicObject() runs if these members were not set here as well.
    textColour = highlightColour = itemColour2 = halfWhite;

    table.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    table.setOutlineThickness (0);

    headerLaf = std::make_unique<TableHeaderLookAndFeel>();
    auto& header = table.getHeader();
    header.setLookAndFeel (headerLaf.get());
    header.setSize (getWidth(), headerHeight);
    table.setHeaderHeight (headerHeight);
    // Shows a vertical scroll bar when needed and no horizontal one, since the columns are fitted
    // to the width. Vertical scrolling also stays possible while the bar is hidden.
    table.getViewport()->setScrollBarsShown (true, false, true, false);
    // The header takes no clicks, neither itself nor through child components, so the user can't
    // sort, drag or resize columns.
    header.setInterceptsMouseClicks (false, false);
    table.setMultipleSelectionEnabled (false);

    // Visible is the only flag set, so the columns are not resizable, draggable or sortable.
    const int fixed = juce::TableHeaderComponent::visible;
    // Width of the title text in the current font plus 20 px. It serves as preferred, minimum and
    // maximum width, which pins the column.
    const int indexWidth = font.getStringWidth (getIndexName()) + 20;
    header.addColumn (getIndexName(), IndexColumn, indexWidth, indexWidth, indexWidth, fixed);
    // The one column without an upper limit (-1), so it takes the width the fixed ones leave. With
    // a 45 px index column in a 400 px table it gets 400 - 45 - 50 - 70 - 70 = 165 px, and it
    // never shrinks below 30.
    header.addColumn ("Parameter", ParameterColumn, 70, 30, -1, fixed);
    header.addColumn ("Inverted", InvertedColumn, 50, 50, 50, fixed);
    header.addColumn ("Min", MinColumn, 70, 70, 70, fixed);
    header.addColumn ("Max", MaxColumn, 70, 70, 70, fixed);
    header.setStretchToFitActive (true);
    header.resizeAllColumnsToFit (getWidth());
}

// Takes the layout data into the base first and then copies the resulting colours and font into
// the members that painting and cell creation use. The closing refresh hands the colours to cell
// components that already exist, through refreshComponentForCell().
void TableFloatingTileBase::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);

    table.setColour (juce::ListBox::backgroundColourId, getStyleColour (ColourHolder::bgColour));
    highlightColour = getStyleColour (ColourHolder::itemColour1);
    itemColour2 = getStyleColour (ColourHolder::itemColour2);
    textColour = getStyleColour (ColourHolder::textColour);
    font = getFont();

    // The header look exists only after initTable(), so data that arrives earlier just fills the
    // members.
    if (headerLaf != nullptr)
    {
        headerLaf->headerFont = font;
        headerLaf->bgColour = highlightColour;
        headerLaf->textColour = textColour;
    }

    refreshContent();
}

void TableFloatingTileBase::resized()
{
    // The table gets its size before the header is fitted, because getVisibleRowWidth() depends on
    // it and leaves out the space of a visible scroll bar.
    table.setBounds (getLocalBounds());
    table.getHeader().resizeAllColumnsToFit (table.getVisibleRowWidth());
}

void TableFloatingTileBase::refreshContent()
{
    // Makes the table call getNumRows() again and refresh its visible cells. In FrontendMacroPanel
    // that call also rebuilds the list the rows are read from, so a repaint alone would not show
    // new connections.
    table.updateContent();
    repaint();
}

void TableFloatingTileBase::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (juce::Colours::white.withAlpha (0.2f));
}

// Draws the text columns. The other three are covered by the components from
// refreshComponentForCell(), and the subclasses return empty text for them.
void TableFloatingTileBase::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (getCellText (rowNumber, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

// By the table's contract this method owns existing: it either returns it for reuse or deletes it.
// Whatever it returns then belongs to the table. A reused component may have served a different
// row before, so row, state and colours are set on every call and not just on creation.
juce::Component* TableFloatingTileBase::refreshComponentForCell (int rowNumber, int columnId, bool, juce::Component* existing)
{
    if (columnId == InvertedColumn)
    {
        auto* b = dynamic_cast<InvertedButton*> (existing);

        // The cast gives null both for a missing component and for one of another type. Deleting
        // null does nothing, so one branch handles both.
        if (b == nullptr)
        {
            delete existing;
            b = new InvertedButton (*this);
        }

        b->setColours (highlightColour, textColour);
        b->setRowAndState (rowNumber, isInverted (rowNumber));
        return b;
    }

    if (columnId == MinColumn || columnId == MaxColumn)
    {
        auto* s = dynamic_cast<ValueSliderColumn*> (existing);

        if (s == nullptr)
        {
            delete existing;
            s = new ValueSliderColumn (*this);
        }

        s->setColours (highlightColour, textColour);
        s->setRowAndColumn (rowNumber, columnId, getRange (rowNumber), getFullRange (rowNumber));
        return s;
    }

    // Text columns carry no component, which leaves the cell to paintCell().
    delete existing;
    return nullptr;
}

void TableFloatingTileBase::deleteKeyPressed (int lastRowSelected)
{
    // The row can be -1 when nothing is selected. The check is also a precondition of
    // MidiLearnPanel::removeRow(), which uses its handler without a null test.
    if (indexIsValid (lastRowSelected))
        removeRow (lastRowSelected);

    refreshContent();
}

// Changes one bound of a copy of the row's range, so the interval and skew survive. The
// comparisons are strict, which keeps the span from becoming empty. With a range of 20 to 80, a
// minimum of 50 is stored and returned, while a minimum of 80 or 90 stores nothing and returns 80.
// In the same way a maximum of 20 or less returns 20. An unknown row or another column hands the
// value back unchanged.
double TableFloatingTileBase::setRangeValue (int row, int columnId, double value)
{
    if (! indexIsValid (row))
        return value;

    auto range = getRange (row);

    if (columnId == MinColumn)
    {
        if (value < range.end)
        {
            range.start = value;
            setRange (row, range);
            return value;
        }

        return range.end;
    }

    if (columnId == MaxColumn)
    {
        if (value > range.start)
        {
            range.end = value;
            setRange (row, range);
            return value;
        }

        return range.start;
    }

    return value;
}

//==============================================================================
TableFloatingTileBase::InvertedButton::InvertedButton (TableFloatingTileBase& o) : owner (o), button ("Inverted")
{
    laf.setFontForAll (owner.font);
    button.setLookAndFeel (&laf);
    // The button flips its state before it tells its listeners, so buttonClicked() reads the new
    // state.
    button.setClickingTogglesState (true);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    button.setTooltip ("Invert the range of the macro control for this parameter.");
    // These colours last only until setColours(), which refreshComponentForCell() calls right
    // after construction.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x88000000));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x88ffffff));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xaa000000));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0x99ffffff));
    button.addListener (this);
    addAndMakeVisible (button);
}

TableFloatingTileBase::InvertedButton::~InvertedButton()
{
    button.removeListener (this);
    button.setLookAndFeel (nullptr);
}

void TableFloatingTileBase::InvertedButton::setColours (juce::Colour highlight, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonOnColourId, highlight);
    button.setColour (juce::TextButton::textColourOnId, text);
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, text);
}

void TableFloatingTileBase::InvertedButton::setRowAndState (int newRow, bool on)
{
    row = newRow;
    // Sent without notification, as a refresh would otherwise look like a click and write the
    // state back through buttonClicked().
    button.setToggleState (on, juce::dontSendNotification);
    button.setButtonText (on ? "Inverted" : "Normal");
}

void TableFloatingTileBase::InvertedButton::buttonClicked (juce::Button* b)
{
    const bool on = b->getToggleState();
    // The label is changed here too, since setRowAndState() runs only when the table refreshes the
    // cell.
    button.setButtonText (on ? "Inverted" : "Normal");

    // The connection may have been removed since the last refresh, so the stored row is checked
    // again before it is used.
    if (owner.indexIsValid (row))
        owner.setInverted (row, on);
}

//==============================================================================
TableFloatingTileBase::ValueSliderColumn::ValueSliderColumn (TableFloatingTileBase& o) : owner (o)
{
    laf.setFontForAll (owner.font);
    slider.setLookAndFeel (&laf);
    slider.setSliderStyle (juce::Slider::LinearBar);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    slider.setTextBoxIsEditable (true);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0x38ffffff));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xff90ffb1));
    slider.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::black);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x38ffffff));
    slider.setColour (juce::Slider::textBoxTextColourId, juce::Colours::black);
    slider.addListener (this);
    addAndMakeVisible (slider);
}

TableFloatingTileBase::ValueSliderColumn::~ValueSliderColumn()
{
    slider.removeListener (this);
    slider.setLookAndFeel (nullptr);
}

void TableFloatingTileBase::ValueSliderColumn::setColours (juce::Colour highlight, juce::Colour text)
{
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::thumbColourId, highlight);
    slider.setColour (juce::Slider::textBoxTextColourId, text);
}

// The full range sets the scale of the slider and the connection's range gives its value. For a
// parameter of 0 to 1000 connected over 200 to 800, both sliders span 0 to 1000; the minimum cell
// shows 200 and the maximum cell 800.
void TableFloatingTileBase::ValueSliderColumn::setRowAndColumn (int newRow, int newColumn, const juce::NormalisableRange<double>& range,
                                                                const juce::NormalisableRange<double>& full)
{
    row = newRow;
    columnId = newColumn;

    // The toolkit asserts on an empty or reversed span; such a record shows a unit span.
    auto shown = full;

    // Written as a negated test so that a NaN bound, for which each comparison is false, also
    // falls back to the unit span.
    if (! (shown.end > shown.start))
        shown = juce::NormalisableRange<double> (0.0, 1.0);

    // Carries over bounds, interval and skew only; a symmetric skew or custom mapping functions of
    // the full range are not passed on. A skew of zero or less becomes 1, which is linear, because
    // the range needs a positive one.
    juce::NormalisableRange<double> r (shown.start, shown.end, shown.interval);
    r.skew = shown.skew > 0.0 ? shown.skew : 1.0;
    slider.setNormalisableRange (r);
    // Silent, so filling the cell doesn't write to the connection. The slider clamps what it
    // shows: a stored bound outside the full range appears at the nearest end while the record
    // keeps its value.
    slider.setValue (columnId == MinColumn ? range.start : range.end, juce::dontSendNotification);
}

void TableFloatingTileBase::ValueSliderColumn::sliderValueChanged (juce::Slider* s)
{
    if (! owner.indexIsValid (row))
        return;

    const double value = s->getValue();
    const double shown = owner.setRangeValue (row, columnId, value);

    // An accepted value comes back unchanged, so an exact comparison is enough to detect a refused
    // one. The correction is silent to keep this callback from being entered again.
    if (shown != value)
        s->setValue (shown, juce::dontSendNotification);
}

//==============================================================================
const juce::Identifier& MidiLearnPanel::getPanelId()
{
    // Built once on the first call; all panels of this type then share the same identifier.
    static const juce::Identifier id ("MidiLearnPanel");
    return id;
}

MidiLearnPanel::MidiLearnPanel (FloatingTile* parent) : TableFloatingTileBase (parent)
{
    // The handler stays null when there is no controller or when the service is of another type.
    // The panel then works as an empty table, because the row count is 0 and indexIsValid()
    // refuses each row.
    if (auto* mc = getMainController())
        handler = dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationService());

    if (handler != nullptr)
        handler->addChangeListener (this);

    setName ("MIDI Control List");
    initTable();
}

MidiLearnPanel::~MidiLearnPanel()
{
    // The handler is held as a plain pointer, so it has to outlive this panel.
    if (handler != nullptr)
        handler->removeChangeListener (this);
}

// Adds up the bindings of all controllers. Two bindings on one controller and one on another make
// three rows, numbered 0 to 2, and that number is what the other methods pass to
// getDataFromIndex().
int MidiLearnPanel::getNumRows()
{
    if (handler == nullptr)
        return 0;

    // Learning adds a binding on the audio thread.
    LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
    int n = 0;

    for (int i = 0; i < MidiControllerAutomationHandler::numControllers; ++i)
        n += handler->getDataForController (i).size();

    return n;
}

void MidiLearnPanel::removeRow (int row)
{
    // A local copy, so the processor and attribute remain available while the handler removes its
    // own entry. Removal goes by this pair and not by the row number.
    const auto a = handler->getDataFromIndex (row);

    if (a.used)
        handler->removeMidiControlledParameter (a.processor.get(), a.attribute, juce::sendNotification);
}

void MidiLearnPanel::setRange (int row, juce::NormalisableRange<double> newRange)
{
    if (handler != nullptr)
        handler->setParameterRange (row, newRange);
}

juce::NormalisableRange<double> MidiLearnPanel::getRange (int row) const
{
    if (handler != nullptr)
        if (const auto a = handler->getDataFromIndex (row); a.used)
            return a.parameterRange;

    // An empty NormalisableRange spans 0 to 1, so a row that has vanished still gives the slider a
    // usable scale.
    return {};
}

juce::NormalisableRange<double> MidiLearnPanel::getFullRange (int row) const
{
    if (handler != nullptr)
        if (const auto a = handler->getDataFromIndex (row); a.used)
            return a.fullRange;

    return {};
}

// Relies on getDataFromIndex() reporting used as false for a row that has no binding.
bool MidiLearnPanel::indexIsValid (int row) const
{
    return handler != nullptr && handler->getDataFromIndex (row).used;
}

bool MidiLearnPanel::isInverted (int row) const
{
    if (handler == nullptr)
        return false;

    const auto a = handler->getDataFromIndex (row);
    return a.used && a.inverted;
}

void MidiLearnPanel::setInverted (int row, bool value)
{
    if (indexIsValid (row))
        handler->setParameterInverted (row, value);
}

// Only the index and parameter columns have text. A binding whose processor no longer exists gives
// an empty cell.
juce::String MidiLearnPanel::getCellText (int row, int columnId) const
{
    if (handler == nullptr)
        return {};

    const auto a = handler->getDataFromIndex (row);
    auto* p = a.processor.get();

    if (p == nullptr)
        return {};

    if (columnId == IndexColumn)
        return juce::String (a.ccNumber);

    if (columnId == ParameterColumn)
    {
        // For a scripted processor the attribute is the index of a script component, whose own
        // parameter name is preferred. If there is no such component or its name is empty, the
        // processor's parameter id is shown.
        if (auto* scripted = dynamic_cast<ProcessorWithScriptingContent*> (p))
            if (auto* content = scripted->getScriptingContent())
                if (auto* c = content->getComponentByIndex (a.attribute))
                    if (auto name = c->getPropertyValue ("pluginParameterName").toString(); name.isNotEmpty())
                        return name;

        return p->getParameterId (a.attribute).toString();
    }

    return {};
}

//==============================================================================
const juce::Identifier& FrontendMacroPanel::getPanelId()
{
    static const juce::Identifier id ("FrontendMacroPanel");
    return id;
}

FrontendMacroPanel::FrontendMacroPanel (FloatingTile* parent) : TableFloatingTileBase (parent)
{
    if (auto* mc = getMainController())
        if (auto* chain = mc->getMainSynthChain())
            broadcaster = static_cast<MacroControlBroadcaster*> (chain);

    // Registered before initTable(), with the reference already set, so the first row count can
    // read the macros.
    if (auto* b = broadcaster.get())
        b->addMacroConnectionListener (this);

    setName ("Macro Edit Table");
    initTable();
}

FrontendMacroPanel::~FrontendMacroPanel()
{
    // The reference is weak, so a synth chain that was deleted before this panel is simply
    // skipped.
    if (auto* b = broadcaster.get())
        b->removeMacroConnectionListener (this);

    // Comes after the listener is removed: a connection changed on another thread could otherwise
    // trigger a new update after the cancel, and it would call into a destroyed panel.
    refresher.cancelPendingUpdate();
}

void FrontendMacroPanel::onMacroConnectionChanged (int, Processor*, int, bool)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        refreshContent();
    else
        refresher.triggerAsyncUpdate();
}

// Asked by both getNumRows() and paint(), so the table has no rows whenever the message is drawn.
bool FrontendMacroPanel::macrosEnabled() const
{
    auto* mc = getMainController();
    return mc != nullptr && mc->getMacroManager().isMacroEnabledOnFrontend();
}

// Not just a count: it rebuilds records, which recordAt() and so all other row methods read. Rows
// follow the macros in order and then their parameters, so two parameters on the first macro and
// one on the fourth become rows 0, 1 and 2. Row numbers hold only until the next call.
int FrontendMacroPanel::getNumRows()
{
    records.clearQuick();

    if (auto* b = broadcaster.get(); b != nullptr && macrosEnabled())
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            if (auto* macro = b->getMacroControlData (i))
                for (int j = 0; j < macro->getNumParameters(); ++j)
                    if (auto* record = macro->getParameter (j))
                        records.add (record);

    return records.size();
}

void FrontendMacroPanel::paint (juce::Graphics& g)
{
    if (! macrosEnabled())
    {
        g.setColour (juce::Colour (0xff682222));
        g.setFont (SharedFontSet::copyBoldFont());
        g.drawText ("Macros are not enabled on the Front Interface", getLocalBounds(), juce::Justification::centred, true);
    }
}

// Returns null for -1, for a row past the end and for a record deleted since the last count,
// because the list holds weak references. Callers must test the result.
MacroControlBroadcaster::MacroControlledParameterData* FrontendMacroPanel::recordAt (int row) const
{
    return juce::isPositiveAndBelow (row, records.size()) ? records.getReference (row).get() : nullptr;
}

// Searches the macros for one that holds the same processor and parameter index, and returns the
// first match. The record itself is not asked for its macro.
MacroControlBroadcaster::MacroControlData* FrontendMacroPanel::macroHolding (const MacroControlBroadcaster::MacroControlledParameterData& record) const
{
    if (auto* b = broadcaster.get())
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            if (auto* macro = b->getMacroControlData (i); macro != nullptr && macro->findParameter (record.getProcessor(), record.getParameter()) != nullptr)
                return macro;

    return nullptr;
}

void FrontendMacroPanel::removeRow (int row)
{
    if (auto* record = recordAt (row))
        if (auto* macro = macroHolding (*record))
            macro->removeParameter (record->getParameterName(), record->getProcessor());
}

void FrontendMacroPanel::setRange (int row, juce::NormalisableRange<double> newRange)
{
    if (auto* record = recordAt (row))
    {
        // Starts from the stored range so that only the two bounds change and its interval and
        // skew are kept.
        auto r = record->getMacroRange();
        r.start = newRange.start;
        r.end = newRange.end;

        // The audio thread maps learned macro controllers through the range.
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        record->setMacroRange (r);
    }
}

juce::NormalisableRange<double> FrontendMacroPanel::getRange (int row) const
{
    if (auto* record = recordAt (row))
        return record->getMacroRange();

    return {};
}

juce::NormalisableRange<double> FrontendMacroPanel::getFullRange (int row) const
{
    if (auto* record = recordAt (row))
        return record->getParameterRange();

    return {};
}

bool FrontendMacroPanel::indexIsValid (int row) const
{
    return recordAt (row) != nullptr;
}

bool FrontendMacroPanel::isInverted (int row) const
{
    auto* record = recordAt (row);
    return record != nullptr && record->isInverted();
}

void FrontendMacroPanel::setInverted (int row, bool value)
{
    if (auto* record = recordAt (row))
    {
        // The same lock as in setRange(), held only for the write.
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        record->setInverted (value);
    }
}

juce::String FrontendMacroPanel::getCellText (int row, int columnId) const
{
    auto* record = recordAt (row);

    if (record == nullptr)
        return {};

    // If no macro holds the record any longer, control falls through to the empty text at the end.
    if (columnId == IndexColumn)
        if (auto* macro = macroHolding (*record))
            return macro->getMacroName();

    if (columnId == ParameterColumn)
        return record->getParameterName();

    return {};
}

} // namespace tovel
