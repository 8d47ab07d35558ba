/*
 * Plays sounds through streaming voices and compares the output with references computed from the
 * source material, for float WAV files and 16-bit monoliths. Most tests write a file, load a
 * preload of 8192 frames, start a voice in a VoiceRig and render while the pool's thread fills the
 * next buffer. The protocol tests hold that thread back or change the buffers under a voice, to
 * fix what happens when a fill is late, refused or cancelled. The last tests run many voices at
 * once and check for allocations, file reads and use counts that are not given back.
 */
#include "FileReadCounter.h"
#include "StreamingTestHelpers.h"
#include "codec/CodecFunctions.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::streaming;

namespace
{
// At ratio 1 from offset 0 the preload lasts 16 blocks of 512, which is where the first swap to a
// streamed buffer falls.
constexpr int preloadSize = 8192;

// Requested streaming buffer size; buffers never shrink, so the loader keeps the 8192 samples it
// was built with.
constexpr int streamingBufferSize = 4096;
constexpr int effectiveBufferSize = 8192;
constexpr int blockSize = 512;

// One voice on a started pool, with the scratch buffer of its kind.
struct VoiceRig
{
    // With startPool false, posted fills stay queued until the test starts the thread itself,
    // which makes late fills reproducible. The scratch buffer and the loader get the same isFloat,
    // and it has to match the sound: float for WAV files, 16-bit for monoliths.
    explicit VoiceRig (bool isFloat, bool startPool = true)
    {
        if (startPool)
            pool.startThread();

        StreamingSamplerVoice::prepareTemporaryVoiceBuffer (temp, isFloat, blockSize);
        voice.setTemporaryVoiceBuffer (&temp);
        voice.setCurrentPlaybackSampleRate (44100.0);
        voice.getLoader().setStreamingBufferDataType (isFloat);
        voice.getLoader().setBufferSize (streamingBufferSize);
    }

    // Ratio and offset are set first because startNote takes them up. The ratio is the one at the
    // sound's own rate; the voice may cap it or scale it to the playback rate, so getUptimeDelta
    // can differ afterwards.
    void start (StreamingSamplerSound* sound, double ratio = 1.0, int offset = 0)
    {
        voice.setUptimeDelta (ratio);
        voice.setSampleStartOffset (offset);
        voice.startNote (60, 1.0f, sound, 8192);
    }

    SampleThreadPool pool; // first, so the voice's loader goes before it
    // The voice keeps a pointer to this buffer. Members are destroyed in reverse order, so the
    // voice goes before it.
    HybridSampleBuffer temp;
    StreamingSamplerVoice voice { &pool };
};

// One parameter set of the suite below. The name becomes part of the test's name, so it has to be
// unique and made of letters, digits or underscores. The monolith flag also decides the sample
// format: 16-bit if set, float if not.
struct Source
{
    juce::String name;
    bool monolith;
    int numChannels;
};

class StreamingSources : public ::testing::TestWithParam<Source>
{
protected:
    // A float WAV, or the second sample of a 16-bit monolith (so its offset is not 0).
    StreamingSamplerSound::Ptr makeSound (const juce::AudioBuffer<float>& material)
    {
        const auto& p = GetParam();

        if (! p.monolith)
        {
            const auto file = folder.getChildFile ("sample.wav");
            writeFloatWav (file, material);
            return new StreamingSamplerSound (file);
        }

        // The sample in front has another seed and 5000 frames, so a read that ignored the second
        // sample's offset would return different audio and fail the comparison.
        auto info = writeStreamingMonolith (folder.getChildFile ("map.ch1"), { makeExactMaterial (p.numChannels, 5000, 3), material });
        return new StreamingSamplerSound (info, 0, 1);
    }

    // The test framework builds a new fixture for each test, so files of different parameter sets
    // do not meet.
    ScopedTemporaryFolder folder;
};
} // namespace

// At ratio 1 from offset 0 each position falls on a whole sample, so interpolation adds nothing
// and the output can be compared for equality. A frame lost, repeated or shifted at any swap
// breaks it.
TEST_P (StreamingSources, OneVoiceAtRatioOneReproducesTheSourceThroughManySwaps)
{
    const auto& p = GetParam();
    constexpr int length = 400000;
    auto material = makeExactMaterial (p.numChannels, length);

    // Full scale in the preload and in the streamed part.
    material.setSample (0, 100, 1.0f);
    material.setSample (0, 101, -1.0f);
    // For mono the last channel is channel 0, which is played on both outputs; for stereo it is
    // channel 1. The checks on output channel 1 below therefore hold for either layout.
    material.setSample (p.numChannels - 1, 150000, 1.0f);
    material.setSample (p.numChannels - 1, 150001, -1.0f);

    auto sound = makeSound (material);
    sound->setPreloadSize (preloadSize, true);
    ASSERT_EQ (sound->getSampleLength(), length);
    ASSERT_EQ (sound->getPreloadBuffer().getNumSamples(), preloadSize);
    // If the whole sample sat in the preload, no buffer would be swapped and the test would prove
    // nothing about streaming.
    ASSERT_FALSE (sound->isEntireSampleLoaded());

    VoiceRig rig (! p.monolith);
    rig.start (sound.get());
    ASSERT_TRUE (rig.voice.isPlaying());

    // Four blocks more than the source needs, so the voice can reach its end by itself;
    // renderPaced then cuts the output there.
    const auto out = renderPaced (rig.voice, length + 4 * blockSize, blockSize);

    EXPECT_FALSE (rig.voice.isPlaying()) << "an unlooped sample ends";
    ASSERT_GE (out.getNumSamples(), length);
    // After the preload, 391808 frames remain, about 48 buffers of 8192. The limit of 40 leaves
    // some slack and still rules out a render that did not stream.
    EXPECT_GT (rig.voice.getLoader().getNumFills(), 40);

    // 16-bit values come out as v x (single-precision 1 / 32767); float files as they are.
    auto expectedAt = [&] (int channel, int i) {
        const float v = material.getSample (channel, i);
        // Multiplying by the rounded reciprocal can differ in the last bit from dividing by 32767,
        // and the comparison is for equality, so the form matters.
        return p.monolith ? (float) mulc::convertFloatToInt16 (v) * (1.0f / 32767.0f) : v;
    };

    for (int c = 0; c < 2; ++c)
    {
        // Mono material has to appear on both output channels, so channel 1 is compared with
        // source channel 0.
        const int sourceChannel = juce::jmin (c, p.numChannels - 1);

        for (int i = 0; i < length; ++i)
            ASSERT_EQ (out.getSample (c, i), expectedAt (sourceChannel, i)) << "channel " << c << " sample " << i;
    }

    EXPECT_EQ (out.getSample (0, 100), 1.0f);
    EXPECT_EQ (out.getSample (0, 101), -1.0f);
    EXPECT_EQ (out.getSample (1, 150000), 1.0f);
    EXPECT_EQ (out.getSample (1, 150001), -1.0f);

    // The source ends inside a block (400000 is no multiple of 512), and the rest of that block
    // has to be silent.
    for (int i = length; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f);
}

