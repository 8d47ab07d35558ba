/*
 * Feeds and draws one list of the preset browser, from reading the folder to reporting the clicked
 * row. The model's getNumRows does the real work: it rescans the disk into a sorted file array,
 * and painting, clicks and file lookups index the result of the last scan. The column changes what
 * is listed by writing the root, search text or tags into the model and then calling
 * updateContent, which triggers that scan. Selections leave through the listener, while add,
 * rename and delete requests go to the browser's modal window.
 */
#include "ui/frontend/PresetBrowserColumn.h"

#include "core/controller/PresetFileHelpers.h"
#include "core/controller/UserPresetHelpers.h"
#include "resources/Expansion.h"
#include "resources/ExpansionHandler.h"
#include "ui/frontend/PresetBrowser.h"

#include <unordered_set>

namespace tovel
{

namespace
{
// A directory scan promises no order, and rows are addressed by number, so sorting keeps a row on
// the same file from one rescan to the next. Comparing full paths also groups recursive results by
// folder.
void sortColumnEntriesByPath (juce::Array<juce::File>& list)
{
    std::sort (list.begin(), list.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
}
} // namespace

//==============================================================================
PresetBrowserColumn::ColumnListModel::FavoriteOverlay::FavoriteOverlay (ColumnListModel& m, int row) : model (m), rowIndex (row)
{
    // Clicks beside the star reach the row underneath.
    setInterceptsMouseClicks (false, true);
    // The star does not take keyboard focus, so clicking it does not stop the list from handling
    // keys such as return.
    button.setWantsKeyboardFocus (false);
    button.addListener (this);
    addAndMakeVisible (button);
    refreshShape();
}

PresetBrowserColumn::ColumnListModel::FavoriteOverlay::~FavoriteOverlay()
{
    button.removeListener (this);
}

// Reads the state back from the database, so the star shows what is stored. A row past the end
// yields an empty file, which counts as not favourite.
void PresetBrowserColumn::ColumnListModel::FavoriteOverlay::refreshShape()
{
    const bool on = PresetBrowser::isFavorite (model.database, model.getFileForIndex (rowIndex));

    button.setColours (juce::Colours::white.withAlpha (on ? 0.5f : 0.2f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white);
    button.setShape (PresetBrowserLookAndFeelMethods::createStarPath (on), false, true, false);
    // The toggle state is only a memory of the stored value. Sending a notification here would
    // count as a click and run buttonClicked again.
    button.setToggleState (on, juce::dontSendNotification);
}

void PresetBrowserColumn::ColumnListModel::FavoriteOverlay::buttonClicked (juce::Button*)
{
    // The button does not toggle itself on a click, so its state is still the value last read by
    // refreshShape and its negation is the new one: a lit star holds true and writes false. The
    // database is a reference to a shared object, so other holders see the change too.
    PresetBrowser::setFavorite (model.database, model.getFileForIndex (rowIndex), ! button.getToggleState());
    refreshShape();

    // The content update may delete this overlay (a favourites-only list drops the row), so it
    // runs after the click has been handled.
    juce::Component::SafePointer<juce::ListBox> list (model.owner);
    // The safe pointer turns null if the list box is deleted before the message arrives.
    juce::MessageManager::callAsync ([list] {
        if (list != nullptr)
        {
            list->updateContent();
            list->repaint();
        }
    });
}

void PresetBrowserColumn::ColumnListModel::FavoriteOverlay::resized()
{
    refreshShape();
    // The button is a square at the left edge of the row: a row 28 pixels high gives a 20 by 20
    // star with a margin of 4.
    button.setBounds (juce::Rectangle<int> (0, 0, getHeight(), getHeight()).reduced (4));
}

//==============================================================================
PresetBrowserColumn::ColumnListModel::ColumnListModel (PresetBrowser* browser, int columnIndex, Listener* l, MainController* controller)
    : PresetBrowserChildComponentBase (browser), listener (l), index (columnIndex), mc (controller)
{
}

// Not a plain getter: the list box calls it on each content update, and it replaces the entries
// and the empty flag. Without a search it lists the current root; with search text or tags it
// walks the whole total root for files instead.
int PresetBrowserColumn::ColumnListModel::getNumRows()
{
    entries.clearQuick();
    const bool searching = wildcard.isNotEmpty() || ! currentlyActiveTags.isEmpty();
    const bool favoritesOnly = index == 2 && showFavoritesOnly;

    if (! searching)
    {
        // The favourites view gathers from the total root and all its subfolders, whichever folder
        // is currently open.
        const auto folder = showFavoritesOnly ? totalRoot : root;

        if (! folder.isDirectory())
        {
            // The entries were cleared above, so a missing folder leaves no stale rows behind and
            // the hint text can show.
            empty = true;
            return 0;
        }

        // A link back into the preset folder would be walked without end; links elsewhere are
        // followed (a bank kept on another drive).
        folder.findChildFiles (entries, displayDirectories ? juce::File::findDirectories : juce::File::findFiles,
                               allowRecursiveSearch || showFavoritesOnly, "*", juce::File::FollowSymlinks::noCycles);
        PresetBrowser::removeUnavailableFiles (mc, entries);
    }
    else
    {
        if (totalRoot.isDirectory())
            totalRoot.findChildFiles (entries, juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);

        // The paths of the tag database's hits, looked up once per file: a scan of the database
        // for each file grows with the square of the library.
        std::unordered_set<juce::int64> tagHits;

        // The match flags were set by tagSelectionChanged, and the hash must be that of the full
        // path, since the filter below compares it with one. With tags active but no controller
        // the set stays empty and no file passes.
        if (! currentlyActiveTags.isEmpty() && mc != nullptr)
            for (const auto& entry : mc->getUserPresetHandler().getTagCache().entries)
                if (entry.matches)
                    tagHits.insert (entry.hash);

        entries.removeIf ([&] (const juce::File& f) {
            // Only the part below the root (bank, category, name): the folders above it would
            // match every preset when their names hold the text.
            if (wildcard.isNotEmpty() && ! f.getRelativePathFrom (totalRoot).containsIgnoreCase (wildcard))
                return true;

            // Text and tags combine: a file has to pass both when both are active. Below the root,
            // "pad" finds "Strings/Pads/Soft.preset" through its category name.
            if (currentlyActiveTags.isEmpty())
                return false;

            return tagHits.count (f.getFullPathName().hashCode64()) == 0;
        });

        entries.removeIf ([] (const juce::File& f) { return PresetFileHelpers::isHiddenPresetFile (f); });
    }

    if (favoritesOnly)
        entries.removeIf ([this] (const juce::File& f) { return ! PresetBrowser::isFavorite (database, f); });

    // Sorting and the empty flag come last, after every filter, so that getEmptyText sees the same
    // result as the list.
    sortColumnEntriesByPath (entries);
    empty = entries.isEmpty();
    return entries.size();
}

void PresetBrowserColumn::ColumnListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // A list box may ask for rows beyond the end of the list, for instance to fill the space below
    // the last one.
    if (! juce::isPositiveAndBelow (rowNumber, entries.size()))
        return;

    getPresetBrowserLookAndFeel().drawPresetBrowserListItem (g, index, rowNumber, entries[rowNumber].getFileNameWithoutExtension(),
                                                             { 0, 1, width, height - 2 }, rowIsSelected, deleteMode, false);
}

juce::Component* PresetBrowserColumn::ColumnListModel::refreshComponentForRow (int rowNumber, bool, juce::Component* existing)
{
    // The list box hands over ownership of the old component, so it has to be deleted or returned.
    // Building a new overlay each time gives it the current row number and star state.
    delete existing;

    auto* browser = getPresetBrowser();

    if (index == 2 && browser != nullptr && browser->shouldShowFavoriteIcons() && juce::isPositiveAndBelow (rowNumber, entries.size()))
        return new FavoriteOverlay (*this, rowNumber);

    return nullptr;
}

void PresetBrowserColumn::ColumnListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (deleteMode && owner != nullptr)
    {
        // In delete mode the right end of a row, as wide as the row is high, acts as the delete
        // button. With a visible width of 140 and a row height of 30, a press at x = 115 asks to
        // delete, and one at x = 80 goes on to select.
        const int x = juce::roundToInt (e.getMouseDownPosition().toFloat().x);

        if (x > owner->getVisibleRowWidth() - owner->getRowHeight())
        {
            if (auto* browser = getPresetBrowser())
                browser->getModalWindow().confirmDelete (index, getFileForIndex (row));

            // Returning here keeps a delete click from also selecting the row.
            return;
        }
    }

