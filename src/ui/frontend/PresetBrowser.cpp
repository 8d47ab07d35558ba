/*
 * Lets the user find, load, save, rename, annotate and exchange presets kept as files in bank and
 * category folders. A click in a column arrives in newItemSelected, which fills the next column or
 * loads the preset; onPresetLoaded moves the columns after a load from elsewhere. Names and
 * confirmations wait on the modal window's action stack, whose OK button calls back into the
 * browser. Search text, tags and the favourite button all drive showOnlyPresets, which resized
 * turns into a single result list. Changes on disk are followed by rebuildAllPresets, because
 * currentlySelectedIndex points into the list it makes.
 */
#include "ui/frontend/PresetBrowser.h"

#include "core/controller/MainController.h"
#include "core/controller/UserInteraction.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/diagnostics/DebugLogger.h"
#include "resources/Expansion.h"
#include "resources/FrontendHandler.h"
#include "tools/FileTools.h"
#include "tools/SafeXml.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"

namespace tovel
{

//==============================================================================
PresetBrowser::ModalWindow::ModalWindow (PresetBrowser* browser) : PresetBrowserChildComponentBase (browser), inputLabel (browser)
{
    addAndMakeVisible (inputLabel);
    inputLabel.setEditable (true);
    inputLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    inputLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    inputLabel.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    inputLabel.setColour (juce::TextEditor::highlightColourId, juce::Colours::white);
    inputLabel.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    inputLabel.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    inputLabel.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white);

    for (auto* b : { &okButton, &cancelButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    // Delete and replace questions have no text field, so the window itself needs the focus for
    // Return and Escape to reach keyPressed.
    setWantsKeyboardFocus (true);
}

// A pending Replace holds either a scratch file from the save button or, after a rename, one of
// the user's own presets in fileB. The file name tells them apart, and only the scratch file is
// deleted.
PresetBrowser::ModalWindow::~ModalWindow()
{
    okButton.removeListener (this);
    cancelButton.removeListener (this);

    // A save nobody confirmed leaves no stray preset behind when the browser closes.
    for (const auto& a : actions)
        if (a.type == Replace && a.fileB.getFileName() == "tempFileBeforeMove.preset")
            a.fileB.deleteFile();
}

void PresetBrowser::ModalWindow::addActionToStack (int type, const juce::String& preEnteredText, int columnIndex, int rowIndex)
{
    Action a;
    a.type = type;
    a.text = preEnteredText;
    a.columnIndex = columnIndex;
    a.rowIndex = rowIndex;

    // Remembers which entry is meant at the time of the request. buttonClicked looks it up again
    // on OK and renames only if both are the same file.
    if (type == Rename)
        if (auto* browser = getPresetBrowser())
            a.fileA = browser->getEntryToRename (columnIndex, rowIndex);

    actions.add (a);
    refreshModalWindow();
}

// The file to delete travels in fileB; fileA stays unset for this type.
void PresetBrowser::ModalWindow::confirmDelete (int columnIndex, const juce::File& fileToDelete)
{
    Action a;
    a.type = Delete;
    a.fileB = fileToDelete;
    a.columnIndex = columnIndex;
    actions.add (a);
    refreshModalWindow();
}

// fileA is the file that will be overwritten and fileB the one moved onto it, the reverse of the
// parameter order.
void PresetBrowser::ModalWindow::confirmReplacement (const juce::File& newFile, const juce::File& target)
{
    Action a;
    a.type = Replace;
    a.fileA = target;
    a.fileB = newFile;
    actions.add (a);
    refreshModalWindow();
}

// Makes the window match the top of the stack: hidden when there is no action, otherwise showing
// the newest one. It has to run after every push and pop.
void PresetBrowser::ModalWindow::refreshModalWindow()
{
    const auto top = getTopAction();
    const bool wantsName = top.type == Rename || top.type == Add;

    inputLabel.setVisible (wantsName);

    // An earlier request that comes back shows its own text again.
    if (wantsName)
        inputLabel.setText (top.text, juce::dontSendNotification);

    setVisible (top.type != None);
    repaint();

    // The editor can take the focus only while the window is on screen, so this comes after
    // setVisible and is skipped when a parent is hidden.
    if (wantsName)
    {
        if (isShowing())
            inputLabel.showEditor();
    }
    else if (isShowing())
        grabKeyboardFocus();
}

// The action type indexes verbs directly, so the table must keep the order of the type values. An
// Add in column 1 gives "Add new Category"; a column outside 0..2 leaves just the verb.
juce::String PresetBrowser::ModalWindow::getTitleText() const
{
    static const char* verbs[] = { "", "Rename ", "Add new ", "Delete ", "Replace " };
    static const char* columns[] = { "Bank", "Category", "User Preset" };
    const auto top = getTopAction();

    if (! juce::isPositiveAndBelow (top.type, 5))
        return {};

    juce::String title (verbs[top.type]);

    if (juce::isPositiveAndBelow (top.columnIndex, 3))
        title << columns[top.columnIndex];

    return title;
}

// Each question names the file whose content would be lost: fileB for a delete, but the target in
// fileA for a replacement.
juce::String PresetBrowser::ModalWindow::getMessageText() const
{
    const auto top = getTopAction();

    switch (top.type)
    {
        case Rename:
        case Add: return "Enter the name";
        case Delete: return "Are you sure you want to delete the file " + top.fileB.getFileNameWithoutExtension() + "?";
        case Replace: return "Are you sure you want to replace the file " + top.fileA.getFileNameWithoutExtension() + "?";
        default: return {};
    }
}

void PresetBrowser::ModalWindow::update()
{
    inputLabel.update();
    repaint();
}

// Keys go through the buttons, so keyboard and mouse share the one path in buttonClicked.
bool PresetBrowser::ModalWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        okButton.triggerClick();
        return true;
    }

    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    return false;
}

