/*
 * Exercises the zstd compressors: round trips of each supported type, error texts, limits on the
 * declared size, memory shortage, exchange with the command-line tool, and the helpers for
 * compressed text. Most tests share one fixed tree from makeTree and its serialised form from
 * bytesOf, so a result can be checked as a tree or byte by byte. Failure tests fill the target
 * with a known value first and then check that it is still there. Data for the tool passes through
 * files in a temporary folder that belongs to the test.
 */
#include "support/AudioFixtures.h"
#include "support/ExternalTools.h"
#include "support/TemporaryHome.h"
#include "support/XmlFixtures.h"

#include "resources/DictionaryProviders.h"

#include <zstd.h>

#include <functional>
#include <set>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// The same seed gives the same bytes, so failures can be repeated. Such data has no patterns to
// exploit, so its frame comes out larger than the source.
juce::MemoryBlock randomBytes (int numBytes, juce::int64 seed)
{
    juce::Random r (seed);
    juce::MemoryBlock b ((size_t) numBytes);

    for (int i = 0; i < numBytes; ++i)
        b[i] = (char) r.nextInt (256);

    return b;
}

/** A sample-map-like tree: nested children, numbers, texts and a binary property. */
juce::ValueTree makeTree()
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Strings Legato", nullptr);
    map.setProperty ("RRGroupAmount", 3, nullptr);
    map.setProperty ("MicPositions", "Close;Room;", nullptr);
    map.setProperty ("Gain", 0.707, nullptr);

    for (int i = 0; i < 40; ++i)
    {
        juce::ValueTree s ("sample");
        s.setProperty ("FileName", "{PROJECT_FOLDER}Strings/legato_" + juce::String (i) + ".wav", nullptr);
        s.setProperty ("Root", 36 + i, nullptr);
        s.setProperty ("LoKey", 36 + i, nullptr);
        s.setProperty ("HiKey", 36 + i, nullptr);
        // The cast comes before the multiplication because the product outgrows 32 bits from i =
        // 18 on (2222222202). The last sample reaches 4814814771, so the tree also carries true
        // 64-bit values.
        s.setProperty ("MonolithOffset", (juce::int64) i * 123456789, nullptr);
        map.appendChild (s, nullptr);
    }

    // getChild returns a handle to the node inside map, so the property lands in the tree itself.
    // It gives the tree a binary value beside its numbers and texts.
    map.getChild (3).setProperty ("Blob", juce::var (randomBytes (64, 7)), nullptr);
    return map;
}

// The compressors put exactly these bytes into a frame, which is why the tests with the
// command-line tool can compare its decoded files with them.
juce::MemoryBlock bytesOf (const juce::ValueTree& v)
{
    juce::MemoryOutputStream out;
    v.writeToStream (out);
    return out.getMemoryBlock();
}

/** A frame header that declares contentSize bytes, followed by one tiny raw block. */
juce::MemoryBlock frameDeclaring (juce::uint64 contentSize)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0xFD2FB528); // frame magic, little-endian
    out.writeByte ((char) 0xE0);     // 8-byte content size, single segment
    // The size is written as given and not checked against the content. Three bytes follow
    // whatever it says, so a test can declare 1000 bytes or 2^50 in a frame of 19 bytes.
    out.writeInt64 ((juce::int64) contentSize);
    // The header is 1 + 0 + 24 = 25, stored in three bytes, lowest first, as 19 00 00 in hex.
    const juce::uint32 blockHeader = 1u | (0u << 1) | (3u << 3); // last, raw, 3 bytes
    out.writeByte ((char) (blockHeader & 0xff));
    out.writeByte ((char) ((blockHeader >> 8) & 0xff));
    out.writeByte ((char) ((blockHeader >> 16) & 0xff));
    out.write ("abc", 3);
    return out.getMemoryBlock();
}

juce::File writeFile (const juce::File& f, const juce::MemoryBlock& b)
{
    // Replaces earlier contents. Returning the file lets a caller create and name it in one
    // expression.
    f.replaceWithData (b.getData(), b.getSize());
    return f;
}

// Puts a provider's dictionary on disk, because the command-line tool takes its dictionary as a
// file through -D.
template <class Provider>
juce::File writeDictionary (const juce::File& f)
{
    return writeFile (f, Provider().getDictionaryData());
}
} // namespace

