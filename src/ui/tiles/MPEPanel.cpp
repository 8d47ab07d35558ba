/*
 * Shows the modulators connected to MPE as a list with one row of controls each, and below it the
 * curve and a live plot of the selected one. Connecting, removing and switching MPE on or off are
 * handed to the sample loading thread. A mode change comes back as flags, which the notifier's
 * timer turns into updates of the components. The toggle state of the enable button decides what
 * is visible, and setCurrentModulator() moves the curve editor and the plotter from one modulator
 * to the next.
 */
#include "ui/tiles/MPEPanel.h"

#include "core/controller/MainController.h"
#include "core/controller/UserInteraction.h"
#include "core/modulation/Plotter.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "tools/DelayedFunctionCaller.h"
#include "tools/MarkdownLinkPath.h"
#include "tools/SafeXml.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// Column widths of the header and the rows, from the left; the rest is the delete column.
constexpr int mpePanelColumnWidths[] = { 100, 80, 100, 50, 100, 100, 100, 80 };
// Has to match the length of the widths and of the titles. Index 8, one past the end, stands for
// the delete column, which has neither a width nor a title.
constexpr int mpePanelNumColumns = 8;

const char* const mpePanelColumnTitles[] = { "Target", "Gesture", "Mode", "Curve", "Intensity", "Smoothing", "Default", "Meter" };

// Cuts the column off the left of area, so callers must go through the indices in order and
// without gaps. The eight widths add up to 710: in a row 800 wide the delete column gets the last
// 90 pixels.
juce::Rectangle<int> mpePanelColumn (juce::Rectangle<int>& area, int index)
{
    return index < mpePanelNumColumns ? area.removeFromLeft (mpePanelColumnWidths[index]) : area;
}

MPEModulator* mpePanelAsModulator (Processor* p)
{
    return dynamic_cast<MPEModulator*> (p);
}
} // namespace

const juce::Identifier& MPEPanel::getPanelId()
{
    static const juce::Identifier id ("MPEPanel");
    return id;
}

// The base class is initialised first, so getMainController() can already be used for the curve
// editor. Without a controller the editor works without an undo manager.
MPEPanel::MPEPanel (FloatingTile* parent)
    : FloatingTileContent (parent),
      curveEditor (getMainController() != nullptr ? getMainController()->getControlUndoManager() : nullptr, nullptr)
{
    laf.font = SharedFontSet::copyBoldFont();
    laf.accent = juce::Colours::white.withAlpha (0.5f);
    laf.highlight = juce::Colours::white.withAlpha (0.1f);

    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::transparentBlack);
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colours::white.withAlpha (0.5f));
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour2, juce::Colours::white.withAlpha (0.1f));

    data = MidiControllerAutomationHandler::findMPEData (getMainController());

    list.setModel (&model);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setWantsKeyboardFocus (true);
    list.setRowHeight (36);
    addAndMakeVisible (list);

    enableButton.setClickingTogglesState (true);
    enableButton.addListener (this);
    enableButton.setLookAndFeel (&laf);
    addAndMakeVisible (enableButton);

    addAndMakeVisible (curveEditor);
    applyTableEditorColours();
    setWantsKeyboardFocus (true);

    // The timer runs before the first onModeChanged() below, whose flags are picked up by its next
    // tick. Until then the button doesn't show the mode yet.
    notifier.startTimer (notifierIntervalMs);

    if (data != nullptr)
    {
        data->addListener (this);
        onModeChanged (data->isMpeEnabled());
    }
}

// Takes things apart in order: first no more mode changes, then no more timer ticks, then the
// plotter and the look-and-feel. A tick in between would work on a half dismantled panel.
MPEPanel::~MPEPanel()
{
    if (data != nullptr)
        data->removeListener (this);

    notifier.stopTimer();

    // The modulator has to let go of the plotter before the plotter is deleted.
    if (auto* m = getCurrentModulator())
        m->setPlotter (nullptr);

    plotter.reset();
    enableButton.setLookAndFeel (nullptr);
    // The list must not ask the model for rows while the members are being destroyed.
    list.setModel (nullptr);
}

void MPEPanel::fromDynamicObject (const juce::var& object)
{
    // The base class reads the object first; the font and the colours fetched below depend on it.
    FloatingTileContent::fromDynamicObject (object);

    laf.font = getFont();
    laf.bgColour = getStyleColour (ColourHolder::bgColour);
    laf.textColour = getStyleColour (ColourHolder::textColour);
    laf.highlight = getStyleColour (ColourHolder::itemColour1);
    laf.accent = getStyleColour (ColourHolder::itemColour2);

    // The row height follows the font: a height of 16 gives 35.2, rounded to 35.
    list.setRowHeight (juce::roundToInt (2.2f * laf.font.getHeight()));
    applyTableEditorColours();
    list.updateContent();
    resized();
    repaint();
}

