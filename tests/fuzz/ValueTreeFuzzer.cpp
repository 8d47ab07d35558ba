// Value trees in the toolkit's binary form (host state chunks, pooled sample maps) and as
// memory-block text, plain and zlib-compressed; the first byte picks the reader.
#include "FuzzSupport.h"
#include "tools/Utf8Text.h"
#include "tools/ValueTreeBase64.h"

using namespace velmora;
using namespace tovel;

namespace
{
juce::ValueTree makeTree()
{
    juce::ValueTree root ("ControlData");
    root.setProperty ("MidiChannelFilterData", 1, nullptr);
    root.setProperty ("HostTempo", 120.5, nullptr);
    root.setProperty ("UserPreset", "", nullptr);
    root.setProperty ("Big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("Flag", true, nullptr);
    juce::var list;
    list.append (1);
    list.append ("two");
    root.setProperty ("List", list, nullptr);
    juce::MemoryBlock blob ("abc", 3);
    root.setProperty ("Blob", blob, nullptr);
    juce::ValueTree child ("Modules");
    child.appendChild (juce::ValueTree ("Processor").setProperty ("ID", "Sampler", nullptr), nullptr);
    root.appendChild (child, nullptr);
    return root;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    const auto tree = makeTree();
    juce::MemoryOutputStream binary;
    binary.writeByte (0);
    tree.writeToStream (binary);

    auto textSeed = [] (char selector, const juce::String& text) {
        juce::MemoryBlock seed (&selector, 1);
        seed.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return seed;
    };

    return { binary.getMemoryBlock(), textSeed (1, ValueTreeBase64::encode (tree, false)), textSeed (2, ValueTreeBase64::encode (tree, true)) };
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
    if (size < 1)
        return 0;

    juce::ValueTree tree;

    if (data[0] % 3 == 0)
    {
        tree = ValueTreeBase64::readBinaryTree (data + 1, size - 1);
    }
    else
    {
        // Texts reach the decoder as strings, which hold valid UTF-8 only.
        juce::String text;

        if (! Utf8Text::toString (reinterpret_cast<const char*> (data + 1), size - 1, text))
            return 0;

        tree = ValueTreeBase64::decode (text, data[0] % 3 == 2);
    }

    // What readers do with a restored tree: walk it, copy it, write it back.
    if (tree.isValid())
    {
        juce::MemoryOutputStream out;
        tree.createCopy().writeToStream (out);
        tree.toXmlString();
    }

    return 0;
}