// The loop lies wholly inside the first 8192 frames, so the repeats begin before the preload is
// used up. The streamed part then has to continue the unrolled sequence at the right phase, which
// the reference checks frame by frame.
TEST_P (StreamingSources, LoopEndingInsideThePreloadRepeatsWithItsCrossfade)
{
    const auto& p = GetParam();
    const auto material = makeExactMaterial (p.numChannels, 30000);
    auto sound = makeSound (material);
    sound->setPreloadSize (preloadSize, true);

    // The fade-out covers frames 4300 to 4999 and the fade-in before the loop start frames 1300 to
    // 1999. These points are set after the preload was loaded, so setting them has to bring its
    // content up to date.
    constexpr int loopStart = 2000, loopEnd = 5000, crossfade = 700;
    sound->setLoopStart (loopStart);
    sound->setLoopEnd (loopEnd);
    sound->setLoopCrossfade (crossfade);
    sound->setLoopEnabled (true);

    ASSERT_EQ (sound->getLoopLength(), loopEnd - loopStart);
    ASSERT_EQ (sound->getCrossfadeBuffer().getNumSamples(), crossfade);
    EXPECT_FALSE (sound->isEntireSampleLoaded()) << "the unrolled loop streams on";

    VoiceRig rig (! p.monolith);
    rig.start (sound.get());
    // The first pass ends at frame 5000; the other 55000 frames hold a little over 18 passes of
    // 3000.
    constexpr int numSamples = 60000; // two sample lengths: a looped sound never ends
    const auto out = renderPaced (rig.voice, numSamples, blockSize);
    ASSERT_EQ (out.getNumSamples(), numSamples);
    EXPECT_TRUE (rig.voice.isPlaying());

    // 16-bit crossfades are ramped (truncated) and summed as integers: a few steps of 1/32767
    // apart. A misplaced crossfade is far off.
    const float tolerance = p.monolith ? 3.0f / 32767.0f : 1.0e-5f;

    for (int c = 0; c < 2; ++c)
    {
        // The last argument picks the ramp: with 700 frames the final fade-in gain is exactly 1
        // for 16-bit data, but 699/700 for float data.
        const auto expected = loopedReference (material.getReadPointer (juce::jmin (c, p.numChannels - 1)), loopStart, loopEnd, crossfade, numSamples, p.monolith);

        for (int i = 0; i < numSamples; ++i)
            ASSERT_NEAR (out.getSample (c, i), expected[(size_t) i], tolerance) << "channel " << c << " sample " << i;
    }
}

// A loop of 3000 frames is shorter than one streaming buffer, so a single fill spans several
// passes. The sound keeps one pass in a loop buffer for this. The crossfade of 0 checks plain
// repeats and 500 checks that the faded frames are in that buffer too.
TEST_P (StreamingSources, ShortLoopAfterThePreloadPlaysFromTheLoopBuffer)
{
    const auto& p = GetParam();
    const auto material = makeExactMaterial (p.numChannels, 40000);

    for (const int crossfade : { 0, 500 })
    {
        // Made anew in each round, so loop settings of the round before cannot linger. The file is
        // written again at the same path; the earlier sound and rig are already gone by then.
        auto sound = makeSound (material);
        sound->setPreloadSize (preloadSize, true);

        constexpr int loopStart = 20000, loopEnd = 23000;
        sound->setLoopStart (loopStart);
        sound->setLoopEnd (loopEnd);
        sound->setLoopCrossfade (crossfade);
        sound->setLoopEnabled (true);

        ASSERT_TRUE (sound->isUsingSmallLoopBuffer());
        ASSERT_EQ (sound->getLoopBuffer().getNumSamples(), loopEnd - loopStart);

        VoiceRig rig (! p.monolith);
        rig.start (sound.get());
        // Frame 23000 is the first repeat, and the remaining 27000 frames make exactly nine more
        // passes.
        constexpr int numSamples = 50000;
        const auto out = renderPaced (rig.voice, numSamples, blockSize);
        ASSERT_EQ (out.getNumSamples(), numSamples);
        EXPECT_TRUE (rig.voice.isPlaying());

        const float tolerance = p.monolith ? 3.0f / 32767.0f : 1.0e-5f;

        for (int c = 0; c < 2; ++c)
        {
            const auto expected = loopedReference (material.getReadPointer (juce::jmin (c, p.numChannels - 1)), loopStart, loopEnd, crossfade, numSamples, p.monolith);

            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (out.getSample (c, i), expected[(size_t) i], tolerance) << "crossfade " << crossfade << " channel " << c << " sample " << i;
        }
    }
}

// Runs each of the three tests above for both file kinds, in stereo and in mono. The lambda
// replaces the numeric index in the test names with the source's name.
INSTANTIATE_TEST_SUITE_P (Sources, StreamingSources,
                          ::testing::Values (Source { "FloatWavStereo", false, 2 }, Source { "FloatWavMono", false, 1 },
                                             Source { "MonolithStereo", true, 2 }, Source { "MonolithMono", true, 1 }),
                          [] (const auto& info) { return info.param.name.toStdString(); });

//==============================================================================
TEST (StreamingVoice, TooLongCrossfadeIsNotBuiltAndTheLoopPlaysRaw)
{
    ScopedTemporaryFolder folder;
    const auto material = makeExactMaterial (2, 20000);
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, material);

    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    sound->setPreloadSize (preloadSize, true);
    sound->setLoopStart (300);
    sound->setLoopEnd (3000);
    sound->setLoopCrossfade (400); // more than the 300 samples before the loop start
    sound->setLoopEnabled (true);

    EXPECT_EQ (sound->getCrossfadeBuffer().getNumSamples(), 0);

    VoiceRig rig (true);
    rig.start (sound.get());
    const auto out = renderPaced (rig.voice, 12000, blockSize);
    // A crossfade of 0 makes the reference copy source frames without any gain, so the float
    // output can be compared for equality.
    const auto expected = loopedReference (material.getReadPointer (0), 300, 3000, 0, 12000);

    for (int i = 0; i < 12000; ++i)
        ASSERT_EQ (out.getSample (0, i), expected[(size_t) i]) << i;
}