// The components keep copies of these colours and don't follow the look-and-feel, so this has to
// run again after each change of its colours.
void MPEPanel::applyTableEditorColours()
{
    curveEditor.setUseFlatDesign (true);
    curveEditor.setColour (TableEditor::bgColour, laf.accent.withMultipliedAlpha (0.05f));
    curveEditor.setColour (TableEditor::fillColour, laf.accent);
    curveEditor.setColour (TableEditor::lineColour, laf.highlight);
    list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, laf.accent);
}

// Touches no component and only leaves two flags, so it doesn't matter which thread reports the
// change. The state is stored before pending: a tick that sees pending set also reads the new
// state.
void MPEPanel::onModeChanged (bool isEnabled)
{
    notifier.enabled.store (isEnabled);
    notifier.pending.store (true);
}

void MPEPanel::Notifier::timerCallback()
{
    update();
}

// Brings the view in line with the last reported mode. Does nothing unless pending is set, so a
// caller that wants an update at once sets the flag itself, as the add button's callback does.
void MPEPanel::Notifier::update()
{
    if (! pending.load())
        return;

    // Comes first, because resized() and paint() read the mode from the button. No notification is
    // sent: the change came from the data and must not be sent back to it.
    parent.enableButton.setToggleState (enabled.load(), juce::dontSendNotification);
    // The selection is dropped on each update. Whoever wants a modulator selected afterwards has
    // to set it after this call.
    parent.setCurrentModulator (nullptr);
    parent.list.deselectAllRows();
    parent.list.updateContent();
    parent.repaint();
    parent.resized();
    pending.store (false);
}

// Runs f with the modulator on the sample loading thread. The function is copied into the call, so
// it may outlive the caller's scope. A null modulator or a missing controller means that nothing
// happens, and callers such as deleteThisRow() rely on that.
void MPEPanel::deferToLoadingThread (MPEModulator* m, std::function<void (MPEModulator&)> f)
{
    auto* mc = getMainController();

    if (mc == nullptr || m == nullptr)
        return;

    auto call = [f] (Processor* p) {
        // The handler passes a plain Processor, which is cast back; f is skipped when that gives
        // no modulator.
        if (auto* mod = mpePanelAsModulator (p))
            f (*mod);

        return SafeFunctionCall::OK;
    };

    mc->getKillStateHandler().deferToThread (m, call, MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

void MPEPanel::buttonClicked (juce::Button* b)
{
    auto* mc = getMainController();

    if (b != &enableButton || mc == nullptr || data == nullptr)
        return;

    // A click flips the toggle before it reports, so this is already the state the user wants. The
    // layout follows later, when the data reports the change and the notifier picks it up.
    const bool on = enableButton.getToggleState();
    auto* d = data;

    auto call = [d, on] (Processor*) {
        d->setEnabled (on);
        return SafeFunctionCall::OK;
    };

    // The switch concerns no single modulator, so the main synth chain stands in as the processor
    // of the call.
    mc->getKillStateHandler().deferToThread (mc->getMainSynthChain(), call, MainController::KillStateHandler::TargetThread::SampleLoadingThread);
}

// Escape closes the curve section by clearing the selection. Other keys are left to the parent
// components.
bool MPEPanel::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        setCurrentModulator (nullptr);
        list.deselectAllRows();
        return true;
    }

    return false;
}

// Null when nothing is selected, and also when the stored processor is no MPE modulator.
MPEModulator* MPEPanel::getCurrentModulator() const
{
    return mpePanelAsModulator (currentModulator.get());
}

// Makes m the modulator shown in the lower half, or empties that half for null. The old modulator
// is released before the new one is attached, so the plotter belongs to one modulator at a time.
void MPEPanel::setCurrentModulator (MPEModulator* m)
{
    // Nothing to do when m is already shown, or when null is asked for and nothing is stored.
    // Without this, a second click on the same row would throw the running plot away.
    if (m == getCurrentModulator() && (m != nullptr || currentModulator.get() == nullptr))
        return;

    // Has to happen before the reset below, as the old modulator was given this plotter.
    if (auto* old = getCurrentModulator())
        old->setPlotter (nullptr);

    plotter.reset();
    currentModulator = m;

    if (m != nullptr)
    {
        curveEditor.setEditedTable (m->getTable (0));
        // A new plotter for each modulator, so no values of the previous one stay in the plot.
        plotter = std::make_unique<Plotter>();
        addAndMakeVisible (*plotter);
        m->setPlotter (plotter.get());
        plotter->setColour (Plotter::textColour, laf.textColour);
        plotter->setColour (Plotter::upperFillColour, laf.accent.withMultipliedAlpha (1.05f));
        plotter->setColour (Plotter::lowerFillColour, laf.accent);
        plotter->setColour (Plotter::backgroundColour, laf.accent.withMultipliedAlpha (0.05f));
        curveEditor.setColour (TableEditor::bgColour, laf.accent.withMultipliedAlpha (0.05f));
    }
    else
    {
        curveEditor.setEditedTable (nullptr);
    }

    // Also called with null, which ends the editor's connection to the previous modulator.
    curveEditor.connectToLookupTableProcessor (m);
    repaint();
    // The new plotter has no bounds yet, and the visibility of the curve editor depends on the
    // modulator just set.
    resized();
}

