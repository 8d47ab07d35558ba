#pragma once

#include "tools/ApiProviderBase.h"
#include "tools/LockfreeAsyncUpdater.h"
#include "ui/widgets/TableHeaderLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The live variable list of a script owner: one row per debug object of the holder's provider
    with its type badge, data type, name and value, a search box that filters by name, and a
    400 ms refresh that marks the values that changed. Any thread may ask for a rebuild; the
    rows are rebuilt on the message thread. [message thread] */
class ScriptWatchTable : public juce::Component,
                         public juce::TableListBoxModel,
                         public juce::Timer,
                         public juce::TextEditor::Listener,
                         public ApiProviderBase::ApiComponentBase
{
public:
    /** Rebuilds the table's rows on the message thread after a trigger from any thread. */
    class Rebuilder : public LockfreeAsyncUpdater
    {
    public:
        /** The base's destructor stops the poll, so a pending rebuild dies with the table. */
        explicit Rebuilder (ScriptWatchTable& t) : table (t) {}

        /** [message thread] */
        void handleAsyncUpdate() override { table.rebuildLines(); }

    private:
        ScriptWatchTable& table;
    };

    /** The texts of one row as the last rebuild or refresh read them. */
    struct WatchInfo
    {
        int type = 0;
        juce::String dataType, name, value;
    };

    enum ColumnId
    {
        typeColumn = 1,
        dataTypeColumn,
        nameColumn,
        valueColumn
    };

    static constexpr int refreshIntervalMs = 400;
    static constexpr int headerHeight = 22;
    static constexpr juce::uint32 changedValueColour = 0xffff4500;

    ScriptWatchTable();
    ~ScriptWatchTable() override;

    /** Binds the table to a holder (or to none, which empties it and stops the refresh). */
    void setHolder (ApiProviderBase::Holder* holder);

    /** [any thread] Asks for a rebuild of the rows. */
    void triggerRebuild() noexcept { rebuilder.triggerAsyncUpdate(); }

    /** [message thread] Refills the rows from the provider's debug objects. */
    virtual void rebuildLines();

    void applySearchFilter();

    /** The provider's row behind a displayed row, or null. */
    DebugInformationBase::Ptr getDebugInformationForRow (int rowIndex);

    /** The stored texts of a line; an index outside the lines gives {0, "", "", ""}. */
    WatchInfo getWatchInfo (int lineIndex) const;

    /** The stored texts of a displayed row. */
    WatchInfo getDisplayedInfo (int rowIndex) const;

    bool isRowChanged (int rowIndex) const noexcept { return changed[rowIndex]; }
    int getNumLines() const noexcept { return allLines.size(); }
    int getNumRebuilds() const noexcept { return numRebuilds; }

    void setResizeOnChange (bool shouldResize) { resizeWithContent = shouldResize; }

    juce::TextEditor& getSearchBox() noexcept { return fuzzySearchBox; }
    juce::TableListBox& getTable() noexcept { return table; }

    void providerWasRebuilt() override { rebuildLines(); }

    int getNumRows() override { return displayedRows.size(); }
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int) override {}

    void timerCallback() override;
    void textEditorTextChanged (juce::TextEditor&) override { applySearchFilter(); }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    bool resizeWithContent = false;
    int numRebuilds = 0;

    juce::TextEditor fuzzySearchBox;
    juce::TableListBox table;
    TableHeaderLookAndFeel headerLaf;

    juce::Array<WatchInfo> allLines;
    juce::Array<int> displayedRows;
    juce::BigInteger changed;
    juce::Path searchPath;

    Rebuilder rebuilder { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScriptWatchTable)
};

} // namespace tovel