//==============================================================================
template <class Compressor>
class ZCompressorRoundTrip : public ::testing::Test
{
};

using AllCompressors = ::testing::Types<PlainCompressor, PresetCompressor, JavascriptCompressor, UserPresetCompressor, SampleMapCompressor>;
// Each test of the suite runs once per type in the list, so a new compressor gets the round trips
// by being added there. The fixture class holds no state, and each run makes its own compressor
// and folder.
TYPED_TEST_SUITE (ZCompressorRoundTrip, AllCompressors);

TYPED_TEST (ZCompressorRoundTrip, EveryTypeSurvivesCompressAndExpand)
{
    TypeParam compressor;
    ScopedTemporaryFolder folder;

    // String: the frame holds the UTF-8 bytes and the terminating zero.
    const juce::String text = juce::CharPointer_UTF8 ("Sägezahn \xe2\x86\x92 Legato, with a long tail of text to make the frame worth it");
    juce::MemoryBlock textFrame;
    ASSERT_TRUE (compressor.compress (text, textFrame).wasOk());
    juce::MemoryBlock textBytes;
    ASSERT_TRUE (compressor.expand (textFrame, textBytes).wasOk());
    // getNumBytesAsUTF8 leaves out the terminator, hence the + 1. The text has a two-byte and a
    // three-byte character, so a size counted in characters would not match.
    EXPECT_EQ (textBytes.getSize(), text.getNumBytesAsUTF8() + 1);
    EXPECT_EQ (textBytes[textBytes.getSize() - 1], 0);
    juce::String textBack;
    ASSERT_TRUE (compressor.expand (textFrame, textBack).wasOk());
    EXPECT_EQ (textBack, text);

    // ValueTree
    const auto tree = makeTree();
    juce::MemoryBlock treeFrame;
    ASSERT_TRUE (compressor.compress (tree, treeFrame).wasOk());
    // Must hold for each type in the list, so even the compressor without a dictionary has to
    // shrink this repetitive tree.
    EXPECT_LT (treeFrame.getSize(), bytesOf (tree).getSize());
    juce::ValueTree treeBack;
    ASSERT_TRUE (compressor.expand (treeFrame, treeBack).wasOk());
    EXPECT_TRUE (treeBack.isEquivalentTo (tree));

    // MemoryBlock, including data that does not shrink and an empty block
    for (const auto& block : { randomBytes (5000, 1), juce::MemoryBlock(), juce::MemoryBlock (100000, true) })
    {
        juce::MemoryBlock frame, back;
        ASSERT_TRUE (compressor.compress (block, frame).wasOk()) << block.getSize();
        ASSERT_TRUE (compressor.expand (frame, back).wasOk()) << block.getSize();
        // The size is checked on its own because the content comparison below is skipped for an
        // empty block.
        EXPECT_EQ (back.getSize(), block.getSize());
        EXPECT_TRUE (block.isEmpty() || back == block); // the toolkit compares empty blocks through null
    }

    // File to file, with parent folders created for the target
    const auto source = writeFile (folder.getChildFile ("source.bin"), bytesOf (tree));
    const auto frameFile = folder.getChildFile ("a/b/frame.zst");
    const auto restored = folder.getChildFile ("c/restored.bin");
    ASSERT_TRUE (compressor.compress (source, frameFile).wasOk());
    ASSERT_TRUE (frameFile.existsAsFile());
    ASSERT_TRUE (compressor.expand (frameFile, restored).wasOk());
    juce::MemoryBlock a, b;
    source.loadFileAsData (a);
    restored.loadFileAsData (b);
    EXPECT_EQ (a, b);

    // The same object is reused for many operations (its buffer keeps the last size).
    for (int i = 0; i < 3; ++i)
    {
        juce::MemoryBlock frame;
        juce::ValueTree back;
        ASSERT_TRUE (compressor.compress (tree, frame).wasOk());
        ASSERT_TRUE (compressor.expand (frame, back).wasOk());
        EXPECT_TRUE (back.isEquivalentTo (tree));
    }
}