// Splits the content into the areas used by both resized() and paint(). With 432 pixels of height
// the button takes 32, and list and editor get 200 each. The list part loses 30 to an empty strip
// and 30 to the header, leaving 140 before the margin; the editor part loses 30 to its titles,
// leaving 170.
void MPEPanel::updateAreas()
{
    auto area = getLocalBounds();

    // Inside a tile only its content bounds are free for the panel.
    if (auto* tile = getParentShell())
        area = tile->getContentBounds();

    buttonArea = area.removeFromTop (32);
    listArea = area.removeFromTop (area.getHeight() / 2);
    editorArea = area;

    auto l = listArea;
    l.removeFromTop (30);
    headerArea = l.removeFromTop (30);
    listArea = l.reduced (2);

    auto e = editorArea;
    titleArea = e.removeFromTop (30);
    editorArea = e;
}

void MPEPanel::resized()
{
    updateAreas();
    enableButton.setBounds (buttonArea.reduced (2));

    const bool on = enableButton.getToggleState();
    list.setVisible (on);
    curveEditor.setVisible (on && getCurrentModulator() != nullptr);

    if (plotter != nullptr)
        plotter->setVisible (on);

    // With MPE off the children are hidden and keep their old bounds; the update after switching
    // on calls this again.
    if (! on)
        return;

    list.setBounds (listArea);

    if (getCurrentModulator() != nullptr)
    {
        auto e = editorArea;
        // The curve takes the left half and the plot the right, matching the "Curve" and "Plot"
        // titles drawn by paint().
        curveEditor.setBounds (e.removeFromLeft (e.getWidth() / 2).reduced (2));

        if (plotter != nullptr)
            plotter->setBounds (e.reduced (2));
    }
}

void MPEPanel::paint (juce::Graphics& g)
{
    updateAreas();
    g.setFont (laf.font);

    // A message takes the place of the column titles, so the header shows one or the other.
    if (const auto message = getHeaderMessage(); message.isNotEmpty())
    {
        g.setColour (laf.textColour.withMultipliedAlpha (0.4f));
        g.drawText (message, headerArea, juce::Justification::centred, true);
    }
    else
    {
        auto area = headerArea;

        // Runs one step past the last titled column, so the delete column gets its background too.
        for (int i = 0; i <= mpePanelNumColumns; ++i)
        {
            const auto cell = mpePanelColumn (area, i);
            g.setColour (laf.accent.withMultipliedAlpha (0.1f));
            g.fillRect (cell.reduced (1));

            if (i < mpePanelNumColumns)
            {
                g.setColour (laf.textColour);
                g.drawText (mpePanelColumnTitles[i], cell, juce::Justification::centred, true);
            }
        }
    }

    if (! enableButton.getToggleState())
        return;

    if (getCurrentModulator() != nullptr)
    {
        auto t = titleArea;
        g.setColour (laf.textColour);
        g.drawText ("Curve", t.removeFromLeft (t.getWidth() / 2), juce::Justification::centred, true);
        g.drawText ("Plot", t, juce::Justification::centred, true);
    }
}

// An empty result means that there are rows to show, and paint() then draws the column titles. The
// disabled state is tested first and wins over an empty list.
juce::String MPEPanel::getHeaderMessage() const
{
    if (! enableButton.getToggleState())
        return "MPE is disabled";

    if (data == nullptr || data->getNumConnected() == 0)
        return "No Active Modulations";

    return {};
}

// Looks at the beginning of the text only: "0.25" passes, while "12", ".5" and an empty text
// don't.
bool MPEPanel::isCurveData (const juce::String& text)
{
    // Digits, then a dot. By hand: the library's regex recurses once per matched character and
    // a long clipboard text would overflow the stack.
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };
    auto p = text.getCharPointer();

    if (! isDigit (*p))
        return false;

    while (isDigit (*p))
        ++p;

    // At the end of the text this is the terminating zero, so digits alone are refused.
    return *p == '.';
}

bool MPEPanel::isXmlData (const juce::String& text)
{
    return (bool) SafeXml::parse (text);
}

