/*
 * Checks that the packer turns a preset tree and a folder of XML maps into the same bytes as the
 * engine's own sample-map pool, that bad references fail with exact messages, and that the demo
 * map is laid out consistently. The helpers build a preset, run one of the two writers into a
 * memory block and parse map files back, so the tests can compare whole blocks and trees. In the
 * comparison test one fixture pool first produces the engine's bytes and is then restored from the
 * packer's, so that order matters.
 */
#include "PoolTestHelpers.h"

#include "resources/DictionaryProviders.h"
#include "resources/PoolDataProvider.h"
#include "resources/SampleMapPoolWriter.h"
#include "support/AudioFixtures.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
/** The instrument's source data in the repository. */
juce::File instrumentFolder()
{
    // Two steps up from the test data directory is the repository root: /r/tests/data would give
    // /r and then /r/data/instrument.
    return juce::File (VELMORA_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("data/instrument");
}

// A missing file or broken XML gives an invalid tree, so a caller sees a failed type check or
// comparison and not a null pointer.
juce::ValueTree readTree (const juce::File& f)
{
    auto xml = juce::parseXML (f);
    return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
}

// Nests one sampler per reference under ChildProcessors. Repeated references stay repeated, and an
// empty list leaves ChildProcessors without children.
juce::ValueTree presetNaming (const juce::StringArray& references)
{
    juce::ValueTree preset ("Processor");
    juce::ValueTree children ("ChildProcessors");
    // A ValueTree is a shared handle, so samplers added to children after this line still appear
    // inside preset.
    preset.appendChild (children, nullptr);

    for (const auto& r : references)
    {
        juce::ValueTree sampler ("Processor");
        sampler.setProperty ("Type", "StreamingSampler", nullptr);
        sampler.setProperty ("SampleMapID", r, nullptr);
        children.appendChild (sampler, nullptr);
    }

    return preset;
}

juce::MemoryBlock writeWithPacker (const juce::ValueTree& preset, const juce::File& folder, juce::Result& result)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    result = SampleMapPoolWriter::write (preset, folder, out);
    // Flushing trims the block to the bytes really written. It must happen before the return, or
    // the block could keep spare capacity at its end and both the byte comparison and the
    // zero-size check would fail.
    out.flush();
    return bytes;
}

/** The engine's way: the map file is loaded into a sample-map pool under the preset's
    reference text, then the pool is written. */
juce::MemoryBlock writeWithEngine (PoolFixture& f, const juce::StringArray& references, const juce::File& folder)
{
    auto* pool = f.pools().getSampleMapPool();
    // Holds the loaded maps until after writePool, at the end of the function.
    std::vector<PooledPointer<juce::ValueTree>> handles;

    for (const auto& text : references)
    {
        auto* description = new juce::DynamicObject();
        description->setProperty ("HashCode", text.hashCode64());
        description->setProperty ("Mode", (int) PoolHelpers::Reference::ProjectFile);
        description->setProperty ("Reference", text);
        description->setProperty ("Type", (int) FileHandlerBase::SampleMaps);
        // The path is the text after the closing brace: {PROJECT_FOLDER}Sub/Strings becomes
        // Sub/Strings.xml inside folder.
        description->setProperty ("File", folder.getChildFile (text.fromFirstOccurrenceOf ("}", false, false) + ".xml").getFullPathName());

        // Wrapping the raw pointer in a var gives the reference-counted object its owner, so
        // nothing here deletes it.
        handles.push_back (pool->loadFromReference (PoolHelpers::Reference (juce::var (description)), LoadStrong));
        EXPECT_TRUE (handles.back().isValid()) << text;
    }

    juce::MemoryBlock bytes;
    EXPECT_TRUE (pool->getDataProvider()->writePool (std::make_unique<juce::MemoryOutputStream> (bytes, false), nullptr).wasOk());
    return bytes;
}
} // namespace

TEST (SampleMapPoolWriter, WritesTheBytesTheEnginesPoolWriterMakes)
{
    PoolFixture f;

    // The demo instrument's own map, and two small maps named in an order unlike their names.
    const auto folder = f.folder.getChildFile ("maps");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (instrumentFolder().getChildFile ("SampleMaps/DemoPiano.xml").copyFileTo (folder.getChildFile ("DemoPiano.xml")));
    ASSERT_TRUE (getTestDataDirectory().getChildFile ("samplemaps").copyDirectoryTo (folder));

    const juce::StringArray references { "{PROJECT_FOLDER}Sub/Strings", "{PROJECT_FOLDER}DemoPiano", "{PROJECT_FOLDER}Empty" };

    // A reference named twice is stored once.
    auto names = references;
    // The packer gets four names and the engine three, so equal bytes require the packer to drop
    // the repeat.
    names.add (references[0]);

    juce::Result result = juce::Result::ok();
    const auto packed = writeWithPacker (presetNaming (names), folder, result);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    const auto engine = writeWithEngine (f, references, folder);
    // A pool without maps takes 8 bytes, so this rules out a match between two empty pools.
    ASSERT_GT (engine.getSize(), 8u);
    EXPECT_TRUE (packed == engine) << "packer " << packed.getSize() << " bytes, engine " << engine.getSize() << " bytes";

    // And the plug-in's pool reads it: every map under its reference, the same tree as the file.
    auto* pool = f.pools().getSampleMapPool();
    ASSERT_TRUE (pool->getDataProvider()->restorePool (openBytes (packed)).wasOk());
    pool->loadAllFilesFromDataProvider();
    ASSERT_EQ (pool->getNumEntries(), 3);

    for (const auto& text : references)
    {
        const auto handle = pool->loadFromReference (PoolHelpers::Reference (&f.mc, text, FileHandlerBase::SampleMaps), LoadWeak);
        ASSERT_TRUE (handle.isValid()) << text;
        EXPECT_TRUE (handle.getData()->isEquivalentTo (readTree (folder.getChildFile (text.fromFirstOccurrenceOf ("}", false, false) + ".xml")))) << text;
    }
}

