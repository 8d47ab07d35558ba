/*
 * Shows the settings as a column of optional rows and wraps that column in a scrollable tile. The
 * window owns the row flags and the zoom factor list; the panel keeps no copy and reads and writes
 * them through the window when it saves or restores its properties. User changes arrive in
 * comboBoxChanged and buttonClicked, which pass them to the settings manager and the running
 * engine. paint and resized each walk the same flags to find their y positions, so a change to the
 * row layout has to be made in both, and in the height that fromDynamicObject computes.
 */
#include "ui/tiles/CustomSettingsWindow.h"

#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserInteraction.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/LockHelpers.h"
#include "resources/FrontendHandler.h"
#include "tools/SaturatingCasts.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "ui/frontend/FrontendProcessorEditor.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/SharedFontSet.h"

#include <cmath>

namespace tovel
{

namespace
{
// Null when the controller is null or is not also a GlobalSettingManager, so callers check the
// result before using it.
GlobalSettingManager* settingsOfWindow (MainController* mc)
{
    return dynamic_cast<GlobalSettingManager*> (mc);
}

// Returns null while the controller has no scripted object, and the widgets then keep the look
// they have. Window and panel each make their own instance, and each must detach it from its
// components before it is destroyed.
std::unique_ptr<juce::LookAndFeel> createSettingsLookAndFeel (MainController* mc)
{
    if (mc != nullptr && mc->getCurrentScriptLookAndFeelObject() != nullptr)
        return std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);

    return {};
}

// A 30 px control and a 10 px gap.
constexpr int settingsRowHeight = 40;
// The rows from here to lastSelectorRow are those with a label and a combo box. Loops and the
// array in getSelector count through them, so their ids must stay consecutive.
constexpr int firstSelectorRow = CustomSettingsWindow::Driver;
constexpr int lastSelectorRow = CustomSettingsWindow::VoiceAmountMultiplier;
} // namespace