// Everything hangs on the centred label. In an 810 x 500 window it lies at x 255, y 235; both
// buttons then sit at y 285, OK at x 255 and Cancel at x 455, flush with the label's right edge.
void PresetBrowser::ModalWindow::resized()
{
    inputLabel.setBounds (getLocalBounds().withSizeKeepingCentre (300, 30));
    const auto l = inputLabel.getBounds();
    okButton.setBounds (l.getX(), l.getBottom() + 20, 100, 30);
    cancelButton.setBounds (l.getRight() - 100, l.getBottom() + 20, 100, 30);
}

void PresetBrowser::ModalWindow::paint (juce::Graphics& g)
{
    auto* browser = getPresetBrowser();

    if (browser == nullptr)
        return;

    // The label keeps its bounds while hidden, so the dialog box is 400 x 130 for each question.
    // An empty label area tells the drawing code that there is no name field.
    const auto labelArea = inputLabel.isVisible() ? inputLabel.getBounds() : juce::Rectangle<int>();
    browser->getPresetBrowserLookAndFeel().drawPresetBrowserDialog (g, inputLabel.getBounds().expanded (50), labelArea, getTitleText(), getMessageText());
}

void PresetBrowser::ModalWindow::buttonClicked (juce::Button* b)
{
    if (actions.isEmpty())
        return;

    // The action leaves the stack before it is carried out, because carrying it out may push
    // another: renameEntry asks for a replacement when the new name is taken. Popping afterwards
    // would throw that new question away.
    const auto action = actions.removeAndReturn (actions.size() - 1);

    // The removal gives back storage once the stack is less than half used; room for two stays.
    actions.ensureStorageAllocated (2);

    auto* browser = findParentComponentOfClass<PresetBrowser>();

    // Cancel, or a window without a browser around it, skips the work but still reaches the
    // scratch file clean-up and the refresh below.
    if (b == &okButton && browser != nullptr)
    {
        const auto text = inputLabel.getText();

        switch (action.type)
        {
            case Rename:
                // The columns may have followed a load elsewhere since: the row (or the loaded
                // preset) is then another entry than the one the user named.
                if (browser->getEntryToRename (action.columnIndex, action.rowIndex) == action.fileA)
                    browser->renameEntry (action.columnIndex, action.rowIndex, text);

                break;
            case Add:
                // An unusable name drops the request without a message; it has already left the
                // stack.
                if (! isAcceptableName (text))
                    break;

                if (action.columnIndex == 0)
                    browser->getBankColumn().addEntry (text);
                else if (action.columnIndex == 1)
                    browser->getCategoryColumn().addEntry (text);
                else if (action.columnIndex == 2)
                    browser->getPresetColumn().addEntry (text);

                break;
            case Delete: browser->deleteEntry (action.columnIndex, action.fileB); break;
            case Replace:
            {
                // Read before the replacement, which overwrites the file they are stored in.
                // Writing them back lets a preset saved again keep its note and tags; where the
                // old file had none, the new file's own stay.
                const auto note = PresetBrowser::getNoteFromPresetFile (action.fileA);
                const auto tags = PresetBrowser::getTagsFromPresetFile (action.fileA);

                // One rename over the target: a failure leaves the target as it was.
                if (replaceFileAtomically (action.fileB, action.fileA))
                {
                    if (note.isNotEmpty())
                        PresetBrowser::writeNoteToPresetFile (action.fileA, note);

                    if (! tags.isEmpty())
                        PresetBrowser::writeTagsToPresetFile (action.fileA, tags);

                    // A rename onto another preset: the current preset now has the target's name.
                    if (auto* mc = browser->getMainController())
                        if (mc->getUserPresetHandler().getCurrentlyLoadedFile() == action.fileB)
                            mc->getUserPresetHandler().setCurrentlyLoadedFile (action.fileA);
                }

                // Runs after a failed replacement too, so the lists show what is on disk either
                // way.
                browser->rebuildAllPresets();
                break;
            }
            default: break;
        }
    }

    // Reached after Cancel and after a failed replacement, when the scratch file still exists. In
    // a replacement that came from a rename, fileB is the user's preset, which the name check
    // spares.
    if (action.type == Replace && action.fileB.getFileName() == "tempFileBeforeMove.preset")
        action.fileB.deleteFile();

    refreshModalWindow();
}