// Carries out the entry chosen in the menu of listBoxItemClicked(); the numbers have to match the
// ids given there. Other results, such as 0, do nothing.
void MPEPanel::performMenuAction (MPEModulator& m, int result)
{
    auto& ui = UserInteraction::getCurrent();
    auto* table = m.getTable (0);

    switch (result)
    {
        case 1: m.resetToDefault(); break;
        case 2: ui.copyTextToClipboard (table->exportData()); break;
        case 3:
        {
            const auto text = ui.getTextFromClipboard();

            // Checked again although the menu did so too: the clipboard may have changed while the
            // menu was open.
            if (! isCurveData (text))
                break;

            table->restoreData (text);
            // Sent after the new points are in, so that listeners who read the table find the
            // pasted curve.
            m.sendTableIndexChange (true, table, 0.0f);
            m.sendChangeMessage();
            break;
        }
        case 4:
        {
            // Copies the whole modulator with all its values, in the form that the paste entry
            // below reads back.
            if (auto xml = m.exportAsValueTree().createXml())
                ui.copyTextToClipboard (xml->toString());

            break;
        }
        case 5:
        {
            // Text from the clipboard is outside input: the parser that refuses deep nesting.
            auto xml = SafeXml::parse (ui.getTextFromClipboard()).xml;

            // XML of another kind also enables the menu entry, so the root tag and its ID are
            // tested before anything is restored.
            if (xml != nullptr && xml->hasTagName ("Processor") && xml->hasAttribute ("ID"))
            {
                // The copied text carries the ID of the module it came from. This one has to keep
                // its own, as connections look modulators up by ID.
                xml->setAttribute ("ID", m.getId());

                // The bypass follows the connection and the MPE mode, not the copied module.
                xml->setAttribute ("Bypassed", m.isBypassed() ? 1 : 0);
                m.restoreFromValueTree (juce::ValueTree::fromXml (*xml));
                m.sendChangeMessage();
                m.sendTableIndexChange (true, table, 0.0f);
            }
            else
            {
                ui.showMessageWindow ("No Valid Data", "The clipboard contains no valid MPE data.", UserInteraction::Warning);
            }

            break;
        }
        default: break;
    }
}

//==============================================================================
juce::Path MPEPanel::Factory::createPath (const juce::String& id) const
{
    // Outlines on a 10 x 10 grid.
    static const char* const names[] = { "delete", "bypass", "stroke", "press", "glide", "lift", "slide" };
    // The position of a name picks its outline, so both arrays and the count of 7 below must be
    // changed together.
    static const char* const outlines[] = {
        "m 1 2 l 2 1 l 5 4 l 8 1 l 9 2 l 6 5 l 9 8 l 8 9 l 5 6 l 2 9 l 1 8 l 4 5 z", // a cross
        "m 4.5 0 l 5.5 0 l 5.5 5 l 4.5 5 z m 1 3 q 0 10 5 10 q 10 10 9 3 l 8 4 q 9 9 5 9 q 1 9 2 4 z",
        "m 0 9 l 9 0 l 10 1 l 1 10 z",                                         // a stroke
        "m 0 6 l 10 6 l 10 10 l 0 10 z m 4 0 l 6 0 l 6 4 l 4 4 z",             // a press
        "m 0 4 l 10 4 l 10 6 l 0 6 z m 7 2 l 10 5 l 7 8 z",                    // a glide to the side
        "m 0 6 l 10 6 l 10 10 l 0 10 z m 5 0 l 8 3 l 2 3 z",                   // a lift
        "m 4 0 l 6 0 l 6 10 l 4 10 z m 2 2 l 5 0 l 8 2 z m 2 8 l 8 8 l 5 10 z" // a slide up and down
    };

    for (const auto* n : names)
        ids.addIfNotAlreadyThere (n);

    const int index = juce::StringArray (names, 7).indexOf (sanitizeMarkdownLinkPath (id));
    juce::Path p;

    // An unknown name has index -1 and gives an empty path. drawComboBox() uses that to tell boxes
    // with an icon from those without.
    if (index >= 0)
        p.restoreFromString (outlines[index]);

    return p;
}

//==============================================================================
int MPEPanel::Model::getNumRows()
{
    auto* d = parent.getMpeData();

    if (d == nullptr)
        return 0;

    const int connected = d->getNumConnected();
    // One more row for the "add" button, as long as there is something left to connect: 3
    // connected modulators and 2 free ones make 4 rows.
    return connected + (d->collectUnconnectedModulatorIds (false).isEmpty() ? 0 : 1);
}

void MPEPanel::Model::paintListBoxItem (int, juce::Graphics& g, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (parent.laf.accent.withMultipliedAlpha (0.05f));
}