CustomSettingsWindow::CustomSettingsWindow (MainController* mainController, bool buildMenus)
    : mc (mainController),
      font (SharedFontSet::copyBoldFont()),
      scaleFactorList (getDefaultScaleFactorList())
{
    propertyIds = { "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "ScaleFactor", "StreamingMode", "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode", "ScaleFactorList", "UseOpenGL" };

    for (int i = Driver; i <= ScaleFactorList; ++i)
        rowFlags[(size_t) i] = true;

    // This row starts off and setProperty refuses to change it, so it stays off.
    rowFlags[UseOpenGL] = false;

    setColour (textColour, juce::Colours::white);

    for (auto* box : { &driverSelector, &deviceSelector, &outputSelector, &bufferSelector, &sampleRateSelector, &bpmSelector, &diskModeSelector, &scaleFactorSelector, &voiceAmountSelector, &openGLSelector })
    {
        box->addListener (this);
        addAndMakeVisible (box);
    }

    for (auto* b : { &clearMidiButton, &relocateButton, &debugButton })
    {
        b->setLookAndFeel (&buttonLookAndFeel);
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->addListener (this);
        addAndMakeVisible (b);
    }

    // Without this the boxes stay empty until refreshSelectors is called.
    if (buildMenus)
        refreshSelectors();

    scriptedLookAndFeel = createSettingsLookAndFeel (mc);

    // Comes after the children are added and replaces the look set on the three buttons above, so
    // a scripted look covers buttons and boxes alike.
    if (scriptedLookAndFeel != nullptr)
        for (auto* child : getChildren())
            child->setLookAndFeel (scriptedLookAndFeel.get());

    setSize (320, 400);
}

CustomSettingsWindow::~CustomSettingsWindow()
{
    // The children point to look-and-feel objects that are members of this window; letting go here
    // means none of them is destroyed while still in use.
    for (auto* child : getChildren())
        child->setLookAndFeel (nullptr);
}

juce::Array<juce::var> CustomSettingsWindow::getDefaultScaleFactorList()
{
    return { 0.5, 0.75, 1.0, 1.25, 1.5, 2.0 };
}

// Keeps finite numbers above 0.2 and stores them as doubles; strings and booleans are dropped even
// if they read as numbers. For example 0.2, "1.5", 1 and 1.5 become 1.0 and 1.5. The list is
// emptied first, so newList must not be the window's own list. Call refreshScaleFactorList
// afterwards, because comboBoxChanged uses the box's item index to look up this list.
void CustomSettingsWindow::setScaleFactorList (const juce::Array<juce::var>& newList)
{
    scaleFactorList.clearQuick();

    for (const auto& v : newList)
    {
        const bool isNumber = v.isDouble() || v.isInt() || v.isInt64();

        if (isNumber && std::isfinite ((double) v) && (double) v > 0.2)
            scaleFactorList.add ((double) v);
    }
}

void CustomSettingsWindow::setProperty (int index, bool shouldBeOn)
{
    if (juce::isPositiveAndBelow (index, (int) numProperties) && index != UseOpenGL)
        rowFlags[(size_t) index] = shouldBeOn;
}

bool CustomSettingsWindow::getProperty (int index) const
{
    // An index out of range counts as a row that is off.
    return juce::isPositiveAndBelow (index, (int) numProperties) && rowFlags[(size_t) index];
}

juce::ComboBox* CustomSettingsWindow::getSelector (int index) const
{
    // Ordered by property id, with the zoom factor before the streaming mode, unlike the list in
    // the constructor. Swapping two entries would put a box beside another row's label.
    juce::ComboBox* boxes[] = { &const_cast<CustomSettingsWindow*> (this)->driverSelector,
                                &const_cast<CustomSettingsWindow*> (this)->deviceSelector,
                                &const_cast<CustomSettingsWindow*> (this)->outputSelector,
                                &const_cast<CustomSettingsWindow*> (this)->bufferSelector,
                                &const_cast<CustomSettingsWindow*> (this)->sampleRateSelector,
                                &const_cast<CustomSettingsWindow*> (this)->bpmSelector,
                                &const_cast<CustomSettingsWindow*> (this)->scaleFactorSelector,
                                &const_cast<CustomSettingsWindow*> (this)->diskModeSelector,
                                &const_cast<CustomSettingsWindow*> (this)->voiceAmountSelector };

    if (index >= firstSelectorRow && index <= lastSelectorRow)
        return boxes[index - firstSelectorRow];

    if (index == UseOpenGL)
        return &const_cast<CustomSettingsWindow*> (this)->openGLSelector;

    // Button rows and unknown ids have no box. resized uses the result unchecked because it asks
    // only for rows in the selector range.
    return nullptr;
}

juce::String CustomSettingsWindow::getLabelText (int index)
{
    switch (index)
    {
        case Driver: return "Driver";
        case Device: return "Audio Device";
        case Output: return "Output";
        case BufferSize: return "Buffer Size";
        case SampleRate: return "Sample Rate";
        case GlobalBPM: return "Global BPM";
        case ScaleFactor: return "UI Zoom Factor";
        case StreamingMode: return "Streaming Mode";
        case VoiceAmountMultiplier: return "Max Voices";
        default: return {};
    }
}

void CustomSettingsWindow::refreshScaleFactorList()
{
    scaleFactorSelector.clear (juce::dontSendNotification);

    // Item ids start at 1 because a combo box reserves 0 for "nothing selected". An entry of 0.75
    // reads "75%".
    for (int i = 0; i < scaleFactorList.size(); ++i)
        scaleFactorSelector.addItem (juce::String (SaturatingCasts::toInt ((double) scaleFactorList[i] * 100.0)) + "%", i + 1);

    if (auto* settings = settingsOfWindow (mc))
    {
        const double stored = (double) (float) settings->getGlobalScaleFactor();

        for (int i = 0; i < scaleFactorList.size(); ++i)
            if ((double) scaleFactorList[i] == stored)
            {
                scaleFactorSelector.setSelectedItemIndex (i, juce::dontSendNotification);
                break;
            }
    }
}

// Everything here is filled and selected without notification; otherwise refreshing the boxes
// would run comboBoxChanged and write the settings back as if the user had changed them.
void CustomSettingsWindow::refreshSelectors()
{
    refreshScaleFactorList();

    auto* settings = settingsOfWindow (mc);

    diskModeSelector.clear (juce::dontSendNotification);
    diskModeSelector.addItem ("Fast - SSD", 1);
    diskModeSelector.addItem ("Slow - HDD", 2);

    voiceAmountSelector.clear (juce::dontSendNotification);
    // The item id is the multiplier itself and the label is 256 divided by it, so id 4 reads "64
    // voices". comboBoxChanged stores the id directly, which is why the ids skip numbers.
    voiceAmountSelector.addItem ("256 voices", 1);
    voiceAmountSelector.addItem ("128 voices", 2);
    voiceAmountSelector.addItem ("64 voices", 4);
    voiceAmountSelector.addItem ("32 voices", 8);

    openGLSelector.clear (juce::dontSendNotification);
    openGLSelector.addItem ("Yes", 1);
    openGLSelector.addItem ("No", 2);

    if (settings != nullptr)
    {
        // The mode doubles as the item index, 0 for SSD and 1 for HDD, and comboBoxChanged writes
        // the index back the same way.
        diskModeSelector.setSelectedItemIndex (settings->getDiskMode(), juce::dontSendNotification);
        voiceAmountSelector.setSelectedId (settings->getVoiceAmountMultiplier(), juce::dontSendNotification);
        openGLSelector.setSelectedItemIndex (settings->useOpenGLRenderer() ? 0 : 1, juce::dontSendNotification);

        const double tempo = settings->getFixedTempo();
        bpmSelector.setSelectedId (tempo > 0.0 ? (int) tempo : 1, juce::dontSendNotification);
    }
}

void CustomSettingsWindow::paint (juce::Graphics& g)
{
    g.setColour (findColour (textColour));
    g.setFont (font);

    // Must start and advance as in resized, or labels drift away from their boxes. At a width of
    // 320 a label ends at x = 130 and its box starts at 140.
    int y = 10;

    for (int i = firstSelectorRow; i <= lastSelectorRow; ++i)
    {
        if (! rowFlags[(size_t) i])
            continue;

        g.drawText (getLabelText (i), 0, y, getWidth() / 2 - 30, 30, juce::Justification::centredRight, true);
        y += settingsRowHeight;
    }

    if (rowFlags[SampleLocation])
    {
        // Skips the buttons that resized places below the selectors: the relocate button, and the
        // clear button when it is on. With all nine selector rows y is 370 here, the buttons sit
        // at 370 and 410, and the text goes to 450.
        y += rowFlags[ClearMidiCC] ? 80 : 40;

        juce::String path;

        // The folder is asked for on every paint, so a repaint is enough to show a new one.
        if (mc != nullptr)
            if (auto* handler = mc->getFrontendHandler())
                path = handler->getFolderOfType (FileHandlerBase::Samples).getFullPathName();

        // Caption and path share one 30 px strip, the first at its top edge and the second at its
        // bottom edge.
        g.drawText ("Sample Location:", 15, y, getWidth() - 30, 30, juce::Justification::centredTop, true);
        g.drawText (path, 10, y, getWidth() - 20, 30, juce::Justification::centredBottom, true);
    }
}

void CustomSettingsWindow::resized()
{
    int y = 10;

    for (int i = firstSelectorRow; i <= lastSelectorRow; ++i)
    {
        auto* box = getSelector (i);

        if (rowFlags[(size_t) i])
        {
            box->setVisible (true);
            box->setBounds (getWidth() / 2 - 20, y, getWidth() / 2, 30);
            y += settingsRowHeight;
        }
        else
            box->setVisible (false);
    }

    openGLSelector.setVisible (rowFlags[UseOpenGL]);

    // A hidden button takes no space, so the relocate button moves up when the clear button is
    // off.
    for (auto [button, flag] : { std::pair<juce::TextButton*, int> { &clearMidiButton, ClearMidiCC }, { &relocateButton, SampleLocation } })
    {
        button->setVisible (rowFlags[(size_t) flag]);

        if (rowFlags[(size_t) flag])
        {
            button->setBounds (10, y, getWidth() - 20, 30);
            y += settingsRowHeight;
        }
    }

    debugButton.setVisible (rowFlags[DebugMode]);

    // Leaves 40 px for the sample location text that paint draws below the relocate button. With
    // every row on, y is 450 and this button lands at 490, ending at 520, the height
    // fromDynamicObject gives the window.
    if (rowFlags[DebugMode])
        debugButton.setBounds (10, rowFlags[SampleLocation] ? y + 40 : y, getWidth() - 20, 30);
}

void CustomSettingsWindow::comboBoxChanged (juce::ComboBox* box)
{
    auto* settings = settingsOfWindow (mc);

    // A non-null result also proves that mc is not null, so the branches below use mc without a
    // check.
    if (settings == nullptr)
        return;

    if (box == &scaleFactorSelector)
    {
        const int index = box->getSelectedItemIndex();

        // Covers a box with nothing selected, whose index is -1, as well as an index past the end
        // of the list.
        if (! juce::isPositiveAndBelow (index, scaleFactorList.size()))
            return;

        const double factor = scaleFactorList[index];

        // Stores and tells the listeners only when the factor changed.
        settings->setGlobalScaleFactor (factor);

        // The factor is applied at once only when the window sits inside a frontend editor;
        // elsewhere it is just stored.
        if (auto* editor = findParentComponentOfClass<FrontendProcessorEditor>())
            editor->applyScaleFactor ((float) factor);
    }
    else if (box == &diskModeSelector)
    {
        const int mode = box->getSelectedItemIndex();

        if (mode < 0)
            return;

        // Set twice on purpose: once in the settings and once in the sample manager that is
        // running now.
        settings->setDiskMode (mode);
        mc->getSampleManager().setDiskMode (mode);
    }
    else if (box == &voiceAmountSelector)
    {
        const int multiplier = box->getSelectedId();

        if (multiplier <= 0)
            return;

        // Stored before the walk below, which hands each synth the voice limit it already has so
        // that the limit is set again with the new multiplier in place. The iterator lock is held
        // for the whole walk.
        settings->setVoiceAmountMultiplier (multiplier);

        LockHelpers::ScopedEngineLock lock (mc, LockHelpers::Type::IteratorLock);
        ProcessorIterator<ModulatorSynth> iter (mc->getMainSynthChainProcessor());

        while (auto* synth = iter.getNext())
            synth->setVoiceLimit ((int) synth->getAttribute (ModulatorSynth::VoiceLimit));
    }
}

void CustomSettingsWindow::buttonClicked (juce::Button* b)
{
    if (mc == nullptr)
        return;

    if (b == &clearMidiButton)
    {
        // The engine lock covers only the clearing and is released at the end of this branch, so
        // it is not held while the folder dialog of the next branch is open.
        const LockHelpers::EngineMutex::ScopedLockType sl (mc->getLock());
        mc->getMidiControlAutomationHandler().clear();
    }
    else if (b == &relocateButton)
    {
        relocateSampleFolder();
    }
    else if (b == &debugButton)
    {
        auto& logger = mc->getDebugLogger();

        // The logger's own state decides the direction, so the button stays right when logging was
        // started or stopped elsewhere.
        if (logger.isLogging())
            logger.stopLogging();
        else
            logger.startLogging();
    }
}

// Relies on the null check in buttonClicked, since mc is used here unchecked. The order matters:
// choose a folder, write the link, then check the samples and repaint.
void CustomSettingsWindow::relocateSampleFolder()
{
    const auto folder = UserInteraction::getCurrent().chooseDirectory ("Select new Sample folder", FrontendHandler::getSampleFolderFromLinkFile(), "");

    // Also the way out when the dialog gives back no folder.
    if (! folder.isDirectory())
        return;

    // A link that could not be written leaves the old folder: nothing moved, nothing to report.
    if (! FrontendHandler::setSampleFolder (folder))
        return;

    // The notice appears only when verifySampleFiles returns an empty result; the path is
    // repainted either way.
    if (auto* handler = mc->getFrontendHandler())
        if (handler->verifySampleFiles().isEmpty())
            showMessageWindow ("Sample Folder relocated", "You need to close and reopen the plugin to complete this step", UserInteraction::Info);

    repaint();
}

//==============================================================================
const juce::Identifier& CustomSettingsWindowPanel::getPanelId()
{
    static const juce::Identifier id ("CustomSettings");
    return id;
}

CustomSettingsWindowPanel::CustomSettingsWindowPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black);
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    // The window is built with its menus filled, and later property changes go straight to it, so
    // it has to exist before the other methods run.
    window = std::make_unique<CustomSettingsWindow> (getMainController(), true);

    viewport.setScrollBarsShown (true, false);
    // The viewport does not take ownership; the window belongs to the unique_ptr, and the
    // destructor detaches it.
    viewport.setViewedComponent (window.get(), false);
    addAndMakeVisible (viewport);

    scriptedLookAndFeel = createSettingsLookAndFeel (getMainController());

    if (scriptedLookAndFeel != nullptr)
    {
        viewport.setLookAndFeel (scriptedLookAndFeel.get());
        window->setLookAndFeel (scriptedLookAndFeel.get());
    }
}

