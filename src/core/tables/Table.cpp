#include "core/tables/Table.h"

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

/** The parameter t in 0..1 where a quadratic segment (p0, c, p2) reaches x. */
float solveQuadraticSegmentForX (float p0, float c, float p2, float x) noexcept
{
    const double a = (double) p0 - 2.0 * c + p2;
    const double b = 2.0 * ((double) c - p0);
    const double c0 = (double) p0 - x;

    double t = 0.0;

    if (std::abs (a) < 1.0e-12)
    {
        t = b != 0.0 ? -c0 / b : 0.0;
    }
    else
    {
        const double root = std::sqrt (std::max (0.0, b * b - 4.0 * a * c0));
        t = (-b + root) / (2.0 * a);

        if (t < 0.0 || t > 1.0)
            t = (-b - root) / (2.0 * a);
    }

    return (float) juce::jlimit (0.0, 1.0, t);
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
    for (int i = 0; i < juce::jmin (numPoints, points.size()); ++i)
        if (isFinitePoint (points.getReference (i)))
            graphPoints.add (points.getReference (i));
}

juce::Array<Table::GraphPoint> Table::getGraphPoints() const
{
    const juce::ScopedLock sl (lock);
    return graphPoints;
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
float Table::getGraphValueAt (const juce::Array<GraphPoint>& points, float x) noexcept
{
    // The drawn graph starts at x 0 on the first point's height.
    float startX = 0.0f;
    float startY = points.getReference (0).y;

    for (int k = 1; k < points.size(); ++k)
    {
        const auto& previous = points.getReference (k - 1);
        const auto& p = points.getReference (k);

        if (x < p.x && p.x > startX)
        {
            if (p.curve == 0.5f)
            {
                const float t = (x - startX) / (p.x - startX);
                return startY + t * (p.y - startY);
            }

            const float c = p.curve;
            const float controlX = (1.0f - c) * p.x + c * previous.x;
            const float controlY = c * p.y + (1.0f - c) * previous.y;

            const float t = solveQuadraticSegmentForX (startX, controlX, p.x, x);
            const float u = 1.0f - t;
            return u * u * startY + 2.0f * u * t * controlY + t * t * p.y;
        }

        startX = p.x;
        startY = p.y;
    }

    // Past the last point the graph runs straight up to (1, 1).
    if (startX >= 1.0f)
        return startY;

    const float t = (x - startX) / (1.0f - startX);
    return startY + juce::jlimit (0.0f, 1.0f, t) * (1.0f - startY);
}

void Table::fillLookUpTable()
{
    const juce::ScopedLock sl (lock);
    const int size = getTableSize();

    if (size <= 0 || graphPoints.isEmpty())
        return;

    std::stable_sort (graphPoints.begin(), graphPoints.end(), [] (const GraphPoint& a, const GraphPoint& b) { return a.x < b.x; });

    juce::HeapBlock<float> values ((size_t) size);

    for (int i = 0; i < size; ++i)
        values[i] = getGraphValueAt (graphPoints, (float) i / (float) size);

    if (auto* d = getWritePointer())
        std::memcpy (d, values.get(), sizeof (float) * (size_t) size);
}

//==============================================================================
bool Table::decodeBase64 (const juce::String& text, juce::MemoryBlock& result)
{
    result.reset();

    const int dot = text.indexOfChar ('.');

    if (dot <= 0 || dot > 8)
        return false;

    const auto count = text.substring (0, dot);

    if (! count.containsOnly ("0123456789"))
        return false;

    const int numBytes = count.getIntValue();

    if (numBytes < 1 || numBytes > maxDecodedBytes)
        return false;

    if (! result.fromBase64Encoding (text))
    {
        result.reset();
        return false;
    }

    return true;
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

    if (! decodeBase64 (savedData, block))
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
