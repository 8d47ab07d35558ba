/*
 * Checks the mulc format through its writer, its stream and memory-mapped readers, and the
 * sub-section reader laid over them. Many tests encode a synthetic buffer with writeMulc, reopen
 * the bytes with openStream or openMapped and compare readAll with expectedSample. The check words
 * come from a fixed random source, so the same material gives the same bytes and whole files can
 * be compared. Other tests assemble headers by hand, cut or damage files, or send 16-bit
 * recordings through outside tools and compare the integer values.
 */
#include "CodecTestHelpers.h"
#include "support/TemporaryHome.h"
#include "support/sampler/MonolithWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <random>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <unistd.h>
#endif

using namespace velmora::test;
using namespace velmora::test::codec;

namespace
{
/** Writes the buffer through the format's writer (fixed check words) and finalises it. */
juce::MemoryBlock writeMulc (const juce::AudioBuffer<float>& buffer, double sampleRate = 44100.0)
{
    juce::MemoryBlock bytes;
    MonolithWriter writer (bytes, buffer.getNumChannels(), sampleRate, fixedRandomSource());
    writer.add (buffer);
    // A failed finish is reported to the running test, but the bytes are still returned, so the
    // caller's own checks run as well.
    EXPECT_TRUE (writer.finish());
    return bytes;
}

juce::File writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

std::unique_ptr<mulc::TovelLosslessAudioFormatReader> openStream (const juce::MemoryBlock& bytes)
{
    mulc::TovelLosslessAudioFormat format;
    // The stream keeps its own copy of the bytes, so the reader may outlive the block passed in;
    // several tests pass a temporary. The second true deletes the stream if opening fails. A null
    // reader goes through the cast unchanged.
    return std::unique_ptr<mulc::TovelLosslessAudioFormatReader> (
        static_cast<mulc::TovelLosslessAudioFormatReader*> (format.createReaderFor (new juce::MemoryInputStream (bytes, true), true)));
}

std::unique_ptr<mulc::MulcMemoryMappedAudioFormatReader> openMapped (const juce::File& file)
{
    mulc::TovelLosslessAudioFormat format;
    std::unique_ptr<mulc::MulcMemoryMappedAudioFormatReader> reader (static_cast<mulc::MulcMemoryMappedAudioFormatReader*> (format.createMemoryMappedReader (file)));

    // Making the reader does not map the file yet, and samples can be read only from a mapped
    // section. A null reader is passed on, so the caller has to check for it.
    if (reader != nullptr)
        reader->mapEntireFile();

    return reader;
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader, juce::int64 start, int count)
{
    // At least one channel, so a reader that opened as empty still gives a valid buffer.
    juce::AudioBuffer<float> out ((int) std::max (1u, reader.numChannels), count);
    out.clear();
    // The start may be negative or past the end. The right channel is requested only if the reader
    // has more than one.
    reader.read (&out, 0, count, start, true, reader.numChannels > 1);
    return out;
}

/** What a float read of the encoded material gives: the 16-bit value over 32767, zeros outside. */
float expectedSample (const juce::AudioBuffer<float>& material, int channel, juce::int64 index)
{
    // The last block is padded with silence, so an index past the material but inside that block
    // is expected to read as 0 too.
    if (index < 0 || index >= material.getNumSamples())
        return 0.0f;

    return (float) mulc::convertFloatToInt16 (material.getSample (channel, (int) index)) / 32767.0f;
}

/** An output stream that refuses every write while `failing` is set. */
struct FlakyOutputStream : juce::OutputStream
{
    juce::MemoryOutputStream sink;
    bool failing = true;

    void flush() override {}
    bool setPosition (juce::int64 p) override { return sink.setPosition (p); }
    juce::int64 getPosition() override { return sink.getPosition(); }
    // While failing, the sink is not touched at all. setPosition still works then, so a writer can
    // go back to the start and try again.
    bool write (const void* data, size_t n) override { return ! failing && sink.write (data, n); }
};
} // namespace

TEST (MulcFormat, HeaderBytesOfAFinalisedStereoBlock)
{
    ScopedTemporaryFolder folder;
    // Exactly one block, so the block table has a single entry.
    const auto material = makeDecayingSines (2, 4096);
    const auto file = writeFile (folder.getChildFile ("block.mulc"), writeMulc (material));

    // An outside tool reads the header: version 3, check word, flag A 0, flag B 0x09, 1 block, table {0}.
    juce::ChildProcess xxd;
    // Fifteen bytes are the whole header here: 1 for the version, 4 for the check word, 2 flag
    // bytes, 4 for the block count and 4 for the one table entry.
    ASSERT_TRUE (xxd.start (juce::StringArray { "xxd", "-p", "-l", "15", file.getFullPathName() }));
    EXPECT_EQ (xxd.readAllProcessOutput().trim(), "033212840300090100000000000000");

    auto reader = openStream (writeMulc (material));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "MULC");
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->lengthInSamples, 4096);

    const auto back = readAll (*reader, 0, 4096);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (back.getSample (c, i), expectedSample (material, c, i)) << c << " " << i;
}