TEST (SampleMapPoolWriter, APresetWithoutMapsGivesAnEmptyPoolAndBadReferencesFailClearly)
{
    ScopedTemporaryFolder folder;
    // This is well-formed XML with the wrong root type, so it tests the type check and not the
    // parser. It shares its message form with the missing file.
    ASSERT_TRUE (folder.getChildFile ("NotAMap.xml").replaceWithText ("<Processor/>"));

    const struct
    {
        juce::StringArray references;
        juce::String error; // empty: an empty pool
    } cases[] = {
        { {}, {} },
        { { "{PROJECT_FOLDER}Missing" }, folder.getChildFile ("Missing.xml").getFullPathName() + " is no sample map (the preset names {PROJECT_FOLDER}Missing)" },
        { { "{PROJECT_FOLDER}NotAMap" }, folder.getChildFile ("NotAMap.xml").getFullPathName() + " is no sample map (the preset names {PROJECT_FOLDER}NotAMap)" },
        { { "Piano" }, "the sample map reference Piano does not start with {PROJECT_FOLDER}" },
    };

    for (const auto& c : cases)
    {
        juce::Result result = juce::Result::ok();
        const auto bytes = writeWithPacker (presetNaming (c.references), folder.getFolder(), result);

        if (c.error.isEmpty())
        {
            EXPECT_TRUE (result.wasOk());
            // The expected block is eight zero bytes, so a preset without maps still yields a pool
            // and not an empty block.
            EXPECT_TRUE (bytes == juce::MemoryBlock (8, true)) << "a header size of 0";
        }
        else
        {
            EXPECT_EQ (result.getErrorMessage(), c.error);
            EXPECT_EQ (bytes.getSize(), 0u) << "nothing written on failure";
        }
    }
}

TEST (SampleMapPoolWriter, TheDemoMapDescribesItsMonolith)
{
    // What the start-up check and the monolith loader rely on: one microphone position, a
    // monolith named after the map, every sample on a block edge after the one before it.
    const auto map = readTree (instrumentFolder().getChildFile ("SampleMaps/DemoPiano.xml"));
    ASSERT_TRUE (map.hasType ("samplemap"));
    EXPECT_EQ (map["ID"].toString(), "DemoPiano");
    EXPECT_EQ (map["MonolithReference"].toString(), "DemoPiano");
    EXPECT_EQ ((int) map["SaveMode"], 2);
    EXPECT_EQ (map["MicPositions"].toString(), ";");
    ASSERT_GT (map.getNumChildren(), 0);

    juce::int64 expectedOffset = 0;
    int maxGroup = 0;
    // Counts the samples that cover each key and velocity, over the round-robin groups together.
    // With three groups and one sample in each, a cell ends at 3. Velocity 0 is left out of the
    // final check because MIDI treats it as a note-off.
    std::array<std::array<int, 128>, 128> covered {};

    for (const auto& s : map)
    {
        const auto length = (juce::int64) s["MonolithLength"];
        EXPECT_EQ ((juce::int64) s["MonolithOffset"], expectedOffset) << s["FileName"].toString();
        EXPECT_GT (length, 0);
        // Rounds the length up to whole 4096-byte blocks: 5000 gives 9095 / 4096 = 2 blocks, or
        // 8192, while 4096 stays at one block.
        expectedOffset += (length + 4095) / 4096 * 4096;
        maxGroup = juce::jmax (maxGroup, (int) s["RRGroup"]);

        for (int k = s["LoKey"]; k <= (int) s["HiKey"]; ++k)
            for (int v = s["LoVel"]; v <= (int) s["HiVel"]; ++v)
                ++covered[(size_t) k][(size_t) v];
    }

    // Holds when groups are numbered from 1, so that the highest number is also the count.
    EXPECT_EQ (maxGroup, (int) map["RRGroupAmount"]);

    // Every key and velocity has exactly one sample per round-robin group.
    for (int k = 0; k < 128; ++k)
        for (int v = 1; v < 128; ++v)
            ASSERT_EQ (covered[(size_t) k][(size_t) v], maxGroup) << "key " << k << " velocity " << v;
}
