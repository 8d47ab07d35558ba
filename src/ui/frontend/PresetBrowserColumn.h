#pragma once

#include "core/processors/ControlledObject.h"
#include "ui/frontend/PresetBrowserLookAndFeel.h"
#include "ui/frontend/TagList.h"
#include "ui/widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class MainController;

/** One list of the preset browser: expansions (index -1), banks (0), categories (1) or presets
    (2), with "Add", "Rename" and "Delete" under it, a hint when it is empty, a favourite star on
    preset rows and a delete mode reached by a long press while the buttons are hidden. The rows
    are re-read from the disk on every content update and every 4 s while the column shows.
    [message thread] */
class PresetBrowserColumn : public juce::Component,
                            public PresetBrowserChildComponentBase,
                            public TouchAndHoldComponent,
                            public juce::Button::Listener,
                            public juce::Label::Listener,
                            public TagList::Listener,
                            public juce::Timer
{
public:
    /** The rows of a column: the entries of its root folder, or, while a search text or tags are
        active, the matching presets below the browser's whole root. */
    class ColumnListModel : public juce::ListBoxModel,
                            public PresetBrowserChildComponentBase
    {
    public:
        /** What a column reports to the browser. */
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void newItemSelected (int columnIndex, int rowIndex, const juce::File& file) = 0;
            virtual void deleteEntry (int columnIndex, const juce::File& file) = 0;
            virtual void renameEntry (int columnIndex, int rowIndex, const juce::String& newName) = 0;
        };

        /** The star of a preset row: clicks on it toggle the favourite, every other click goes
            to the row. */
        class FavoriteOverlay : public juce::Component,
                                public juce::Button::Listener
        {
        public:
            FavoriteOverlay (ColumnListModel& model, int rowIndex);
            ~FavoriteOverlay() override;

            void refreshShape();
            void buttonClicked (juce::Button* b) override;
            void resized() override;

            ColumnListModel& model;
            int rowIndex;
            juce::ShapeButton button { "Favorite", juce::Colours::white, juce::Colours::white, juce::Colours::white };
        };

        ColumnListModel (PresetBrowser* browser, int index, Listener* listener, MainController* mc = nullptr);

        /** Re-reads the rows from the disk. */
        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int rowNumber, bool isRowSelected, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void returnKeyPressed (int lastRowSelected) override;

        /** The file of a row (an empty path past the rows). */
        juce::File getFileForIndex (int row) const { return entries[row]; }
        int getIndexOfFile (const juce::File& f) const { return entries.indexOf (f); }
        const juce::Array<juce::File>& getEntries() const noexcept { return entries; }
        int getColumnIndex() const noexcept { return index; }

        /** The list box that shows this model (set by the column). */
        juce::ListBox* owner = nullptr;

        juce::String wildcard;
        juce::var database;
        juce::Array<juce::Identifier> currentlyActiveTags;
        bool allowRecursiveSearch = false;
        bool deleteMode = false;
        bool empty = true;
        bool showFavoritesOnly = false;
        bool editMode = false;
        bool displayDirectories = true;
        juce::File root, totalRoot;
        Listener* listener = nullptr;

    protected:
        const int index;
        MainController* const mc;
        juce::Array<juce::File> entries;
    };

    /** The installed expansions, by their root folders; a click selects one or, on the selected
        row, deselects it. */
    class ExpansionColumnModel : public ColumnListModel,
                                 public ControlledObject
    {
    public:
        ExpansionColumnModel (PresetBrowser* browser, Listener* listener, MainController* mc);

        int getNumRows() override;
        void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        juce::Component* refreshComponentForRow (int, bool, juce::Component* existing) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        int selectedIndex = -1;
    };

    PresetBrowserColumn (MainController* mc, PresetBrowser* browser, int index, const juce::File& rootFolder,
                         ColumnListModel::Listener* listener);
    ~PresetBrowserColumn() override;

    /** The list takes the model (the old one is deleted); its total root is the given folder. */
    void setModel (ColumnListModel* newModel, const juce::File& totalRoot);

    /** Shows the folder's entries, nothing selected. */
    void setNewRootDirectory (const juce::File& folder);

    void setShowButtons (bool shouldShowButtons);
    void setIsResultBar (bool shouldBeResultBar) noexcept { isResultBar = shouldBeResultBar; }
    void refresh();
    void updateButtonVisibility();

    /** Selects the file's row (when it is listed); with a notification the listener hears of it,
        also of a file that is not listed (row -1, an empty file). */
    void setSelectedFile (const juce::File& file, juce::NotificationType notification = juce::dontSendNotification);

    /** Creates the folder, or saves the current state as a preset of that name. */
    void addEntry (const juce::String& newName);

    /** The hint drawn over an empty list ("Select a Bank", "Add a Preset", "No results" ...). */
    juce::String getEmptyText() const;

    void update() override;
    void tagSelectionChanged (const juce::StringArray& tags) override;
    void tagCacheNeedsRebuilding() override {}
    void labelTextChanged (juce::Label* l) override;
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void touchAndHold (juce::Point<int> position) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    ColumnListModel& getModel() noexcept { return *listModel; }
    juce::ListBox& getListBox() noexcept { return listbox; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    juce::TextButton& getRenameButton() noexcept { return renameButton; }
    juce::TextButton& getDeleteButton() noexcept { return deleteButton; }
    const juce::File& getCurrentRoot() const noexcept { return currentRoot; }

private:
    MainController* const mc;
    const int index;
    bool showButtons = true;
    bool isResultBar = false;
    juce::Rectangle<int> listArea;
    juce::File currentRoot, selectedFile;
    juce::TextButton editButton { "Edit" }, addButton { "Add" }, renameButton { "Rename" }, deleteButton { "Delete" };
    std::unique_ptr<ColumnListModel> listModel;
    juce::ListBox listbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserColumn)
};

} // namespace tovel