TEST (MulcFormat, FlagByteBGivesRateChannelsAndBits)
{
    struct Case
    {
        uint8_t flagB;
        double rate;
        unsigned channels, bits;
    };

    // The cases agree with this split: the top two bits choose the rate, the next four give the
    // channels and the lowest two the bit depth. 0x8A is 10 0010 10, so the third rate, 88200,
    // with 2 channels and 24 bits.
    for (const auto& c : { Case { 0x49, 48000.0, 2, 16 }, Case { 0x8A, 88200.0, 2, 24 }, Case { 0xC5, 96000.0, 1, 16 }, Case { 0x09, 44100.0, 2, 16 } })
    {
        // The last four bytes are the block count, 0, so no table follows and the header ends
        // after 11 bytes.
        const uint8_t bytes[] = { 3, 0x32, 0x12, 0x84, 0x03, 0, c.flagB, 0, 0, 0, 0 };
        auto reader = openStream (juce::MemoryBlock (bytes, sizeof (bytes)));
        EXPECT_EQ (reader->sampleRate, c.rate) << (int) c.flagB;
        EXPECT_EQ (reader->numChannels, c.channels) << (int) c.flagB;
        EXPECT_EQ (reader->bitsPerSample, c.bits) << (int) c.flagB;
        EXPECT_EQ (reader->lengthInSamples, 0) << "a header without blocks is 11 bytes and empty";
        EXPECT_EQ (reader->getReaderState().getHeader().headerSize, 11);
    }

    // Rates the header cannot name are written as index 0 and read back as 44100.
    const auto tones = makeDecayingSines (2, 100);
    EXPECT_EQ (openStream (writeMulc (tones, 32000.0))->sampleRate, 44100.0);
    // Flag byte B is at index 6, after the version, the four bytes of the check word and flag byte
    // A.
    EXPECT_EQ (static_cast<const uint8_t*> (writeMulc (tones, 48000.0).getData())[6], 0x49);
}

TEST (MulcFormat, InvalidCheckWordOpensAsEmpty)
{
    // The second word differs in a single bit from the valid 0x03841232 in the header test above,
    // so a nearly right word has to be refused as well.
    for (uint32_t word : { 0u, 0x03851232u, 0x12345678u })
    {
        juce::MemoryOutputStream bytes;
        bytes.writeByte (3);
        bytes.writeInt ((int) word);
        bytes.writeByte (0);
        bytes.writeByte (0x09);
        bytes.writeInt (1);
        bytes.writeInt (0);

        auto reader = openStream (bytes.getMemoryBlock());
        // An unusable header does not give a null reader but one with no channels, so code that
        // opens files has to look at numChannels too.
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 0u);
        EXPECT_EQ (reader->lengthInSamples, 0);
    }

    // A block table the file cannot hold is garbage too.
    juce::MemoryOutputStream claimsTooMuch;
    claimsTooMuch.writeByte (3);
    claimsTooMuch.writeInt ((int) mulc::createCheckWordFrom (0x1232));
    claimsTooMuch.writeByte (0);
    claimsTooMuch.writeByte (0x09);
    // Taken at its word, this count would need a table of about 8 GB, while the file ends after
    // these 11 bytes.
    claimsTooMuch.writeInt (0x7FFFFFFF);
    EXPECT_EQ (openStream (claimsTooMuch.getMemoryBlock())->lengthInSamples, 0);
}

TEST (MulcFormat, HeaderlessFilesAreRawPcm)
{
    // The first byte alone decides the layout: 0 is stereo and 1 is mono, with 16-bit samples from
    // the second byte on.
    for (uint8_t version : { uint8_t (0), uint8_t (1) })
    {
        juce::MemoryOutputStream bytes;
        bytes.writeByte ((char) version);

        for (int i = 0; i < 10000; ++i)
            bytes.writeShort ((short) (i * 3 - 15000));

        // One version byte and 10000 samples of two bytes.
        ASSERT_EQ (bytes.getDataSize(), 20001u);
        auto reader = openStream (bytes.getMemoryBlock());
        const unsigned channels = version == 0 ? 2 : 1;

        EXPECT_EQ (reader->numChannels, channels);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->lengthInSamples, 10000 / channels);

        const auto back = readAll (*reader, 100, (int) (10000 / channels) - 100 + 10); // runs past the end

        // Frame 107 of a stereo file has its right sample at index 107 * 2 + 1 = 215, whose value
        // is 215 * 3 - 15000 = -14355. Raw files are scaled by 32768, compressed ones by 32767.
        for (unsigned c = 0; c < channels; ++c)
            EXPECT_EQ (back.getSample ((int) c, 7), (float) ((int) ((100 + 7) * channels + c) * 3 - 15000) / 32768.0f);

        EXPECT_EQ (back.getSample (0, back.getNumSamples() - 1), 0.0f);
    }

    // A mono file read straight into two channels fills only the first.
    juce::MemoryOutputStream mono;
    mono.writeByte (1);

    for (int i = 0; i < 64; ++i)
        mono.writeShort (1000);

    auto reader = openStream (mono.getMemoryBlock());
    std::vector<float> left (64, 9.0f), right (64, 9.0f);
    // The reader interface takes int pointers even in float mode, where the floats are written
    // into the same 32-bit slots; hence the casts.
    int* destinations[] = { reinterpret_cast<int*> (left.data()), reinterpret_cast<int*> (right.data()) };
    EXPECT_TRUE (reader->readSamples (destinations, 2, 0, 0, 64));
    EXPECT_EQ (left[5], 1000.0f / 32768.0f);
    // The 9 set beforehand shows that the second channel was not written, not even with zeros.
    EXPECT_EQ (right[5], 9.0f);
}

