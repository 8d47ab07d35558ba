// Path data from scripts: arrays of numbers whose low bytes are read as the toolkit's binary path
// format, then measured and filled into a small image, scaled to fit it as a script fills a path
// into an area. The first byte picks how the rest become numbers: single bytes, or signed 16-bit
// values (numbers above 255 and negative ones) with some as non-finite or huge doubles.
#include "FuzzSupport.h"
#include "scripting/api/PathObject.h"

#include <juce_graphics/juce_graphics.h>

#include <cstring>
#include <limits>

using namespace velmora;
using namespace tovel;

namespace
{
/** Longer data only repeats the records a shorter one holds. */
constexpr size_t maxSize = 16 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    juce::Path shape;
    shape.startNewSubPath (1.5f, 2.0f);
    shape.lineTo (30.0f, 2.0f);
    shape.quadraticTo (32.0f, 15.0f, 10.0f, 28.0f);
    shape.cubicTo (8.0f, 29.0f, 4.0f, 9.0f, 1.5f, 8.0f);
    shape.closeSubPath();
    shape.setUsingNonZeroWinding (false);

    juce::MemoryOutputStream out;
    out.writeByte (0);
    shape.writePathToStream (out);
    return { out.getMemoryBlock() };
}

juce::var numbersOf (const uint8_t* data, size_t size, uint8_t how)
{
    juce::Array<juce::var> numbers;

    if (how % 2 == 0)
    {
        for (size_t i = 0; i < size; ++i)
            numbers.add ((int) data[i]);

        return numbers;
    }

    for (size_t i = 0; i + 1 < size; i += 2)
    {
        int16_t v;
        std::memcpy (&v, data + i, sizeof (v));

        switch (v & 0x7)
        {
            case 7: numbers.add (std::numeric_limits<double>::quiet_NaN()); break;
            case 6: numbers.add ((double) v * 1.0e300); break;
            default: numbers.add ((int) v); break;
        }
    }

    return numbers;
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

    ScriptingObjects::PathObject path (nullptr);
    path.loadFromData (numbersOf (data + 1, size - 1, data[0]));
    path.getBounds (2.0);

    juce::Image image (juce::Image::ARGB, 32, 32, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Filled into an area, as a script fills a path: scaled to fit it.
    const auto& shape = path.getPath();
    g.fillPath (shape, shape.getTransformToScaleToFit (image.getBounds().toFloat(), true));
    return 0;
}
