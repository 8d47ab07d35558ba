#pragma once

#include "tools/LockfreeAsyncUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the script watch table is built: the rebuild path.
/** The live variable list of a script owner: one row per debug object. Any thread may ask for
    a rebuild; the rows are rebuilt on the message thread. */
class ScriptWatchTable : public juce::Component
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

    ScriptWatchTable() = default;

    /** [any thread] Asks for a rebuild of the rows. */
    void triggerRebuild() noexcept { rebuilder.triggerAsyncUpdate(); }

    /** [message thread] Refills the rows from the holder's debug objects. */
    virtual void rebuildLines() { ++numRebuilds; }

    int getNumRebuilds() const noexcept { return numRebuilds; }

private:
    int numRebuilds = 0;
    Rebuilder rebuilder { *this };
};

} // namespace tovel