TEST (MulcFormat, SixteenBitOutputGivesTheToolkitsIntegerSamples)
{
    // Compressed and headerless files through the stream and the memory-mapped reader: in 16-bit
    // output mode readSamples gives v << 16 from the destination offset on, and a float read
    // through the toolkit converts that to the values a float-mode reader gives.
    ScopedTemporaryFolder folder;
    // Two full blocks and a partial third, 8492 samples.
    constexpr int numSamples = 2 * 4096 + 300;
    const auto material = makeDecayingSines (2, numSamples);

    juce::MemoryOutputStream raw;
    raw.writeByte (0);

    for (int i = 0; i < numSamples; ++i)
        for (int c = 0; c < 2; ++c)
            raw.writeShort (mulc::convertFloatToInt16 (material.getSample (c, i)));

    for (const auto& [name, bytes] : { std::pair<const char*, juce::MemoryBlock> ("compressed", writeMulc (material)),
                                       std::pair<const char*, juce::MemoryBlock> ("headerless", raw.getMemoryBlock()) })
    {
        const auto file = writeFile (folder.getChildFile (juce::String (name) + ".ch1"), bytes);
        auto stream = openStream (bytes);
        auto mapped = openMapped (file);
        ASSERT_NE (stream, nullptr);
        ASSERT_NE (mapped, nullptr);

        for (auto [reader, state] : { std::pair<juce::AudioFormatReader*, mulc::ReaderState*> (stream.get(), &stream->getReaderState()),
                                      std::pair<juce::AudioFormatReader*, mulc::ReaderState*> (mapped.get(), &mapped->getReaderState()) })
        {
            SCOPED_TRACE (juce::String (name) + (reader == stream.get() ? ", stream" : ", mapped"));
            // Has to be read before the switch to 16-bit output below, as it is the reference for
            // the converted values.
            const auto floats = readAll (*reader, 0, numSamples);

            // Both settings must change together: the state decides what readSamples writes, while
            // usesFloatingPointData tells the toolkit how to take it. With one of them left
            // behind, integers would be read as float bits or the other way round.
            state->setFloatOutput (false);
            reader->usesFloatingPointData = false;

            // Samples 4000 to 8399 cross the block edges at 4096 and 8192, so this read joins
            // three blocks.
            constexpr int offset = 3, start = 4000, count = 4400;
            std::vector<int> left (offset + count, 7), right (offset + count, 7);
            int* destinations[] = { left.data(), right.data() };
            EXPECT_TRUE (reader->readSamples (destinations, 2, offset, start, count));

            EXPECT_EQ (left[0], 7) << "nothing before the offset is touched";

            for (int i = 0; i < count; ++i)
            {
                // Multiplied and not shifted, because shifting a negative value left is undefined
                // before C++20. A sample of -2 becomes -131072.
                ASSERT_EQ (left[(size_t) (offset + i)], (int) mulc::convertFloatToInt16 (material.getSample (0, start + i)) * 65536) << i;
                ASSERT_EQ (right[(size_t) (offset + i)], (int) mulc::convertFloatToInt16 (material.getSample (1, start + i)) * 65536) << i;
            }

            const auto converted = readAll (*reader, 0, numSamples);

            // The toolkit turns v * 65536 into about v / 32768, while a compressed file's float
            // read gives v / 32767. At full scale the two differ by about 1 / 32768, just inside
            // the tolerance.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    ASSERT_NEAR (converted.getSample (c, i), floats.getSample (c, i), 1.0f / 32767.0f) << c << "/" << i;
        }
    }
}

TEST (MulcFormat, WriterFinalisesOnceAndRefusesLaterWrites)
{
    mulc::TovelLosslessAudioFormat format;
    juce::MemoryBlock bytes;
    // The writer takes ownership of the stream. The raw pointer is kept for flushing and may not
    // be used once the writer is reset.
    auto* out = new juce::MemoryOutputStream (bytes, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 1, 16, {}, 0));
    const auto tones = makeDecayingSines (1, 5000);

    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tones, 0, 5000));
    ASSERT_TRUE (writer->flush());
    // A memory stream keeps spare room at the end of its block and trims it on flush; without this
    // call the size read next could be too large.
    out->flush();
    const auto size = bytes.getSize();

    // A second flush reports success but must add nothing, neither another header nor another
    // block.
    EXPECT_TRUE (writer->flush());
    out->flush();
    EXPECT_EQ (bytes.getSize(), size);

    EXPECT_FALSE (writer->writeFromAudioSampleBuffer (tones, 0, 100)) << "a finished file takes no more blocks";
    writer.reset();
    EXPECT_EQ (bytes.getSize(), size);

    // A writer that is not made leaves the stream to the caller, as the toolkit's formats do.
    auto unused = std::make_unique<juce::MemoryOutputStream>();
    // Three channels are refused. The stream stays with the unique_ptr; if the format had deleted
    // it, it would be deleted twice.
    EXPECT_EQ (format.createWriterFor (unused.get(), 44100.0, 3, 16, {}, 0), nullptr);
}

TEST (MulcFormat, FailingOutputLeavesTheWriterUnfinalised)
{
    const auto tones = makeDecayingSines (2, 9000);
    mulc::TovelLosslessAudioFormat format;
    // The same check-word source that writeMulc uses; without it the comparison of whole files at
    // the end could not hold.
    format.setRandomSource (fixedRandomSource());
    auto* out = new FlakyOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 2, 16, {}, 0));
    auto& mulcWriter = static_cast<mulc::TovelLosslessAudioFormatWriter&> (*writer);

    // Succeeds although the output refuses all data: the writer holds the encoded blocks back
    // until flush.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tones, 0, 9000));
    EXPECT_FALSE (writer->flush());
    EXPECT_FALSE (mulcWriter.isFinalised());

    // Once the output works, the retry writes the whole file from its start.
    out->failing = false;
    EXPECT_TRUE (writer->flush());
    EXPECT_TRUE (mulcWriter.isFinalised());
    // Compares the whole file, so bytes left by the failed attempt, or blocks written twice, would
    // show.
    EXPECT_EQ (out->sink.getMemoryBlock(), writeMulc (tones));
}

