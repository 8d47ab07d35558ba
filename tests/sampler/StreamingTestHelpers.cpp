/*
 * Builds test audio, stores it as a float WAV or a monolith, renders voices from it block by
 * block, and computes in plain loops what those renders should give. renderPaced waits for the
 * loader before each block and then goes through renderBlock. The two reference functions work on
 * the source samples alone, so an error in the streaming path cannot repeat itself in the expected
 * values.
 */
#include "StreamingTestHelpers.h"

#include "codec/MulcCodec.h"
#include "support/sampler/MonolithWriter.h"

#include <gtest/gtest.h>

namespace velmora::test::streaming
{

// Draws integers from -20000 to 19999, so peaks stay near 0.61. One generator fills channel 0
// completely before channel 1, and a given seed repeats the same audio.
juce::AudioBuffer<float> makeExactMaterial (int numChannels, int numSamples, uint32_t seed)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    juce::Random r ((juce::int64) seed);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) (r.nextInt (40000) - 20000) / 32767.0f);

    return b;
}

void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    // An output stream on an existing file appends to it, so the old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto out = file.createOutputStream();
    ASSERT_NE (out, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it exists; letting go before the check would leak the stream
    // if no writer was made.
    out.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

tovel::MulcMonolithInfo::Ptr writeStreamingMonolith (const juce::File& file, const std::vector<juce::AudioBuffer<float>>& samples)
{
    const auto offsets = writeMonolith (file, samples);
    tovel::MulcMonolithInfo::Ptr info (new tovel::MulcMonolithInfo (juce::Array<juce::File> { file }));

    for (size_t i = 0; i < samples.size(); ++i)
        info->addSampleInfo (0, { 44100.0, samples[i].getNumSamples(), offsets[i], "sample" + juce::String ((int) i) + ".wav" });

    return info;
}

void renderBlock (tovel::StreamingSamplerVoice& voice, juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    voice.setBlockAdvance (voice.getUptimeDelta() * numSamples);
    output.clear (startSample, numSamples);
    voice.renderNextBlock (output, startSample, numSamples);
}

bool waitForFill (tovel::SampleLoader& loader)
{
    for (int i = 0; i < 5000 && loader.isQueued(); ++i)
        juce::Thread::sleep (1);

    return ! loader.isQueued();
}

juce::AudioBuffer<float> renderPaced (tovel::StreamingSamplerVoice& voice, int numSamples, int blockSize)
{
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    int done = 0;

    while (done < numSamples && voice.isPlaying())
    {
        EXPECT_TRUE (waitForFill (voice.getLoader()));
        const int n = juce::jmin (blockSize, numSamples - done);
        renderBlock (voice, out, done, n);
        done += n;
    }

    out.setSize (2, done, true);
    return out;
}

std::vector<float> interpolateReference (const std::vector<float>& source, double ratio, int offset, int numSamples, int blockSize)
{
    std::vector<float> result ((size_t) numSamples);
    auto at = [&] (juce::int64 i) { return i >= 0 && i < (juce::int64) source.size() ? source[(size_t) i] : 0.0f; };
    double uptime = offset;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        // Each block takes its position afresh from the double, so single-precision error does not
        // build up across blocks. At ratio 1.37 from offset 10 the second sample has p = 1.37 and
        // gives 0.63 x source[11] + 0.37 x source[12].
        const auto index = (juce::int64) uptime;
        float p = (float) (uptime - (double) index);

        for (int i = 0; i < n; ++i)
        {
            const int k = (int) p;
            const float t = p - (float) k;
            result[(size_t) (start + i)] = (1.0f - t) * at (index + k) + t * at (index + k + 1);
            p += (float) ratio;
        }

        uptime += ratio * n;
    }

    return result;
}

std::vector<float> loopedReference (const float* source, int loopStart, int loopEnd, int crossfade, int numSamples,
                                    bool rampEndsOnLastSample)
{
    std::vector<float> result ((size_t) numSamples);
    const int loopLength = loopEnd - loopStart;

    for (int n = 0; n < numSamples; ++n)
    {
        // loopEnd is exclusive: with a loop from 2000 to 5000, n = 4999 plays 4999, n = 5000 plays
        // 2000 and n = 8001 plays 2001.
        const int pos = n < loopEnd ? n : loopStart + (n - loopStart) % loopLength;
        const int j = pos - (loopEnd - crossfade);

        if (crossfade > 0 && j >= 0)
        {
            // A crossfade longer than loopStart would make the first index negative, so callers
            // pass 0 when no crossfade is built.
            const double g = (double) j / (rampEndsOnLastSample ? crossfade - 1 : crossfade);
            result[(size_t) n] = (float) (source[loopStart - crossfade + j] * g + source[loopEnd - crossfade + j] * (1.0 - g));
        }
        else
        {
            result[(size_t) n] = source[pos];
        }
    }

    return result;
}

} // namespace velmora::test::streaming
