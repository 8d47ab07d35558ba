#include "core/tables/Table.h"

#include "tools/MemoryBlockText.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovel
{

namespace
{
constexpr int bytesPerPoint = 3 * (int) sizeof (float);

bool isFinitePoint (const Table::GraphPoint& p) noexcept
{
    return std::isfinite (p.x) && std::isfinite (p.y) && std::isfinite (p.curve);
}
} // namespace

//==============================================================================
Table::Table()
{
    graphPoints.add ({ 0.0f, 0.0f, 0.5f });
    graphPoints.add ({ 1.0f, 1.0f, 0.5f });

    xConverter = getDefaultTextValue;
    yConverter = getDefaultTextValue;

    // The first weak reference allocates its shared pointer; do it here, so the audio thread can
    // take weak references to the table later without allocating.
    juce::WeakReference<Table> warmUp (this);
}

Table::~Table()
{
    masterReference.clear();
}

juce::String Table::getDefaultTextValue (float value)
{
    return juce::String (juce::roundToInt (value * 100.0f)) + "%";
}

void Table::reset()
{
    const juce::ScopedLock sl (lock);
    graphPoints.clearQuick();
    graphPoints.add ({ 0.0f, 0.0f, 0.5f });
    graphPoints.add ({ 1.0f, 1.0f, 0.5f });

    fillLookUpTable();
}

void Table::setGraphPoints (const juce::Array<GraphPoint>& points, int numPoints)
{
    const juce::ScopedLock sl (lock);
    graphPoints.clearQuick();

    // Points that are not numbers cannot be ordered; they are left out.
    for (int i = 0; i < juce::jmin (numPoints, points.size()) && graphPoints.size() < maxGraphPoints; ++i)
        if (isFinitePoint (points.getReference (i)))
            graphPoints.add (points.getReference (i));
}

juce::Array<Table::GraphPoint> Table::getGraphPoints() const
{
    const juce::ScopedLock sl (lock);
    return graphPoints;
}

namespace
{
/** A script's value as a graph coordinate: 0..1, and 0 for a value that is not a number. */
float tableUnitValue (float v) noexcept
{
    return std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 1.0f, v);
}
} // namespace

void Table::setTablePoint (int pointIndex, float x, float y, float curve)
{
    {
        const juce::ScopedLock sl (lock);

        if (juce::isPositiveAndBelow (pointIndex, graphPoints.size()))
        {
            auto& p = graphPoints.getReference (pointIndex);

            if (pointIndex != 0 && pointIndex != graphPoints.size() - 1)
                p.x = tableUnitValue (x);

            p.y = tableUnitValue (y);
            p.curve = tableUnitValue (curve);
        }
    }

    fillLookUpTable();
}

void Table::addTablePoint (float x, float y, float curve)
{
    {
        const juce::ScopedLock sl (lock);

        if (graphPoints.size() < maxGraphPoints)
            graphPoints.add ({ tableUnitValue (x), tableUnitValue (y), tableUnitValue (curve) });
    }

    fillLookUpTable();
}

bool Table::isDefaultGraph() const
{
    const juce::ScopedLock sl (lock);

    if (graphPoints.size() != 2)
        return false;

    const auto& first = graphPoints.getReference (0);
    const auto& last = graphPoints.getReference (1);

    return first.x == 0.0f && first.y == 0.0f && last.x == 1.0f && last.y == 1.0f && last.curve == 0.5f;
}

//==============================================================================
void Table::createPath (juce::Path& path) const
{
    const juce::ScopedLock sl (lock);
    path.clear();

    if (graphPoints.isEmpty())
        return;

    // The outline starts a hair outside the left and bottom edges, so the columns at x 0 and
    // the bottom row lie inside it.
    path.startNewSubPath (-1.0e-8f, 1.0000001f);
    path.lineTo (0.0f, 1.0f - graphPoints.getReference (0).y);

    for (int i = 1; i < graphPoints.size(); ++i)
    {
        const auto& previous = graphPoints.getReference (i - 1);
        const auto& p = graphPoints.getReference (i);

        if (p.curve == 0.5f)
        {
            path.lineTo (p.x, 1.0f - p.y);
        }
        else
        {
            const float c = p.curve;
            path.quadraticTo ((1.0f - c) * p.x + c * previous.x, c * (1.0f - p.y) + (1.0f - c) * (1.0f - previous.y), p.x, 1.0f - p.y);
        }
    }

    path.lineTo (1.0000001f, 1.0e-7f);
    path.lineTo (1.0000001f, 1.0000001f);
    path.closeSubPath();
}

