/*
 * Checks the text form of a juce::ValueTree: the tree's binary form, compressed or not, written as
 * a byte count, a dot and six-bit characters. Trees go through encode and decode and are compared.
 * Broken input is built by hand as bytes, turned into text by textOf and has to come back as an
 * invalid tree, without long loops or huge allocations. The text does not record whether it is
 * compressed, so both directions have to be given the same flag. The last test exchanges texts
 * with a Python script.
 */
#include "support/AudioFixtures.h"
#include "support/TemporaryHome.h"
#include "support/XmlFixtures.h"
#include "tools/ValueTreeBase64.h"

#include <gtest/gtest.h>

#include <cstring>

using tovel::ValueTreeBase64;
using velmora::test::treesEquivalent;

namespace
{
/** A tree with every kind of value the binary form carries, nested a few levels. */
juce::ValueTree makeRichTree()
{
    juce::ValueTree root ("Node");
    root.setProperty ("ID", "filter_delay", nullptr);
    root.setProperty ("Bypassed", false, nullptr);
    root.setProperty ("Folded", true, nullptr);
    root.setProperty ("Index", 42, nullptr);
    // The cast applies before the shift; the result needs more than 32 bits, so it has to be
    // carried as a 64-bit value.
    root.setProperty ("Big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("Value", -0.125, nullptr);
    // Holds characters of two, three and four bytes in UTF-8.
    root.setProperty ("Comment", juce::String::fromUTF8 ("Grüße \xe2\x86\x92 \xf0\x9f\x8e\xb9"), nullptr);
    // The length is given because the data starts with a zero byte.
    root.setProperty ("EmbeddedData", juce::var (juce::MemoryBlock ("\0\1\2\3\xff", 5)), nullptr);
    root.setProperty ("List", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.5, false } }, nullptr);

    juce::ValueTree parameters ("Parameters");
    // A ValueTree is a reference to shared data, so the children added below still end up under
    // root.
    root.appendChild (parameters, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree p ("Parameter");
        p.setProperty ("ID", "P" + juce::String (i), nullptr);
        p.setProperty ("MinValue", i * 0.5, nullptr);
        parameters.appendChild (p, nullptr);
    }

    // A child with neither properties nor children of its own.
    root.appendChild (juce::ValueTree ("Nodes"), nullptr);
    return root;
}

// Uses the toolkit's own writer, which gives the tests a reference that does not depend on encode.
juce::MemoryBlock toBinary (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock compress (const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;

    {
        // The compressor writes out its last data when it is destroyed, so this scope has to close
        // before the stream is read.
        juce::GZIPCompressorOutputStream zipper (out, 9);
        zipper.write (data.getData(), data.getSize());
    }

    return out.getMemoryBlock();
}

/** The memory-block text of raw bytes, as decode expects it. */
juce::String textOf (const juce::MemoryBlock& bytes, bool compressed)
{
    return compressed ? compress (bytes).toBase64Encoding() : bytes.toBase64Encoding();
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock mb;

    for (auto v : values)
    {
        // The lists hold ints, so callers can mix characters and values such as 0xff without
        // casts.
        const auto byte = (juce::uint8) v;
        mb.append (&byte, 1);
    }

    return mb;
}
} // namespace

TEST (ValueTreeBase64, RoundTripsWithAndWithoutCompression)
{
    const auto tree = makeRichTree();

    for (bool compressed : { false, true })
    {
        const auto text = ValueTreeBase64::encode (tree, compressed);
        EXPECT_TRUE (treesEquivalent (tree, ValueTreeBase64::decode (text, compressed))) << "compressed " << compressed;
    }

    // The smallest tree: a type name and nothing else.
    const juce::ValueTree bare ("Empty");
    EXPECT_TRUE (treesEquivalent (bare, ValueTreeBase64::decode (ValueTreeBase64::encode (bare, true), true)));
}