TEST (MulcFormat, WriterBuffersLargeFilesInATemporaryFileWithTheSameBytes)
{
    const auto tones = makeDecayingSines (2, 9000);
    velmora::test::ScopedTemporaryFolder folder;
    const auto target = folder.getChildFile ("Large.ch1");

    mulc::TovelLosslessAudioFormat format;
    format.setRandomSource (fixedRandomSource());
    juce::MemoryBlock bytes;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, 16, {}, 0));
    auto& mulcWriter = static_cast<mulc::TovelLosslessAudioFormatWriter&> (*writer);

    // Has to come before the first samples, since the place of the buffer cannot change once data
    // is in it.
    ASSERT_TRUE (mulcWriter.useTemporaryFile (target));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tones, 0, 9000));
    EXPECT_FALSE (mulcWriter.useTemporaryFile (target)) << "not once data is buffered";
    // The one file is the buffer. The target lends its location but is not created, because the
    // output goes to memory.
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 1) << "the buffer lies next to the target";

    ASSERT_TRUE (writer->flush());
    // Destroying the writer also ends its memory stream, which trims bytes to the written size for
    // the comparison below.
    writer.reset();
    EXPECT_EQ (bytes, writeMulc (tones));
    EXPECT_EQ (folder.getFolder().getNumberOfChildFiles (juce::File::findFiles), 0) << "the buffer is removed";
}

TEST (MulcFormat, ReadersAgreeAcrossBlockEdges)
{
    ScopedTemporaryFolder folder;
    const auto material = makeDecayingSines (2, 14000, 44100.0, 9);
    const auto bytes = writeMulc (material);
    const auto file = writeFile (folder.getChildFile ("material.ch1"), bytes);

    auto stream = openStream (bytes);
    auto mapped = openMapped (file);
    ASSERT_NE (mapped, nullptr);
    // 14000 samples need four blocks, and the mapped range and the length count them whole: 4 *
    // 4096 = 16384.
    EXPECT_EQ (mapped->getMappedSection(), juce::Range<juce::int64> (0, 16384));
    EXPECT_EQ (mapped->lengthInSamples, 16384);

    const juce::int64 subStart = 5000, subLength = 6000;
    // Works on the mapped reader it is given a pointer to, so that reader must outlive it. Sample
    // 0 of the section is sample 5000 of the file.
    mulc::MulcSubSectionReader subsection (mapped.get(), subStart, subLength);
    EXPECT_EQ (subsection.lengthInSamples, subLength);

    struct Read
    {
        juce::int64 start;
        int count;
    };

    // The ranges cover two samples across an edge, one exact block, starts before the file and
    // ends past it. The last two follow on from each other: one sample at 100, then 4095 from 101
    // on.
    const Read reads[] = { { 0, 100 }, { 4000, 200 }, { 4095, 2 }, { 4096, 4096 }, { 8000, 5000 }, { -100, 300 }, { 13000, 5000 }, { 16380, 100 }, { 100, 1 }, { 101, 4095 } };

    for (const auto& r : reads)
    {
        const auto fromStream = readAll (*stream, r.start, r.count);
        const auto fromMapped = readAll (*mapped, r.start, r.count);
        const auto fromSection = readAll (subsection, r.start, r.count);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < r.count; ++i)
            {
                const auto index = r.start + i;
                ASSERT_EQ (fromStream.getSample (c, i), expectedSample (material, c, index)) << "stream " << r.start << "+" << i;
                ASSERT_EQ (fromMapped.getSample (c, i), fromStream.getSample (c, i)) << "mapped " << r.start << "+" << i;

                // The same start counts from the section's own beginning here. A read from -100
                // gives zeros first and not samples 4900 to 4999, and one from 8000 lies wholly
                // past the section's 6000 samples.
                const float inSection = (index >= 0 && index < subLength) ? expectedSample (material, c, index + subStart) : 0.0f;
                ASSERT_EQ (fromSection.getSample (c, i), inSection) << "section " << r.start << "+" << i;
            }
        }
    }

    // 16-bit reads into a hybrid buffer at an offset, with a start before the file.
    tovel::HybridSampleBuffer ints (false, 2, 400);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 400; ++i)
            *static_cast<int16_t*> (ints.getWritePointer (c, i)) = 77;

    // 300 samples go to positions 10 to 309: the first 100 lie before the file and become zeros,
    // the other 200 are material samples 0 to 199. Positions 9 and 310 must keep their 77.
    ASSERT_TRUE (mapped->getReaderState().readIntoSampleBuffer (ints, 2, 10, -100, 300));

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (int16At (ints, c, 9), 77);

        for (int i = 10; i < 110; ++i)
            ASSERT_EQ (int16At (ints, c, i), 0) << i;

        for (int i = 110; i < 310; ++i)
            ASSERT_EQ (int16At (ints, c, i), mulc::convertFloatToInt16 (material.getSample (c, i - 110))) << i;

        EXPECT_EQ (int16At (ints, c, 310), 77);
    }

    // A sub-section read past its end gives zeros there, not the next sample of the monolith.
    tovel::HybridSampleBuffer tail (false, 2, 2000);
    ASSERT_TRUE (subsection.readIntoSampleBuffer (tail, 0, subLength - 500, 2000));

    for (int i = 0; i < 2000; ++i)
    {
        // The section ends at sample 11000 while the material goes on to 14000, so a read that ran
        // on would bring up real samples here.
        const int16_t expected = i < 500 ? mulc::convertFloatToInt16 (material.getSample (1, (int) (subStart + subLength - 500 + i))) : 0;
        ASSERT_EQ (int16At (tail, 1, i), expected) << i;
    }
}

