/*
 * Checks how a streaming sound gets its samples from disk, both from plain wav files and from
 * samples packed into monolith files. Each test writes known material into its own temporary
 * folder, wraps it in a StreamingSamplerSound, then compares what arrives in the preload or in a
 * HybridSampleBuffer with that material. Reads take two routes: fillSampleBuffer, which depends on
 * the usage count of the sound's file access, and readIntoBuffer on that file access directly.
 * Several tests put a marker value into the buffer first, so that a read which writes nothing can
 * be told from one which writes silence.
 */
#include "StreamingTestHelpers.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::streaming;

TEST (StreamingSound, PreloadSizesFollowTheSampleAndTheMinimum)
{
    ScopedTemporaryFolder folder;
    const auto longFile = folder.getChildFile ("long.wav");
    const auto shortFile = folder.getChildFile ("short.wav");
    writeFloatWav (longFile, makeExactMaterial (2, 30000));
    writeFloatWav (shortFile, makeExactMaterial (1, 1000));

    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (longFile));
    EXPECT_FALSE (sound->isMissing());
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 0) << "a new sound preloads nothing";

    sound->setPreloadSize (100, false);
    // The 100 requested samples are raised to the minimum of 2048, which gives the memory figure
    // below: 2048 samples * 2 channels * 4 bytes per float = 16384 bytes.
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), StreamingSamplerSound::minimumPreloadSize);
    EXPECT_EQ (sound->getSampleRate(), 44100.0);
    EXPECT_EQ (sound->getSampleLength(), 30000);
    EXPECT_FALSE (sound->isEntireSampleLoaded());
    EXPECT_EQ (sound->getMemoryUsage(), 2048 * 2 * 4);

    // The modulation is added to the size that was asked for, not to the raised one: 5000 + 100 =
    // 5100, where the minimum would have given 7048.
    sound->setSampleStartModulation (5000);
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 5100) << "the preload covers the start modulation";

    // -1 asks for the whole sample, whatever its length.
    sound->setPreloadSize (-1, false);
    EXPECT_TRUE (sound->isEntireSampleLoaded());
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 30000);

    StreamingSamplerSound::Ptr shortSound (new StreamingSamplerSound (shortFile));
    // The file has 1000 samples, fewer than the 8192 requested. The sound counts as entirely
    // loaded, yet the buffer keeps the requested length instead of shrinking to the file.
    shortSound->setPreloadSize (8192, true);
    EXPECT_TRUE (shortSound->isEntireSampleLoaded());
    EXPECT_EQ (shortSound->getPreloadBuffer().getNumSamples(), 8192);
    EXPECT_EQ (shortSound->getPreloadBuffer().getNumChannels(), 1);

    // Purged: no preload, no memory.
    sound->setPurged (true);
    // A size request after purging must not bring the preload back, even though the same call
    // filled it for the short sound.
    sound->setPreloadSize (8192, true);
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 0);
    EXPECT_EQ (sound->getMemoryUsage(), 0);
}

TEST (StreamingSound, FillsReadNothingWhileNoVoiceIsCounted)
{
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("x.wav");
    const auto material = makeExactMaterial (2, 30000);
    writeFloatWav (file, material);

    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    // The fills below ask for samples 5000 to 5999, beyond these 2048, so the preload alone cannot
    // serve them.
    sound->setPreloadSize (2048, true);

    HybridSampleBuffer buffer (true, 2, 1000);
    juce::FloatVectorOperations::fill (buffer.getFloatChannel (0), 0.25f, 1000);
    sound->fillSampleBuffer (buffer, 1000, 5000);
    EXPECT_EQ (buffer.getFloatChannel (0)[10], 0.25f) << "the buffer keeps what it held";

    // Raised by hand in place of a playing voice. The identical fill now reaches the file: buffer
    // index 10 holds sample 5010 and index 999 holds sample 5999.
    ++sound->getFileAccess().usageCount;
    sound->fillSampleBuffer (buffer, 1000, 5000);
    EXPECT_EQ (buffer.getFloatChannel (0)[10], material.getSample (0, 5010));
    EXPECT_EQ (buffer.getFloatChannel (1)[999], material.getSample (1, 5999));
    sound->getFileAccess().decreaseUsageCount();
    // One decrease more than there were increases. A count of -1 would leave the next voice at 0,
    // and its fills would read nothing.
    sound->getFileAccess().decreaseUsageCount();
    EXPECT_EQ (sound->getFileAccess().usageCount.load(), 0) << "clamped at 0";
}