TEST (ValueTreeBase64, UncompressedTextIsTheMemoryBlockFormOfTheBinaryTree)
{
    const auto tree = makeRichTree();
    const auto bytes = toBinary (tree);
    const auto text = ValueTreeBase64::encode (tree, false);

    EXPECT_EQ (text, bytes.toBase64Encoding());
    EXPECT_TRUE (text.startsWith (juce::String ((int) bytes.getSize()) + "."));
    // Each character carries six bits, rounded up and without padding: 5 bytes are 40 bits, and
    // (40 + 5) / 6 gives 7 characters.
    EXPECT_EQ (text.fromFirstOccurrenceOf (".", false, false).length(), ((int) bytes.getSize() * 8 + 5) / 6);
    // The dot is also a character of the alphabet, so only the first dot in the text separates the
    // count from the data.
    EXPECT_TRUE (text.fromFirstOccurrenceOf (".", false, false)
                     .containsOnly (".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"));

    EXPECT_TRUE (treesEquivalent (tree, ValueTreeBase64::decode ("  " + text + "\n", false))) << "surrounding white space is tolerated";
}

TEST (ValueTreeBase64, TextsThatAreNotTreesGiveAnInvalidTree)
{
    const auto validPlain = ValueTreeBase64::encode (makeRichTree(), false);

    // Four characters carry 24 bits, or three bytes, so a count of 4000000000 cannot be met, and
    // twenty nines do not even fit into 64 bits. Cutting 20 characters from the valid text takes
    // away 15 bytes but leaves its count as it was.
    const std::vector<std::pair<const char*, juce::String>> cases = {
        { "empty", "" },
        { "no separator", "ABCDEFGH" },
        { "only the separator", "." },
        { "count without data", "12." },
        { "negative count", "-5.AAAAAAAA" },
        { "count larger than the characters hold", "4000000000.AAAA" },
        { "count of twenty digits", "99999999999999999999.AAAA" },
        { "letters before the separator", "abc.AAAA" },
        { "characters outside the alphabet", "3.!!!!" },
        { "zero bytes", "0." },
        { "a cut-off valid text", validPlain.dropLastCharacters (20) },
        { "RFC 4648 Base64", "SGVsbG8gV29ybGQ=" },
    };

    for (const auto& [name, text] : cases)
        for (bool compressed : { false, true })
            EXPECT_FALSE (ValueTreeBase64::decode (text, compressed).isValid()) << name << ", compressed " << compressed;
}

