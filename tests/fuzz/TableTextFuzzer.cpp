// Stored table and slider-pack texts: the first byte picks whether the rest is read as the text
// itself (damaged counts, characters, lengths) or as the bytes of a well-formed text (so the
// graph points and values inside it may be anything: non-finite, huge, out of order). Each text
// restores a graph table (whose lookup values are then filled from it), a discrete table and a
// slider pack; the filled values must stay within 0..1.
#include "FuzzSupport.h"
#include "core/tables/DiscreteTable.h"
#include "core/tables/MidiTable.h"
#include "core/tables/SliderPackData.h"
#include "tools/Utf8Text.h"

#include <cstdlib>

using namespace velmora;
using namespace tovel;

namespace
{
/** Longer texts only repeat the records a shorter one holds. */
constexpr size_t maxSize = 16 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    MidiTable table;
    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 0.1f, 0.5f });
    points.add ({ 0.3f, 0.9f, 0.8f });
    points.add ({ 0.6f, 0.2f, 0.3f });
    points.add ({ 1.0f, 0.7f, 0.5f });
    table.setGraphPoints (points, points.size());

    juce::MemoryBlock asText;
    asText.append ("\0", 1);
    const auto text = table.exportData();
    asText.append (text.toRawUTF8(), text.getNumBytesAsUTF8());

    juce::MemoryBlock asRecords;
    asRecords.append ("\1", 1);

    for (const auto& p : points)
        asRecords.append (&p, sizeof (p));

    return { asText, asRecords };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > maxSize)
        return 0;

    // Stored texts reach the tables as valid strings (from the state's XML or value tree).
    juce::String text;

    if (data[0] % 2 != 0)
        text = fuzz::toBlock (data + 1, size - 1).toBase64Encoding();
    else if (! Utf8Text::toString (reinterpret_cast<const char*> (data) + 1, size - 1, text))
        return 0;

    MidiTable graph;
    graph.restoreData (text);

    for (int i = 0; i < MidiTable::tableSize; ++i)
        if (! (graph.getReadPointer()[i] >= 0.0f && graph.getReadPointer()[i] <= 1.0f))
            std::abort();

    DiscreteTable discrete;
    discrete.restoreData (text);

    SliderPackData pack;
    pack.fromBase64 (text);

    for (int i = 0; i < pack.getNumSliders(); ++i)
        if (! std::isfinite (pack.getValue (i)))
            std::abort();

    return 0;
}