TEST (StreamingSound, PreloadAllocationFailureThrowsAndLeavesAnEmptyPreload)
{
#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#else
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, makeExactMaterial (2, 30000));
    std::vector<juce::AudioBuffer<float>> samples { makeExactMaterial (2, 30000) };
    auto info = writeStreamingMonolith (folder.getChildFile ("m.ch1"), samples);

    StreamingSamplerSound::Ptr floatSound (new StreamingSamplerSound (file));
    StreamingSamplerSound::Ptr int16Sound (new StreamingSamplerSound (info, 0, 0));

    // The same steps run for a sound from a float wav and for one from a monolith with 16-bit
    // data, as the two need preloads of different sample types.
    for (auto* sound : { floatSound.get(), int16Sound.get() })
    {
        // This preload has to succeed first: the empty one expected at the end then shows that the
        // failed call dropped the old buffer as well.
        sound->setPreloadSize (8192, true);
        ASSERT_EQ (sound->getPreloadBuffer().getNumSamples(), 8192);

        // Room for what the process holds now plus 256 MB: a preload of 2^29 samples cannot fit.
        rlimit old {};
        getrlimit (RLIMIT_AS, &old);
        // The first number in statm is the process's total virtual size in pages; the factor turns
        // it into bytes, the unit of RLIMIT_AS.
        const auto vm = juce::File ("/proc/self/statm").loadFileAsString().getLargeIntValue() * 4096;
        rlimit limited = old;
        // Only the soft limit is lowered, so an unprivileged process may raise it again. Two
        // channels of 2^29 samples need 4 GB as floats and 2 GB as 16-bit values, both far above
        // the 256 MB left.
        limited.rlim_cur = (rlim_t) (vm + (256 << 20));
        ASSERT_EQ (setrlimit (RLIMIT_AS, &limited), 0);

        bool thrown = false;

        try
        {
            sound->setPreloadSize (1 << 29, true);
        }
        catch (const StreamingSamplerSound::LoadingError& e)
        {
            thrown = true;
            EXPECT_EQ (e.errorDescription, "Preload error (max memory exceeded).");
            EXPECT_EQ (e.fileName, sound->getFileName (false));
        }

        // Restored before the remaining checks and the next round, which need to allocate
        // normally.
        setrlimit (RLIMIT_AS, &old);
        EXPECT_TRUE (thrown);
        EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 0);
    }

    EXPECT_EQ (floatSound->getFileName (false), "x.wav");
    EXPECT_EQ (int16Sound->getFileName (false), "sample0.wav");
#endif
}

// A monolith's readers give 16-bit data; a float read through a sample's sub-section (the path
// every float buffer takes) must still get the sample's values, from compressed and headerless
// files alike.
TEST (StreamingSound, MonolithSamplesReadIntoFloatBuffersThroughTheirSixteenBitReaders)
{
    ScopedTemporaryFolder folder;
    const std::vector<juce::AudioBuffer<float>> stereo { makeExactMaterial (2, 5000, 3), makeExactMaterial (2, 7000, 4) };
    const std::vector<juce::AudioBuffer<float>> mono { makeExactMaterial (1, 5000, 5), makeExactMaterial (1, 7000, 6) };

    // Headerless files: a version byte (0 stereo, 1 mono), then interleaved little-endian frames.
    auto writeHeaderless = [&] (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& samples) {
        const int numChannels = samples.front().getNumChannels();
        juce::MemoryOutputStream out;
        out.writeByte (numChannels == 2 ? 0 : 1);
        std::vector<juce::int64> offsets;
        juce::int64 position = 0;

        for (const auto& sample : samples)
        {
            // Offsets count frames from the first sample, leaving out the version byte and the
            // channel count. For lengths 5000 and 7000 they are 0 and 5000.
            offsets.push_back (position);

            for (int i = 0; i < sample.getNumSamples(); ++i)
                for (int c = 0; c < numChannels; ++c)
                    out.writeShort ((short) juce::roundToInt (sample.getSample (c, i) * 32767.0f));

            position += sample.getNumSamples();
        }

        EXPECT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
        return offsets;
    };

    auto makeInfo = [] (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& samples, const std::vector<juce::int64>& offsets) {
        MulcMonolithInfo::Ptr info (new MulcMonolithInfo (juce::Array<juce::File> { file }));

        for (size_t i = 0; i < samples.size(); ++i)
            info->addSampleInfo (0, { 44100.0, samples[i].getNumSamples(), offsets[i], "s" + juce::String ((int) i) });

        return info;
    };

    struct Case
    {
        const char* name;
        MulcMonolithInfo::Ptr info;
        // A reference, so the vectors must outlive the cases.
        const std::vector<juce::AudioBuffer<float>>& material;
    };

    const auto compressedFile = folder.getChildFile ("compressed.ch1");
    const auto stereoFile = folder.getChildFile ("raw.ch1");
    const auto monoFile = folder.getChildFile ("rawmono.ch1");

    // The headerless files are written while the arguments of makeInfo are evaluated, so they
    // exist by the time the monolith info is constructed from them.
    const Case cases[] = {
        { "compressed", writeStreamingMonolith (compressedFile, stereo), stereo },
        { "headerless stereo", makeInfo (stereoFile, stereo, writeHeaderless (stereoFile, stereo)), stereo },
        { "headerless mono", makeInfo (monoFile, mono, writeHeaderless (monoFile, mono)), mono },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NE (c.info->getMemoryMappedReader (0), nullptr);
        EXPECT_FALSE (c.info->getMemoryMappedReader (0)->usesFloatingPointData);
        EXPECT_FALSE (c.info->getMemoryMappedReader (0)->getReaderState().isFloatOutput()) << "the reader hands over what it declares";

        // The second sample, so the sub-section starts inside the file.
        const auto& expected = c.material[1];
        const int n = expected.getNumSamples();
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (c.info, 0, 1));
        HybridSampleBuffer floats (true, 2, n);
        sound->getFileAccess().readIntoBuffer (floats, 0, n, 0, false);

        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono sample must fill both channels of the stereo buffer, so channel 1 is compared
            // with source channel 0.
            const int source = juce::jmin (ch, expected.getNumChannels() - 1);

            // The material went through 16-bit integers, so a difference of one step, 1/32767, is
            // allowed.
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (floats.getFloatChannel (ch)[i], expected.getSample (source, i), 1.0f / 32767.0f) << "channel " << ch << ", sample " << i;
        }
    }
}