//==============================================================================
TEST (ZCompressor, DictionariesAreTrainedZstdDictionariesAndMatter)
{
    // The number that opens a trained zstd dictionary, stored little-endian. The dictionary's id
    // follows it in the next four bytes.
    const juce::uint32 dictionaryMagic = 0xEC30A437;

    const juce::MemoryBlock dictionaries[] = { PresetDictionaryProvider().getDictionaryData(), JavascriptDictionaryProvider().getDictionaryData(),
                                               UserPresetDictionaryProvider().getDictionaryData(), SampleMapDictionaryProvider().getDictionaryData() };

    std::set<juce::uint32> ids;

    for (const auto& d : dictionaries)
    {
        // Keeps the two four-byte reads below inside the block.
        ASSERT_GT (d.getSize(), 8u);
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (d.getData()), dictionaryMagic);
        ids.insert (juce::ByteOrder::littleEndianInt (static_cast<const char*> (d.getData()) + 4));
    }

    // The set drops repeats, so four entries mean four different ids.
    EXPECT_EQ (ids.size(), 4u) << "each dictionary has its own id, so a frame names the one it needs";
    // In zstd an id of 0 stands for no id. Frames made with such a dictionary could not name it,
    // and a wrong dictionary could not be told by its id.
    EXPECT_EQ (ids.count (0), 0u);

    EXPECT_NE (dictionaries[2], dictionaries[3]) << "the user-preset and sample-map dictionaries differ";
    EXPECT_TRUE (PresetCompressor().hasDictionary());
    EXPECT_FALSE (PlainCompressor().hasDictionary());

    // A trained dictionary pays off on data like the one it was trained on.
    const auto tree = makeTree();
    juce::MemoryBlock plain, withDictionary;
    ASSERT_TRUE (PlainCompressor().compress (tree, plain).wasOk());
    ASSERT_TRUE (SampleMapCompressor().compress (tree, withDictionary).wasOk());
    // Both frames come from the same tree, so the difference in size is the dictionary's doing.
    EXPECT_LT (withDictionary.getSize(), plain.getSize());

    // A frame only expands with the dictionary it was made with.
    juce::ValueTree back;
    // The frame carries its dictionary's id, so a different dictionary and a missing one both end
    // in the same error, before a tree is built.
    EXPECT_EQ (PresetCompressor().expand (withDictionary, back).getErrorMessage(), "Dictionary mismatch");
    EXPECT_EQ (PlainCompressor().expand (withDictionary, back).getErrorMessage(), "Dictionary mismatch");
    EXPECT_FALSE (back.isValid());
}

//==============================================================================
TEST (ZCompressor, CompressionNeverFailsForLackOfRoomAndKeepsTheFramesItMadeBefore)
{
    PlainCompressor compressor;

    // Data that does not shrink used to fail with "Destination buffer is too small".
    for (int size : { 1000, 300, 70000 })
    {
        const auto source = randomBytes (size, size);
        juce::MemoryBlock frame, back;
        ASSERT_TRUE (compressor.compress (source, frame).wasOk()) << size;
        // Random bytes are stored as they are, and the frame and block headers come on top. A
        // buffer of just the source's size would therefore be too small.
        EXPECT_GT (frame.getSize(), source.getSize());
        ASSERT_TRUE (compressor.expand (frame, back).wasOk());
        EXPECT_EQ (back, source);
    }

    // Where the old sizing (the larger of 256 bytes and the source) had room, the frame is the
    // same byte for byte.
    for (const auto& source : { randomBytes (200, 3), bytesOf (makeTree()), juce::MemoryBlock ("x", 1) })
    {
        // A 200-byte or one-byte source gets 256 bytes here, while a larger one such as the tree
        // gets its own size.
        juce::MemoryBlock oldBuffer (juce::jmax ((size_t) 256, source.getSize()), true);
        auto* cctx = ZSTD_createCCtx();
        const auto n = ZSTD_compressCCtx (cctx, oldBuffer.getData(), oldBuffer.getSize(), source.getData(), source.getSize(), 19);
        // Freed before the assertion, because a failed ASSERT returns from the test and would leak
        // the context.
        ZSTD_freeCCtx (cctx);
        ASSERT_FALSE (ZSTD_isError (n));
        // Cuts off the unused tail, so that the comparison covers just the frame.
        oldBuffer.setSize (n);

        juce::MemoryBlock frame;
        ASSERT_TRUE (compressor.compress (source, frame).wasOk());
        // Equal bytes tie the compressor to level 19 and the default frame parameters. Changing
        // either breaks this even though round trips would still work.
        EXPECT_EQ (frame, oldBuffer) << source.getSize();
    }
}