juce::Component* MPEPanel::Model::refreshComponentForRow (int rowNumber, bool, juce::Component* existing)
{
    // The list hands over the old component for good. It is deleted rather than reused, because a
    // row is bound to one modulator from its construction on.
    delete existing;
    auto* d = parent.getMpeData();

    if (d == nullptr)
        return nullptr;

    // Rows count from 0, so the index equal to the number of connections is the one just after the
    // last modulator.
    if (rowNumber == d->getNumConnected())
        return new LastRow (parent);

    if (auto* m = d->getModulator (rowNumber))
        return new Row (m, parent);

    return nullptr;
}

void MPEPanel::Model::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    auto* d = parent.getMpeData();
    auto* m = d != nullptr ? d->getModulator (row) : nullptr;

    // The row with the add button has no modulator, and a click beside the button ends here.
    if (m == nullptr)
        return;

    // Any other button selects the modulator; the right one opens the menu and leaves the
    // selection as it is.
    if (! e.mods.isRightButtonDown())
    {
        parent.setCurrentModulator (m);
        return;
    }

    auto& ui = UserInteraction::getCurrent();
    // Read before the menu is built: the paste entries depend on what the clipboard holds. A text
    // such as "0.5" turns the curve entry on and the XML entry off.
    const auto clipboard = ui.getTextFromClipboard();
    const bool curve = isCurveData (clipboard);
    const bool xml = isXmlData (clipboard);

    juce::Array<UserInteraction::MenuItem> items;
    items.add ({ 1, "Reset", true, false });
    items.add ({ 0, {}, true, false });
    items.add ({ 2, "Copy Curve Data", true, curve });
    items.add ({ 3, "Paste Curve Data", curve, false });
    items.add ({ 0, {}, true, false });
    items.add ({ 4, "Copy MPE values", true, xml });
    items.add ({ 5, "Paste values from clipboard", xml, false });

    // The modulator may be deleted while the menu is open, so it is held weakly and looked up
    // again afterwards.
    juce::WeakReference<Processor> target (m);
    juce::Component::SafePointer<MPEPanel> panel (&parent);
    const int result = ui.showMenu (items, &parent.laf);

    // The menu's modal loop may have closed the panel, and this model with it.
    if (panel == nullptr)
        return;

    if (auto* still = mpePanelAsModulator (target.get()))
        panel->performMenuAction (*still, result);
}

void MPEPanel::Model::deleteKeyPressed (int lastRowSelected)
{
    auto* d = parent.getMpeData();

    if (d == nullptr)
        return;

    // The connection is removed later on the loading thread, while the selection is cleared right
    // here.
    if (auto* m = d->getModulator (lastRowSelected))
        parent.deferToLoadingThread (m, [d] (MPEModulator& mod) {
            d->removeConnection (&mod);
            mod.sendChangeMessage();
        });

    parent.setCurrentModulator (nullptr);
}

