/*
 * Writes and reads WAV files, measures and checks audio buffers, and generates repeatable signals
 * for tests. The functions keep nothing between calls: running totals live in the caller's
 * SampleScan, and the state of fillWithNoise in the caller's variable. The two checks that return
 * an AssertionResult stop at the first bad sample and name it, while SampleScan adds up counts
 * across many blocks.
 */
#include "AudioFixtures.h"

#include <cmath>
#include <limits>

namespace velmora::test
{

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    // An output stream on an existing file starts at its end, so without the delete the new WAV
    // would land behind the old bytes.
    file.deleteFile();
    file.getParentDirectory().createDirectory();

    std::unique_ptr<juce::OutputStream> out (file.createOutputStream());

    if (out == nullptr)
        return false;

    juce::WavAudioFormat wav;
    // The writer takes the stream only when creation succeeds. Until then `out` still owns it, so
    // a refused format, such as an unsupported bit depth, closes the file on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));

    if (writer == nullptr)
        return false;

    out.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

std::optional<WavData> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    auto in = file.createInputStream();

    if (in == nullptr)
        return std::nullopt;

    // Passing true makes the call delete the stream when it is no WAV, so releasing it here leaks
    // nothing on failure.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (in.release(), true));

    if (reader == nullptr)
        return std::nullopt;

    WavData data;
    data.sampleRate = reader->sampleRate;
    data.bitsPerSample = (int) reader->bitsPerSample;
    data.buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);

    if (! reader->read (&data.buffer, 0, (int) reader->lengthInSamples, 0, true, true))
        return std::nullopt;

    return data;
}

float peakLevel (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getMagnitude (channel, 0, buffer.getNumSamples());
}

float rmsLevel (const juce::AudioBuffer<float>& buffer, int channel)
{
    return buffer.getNumSamples() > 0 ? buffer.getRMSLevel (channel, 0, buffer.getNumSamples()) : 0.0f;
}

::testing::AssertionResult allSamplesFiniteAndNormal (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* data = buffer.getReadPointer (c);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto kind = std::fpclassify (data[i]);

            if (kind == FP_NAN || kind == FP_INFINITE || kind == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << " is " << data[i];
        }
    }

    return ::testing::AssertionSuccess();
}

::testing::AssertionResult buffersNear (const juce::AudioBuffer<float>& expected, const juce::AudioBuffer<float>& actual, float tolerance)
{
    // Equal shapes come first because the loops take their bounds from expected and index both
    // buffers with them.
    if (expected.getNumChannels() != actual.getNumChannels() || expected.getNumSamples() != actual.getNumSamples())
        return ::testing::AssertionFailure() << "shape " << actual.getNumChannels() << "x" << actual.getNumSamples()
                                             << ", expected " << expected.getNumChannels() << "x" << expected.getNumSamples();

    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (std::abs (expected.getSample (c, i) - actual.getSample (c, i)) > tolerance)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << actual.getSample (c, i)
                                                     << ", expected " << expected.getSample (c, i);

    return ::testing::AssertionSuccess();
}

// The first pass gathers the counts and the peak in locals; positions are looked up only when it
// found something. With position 1024, a first NaN at index 5 is recorded as 1029.
void SampleScan::scan (const float* data, int numSamples, int64_t position) noexcept
{
    float top = peak;
    int nonFinite = 0, denormals = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const float magnitude = std::abs (data[i]);

        // NaN fails both comparisons and counts as not finite.
        if (! (magnitude <= std::numeric_limits<float>::max()))
            ++nonFinite;
        else if (magnitude < std::numeric_limits<float>::min() && magnitude != 0.0f)
            ++denormals;
        else
            top = magnitude > top ? magnitude : top;
    }

    peak = top;

    if (nonFinite + denormals == 0)
        return;

    // A position already set by an earlier scan is kept, since each is written only while it is
    // negative.
    for (int i = 0; i < numSamples; ++i)
    {
        const float magnitude = std::abs (data[i]);

        if (firstNonFinite < 0 && ! (magnitude <= std::numeric_limits<float>::max()))
            firstNonFinite = position + i;
        else if (firstDenormal < 0 && magnitude < std::numeric_limits<float>::min() && magnitude != 0.0f)
            firstDenormal = position + i;
    }

    numNonFinite += nonFinite;
    numDenormals += denormals;
}

// The state must not start at 0: the shifts and XORs keep it there, and each sample would be -1.
void fillWithNoise (float* data, int numSamples, uint32_t& state) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // xorshift32: the top 24 bits make a float in 0..1.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The 24-bit value runs from 0 to 16777215, all exact in a float, so samples run from -1
        // to just below 1. A state of 1 becomes 270369, whose top bits are 1056, giving about
        // -0.99987.
        data[i] = (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }
}

juce::AudioBuffer<float> makeSlowSine (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // One cycle takes about 126 samples, and each channel runs 7 samples ahead of the one before,
    // so swapped channels show up.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, 0.5f * std::sin (0.05f * (float) (i + 7 * c)));

    return b;
}

juce::AudioBuffer<float> makeWhiteNoise (int numChannels, int numSamples, int seed, float amplitude)
{
    juce::Random r (seed);
    juce::AudioBuffer<float> b (numChannels, numSamples);

    // One generator runs on from channel to channel, so a different numSamples changes the noise
    // of the channels after the first.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, amplitude * (r.nextFloat() * 2.0f - 1.0f));

    return b;
}

bool shouldUpdateGoldens()
{
    const char* v = std::getenv ("VELMORA_UPDATE_GOLDENS");
    // Only a non-zero leading number counts: "1" turns updating on, while "0", "true" or an unset
    // variable leaves it off.
    return v != nullptr && juce::String (v).getIntValue() != 0;
}

juce::File getTestDataDirectory()
{
    return juce::File (VELMORA_TEST_DATA_DIR);
}

} // namespace velmora::test