// The cap bounds how many source frames a block can use: at most 16 x 512 = 8192 for a block of
// 512. The second half checks that the sound's rate and the playback rate both enter the ratio.
TEST (StreamingVoice, PitchRatioIsCappedAtSixteenAndFollowsTheSampleRates)
{
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, makeExactMaterial (2, 50000));
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    sound->setPreloadSize (preloadSize, true);

    VoiceRig rig (true);
    rig.start (sound.get(), 20.0);
    EXPECT_EQ (rig.voice.getUptimeDelta(), 16.0);

    rig.voice.resetVoice();
    rig.voice.setCurrentPlaybackSampleRate (88200.0);
    rig.start (sound.get(), 1.5);
    // The file is at 44.1 kHz and playback at 88.2 kHz, so the requested 1.5 is multiplied by
    // 44100 / 88200 = 0.5.
    EXPECT_DOUBLE_EQ (rig.voice.getUptimeDelta(), 0.75);
}

TEST (StreamingVoice, InterpolatesBetweenSamplesAtFractionalRatios)
{
    ScopedTemporaryFolder folder;
    const auto material = makeExactMaterial (1, 60000);
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, material);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    sound->setPreloadSize (preloadSize, true);

    // One ratio below 1, one with a long fraction, one whole number and the cap itself. At 16 a
    // single block of 512 uses 8192 source frames.
    for (const double ratio : { 0.5, 1.37, 3.0, 16.0 })
    {
        VoiceRig rig (true);
        rig.voice.prepareToPlay (44100.0, blockSize); // buffers of 16 blocks: enough at ratio 16
        rig.start (sound.get(), ratio, 10);
        // Stays one block short of where the source ends, so the voice is still playing and the
        // length check holds. At ratio 16 this gives 3749 - 512 = 3237 frames; at 0.5 the limit of
        // 20000 applies.
        const int numSamples = juce::jmin (20000, (int) ((60000 - 10) / ratio) - blockSize);
        const auto out = renderPaced (rig.voice, numSamples, blockSize);
        const std::vector<float> source (material.getReadPointer (0), material.getReadPointer (0) + 60000);
        // The reference needs the same block size as the render, because the single-precision
        // position starts again at each block.
        const auto expected = interpolateReference (source, ratio, 10, numSamples, blockSize);

        ASSERT_EQ (out.getNumSamples(), numSamples) << ratio;

        for (int i = 0; i < numSamples; ++i)
            ASSERT_NEAR (out.getSample (0, i), expected[(size_t) i], 1.0e-5f) << "ratio " << ratio << " sample " << i;
    }
}

TEST (StreamingVoice, SixteenBitInterpolationIsTheSampleBySampleFormBitForBit)
{
    // Per-sample ratios and constant ones (whose positions are computed in runs), a block that
    // starts inside the buffer and lengths that are no multiple of the render's chunks: every
    // output sample must be ((1 - t) a + t b) / 32767 with the position summed sample by sample
    // in single precision.
    ScopedTemporaryFolder folder;
    const auto material = makeExactMaterial (2, 20000, 5);
    auto info = writeStreamingMonolith (folder.getChildFile ("map.ch1"), { material });
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (info, 0, 0));
    sound->setPreloadSize (preloadSize, true);

    // A ratio of 0 is not played; it marks the case in which each sample gets its own ratio.
    for (const float constantRatio : { 0.0f, 0.749153538f, 1.0f, 1.05946309f, 1.4983071f, 3.3f })
    {
        for (const int numSamples : { 1, 3, 130, 301, 512 })
        {
            // A start inside the buffer and an offset inside the source show up mixed-up indices:
            // output and pitch values are indexed from startSample, source frames from offset.
            constexpr int startSample = 3, offset = 10;
            std::vector<float> pitch ((size_t) (startSample + numSamples));
            double advance = 0.0;

            for (int i = 0; i < numSamples; ++i)
            {
                // The per-sample ratios swing between 0.1 and 1.3, so some steps stay on the same
                // pair of source frames and others move on.
                pitch[(size_t) (startSample + i)] = constantRatio > 0.0f ? constantRatio : 0.7f + 0.6f * (float) std::sin (i * 0.05);
                advance += pitch[(size_t) (startSample + i)];
            }

            // A new voice for each length, so each render begins at the offset. The longest one,
            // 512 samples at 3.3, uses about 1690 source frames and stays inside the preload, so
            // no swap takes part.
            VoiceRig rig (false);
            rig.start (sound.get(), constantRatio > 0.0f ? (double) constantRatio : 1.0, offset);

            if (constantRatio == 0.0f)
                rig.voice.setPitchData (pitch.data());

            // renderBlock is not used here: it would derive the advance from one ratio, while this
            // must be the sum of the ratios actually played.
            rig.voice.setBlockAdvance (advance);

            juce::AudioBuffer<float> out (2, startSample + numSamples);
            out.clear();
            rig.voice.renderNextBlock (out, startSample, numSamples);

            for (int c = 0; c < 2; ++c)
            {
                // The offset is a whole number, so the fraction at the start of the block is zero.
                float p = 0.0f;

                for (int i = 0; i < numSamples; ++i)
                {
                    const int k = (int) p;
                    const float t = p - (float) k;
                    const auto a = (float) mulc::convertFloatToInt16 (material.getSample (c, offset + k));
                    const auto b = (float) mulc::convertFloatToInt16 (material.getSample (c, offset + k + 1));
                    // The products, their sum and the final scaling are written in this order
                    // because regrouping them can change the last bit.
                    ASSERT_EQ (out.getSample (c, startSample + i), ((1.0f - t) * a + t * b) * (1.0f / 32767.0f))
                        << "ratio " << constantRatio << ", " << numSamples << " samples, channel " << c << ", sample " << i;
                    // Summed step by step on purpose: i x ratio rounds differently from repeated
                    // addition, and the expected bits would no longer match.
                    p += pitch[(size_t) (startSample + i)];
                }
            }
        }
    }
}