    // A drag scrolls the list; only a click in place selects.
    if (! e.mouseWasDraggedSinceMouseDown() && listener != nullptr)
        listener->newItemSelected (index, row, getFileForIndex (row));
}

// Also used by setSelectedFile to notify the listener. A row of -1 is passed on together with an
// empty file.
void PresetBrowserColumn::ColumnListModel::returnKeyPressed (int lastRowSelected)
{
    if (listener != nullptr)
        listener->newItemSelected (index, lastRowSelected, getFileForIndex (lastRowSelected));
}

//==============================================================================
PresetBrowserColumn::ExpansionColumnModel::ExpansionColumnModel (PresetBrowser* browser, Listener* l, MainController* controller)
    : ColumnListModel (browser, -1, l, controller), ControlledObject (controller)
{
    root = totalRoot = controller->getExpansionHandler().getExpansionFolder();
}

int PresetBrowserColumn::ExpansionColumnModel::getNumRows()
{
    // The rows follow the handler's order and are not sorted. Null expansions are skipped, so a
    // row number need not equal the handler's index; painting therefore finds the expansion by its
    // folder.
    entries.clearQuick();
    auto& handler = getMainController()->getExpansionHandler();

    for (int i = 0; i < handler.getNumExpansions(); ++i)
        if (auto* e = handler.getExpansion (i))
            entries.add (e->getRootFolder());

    empty = entries.isEmpty();
    return entries.size();
}

void PresetBrowserColumn::ExpansionColumnModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (rowNumber, entries.size()))
        return;

    // The folder name is the fallback when no expansion is found for the folder.
    juce::String name = entries[rowNumber].getFileName();

    auto& handler = getMainController()->getExpansionHandler();

    if (auto* e = handler.getExpansionForRootFolder (entries[rowNumber]))
        name = e->getProperty ("Name");

    // The list box keeps its own row selected after a second click, so its flag alone would still
    // highlight a deselected expansion; selectedIndex has the final word.
    getPresetBrowserLookAndFeel().drawPresetBrowserListItem (g, index, rowNumber, name, { 0, 1, width, height - 2 },
                                                             rowIsSelected && selectedIndex != -1, deleteMode, false);
}

