#pragma once

#include "core/controller/UserPresetHandler.h"
#include "core/processors/ControlledObject.h"
#include "resources/ExpansionHandler.h"
#include "ui/frontend/PresetBrowserColumn.h"
#include "ui/frontend/PresetBrowserLookAndFeel.h"
#include "ui/frontend/PresetBrowserSearchBar.h"
#include "ui/frontend/TagList.h"
#include "ui/widgets/ModalBaseWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class MainController;

/** The preset browser: finds, loads, saves, tags and marks user presets below the user-preset
    folder (or an expansion's "UserPresets" folder).

    The favourites database is "db.json" in the browser's root: one object whose property names
    are preset keys (getDatabaseKeyForFile) and whose values are objects with a "Favorite" flag.
    Each root has its own: it is read with the root and written back into that root when the
    browser changes roots or goes. Tags and notes live
    in the preset files' root element. A preset collection is a "PresetCollection" value tree of
    preset documents, each with its "FilePath" relative to the exported root; as a ".tpa" file it
    is the binary tree through one zlib stream, on the clipboard its compressed base64 text
    between "[START_PRESETS]" and "[END_PRESETS]".

    [message thread] Everything here reads or writes the file system. */
class PresetBrowser : public juce::Component,
                      public ControlledObject,
                      public QuasiModalComponent,
                      public juce::Button::Listener,
                      public PresetBrowserColumn::ColumnListModel::Listener,
                      public juce::Label::Listener,
                      public MainController::UserPresetHandler::Listener,
                      public TagList::Listener,
                      public ExpansionHandler::Listener
{
public:
    /** The browser's in-place dialog: names (rename, add) and confirmations (delete, replace).
        Requests wait on a stack: the last one is shown, the earlier ones come back after it. */
    class ModalWindow : public juce::Component,
                        public PresetBrowserChildComponentBase,
                        public juce::Button::Listener
    {
    public:
        enum ActionType
        {
            None = 0,
            Rename,
            Add,
            Delete,
            Replace
        };

        struct Action
        {
            int type = None;
            juce::File fileA; // the target of a replace, or the entry a rename was asked for
            juce::File fileB; // the file to delete, or the new file of a replace
            int columnIndex = -1;
            int rowIndex = -1;
            juce::String text; // what the name field shows when this request is on top
        };

        explicit ModalWindow (PresetBrowser* browser);
        ~ModalWindow() override;

        /** A name request (rename, add) with the text the field starts with. */
        void addActionToStack (int type, const juce::String& preEnteredText, int columnIndex, int rowIndex);

        /** Asks whether the file of the column may be deleted. */
        void confirmDelete (int columnIndex, const juce::File& fileToDelete);

        /** Asks whether newFile may replace target. */
        void confirmReplacement (const juce::File& newFile, const juce::File& target);

        /** Shows the top request, or hides the window when none is left. */
        void refreshModalWindow();

        juce::String getTitleText() const;
        juce::String getMessageText() const;

        void update() override;
        void buttonClicked (juce::Button* b) override;
        bool keyPressed (const juce::KeyPress& key) override;
        void resized() override;
        void paint (juce::Graphics& g) override;

        BetterLabel& getInputLabel() noexcept { return inputLabel; }
        juce::TextButton& getOkButton() noexcept { return okButton; }
        juce::TextButton& getCancelButton() noexcept { return cancelButton; }

        juce::Array<Action> actions;

    private:
        Action getTopAction() const { return actions.isEmpty() ? Action() : actions.getLast(); }

        BetterLabel inputLabel;
        juce::TextButton okButton { "OK" }, cancelButton { "Cancel" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalWindow)
    };

    /** What the panel hands the browser. */
    struct Options
    {
        juce::Colour highlightColour, backgroundColour, textColour;
        juce::Font font;
        int numColumns = 3;
        juce::Array<juce::var> columnWidthRatios;
        bool showNotesLabel = true;
        bool showEditButtons = true;
        bool showSaveButtons = true;
        bool showFolderButton = true;
        bool showFavoriteIcons = true;
        bool showExpansions = false;
    };

    /** Reads "db.json" of the user-preset folder. */
    explicit PresetBrowser (MainController* mc);

    /** Writes the favourites database back into the "db.json" it was read from. */
    ~PresetBrowser() override;

    void setOptions (const Options& newOptions);

    /** The component's look-and-feel when it implements the browser's drawing, else the
        browser's own default. */
    PresetBrowserLookAndFeelMethods& getPresetBrowserLookAndFeel();

    ModalWindow& getModalWindow() noexcept { return *modalWindow; }

    /** The favourites database of the current root, shared by reference with the column models. */
    const juce::var& getPresetDatabase() const noexcept { return presetDatabase; }

    const juce::File& getRootFile() const noexcept { return rootFile; }

    /** Whether the favourites toggle and the rows' stars are shown. */
    bool shouldShowFavoriteIcons() const noexcept { return showFavoritesButton; }
    bool showFavoritesButton = true;

    /** Re-reads every visible preset below the root. */
    void rebuildAllPresets();

    /** Selects the loaded preset in the columns. */
    void showLoadedPreset();

    void updateFavoriteButton();

    const juce::Array<juce::File>& getAllPresets() const noexcept { return allPresets; }
    int getCurrentlySelectedIndex() const noexcept { return currentlySelectedIndex; }
    int getNumColumns() const noexcept { return numColumns; }

    PresetBrowserColumn* getExpansionColumn() noexcept { return expansionColumn.get(); }
    PresetBrowserColumn& getBankColumn() noexcept { return *bankColumn; }
    PresetBrowserColumn& getCategoryColumn() noexcept { return *categoryColumn; }
    PresetBrowserColumn& getPresetColumn() noexcept { return *presetColumn; }
    PresetBrowserSearchBar& getSearchBar() noexcept { return *searchBar; }
    BetterLabel& getNoteLabel() noexcept { return noteLabel; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getMoreButton() noexcept { return moreButton; }
    juce::ShapeButton& getFavoriteButton() noexcept { return favoriteButton; }
    juce::ShapeButton& getCloseButton() noexcept { return closeButton; }
    TagList& getTagList() noexcept { return *tagList; }

    /** The "More" menu's command (1 folder, 2 and 4 clipboard, 3 and 5 collection file). */
    void runMoreMenuCommand (int commandId);

    void resized() override;
    void paint (juce::Graphics& g) override;

    void onPresetLoaded (const juce::File& newPreset) override;
    void onPresetListChanged() override { rebuildAllPresets(); }
    void buttonClicked (juce::Button* b) override;
    void newItemSelected (int columnIndex, int rowIndex, const juce::File& file) override;
    void deleteEntry (int columnIndex, const juce::File& file) override;
    void renameEntry (int columnIndex, int rowIndex, const juce::String& newName) override;
    void tagSelectionChanged (const juce::StringArray& tags) override;
    void tagCacheNeedsRebuilding() override {}
    void labelTextChanged (juce::Label* l) override;
    void onExpansionCreated (Expansion* e) override;
    void onExpansionLoaded (Expansion* e) override;

    /** A name the user typed for a folder or a preset: not empty, no path separators, no "..". */
    static bool isAcceptableName (const juce::String& name);

    //==============================================================================
    /** The key of a preset in the favourites database: its path below the third ancestor folder
        up to the first ".preset", "/", "\" and "'" turned into "_", spaces, tabs, "!", "+" and
        "&" removed. Empty for a file whose extension is not exactly ".preset". */
    static juce::Identifier getDatabaseKeyForFile (const juce::File& f);

    /** True when the file is an existing ".preset" file whose entry in the database is an object
        with a true "Favorite". */
    static bool isFavorite (const juce::var& database, const juce::File& f);

    /** Stores the file's "Favorite" flag: into its entry when that is an object (its other
        properties stay), else as a new {"Favorite": flag}. Nothing without an object database or
        a key. */
    static void setFavorite (const juce::var& database, const juce::File& f, bool shouldBeFavorite);

    /** The database of a root: its "db.json" when that holds a JSON object, else a new empty
        object. */
    static juce::var loadPresetDatabase (const juce::File& root);

    /** Replaces the root's "db.json" with the database as JSON text (written beside it, then
        moved over it). */
    static juce::Result savePresetDatabase (const juce::File& root, const juce::var& database);

    /** The preset's tags ("Tags" of its root element); empty when it does not parse. */
    static juce::StringArray getTagsFromPresetFile (const juce::File& presetFile);

    /** The preset's note ("Notes" of its root element); empty when it does not parse. */
    static juce::String getNoteFromPresetFile (const juce::File& presetFile);

    /** Rewrites the preset with the tags joined by ";"; false (the file as it was) when it is
        missing, does not parse or cannot be written. */
    static bool writeTagsToPresetFile (const juce::File& presetFile, const juce::StringArray& tags);

    /** Rewrites the preset with the note; false (the file as it was) when it is missing, does
        not parse or cannot be written. */
    static bool writeNoteToPresetFile (const juce::File& presetFile, const juce::String& note);

    /** Drops hidden, dot and foreign files and, with a main controller while expansions are on,
        presets that need an expansion that is not installed. Directories stay. */
    static void removeUnavailableFiles (MainController* mc, juce::Array<juce::File>& list);

    /** After the user confirms, every preset below the category (a directory) or the root as a
        "PresetCollection". A preset that does not parse stops it with a message; that and Cancel
        give an invalid tree. Runs modal loops. */
    static juce::ValueTree exportPresetCollection (const juce::File& root, const juce::File& category);

    /** After the user confirms, writes each preset of the collection to its "FilePath" below the
        root, or flattened into the category when that is a directory; existing presets are
        replaced only when the user says so. A path that would land outside the root (or the
        category), or that does not end in ".preset", is refused and counted as not updated.
        Ends with a message of the counts. Runs modal loops. */
    static void importPresetCollection (const juce::File& root, const juce::File& category, const juce::ValueTree& collection);

    /** Writes the collection as a ".tpa" file (binary tree, zlib at level 9), replacing it. */
    static juce::Result writePresetCollectionFile (const juce::ValueTree& collection, const juce::File& target);

    /** The collection of a ".tpa" file; invalid when it cannot be decompressed or read, or
        when it inflates past maxSize. */
    static juce::ValueTree readPresetCollectionFile (const juce::File& file, size_t maxSize = maxCollectionSize);

    /** The clipboard text of a collection. */
    static juce::String createClipboardText (const juce::ValueTree& collection);

    /** The collection of a clipboard text; invalid without both markers or with data that
        cannot be decoded. */
    static juce::ValueTree readClipboardText (const juce::String& text);

    /** The largest decompressed ".tpa" read (a few thousand presets fit many times over). */
    static constexpr size_t maxCollectionSize = (size_t) 256 * 1024 * 1024;

private:
    /** Makes the folder the root; the favourites of the old root are written back into its own
        "db.json" and those of the new one read. */
    void setRootFile (const juce::File& newRoot);
    void shareDatabaseWithColumns();

    /** Saves the favourites into the root they were read from, unless there is nothing to
        write over a file already there. */
    void writeDatabaseBack();

    /** What renameEntry would rename now: the bank shown, the category at the row, the loaded
        preset. */
    juce::File getEntryToRename (int columnIndex, int rowIndex);

    DefaultPresetBrowserLookAndFeel lookAndFeel;
    int numColumns = 3;
    juce::Array<juce::var> columnWidthRatios;
    juce::File defaultRoot, rootFile, databaseRoot, currentBankFolder, currentCategoryFolder;
    juce::var presetDatabase;
    std::unique_ptr<PresetBrowserSearchBar> searchBar;
    std::unique_ptr<PresetBrowserColumn> expansionColumn, bankColumn, categoryColumn, presetColumn;
    BetterLabel noteLabel;
    std::unique_ptr<TagList> tagList;
    juce::ShapeButton closeButton { "Close", juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white };
    juce::ShapeButton favoriteButton { "Show Favorites", juce::Colours::white, juce::Colours::white, juce::Colours::white };
    std::unique_ptr<ModalWindow> modalWindow;
    juce::TextButton saveButton { "Save Preset" }, moreButton { "More" };
    juce::Array<juce::File> allPresets;
    int currentlySelectedIndex = -1;
    bool showOnlyPresets = false;
    juce::String currentWildcard = "*";
    juce::StringArray currentTagSelection;
    juce::WeakReference<Expansion> currentExpansion;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowser)
};

} // namespace tovel
