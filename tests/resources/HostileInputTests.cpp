// Inputs found by fuzzing, as fixture files in tests/data/hostile: each is refused or read
// within bounds, and nothing is allocated for what the bytes cannot hold.
#include "PoolTestHelpers.h"

#include "codec/TovelLosslessAudioFormatReader.h"
#include "resources/DictionaryProviders.h"
#include "resources/FileHandlerBase.h"
#include "resources/PoolDataProvider.h"
#include "resources/PoolHelpers.h"
#include "resources/SafeAudioFile.h"
#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// A file that can't be read fails the test through EXPECT_TRUE and gives an empty block, so the
// caller still runs on. ASSERT_TRUE could not be used here, as it returns without a value and this
// function returns the bytes.
juce::MemoryBlock fixture (const char* name)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("hostile").getChildFile (name).loadFileAsData (bytes)) << name;
    return bytes;
}

constexpr juce::int64 megabyte = 1024 * 1024;
} // namespace

TEST (HostileInput, MulcHeadersAreBelievedOnlyAsFarAsTheBytesHoldThem)
{
    struct Case
    {
        const char* file;
        const char* what;
    };

    const Case cases[] = {
        { "mulc-15-channels-16k.mulc", "15 channels, a table of 4094 blocks (960 MB as float before)" },
        { "mulc-15-channels-64k.mulc", "15 channels, a table of 16382 blocks (4 GB before)" },
        { "mulc-stereo-empty-blocks-64k.mulc", "stereo, 16382 blocks without data" },
    };

    for (const auto& c : cases)
    {
        const auto bytes = fixture (c.file);
        mulc::TovelLosslessAudioFormatReader reader (new juce::MemoryInputStream (bytes, true));

        EXPECT_LE (reader.numChannels, 2u) << c.what;
        // Four bytes per float sample, and at most 1024 decoded bytes claimed for each byte of the
        // file: 65,536 bytes may claim no more than 67,108,864. The jmax counts a reader with zero
        // channels as one, so a length left standing without channels can't vanish in the product.
        EXPECT_LE (reader.lengthInSamples * juce::jmax (1u, reader.numChannels) * 4, (juce::int64) bytes.getSize() * 1024) << c.what;

        juce::AudioBuffer<float> data;
        const auto result = PoolHelpers::readWholeReader (reader, data);
        // Whether the read succeeds or fails is left open, and the result goes into the message
        // alone. What counts is the buffer left behind: 8 MB is 1,048,576 stereo samples.
        EXPECT_LE ((juce::int64) data.getNumChannels() * data.getNumSamples() * 4, 8 * megabyte) << c.what << ": " << result.getErrorMessage();
    }
}

TEST (HostileInput, APoolAudioItemLongerThanItsBytesIsRefused)
{
    // A 1 kB pool file whose FLAC item claims 2 x 300,000,000 samples (2.4 GB as float).
    PoolFixture f;
    auto& pool = *f.pools().getAudioSampleBufferPool();
    // Restoring is expected to succeed in spite of the bad item, and the item is still listed
    // below. The refusal belongs to the load of that one item.
    ASSERT_TRUE (pool.getDataProvider()->restorePool (openBytes (fixture ("pool-flac-huge-length.dat"))).wasOk());

    const auto entries = pool.getDataProvider()->getListOfAllEntries();
    // Has to be an ASSERT: on an empty list getFirst() would give a default-made reference, and
    // the checks below would pass without having touched the item.
    ASSERT_EQ (entries.size(), 1) << "the item is listed";

    const auto handle = pool.loadFromReference (entries.getFirst(), LoadStrong);
    const auto* buffer = handle.getData();
    EXPECT_TRUE (buffer == nullptr || buffer->getNumSamples() == 0) << "refused before anything is allocated";

    // What the bytes can hold decides, whatever the header says.
    juce::AudioBuffer<float> real (2, 1000);
    real.clear();
    juce::MemoryBlock flac;
    {
        // The writer owns the output stream, and destroying it finishes the FLAC data and trims
        // the block to the bytes written. The reader below therefore has to be made after this
        // scope has closed.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (new juce::MemoryOutputStream (flac, false), 44100.0, 2, 24, {}, 5));
        writer->writeFromAudioSampleBuffer (real, 0, real.getNumSamples());
    }
    std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new juce::MemoryInputStream (flac, true), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> back;
    EXPECT_TRUE (PoolHelpers::readWholeReader (*reader, back).wasOk()) << "a real file of silence still loads";
    EXPECT_EQ (back.getNumSamples(), 1000);
}