void Table::fillLookUpTable()
{
    const int size = getTableSize();

    if (size <= 0)
        return;

    juce::Path path;

    {
        const juce::ScopedLock sl (lock);

        if (graphPoints.isEmpty())
            return;

        std::stable_sort (graphPoints.begin(), graphPoints.end(), [] (const GraphPoint& a, const GraphPoint& b) { return a.x < b.x; });
        createPath (path);
    }

    path.applyTransform (juce::AffineTransform::scale ((float) size, 1.0f));

    // One pass over the flattened outline, entries in x order: every left-to-right edge sets the
    // entries whose columns it spans to its height there (a later edge over the same column wins,
    // as the last crossing does when a column is clipped against the outline). The closing edges
    // run right to left or straight down and cross no column's top.
    juce::HeapBlock<float> values ((size_t) size, true);
    const float lastColumn = (float) (size - 1);

    for (juce::PathFlatteningIterator it (path); it.next();)
    {
        if (! (it.x2 > it.x1) || ! std::isfinite (it.x2 - it.x1))
            continue;

        const int first = (int) std::ceil (juce::jlimit (0.0f, lastColumn + 1.0f, it.x1));
        const int last = (int) std::floor (juce::jlimit (-1.0f, lastColumn, it.x2));
        const float width = it.x2 - it.x1;

        for (int i = first; i <= last; ++i)
        {
            // Above the top the column lies wholly inside the outline, below the bottom wholly
            // outside it.
            const float value = 1.0f - (it.y1 + (it.y2 - it.y1) * (((float) i - it.x1) / width));
            values[i] = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
        }
    }

    const juce::ScopedLock sl (lock);

    if (auto* d = getWritePointer())
        writeEntries (d, values.get(), size);
}

//==============================================================================
bool Table::decodeBase64 (const juce::String& text, juce::MemoryBlock& result)
{
    return MemoryBlockText::decode (text, result, (size_t) maxDecodedBytes);
}

juce::String Table::exportGraphPoints() const
{
    const juce::ScopedLock sl (lock);

    if (isDefaultGraph())
        return {};

    juce::MemoryBlock block ((size_t) (graphPoints.size() * bytesPerPoint));
    auto* d = static_cast<float*> (block.getData());

    for (int i = 0; i < graphPoints.size(); ++i)
    {
        const auto& p = graphPoints.getReference (i);
        d[3 * i] = p.x;
        d[3 * i + 1] = p.y;
        d[3 * i + 2] = p.curve;
    }

    return block.toBase64Encoding();
}

void Table::restoreGraphPoints (const juce::String& savedData)
{
    if (savedData.isEmpty())
    {
        reset();
        return;
    }

    juce::MemoryBlock block;

    if (! MemoryBlockText::decode (savedData, block, (size_t) (maxGraphPoints * bytesPerPoint)))
        return;

    const int numPoints = (int) block.getSize() / bytesPerPoint;

    if (numPoints == 0)
        return;

    juce::Array<GraphPoint> points;
    auto* d = static_cast<const float*> (block.getData());

    for (int i = 0; i < numPoints; ++i)
    {
        const GraphPoint p { d[3 * i], d[3 * i + 1], d[3 * i + 2] };

        // A point that is not a number cannot be ordered or drawn: refuse the whole text.
        if (! isFinitePoint (p))
            return;

        points.add (p);
    }

    setGraphPoints (points, numPoints);
    fillLookUpTable();
}

} // namespace tovel