TEST (StreamingVoice, AddedBlocksAreTheWrittenBlocksTimesTheGainsBitForBit)
{
    // Adding straight into the output must give the bits of writing the block, multiplying it by
    // the gain values, then by the constant, then adding it; a block that swaps the streaming
    // buffers is refused (the caller writes it instead).
    // Short blocks at a constant ratio up to 1.6 from 16-bit data are added straight from the
    // positions (the others sample by sample or through scratch): their last groups before a
    // buffer's end and the lengths that are no multiple of eight go on the other way.
    struct Case
    {
        const char* name;
        // These flags choose the path through the voice: 16-bit or float data, a gain for each
        // sample or constants only, and a ratio for each sample or one for the block.
        bool monolith, perSampleGains, perSamplePitch;
        double ratio;
        // The length of each block, or the longest one when the lengths vary.
        int numSamples, numChannels;
        bool varyingLengths = false; // block lengths from 1 to numSamples, changing every block
    };

    const Case cases[] = {
        { "16-bit, gain values, constant ratio", true, true, false, 1.37, 301, 2 },
        { "16-bit, constant gain, per-sample ratios", true, false, true, 0.81, 301, 2 },
        { "float, gain values, per-sample ratios", false, true, true, 1.9, 301, 2 },
        { "16-bit, constant gain, constant ratio, 32-sample blocks", true, false, false, 1.4983071, 32, 2 },
        { "16-bit, gain values, constant ratio, 17-sample blocks", true, true, false, 0.749153538, 17, 2 },
        { "16-bit mono, constant gain, constant ratio, 64-sample blocks", true, false, false, 1.05946309, 64, 1 },
        // The widest compact ratio and the one just under it, odd block lengths: tails of 1 .. 7
        // and groups that end at the streaming buffers' last samples.
        { "16-bit, gain values, ratio 1.6, 1-sample blocks", true, true, false, 1.6, 1, 2 },
        { "16-bit, constant gain, ratio 1.6, 7-sample blocks", true, false, false, 1.6, 7, 2 },
        { "16-bit, gain values, ratio just under 1.6, 9-sample blocks", true, true, false, (double) std::nextafter (1.6f, 0.0f), 9, 2 },
        { "16-bit, constant gain, ratio just under 1.6, 15-sample blocks", true, false, false, (double) std::nextafter (1.6f, 0.0f), 15, 2 },
        { "16-bit, gain values, ratio 1, 3-sample blocks", true, true, false, 1.0, 3, 2 },
        { "16-bit, constant gain, ratio just under 1, 511-sample blocks", true, false, false, (double) std::nextafter (1.0f, 0.0f), 511, 2 },
        { "16-bit, gain values, odd ratio, 8-sample blocks", true, true, false, 1.2345678901, 8, 2 },
        { "16-bit, gain values, ratio 1.6, block lengths changing", true, true, false, 1.6, 64, 2, true },
        { "16-bit, constant gain, odd ratio, block lengths changing", true, false, false, 1.41421356, 64, 2, true },
    };

    ScopedTemporaryFolder folder;
    // Each case plays about 18060 output frames, whatever its block length. Even the fastest, 1.9
    // with a pitch factor of at most 1.1, uses fewer than 38000 of the 60000 source frames, so no
    // voice reaches the end of its sample.
    constexpr int length = 60000, startSample = 5, numFrames = 60 * 301;
    const auto material = makeExactMaterial (2, length, 9);
    juce::AudioBuffer<float> monoMaterial (1, length);
    monoMaterial.copyFrom (0, 0, material, 0, 0, length);
    auto info = writeStreamingMonolith (folder.getChildFile ("map.ch1"), { material });
    auto monoInfo = writeStreamingMonolith (folder.getChildFile ("mono.ch1"), { monoMaterial });
    writeFloatWav (folder.getChildFile ("sample.wav"), material);

    for (const auto& c : cases)
    {
        const int longest = c.numSamples, numBlocks = numFrames / longest;
        // Used in turn by the varying cases. No entry may exceed their 64 samples, because the
        // buffers are sized for the longest block.
        constexpr int lengths[] = { 1, 8, 9, 63, 16, 7, 64, 24, 33, 2, 57 };
        StreamingSamplerSound::Ptr sound (c.monolith ? new StreamingSamplerSound (c.numChannels == 1 ? monoInfo : info, 0, 0)
                                                     : new StreamingSamplerSound (folder.getChildFile ("sample.wav")));
        sound->setPreloadSize (preloadSize, true);

        // Two voices play the same sound in step: one writes its blocks, the other adds them.
        // Their pools are not started, so thread timing cannot make the two differ.
        VoiceRig written (! c.monolith, false), added (! c.monolith, false);
        juce::AudioBuffer<float> writeOut (2, startSample + longest), addOut (2, startSample + longest),
            scratch (2, startSample + longest), block (2, startSample + longest);
        std::vector<float> pitch ((size_t) (startSample + longest)), gains ((size_t) (startSample + longest));
        StreamingSamplerVoice::Gains g;
        // The pointer stays valid for all blocks because the vector is refilled in place and not
        // resized. Null means that just the two constants apply.
        g.values = c.perSampleGains ? gains.data() : nullptr;
        // Different left and right gains reveal swapped channels.
        g.left = 0.8f;
        g.right = 1.3f;
        int refused = 0;

        for (auto* rig : { &written, &added })
        {
            // Set before the start, which already posts the first fill. With no pool thread
            // running, the fills have to be completed in the calling thread.
            rig->voice.getLoader().setRunSynchronously (true);
            rig->start (sound.get(), c.ratio, 17);
            ASSERT_TRUE (rig->voice.isPlaying()) << c.name;
        }

        for (int b = 0; b < numBlocks; ++b)
        {
            const int numSamples = c.varyingLengths ? lengths[b % (int) std::size (lengths)] : longest;
            double advance = 0.0;

            for (int i = startSample; i < startSample + numSamples; ++i)
            {
                // The factor moves between 0.7 and 1.1 and the gain below between 0 and 1. Both
                // follow the block number, so successive blocks get different values.
                pitch[(size_t) i] = (float) c.ratio * (c.perSamplePitch ? 0.9f + 0.2f * (float) std::sin ((b * numSamples + i) * 0.01) : 1.0f);
                gains[(size_t) i] = 0.5f + 0.5f * (float) std::cos ((b * numSamples + i) * 0.003);
                // For a constant ratio the voice works from the double it was started with, so the
                // advance is summed from that and not from the rounded float.
                advance += c.perSamplePitch ? (double) pitch[(size_t) i] : c.ratio;
            }

            // Both outputs hold the same earlier voices' sum.
            for (auto* o : { &writeOut, &addOut })
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < o->getNumSamples(); ++i)
                        o->setSample (ch, i, 0.25f * (float) std::sin (b + i * 0.3 + ch));

            // Both voices need the same pitch data and advance before each block, or their
            // positions would drift apart and the later comparisons would mean nothing.
            for (auto* rig : { &written, &added })
            {
                rig->voice.setPitchData (c.perSamplePitch ? pitch.data() : nullptr);
                rig->voice.setBlockAdvance (advance);
            }

            // The reference path: render into a cleared block, apply the gain value, then the
            // channel's constant, then add. Swapping the two multiplications could change the last
            // bit.
            auto writeThenAdd = [&] (StreamingSamplerVoice& voice, juce::AudioBuffer<float>& out) {
                block.clear();
                voice.renderNextBlock (block, startSample, numSamples);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = startSample; i < startSample + numSamples; ++i)
                    {
                        float v = block.getSample (ch, i);

                        if (g.values != nullptr)
                            v *= g.values[i];

                        out.setSample (ch, i, out.getSample (ch, i) + v * (ch == 0 ? g.left : g.right));
                    }
            };

            writeThenAdd (written.voice, writeOut);

            // A refused call must leave both the output and the voice's position as they were,
            // since the same block is then rendered in the ordinary way. If it had added or
            // advanced anything, the comparison below would fail.
            if (! added.voice.addNextBlock (addOut, scratch, startSample, numSamples, g))
            {
                ++refused;
                writeThenAdd (added.voice, addOut);
            }

            // Starts at 0 and not at startSample, so frames in front of the block are also checked
            // for stray writes.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < startSample + numSamples; ++i)
                    ASSERT_EQ (addOut.getSample (ch, i), writeOut.getSample (ch, i)) << c.name << ", block " << b << ", channel " << ch << ", sample " << i;
        }

        // Even the slowest case, 0.749 over 18060 frames, uses about 13500 source frames and
        // passes the preload's end at 8192 once. The upper limit makes sure that most blocks took
        // the direct path, so the test does not just compare the fallback with itself.
        EXPECT_GT (refused, 0) << c.name << ": some blocks swap the streaming buffers";
        EXPECT_LT (refused, numBlocks / 4) << c.name;
        EXPECT_TRUE (added.voice.isPlaying()) << c.name;
    }
}