TEST (MulcFormat, RegisteredLastItLeavesOtherFormatsTheirStreams)
{
    ScopedTemporaryFolder folder;
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    // Formats are tried in the order they were registered, so the basic ones see a stream first.
    // The manager owns the format passed to it.
    manager.registerFormat (new mulc::TovelLosslessAudioFormat(), false);

    const auto tones = makeDecayingSines (2, 3000);

    auto encodeWith = [&] (juce::AudioFormat& format) {
        juce::MemoryBlock bytes;
        {
            // The inner scope ends the writer before bytes is returned, because a file is not
            // complete until its writer has been destroyed.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (tones, 0, 3000);
        }
        return bytes;
    };

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;

    for (auto [bytes, name] : { std::pair (encodeWith (wav), "WAV file"), std::pair (encodeWith (flac), "FLAC file"), std::pair (writeMulc (tones), "MULC") })
    {
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, true)));
        ASSERT_NE (reader, nullptr) << name;
        EXPECT_EQ (reader->getFormatName(), name);
    }

    for (auto fileName : { "one.mulc", "Piano_Close.ch3" })
    {
        const auto file = writeFile (folder.getChildFile (fileName), writeMulc (tones));
        std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));
        ASSERT_NE (reader, nullptr) << fileName;
        EXPECT_EQ (reader->getFormatName(), "MULC") << fileName;
        EXPECT_EQ (reader->numChannels, 2u);
    }

    mulc::TovelLosslessAudioFormat format;
    EXPECT_FALSE (format.canHandleFile (juce::File ("/x/a.wav")));
    // The extension is compared with its case, so an upper-case MULC is refused; ch may be
    // followed by more than one digit.
    EXPECT_FALSE (format.canHandleFile (juce::File ("/x/a.MULC")));
    EXPECT_TRUE (format.canHandleFile (juce::File ("/x/a.ch12")));
}

TEST (MulcFormat, MissingFileGivesNoMappedReader)
{
    mulc::TovelLosslessAudioFormat format;
    EXPECT_EQ (format.createMemoryMappedReader (juce::File ("/nonexistent/velmora/none.ch1")), nullptr);
}

TEST (MulcFormat, SoxWavRoundTripsSampleIdentical)
{
#ifndef VELMORA_MULC_FIXTURE_TOOL
    GTEST_SKIP() << "fixture tool not built";
#else
    ScopedTemporaryFolder folder;
    const auto source = folder.getChildFile ("sox.wav");
    const auto decoded = folder.getChildFile ("back.wav");

    juce::ChildProcess sox;

    if (! sox.start (juce::StringArray { "sox", "-n", "-r", "44100", "-b", "16", "-c", "2", source.getFullPathName(),
                                         "synth", "1.2", "pluck", "220", "pluck", "331", "gain", "-1" }))
        GTEST_SKIP() << "sox is not installed";

    sox.waitForProcessToFinish (10000);
    ASSERT_TRUE (source.existsAsFile());

    // The list is taken by value, so putting the tool's path in front does not alter the caller's
    // arguments.
    auto run = [] (juce::StringArray args) {
        args.insert (0, VELMORA_MULC_FIXTURE_TOOL);
        juce::ChildProcess tool;
        EXPECT_TRUE (tool.start (args));
        const auto output = tool.readAllProcessOutput();
        EXPECT_EQ (tool.getExitCode(), 0u) << output;
    };

    run ({ "encode", "--out", folder.getFolder().getFullPathName(), source.getFullPathName() });
    // 1.2 seconds at 44100 Hz are 52920 samples, but the encoded file holds 13 whole blocks, 53248
    // samples. The length tells the tool to drop the 328 samples of padding.
    run ({ "decode", folder.getChildFile ("sox.mulc").getFullPathName(), decoded.getFullPathName(), "--length", "52920" });

    juce::WavAudioFormat wav;
    auto readInts = [&] (const juce::File& f) {
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (f.createInputStream().release(), true));
        std::vector<int> data;

        if (reader == nullptr)
            return data;

        const int n = (int) reader->lengthInSamples;
        data.resize ((size_t) n * 2);
        // The samples are kept channel after channel: the first n values are the left channel, the
        // next n the right one. The null ends the list of destinations.
        int* channels[] = { data.data(), data.data() + n, nullptr };
        reader->read (channels, 2, 0, n, false);
        return data;
    };

    const auto original = readInts (source);
    ASSERT_EQ (original.size(), 52920u * 2);
    EXPECT_EQ (readInts (decoded), original);
#endif
}

