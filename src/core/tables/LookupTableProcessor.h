#pragma once

#include "core/tables/Table.h"
#include "tools/SafeChangeBroadcaster.h"

#include <functional>

namespace tovel
{

class Processor;

/** The way editors, scripts and modulator chains reach the lookup tables of a module without
    knowing its type. Modules with tables derive from it and hand them out by index.

    It also carries the texts the tables show for their values: the module's own converter (a
    percentage by default) or, while exactly one chain registered one, that chain's converter
    (a modulator in a gain chain shows decibels, in a pitch chain semitones).

    Threads: converters are registered on the message thread; sendTableIndexChange is for the
    audio thread (wait-free on the pooled road).
*/
class LookupTableProcessor
{
public:
    using ValueTextConverter = std::function<juce::String (float)>;

    /** Tells the editors where a module last read one of its tables. */
    class TableChangeBroadcaster : public SafeChangeBroadcaster
    {
    public:
        TableChangeBroadcaster();
        ~TableChangeBroadcaster() override;

        /** [any thread] The table read last and its position. */
        Table* getLastTable() const;
        float getLastIndexValue() const;

        /** [any thread] Records the table read and its position (0..1) without telling anyone;
            wait-free once the table has been referred to weakly before (the first weak
            reference to a table allocates). */
        void setLastIndexValue (Table* table, float position);

    private:
        friend class LookupTableProcessor;

        mutable juce::SpinLock positionLock;
        juce::WeakReference<Table> lastTable;
        float lastIndexValue = 0.0f;
        juce::WeakReference<PooledUIUpdater> attachedUpdater;

        JUCE_DECLARE_NON_COPYABLE (TableChangeBroadcaster)
    };

    LookupTableProcessor();
    virtual ~LookupTableProcessor();

    /** The table at the index, or null. */
    virtual Table* getTable (int index) const = 0;

    virtual int getNumTables() const { return 1; }

    /** [audio thread] Records the table and the position it was read at, then tells the
        editors: synchronously when asked (message thread only), else on the pooled road
        (wait-free). The first call attaches the main controller's pooled updater. */
    void sendTableIndexChange (bool synchronous, Table* table, float position);

    /** From this module itself: replaces its own converter. From a chain that holds it:
        registers the converter for that chain (dropping pairs of chains that are gone or of the
        same chain). Then every table shows the registered converter when exactly one is
        registered, else the module's own. [message thread] Called on another thread (a restore
        on the loading thread), it is posted to the message thread, which paints the texts.
        May allocate. */
    void addYValueConverter (const ValueTextConverter& converter, Processor* p);

    /** [message thread] Drops the converters of chains that are gone and shows the remaining
        choice in every table. May allocate. */
    void refreshYValueConverters();

    /** The converter the tables show now. */
    ValueTextConverter getYValueConverter() const;

    TableChangeBroadcaster& getTableChangeBroadcaster() noexcept { return tableChangeBroadcaster; }

private:
    struct RegisteredConverter
    {
        ValueTextConverter converter;
        juce::WeakReference<Processor> processor;
    };

    ValueTextConverter ownConverter;
    juce::Array<RegisteredConverter> registeredConverters;
    TableChangeBroadcaster tableChangeBroadcaster;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LookupTableProcessor)
    JUCE_DECLARE_NON_COPYABLE (LookupTableProcessor)
};

} // namespace tovel