//==============================================================================
TEST (SampleLoaderProtocol, SecondRequestWithoutTheThreadRunningIsRefusedAndTheVoiceEndsSilently)
{
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, makeExactMaterial (2, 50000));
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    sound->setPreloadSize (preloadSize, true);

    VoiceRig rig (true, false); // the pool's thread never runs
    auto& loader = rig.voice.getLoader();
    rig.start (sound.get());
    ASSERT_TRUE (loader.isQueued()) << "the start posted the first fill";

    // Play the preload to its end: the swap asks for the next fill while the first still waits.
    juce::AudioBuffer<float> out (2, blockSize);
    int blocks = 0;

    // The limit of 100 blocks keeps the test from hanging if the voice should fail to end.
    while (rig.voice.isPlaying() && blocks < 100)
    {
        renderBlock (rig.voice, out, 0, blockSize);
        ++blocks;
    }

    // The 16th block ends exactly at frame 8192, where the voice must swap. The request for the
    // next buffer is refused because the first fill is still waiting, and the voice ends in that
    // same block.
    EXPECT_EQ (blocks, preloadSize / blockSize);
    EXPECT_FALSE (rig.voice.isPlaying());
    // Each render goes to the start of the buffer, so it holds the last block alone.
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f) << "the refused block is silent";
    EXPECT_EQ (loader.getLoadedSound(), nullptr);

    // The same at the loader: a second request while the first waits.
    rig.start (sound.get());
    ASSERT_TRUE (loader.isQueued());
    // A refused request does more than return false: it cancels the loader and leaves a full-size
    // write buffer of zeros, so what could still be read from it is silence and not old audio.
    EXPECT_FALSE (loader.requestNewData());
    EXPECT_TRUE (loader.isCancelled());
    EXPECT_EQ (loader.getWriteBuffer()->getNumSamples(), effectiveBufferSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < effectiveBufferSize; ++i)
            ASSERT_EQ (*static_cast<const float*> (loader.getWriteBuffer()->getReadPointer (c, i)), 0.0f);
}

// Stopping a voice on a single file hands that file to the unmapper, which closes it on the pool's
// thread. Several stops can pile up before the thread gets there, and none of the files may be
// forgotten.
TEST (SampleLoaderProtocol, EverySingleFileAVoiceStoppedIsClosedAlsoWhenItStoppedWhileAnUnmapWaited)
{
    ScopedTemporaryFolder folder;
    std::vector<StreamingSamplerSound::Ptr> sounds;

    for (int i = 0; i < 3; ++i)
    {
        const auto file = folder.getChildFile ("s" + juce::String (i) + ".wav");
        // With 30000 frames the files are longer than the preload, so each start has something
        // left to stream.
        writeFloatWav (file, makeExactMaterial (2, 30000, (uint32_t) i + 1));
        sounds.push_back (new StreamingSamplerSound (file));
        sounds.back()->setPreloadSize (preloadSize, true);
        ASSERT_TRUE (sounds.back()->getFileAccess().areFileHandlesOpen());
    }

    // The pool's thread starts only after every stop: each later stop finds the first unmap
    // still waiting. The first sound plays twice.
    VoiceRig rig (true, false);
    auto& loader = rig.voice.getLoader();

    // Playing the first sound again puts a file in line that is already waiting to be closed. It
    // must still end up closed, with no reference left over.
    for (int i : { 0, 1, 2, 0 })
    {
        rig.start (sounds[(size_t) i].get());
        rig.voice.stopNote (0.0f, false);
        rig.voice.resetVoice();
    }

    EXPECT_TRUE (loader.getUnmapper().isQueued());
    rig.pool.startThread();

    // waitForFill looks at queued fills only. Here a running fill and a waiting unmap must be over
    // too, because either can still hold the sound or its file.
    for (int i = 0; i < 5000 && (loader.isQueued() || loader.isRunning() || loader.getUnmapper().isQueued()); ++i)
        juce::Thread::sleep (1);

    ASSERT_FALSE (loader.getUnmapper().isQueued());

    for (auto& s : sounds)
    {
        EXPECT_FALSE (s->getFileAccess().areFileHandlesOpen()) << s->getFileName();
        // The one remaining reference is the vector's, so voice, loader and unmapper have all let
        // go.
        EXPECT_EQ (s->getReferenceCount(), 1) << "the unmapper let go of " << s->getFileName();
    }
}