juce::Component* PresetBrowserColumn::ExpansionColumnModel::refreshComponentForRow (int, bool, juce::Component* existing)
{
    delete existing;
    return nullptr;
}

void PresetBrowserColumn::ExpansionColumnModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    // Clicking row 2 stores 2; clicking it again stores -1 and reports an empty file, while
    // clicking row 3 instead moves the selection there.
    selectedIndex = row == selectedIndex ? -1 : row;

    if (listener != nullptr)
        listener->newItemSelected (-1, selectedIndex, selectedIndex == -1 ? juce::File() : getFileForIndex (selectedIndex));
}

//==============================================================================
PresetBrowserColumn::PresetBrowserColumn (MainController* controller, PresetBrowser* browser, int columnIndex, const juce::File& rootFolder,
                                          ColumnListModel::Listener* l)
    : PresetBrowserChildComponentBase (browser), mc (controller), index (columnIndex)
{
    // Added hidden: updateButtonVisibility decides which of them show.
    for (auto* b : { &editButton, &addButton, &renameButton, &deleteButton })
    {
        addChildComponent (b);
        b->addListener (this);
    }

    listModel = std::make_unique<ColumnListModel> (browser, columnIndex, l, controller);
    listModel->owner = &listbox;
    listModel->totalRoot = rootFolder;

    if (browser != nullptr)
        listModel->database = browser->getPresetDatabase();

    // The last column lists files; the others list folders.
    if (columnIndex == 2)
        listModel->displayDirectories = false;

    startTimer (4000);

    listbox.setModel (listModel.get());
    listbox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    // Dragging with the mouse scrolls too, which is why the click handlers check for a drag before
    // they select.
    listbox.getViewport()->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::all);
    listbox.setWantsKeyboardFocus (true);
    // Listening to the nested children as well lets a press on a row reach mouseDown here, which
    // starts the long press.
    listbox.addMouseListener (this, true);
    addAndMakeVisible (listbox);

    setSize (150, 300);
}

