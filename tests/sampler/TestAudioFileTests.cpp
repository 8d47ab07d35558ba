/*
 * Sends audio buffers through tovel::dumpBufferAsWav and tovel::loadTestAudioFile and pins down
 * what both give back on success and on failure. The loader fills a buffer and a speed through its
 * reference arguments, so the tests check those next to the returned result: a refused file must
 * leave zero samples behind. The writer is checked by reading its output again and by counting
 * what lies in the folder afterwards. Tests that create files do so inside a TemporaryFolder of
 * their own, which keeps those counts exact.
 */
#include "sampler/TestAudioFile.h"
#include "support/AudioFixtures.h"
#include "support/FileSizeLimit.h"
#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The destructor also runs when a failing ASSERT returns early from a test, so the folder goes
// away on that path too.
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    // The Uuid gives each instance its own path, so runs side by side don't see each other's
    // files. The member is initialised before the constructor's body, which creates the folder
    // from it.
    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("test-audio-" + juce::Uuid().toString()) };
};

} // namespace

TEST (TestAudioFile, AWrittenBufferReadsBackWithItsChannelsAt16Bits)
{
    TemporaryFolder t;
    juce::AudioBuffer<float> written (3, 1000);

    // Each channel gets its own frequency, so swapped or duplicated channels would show up. The
    // peak of 0.9 stays below full scale, where clipping could alter samples.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            written.setSample (c, i, 0.9f * std::sin (0.01f * (float) (i * (c + 1))));

    const auto file = t.folder.getChildFile ("out.wav");
    ASSERT_TRUE (tovel::dumpBufferAsWav (written, file).wasOk());

    juce::AudioBuffer<float> read;
    double speed = 0.0;
    ASSERT_TRUE (tovel::loadTestAudioFile (file, read, speed).wasOk());
    EXPECT_GT (speed, 0.0);
    ASSERT_EQ (read.getNumChannels(), 3);
    ASSERT_EQ (read.getNumSamples(), 1000);

    // The tolerance is one step of a 16-bit sample, the most that rounding may cost here.
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (read.getSample (c, i), written.getSample (c, i), 1.0f / 32768.0f) << c << " " << i;

    juce::WavAudioFormat wav;
    // The reader takes ownership of the released stream; the true argument has the stream deleted
    // if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    // Nothing but the file is left in the folder, and a folder that isn't there is an error.
    EXPECT_EQ (t.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_TRUE (tovel::dumpBufferAsWav (written, t.folder.getChildFile ("no").getChildFile ("x.wav")).failed());
}

TEST (TestAudioFile, MissingAndUnreadableFilesFailWithTheirMessages)
{
    TemporaryFolder t;
    const auto missing = t.folder.getChildFile ("missing.wav");
    const auto garbage = t.folder.getChildFile ("garbage.wav");
    ASSERT_TRUE (garbage.replaceWithText ("RIFF but not really a wave file"));

    // The buffer starts with 10 samples and the speed at 1.0, so the checks below pass only if a
    // failed load resets them.
    juce::AudioBuffer<float> read (1, 10);
    double speed = 1.0;
    auto result = tovel::loadTestAudioFile (missing, read, speed);
    EXPECT_EQ (result.getErrorMessage(), "File " + missing.getFullPathName() + " does not exist");
    EXPECT_EQ (read.getNumSamples(), 0);

    result = tovel::loadTestAudioFile (garbage, read, speed);
    EXPECT_EQ (result.getErrorMessage(), "File garbage.wav can not be opened");
    EXPECT_EQ (speed, 0.0);
}

TEST (TestAudioFile, PathsThatAreNoRegularFileFailAtOnce)
{
    velmora::test::NonRegularFiles files;

    for (auto& [what, path] : files.paths())
    {
        // The structured bindings are copied through init-captures, because C++17 doesn't let a
        // lambda capture them directly.
        files.expectReturns (what, [&, path = path, what = what] {
            juce::AudioBuffer<float> read;
            double speed = 0.0;
            EXPECT_TRUE (tovel::loadTestAudioFile (path, read, speed).failed()) << what;
            EXPECT_EQ (read.getNumSamples(), 0) << what;
        });
    }
}

TEST (TestAudioFile, AWriteCutShortByAFullDiskFailsAndLeavesTheOldFile)
{
    TemporaryFolder t;
    const auto file = t.folder.getChildFile ("out.wav");
    // One channel of 50 samples is 100 bytes of 16-bit audio, written before the size limit
    // exists.
    const auto old = velmora::test::makeSlowSine (1, 50);
    ASSERT_TRUE (tovel::dumpBufferAsWav (old, file).wasOk());
    const auto oldSize = file.getSize();

    // Sizes that stay in the stream's buffer until it is closed, and sizes that reach the disk
    // while the samples are written.
    for (const int numSamples : { 400, 40000 })
    {
        {
            // Two 16-bit channels make 1600 bytes of audio for 400 samples and 160000 bytes for
            // 40000. The inner block ends the limit before the folder is inspected.
            velmora::test::ScopedFileSizeLimit limit (500);
            EXPECT_TRUE (tovel::dumpBufferAsWav (velmora::test::makeSlowSine (2, numSamples), file).failed()) << numSamples;
        }

        EXPECT_EQ (file.getSize(), oldSize) << numSamples;
        // A count of 1 means that the failed write left no partial or temporary file next to the
        // old one.
        EXPECT_EQ (t.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << numSamples;
    }
}

TEST (TestAudioFile, HeadersThatLieAreRefusedBeforeAnythingIsAllocated)
{
    TemporaryFolder t;

    struct Case
    {
        const char* name;
        int channels, rate, bits;
        // Unsigned, because 0xfffffff0 doesn't fit in a signed 32-bit int.
        juce::uint32 claimedBytes;
        int actualBytes;
        juce::String message;
    };

    // A PCM file of the given header; the data chunk says claimedBytes, actualBytes follow.
    const auto wav = [] (const Case& c) {
        juce::MemoryOutputStream out;
        const auto frameBytes = c.channels * c.bits / 8;
        out.write ("RIFF", 4);
        // The RIFF size is honest: 4 bytes for WAVE, 24 for the format chunk and 8 for the data
        // chunk's header make 36, plus the audio. Only the data chunk's own size can lie.
        out.writeInt (36 + c.actualBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) c.channels);
        out.writeInt (c.rate);
        out.writeInt (c.rate * frameBytes);
        out.writeShort ((short) frameBytes);
        out.writeShort ((short) c.bits);
        out.write ("data", 4);
        out.writeInt ((int) c.claimedBytes);
        out.writeRepeatedByte (1, (size_t) c.actualBytes);
        return out.getMemoryBlock();
    };

    // "beyond.wav" claims 4294967280 bytes, or 2147483640 mono frames, which still fits in an int.
    // "wide.wav" has 510-byte frames, so its claim comes to 4210752 frames in 255 channels, about
    // 4 GB as floats, while only 4 frames follow. "empty_data.wav" is the valid case: its empty
    // message stands for success with no samples.
    const Case cases[] = {
        { "zero_channels.wav", 0, 44100, 16, 100, 100, "File zero_channels.wav can not be opened" },
        { "zero_rate.wav", 1, 0, 16, 100, 100, "File zero_rate.wav can not be opened" },
        { "zero_bits.wav", 1, 44100, 0, 100, 100, "File zero_bits.wav can not be opened" },
        { "beyond.wav", 1, 44100, 16, 0xfffffff0, 100, "File beyond.wav is too long" },
        { "wide.wav", 255, 44100, 16, 0x7ffffff0, 2040, "File wide.wav is too long" },
        { "empty_data.wav", 2, 48000, 24, 0, 0, "" },
    };

    for (auto& c : cases)
    {
        const auto file = t.folder.getChildFile (c.name);
        const auto bytes = wav (c);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        juce::AudioBuffer<float> read;
        double speed = 0.0;
        const auto result = tovel::loadTestAudioFile (file, read, speed);
        EXPECT_EQ (result.getErrorMessage(), c.message) << c.name;
        EXPECT_EQ (read.getNumSamples(), 0) << c.name;
    }

    for (auto* name : { "empty.wav", "text.wav" })
    {
        const auto file = t.folder.getChildFile (name);
        // create() leaves a file of zero bytes, so one name tests no content at all and the other
        // content without any header.
        ASSERT_TRUE (juce::String (name) == "empty.wav" ? file.create().wasOk() : file.replaceWithText ("no audio at all"));
        juce::AudioBuffer<float> read;
        double speed = 0.0;
        EXPECT_EQ (tovel::loadTestAudioFile (file, read, speed).getErrorMessage(), "File " + juce::String (name) + " can not be opened");
    }
}