TEST (StreamingSound, MonolithIndexOutOfRangeGivesNoReader)
{
    ScopedTemporaryFolder folder;
    auto info = writeStreamingMonolith (folder.getChildFile ("m.ch1"), { makeExactMaterial (2, 9000), makeExactMaterial (2, 5000, 9) });

    // The last valid index works, and its reader reports the 5000 samples of that sample alone,
    // not the 14000 of the whole file.
    StreamingSamplerSound::Ptr good (new StreamingSamplerSound (info, 0, 1));
    auto reader = good->getFileAccess().createReader();
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 5000);
    EXPECT_EQ (reader->sampleRate, 44100.0);

    // A second microphone file that holds only the first sample.
    writeStreamingMonolith (folder.getChildFile ("m.ch2"), { makeExactMaterial (2, 9000, 5) });
    MulcMonolithInfo::Ptr twoFiles (new MulcMonolithInfo ({ folder.getChildFile ("m.ch1"), folder.getChildFile ("m.ch2") }));

    for (int i = 0; i < 2; ++i)
        twoFiles->addSampleInfo (0, info->getSampleInfo (0, i));

    // Channel 1 gets one sample while channel 0 has two, so index 1 is valid for the first file
    // and out of range for the second.
    twoFiles->addSampleInfo (1, info->getSampleInfo (0, 0));

    struct Case
    {
        MulcMonolithInfo* monolith;
        int channel, index;
    };

    // The cases cover an index just past the end, a channel that does not exist, an index far
    // outside, the sample absent from the second file, and a channel past the last one.
    for (const auto& c : { Case { info.get(), 0, 2 }, Case { info.get(), 1, 0 }, Case { info.get(), 0, 99 },
                           Case { twoFiles.get(), 1, 1 }, Case { twoFiles.get(), 2, 0 } })
    {
        StreamingSamplerSound::Ptr bad (new StreamingSamplerSound (c.monolith, c.channel, c.index));
        EXPECT_EQ (bad->getFileAccess().createReader(), nullptr) << c.channel << "/" << c.index;
        EXPECT_TRUE (bad->isMissing());
        // Opening must be harmless when there is no reader to open.
        bad->getFileAccess().openFileHandles();
        HybridSampleBuffer buffer (false, 2, 100);
        // The 7s show that the read clears the buffer: untouched memory would fail the zero check
        // below.
        std::fill_n (static_cast<int16_t*> (buffer.getWritePointer (0)), 100, (int16_t) 7);
        bad->getFileAccess().readIntoBuffer (buffer, 0, 100, 0, false);
        EXPECT_EQ (buffer.getNumNormalisationRanges(), 0);

        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (*static_cast<const int16_t*> (buffer.getReadPointer (0, i)), 0) << c.channel << "/" << c.index << " reads nothing";
    }

    // The second file is usable for the sample it does hold, so the failure at index 1 came from
    // the index and not from the file.
    StreamingSamplerSound::Ptr secondMic (new StreamingSamplerSound (twoFiles, 1, 0));
    EXPECT_FALSE (secondMic->isMissing());
    EXPECT_NE (secondMic->getFileAccess().createReader(), nullptr);
}