TEST (MulcFormat, ToolsCarryFullScaleSixteenBitRecordingsOverExactly)
{
#if ! defined(VELMORA_MULC_FIXTURE_TOOL) || ! defined(VELMORA_DEMO_SAMPLES_TOOL)
    GTEST_SKIP() << "tools not built";
#else
    // Both tools that turn 16-bit WAVs into mulc files get full-scale random content with a few
    // -32768 in it: every sample comes back identical but those, which the format's range
    // cannot hold (they read -32767), and each tool says it met them.
    ScopedTemporaryFolder folder;
    std::mt19937 rng (16);
    // Leaves out -32768, so the positions listed in minimumAt are the only ones with it and the
    // tools' count can be checked exactly.
    std::uniform_int_distribution<int> anyValue (-32767, 32767);

    auto makeRecording = [&] (const juce::File& file, int numFrames, std::vector<int> minimumAt) {
        std::vector<std::vector<int>> values (2, std::vector<int> ((size_t) numFrames));

        for (auto& channel : values)
            for (auto& v : channel)
                v = anyValue (rng);

        // Even positions go to the left channel and odd ones to the right: 4000 is set on the
        // left, 7 and 19999 on the right.
        for (int i : minimumAt)
            values[(size_t) (i % 2)][(size_t) i] = -32768;

        std::vector<int> shifted ((size_t) numFrames * 2);
        const int* channels[] = { shifted.data(), shifted.data() + numFrames, nullptr };

        // The WAV writer expects samples in the upper half of a 32-bit integer. -32768 * 65536 is
        // exactly the lowest int, so nothing overflows.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numFrames; ++i)
                shifted[(size_t) (c * numFrames + i)] = values[(size_t) c][(size_t) i] * 65536;

        juce::WavAudioFormat wav;
        // A file output stream adds to an existing file, so an earlier one has to go first.
        file.deleteFile();
        auto out = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, 2, 16, {}, 0));
        EXPECT_NE (writer, nullptr);
        // The writer owns the stream from here on; letting go of it keeps it from being deleted
        // twice.
        out.release();
        EXPECT_TRUE (writer->write (channels, numFrames));
        return values;
    };

    auto run = [] (juce::StringArray args) {
        juce::ChildProcess tool;
        EXPECT_TRUE (tool.start (args));
        const auto output = tool.readAllProcessOutput();
        EXPECT_EQ (tool.getExitCode(), 0u) << output;
        return output;
    };

    // The 16-bit values of a mulc file, as the engine's own 16-bit read gives them.
    auto readBack = [] (const juce::File& file, juce::int64 start, int numFrames) {
        mulc::TovelLosslessAudioFormat format;
        std::unique_ptr<mulc::TovelLosslessAudioFormatReader> reader (
            static_cast<mulc::TovelLosslessAudioFormatReader*> (format.createReaderFor (file.createInputStream().release(), true)));
        std::vector<std::vector<int>> values (2);

        if (reader == nullptr)
            return values;

        tovel::HybridSampleBuffer decoded (false, 2, numFrames);
        EXPECT_TRUE (reader->getReaderState().readIntoSampleBuffer (decoded, 2, 0, start, numFrames));
        decoded.flushNormalisationInfo();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numFrames; ++i)
                values[(size_t) c].push_back (*static_cast<const int16_t*> (decoded.getReadPointer (c, i)));

        return values;
    };

    auto expectIdentical = [] (const std::vector<std::vector<int>>& original, int from, const std::vector<std::vector<int>>& back) {
        ASSERT_EQ (back.size(), 2u);

        // The lower bound turns an original -32768 into the -32767 the format stores and leaves
        // other values as they are. The from offset lines up a take that starts later in the
        // recording.
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < back[c].size(); ++i)
                ASSERT_EQ (back[c][i], std::max (-32767, original[c][(size_t) from + i])) << "channel " << c << ", sample " << i;
    };

    {
        SCOPED_TRACE ("fixture tool");
        const auto recording = folder.getChildFile ("full.wav");
        const auto original = makeRecording (recording, 20000, { 7, 4000, 19999 });
        const auto output = run ({ VELMORA_MULC_FIXTURE_TOOL, "encode", "--out", folder.getFolder().getFullPathName(), recording.getFullPathName() });
        EXPECT_TRUE (output.contains ("3 samples at -32768 are stored as -32767")) << output;
        expectIdentical (original, 0, readBack (folder.getChildFile ("full.mulc"), 0, 20000));
    }

    {
        SCOPED_TRACE ("demo samples tool");

        // The first two takes of the demo map: each take is the start of its slot in the render,
        // faded over its last quarter second.
        auto map = juce::parseXML (juce::File (VELMORA_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("data/instrument/SampleMaps/DemoPiano.xml"));
        ASSERT_NE (map, nullptr);

        // The elements after a removed one move up, so deleting index 2 again and again leaves the
        // first two.
        while (map->getNumChildElements() > 2)
            map->removeChildElement (map->getChildElement (2), true);

        const auto mapFile = folder.getChildFile ("two.xml");
        ASSERT_TRUE (map->writeTo (mapFile));

        // At 44100 Hz these are 3 seconds and a quarter of a second.
        constexpr int slotLength = 132300, fadeLength = 11025;
        const int takeLength = map->getChildElement (0)->getIntAttribute ("MonolithLength");
        const auto secondOffset = map->getChildElement (1)->getStringAttribute ("MonolithOffset").getLargeIntValue();
        const auto recording = folder.getChildFile ("takes.wav");
        // The recording ends with the second take, not with a full second slot. The last position
        // puts a -32768 at the fourth frame of that take.
        const auto original = makeRecording (recording, slotLength + takeLength, { 11, 50000, slotLength + 3 });

        const auto output = run ({ VELMORA_DEMO_SAMPLES_TOOL, "monolith", mapFile.getFullPathName(), recording.getFullPathName(),
                                   folder.getChildFile ("demo").getFullPathName() });
        EXPECT_TRUE (output.contains ("3 samples at -32768 are stored as -32767")) << output;

        const auto monolith = folder.getChildFile ("demo/DemoPiano.ch1");
        // The faded tail is left out, because its samples no longer match the recording.
        expectIdentical (original, 0, readBack (monolith, 0, takeLength - fadeLength));
        // The second take starts at slotLength in the recording but at the map's MonolithOffset in
        // the monolith, so the two sides need different starting points.
        expectIdentical (original, slotLength, readBack (monolith, secondOffset, takeLength - fadeLength));
    }
#endif
}

