/*
 * Packs the sample maps a preset refers to into one stream: a 64-bit header size, the compressed
 * header, then the compressed maps back to back. write() takes its list from findReferences(),
 * compresses each map file into memory and records its byte range in the header. Output starts
 * only after the maps and the header have been compressed, so a failure returned before that
 * leaves the stream untouched.
 */
#include "SampleMapPoolWriter.h"

#include "DictionaryProviders.h"
#include "ZCompressor.h"
#include "tools/SafeXml.h"
#include "tools/ValueTreeConverter.h"

namespace tovel
{

namespace
{
const juce::String projectWildcard ("{PROJECT_FOLDER}");

// Visits a node before its children and drops duplicates, so each map is stored once, in order of
// first appearance.
void collectReferences (const juce::ValueTree& tree, juce::StringArray& references)
{
    const auto reference = tree.getProperty ("SampleMapID").toString();

    if (reference.isNotEmpty())
        references.addIfNotAlreadyThere (reference);

    for (const auto& child : tree)
        collectReferences (child, references);
}

/** The pool's description of a loaded map, property for property as the engine's pool makes it
    when it loads a sample-map file. */
juce::var describeMap (const juce::ValueTree& map)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("ID", map.getProperty ("ID"));
    object->setProperty ("Round Robin Groups", map.getProperty ("RRGroupAmount"));
    // Only a SaveMode of 2 gives "Monolith"; a missing property counts as 0.
    object->setProperty ("Sample Mode", (int) map.getProperty ("SaveMode", 0) == 2 ? "Monolith" : "Single files");
    object->setProperty ("Mic Positions", map.getProperty ("MicPositions"));
    object->setProperty ("Samples", map.getNumChildren());
    return juce::var (object);
}
} // namespace

juce::StringArray SampleMapPoolWriter::findReferences (const juce::ValueTree& preset)
{
    juce::StringArray references;
    collectReferences (preset, references);
    return references;
}

juce::Result SampleMapPoolWriter::write (const juce::ValueTree& preset, const juce::File& mapFolder, juce::OutputStream& output)
{
    const auto references = findReferences (preset);

    if (references.isEmpty())
    {
        // Without references the pool is just a zero size, with no header after it.
        output.writeInt64 (0);
        return juce::Result::ok();
    }

    juce::ValueTree header ("PoolData");
    juce::MemoryOutputStream data;
    SampleMapCompressor compressor;

    for (const auto& reference : references)
    {
        if (! reference.startsWith (projectWildcard))
            return juce::Result::fail ("the sample map reference " + reference + " does not start with " + projectWildcard);

        // For example, "{PROJECT_FOLDER}Drums/Kit" becomes "Drums/Kit.xml" below mapFolder.
        const auto file = mapFolder.getChildFile (reference.substring (projectWildcard.length()) + ".xml");
        const auto parsed = SafeXml::parse (file);
        const auto& xml = parsed.xml;

        if (xml == nullptr || ! xml->hasTagName ("samplemap"))
            return juce::Result::fail (file.getFullPathName() + " is no sample map (the preset names " + reference + ")");

        const auto map = juce::ValueTree::fromXml (*xml);
        juce::MemoryBlock frame;

        if (const auto r = compressor.compress (map, frame); r.failed())
            return juce::Result::fail (file.getFullPathName() + ": " + r.getErrorMessage());

        auto item = ValueTreeConverter::fromDynamicObject (describeMap (map), "Item");
        // Replaces the map's own ID with the full reference, the same string that is hashed below.
        item.setProperty ("ID", reference, nullptr);
        item.setProperty ("HashCode", reference.hashCode64(), nullptr);
        // Offsets count from the first map's first byte, and the end is exclusive: maps of 100 and
        // 40 bytes get 0 to 100 and 100 to 140.
        item.setProperty ("ChunkStart", (juce::int64) data.getDataSize(), nullptr);
        data.write (frame.getData(), frame.getSize());
        item.setProperty ("ChunkEnd", (juce::int64) data.getDataSize(), nullptr);
        header.appendChild (item, nullptr);
    }

    PlainCompressor headerCompressor;
    juce::MemoryBlock headerFrame;

    if (const auto r = headerCompressor.compress (header, headerFrame); r.failed())
        return r;

    // The size tells where the maps begin: with a 50-byte header, offset 100 lies 8 + 50 + 100 =
    // 158 bytes after the pool's start.
    output.writeInt64 ((juce::int64) headerFrame.getSize());
    output.write (headerFrame.getData(), headerFrame.getSize());
    output.write (data.getData(), data.getDataSize());
    output.flush();
    return juce::Result::ok();
}

} // namespace tovel