TEST (StreamingSound, SixteenBitFillsLeaveNothingOfWhatTheBufferHeld)
{
    // A compressed section is decoded straight over the buffer, so every sample must be written:
    // the data, or silence past the end of a damaged file.
    ScopedTemporaryFolder folder;
    const auto material = makeExactMaterial (2, 6 * 4096, 11);
    const auto intactFile = folder.getChildFile ("intact.ch1");
    const auto offsets = velmora::test::writeMonolith (intactFile, { material });

    juce::MemoryBlock bytes;
    ASSERT_TRUE (intactFile.loadFileAsData (bytes));
    const auto damagedFile = folder.getChildFile ("damaged.ch1");
    ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize() / 2));

    for (const auto& file : { intactFile, damagedFile })
    {
        SCOPED_TRACE (file.getFileName());
        MulcMonolithInfo::Ptr info (new MulcMonolithInfo (juce::Array<juce::File> { file }));
        // The info declares the full length for the damaged file too, so the read is not cut short
        // by the metadata and really runs into the missing data.
        info->addSampleInfo (0, { 44100.0, material.getNumSamples(), offsets[0], "take.wav" });
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (info, 0, 0));

        // The read covers samples 4196 to 12387 of 24576. Neither end falls on a multiple of 4096,
        // and the last samples lie just past the middle, where the damaged file has been cut.
        const int n = 8192, start = 4096 + 100;
        HybridSampleBuffer stale (false, 2, n);

        // 999 is far outside the tolerance of 1 around silence, so any sample left unwritten in
        // the damaged tail is caught.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                *static_cast<int16_t*> (stale.getWritePointer (c, i)) = 999;

        HybridSampleBuffer floats (true, 2, n);
        sound->getFileAccess().readIntoBuffer (stale, 0, n, start, false);
        // The same range read as floats serves as the reference; scaled by 32767 it must match the
        // 16-bit read to within one step.
        sound->getFileAccess().readIntoBuffer (floats, 0, n, start, false);
        stale.flushNormalisationInfo();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (*static_cast<const int16_t*> (stale.getReadPointer (c, i)), floats.getFloatChannel (c)[i] * 32767.0f, 1.0f) << "channel " << c << ", sample " << i;

        if (file == damagedFile)
        {
            EXPECT_EQ (floats.getFloatChannel (0)[n - 1], 0.0f) << "the tail lies past the damage";
        }
    }
}

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
// A plain sample file is mapped too: another program cutting it short on disk leaves pages the
// mapping can no longer fault in, and a read or a voice's page touch of them would kill the
// thread (the loading thread, or the audio thread at a note-on) with SIGBUS.
TEST (StreamingSound, MappedSampleFilesCutShortOnDiskReadSilenceInsteadOfFaulting)
{
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("mapped.wav");

    for (const auto cutTo : { 1.0 / 3.0, 0.0 })
    {
        SCOPED_TRACE (cutTo);
        // Written anew in each round, since the previous one left the file shortened.
        writeFloatWav (file, makeExactMaterial (2, 30000));
        StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
        ASSERT_TRUE (sound->isUsingMemoryMapping());
        auto& access = sound->getFileAccess();
        access.openFileHandles();

        HybridSampleBuffer buffer (true, 2, 4096);
        // Samples 20000 to 24095 are audible before the cut. Keeping a third of the file leaves
        // roughly the first 10000, so the same range is lost in both rounds.
        access.readIntoBuffer (buffer, 0, 4096, 20000, true);
        ASSERT_NE (buffer.getFloatBuffer().getMagnitude (0, 4096), 0.0f);

        // truncate shortens the existing file in place, which is what takes the pages away from
        // the live mapping. Replacing the file would leave the mapping attached to the old data.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) ((double) file.getSize() * cutTo)), 0);

        // With a third kept the first page still exists; with the file cut to 0 this touch itself
        // hits a lost page.
        access.touchFirstPage();
        buffer.getFloatBuffer().clear();
        // A single loud sample in the cleared buffer makes the difference between a read that
        // writes silence and one that returns without writing.
        buffer.getFloatBuffer().setSample (0, 0, 5.0f);
        access.readIntoBuffer (buffer, 0, 4096, 20000, true);
        EXPECT_EQ (buffer.getFloatBuffer().getMagnitude (0, 4096), 0.0f) << "nothing of the lost data, nothing left over";

        // A reload of the preload after the cut reads what the file still has, and no more.
        sound->setPreloadSize (-1, true);
        // Reaching this point is the check on the reload above, as a fault there would have ended
        // the process.
        access.closeFileHandles (false);
    }
}
#endif