TEST (MulcFormat, DamagedFilesReadAsSilencePastTheDamage)
{
    ScopedTemporaryFolder folder;
    const auto material = makeDecayingSines (2, 5 * 4096, 44100.0, 3);
    const auto bytes = writeMulc (material);
    auto probe = openStream (bytes);
    // A reference into the probe's state, so the probe has to stay alive while the header is in
    // use. It was opened on the intact bytes and gives the true offsets.
    const auto& header = probe->getReaderState().getHeader();

    // Cut the file in the middle of block 2.
    const auto cut = (size_t) (header.headerSize + header.blockOffsets[2] + 1000);
    const juce::MemoryBlock truncated (bytes.getData(), cut);
    const auto file = writeFile (folder.getChildFile ("cut.ch1"), truncated);

    auto stream = openStream (truncated);
    auto mapped = openMapped (file);

    for (juce::AudioFormatReader* reader : { (juce::AudioFormatReader*) stream.get(), (juce::AudioFormatReader*) mapped.get() })
    {
        const auto back = readAll (*reader, 0, 5 * 4096);

        for (int c = 0; c < 2; ++c)
        {
            // Blocks 0 and 1 lie before the cut and must be exact; 3 and 4 are gone and must be
            // silent. Block 2 was cut in its middle and is left unchecked.
            for (int i = 0; i < 2 * 4096; ++i)
                ASSERT_EQ (back.getSample (c, i), expectedSample (material, c, i)) << i;

            for (int i = 3 * 4096; i < 5 * 4096; ++i)
                ASSERT_EQ (back.getSample (c, i), 0.0f) << i;
        }
    }

    EXPECT_TRUE (stream->getLastError().failed());
    EXPECT_TRUE (mapped->getLastError().failed());
    // The reads went on to block 4, yet the message must still name block 2, where the damage
    // starts.
    EXPECT_TRUE (stream->getLastError().getErrorMessage().contains ("block 2"));
}

TEST (MulcFormat, RandomlyDamagedFilesNeverReadOutOfBounds)
{
    // Meant for the ASan+UBSan build; elsewhere it still checks for hangs and garbage floats.
    ScopedTemporaryFolder folder;
    juce::AudioBuffer<float> material (2, 3 * 4096 + 500);
    const auto tones = makeDecayingSines (2, material.getNumSamples());
    const auto noise = makeNoise (2, material.getNumSamples(), 1.0f);

    // Gives the blocks different content: tones in the first, full-scale noise in the second and
    // silence after that, so the damage can hit differently encoded data.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < material.getNumSamples(); ++i)
            material.setSample (c, i, i < 4096 ? tones.getSample (c, i) : (i < 8192 ? noise.getSample (c, i) : 0.0f));

    const auto clean = writeMulc (material);
    // The fixed seed makes a failing iteration come back on the next run.
    std::mt19937 rng (99);
    const auto file = folder.getChildFile ("fuzz.ch1");

    for (int iteration = 0; iteration < 300; ++iteration)
    {
        juce::MemoryBlock damaged (clean);
        auto* b = static_cast<uint8_t*> (damaged.getData());

        // About a quarter of the files are cut at a random length. The others get one to six
        // changed bytes; the limit is drawn again on each pass, so small numbers are more
        // frequent. The XOR value is not 0, so a single hit really changes its byte.
        if (rng() % 4 == 0)
            damaged.setSize (rng() % clean.getSize());
        else
            for (int k = 0; k < 1 + (int) (rng() % 6); ++k)
                b[rng() % damaged.getSize()] ^= (uint8_t) (1 + rng() % 255);

        writeFile (file, damaged);
        auto stream = openStream (damaged);
        auto mapped = openMapped (file);

        for (juce::AudioFormatReader* reader : { (juce::AudioFormatReader*) stream.get(), (juce::AudioFormatReader*) mapped.get() })
        {
            // A damaged header may leave no reader or one without channels; that is an accepted
            // outcome with nothing to read.
            if (reader == nullptr || reader->numChannels == 0)
                continue;

            for (int r = 0; r < 3; ++r)
            {
                // Starts run from -100 to 19899 while the intact file has 16384 samples, so reads
                // begin before it, inside it and past its end.
                const auto start = (juce::int64) (rng() % 20000) - 100;
                const int count = 1 + (int) (rng() % 9000);
                const auto back = readAll (*reader, start, count);

                for (int c = 0; c < back.getNumChannels(); ++c)
                    for (int i = 0; i < count; ++i)
                        ASSERT_TRUE (std::isfinite (back.getSample (c, i)));
            }
        }
    }
}