TEST (SampleLoaderProtocol, BlockOverlappingAPendingReadIsSilentThereAndTheVoiceGoesOn)
{
    ScopedTemporaryFolder folder;
    const auto material = makeExactMaterial (1, 50000);
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, material);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    sound->setPreloadSize (preloadSize, true);

    VoiceRig rig (true, false);
    auto& loader = rig.voice.getLoader();

    // At ratio 0.25 from offset 127: a 2-sample block, 62 blocks of 512, then a block that
    // starts at 8063.5 and ends at 8191.5. It stays in the preload (no swap) but its last sample
    // interpolates towards sample 8192, the first of the pending fill.
    rig.start (sound.get(), 0.25, 127);
    juce::AudioBuffer<float> out (2, blockSize);
    // Shifts the following blocks by half a source frame. Without it the 63rd block of 512 would
    // end at 127 + 63 x 128 = 8191 and would not touch frame 8192.
    renderBlock (rig.voice, out, 0, 2);

    for (int b = 0; b < 62; ++b)
        renderBlock (rig.voice, out, 0, blockSize);

    ASSERT_DOUBLE_EQ (rig.voice.getVoiceUptime(), 8063.5);
    ASSERT_TRUE (loader.isQueued());
    renderBlock (rig.voice, out, 0, blockSize);

    const float* x = material.getReadPointer (0);
    // The last output sample lies at 8191.25, so it is 0.75 x frame 8191 plus 0.25 x frame 8192.
    // The second term is zero while its fill is pending.
    EXPECT_FLOAT_EQ (out.getSample (0, blockSize - 1), 0.75f * x[8191]) << "sample 8192 is silent";
    // This sample lies exactly at 8191.0, so the missing frame has no weight in it.
    EXPECT_EQ (out.getSample (0, blockSize - 2), x[8191]) << "the sample before lies in the preload";
    EXPECT_TRUE (rig.voice.isPlaying()) << "the voice goes on";

    // The fill arrives in time for the swap: playback continues with the streamed samples.
    rig.pool.startThread();
    ASSERT_TRUE (waitForFill (loader));
    const auto later = renderPaced (rig.voice, 20 * blockSize, blockSize);
    ASSERT_EQ (later.getNumSamples(), 20 * blockSize);
    EXPECT_TRUE (rig.voice.isPlaying());

    const std::vector<float> source (x, x + 50000);
    // The reference takes whole offsets, so it starts at 8191 and its first two values are
    // skipped: two steps of 0.25 lead to 8191.5, where the voice stands. Quarter steps are exact
    // in single precision, so the different block borders do not matter.
    const auto expected = interpolateReference (source, 0.25, 8191, 20 * blockSize + 2, blockSize);

    for (int i = 0; i < later.getNumSamples(); ++i)
        ASSERT_NEAR (later.getSample (0, i), expected[(size_t) i + 2], 1.0e-6f) << i;
}

// A sound that is wholly in memory needs no loader, no file and therefore no use count. The second
// part makes sure that stopping such a voice does not lower the count either, which would let a
// file be closed under another voice.
TEST (SampleLoaderProtocol, EntirelyLoadedSoundPlaysFromThePreloadWithoutEverCountingAUse)
{
    ScopedTemporaryFolder folder;
    const auto material = makeExactMaterial (2, 30000);
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, material);
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    // A preload size of -1 loads the whole sample.
    sound->setPreloadSize (-1, true);
    ASSERT_TRUE (sound->isEntireSampleLoaded());

    VoiceRig rig (true);
    auto& loader = rig.voice.getLoader();
    rig.start (sound.get());
    EXPECT_FALSE (loader.isQueued()) << "no fill is posted";

    // The whole sample comes from the preload; the voice ends after the block that passes the end.
    juce::AudioBuffer<float> out (2, 31 * 1024);
    out.clear();
    int done = 0;

    while (rig.voice.isPlaying() && done + 1024 <= out.getNumSamples())
    {
        renderBlock (rig.voice, out, done, 1024);
        done += 1024;
    }

    EXPECT_FALSE (rig.voice.isPlaying());
    EXPECT_EQ (done, 30 * 1024) << "ends after the block that passes sample 30000";
    EXPECT_EQ (loader.getNumFills(), 0);
    EXPECT_EQ (sound->getFileAccess().usageCount.load(), 0);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 30000; ++i)
            ASSERT_EQ (out.getSample (c, i), material.getSample (c, i)) << c << "/" << i;

    // Its stop gives back no use it never took, so another voice's count stays.
    ++sound->getFileAccess().usageCount;
    rig.start (sound.get());
    rig.voice.resetVoice();
    EXPECT_EQ (sound->getFileAccess().usageCount.load(), 1);
}

TEST (SampleLoaderProtocol, GrowingTheBuffersResetsAStreamingVoiceWhileShrinkingOrSameKindChangeNothing)
{
    ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("x.wav");
    writeFloatWav (file, makeExactMaterial (2, 60000));
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (file));
    sound->setPreloadSize (preloadSize, true);

    VoiceRig rig (true);
    auto& loader = rig.voice.getLoader();
    // The address serves as the test for reallocation: if it is unchanged, the buffers were kept.
    const auto* bufferBefore = loader.getWriteBuffer()->getReadPointer (0);

    loader.setStreamingBufferDataType (true);
    EXPECT_EQ (loader.getWriteBuffer()->getReadPointer (0), bufferBefore) << "same kind: the buffers stay";

    rig.start (sound.get());
    juce::AudioBuffer<float> out (2, blockSize);
    renderBlock (rig.voice, out, 0, blockSize);
    // Lets the posted fill finish, so the size changes below meet a loader that is streaming but
    // idle.
    ASSERT_TRUE (waitForFill (loader));

    loader.setBufferSize (2048); // smaller: nothing changes
    EXPECT_EQ (loader.getBufferSize(), effectiveBufferSize);
    EXPECT_EQ (loader.getLoadedSound(), sound.get());
    renderBlock (rig.voice, out, 0, blockSize);
    EXPECT_TRUE (rig.voice.isPlaying());

    // Larger buffers mean new memory, so the streamed audio is lost. The loader drops its sound at
    // once, but the voice learns of it at its next render and ends there with a silent block.
    loader.setBufferSize (3 * effectiveBufferSize); // larger: the loader resets
    EXPECT_EQ (loader.getBufferSize(), 3 * effectiveBufferSize);
    EXPECT_EQ (loader.getLoadedSound(), nullptr);
    renderBlock (rig.voice, out, 0, blockSize);
    EXPECT_FALSE (rig.voice.isPlaying()) << "the voice stops at its next block";
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (sound->getFileAccess().usageCount.load(), 0) << "its use was given back";
}

//==============================================================================
TEST (StreamingVoice, MissingFilePlaysSilenceAndEnds)
{
    ScopedTemporaryFolder folder;
    StreamingSamplerSound::Ptr sound (new StreamingSamplerSound (folder.getChildFile ("gone.wav")));
    EXPECT_TRUE (sound->isMissing());
    sound->setPreloadSize (preloadSize, true);
    EXPECT_EQ (sound->getPreloadBuffer().getNumSamples(), 0);
    EXPECT_EQ (sound->getMemoryUsage(), 0);

    VoiceRig rig (true);
    rig.start (sound.get());
    juce::AudioBuffer<float> out (2, blockSize);
    renderBlock (rig.voice, out, 0, blockSize);

    EXPECT_FALSE (rig.voice.isPlaying());
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);

    // A file that disappears after it was known: the reads find no reader and leave silence.
    const auto file = folder.getChildFile ("later.wav");
    writeFloatWav (file, makeExactMaterial (2, 30000));
    StreamingSamplerSound::Ptr vanishing (new StreamingSamplerSound (file));
    vanishing->setPreloadSize (preloadSize, true);
    // The open handles are given up before the file is deleted, so the fills have to open it again
    // and cannot. The preload stays in memory.
    vanishing->getFileAccess().closeFileHandles (true);
    file.deleteFile();

    rig.start (vanishing.get());
    // Asks for more than the sample's 30000 frames, so the voice passes its normal end. Failed
    // reads do not cut it short; they leave zeros after frame 8192.
    const auto played = renderPaced (rig.voice, 40000, blockSize);
    EXPECT_FALSE (rig.voice.isPlaying());
    EXPECT_GT (played.getMagnitude (0, 0, preloadSize), 0.0f) << "the preload was in memory";
    EXPECT_EQ (played.getMagnitude (preloadSize, played.getNumSamples() - preloadSize), 0.0f);
}