TEST (ValueTreeBase64, HostileBinaryTreesAreRefusedQuickly)
{
    // Each of these would make the toolkit's reader allocate gigabytes, loop billions of times or
    // recurse until the stack runs out.
    juce::MemoryOutputStream deepTrees;

    // Five bytes for each level: the name N and its terminator, a property count of 0, and a child
    // count of 1 written as a size byte and a value. The next five bytes are then that child, and
    // the last level promises one that never comes.
    for (int i = 0; i < 100000; ++i)
        deepTrees.write ("N\0\0\1\1", 5);

    const auto deep = deepTrees.getMemoryBlock();

    // A count is a size byte followed by that many bytes, lowest first, so 4, 0xff, 0xff, 0xff,
    // 0x7f is 2^31 - 1. The top bit of the size byte negates the value: 0x84 with 0x80000001 wraps
    // round to 2^31 - 1 as well, so a check for large positive bytes alone would miss it.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases = {
        { "2^31 - 1 properties", bytesOf ({ 'N', 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "2^31 - 1 children", bytesOf ({ 'N', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }) },
        { "an array of 2^31 - 1 values", bytesOf ({ 'N', 0, 1, 1, 'p', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        { "a binary value of 2 GB", bytesOf ({ 'N', 0, 1, 1, 'p', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 1, 2, 0 }) },
        { "a string value longer than the data", bytesOf ({ 'N', 0, 1, 1, 'p', 0, 1, 100, 5, 'a', 0, 0 }) },
        { "a type without terminator", bytesOf ({ 'N', 'o', 'd', 'e' }) },
        { "an empty property name", bytesOf ({ 'N', 0, 1, 1, 0, 0, 0 }) },
        { "a count of more than four bytes", bytesOf ({ 'N', 0, 5, 1, 1, 1, 1, 1, 0 }) },
        { "2^31 - 1 properties from a negated count", bytesOf ({ 'N', 0, 0x84, 1, 0, 0, 0x80 }) },
        // The reader takes the flagged length as 2^31 - 4, so it reads the next bytes as an int
        // value, then a child with 2^31 - 1 properties, where a negative length would be empty.
        { "a negated value length that hides a child", bytesOf ({ 'N', 0, 1, 1, 'p', 0, 0x84, 4, 0, 0, 0x80, 1, 0, 0, 0, 0, 1, 1, 'C', 0, 0x84, 1, 0, 0, 0x80 }) },
        { "100000 nested trees", deep },
    };

    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (const auto& [name, bytes] : cases)
        for (bool compressed : { false, true })
            EXPECT_FALSE (ValueTreeBase64::decode (textOf (bytes, compressed), compressed).isValid()) << name << ", compressed " << compressed;

    // One limit for the whole table, plain and compressed, so a single case that worked through
    // its claimed count would show.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
}

TEST (ValueTreeBase64, MoreTreesThanTheLimitAreRefused)
{
    // Four bytes each in the data, about a hundred in memory: 16 MB (16 kB compressed) would
    // fill about 450 MB.
    juce::MemoryOutputStream out;
    out.write ("N\0\0", 3);
    // All the children promised here are really present, so with the root the data holds one tree
    // more than the limit and is refused for that alone.
    out.writeCompressedInt ((int) ValueTreeBase64::maxNumTrees);
    juce::MemoryBlock children ((size_t) ValueTreeBase64::maxNumTrees * 4);

    // Each child is a one-letter name, its terminator, no properties and no children.
    for (size_t i = 0; i < children.getSize(); i += 4)
        std::memcpy (static_cast<char*> (children.getData()) + i, "c\0\0\0", 4);

    out.write (children.getData(), children.getSize());
    const auto bytes = out.getMemoryBlock();

    // Tried on the bytes directly and then through compressed text, where the input is short and
    // the number of trees shows only after inflating.
    EXPECT_FALSE (ValueTreeBase64::readBinaryTree (bytes.getData(), bytes.getSize()).isValid());
    EXPECT_FALSE (ValueTreeBase64::decode (compress (bytes).toBase64Encoding(), true).isValid());
}

TEST (ValueTreeBase64, CompressedTextsInflatingPastTheLimitAreRefused)
{
    // 2 MB of one letter: a few kilobytes of text.
    juce::ValueTree tree ("Collection");
    tree.setProperty ("Data", juce::String::repeatedString ("a", 2 * 1024 * 1024), nullptr);
    const auto text = ValueTreeBase64::encode (tree, true);
    // Fewer than 10000 characters stand for 2 MB here, so the length of a text says little about
    // the size of its content.
    ASSERT_LT (text.length(), 10000);

    // The third argument limits the inflated size: 1 MB is too little for this tree, 3 MB is
    // enough, and so is the default.
    EXPECT_FALSE (ValueTreeBase64::decode (text, true, 1024 * 1024).isValid());
    EXPECT_TRUE (ValueTreeBase64::decode (text, true, 3 * 1024 * 1024).isEquivalentTo (tree));
    EXPECT_TRUE (ValueTreeBase64::decode (text, true).isEquivalentTo (tree));
}

// The bad sequences sit in a type, a property name, a child's type, a string value and a string
// inside an array, as each of these is read at a different point. 0xc0 0xaf spells 0x2f, the
// slash, in two bytes where one would do, and 0xe2 announces three bytes of which only two are
// there.
TEST (ValueTreeBase64, NamesThatAreNotShortestUtf8AreRefused)
{
    // An overlong NUL (C0 80) in a name was kept by the toolkit and written back as it stood,
    // which the reader then refused: a state that did not survive its own save.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases = {
        { "an overlong NUL in the type", bytesOf ({ 'N', 0xc0, 0x80, 0, 0, 0 }) },
        { "an overlong NUL in a property name", bytesOf ({ 'N', 0, 1, 1, 'p', 0xc0, 0x80, 0, 1, 1, 2, 0 }) },
        { "an overlong slash in a child's type", bytesOf ({ 'N', 0, 0, 1, 1, 'C', 0xc0, 0xaf, 0, 0, 0 }) },
        { "a cut-off sequence in the type", bytesOf ({ 'N', 0xe2, 0x86, 0, 0, 0 }) },
        { "a surrogate in a property name", bytesOf ({ 'N', 0, 1, 1, 0xed, 0xa0, 0x80, 0, 1, 1, 2, 0 }) },
        { "a cut-off sequence in a string value", bytesOf ({ 'N', 0, 1, 1, 'p', 0, 1, 5, 5, 'a', 0xe2, 0x86, 0, 0 }) },
        { "a cut-off sequence in a string in an array", bytesOf ({ 'N', 0, 1, 1, 'p', 0, 1, 9, 7, 1, 1, 1, 4, 5, 0xe2, 0x86, 0, 0 }) },
    };

    for (const auto& [name, bytes] : cases)
    {
        // Goes to the reader directly first, so a refusal cannot come from the text or the
        // compression around it.
        EXPECT_FALSE (ValueTreeBase64::readBinaryTree (bytes.getData(), bytes.getSize()).isValid()) << name;

        for (bool compressed : { false, true })
            EXPECT_FALSE (ValueTreeBase64::decode (textOf (bytes, compressed), compressed).isValid()) << name << ", compressed " << compressed;
    }

    // Well-formed names of more than one byte per character still read.
    const auto good = bytesOf ({ 'N', 0xc3, 0xbc, 0, 1, 1, 0xe2, 0x86, 0x92, 0, 1, 1, 2, 0 });
    const auto tree = ValueTreeBase64::readBinaryTree (good.getData(), good.getSize());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), juce::String::fromUTF8 ("N\xc3\xbc"));
    EXPECT_TRUE (tree.hasProperty (juce::Identifier (juce::String::fromUTF8 ("\xe2\x86\x92"))));

    // A string value of more than one byte per character still reads.
    const auto goodString = bytesOf ({ 'N', 0, 1, 1, 'p', 0, 1, 5, 5, 'a', 0xc3, 0xbc, 0, 0 });
    // The value's length of 5 counts its type byte, three bytes of text and the closing zero.
    const auto withString = ValueTreeBase64::readBinaryTree (goodString.getData(), goodString.getSize());
    ASSERT_TRUE (withString.isValid());
    EXPECT_EQ (withString["p"].toString(), juce::String::fromUTF8 ("a\xc3\xbc"));
}

// The seed is fixed, so every run sees the same bytes and a failing index can be reproduced.
// Random bytes may happen to form a tree, so the loop does not demand a refusal each time, only
// that an accepted tree can be encoded and read again unchanged.
TEST (ValueTreeBase64, GarbageAndMismatchedFlagsGiveNoTreeOrAConsistentOne)
{
    // Also run under ASan+UBSan, where a read past the bytes would fail the test.
    juce::Random random (20240613);
    const auto rich = makeRichTree();
    const auto compressedText = ValueTreeBase64::encode (rich, true);
    const auto plainText = ValueTreeBase64::encode (rich, false);

    // Weaker than the next check: compressed bytes read as plain ones must not give this tree, but
    // whether they give some other tree is left open.
    EXPECT_FALSE (ValueTreeBase64::decode (compressedText, false).isEquivalentTo (rich));
    EXPECT_FALSE (ValueTreeBase64::decode (plainText, true).isValid()) << "plain bytes are no zlib stream";

    int refused = 0;

    for (int i = 0; i < 500; ++i)
    {
        // Sizes run from 0 to 199, so empty blocks can occur too.
        juce::MemoryBlock bytes ((size_t) random.nextInt (200));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());

        // A plausible type name up front gets the walk past the first byte more often.
        if (i % 2 == 0 && bytes.getSize() > 2)
            bytes.copyFrom ("N\0", 0, 2);

        for (bool compressed : { false, true })
        {
            const auto tree = ValueTreeBase64::decode (textOf (bytes, compressed), compressed);

            // What garbage happens to spell is a real tree: it survives its own round trip.
            if (tree.isValid())
                EXPECT_TRUE (ValueTreeBase64::decode (ValueTreeBase64::encode (tree, compressed), compressed).isEquivalentTo (tree)) << i;
            else
                ++refused;
        }
    }

    // The loop decodes 500 blocks in two ways, 1000 texts in all, so this asks for more than half
    // to be refused.
    EXPECT_GT (refused, 500) << "most garbage is refused";
}