TEST (ZCompressor, FailuresGiveTheirTextsAndLeaveTheTargetUnchanged)
{
    PlainCompressor compressor;
    ScopedTemporaryFolder folder;

    juce::MemoryBlock emptyTextFrame;
    // Text is stored with its terminator, so this frame holds one zero byte and not nothing.
    ASSERT_TRUE (compressor.compress (juce::String(), emptyTextFrame).wasOk());

    juce::MemoryBlock treeFrame;
    ASSERT_TRUE (compressor.compress (makeTree(), treeFrame).wasOk());

    juce::MemoryBlock noTreeFrame;
    // A valid frame around bytes that are no tree. Decompression succeeds, so the failure has to
    // come from the step that builds the target.
    ASSERT_TRUE (compressor.compress (juce::MemoryBlock ("\x05garbage that is no tree", 24), noTreeFrame).wasOk());

    // compress into unsupported targets
    juce::String textTarget = "unchanged";
    // A frame is binary data, so a text or a tree is refused as a target whatever the source is.
    EXPECT_EQ (compressor.compress (makeTree(), textTarget).getErrorMessage(), "Can't use String as target for compression");
    EXPECT_EQ (textTarget, "unchanged");
    juce::ValueTree treeTarget ("Unchanged");
    EXPECT_EQ (compressor.compress (juce::String ("abc"), treeTarget).getErrorMessage(), "Can't use Value as target for compression");
    EXPECT_EQ (treeTarget.getType().toString(), "Unchanged");

    // expansions whose bytes cannot become the target
    EXPECT_EQ (compressor.expand (emptyTextFrame, textTarget).getErrorMessage(), "Creation from memory failed");
    EXPECT_EQ (textTarget, "unchanged");
    juce::MemoryBlock emptyTextBytes;
    ASSERT_TRUE (compressor.expand (emptyTextFrame, emptyTextBytes).wasOk());
    EXPECT_EQ (emptyTextBytes, juce::MemoryBlock ("", 1)) << "the single zero byte";
    EXPECT_EQ (compressor.expand (noTreeFrame, treeTarget).getErrorMessage(), "Creation from memory failed");
    EXPECT_EQ (treeTarget.getType().toString(), "Unchanged");
    EXPECT_EQ (compressor.expand (treeFrame, folder.getFolder()).getErrorMessage(), "Creation from memory failed") << "a folder is no file target";

    // conversions without compression
    EXPECT_EQ (compressor.convert (makeTree(), textTarget).getErrorMessage(), "Can't use String as target for Value");
    juce::String converted;
    // The length of 6 takes in the terminating zero of "hello", the same form in which compress
    // stores text.
    ASSERT_TRUE (compressor.convert (juce::MemoryBlock ("hello", 6), converted).wasOk());
    EXPECT_EQ (converted, "hello");
    juce::ValueTree convertedTree;
    ASSERT_TRUE (compressor.convert (bytesOf (makeTree()), convertedTree).wasOk());
    EXPECT_TRUE (convertedTree.isEquivalentTo (makeTree()));

    // a file that does not exist reads no bytes
    const auto missing = folder.getChildFile ("missing.zst");
    juce::MemoryBlock fromMissing ("keep", 4);
    // No bytes means no frame header, so the declared size cannot be read and the target keeps its
    // four bytes.
    EXPECT_EQ (compressor.expand (missing, fromMissing).getErrorMessage(), "Can't resolve content size");
    EXPECT_EQ (fromMissing, juce::MemoryBlock ("keep", 4));
    juce::MemoryBlock frameOfNothing, nothing ("x", 1);
    // In this direction a missing file is no error: it counts as empty and gives a valid frame of
    // zero bytes.
    ASSERT_TRUE (compressor.compress (missing, frameOfNothing).wasOk());
    ASSERT_TRUE (compressor.expand (frameOfNothing, nothing).wasOk());
    // The target began with one byte, so a size of 0 shows that the empty result replaced it.
    EXPECT_EQ (nothing.getSize(), 0u);

    // a folder cannot be read as a file source
    EXPECT_EQ (compressor.compress (folder.getFolder(), fromMissing).getErrorMessage(), "Writing to memory failed");
}