PresetBrowserColumn::~PresetBrowserColumn()
{
    listbox.removeMouseListener (this);
    // The list box holds only a raw pointer to the model, so it is detached before the members are
    // destroyed.
    listbox.setModel (nullptr);
}

void PresetBrowserColumn::setModel (ColumnListModel* newModel, const juce::File& totalRoot)
{
    // Takes ownership of a model that must not be null. Owner and total root are set before the
    // list box gets it, because installing a model reads its rows. Other fields, such as the root
    // and the database, stay as the caller left them.
    newModel->owner = &listbox;
    newModel->totalRoot = totalRoot;
    listbox.setModel (newModel);

    // Installing the model the column owns again keeps it: replacing it would delete it.
    if (newModel != listModel.get())
        listModel.reset (newModel);
}

void PresetBrowserColumn::setNewRootDirectory (const juce::File& folder)
{
    // The folder is kept twice: the column uses its copy for adding, buttons and hints, the model
    // uses its own for scanning. Change it through this method so the two agree.
    currentRoot = folder;
    listModel->root = folder;
    // Selection is by row number, so a kept one would point at an unrelated file in the new
    // folder. The buttons are updated last because they depend on both the root and the selection.
    listbox.deselectAllRows();
    listbox.updateContent();
    listbox.repaint();
    updateButtonVisibility();
}

void PresetBrowserColumn::setShowButtons (bool shouldShowButtons)
{
    showButtons = shouldShowButtons;
    resized();
}

void PresetBrowserColumn::refresh()
{
    // Leaves edit mode and redraws the known rows; the disk is not read again.
    listModel->editMode = false;
    listbox.repaint();
}

void PresetBrowserColumn::updateButtonVisibility()
{
    editButton.setVisible (false);
    // Adding needs an existing folder to write into; renaming and deleting also need a selected
    // row. The edit button stays hidden in every case.
    const bool e = showButtons && ! isResultBar && currentRoot.isDirectory();
    const bool rowSelected = listbox.getNumSelectedRows() > 0;

    addButton.setVisible (e);
    renameButton.setVisible (e && rowSelected);
    deleteButton.setVisible (e && rowSelected);
}

void PresetBrowserColumn::setSelectedFile (const juce::File& file, juce::NotificationType notification)
{
    // Searches the rows of the last scan, so a file created since then is not found until the
    // content is updated. When it is not found, the current selection stays as it is.
    const int row = listModel->getIndexOfFile (file);

    if (row == -1)
    {
        if (notification != juce::dontSendNotification && listModel->listener != nullptr)
            listModel->listener->newItemSelected (index, -1, {});

        return;
    }

    // The expansion model highlights a row only while its own index is set, so the index has to
    // follow a selection made from code.
    if (auto* expansionModel = dynamic_cast<ExpansionColumnModel*> (listModel.get()))
        expansionModel->selectedIndex = row;

    selectedFile = file;
    listbox.selectRow (row, false, true);
    listbox.repaint();

    if (notification != juce::dontSendNotification)
        listModel->returnKeyPressed (row);
}