//==============================================================================
namespace
{
/** Runs the interop script with python3; false when python3 cannot be started. */
bool runInteropScript (const juce::StringArray& args, juce::String& output, int& exitCode)
{
    // The script is looked up in a tools folder next to the test data folder.
    const auto script = velmora::test::getTestDataDirectory().getSiblingFile ("tools").getChildFile ("value_tree_base64_interop.py");

    // Passed as separate arguments, so a path with spaces stays in one piece.
    juce::StringArray command { "python3", script.getFullPathName() };
    command.addArray (args);

    juce::ChildProcess process;

    // Error output is collected too, so a script's message appears in the failed assertion.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Reads before waiting: a script that filled the output pipe with nobody reading would never
    // finish.
    output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    // A script that ran and failed still returns true here, so callers have to check exitCode as
    // well.
    exitCode = (int) process.getExitCode();
    return true;
}
} // namespace

TEST (ValueTreeBase64, TextsInteroperateWithAToolWrittenWithoutTheToolkit)
{
    velmora::test::ScopedTemporaryFolder folder;
    const auto tree = makeRichTree();
    // Comes from the toolkit's writer, and is both what the tool must produce and what it is given
    // to encode.
    const auto binary = toBinary (tree);

    const auto binaryFile = folder.getChildFile ("tree.bin");
    ASSERT_TRUE (binaryFile.replaceWithData (binary.getData(), binary.getSize()));

    for (bool compressed : { false, true })
    {
        const juce::String flag (compressed ? "1" : "0");
        SCOPED_TRACE ("compressed " + flag.toStdString());

        // Engine text -> tool: the tool's bytes are exactly the binary tree.
        const auto engineText = folder.getChildFile ("engine" + flag + ".txt");
        const auto decodedFile = folder.getChildFile ("decoded" + flag + ".bin");
        ASSERT_TRUE (engineText.replaceWithText (ValueTreeBase64::encode (tree, compressed)));

        juce::String output;
        // Not zero from the start, so a code that was never set cannot pass for success.
        int exitCode = -1;

        if (! runInteropScript ({ "decode", engineText.getFullPathName(), flag, decodedFile.getFullPathName() }, output, exitCode))
            GTEST_SKIP() << "python3 is not available";

        ASSERT_EQ (exitCode, 0) << output;
        juce::MemoryBlock decoded;
        ASSERT_TRUE (decodedFile.loadFileAsData (decoded));
        // Compared byte for byte, which is stricter than comparing trees.
        EXPECT_TRUE (decoded == binary);

        // Tool text -> engine: the engine reads back the same tree.
        const auto toolText = folder.getChildFile ("tool" + flag + ".txt");
        // An assertion and not a skip, as the script has already run once by this point.
        ASSERT_TRUE (runInteropScript ({ "encode", binaryFile.getFullPathName(), flag, toolText.getFullPathName() }, output, exitCode));
        ASSERT_EQ (exitCode, 0) << output;

        const auto text = toolText.loadFileAsString();
        EXPECT_TRUE (treesEquivalent (tree, ValueTreeBase64::decode (text, compressed)));

        // Compressed texts are compared only as trees, because two compressors may write the same
        // data as different bytes.
        if (! compressed)
        {
            EXPECT_EQ (text, ValueTreeBase64::encode (tree, false)) << "the uncompressed form has one spelling";
        }
    }
}