CustomSettingsWindowPanel::~CustomSettingsWindowPanel()
{
    // Both components let go of the look-and-feel, and the viewport of the window, before the
    // members holding them are destroyed.
    viewport.setLookAndFeel (nullptr);
    window->setLookAndFeel (nullptr);
    viewport.setViewedComponent (nullptr, false);
}

juce::Identifier CustomSettingsWindowPanel::getDefaultablePropertyId (int index) const
{
    static const juce::StringArray ids { "Driver", "Device", "Output", "BufferSize", "SampleRate", "GlobalBPM", "ScaleFactor", "StreamingMode", "VoiceAmountMultiplier", "ClearMidiCC", "SampleLocation", "DebugMode", "ScaleFactorList" };

    // The names follow the window's property ids from Driver on, so a position in the list is the
    // id minus Driver.
    if (index >= CustomSettingsWindow::Driver && index <= CustomSettingsWindow::ScaleFactorList)
        return juce::Identifier (ids[index - CustomSettingsWindow::Driver]);

    return FloatingTileContent::getDefaultablePropertyId (index);
}

juce::var CustomSettingsWindowPanel::getDefaultProperty (int index) const
{
    if (index == CustomSettingsWindow::ScaleFactorList)
        return CustomSettingsWindow::getDefaultScaleFactorList();

    if (index >= CustomSettingsWindow::Driver && index <= CustomSettingsWindow::DebugMode)
        return true;

    return FloatingTileContent::getDefaultProperty (index);
}