void PresetBrowserColumn::addEntry (const juce::String& newName)
{
    if (! currentRoot.isDirectory())
        return;

    if (index != 2)
    {
        // Setting the same root again is what rescans the list, so the new folder gets its row.
        currentRoot.getChildFile (newName).createDirectory();
        setNewRootDirectory (currentRoot);
    }
    else if (newName.isNotEmpty())
    {
        // The name comes without extension: "Soft" is saved as "Soft.preset".
        const auto f = currentRoot.getChildFile (newName + ".preset");

        if (f.existsAsFile())
        {
            // The scratch file is ours: one left over from before is not asked about. Only a
            // written one goes to the replace dialog, which deletes the target before moving it.
            const auto temp = f.getSiblingFile ("tempFileBeforeMove.preset");
            temp.deleteFile();

            if (UserPresetHelpers::saveUserPreset (mc, temp, juce::sendNotificationSync) && temp.existsAsFile())
                if (auto* browser = getPresetBrowser())
                    browser->getModalWindow().confirmReplacement (temp, f);
        }
        else
        {
            // The file has to be written before the rescan that gives it a row, and the browser's
            // overall list is rebuilt before it is asked to show the loaded preset.
            UserPresetHelpers::saveUserPreset (mc, f, juce::sendNotificationSync);
            setNewRootDirectory (currentRoot);

            if (auto* browser = getPresetBrowser())
            {
                browser->rebuildAllPresets();
                browser->showLoadedPreset();
            }
        }
    }

    updateButtonVisibility();
}

juce::String PresetBrowserColumn::getEmptyText() const
{
    if (index == -1)
        return {};

    // A search covers the total root, so it needs no chosen folder and the "Select a" hint is
    // skipped.
    const bool searching = listModel->wildcard.isNotEmpty() || ! listModel->currentlyActiveTags.isEmpty();

    if (currentRoot == juce::File() && ! searching)
    {
        // The table is shifted by one to start at index -1. Column 1 without a folder reads entry
        // 1 + 1 = 2 and asks to "Select a Bank", the choice made in the column before it.
        static const char* const names[] = { "Expansion", "Nothing", "Bank", "Column" };
        return "Select a " + juce::String (names[juce::jlimit (0, 3, index + 1)]);
    }

    // Uses the flag of the last scan, so painting the hint does not touch the disk.
    if (listModel->empty)
    {
        if (isResultBar)
            return "No results";

        return "Add a " + juce::String (index == 0 ? "Bank" : index == 1 ? "Category"
                                                                         : "Preset");
    }

    return {};
}

void PresetBrowserColumn::update()
{
    auto& look = getPresetBrowserLookAndFeel();
    // The font height is cut to a whole number before doubling: 16.5 gives rows of 32 pixels, not
    // 33.
    listbox.setRowHeight (2 * (int) look.font.getHeight());

    auto& bar = listbox.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::ScrollBar::thumbColourId, look.highlightColour.withAlpha (0.1f));
}

void PresetBrowserColumn::tagSelectionChanged (const juce::StringArray& tags)
{
    listModel->currentlyActiveTags.clearQuick();

    // Empty strings are dropped because an identifier cannot be built from one.
    for (const auto& t : tags)
        if (t.isNotEmpty())
            listModel->currentlyActiveTags.add (juce::Identifier (t));

    if (mc != nullptr)
    {
        // Marks the hits in the handler's shared tag cache. This has to happen before
        // updateContent, whose scan reads the flags.
        for (auto& entry : mc->getUserPresetHandler().getTagCache().entries)
        {
            bool hit = true;

            // An entry needs all the active tags: one tagged Pad and Warm matches a selection of
            // Pad, but not one of Pad and Dark. Without active tags each entry matches.
            for (const auto& t : listModel->currentlyActiveTags)
                hit = hit && entry.tags.contains (t);

            entry.matches = hit;
        }
    }

    listbox.deselectAllRows();
    listbox.updateContent();
    listbox.repaint();
}