//==============================================================================
MPEPanel::Model::Row::Row (MPEModulator* m, MPEPanel& p)
    : deleteButton ("Delete", juce::Colours::white, juce::Colours::white, juce::Colours::white),
      modulator (m),
      panel (p)
{
    auto* laf = &panel.laf;
    // Clicks beside the controls fall through to the list, which selects the row or opens the
    // menu. The controls still get their own clicks.
    setInterceptsMouseClicks (false, true);

    gesture.setName ("Gesture");
    gesture.addItemList ({ "Press", "Slide", "Glide", "Stroke", "Lift" }, 1);
    gesture.setup (m, MPEModulator::GestureCC, "Gesture");
    gesture.setLookAndFeel (laf);
    addAndMakeVisible (gesture);

    voiceMode.addItemList ({ "Polyphonic", "Legato", "Retrigger" }, 1);

    // The bipolar variants exist for pan only. Their ids 4 to 6 are the plain ids plus 3, which
    // changeListenerCallback() and comboBoxChanged() rely on.
    if (m->getMode() == Modulation::PanMode)
        voiceMode.addItemList ({ "Polyphonic Bipolar", "Legato Bipolar", "Retrigger Bipolar" }, 4);

    voiceMode.setLookAndFeel (laf);
    voiceMode.addListener (this);
    addAndMakeVisible (voiceMode);

    curvePreview.setEditedTable (m->getTable (0));
    // The preview only shows the curve; editing takes place in the large editor below the list.
    curvePreview.setEnabled (false);
    curvePreview.setUseFlatDesign (true);
    curvePreview.setColour (TableEditor::bgColour, juce::Colours::transparentBlack);
    curvePreview.setColour (TableEditor::lineColour, juce::Colours::transparentBlack);
    curvePreview.setColour (TableEditor::fillColour, laf->accent);
    addAndMakeVisible (curvePreview);

    const auto setUpModeSlider = [m] (TvSlider& s) {
        switch (m->getMode())
        {
            case Modulation::PitchMode:
                s.setMode (TvSlider::Linear);
                s.setNormRange ({ -12.0, 12.0, 0.01 });
                // The midpoint is practically 0, the middle of -12 to 12, which gives a skew of
                // about 1 and so an even scale.
                s.setSkewFactorFromMidPoint (0.0 + 1.0e-9);
                s.setTextValueSuffix (" st.");
                break;
            case Modulation::PanMode: s.setMode (TvSlider::Pan); break;
            default: s.setMode (TvSlider::NormalizedPercentage); break;
        }
    };

    intensity.setup (m, MPEModulator::SmoothedIntensity, "Intensity");
    intensity.setName ("Intensity");
    setUpModeSlider (intensity);
    smoothing.setup (m, MPEModulator::SmoothingTime, "Smoothing");
    smoothing.setName ("Smoothing");
    smoothing.setMode (TvSlider::Time);
    {
        juce::NormalisableRange<double> r (0.0, 2000.0, 0.1);
        // Puts 200 in the middle of the slider, so short times get as much room as the long ones
        // from 200 to 2000.
        r.setSkewForCentre (200.0);
        smoothing.setNormRange (r);
    }
    defaultValue.setup (m, MPEModulator::DefaultValue, "Default");
    defaultValue.setName ("Default");
    setUpModeSlider (defaultValue);

    for (auto* s : { &intensity, &smoothing, &defaultValue })
    {
        s->setSliderStyle (juce::Slider::LinearBar);
        s->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        // The wheel is left to the list, so scrolling over a slider changes no value.
        s->setScrollWheelEnabled (false);
        s->setLookAndFeel (laf);
        addAndMakeVisible (s);
    }

    valueMeter.setSliderStyle (juce::Slider::LinearBar);
    valueMeter.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    valueMeter.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    valueMeter.setRange (0.0, 1.0, 0.01);
    // A disabled slider serves as the meter: the user can't drag it, and drawLinearSlider() draws
    // its bar without a text.
    valueMeter.setEnabled (false);
    valueMeter.setLookAndFeel (laf);
    addAndMakeVisible (valueMeter);

    Factory icons;
    deleteButton.setShape (icons.createPath ("Delete"), false, true, true);
    deleteButton.addListener (this);
    addAndMakeVisible (deleteButton);

    m->addChangeListener (this);
    startTimer (50);
    // Fills the controls with the current values at once instead of waiting for the first change.
    changeListenerCallback (nullptr);
}

MPEPanel::Model::Row::~Row()
{
    // The modulator may be gone already, and there is nothing to unregister then.
    if (auto* m = getModulator())
        m->removeChangeListener (this);

    // The look-and-feel belongs to the panel, which lives on after this row.
    for (juce::Component* c : { (juce::Component*) &gesture, (juce::Component*) &voiceMode, (juce::Component*) &intensity, (juce::Component*) &smoothing,
                                (juce::Component*) &defaultValue, (juce::Component*) &valueMeter })
        c->setLookAndFeel (nullptr);
}

MPEModulator* MPEPanel::Model::Row::getModulator() const
{
    return mpePanelAsModulator (modulator.get());
}

void MPEPanel::Model::Row::paint (juce::Graphics& g)
{
    auto* m = getModulator();

    if (m == nullptr)
        return;

    auto& laf = panel.laf;
    g.setFont (laf.font);
    g.setColour (m->isBypassed() ? laf.textColour.withMultipliedAlpha (0.4f) : laf.textColour);
    // The name is the only part painted by the row itself. Its 100 pixels are the width of the
    // first column, which resized() skips.
    g.drawText (MPEData::getReadableName (m->getId()), getLocalBounds().removeFromLeft (100), juce::Justification::centred, true);
}

void MPEPanel::Model::Row::resized()
{
    auto area = getLocalBounds();
    // Column 0 is cut off without a component, so that the next ones line up with the header.
    mpePanelColumn (area, 0);
    gesture.setBounds (mpePanelColumn (area, 1));
    voiceMode.setBounds (mpePanelColumn (area, 2).reduced (2));
    curvePreview.setBounds (mpePanelColumn (area, 3).reduced (2));
    intensity.setBounds (mpePanelColumn (area, 4).reduced (2));
    smoothing.setBounds (mpePanelColumn (area, 5).reduced (2));
    defaultValue.setBounds (mpePanelColumn (area, 6).reduced (2));
    valueMeter.setBounds (mpePanelColumn (area, 7).reduced (2));
    // A square as high as the row, at its right edge; a row 36 high leaves 20 x 20 for the icon.
    deleteButton.setBounds (area.removeFromRight (getHeight()).reduced (8));
}

// Passes the arrow keys on, so the selection still moves while a control of the row has the focus.
bool MPEPanel::Model::Row::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::downKey)
        return panel.list.keyPressed (key);

    return false;
}

void MPEPanel::Model::Row::timerCallback()
{
    if (auto* m = getModulator())
        valueMeter.setValue (m->getDisplayValue(), juce::sendNotificationAsync);
}

