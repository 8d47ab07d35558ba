#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

/** Writes the embedded sample-map pool at build time (the instrument packer runs it): every
    sample map the preset names by "SampleMapID" (reference text "{PROJECT_FOLDER}" + name) is
    read from <folder>/<name>.xml and stored as one item, in the order the preset names them.

    The bytes are those the engine's own pool writer (PoolBase::DataProvider::writePool) makes
    for the same maps, and a test holds the two together: the header size (64-bit
    little-endian), a dictionary-less zstd frame of the "PoolData" header with one "Item" per map
    (its pool description, then "ID", "HashCode", "ChunkStart", "ChunkEnd"), then each map's tree
    as a zstd frame with the sample-map dictionary. A preset that names no map gives an empty
    pool (a header size of 0).

    Only the compression wrappers and the tools are used: the packer cannot link the engine,
    whose plug-in library embeds what it writes. [any thread] allocates, reads files. */
struct SampleMapPoolWriter
{
    /** Fails, writing nothing, with a text that names the map or reference at fault. */
    static juce::Result write (const juce::ValueTree& preset, const juce::File& mapFolder, juce::OutputStream& output);

    /** The "SampleMapID" texts found in the preset tree, in tree order, each once. */
    static juce::StringArray findReferences (const juce::ValueTree& preset);
};

} // namespace tovel