//==============================================================================
PresetBrowser::PresetBrowser (MainController* mc) : ControlledObject (mc), noteLabel (this)
{
    setName ("Preset Browser");

    // The folder lookup reports failure by throwing a string. The message goes to the overlay and
    // the browser is still built, with rootFile left at its initial value.
    try
    {
        rootFile = FrontendHandler::getUserPresetDirectory();
    }
    catch (const juce::String& message)
    {
        if (mc != nullptr)
            mc->postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, message);
    }

    if (mc != nullptr)
    {
        auto& cache = mc->getUserPresetHandler().getTagCache();

        // The tag cache belongs to the preset handler, not to this browser, so it may hold tags
        // gathered under another root; these are marked stale.
        if (cache.root != rootFile)
        {
            cache.root = rootFile;
            cache.dirty = true;
        }
    }

    // databaseRoot records the folder the database came from, apart from rootFile, so that it is
    // written back to that same folder.
    databaseRoot = rootFile;
    presetDatabase = loadPresetDatabase (rootFile);

    if (mc != nullptr)
        mc->getUserPresetHandler().addListener (this);

    // The numbers 0, 1 and 2 come back as columnIndex in newItemSelected, deleteEntry and
    // renameEntry; the expansion column uses -1.
    bankColumn = std::make_unique<PresetBrowserColumn> (mc, this, 0, rootFile, this);
    categoryColumn = std::make_unique<PresetBrowserColumn> (mc, this, 1, rootFile, this);
    presetColumn = std::make_unique<PresetBrowserColumn> (mc, this, 2, rootFile, this);

    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        addAndMakeVisible (c);

    searchBar = std::make_unique<PresetBrowserSearchBar> (this);
    searchBar->getLabel().setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*searchBar);

    closeButton.setShape (PresetBrowserLookAndFeelMethods::createClosePath(), false, true, true);
    closeButton.addListener (this);
    // Added without being made visible. resized moves the top strip down and leaves out the
    // favourite button once it is shown.
    addChildComponent (closeButton);

    noteLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    noteLabel.setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    noteLabel.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    noteLabel.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    noteLabel.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    noteLabel.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    noteLabel.setJustificationType (juce::Justification::centred);
    noteLabel.setEditable (true, true, false);
    noteLabel.addListener (this);
    addAndMakeVisible (noteLabel);

    tagList = std::make_unique<TagList> (mc, this);
    addAndMakeVisible (*tagList);
    favoriteButton.addListener (this);
    addAndMakeVisible (favoriteButton);

    modalWindow = std::make_unique<ModalWindow> (this);
    addChildComponent (*modalWindow);

    searchBar->getLabel().setEditable (true, true, false);
    // The search label has two listeners: the browser switches the layout and the preset column
    // gets the same text for its listing. The tag list is wired up in the same way.
    searchBar->getLabel().addListener (this);
    searchBar->getLabel().addListener (presetColumn.get());
    tagList->addTagListener (presetColumn.get());
    tagList->addTagListener (this);
    presetColumn->getModel().allowRecursiveSearch = true;
    presetColumn->update();
    bankColumn->setNewRootDirectory (rootFile);

    for (auto* b : { &saveButton, &moreButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }

    // Setting the size calls resized, which uses the columns, search bar, tag list and modal
    // window without null checks, so all of them must exist by now.
    setSize (810, 500);
    // Kept so that deselecting an expansion can lead back to the main preset folder.
    defaultRoot = rootFile;

    if (mc != nullptr)
    {
        if (auto* e = mc->getExpansionHandler().getCurrentExpansion())
        {
            currentExpansion = e;
            setRootFile (e->getFolderOfType (FileHandlerBase::UserPresets));
        }
    }

    // The order matters: the rebuild looks up the loaded preset's index, and showLoadedPreset
    // selects folders and file from that index.
    rebuildAllPresets();
    showLoadedPreset();
    updateFavoriteButton();
    setOpaque (false);
    setLookAndFeel (&lookAndFeel);

    if (mc != nullptr && mc->getExpansionHandler().isEnabled())
        mc->getExpansionHandler().addListener (this);
}

PresetBrowser::~PresetBrowser()
{
    auto* mc = getMainController();

    if (mc != nullptr)
        mc->getUserPresetHandler().removeListener (this);

    // Written where it was read: the root may have changed to an expansion's since.
    writeDatabaseBack();

    // The listeners are taken off while the label, the tag list and the preset column all still
    // exist; only then are the first two deleted.
    searchBar->getLabel().removeListener (this);
    searchBar->getLabel().removeListener (presetColumn.get());
    tagList->removeTagListener (presetColumn.get());
    tagList->removeTagListener (this);
    noteLabel.removeListener (this);
    tagList = nullptr;
    searchBar = nullptr;
    // lookAndFeel is a member, so the component must let go of it before it is destroyed.
    setLookAndFeel (nullptr);

    if (mc != nullptr)
        mc->getExpansionHandler().removeListener (this);
}

void PresetBrowser::setRootFile (const juce::File& newRoot)
{
    rootFile = newRoot;

    if (newRoot == databaseRoot)
        return;

    // The old database must be written before databaseRoot and presetDatabase change, as
    // writeDatabaseBack reads both. The early return above keeps edits in memory when the root
    // stays the same.
    writeDatabaseBack();
    databaseRoot = newRoot;
    presetDatabase = loadPresetDatabase (newRoot);
    shareDatabaseWithColumns();
}

void PresetBrowser::writeDatabaseBack()
{
    // Nothing is written when the folder is gone, for example a root deleted while the browser was
    // open.
    if (! databaseRoot.isDirectory())
        return;

    // An empty database over an existing file is one that could not be read: writing it would
    // only throw the user's list away.
    auto* db = presetDatabase.getDynamicObject();

    if ((db == nullptr || db->getProperties().isEmpty()) && databaseRoot.getChildFile ("db.json").exists())
        return;

    savePresetDatabase (databaseRoot, presetDatabase);
}