// Copies the modulator's state into the controls. Nothing is notified here, otherwise setting a
// control would write the value back to the modulator.
void MPEPanel::Model::Row::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* m = getModulator();

    if (m == nullptr)
        return;

    gesture.updateValue (juce::dontSendNotification);
    intensity.updateValue (juce::dontSendNotification);
    smoothing.updateValue (juce::dontSendNotification);
    defaultValue.updateValue (juce::dontSendNotification);

    // Not monophonic is 1, legato 2 and retrigger 3. The retrigger flag counts only in monophonic
    // mode.
    int id = m->getAttribute (EnvelopeModulator::Monophonic) <= 0.5f ? 1 : (m->getAttribute (EnvelopeModulator::Retrigger) > 0.5f ? 3 : 2);

    // A bipolar pan modulator in legato mode thus becomes 2 + 3 = 5, "Legato Bipolar".
    if (m->isBipolar() && m->getMode() == Modulation::PanMode)
        id += 3;

    voiceMode.setSelectedId (id, juce::dontSendNotification);

    const bool active = ! m->isBypassed();
    gesture.setEnabled (active);
    intensity.setEnabled (active);
    smoothing.setEnabled (active);
    repaint();
}

// The reverse of the id computed in changeListenerCallback(). An id of 0 means that nothing is
// selected and is ignored, like the other ids outside 1 to 6.
void MPEPanel::Model::Row::comboBoxChanged (juce::ComboBox* c)
{
    auto* m = getModulator();
    const int id = c->getSelectedId();

    if (m == nullptr || c != &voiceMode || id < 1 || id > 6)
        return;

    // In gain mode the polarity is left alone.
    if (m->getMode() != Modulation::GainMode)
        m->setIsBipolar (id > 3);

    // Both groups of three share the same voice modes: id 5 gives (5 - 1) % 3 = 1, which is
    // legato.
    switch ((id - 1) % 3)
    {
        case 0: m->setAttribute (EnvelopeModulator::Monophonic, 0.0f, juce::sendNotification); break;
        case 1:
            // Silent, because the second attribute is still the old one. The notification goes out
            // with the next call, when both are set.
            m->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
            m->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::sendNotification);
            break;
        default:
            m->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
            m->setAttribute (EnvelopeModulator::Retrigger, 1.0f, juce::sendNotification);
            break;
    }
}

// Ends the connection of the modulator; the component itself stays until the list replaces it. The
// selection is cleared first, so the plotter is detached before the removal is handed over.
void MPEPanel::Model::Row::deleteThisRow()
{
    panel.setCurrentModulator (nullptr);

    if (auto* d = panel.getMpeData())
        panel.deferToLoadingThread (getModulator(), [d] (MPEModulator& mod) {
            d->removeConnection (&mod);
            mod.sendChangeMessage();
        });
}

//==============================================================================
MPEPanel::Model::LastRow::LastRow (MPEPanel& p) : panel (p)
{
    addButton.setLookAndFeel (&panel.laf);
    addButton.addListener (this);
    addAndMakeVisible (addButton);
}

MPEPanel::Model::LastRow::~LastRow()
{
    addButton.setLookAndFeel (nullptr);
}

void MPEPanel::Model::LastRow::buttonClicked (juce::Button*)
{
    auto* d = panel.getMpeData();

    if (d == nullptr)
        return;

    juce::Array<UserInteraction::MenuItem> items;
    // Both lists are used with the same index: the readable names fill the menu, the ids find the
    // modulator.
    const auto names = d->collectUnconnectedModulatorIds (true);
    const auto ids = d->collectUnconnectedModulatorIds (false);

    // Entries count from 1, as 0 is the result for no choice. The second entry returns 2 and leads
    // to ids[1].
    for (int i = 0; i < names.size(); ++i)
        items.add ({ i + 1, names[i], true, false });

    // The menu's modal loop may rebuild the rows (this one is then gone) or close the panel:
    // nothing of this row is used after it.
    juce::Component::SafePointer<MPEPanel> safePanel (&panel);
    const int result = UserInteraction::getCurrent().showMenu (items, &panel.laf);

    if (result <= 0 || safePanel == nullptr)
        return;

    auto* m = d->findMPEModulator (ids[result - 1]);

    if (m == nullptr)
        return;

    // The connection is made on the loading thread; everything that touches components waits for
    // the delayed call inside.
    safePanel->deferToLoadingThread (m, [d, safePanel] (MPEModulator& mod) {
        d->connectModulator (&mod, juce::sendNotification);
        // The modulator can disappear during the delay, so the delayed call gets a weak reference
        // and then selects nothing.
        juce::WeakReference<Processor> added (&mod);

        new DelayedFunctionCaller (
            [safePanel, added] {
                if (auto* p = safePanel.getComponent())
                {
                    // Forces the update instead of waiting for the timer, so that the list knows
                    // the new row before it is selected.
                    p->getNotifier().pending.store (true);
                    p->getNotifier().update();
                    // Has to come after update(), which clears the current modulator.
                    p->setCurrentModulator (mpePanelAsModulator (added.get()));
                    p->getList().selectRow (p->getList().getModel()->getNumRows() - 2);
                    p->getList().scrollToEnsureRowIsOnscreen (p->getList().getModel()->getNumRows() - 1);
                }
            },
            51);
    });
}

