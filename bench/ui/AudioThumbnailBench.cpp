// Ten minutes of stereo at 44.1 kHz drawn 1000 x 150 pixels: the engine's thumbnail (its paths
// built on the calling thread, then drawn) beside juce::AudioThumbnail fed the same buffer
// (512 samples per thumbnail sample, its usual resolution) and drawn at the same size.

#include "ui/widgets/TovelAudioThumbnail.h"

#include <benchmark/benchmark.h>
#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// Times turning one shared ten-minute noise buffer into a waveform: the engine's full render to an
// image, its path building alone, and JUCE's thumbnail fed and drawn. Each benchmark fetches the
// buffer before its loop, so generating it is not timed. All three count the samples of both
// channels as items, which makes their rates comparable.
constexpr int width = 1000, height = 150;
constexpr int numSamples = 10 * 60 * 44100;

// Built on the first call and then kept until exit: 26,460,000 floats per channel, about 212 MB in
// all. The fixed seed gives the same noise on every run.
const juce::AudioSampleBuffer& tenMinutesOfStereo()
{
    static const juce::AudioSampleBuffer buffer = [] {
        juce::AudioSampleBuffer b (2, numSamples);
        juce::Random r (7);

        // The level ramps from 0.2 towards 1.0 every 441,000 samples (10 s), then drops back;
        // halfway through a ramp it is 0.6. The second channel continues the random sequence, so
        // it differs from the first.
        for (int c = 0; c < 2; ++c)
        {
            auto* d = b.getWritePointer (c);

            for (int i = 0; i < numSamples; ++i)
                d[i] = (r.nextFloat() * 2.0f - 1.0f) * (0.2f + 0.8f * (float) (i % 441000) / 441000.0f);
        }

        return b;
    }();

    return buffer;
}

void EngineThumbnailBuildAndDraw (benchmark::State& state)
{
    const auto& buffer = tenMinutesOfStereo();

    for (auto _ : state)
    {
        auto image = tovel::TovelAudioThumbnail::renderToImage (&buffer, width);
        benchmark::DoNotOptimize (image);
    }

    state.SetItemsProcessed (state.iterations() * (juce::int64) numSamples * 2);
}

void EngineThumbnailPathsOnly (benchmark::State& state)
{
    const auto& buffer = tenMinutesOfStereo();
    // The cast only obtains writable pointers. The buffer is shared by all three benchmarks, so a
    // write through them would change what the others measure.
    auto* data = const_cast<juce::AudioSampleBuffer&> (buffer).getArrayOfWritePointers();

    tovel::TovelAudioThumbnail t;
    // Switched off before setSize, leaving the rebuild to the explicit call in the timed loop.
    t.setRebuildOnResize (false);
    t.setSize (width, height);
    t.setBuffers (juce::var (new juce::VariantBuffer (data[0], numSamples)), juce::var (new juce::VariantBuffer (data[1], numSamples)));

    for (auto _ : state)
    {
        t.rebuildPaths (true);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * (juce::int64) numSamples * 2);
}

void JuceAudioThumbnailFedAndDrawn (benchmark::State& state)
{
    const auto& buffer = tenMinutesOfStereo();
    juce::AudioFormatManager formats;
    juce::AudioThumbnailCache cache (1);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        // A new thumbnail per iteration puts the reduction of the samples in the timing as well as
        // the drawing: about 51,680 thumbnail samples per channel.
        juce::AudioThumbnail thumbnail (512, formats, cache);
        thumbnail.reset (2, 44100.0, numSamples);
        thumbnail.addBlock (0, buffer, 0, numSamples);

        image.clear (image.getBounds());
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        thumbnail.drawChannels (g, { 0, 0, width, height }, 0.0, thumbnail.getTotalLength(), 1.0f);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * (juce::int64) numSamples * 2);
}
} // namespace

BENCHMARK (EngineThumbnailBuildAndDraw)->Unit (benchmark::kMillisecond);
BENCHMARK (EngineThumbnailPathsOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (JuceAudioThumbnailFedAndDrawn)->Unit (benchmark::kMillisecond);