// Assigning a var that holds an object shares the object instead of copying it, so a change made
// through one column's model is seen by the others and by writeDatabaseBack. After a reload each
// model needs the new one.
void PresetBrowser::shareDatabaseWithColumns()
{
    for (auto* c : { bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        if (c != nullptr)
            c->getModel().database = presetDatabase;
}

// Keeps a typed name inside its folder: "Warm Pad" passes, while "a/b", "a\b", "Lead..2" and a
// name of spaces fail. The trimming serves the test only; callers go on with the text as typed.
bool PresetBrowser::isAcceptableName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isNotEmpty() && ! trimmed.containsAnyOf ("/\\") && ! trimmed.contains ("..");
}

// The look-and-feel in force may be one set from outside. It is used if it can draw the browser;
// otherwise the built-in one steps in, so callers always get a usable object.
PresetBrowserLookAndFeelMethods& PresetBrowser::getPresetBrowserLookAndFeel()
{
    if (auto* own = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&getLookAndFeel()))
        return *own;

    return lookAndFeel;
}

void PresetBrowser::setOptions (const Options& o)
{
    if (o.showExpansions)
    {
        // The column is created once and kept by later calls with the option on; turning the
        // option off deletes it. Code elsewhere therefore checks the pointer before using it.
        if (expansionColumn == nullptr && getMainController() != nullptr)
        {
            auto* mc = getMainController();
            expansionColumn = std::make_unique<PresetBrowserColumn> (mc, this, -1, mc->getExpansionHandler().getExpansionFolder(), this);
            addAndMakeVisible (*expansionColumn);
            expansionColumn->setModel (new PresetBrowserColumn::ExpansionColumnModel (this, this, mc), mc->getExpansionHandler().getExpansionFolder());
            expansionColumn->update();
            showLoadedPreset();
        }
    }
    else
        expansionColumn = nullptr;

    auto& laf = getPresetBrowserLookAndFeel();
    laf.backgroundColour = o.backgroundColour;
    laf.font = o.font;
    laf.highlightColour = o.highlightColour;
    laf.textColour = o.textColour;
    favoriteButton.setColours (o.highlightColour.withAlpha (0.7f), o.highlightColour.withAlpha (0.5f), o.highlightColour.withAlpha (0.6f));
    // An opaque component promises to fill its whole area, so a background with any transparency
    // must not claim it.
    setOpaque (o.backgroundColour.getAlpha() == 255);

    // Limits the request to the layouts resized knows: 0 becomes 1 and 5 becomes 3.
    const int newNumColumns = juce::jlimit (1, 3, o.numColumns);

    if (newNumColumns != numColumns)
    {
        numColumns = newNumColumns;
        resized();

        // With one column the preset list starts at the root, and rebuildAllPresets is where that
        // root is set. numColumns must already hold the new value.
        if (numColumns == 1)
            rebuildAllPresets();
    }

    columnWidthRatios = o.columnWidthRatios;
    moreButton.setVisible (o.showFolderButton);
    saveButton.setVisible (o.showSaveButtons);

    for (auto* c : { expansionColumn.get(), bankColumn.get(), categoryColumn.get(), presetColumn.get() })
        if (c != nullptr)
            c->setShowButtons (o.showEditButtons);

    tagList->getEditButton().setVisible (o.showEditButtons);
    tagList->resized();
    noteLabel.setVisible (o.showNotesLabel);
    showFavoritesButton = o.showFavoriteIcons;

    searchBar->update();
    bankColumn->update();
    categoryColumn->update();
    presetColumn->update();
    noteLabel.update();
    tagList->update();
    modalWindow->update();
    // The second layout picks up the width ratios, the note label's visibility and the favourite
    // option, which were set after the first one.
    resized();
}

void PresetBrowser::resized()
{
    modalWindow->setBounds (getLocalBounds());
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> strip;
    int top = 40;

    if (closeButton.isVisible())
    {
        closeButton.setBounds (w - 35, 5, 20, 20);
        strip = { 3, 35, w - 6, 30 };
        top = 70;
    }
    else
        strip = { 3, 6, w - 6, 30 };

    // The strip is cut from both ends and the search bar gets the rest. At width 810 without the
    // close button it starts 804 wide; after 100 for each button, 30 for the star and a gap of 10,
    // the search bar has 564. The two buttons' room is taken even when they are hidden.
    saveButton.setBounds (strip.removeFromRight (100));
    moreButton.setBounds (strip.removeFromLeft (100));

    if (! closeButton.isVisible())
    {
        favoriteButton.setVisible (showFavoritesButton);

        if (showFavoritesButton)
            favoriteButton.setBounds (strip.removeFromLeft (30));

        strip.removeFromLeft (10);
    }

    searchBar->setBounds (strip);

    // One column shows only presets, two add the banks and three the categories. A search, tag or
    // favourite filter hides both folder columns whatever the number.
    bankColumn->setVisible (! showOnlyPresets && numColumns > 1);
    categoryColumn->setVisible (! showOnlyPresets && numColumns > 2);
    presetColumn->setIsResultBar (showOnlyPresets);
    presetColumn->updateButtonVisibility();

    juce::Rectangle<int> area (3, top, w - 6, h - top - 3);

    // The note and tag rows are cut off the top only when in use, so the columns grow into the
    // space otherwise.
    if (noteLabel.isVisible())
        noteLabel.setBounds (area.removeFromTop (40).reduced (3, 5));

    if (tagList->getNumTags() > 0)
        tagList->setBounds (area.removeFromTop (30));

    if (showOnlyPresets)
    {
        presetColumn->setBounds (area);
        return;
    }

    const int n = juce::jlimit (1, 4, numColumns + (expansionColumn != nullptr ? 1 : 0));
    auto widthOf = [&] (int i) {
        // Ratios count only if there is exactly one for each visible column, expansions included;
        // any other number gives equal widths.
        if (columnWidthRatios.size() == n)
            return juce::roundToInt (juce::jlimit (0.0, 1.0, (double) columnWidthRatios[i]) * w);

        // Widths are shares of the full width, while the area is 6 narrower. With 810 and three
        // columns each asks for 270, and the last gets the remaining 264 because removeFromLeft
        // stops at what is left.
        return juce::roundToInt ((double) w / n);
    };

    if (expansionColumn != nullptr)
        expansionColumn->setBounds (area.removeFromLeft (widthOf (0)).reduced (2));

    if (numColumns > 1)
        bankColumn->setBounds (area.removeFromLeft (widthOf (expansionColumn != nullptr ? 1 : 0)).reduced (2));

    // Counted from the right, the index fits with and without expansions: of four columns the
    // categories are number 2, of three number 1.
    if (numColumns > 2)
        categoryColumn->setBounds (area.removeFromLeft (widthOf (n - 2)).reduced (2));

    presetColumn->setBounds (area.removeFromLeft (widthOf (n - 1)).reduced (2));
}