TEST (ZCompressor, HostileFramesFailWithoutAllocatingWhatTheyDeclare)
{
    PlainCompressor compressor;

    juce::MemoryBlock good;
    ASSERT_TRUE (compressor.compress (makeTree(), good).wasOk());

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock corrupted (good);
    // Starting at byte 12 leaves the magic number and the declared size at the front of this frame
    // intact, so the failure comes from decoding and not from the size lookup. XOR with a non-zero
    // value changes each byte it touches.
    for (size_t i = 12; i < corrupted.getSize(); i += 7)
        corrupted[i] = (char) (corrupted[i] ^ 0x5a);

    struct Case
    {
        const char* name;
        juce::MemoryBlock frame;
        const char* error; // null: any zstd error name
    };

    // The first three frames have no zstd header to read. The next two have a readable size far
    // above the default maximum; zstd reserves the two highest 64-bit values as its unknown and
    // error markers, so the maximum minus 2 is the largest real size. The last three pass the size
    // checks and fail while decoding, where the text is zstd's own.
    const Case cases[] = {
        { "no bytes", {}, "Can't resolve content size" },
        { "text", juce::MemoryBlock ("hello world", 11), "Can't resolve content size" },
        { "random", randomBytes (500, 11), "Can't resolve content size" },
        { "huge declared size", frameDeclaring ((juce::uint64) 1 << 50), "Declared content size exceeds the maximum" },
        { "largest declared size below the markers", frameDeclaring (~(juce::uint64) 0 - 2), "Declared content size exceeds the maximum" },
        { "declared size larger than the content", frameDeclaring (1000), nullptr },
        { "truncated", truncated, nullptr },
        { "corrupted", corrupted, nullptr },
    };

    for (const auto& c : cases)
    {
        // A new target per case, so a change made by one frame cannot hide behind another.
        juce::ValueTree target ("Unchanged");
        const auto result = compressor.expand (c.frame, target);
        ASSERT_TRUE (result.failed()) << c.name;

        if (c.error != nullptr)
            EXPECT_EQ (result.getErrorMessage(), c.error) << c.name;
        else
            EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << c.name;

        EXPECT_EQ (target.getType().toString(), "Unchanged") << c.name;

        // expand turns the failure into a Result, but decompressInternal throws it as a
        // juce::String, so code that calls it directly has to catch that.
        EXPECT_THROW (compressor.decompressInternal (c.frame), juce::String) << c.name;
    }

    // The limit is chosen per use: the same frame passes or fails by the caller's maximum.
    const auto content = randomBytes (10000, 5);
    juce::MemoryBlock frame, back;
    ASSERT_TRUE (compressor.compress (content, frame).wasOk());
    // The maximum is inclusive: 10000 bytes of content fail at 9999 and pass at 10000.
    compressor.setMaximumContentSize (9999);
    EXPECT_EQ (compressor.expand (frame, back).getErrorMessage(), "Declared content size exceeds the maximum");
    EXPECT_EQ (back.getSize(), 0u);
    compressor.setMaximumContentSize (10000);
    ASSERT_TRUE (compressor.expand (frame, back).wasOk());
    EXPECT_EQ (back, content);

    // The compressor still works after all the failures.
    juce::ValueTree tree;
    // The maximum of 10000 set above still applies here. The tree serialises to about half of
    // that; if makeTree grew past the limit, this line would fail for its size.
    ASSERT_TRUE (compressor.expand (good, tree).wasOk());
    EXPECT_TRUE (tree.isEquivalentTo (makeTree()));
}

