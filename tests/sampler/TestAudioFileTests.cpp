#include "sampler/TestAudioFile.h"
#include "support/FileSizeLimit.h"
#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("test-audio-" + juce::Uuid().toString()) };
};

juce::AudioBuffer<float> ramp (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i + 7 * c)));

    return b;
}
} // namespace

TEST (TestAudioFile, AWrittenBufferReadsBackWithItsChannelsAt16Bits)
{
    TemporaryFolder t;
    juce::AudioBuffer<float> written (3, 1000);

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

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 1000; ++i)
            ASSERT_NEAR (read.getSample (c, i), written.getSample (c, i), 1.0f / 32768.0f) << c << " " << i;

    juce::WavAudioFormat wav;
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
    const auto old = ramp (1, 50);
    ASSERT_TRUE (tovel::dumpBufferAsWav (old, file).wasOk());
    const auto oldSize = file.getSize();

    // Sizes that stay in the stream's buffer until it is closed, and sizes that reach the disk
    // while the samples are written.
    for (const int numSamples : { 400, 40000 })
    {
        {
            velmora::test::ScopedFileSizeLimit limit (500);
            EXPECT_TRUE (tovel::dumpBufferAsWav (ramp (2, numSamples), file).failed()) << numSamples;
        }

        EXPECT_EQ (file.getSize(), oldSize) << numSamples;
        EXPECT_EQ (t.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << numSamples;
    }
}
