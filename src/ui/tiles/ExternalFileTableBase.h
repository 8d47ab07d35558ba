#pragma once

#include "resources/ExpansionHandler.h"
#include "resources/PoolBase.h"
#include "resources/SharedPoolBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the pool table panels are built: the table model and its glue to the pool
// (rows, selection, pool and expansion events); no columns, menus, previews or dragging yet.
/** The panel that lists the entries of one resource pool (images, audio files, sample maps or
    MIDI files). It keeps a weak reference to its pool, so a pool that goes first leaves an
    empty table rather than a dangling one.

    [message thread] Everything; pool events arrive there too.
*/
template <class DataType>
class ExternalFileTableBase : public juce::Component,
                              public juce::TableListBoxModel,
                              public PoolBase::Listener,
                              public ExpansionHandler::Listener
{
public:
    /** Listens to the pool (when there is one). May allocate. */
    explicit ExternalFileTableBase (SharedPoolBase<DataType>* poolToShow) : pool (poolToShow)
    {
        table.setModel (this);
        addAndMakeVisible (table);

        if (poolToShow != nullptr)
            poolToShow->addListener (this);
    }

    ~ExternalFileTableBase() override
    {
        if (auto* p = pool.get())
            p->removeListener (this);

        table.setModel (nullptr);
    }

    /** The pool's entry count; 0 without a pool or once it is gone. */
    int getNumRows() override
    {
        auto* p = pool.get();
        return p != nullptr ? p->getNumEntries() : 0;
    }

    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}

    /** Remembers the last selected row. */
    void selectedRowsChanged (int lastRowSelected) override { selectedRow = lastRowSelected; }

    /** The row last selected (-1 before any). */
    int getSelectedRow() const noexcept { return selectedRow; }

    // An added or changed entry shows as a removed one does: the rows are read again.
    void poolEntryAdded() override { poolEntryRemoved(); }
    void poolEntryChanged (PoolHelpers::Reference) override { poolEntryRemoved(); }

    void poolEntryRemoved() override
    {
        table.updateContent();
        repaint();
    }

    void resized() override { table.setBounds (getLocalBounds()); }

    juce::TableListBox& getTable() noexcept { return table; }

private:
    juce::WeakReference<PoolBase> pool;
    juce::TableListBox table;
    int selectedRow = -1;

    JUCE_DECLARE_NON_COPYABLE (ExternalFileTableBase)
};

} // namespace tovel