void PresetBrowser::paint (juce::Graphics& g)
{
    getPresetBrowserLookAndFeel().drawPresetBrowserBackground (g, this);
}

void PresetBrowser::rebuildAllPresets()
{
    allPresets.clearQuick();

    // With no such folder the list stays empty and the code below still runs.
    if (rootFile.isDirectory())
        rootFile.findChildFiles (allPresets, juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles);

    // Drops hidden files and names starting with a dot. The extension is compared with its case,
    // so only the exact ".preset" stays.
    allPresets.removeIf ([] (const juce::File& f) {
        return ! f.isDirectory() && (f.isHidden() || f.getFileName().startsWithChar ('.') || f.getFileExtension() != ".preset");
    });

    auto* mc = getMainController();
    // The index is -1 when the loaded preset lies outside this root or nothing is loaded. Reading
    // allPresets at -1 is allowed: juce::Array returns an empty File for an index out of range,
    // and callers use that.
    currentlySelectedIndex = mc != nullptr ? allPresets.indexOf (mc->getUserPresetHandler().getCurrentlyLoadedFile()) : -1;

    if (numColumns == 1)
    {
        presetColumn->setNewRootDirectory (rootFile);
        presetColumn->refresh();
        presetColumn->setSelectedFile (allPresets[currentlySelectedIndex]);
        bankColumn->refresh();
        presetColumn->updateButtonVisibility();
    }
}

// Reads bank and category from the path: for Keys/Warm/Pad.preset under the root, b is Keys and c
// is Warm. Each column gets its folder before its selection, so that the entry is already listed.
// With no loaded preset in the list the three columns stay as they are.
void PresetBrowser::showLoadedPreset()
{
    if (currentlySelectedIndex != -1)
    {
        const auto f = allPresets[currentlySelectedIndex];
        const auto c = f.getParentDirectory();
        const auto b = c.getParentDirectory();

        bankColumn->setSelectedFile (b);
        categoryColumn->setNewRootDirectory (b);
        categoryColumn->setSelectedFile (c);
        presetColumn->setNewRootDirectory (c);
        presetColumn->setSelectedFile (f);
    }

    if (expansionColumn != nullptr && getMainController() != nullptr)
        if (auto* e = getMainController()->getExpansionHandler().getCurrentExpansion())
            expansionColumn->setSelectedFile (e->getRootFolder());
}

void PresetBrowser::updateFavoriteButton()
{
    const bool on = favoriteButton.getToggleState();
    showOnlyPresets = on || currentWildcard != "*";
    favoriteButton.setShape (PresetBrowserLookAndFeelMethods::createStarPath (on), false, true, true);
    // The filter has to be set before updateContent, which makes the list box ask the model for
    // its rows again.
    presetColumn->getModel().showFavoritesOnly = on;
    presetColumn->getListBox().updateContent();
    resized();
}

void PresetBrowser::labelTextChanged (juce::Label* l)
{
    if (l == &noteLabel)
    {
        // The note goes into the preset at currentlySelectedIndex, which is why newItemSelected
        // and onPresetLoaded keep that index up to date.
        writeNoteToPresetFile (allPresets[currentlySelectedIndex], noteLabel.getText());
    }
    else if (l == &searchBar->getLabel())
    {
        const auto text = l->getText();

        if (currentTagSelection.isEmpty())
            showOnlyPresets = text.isNotEmpty() || favoriteButton.getToggleState();
        else
            showOnlyPresets = true;

        // The typed text may match anywhere in a name: "pad" becomes "*pad*". Without a filter the
        // wildcard is a plain "*", which other methods read as no search.
        currentWildcard = showOnlyPresets ? "*" + text + "*" : juce::String ("*");
        resized();
    }
}

void PresetBrowser::tagSelectionChanged (const juce::StringArray& tags)
{
    currentTagSelection = tags;
    // Each filter alone is enough for the result list, so clearing the tags does not close it
    // while a search or the favourite filter is active.
    showOnlyPresets = ! tags.isEmpty() || currentWildcard != "*" || favoriteButton.getToggleState();
    resized();
}

