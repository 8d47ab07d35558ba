// zstd frames (the engine's compressed trees and texts) expanded into value trees, texts and
// blocks, with every trained dictionary and without; the first byte picks the compressor.
#include "FuzzSupport.h"
#include "resources/DictionaryProviders.h"
#include "tools/Utf8Text.h"

using namespace velmora;
using namespace tovel;

namespace
{
// Three samples give the seeds repeated property names with differing values: roots 60, 61 and 62,
// offsets 0, 4096 and 8192.
juce::ValueTree makeTree()
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Seed", nullptr);
    map.setProperty ("SaveMode", 2, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", "{PROJECT_FOLDER}s" + juce::String (i) + ".wav", nullptr);
        s.setProperty ("Root", 60 + i, nullptr);
        // The cast applies to i before the multiplication, so the product is 64-bit and the
        // property is stored as a 64-bit integer, unlike the plain int of the length.
        s.setProperty ("MonolithOffset", (juce::int64) i * 4096, nullptr);
        s.setProperty ("MonolithLength", 3000, nullptr);
        s.setProperty ("Volume", -1.5, nullptr);
        map.appendChild (s, nullptr);
    }

    return map;
}

// The compressor type appears in no parameter, so callers must name it explicitly.
template <class Compressor>
juce::MemoryBlock compressed (const juce::ValueTree& tree)
{
    Compressor c;
    juce::MemoryBlock frame;
    c.compress (tree, frame);
    return frame;
}

// A frame is tried as all three result types, whatever it was made from. Each instantiation keeps
// its own compressor across inputs, while the results start empty on every call.
template <class Compressor>
void expandAll (const juce::MemoryBlock& frame)
{
    static Compressor compressor; // digesting a dictionary is expensive
    juce::ValueTree tree;
    juce::String text;
    juce::MemoryBlock bytes;
    compressor.expand (frame, tree);
    compressor.expand (frame, text);
    compressor.expand (frame, bytes);
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    std::vector<juce::MemoryBlock> seeds;
    const auto tree = makeTree();

    // Mirrors the input layout: one selector byte, then the payload that the fuzz entry reads from
    // data + 1.
    auto withSelector = [] (char selector, const juce::MemoryBlock& frame) {
        juce::MemoryBlock seed (&selector, 1);
        seed.append (frame.getData(), frame.getSize());
        return seed;
    };

    seeds.push_back (withSelector (0, compressed<PlainCompressor> (tree)));
    seeds.push_back (withSelector (1, compressed<SampleMapCompressor> (tree)));
    seeds.push_back (withSelector (2, compressed<PresetCompressor> (juce::ValueTree ("Processor").setProperty ("ID", "Master Chain", nullptr))));

    PlainCompressor plain;
    juce::MemoryBlock textFrame;
    plain.compress (juce::String ("{\"key\": [1, 2, 3], \"text\": \"\\u00e9t\\u00e9\"}"), textFrame);
    seeds.push_back (withSelector (0, textFrame));
    // Base64 text is ASCII, so its character count is also its byte count.
    seeds.push_back (withSelector (4, juce::MemoryBlock (textFrame.toBase64Encoding().toRawUTF8(), (size_t) textFrame.toBase64Encoding().length())));
    return seeds;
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
    // Without a first byte there is no selector, and size - 1 would wrap around. A lone selector
    // passes and yields an empty frame.
    if (size < 1)
        return 0;

    const auto frame = fuzz::toBlock (data + 1, size - 1);

    // The remainder lets any byte pick a reader: 7 gives 2, the preset compressor.
    switch (data[0] % 5)
    {
        case 0: expandAll<PlainCompressor> (frame); break;
        case 1: expandAll<SampleMapCompressor> (frame); break;
        case 2: expandAll<PresetCompressor> (frame); break;
        case 3: expandAll<UserPresetCompressor> (frame); break;
        default:
        {
            // Compressed texts as scripts and JSON hold them (memory-block text of a frame).
            juce::String text;

            if (Utf8Text::toString (static_cast<const char*> (frame.getData()), frame.getSize(), text))
                zstd::expandCompressedText (text);

            break;
        }
    }

    return 0;
}