juce::var CustomSettingsWindowPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // Reads the flags back from the window, so what is saved is the state on show. The factor list
    // is no on/off row and is stored separately.
    for (int i = CustomSettingsWindow::Driver; i <= CustomSettingsWindow::DebugMode; ++i)
        storePropertyIfChanged (object, i, window->getProperty (i), getDefaultProperty (i));

    storePropertyIfChanged (object, CustomSettingsWindow::ScaleFactorList, window->getScaleFactorList(), getDefaultProperty (CustomSettingsWindow::ScaleFactorList));
    return object;
}

void CustomSettingsWindowPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);

    int numRows = 0;

    for (int i = CustomSettingsWindow::Driver; i <= CustomSettingsWindow::DebugMode; ++i)
    {
        const bool on = (bool) readPropertyOrDefault (data, i);
        window->setProperty (i, on);
        numRows += on ? 1 : 0;
    }

    // The sample location needs a second row's height for its text. With all twelve rows on the
    // height is 40 * 12 + 40 = 520.
    const int extra = window->getProperty (CustomSettingsWindow::SampleLocation) ? settingsRowHeight : 0;
    window->setSize (320, settingsRowHeight * numRows + extra);
    window->setColour (CustomSettingsWindow::textColour, getStyleColour (ColourHolder::textColour));
    window->setColour (CustomSettingsWindow::backgroundColour, getStyleColour (ColourHolder::bgColour));
    window->setFont (getFont());

    const auto list = readPropertyOrDefault (data, CustomSettingsWindow::ScaleFactorList);

    // A value that is not an array leaves the current list as it is. List and box are updated
    // together because the box's item indices refer to the list.
    if (auto* entries = list.getArray())
    {
        window->setScaleFactorList (*entries);
        window->refreshScaleFactorList();
    }

    // setSize lays the rows out only when the size changes. Turning one row off and another on
    // keeps the height, so the layout is run explicitly.
    window->resized();
    window->repaint();
}

void CustomSettingsWindowPanel::resized()
{
    // Set before the scroll bar test below, which compares the window with the viewport's new
    // height.
    viewport.setBounds (getLocalBounds().reduced (5));

    auto area = getLocalBounds();

    if (auto* tile = getParentShell())
        area = tile->getContentBounds();

    const bool needsScrollBar = window->getHeight() > viewport.getHeight();
    const int width = area.getWidth() - 5 - (needsScrollBar ? viewport.getScrollBarThickness() : 0);
    // Only the width follows the tile; the height stays as the rows require and the viewport
    // scrolls the rest. A tile narrower than the margin would give a negative width, hence the
    // lower bound of 0.
    window->setSize (juce::jmax (0, width), window->getHeight());
}

} // namespace tovel