void PresetBrowser::buttonClicked (juce::Button* b)
{
    auto* mc = getMainController();

    if (b == &closeButton)
    {
        destroy();
    }
    else if (b == &saveButton)
    {
        if (mc == nullptr)
            return;

        const auto current = mc->getUserPresetHandler().getCurrentlyLoadedFile();

        if (current.existsAsFile())
        {
            // The current state is first saved beside the preset, which stays untouched until the
            // user confirms. Being in the same folder, the scratch file can take the preset's
            // place by a rename.
            const auto temp = current.getSiblingFile ("tempFileBeforeMove.preset");

            // The scratch file is ours: one left over from a crash is not asked about.
            temp.deleteFile();

            // No question is asked if the save failed, since there would be nothing to put in the
            // preset's place.
            if (UserPresetHelpers::saveUserPreset (mc, temp, juce::dontSendNotification))
                modalWindow->confirmReplacement (temp, current);
        }
    }
    else if (b == &favoriteButton)
    {
        // The state is flipped by hand, and updateFavoriteButton then takes star shape, filter and
        // layout from it.
        favoriteButton.setToggleState (! favoriteButton.getToggleState(), juce::dontSendNotification);
        updateFavoriteButton();
    }
    else if (b == &moreButton)
    {
        // A selected category narrows import and export to that folder; otherwise they cover the
        // whole root.
        const auto scope = currentCategoryFolder.isDirectory() ? "presets in " + currentCategoryFolder.getFileName() : juce::String ("all presets");
        std::unique_ptr<juce::LookAndFeel> laf = createAlertLookAndFeel();
        // The ids are the case labels in runMoreMenuCommand, not positions in the menu. A
        // dismissed menu gives 0, which falls through to the default there.
        juce::Array<UserInteraction::MenuItem> items;
        items.add ({ 1, "Show Preset Folder" });
        items.add ({ 0, {} });
        items.add ({ 2, "Import " + scope + " from Clipboard" });
        items.add ({ 4, "Export " + scope + " to Clipboard" });
        items.add ({ 0, {} });
        items.add ({ 3, "Import " + scope + " from Collection" });
        items.add ({ 5, "Export " + scope + " as Collection" });

        // The menu runs a modal loop: the host may close the editor (and this browser) meanwhile.
        juce::Component::SafePointer<PresetBrowser> alive (this);
        const int command = UserInteraction::getCurrent().showMenu (items, laf.get());

        if (alive != nullptr)
            runMoreMenuCommand (command);
    }
}

void PresetBrowser::runMoreMenuCommand (int commandId)
{
    auto& ui = UserInteraction::getCurrent();

    // Copies: every question below runs a modal loop the browser may not outlive.
    const auto root = rootFile;
    const auto category = currentCategoryFolder;

    switch (commandId)
    {
        case 1: ui.revealFile (root); break;
        case 2:
        {
            // Trimmed because copied text often brings a line break along, which would defeat the
            // test for the closing tag.
            const auto text = ui.getTextFromClipboard().trim();

            if (text.startsWith ("[START_PRESETS]") && text.endsWith ("[END_PRESETS]"))
            {
                const auto tree = readClipboardText (text);

                // Two failures are told apart: text without the tags is no preset data, while
                // tagged text that yields no valid tree is corrupt.
                if (tree.isValid())
                    importPresetCollection (root, category, tree);
                else
                    ui.showMessageWindow ("Preset Data is corrupt", "The preset data can't be parsed from the clipboard data. Aborting...", UserInteraction::Error);
            }
            else
                ui.showMessageWindow ("No preset data found in clipboard",
                                      "Make sure you've copied everything including the [START_PRESETS] and [END_PRESETS] tags", UserInteraction::Error);

            break;
        }
        case 3:
        {
            const auto f = ui.chooseFile ("Select Preset Collection to load", root, "*.tpa", false);

            // A cancelled chooser returns an empty File, which fails this test, so the command
            // ends without a message.
            if (f.existsAsFile())
            {
                const auto tree = readPresetCollectionFile (f);

                if (tree.isValid())
                    importPresetCollection (root, category, tree);
                else
                    ui.showMessageWindow ("Preset Data is corrupt", "The preset collection " + f.getFullPathName() + " can't be read. Aborting...",
                                          UserInteraction::Error);
            }

            break;
        }
        case 4:
        {
            const auto tree = exportPresetCollection (root, category);

            // An export that yields no valid tree ends silently and leaves the clipboard as it
            // was.
            if (tree.isValid())
            {
                ui.copyTextToClipboard (createClipboardText (tree));
                ui.showMessageWindow ("Success", juce::String (tree.getNumChildren()) + " presets were compressed and stored to the clipboard",
                                      UserInteraction::Info);
            }

            break;
        }
        case 5:
        {
            // The collection is built before the destination is asked for, so the user is not sent
            // through a file dialog when there is nothing to write.
            const auto tree = exportPresetCollection (root, category);

            if (! tree.isValid())
                break;

            auto f = ui.chooseFile ("Select Preset Archive Destination", root, "*.tpa", true);

            if (f == juce::File())
                break;

            // Whatever extension was typed is replaced: "Set" and "Set.zip" both become "Set.tpa".
            f = f.withFileExtension (".tpa");
            const auto result = writePresetCollectionFile (tree, f);

            if (result.wasOk())
                ui.showMessageWindow ("Success", juce::String (tree.getNumChildren()) + " presets were compressed and stored to " + f.getFullPathName(),
                                      UserInteraction::Info);
            else
                ui.showMessageWindow ("Export failed", result.getErrorMessage(), UserInteraction::Error);

            break;
        }
        default: break;
    }
}