//==============================================================================
void MPEPanel::LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool isMouseOver, bool)
{
    if (b.getToggleState())
    {
        g.setColour (accent.withMultipliedAlpha (0.5f));
        g.fillAll();
    }

    if (isMouseOver)
    {
        g.setColour (highlight.withMultipliedAlpha (0.2f));
        g.fillAll();
    }

    // The button is recognised by its text, so another label would lose the icon.
    if (b.getButtonText() == "Enable MPE Mode")
    {
        Factory icons;
        auto p = icons.createPath ("bypass");
        // The icon leaves 4 pixels above and below: a button 28 high gets an icon of 20. At least
        // 1 keeps the size positive for very flat buttons.
        const float size = (float) juce::jmax (1, b.getHeight() - 8);
        p.scaleToFit (4.0f, 4.0f, size, size, true);
        g.setColour (textColour.withMultipliedAlpha (b.getToggleState() ? 1.0f : 0.4f));
        g.fillPath (p);
    }
}

void MPEPanel::LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    g.setColour (textColour);
    g.setFont (font);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

void MPEPanel::LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    Factory icons;
    // The gesture names have outlines and the voice modes have none, so those boxes stay without
    // an icon.
    auto p = icons.createPath (box.getText());

    if (p.isEmpty())
        return;

    // A square of 12 in the 20 pixels at the right edge, centred in the height: in a box of 80 x
    // 36 it starts at (60, 12).
    p.scaleToFit ((float) (width - 20), (float) (height - 12) / 2.0f, 12.0f, 12.0f, true);
    g.setColour (textColour);
    g.fillPath (p);
}

void MPEPanel::LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text starts at 5 and ends 20 before the right edge, where the icon begins. Low boxes get
    // a smaller margin, so that the text keeps enough height.
    if (box.getHeight() >= 20)
        label.setBounds (5, 5, box.getWidth() - 25, box.getHeight() - 10);
    else
        label.setBounds (5, 2, box.getWidth() - 25, box.getHeight() - 4);

    label.setFont (font);
    label.setColour (juce::Label::textColourId, textColour);
}

// Draws the bar from the slider's value and range; the positions passed in are not used.
void MPEPanel::LookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float, float, juce::Slider::SliderStyle,
                                              juce::Slider& s)
{
    g.setColour (highlight);
    g.drawRect (0, 0, width, height, 1);

    const auto range = s.getRange();
    const double skew = s.getSkewFactor();
    const double span = range.getEnd() - range.getStart();
    // The linear share of the range, before any skew. An empty range counts as 0 instead of
    // dividing by zero.
    const double p = span > 0.0 ? (s.getValue() - range.getStart()) / span : 0.0;
    float x = 2.0f, w = 0.0f;

    // A range across zero grows from the middle. For -12 to 12 and a width of 100, the value 6
    // gives p = 0.75 and a bar from 51 that is 24.5 wide; -6 gives p = 0.25 and a bar of the same
    // width from 26.5, ending at 51.
    if (range.getStart() < 0.0 && range.getEnd() > 0.0)
    {
        const float l = (float) width - 2.0f;
        x = 2.0f + (p < 0.5 ? l * (float) p : l * 0.5f);
        w = (float) std::abs (0.5 - p) * l;
    }
    else
    {
        // The skew turns the share into the position on the slider. For 200 in a range of 0 to
        // 2000, p is 0.1; with a skew of about 0.301 that becomes 0.5, so the bar fills half. The
        // limit keeps the base of the power within 0 to 1.
        w = (float) (width - 4) * (float) std::pow (juce::jlimit (0.0, 1.0, p), skew);
    }

    g.setGradientFill (juce::ColourGradient (accent.withMultipliedAlpha (1.1f), 0.0f, 2.0f, accent.withMultipliedAlpha (0.9f), 0.0f, (float) height - 2.0f, false));
    g.fillRect (x, 2.0f, w, (float) height - 4.0f);

    if (s.isEnabled())
    {
        g.setColour (textColour);
        g.setFont (font);
        g.drawText (s.getTextFromValue (s.getValue()), 0, 0, width, height, juce::Justification::centred, true);
    }
}

} // namespace tovel