TEST (ZCompressor, AllocationFailureIsAFailedResult)
{
#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
    GTEST_SKIP() << "sanitizers abort on impossible allocations or reserve address space of their own";
#else
    PlainCompressor compressor;
    // Lifts the size limit, so that the declared 1 GB gets as far as the allocation.
    compressor.setMaximumContentSize (std::numeric_limits<size_t>::max());

    // A frame long enough to hold 1 GB (a short one is refused before anything is allocated),
    // expanded where the address space has no room for it.
    constexpr juce::uint64 declared = (juce::uint64) 1 << 30;
    auto frame = frameDeclaring (declared);
    // Adds one three-byte block header for each 128 KB block the content would need: 2^30 / 2^17 =
    // 8192 blocks, so 24576 zero bytes.
    frame.setSize (frame.getSize() + 3 * (size_t) (declared / ZSTD_BLOCKSIZE_MAX), true);

    rlimit old {};
    getrlimit (RLIMIT_AS, &old);
    // The first number in statm is the size of the address space in pages. The factor turns it
    // into bytes where pages are 4096 bytes.
    const auto vm = juce::File ("/proc/self/statm").loadFileAsString().getLargeIntValue() * 4096;
    // Copying keeps the hard limit as it was. Lowering just the soft one is what allows the old
    // value to be set again without privileges.
    rlimit limited = old;
    // Leaves 256 MB above the present use: enough for ordinary allocations, too little for the 1
    // GB target.
    limited.rlim_cur = (rlim_t) (vm + (256 << 20));
    ASSERT_EQ (setrlimit (RLIMIT_AS, &limited), 0);

    juce::MemoryBlock target ("keep", 4);
    const auto result = compressor.expand (frame, target);
    // Restored before the checks, which may allocate for their messages, and because the limit
    // covers the whole process and would reach later tests.
    setrlimit (RLIMIT_AS, &old);

    EXPECT_EQ (result.getErrorMessage(), "Allocation error : not enough memory");
    EXPECT_EQ (target, juce::MemoryBlock ("keep", 4));
#endif
}

//==============================================================================
TEST (ZCompressor, InteropWithTheCommandLineTool)
{
    VELMORA_REQUIRE_PROGRAM (zstdTool, "zstd", "zstd");
    ScopedTemporaryFolder folder;
    juce::String output;

    const auto dictionary = writeDictionary<PresetDictionaryProvider> (folder.getChildFile ("preset.dict"));
    const auto tree = makeTree();
    const auto treeBytes = writeFile (folder.getChildFile ("tree.bin"), bytesOf (tree));

    // Frames of the tool expand in the wrappers, with and without the dictionary.
    const auto toolFrame = folder.getChildFile ("tool.zst");
    // An exit code of 0 means success. The tool's output is streamed so that a failure shows its
    // message.
    ASSERT_EQ (runProgram ({ zstdTool, "-q", "-f", "-19", "-D", dictionary.getFullPathName(), treeBytes.getFullPathName(), "-o", toolFrame.getFullPathName() }, output), 0) << output;
    juce::ValueTree fromTool;
    // expand takes the file directly, so the tool's frame is read and turned into a tree in one
    // call.
    ASSERT_TRUE (PresetCompressor().expand (toolFrame, fromTool).wasOk());
    EXPECT_TRUE (fromTool.isEquivalentTo (tree));

    const auto plainToolFrame = folder.getChildFile ("plain.zst");
    ASSERT_EQ (runProgram ({ zstdTool, "-q", "-f", "-19", treeBytes.getFullPathName(), "-o", plainToolFrame.getFullPathName() }, output), 0) << output;
    juce::ValueTree fromPlainTool;
    ASSERT_TRUE (PlainCompressor().expand (plainToolFrame, fromPlainTool).wasOk());
    EXPECT_TRUE (fromPlainTool.isEquivalentTo (tree));

    // Frames of the wrappers decode in the tool, and declare their size.
    const auto wrapperFrame = folder.getChildFile ("wrapper.zst");
    ASSERT_TRUE (PresetCompressor().compress (tree, wrapperFrame).wasOk());
    const auto decoded = folder.getChildFile ("decoded.bin");
    ASSERT_EQ (runProgram ({ zstdTool, "-q", "-f", "-d", "-D", dictionary.getFullPathName(), wrapperFrame.getFullPathName(), "-o", decoded.getFullPathName() }, output), 0) << output;
    juce::MemoryBlock expected, actual;
    treeBytes.loadFileAsData (expected);
    decoded.loadFileAsData (actual);
    // Compares serialised bytes, which is stricter than comparing trees: the tool must see exactly
    // what writeToStream made.
    EXPECT_EQ (actual, expected);

    // The verbose listing prints the size from the frame header in parentheses, so a 5000-byte
    // tree would show (5000 B). The check depends on that output format.
    ASSERT_EQ (runProgram ({ zstdTool, "-lv", wrapperFrame.getFullPathName() }, output), 0) << output;
    EXPECT_TRUE (output.contains ("(" + juce::String (expected.getSize()) + " B)")) << output;

    // Without the dictionary the tool refuses the wrapper's frame.
    EXPECT_NE (runProgram ({ zstdTool, "-q", "-f", "-d", wrapperFrame.getFullPathName(), "-o", decoded.getFullPathName() }, output), 0);

    // A frame that does not declare its size cannot be expanded.
    const auto unsized = folder.getChildFile ("unsized.zst");
    // The option is needed because the tool records the size by default when its input is a file.
    ASSERT_EQ (runProgram ({ zstdTool, "-q", "-f", "-19", "--no-content-size", treeBytes.getFullPathName(), "-o", unsized.getFullPathName() }, output), 0) << output;
    juce::ValueTree fromUnsized ("Unchanged");
    EXPECT_EQ (PlainCompressor().expand (unsized, fromUnsized).getErrorMessage(), "Can't resolve content size");
    EXPECT_EQ (fromUnsized.getType().toString(), "Unchanged");
}