//==============================================================================
TEST (StreamingVoice, ThirtyTwoVoicesStreamWithoutAllocatingOrReadingFilesOnTheAudioThread)
{
    // Sanitizer builds have neither the allocation nor the read hooks: there the same streaming
    // runs for 2 s at one rate and block size, for the race detector.
    const bool hooked = AllocationGuard::isSupported();
    const std::vector<double> sampleRates = hooked ? std::vector<double> { 44100.0, 96000.0 } : std::vector<double> { 44100.0 };
    const std::vector<int> blockSizes = hooked ? std::vector<int> { 64, 512 } : std::vector<int> { 512 };
    const double seconds = hooked ? 10.0 : 2.0;

    ScopedTemporaryFolder folder;
    std::vector<juce::AudioBuffer<float>> samples;

    // The lengths run from 60000 to 109000 frames, so voices end at different times and starts are
    // spread over the blocks.
    for (int i = 0; i < 8; ++i)
        samples.push_back (makeExactMaterial (2, 60000 + 7000 * i, (uint32_t) (i + 1)));

    auto info = writeStreamingMonolith (folder.getChildFile ("bench.ch1"), samples);
    juce::ReferenceCountedArray<StreamingSamplerSound> sounds;

    for (int i = 0; i < 8; ++i)
    {
        sounds.add (new StreamingSamplerSound (info, 0, i));
        sounds.getLast()->setPreloadSize (preloadSize, true);
    }

    // One looped sound with a crossfade, so loop fills run too.
    sounds[3]->setLoopStart (20000);
    sounds[3]->setLoopEnd (50000);
    sounds[3]->setLoopCrossfade (2000);
    sounds[3]->setLoopEnabled (true);

    for (const double sampleRate : sampleRates)
    {
        for (const int block : blockSizes)
        {
            // A new pool and new voices for each rate and block size, so buffer sizes and fills of
            // one round do not carry over to the next.
            SampleThreadPool pool;
            pool.startThread();
            HybridSampleBuffer temp;
            // One scratch buffer serves all 32 voices because they are rendered one after the
            // other.
            StreamingSamplerVoice::prepareTemporaryVoiceBuffer (temp, false, block);
            std::vector<std::unique_ptr<StreamingSamplerVoice>> voices;
            juce::Random random (42);

            for (int v = 0; v < 32; ++v)
            {
                voices.push_back (std::make_unique<StreamingSamplerVoice> (&pool));
                voices.back()->setTemporaryVoiceBuffer (&temp);
                voices.back()->getLoader().setStreamingBufferDataType (false);
                voices.back()->prepareToPlay (sampleRate, block);
            }

            juce::AudioBuffer<float> out (2, block), mix (2, block);
            // For 10 s at 44.1 kHz and blocks of 64 this is 6890 blocks; the incomplete last one
            // is dropped.
            const int numBlocks = (int) (seconds * sampleRate) / block;
            int64_t allocations = 0, lockWaits = 0, readCalls = 0, majorFaults = 0;
            int starts = 0;

            for (int b = 0; b < numBlocks; ++b)
            {
                // As fast as the loader keeps up, rather than in real time.
                for (auto& v : voices)
                    waitForFill (v->getLoader());

                // Created after the waiting, so the sleeps above are not counted. Voice starts,
                // rendering and mixing all fall inside the guarded part.
                AllocationGuard guard;
                FileReadCounter reads;
                mix.clear();

                for (auto& v : voices)
                {
                    if (! v->isPlaying())
                    {
                        // Ratios from 0.5 to just under 2, before the voice scales them to the
                        // playback rate.
                        v->setUptimeDelta (0.5 + random.nextDouble() * 1.5);
                        v->setSampleStartOffset (0);
                        // Starting a note happens on the audio thread as well, so it has to do
                        // without allocations, lock waits and file reads too.
                        v->startNote (60, 1.0f, sounds[random.nextInt (8)].get(), 8192);
                        ++starts;
                    }

                    renderBlock (*v, out, 0, block);

                    for (int c = 0; c < 2; ++c)
                        mix.addFrom (c, 0, out, c, 0, block, 1.0f / 32.0f);
                }

                // The counts are taken before the check of the mix, so nothing done there enters
                // them.
                allocations += guard.getNumAllocations();
                lockWaits += guard.getNumLockWaits();
                readCalls += reads.getNumReadCalls();
                majorFaults += reads.getNumMajorFaults();
                ASSERT_TRUE (allSamplesFiniteAndNormal (mix)) << "block " << b;
            }

            EXPECT_EQ (allocations, 0) << sampleRate << " Hz, blocks of " << block;
            EXPECT_EQ (lockWaits, 0) << sampleRate << " Hz, blocks of " << block;
            // The first block starts all 32 voices, so any higher number proves that at least one
            // ended and was restarted.
            EXPECT_GT (starts, 32) << "voices ended and started again";

            if (FileReadCounter::isSupported())
            {
                EXPECT_EQ (readCalls, 0) << sampleRate << " Hz, blocks of " << block;
                EXPECT_EQ (majorFaults, 0);
            }

            // The voices go while the pool and the scratch buffer they point to still exist.
            voices.clear();
        }
    }
}