void PresetBrowser::newItemSelected (int columnIndex, int, const juce::File& file)
{
    auto* mc = getMainController();

    if (columnIndex == -1)
    {
        // The chosen bank and category belong to the root being left, so they are cleared before
        // the switch.
        currentBankFolder = juce::File();
        currentCategoryFolder = juce::File();
        currentlySelectedIndex = 0;

        // An empty File means that no expansion is selected, which leads back to the main presets.
        if (file == juce::File())
        {
            currentExpansion = nullptr;
            setRootFile (defaultRoot);
        }
        else
        {
            // The listed presets already belong to this expansion, so the columns keep their
            // content. With the root at Strings/UserPresets, another event for Strings rebuilds
            // nothing.
            if (rootFile.isAChildOf (file))
                return;

            currentExpansion = nullptr;

            // Finds the expansion by its root folder and only remembers it. It becomes the
            // engine's current one when a preset is clicked, so browsing alone switches nothing.
            if (mc != nullptr)
                for (int i = 0; i < mc->getExpansionHandler().getNumExpansions(); ++i)
                    if (auto* e = mc->getExpansionHandler().getExpansion (i); e != nullptr && e->getRootFolder() == file)
                        currentExpansion = e;

            setRootFile (file.getChildFile ("UserPresets"));
        }

        if (expansionColumn != nullptr)
            expansionColumn->repaint();

        // Fresh models keep what the first ones had: the root's favourites and the recursive
        // preset listing.
        bankColumn->setModel (new PresetBrowserColumn::ColumnListModel (this, 0, this, mc), rootFile);
        categoryColumn->setModel (new PresetBrowserColumn::ColumnListModel (this, 1, this, mc), rootFile);
        auto* presets = new PresetBrowserColumn::ColumnListModel (this, 2, this, mc);
        presets->displayDirectories = false;
        presets->allowRecursiveSearch = true;
        presetColumn->setModel (presets, rootFile);
        // setRootFile shared the database with the models that were just replaced; the new ones
        // need it as well.
        shareDatabaseWithColumns();
        bankColumn->setNewRootDirectory (rootFile);
        // Categories and presets stay empty until a bank is picked. The rebuild comes last because
        // in one-column mode it fills the preset column again.
        categoryColumn->setNewRootDirectory ({});
        presetColumn->setNewRootDirectory ({});
        rebuildAllPresets();
    }
    else if (columnIndex == 0)
    {
        currentBankFolder = file;

        // With three columns a bank holds categories, so the preset column is emptied until one is
        // chosen. With fewer, the bank's own content goes straight to the preset column.
        if (numColumns == 3)
        {
            categoryColumn->setNewRootDirectory (currentBankFolder);
            currentCategoryFolder = juce::File();
            presetColumn->setNewRootDirectory ({});
            categoryColumn->refresh();
            presetColumn->refresh();
            bankColumn->updateButtonVisibility();
        }
        else
        {
            presetColumn->setNewRootDirectory (currentBankFolder);
            presetColumn->refresh();
            // Marks the loaded preset if there is one; otherwise the index is -1 and an empty File
            // is passed.
            presetColumn->setSelectedFile (allPresets[currentlySelectedIndex]);
            bankColumn->refresh();
            bankColumn->updateButtonVisibility();
            presetColumn->updateButtonVisibility();
        }

        // Choosing a folder picks no preset, so the previous preset's note must not stay on
        // display.
        noteLabel.setText ({}, juce::dontSendNotification);
    }
    else if (columnIndex == 1)
    {
        currentCategoryFolder = file;
        presetColumn->setNewRootDirectory (currentCategoryFolder);
        presetColumn->refresh();
        presetColumn->setSelectedFile (allPresets[currentlySelectedIndex]);
        bankColumn->refresh();
        categoryColumn->updateButtonVisibility();
        presetColumn->updateButtonVisibility();
        noteLabel.setText ({}, juce::dontSendNotification);
    }
    else if (columnIndex == 2)
    {
        if (mc != nullptr)
        {
            // The preset's expansion is made current, synchronously, before the preset is loaded.
            // A null pointer stands for the main presets.
            mc->getExpansionHandler().setCurrentExpansion (currentExpansion.get(), juce::sendNotificationSync);

            if (file.existsAsFile())
            {
                auto parsed = SafeXml::parse (file);

                // A file that is not valid XML, or gives no valid tree, is not loaded and leaves
                // the handler's loaded file unchanged.
                if (parsed.xml != nullptr)
                {
                    mc->getDebugLogger().logMessage ("### Loading user preset " + file.getFileNameWithoutExtension() + "\n");
                    const auto tree = juce::ValueTree::fromXml (*parsed.xml);

                    if (tree.isValid())
                    {
                        // Recorded before loading, so that code asking for the loaded file during
                        // the load gets the new one.
                        mc->getUserPresetHandler().setCurrentlyLoadedFile (file);
                        mc->getUserPresetHandler().loadUserPreset (tree, true);
                    }
                }
            }
        }

        currentlySelectedIndex = allPresets.indexOf (file);
        noteLabel.setText (getNoteFromPresetFile (file), juce::dontSendNotification);
    }

    if (columnIndex == 2)
    {
        bankColumn->refresh();
        categoryColumn->refresh();
        presetColumn->updateButtonVisibility();
    }
}