TEST (ZCompressor, TheUserPresetAndSampleMapDictionariesAreFullSizeAndExpandOnlyTheirOwnFrames)
{
    VELMORA_REQUIRE_PROGRAM (zstdTool, "zstd", "zstd");
    ScopedTemporaryFolder folder;
    juce::String output;

    const auto tree = makeTree();
    juce::MemoryBlock treeBytes = bytesOf (tree);

    struct Kind
    {
        const char* name;
        juce::MemoryBlock dictionary;
        juce::File frame;
    };

    // The code below picks these by index: 0 is the user preset and 1 the sample map.
    Kind kinds[] = { { "userpreset", UserPresetDictionaryProvider().getDictionaryData(), folder.getChildFile ("userpreset.zst") },
                     { "samplemap", SampleMapDictionaryProvider().getDictionaryData(), folder.getChildFile ("samplemap.zst") } };

    // Both frames must be on disk before the loop, which hands their paths to the tool.
    ASSERT_TRUE (UserPresetCompressor().compress (tree, kinds[0].frame).wasOk());
    ASSERT_TRUE (SampleMapCompressor().compress (tree, kinds[1].frame).wasOk());
    EXPECT_NE (kinds[0].dictionary, kinds[1].dictionary);

    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.name);
        // Pins the exact size, so a dictionary retrained to another size fails here until the
        // number is updated.
        ASSERT_EQ (k.dictionary.getSize(), 112642u);
        const auto* bytes = static_cast<const juce::uint8*> (k.dictionary.getData());
        // The dictionary magic 0xEC30A437 as it lies in memory, lowest byte first.
        EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0x37, 0xa4, 0x30, 0xec }));

        // The tool expands the frames our compressors made with the dictionary.
        const auto dictionaryFile = writeFile (folder.getChildFile (juce::String (k.name) + ".dict"), k.dictionary);
        const auto decoded = folder.getChildFile (juce::String (k.name) + ".bin");
        ASSERT_EQ (runProgram ({ zstdTool, "-q", "-f", "-d", "-D", dictionaryFile.getFullPathName(), k.frame.getFullPathName(), "-o", decoded.getFullPathName() }, output), 0) << output;
        juce::MemoryBlock actual;
        decoded.loadFileAsData (actual);
        EXPECT_EQ (actual, treeBytes);
    }

    // A frame of the other dictionary fails with the wrapper's error and leaves the target alone.
    juce::ValueTree back ("Unchanged");
    // Both failing calls share one target, so the type check after them covers the two together.
    // The successful call then replaces it.
    EXPECT_EQ (UserPresetCompressor().expand (kinds[1].frame, back).getErrorMessage(), "Dictionary mismatch");
    EXPECT_EQ (SampleMapCompressor().expand (kinds[0].frame, back).getErrorMessage(), "Dictionary mismatch");
    EXPECT_EQ (back.getType().toString(), "Unchanged");
    ASSERT_TRUE (SampleMapCompressor().expand (kinds[1].frame, back).wasOk());
    EXPECT_TRUE (back.isEquivalentTo (tree));
}