// Voices stolen and restarted at random while their fills run on the loading thread, some blocks
// not waiting for the fills (late fills, silent crossings), single files closed by the unmapper
// while other voices start on them: every use a fill counted is given back. Shorter in the
// sanitizer builds.
TEST (StreamingVoice, VoicesStolenWhileFillsRunGiveEveryUseBack)
{
    ScopedTemporaryFolder folder;
    // Declared before the sounds that refer to it, so it is destroyed after them.
    StreamingSamplerSoundPool soundPool;
    juce::ReferenceCountedArray<StreamingSamplerSound> floatSounds, int16Sounds;
    std::vector<juce::AudioBuffer<float>> monolithSamples;

    for (int i = 0; i < 3; ++i)
    {
        const auto file = folder.getChildFile ("s" + juce::String (i) + ".wav");
        // The channel counts are 2, 1 and 2, so float voices also change between stereo and mono
        // material when they restart.
        writeFloatWav (file, makeExactMaterial (2 - i % 2, 40000 + 5000 * i, (uint32_t) (i + 11)));
        floatSounds.add (new StreamingSamplerSound (file, &soundPool));
        floatSounds.getLast()->setPreloadSize (preloadSize, true);
        monolithSamples.push_back (makeExactMaterial (2, 40000 + 5000 * i, (uint32_t) (i + 21)));
    }

    auto info = writeStreamingMonolith (folder.getChildFile ("stress.ch1"), monolithSamples);

    for (int i = 0; i < 3; ++i)
    {
        int16Sounds.add (new StreamingSamplerSound (info, 0, i));
        int16Sounds.getLast()->setPreloadSize (preloadSize, true);
    }

    // A short loop after the preload and a streamed one with a crossfade.
    for (auto* sounds : { &floatSounds, &int16Sounds })
    {
        (*sounds)[1]->setLoopStart (20000);
        (*sounds)[1]->setLoopEnd (24000);
        (*sounds)[1]->setLoopCrossfade (1000);
        (*sounds)[1]->setLoopEnabled (true);
        (*sounds)[2]->setLoopStart (15000);
        (*sounds)[2]->setLoopEnd (40000);
        (*sounds)[2]->setLoopCrossfade (3000);
        (*sounds)[2]->setLoopEnabled (true);
    }

    constexpr int block = 256;
#if defined(VELMORA_TSAN) || defined(VELMORA_ASAN)
    constexpr int numBlocks = 600; // 3.5 s of audio: the sanitizers slow every fill down
#else
    // About 23 s of audio.
    constexpr int numBlocks = 4000;
#endif

    SampleThreadPool pool;
    pool.startThread();
    // Float and 16-bit voices need scratch of their own kind; voices of one kind can share it
    // because rendering is sequential.
    HybridSampleBuffer floatTemp, int16Temp;
    StreamingSamplerVoice::prepareTemporaryVoiceBuffer (floatTemp, true, block);
    StreamingSamplerVoice::prepareTemporaryVoiceBuffer (int16Temp, false, block);
    std::vector<std::unique_ptr<StreamingSamplerVoice>> voices;

    for (int v = 0; v < 16; ++v)
    {
        // Even voices play float sounds and odd ones 16-bit sounds. The restart below chooses by
        // the same rule, since a loader set up for one kind must not get the other.
        const bool isFloat = v % 2 == 0;
        voices.push_back (std::make_unique<StreamingSamplerVoice> (&pool));
        voices.back()->setTemporaryVoiceBuffer (isFloat ? &floatTemp : &int16Temp);
        voices.back()->getLoader().setStreamingBufferDataType (isFloat);
        voices.back()->prepareToPlay (44100.0, block);
    }

    juce::AudioBuffer<float> out (2, block);
    juce::Random random (99);
    int starts = 0, steals = 0, fills = 0;

    for (int b = 0; b < numBlocks; ++b)
    {
        // Every other block gives the loader the time real time would; the others race it.
        if (b % 2 == 0)
            for (auto& v : voices)
                waitForFill (v->getLoader());

        for (size_t i = 0; i < voices.size(); ++i)
        {
            auto& v = *voices[i];
            // Each playing voice has a chance of 1 in 40 per block. With 16 voices that is at most
            // about 240 steals on average in the short run and 1600 in the long one.
            const bool steal = v.isPlaying() && random.nextInt (40) == 0;

            if (steal)
            {
                // The voice is restarted straight away, often on another sound, while the fill it
                // had requested may still be queued or running on the other thread.
                v.stopNote (0.0f, false);
                v.resetVoice();
                ++steals;
            }

            if (! v.isPlaying())
            {
                auto& sounds = i % 2 == 0 ? floatSounds : int16Sounds;
                v.setUptimeDelta (0.5 + random.nextDouble() * 1.5);
                // The start offset stays below 2000 and so inside the preload, which means a
                // restart can sound at once.
                v.setSampleStartOffset (random.nextInt (2000));
                v.startNote (60, 1.0f, sounds[random.nextInt (3)].get(), 8192);
                ++starts;
            }

            renderBlock (v, out, 0, block);
            ASSERT_TRUE (allSamplesFiniteAndNormal (out)) << "block " << b;
        }
    }

    for (auto& v : voices)
    {
        // Stops the voices that are still playing, so that their uses are given back as well
        // before the counts are checked.
        v->resetVoice();
        fills += v->getLoader().getNumFills();
    }

    // The pool settles: no fill or unmapping waits or runs.
    for (auto& v : voices)
    {
        auto& loader = v->getLoader();
        ASSERT_TRUE (waitForFill (loader));

        // A fill can have left the queue and still be running, and it may hold a use until it is
        // done. The counts are meaningful only after that.
        for (int i = 0; i < 5000 && (loader.isRunning() || loader.getUnmapper().isQueued()); ++i)
            juce::Thread::sleep (1);

        ASSERT_FALSE (loader.isRunning());
        ASSERT_FALSE (loader.getUnmapper().isQueued());
    }

    // Low limits, far below what the run normally reaches; they show that stealing, restarting and
    // streaming really took place.
    EXPECT_GT (steals, 20);
    EXPECT_GT (starts, 100);
    EXPECT_GT (fills, 200);

    for (auto* sounds : { &floatSounds, &int16Sounds })
        for (auto* s : *sounds)
            EXPECT_EQ (s->getFileAccess().usageCount.load(), 0) << s->getFileName();

    voices.clear();
}

// The counterpart to the zero counts in the test with 32 voices: it allocates and reads a file on
// purpose, to show that the hooks notice both. Without it a hook that counts nothing would make
// that test pass.
TEST (StreamingVoice, AllocationGuardSeesAnAllocationOnPurpose)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    AllocationGuard guard;
    auto* p = new HybridSampleBuffer (true, 2, 100);
    delete p;
    // Freeing the object does not take its allocation off the count.
    EXPECT_GT (guard.getNumAllocations(), 0);

    if (FileReadCounter::isSupported())
    {
        ScopedTemporaryFolder folder;
        const auto file = folder.getChildFile ("r.txt");
        ASSERT_TRUE (file.replaceWithText ("abc"));
        // Created after the file was written, so the reads counted belong to the load that
        // follows.
        FileReadCounter reads;
        EXPECT_EQ (file.loadFileAsString(), "abc");
        EXPECT_GT (reads.getNumReadCalls(), 0);
    }
}