void PresetBrowser::deleteEntry (int columnIndex, const juce::File& f)
{
    // What a column index means depends on the number of columns: banks exist from two on and
    // categories only with three. In the remaining cases the entry is a single preset file.
    // Folders go with everything in them.
    if (columnIndex == 0 && numColumns > 1)
    {
        f.deleteRecursively();
        bankColumn->setNewRootDirectory (rootFile);
        categoryColumn->setNewRootDirectory ({});
        presetColumn->setNewRootDirectory ({});
    }
    else if (columnIndex == 1 && numColumns == 3)
    {
        f.deleteRecursively();
        categoryColumn->setNewRootDirectory (currentBankFolder);
        presetColumn->setNewRootDirectory ({});
    }
    else
    {
        // The folder whose presets the column lists: the category with three columns, the bank
        // with two, the root with one.
        const auto parent = numColumns == 3 ? currentCategoryFolder : numColumns == 2 ? currentBankFolder
                                                                                      : rootFile;
        f.deleteFile();
        presetColumn->setNewRootDirectory (parent);
    }

    rebuildAllPresets();
}

// Called when a rename is requested and again on OK, so both must resolve the entry in the same
// way. Only the category case uses the row; banks take the selected folder and presets the loaded
// file. An empty File means there is nothing to rename.
juce::File PresetBrowser::getEntryToRename (int columnIndex, int rowIndex)
{
    if (columnIndex == 0 && numColumns > 1)
        return currentBankFolder;

    if (columnIndex == 1 && numColumns == 3)
        return currentBankFolder.isDirectory() ? categoryColumn->getModel().getFileForIndex (rowIndex) : juce::File();

    auto* mc = getMainController();
    return mc != nullptr ? mc->getUserPresetHandler().getCurrentlyLoadedFile() : juce::File();
}

void PresetBrowser::renameEntry (int columnIndex, int rowIndex, const juce::String& newName)
{
    // A typed name never reaches outside the folder it names an entry of.
    if (! isAcceptableName (newName))
        return;

    if (columnIndex == 0 && numColumns > 1)
    {
        const auto target = currentBankFolder.getSiblingFile (newName);

        // A taken name is refused, so two banks are never merged.
        if (target.isDirectory() || ! currentBankFolder.isDirectory())
            return;

        if (currentBankFolder.moveFileTo (target))
        {
            // The remembered folder follows the move, since the old path no longer exists. The
            // other columns are emptied because they listed paths below it.
            currentBankFolder = target;
            categoryColumn->setNewRootDirectory ({});
            presetColumn->setNewRootDirectory ({});
        }

        bankColumn->refresh();
        rebuildAllPresets();
    }
    else if (columnIndex == 1 && numColumns == 3)
    {
        // The row of the column as it lists them: hidden folders are not counted.
        currentCategoryFolder = getEntryToRename (1, rowIndex);

        if (! currentCategoryFolder.isDirectory())
            return;

        const auto target = currentCategoryFolder.getSiblingFile (newName);

        if (target.isDirectory())
            return;

        if (currentCategoryFolder.moveFileTo (target))
        {
            // After the move the category column is listed again from its bank and the preset
            // column from the renamed folder; the old path would show nothing.
            currentCategoryFolder = target;
            categoryColumn->setNewRootDirectory (currentBankFolder);
            presetColumn->setNewRootDirectory (target);
        }

        rebuildAllPresets();
    }
    else if (auto* mc = getMainController())
    {
        const auto f = mc->getUserPresetHandler().getCurrentlyLoadedFile();

        if (! f.existsAsFile())
            return;

        // The user types the bare name: "Pad" becomes "Pad.preset" in the same folder.
        const auto target = f.getSiblingFile (newName + ".preset");

        if (target.existsAsFile())
        {
            // Puts a second question on the stack. During a rename confirmed in the modal window
            // it appears as soon as buttonClicked refreshes, and the actual move happens there.
            modalWindow->confirmReplacement (f, target);
            return;
        }

        // The handler must know the new path before the rebuild, which finds the selected index by
        // looking up the loaded file. After a failed move it keeps the old one.
        if (f.moveFileTo (target))
            mc->getUserPresetHandler().setCurrentlyLoadedFile (target);

        presetColumn->setNewRootDirectory (target.getParentDirectory());
        rebuildAllPresets();
        showLoadedPreset();
    }
}

void PresetBrowser::onPresetLoaded (const juce::File& file)
{
    // The browser already points at this preset, so only its row is marked; folders and note stay.
    if (allPresets[currentlySelectedIndex] == file)
    {
        presetColumn->setSelectedFile (file);
        return;
    }

    if (numColumns > 1)
    {
        const auto category = file.getParentDirectory();
        // For Keys/Warm/Pad.preset three columns give the bank Keys and the category Warm; with
        // two, the folder directly around the preset is the bank.
        const auto bank = numColumns == 3 ? category.getParentDirectory() : category;
        // Notified synchronously so that newItemSelected has filled the next column before an
        // entry is selected in it.
        bankColumn->setSelectedFile (bank, juce::sendNotificationSync);

        if (numColumns == 3)
            categoryColumn->setSelectedFile (category, juce::sendNotificationSync);
    }

    presetColumn->setSelectedFile (file);
    saveButton.setEnabled (true);
    // Set after the folder selections, because newItemSelected clears the note for a bank or a
    // category.
    noteLabel.setText (getNoteFromPresetFile (file), juce::dontSendNotification);

    // The loaded preset is the one an edited note goes into.
    currentlySelectedIndex = allPresets.indexOf (file);
}

void PresetBrowser::onExpansionCreated (Expansion*)
{
    if (expansionColumn != nullptr)
        expansionColumn->update();
}

void PresetBrowser::onExpansionLoaded (Expansion* e)
{
    // Handled like a click in the expansion column; the row is not used there, so -1 does. Without
    // that column the browser stays at its present root.
    if (expansionColumn != nullptr && e != nullptr)
        newItemSelected (-1, -1, e->getRootFolder());
}

} // namespace tovel