TEST (ZCompressor, FramesOfTheDictionariesBeforeRetrainingFailAsAMismatch)
{
    // Frames as an earlier build wrote them with the 4,096- and 8,192-byte dictionaries (level
    // 19, no checksum): they must not expand into another tree with the dictionary of today.
    struct Case
    {
        const char* fileName;
        // A function per case, because each frame goes to a different compressor type and the
        // table needs one common type.
        std::function<juce::Result (const juce::MemoryBlock&, juce::ValueTree&)> expand;
    };

    const Case cases[] = {
        { "userpreset-before-retraining.zst", [] (const juce::MemoryBlock& f, juce::ValueTree& t) { return UserPresetCompressor().expand (f, t); } },
        { "samplemap-before-retraining.zst", [] (const juce::MemoryBlock& f, juce::ValueTree& t) { return SampleMapCompressor().expand (f, t); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        juce::MemoryBlock frame;
        // A missing fixture stops the test here, so it does not show up as a wrong error text
        // further down.
        ASSERT_TRUE (getTestDataDirectory().getChildFile ("dictionaries").getChildFile (c.fileName).loadFileAsData (frame));

        juce::ValueTree back ("Unchanged");
        // The mismatch is recognised by the id in the frame. A retrained dictionary that kept its
        // old id would not be told apart this way.
        EXPECT_EQ (c.expand (frame, back).getErrorMessage(), "Dictionary mismatch");
        EXPECT_EQ (back.getType().toString(), "Unchanged");
    }
}

TEST (ZCompressor, CompressedTextHelpers)
{
    const juce::String json = "{\"v\": \"5.5.2\", \"fr\": 30, \"layers\": [ {\"x\": 0.25}, {\"x\": 1e-3} ]}";

    const auto compressed = zstd::compressJsonText (json);
    // A brace marks text as plain JSON for expandCompressedText, so the compressed form must not
    // contain one.
    EXPECT_FALSE (compressed.containsChar ('{'));
    // The text comes back parsed and printed again on one line with up to 15 decimals, so spacing
    // and number forms such as 1e-3 may differ from the input. The expected value goes through the
    // same steps.
    EXPECT_EQ (zstd::expandCompressedText (compressed), juce::JSON::toString (juce::JSON::parse (json), true, 15));

    EXPECT_EQ (zstd::expandCompressedText (json), json) << "text with a brace stays as it is";
    EXPECT_EQ (zstd::expandCompressedText ("plain words"), "plain words");
    // The text form of a memory block is its byte count, a dot and the encoded characters, here
    // starting with 11. It decodes, but the bytes are no frame, so the result is empty and not the
    // input.
    EXPECT_EQ (zstd::expandCompressedText (juce::MemoryBlock ("not a frame", 11).toBase64Encoding()), juce::String()) << "valid memory-block text that is no frame";
    // Two characters carry 12 bits, far short of the 99999999 bytes announced, so the text counts
    // as ordinary and comes back unchanged.
    EXPECT_EQ (zstd::expandCompressedText ("99999999.ab"), "99999999.ab") << "a count its characters cannot carry";
}

TEST (ZCompressor, TheRegisteredSelfTestRunsTheRoundTripsOfEveryCompressor)
{
    // JUCE unit tests register themselves when constructed, so the self-test is looked up by name
    // and not created here.
    juce::Array<juce::UnitTest*> found;

    for (auto* t : juce::UnitTest::getAllTests())
        if (t->getName() == "Zstd Unit Tests")
            found.add (t);

    // With no match the runner would have nothing to run, and with two the counts below would mix.
    ASSERT_EQ (found.size(), 1);

    struct QuietRunner : public juce::UnitTestRunner
    {
        // Drops the running log. Messages of failed checks are still kept in the results and
        // printed below.
        void logMessage (const juce::String&) override {}
    } runner;

    runner.runTests (found);

    std::set<juce::String> subcategories;
    int passes = 0;

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* r = runner.getResult (i);
        // Collects the subcategory names, while passes add up over the results.
        subcategories.insert (r->subcategoryName);
        passes += r->passes;
        EXPECT_EQ (r->failures, 0) << r->subcategoryName << ": " << r->messages.joinIntoString ("\n");
    }

    for (const char* name : { "No dictionary", "Preset dictionary", "Script dictionary", "User preset dictionary", "Sample map dictionary" })
    {
        // The names are built as in "No dictionary: round trips". A set holds a name once at most,
        // so a count of 1 means that the part ran.
        EXPECT_EQ (subcategories.count (juce::String (name) + ": round trips"), 1u) << name;
        EXPECT_EQ (subcategories.count (juce::String (name) + ": broken frames"), 1u) << name;
    }

    // Five compressors with at least 15 passed checks each, 75 in total, so a self-test that
    // starts its parts but checks little does not pass.
    EXPECT_GE (passes, 5 * 15);
}