TEST (MulcFormat, HeaderlessSubSectionsCopyRawFrames)
{
    ScopedTemporaryFolder folder;
    juce::MemoryOutputStream bytes;
    bytes.writeByte (0); // stereo

    // Left counts up and right counts down, so swapped channels or a shift by one frame would show
    // in the values.
    for (int i = 0; i < 1000; ++i)
    {
        bytes.writeShort ((short) i);
        bytes.writeShort ((short) -i);
    }

    const auto file = writeFile (folder.getChildFile ("raw.ch1"), bytes.getMemoryBlock());
    auto stream = openStream (bytes.getMemoryBlock());
    auto mapped = openMapped (file);
    ASSERT_NE (mapped, nullptr);
    EXPECT_EQ (mapped->getMappedSection(), juce::Range<juce::int64> (0, 1000));

    for (juce::AudioFormatReader* source : { (juce::AudioFormatReader*) stream.get(), (juce::AudioFormatReader*) mapped.get() })
    {
        mulc::MulcSubSectionReader section (source, 100, 50);
        EXPECT_TRUE (section.isHeaderless());

        tovel::HybridSampleBuffer destination (false, 2, 80);
        // Five frames before the section, its 50 frames, and 25 past its end: positions 5 to 54
        // hold source frames 100 to 149, the rest zeros, although the source has frames on both
        // sides.
        ASSERT_TRUE (section.readIntoSampleBuffer (destination, 0, -5, 80));

        for (int i = 0; i < 80; ++i)
        {
            const int frame = i - 5;
            const bool inside = frame >= 0 && frame < 50;
            ASSERT_EQ (int16At (destination, 0, i), inside ? 100 + frame : 0) << i;
            ASSERT_EQ (int16At (destination, 1, i), inside ? -(100 + frame) : 0) << i;
        }
    }
}

TEST (MulcFormat, VersionTwoBlocksCarryNoAmounts)
{
    // A version-2 file is a version-3 file without the four amount bytes in front of each block.
    const auto material = makeDecayingSines (1, 10000, 44100.0, 6);
    const auto blocks = encode (material);
    ASSERT_EQ (blocks.table.size(), 3u);

    juce::MemoryOutputStream data;
    std::vector<uint32_t> table;

    for (size_t b = 0; b < blocks.table.size(); ++b)
    {
        // Skips the four amount bytes. The block then runs to the start of the next one or, for
        // the last block, to the end of the data.
        const size_t from = blocks.table[b] + 4;
        const size_t to = b + 1 < blocks.table.size() ? blocks.table[b + 1] : blocks.data.getSize();
        // Taken before the block is written, so it is the block's start in the shortened data.
        // Each earlier block lost four bytes, which moves the third offset back by 8.
        table.push_back ((uint32_t) data.getDataSize());
        data.write (static_cast<const char*> (blocks.data.getData()) + from, to - from);
    }

    juce::MemoryOutputStream file;
    mulc::FileHeader header;
    header.version = 2;
    header.flagB = 0x05; // mono, 44100
    header.numBlocks = 3;
    header.blockOffsets = table;
    ASSERT_TRUE (header.write (file, fixedRandomSource()));
    file << data.getMemoryBlock();

    auto reader = openStream (file.getMemoryBlock());
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 12288);

    // Starts near the end of the first block and stops exactly at the end of the third, 4000 +
    // 8288 = 12288. From sample 10000 on the padding is expected as zeros.
    const auto back = readAll (*reader, 4000, 8288);

    for (int i = 0; i < 8288; ++i)
        ASSERT_EQ (back.getSample (0, i), expectedSample (material, 0, 4000 + i)) << i;
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
// Another program cutting a mapped file short (a sync tool, a re-export) leaves pages the mapping
// can no longer fault in: a read of them would kill the host's reading thread with SIGBUS.
TEST (MulcFormat, MappedFilesCutShortOnDiskRefuseReadsInsteadOfFaulting)
{
    ScopedTemporaryFolder folder;
    const auto material = makeDecayingSines (2, 6 * 4096, 44100.0, 5);

    juce::MemoryOutputStream raw;
    raw.writeByte (0); // headerless stereo

    for (int i = 0; i < 6 * 4096; ++i)
    {
        // The mask keeps values between 0 and 16383, so the negated right channel fits into 16
        // bits as well.
        raw.writeShort ((short) (i & 0x3fff));
        raw.writeShort ((short) -(i & 0x3fff));
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    for (const auto& c : { Case { "compressed.ch1", writeMulc (material) }, Case { "raw.ch1", raw.getMemoryBlock() } })
    {
        SCOPED_TRACE (c.name);
        const auto file = writeFile (folder.getChildFile (c.name), c.bytes);
        auto mapped = openMapped (file);
        ASSERT_NE (mapped, nullptr);
        const auto length = (int) mapped->lengthInSamples;
        ASSERT_EQ (length, 6 * 4096);

        // Read through once, so the pages are resident before the cut.
        const auto before = readAll (*mapped, 0, length);
        // The second half must hold sound before the cut, or the silence found there later would
        // prove nothing.
        EXPECT_NE (before.getMagnitude (0, length / 2, length / 2), 0.0f);
        EXPECT_TRUE (mapped->isMappingBacked());

        // Shortens the file in place while it is mapped, leaving a third of it. The reader's
        // mapping still has the old size.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (c.bytes.getSize() / 3)), 0);
        EXPECT_FALSE (mapped->isMappingBacked());

        juce::AudioBuffer<float> out (2, 4096);
        out.clear();
        // A mark in the cleared buffer: the magnitude of 0 checked below shows that a refused read
        // still clears its destination.
        out.setSample (0, 0, 5.0f);
        EXPECT_FALSE (mapped->read (&out, 0, 4096, length - 4096, true, true));
        EXPECT_EQ (out.getMagnitude (0, 4096), 0.0f);

        // Covers the second half of the file, wholly past the cut at one third; the read below
        // asks for its last 512 samples.
        mulc::MulcSubSectionReader section (mapped.get(), length / 2, length / 2);
        tovel::HybridSampleBuffer destination (false, 2, 512);
        EXPECT_FALSE (section.readIntoSampleBuffer (destination, 0, length / 2 - 512, 512));

        if (section.isHeaderless())
        {
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (int16At (destination, 0, i), 0) << i;
        }
    }
}
#endif