void PresetBrowserColumn::labelTextChanged (juce::Label* l)
{
    // Clearing the text ends the text search, and without active tags the list returns to the
    // current folder.
    listModel->wildcard = l->getText();
    listbox.deselectAllRows();
    listbox.updateContent();
    listbox.repaint();
}

void PresetBrowserColumn::buttonClicked (juce::Button* b)
{
    auto* browser = getPresetBrowser();
    // This is -1 when nothing is selected, and rename and delete then do nothing. No file is
    // changed here; the requests go to the modal window.
    const int row = listbox.getSelectedRow();

    if (b == &editButton)
    {
        listModel->editMode = ! listModel->editMode;
        listbox.repaint();
    }
    else if (b == &addButton)
    {
        if (browser != nullptr)
            browser->getModalWindow().addActionToStack (PresetBrowser::ModalWindow::Add, index == 2 ? "New Preset" : "New Directory", index, -1);
    }
    else if (b == &renameButton)
    {
        if (browser != nullptr && row >= 0)
            browser->getModalWindow().addActionToStack (PresetBrowser::ModalWindow::Rename,
                                                        listModel->getFileForIndex (row).getFileNameWithoutExtension(), index, row);
    }
    else if (b == &deleteButton)
    {
        if (browser != nullptr && row >= 0)
            browser->getModalWindow().confirmDelete (index, listModel->getFileForIndex (row));
    }
}

void PresetBrowserColumn::timerCallback()
{
    // Each update reads the disk, possibly the whole preset tree during a search, so hidden
    // columns skip it.
    if (isVisible())
    {
        listbox.updateContent();
        listbox.repaint();
    }
}

void PresetBrowserColumn::touchAndHold (juce::Point<int>)
{
    // A hold that has turned into scrolling is ignored, and with the buttons showing, deletion has
    // its own button. Otherwise each long press switches delete mode on or off.
    if (listbox.getViewport()->isCurrentlyScrollingOnDrag() || showButtons)
        return;

    listModel->deleteMode = ! listModel->deleteMode;
    listbox.repaint();
}

void PresetBrowserColumn::mouseDown (const juce::MouseEvent& e)
{
    // The event may come from a row or another child of the list box, so its position is converted
    // to this column's coordinates.
    startTouch (e.getEventRelativeTo (this).getPosition());
}

void PresetBrowserColumn::mouseUp (const juce::MouseEvent&)
{
    abortTouch();
}

void PresetBrowserColumn::resized()
{
    // At the default 150 by 300 the area is 148 by 298. The button strip takes 28 and the gap 10,
    // leaving 260 in height; each button is 144 / 3 = 48 wide and the list box ends up at 142 by
    // 254.
    listArea = getLocalBounds().reduced (1);
    updateButtonVisibility();

    if (showButtons)
    {
        auto buttonArea = listArea.removeFromBottom (28).reduced (2);
        const int w3 = buttonArea.getWidth() / 3;

        addButton.setBounds (buttonArea.removeFromLeft (w3));
        renameButton.setBounds (buttonArea.removeFromLeft (w3));
        deleteButton.setBounds (buttonArea.removeFromLeft (w3));
        listArea.removeFromBottom (10);
    }

    listbox.setBounds (listArea.reduced (3));
}

void PresetBrowserColumn::paint (juce::Graphics& g)
{
    // The hint is painted beneath the list box and shows through its transparent background. The
    // list area excludes the button strip.
    getPresetBrowserLookAndFeel().drawPresetBrowserColumnBackground (g, listArea, getEmptyText());
}

} // namespace tovel
