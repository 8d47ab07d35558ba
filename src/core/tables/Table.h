#pragma once

#include "tools/SafeChangeBroadcaster.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tovel
{

/** A user-drawn curve: graph points (x, y, curve) from which an array of lookup values is
    filled. Modules read the lookup values on the audio thread; editors and scripts change the
    graph on the message thread.

    A segment whose end point has curve 0.5 is straight; any other curve bends it as a quadratic
    segment. The graph runs from x 0 (at the first point's y) past the last point up to (1, 1).
    The lookup values come from the graph's filled outline (createPath): each entry is the top of
    the part of its vertical line that lies inside it, so what the editor draws is what is read.

    Threads: the graph points are read and written, and the lookup values written, under the
    table's lock (an export for the host's state may meet a restore on the loading thread); the
    audio thread reads the lookup values without locking, one entry at a time through
    readEntry or getValue (a read during a fill gets the entry before or after it; a block may
    mix two consistent tables). Entries are written with writeEntries.
*/
class Table : public SafeChangeBroadcaster
{
public:
    /** One point of the graph: x and y normalised 0..1, curve 0..1 (0.5 straight). */
    struct GraphPoint
    {
        float x = 0.0f, y = 0.0f, curve = 0.5f;
    };

    using ValueTextConverter = std::function<juce::String (float)>;

    // Least form until the table updater is built: only its listener interface.
    /** Where the table was read last, for the editors' rulers. */
    struct Updater
    {
        /** Told the position (0..1) a table was read at. [message thread] */
        struct Listener
        {
            virtual ~Listener() = default;
            virtual void onTablePositionChanged (Table* table, float position) = 0;
        };
    };

    /** The default graph: (0, 0) and (1, 1), both with curve 0.5. May allocate. */
    Table();
    ~Table() override;

    /** The number of lookup values. */
    virtual int getTableSize() const = 0;

    /** [audio thread, wait-free] The lookup values; read entries with readEntry, as a fill may
        be writing them. */
    virtual const float* getReadPointer() const = 0;

    /** [any thread, wait-free] Entry index of the lookup values. */
    float getValue (int index) const noexcept { return readEntry (getReadPointer(), index); }

    /** [any thread, wait-free] Entry index of lookup values that another thread may be writing
        with writeEntries: a relaxed atomic read, so it gets the old or the new entry. */
    static float readEntry (const float* values, int index) noexcept
    {
        float v;
        __atomic_load (values + index, &v, __ATOMIC_RELAXED);
        return v;
    }

    /** [any thread, wait-free] Writes entries that other threads may be reading with readEntry. */
    static void writeEntries (float* destination, const float* source, int numValues) noexcept
    {
        for (int i = 0; i < numValues; ++i)
        {
            float v = source[i];
            __atomic_store (destination + i, &v, __ATOMIC_RELAXED);
        }
    }

    /** [message thread] The text form of the table. May allocate. */
    virtual juce::String exportData() const = 0;

    /** [message thread] Restores from the text form; text that cannot be decoded changes
        nothing. May allocate. */
    virtual void restoreData (const juce::String& savedData) = 0;

    /** [message thread] Sorts the graph by x, computes the lookup values from its outline and
        writes them under the lock. May allocate. */
    virtual void fillLookUpTable();

    /** [message thread] The graph's filled outline in normalised units, y inverted (value 1 at
        the top, 0 at the bottom): from the bottom left up to the first point, through every
        point (a quadratic segment where the curve is not 0.5), then to the top right and down
        to the bottom right. May allocate. */
    void createPath (juce::Path& path) const;

    virtual float* getWritePointer() = 0;

    /** [message thread] Sets the default graph again and refills. */
    void reset();

    /** [message thread] Replaces the graph (count clamped to the array's size and to
        maxGraphPoints; points that are not finite are left out). Does not refill. */
    void setGraphPoints (const juce::Array<GraphPoint>& points, int numPoints);

    /** A copy of the graph. */
    juce::Array<GraphPoint> getGraphPoints() const;

    /** [message or scripting thread] x, y and curve are clamped to 0..1 (a value that is not a
        number counts as 0). A point of the graph takes y and curve, and x too unless it is the
        first or the last point (the ends stay where they are). Refills in any case. May
        allocate. */
    void setTablePoint (int pointIndex, float x, float y, float curve);

    /** [message or scripting thread] Appends the point (values clamped as setTablePoint does;
        nothing beyond maxGraphPoints) and refills. May allocate. */
    void addTablePoint (float x, float y, float curve = 0.5f);

    /** True for exactly the two default points (the first point's curve is not looked at). */
    bool isDefaultGraph() const;

    /** The lock under which the lookup values are written. */
    juce::CriticalSection& getLock() noexcept { return lock; }

    /** Text converters for x-axis and y-axis values; both default to the rounded percentage. */
    ValueTextConverter xConverter, yConverter;

    /** The default text of a table value: round (v x 100) + "%". */
    static juce::String getDefaultTextValue (float value);

    /** The most points a graph holds (more are cut off) and a graph text may restore: each is a
        component in the editor, and no table has more entries to tell them apart. */
    static constexpr int maxGraphPoints = 512;

protected:
    /** The graph as Base64 text of 12-byte records; empty for the default graph. */
    juce::String exportGraphPoints() const;

    /** An empty text resets to the default graph; otherwise the decoded records replace the
        graph and the values are refilled. Text without a whole finite point, or with more than
        maxGraphPoints, changes nothing. */
    void restoreGraphPoints (const juce::String& savedData);

    /** The largest byte count a table text may declare. */
    static constexpr int maxDecodedBytes = 1 << 20;

    /** Decodes the engine's Base64 memory-block text ("byte count" "." 6-bit groups), refusing
        (false, empty block) text that is empty, declares a count outside 1..maxDecodedBytes or
        whose characters do not fill exactly that count (MemoryBlockText). */
    static bool decodeBase64 (const juce::String& text, juce::MemoryBlock& result);

private:
    mutable juce::CriticalSection lock;
    juce::Array<GraphPoint> graphPoints;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Table)
    JUCE_DECLARE_NON_COPYABLE (Table)
};

} // namespace tovel