TEST (HostileInput, APoolAudioItemThatDecodesToHundredsOfMegabytesIsRefused)
{
    // 1.8 kB of compressed silence over many channels: a believable length whose decoded form
    // took 437 MB in one allocation.
    PoolFixture f;
    auto& pool = *f.pools().getAudioSampleBufferPool();
    ASSERT_TRUE (pool.getDataProvider()->restorePool (openBytes (fixture ("pool-flac-many-channels-silence.dat"))).wasOk());

    for (const auto& entry : pool.getDataProvider()->getListOfAllEntries())
    {
        const auto handle = pool.loadFromReference (entry, LoadStrong);
        const auto* buffer = handle.getData();
        // The cast comes before the multiplications so that they run in 64 bits. In int, a size
        // such as 2 x 300,000,000 x 4 = 2,400,000,000 would overflow and could slip below the
        // limit.
        const auto bytes = buffer == nullptr ? (juce::int64) 0 : (juce::int64) buffer->getNumChannels() * buffer->getNumSamples() * 4;
        EXPECT_LE (bytes, PoolHelpers::maxDecodedAudioBytes) << entry.getReferenceText();
    }
}

TEST (HostileInput, ZstdTextThatIsNoUtf8IsRefused)
{
    // A frame of overlong encoded zeros: the toolkit's UTF-8 reader wrote past its buffer.
    PlainCompressor compressor;
    // Filled beforehand, so that the check after the failed call shows that expand leaves its
    // target as it was.
    juce::String text ("unchanged");
    const auto result = compressor.expand (fixture ("zstd-overlong-nul.zst"), text);
    EXPECT_EQ (result.getErrorMessage(), "Creation from memory failed");
    EXPECT_EQ (text, "unchanged");

    // The same bytes expanded into a block, where no text has to be decoded. This pins the failure
    // above on the UTF-8 step and not on the decompression.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (compressor.expand (fixture ("zstd-overlong-nul.zst"), bytes).wasOk()) << "the frame itself is fine";
    EXPECT_EQ (bytes.getSize(), 16u);
}

TEST (HostileInput, AZstdFrameCannotDeclareMoreThanItCanHold)
{
    PlainCompressor compressor;
    // Lifts the configured limit, so that the refusal below has to come from comparing the
    // declared size with the size of the frame.
    compressor.setMaximumContentSize (std::numeric_limits<size_t>::max());

    // 30 bytes declaring 1 GB: refused before the allocation.
    juce::MemoryOutputStream out;
    // JUCE writes these integers in little-endian order, as zstd stores them: the magic number,
    // then after one descriptor byte the eight bytes of content size, 1 << 30 = 1,073,741,824.
    out.writeInt ((int) 0xFD2FB528);
    out.writeByte ((char) 0xE0);
    out.writeInt64 ((juce::int64) 1 << 30);
    out.writeByte (1);
    out.writeByte (0);
    out.writeByte (0);

    juce::MemoryBlock target;
    EXPECT_EQ (compressor.expand (out.getMemoryBlock(), target).getErrorMessage(), "Declared content size exceeds what the frame can hold");
}

TEST (HostileInput, ADamagedPngInAPoolIsRefusedWithoutACrash)
{
    // A pool file whose image item is a PNG with a broken IDAT checksum: the toolkit's PNG loader
    // over the system's libpng crashed on it.
    PoolFixture f;
    auto& pool = *f.pools().getImagePool();
    pool.setUseSharedCache (false);
    ASSERT_TRUE (pool.getDataProvider()->restorePool (openBytes (fixture ("pool-image-damaged-png.dat"))).wasOk());

    const auto entries = pool.getDataProvider()->getListOfAllEntries();
    // With no entries the loop below would check nothing and the test would pass, so the item has
    // to be listed although its image is damaged.
    ASSERT_FALSE (entries.isEmpty());

    for (const auto& entry : entries)
    {
        const auto handle = pool.loadFromReference (entry, LoadStrong);
        const auto* image = handle.getData();
        // Both outcomes count as refused: no image object at all, or one that is not valid. Code
        // using such a handle has to check for both.
        EXPECT_TRUE (image == nullptr || ! image->isValid()) << entry.getReferenceText();
    }
}

#if ! JUCE_WINDOWS
// A state, a preset or a sample map may name a FIFO, a device or a folder where a file belongs:
// each loader answers as for a missing file, and none blocks or reads for ever.
TEST (HostileInput, PathsThatNameNoRegularFileLoadAsMissingFiles)
{
    PoolFixture f;
    NonRegularFiles files;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // The expected error is taken from a file that really is missing, not spelled out here. The
    // comparison below then holds whatever the wording, as long as the message doesn't depend on
    // the path.
    const auto missing = SafeAudioFile::open (formats, files.folder.getChildFile ("missing.wav")).error;
    juce::String missingLink;
    FileHandlerBase::readLinkFile (files.folder.getChildFile ("missing"), missingLink);

    for (const auto& [name, path] : files.paths())
    {
        // C++17 lambdas can't capture structured bindings by name, so name and path are copied by
        // init captures. Everything else is used by reference and has to live until the call is
        // done.
        files.expectReturns (name, [&, name = name, path = path] {
            const auto text = path.getFullPathName();

            for (const auto type : { FileHandlerBase::AudioFiles, FileHandlerBase::Images, FileHandlerBase::SampleMaps, FileHandlerBase::MidiFiles, FileHandlerBase::AdditionalSourceCode })
            {
                // Validity and stream are checked separately, because a caller may open the stream
                // without asking isValid() first. Opening is also the step at which a FIFO without
                // a writer could block.
                const PoolHelpers::Reference r (&f.mc, text, type);
                EXPECT_FALSE (r.isValid()) << name << " " << (int) type;
                EXPECT_EQ (r.openInputStream(), nullptr) << name << " " << (int) type;
            }

            EXPECT_FALSE (f.pools().getAudioSampleBufferPool()->loadFromReference (PoolHelpers::Reference (&f.mc, text, FileHandlerBase::AudioFiles), LoadStrong).isValid()) << name;
            EXPECT_FALSE (f.pools().getImagePool()->loadFromReference (PoolHelpers::Reference (&f.mc, text, FileHandlerBase::Images), LoadStrong).isValid()) << name;
            EXPECT_FALSE (f.pools().getSampleMapPool()->loadFromReference (PoolHelpers::Reference (&f.mc, text, FileHandlerBase::SampleMaps), LoadStrong).isValid()) << name;
            EXPECT_FALSE (f.pools().getMidiFilePool()->loadFromReference (PoolHelpers::Reference (&f.mc, text, FileHandlerBase::MidiFiles), LoadStrong).isValid()) << name;

            const auto opened = SafeAudioFile::open (formats, path);
            EXPECT_EQ (opened.reader, nullptr) << name;
            EXPECT_EQ (opened.error, missing) << name;

            juce::String target;
            const auto link = FileHandlerBase::readLinkFile (path, target);
            // The message repeats the path as it was given, and the target stays empty, so a
            // caller that ignores the result has no half-read path to follow.
            EXPECT_EQ (link.getErrorMessage(), "The link file " + text + " doesn't exist") << name;
            EXPECT_TRUE (target.isEmpty()) << name;
        });
    }

    juce::ignoreUnused (missingLink);
}
#endif
