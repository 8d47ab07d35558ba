/*
 * Supplies the one audio buffer that the codec benchmarks share, made on first use and then handed
 * out by reference for the rest of the run. An environment variable can name a WAV file to load;
 * if it is unset, or the file gives no samples, the buffer is synthesised from a fixed note list
 * and a fixed random seed. Whichever path fills the buffer also writes the description, so asking
 * for the description forces the buffer to exist first.
 */
#include "BenchMaterial.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace velmora::bench
{

namespace
{
juce::String description;

// Returns an empty buffer on failure, which the caller takes as the signal to synthesise. The
// reader takes over the released stream, and the true flag has it deleted even when no reader can
// be made.
juce::AudioBuffer<float> loadWav (const juce::File& file)
{
    juce::WavAudioFormat wav;

    if (auto in = file.createInputStream())
    {
        if (std::unique_ptr<juce::AudioFormatReader> reader { wav.createReaderFor (in.release(), true) })
        {
            juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
            description = file.getFileName();
            return buffer;
        }
    }

    return {};
}

juce::AudioBuffer<float> synthesise()
{
    constexpr double sampleRate = 44100.0;
    constexpr int numSamples = 12 * 44100;
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    // One generator feeds every note and then the noise floor, so editing a note shifts all the
    // random values drawn after it.
    juce::Random random (20240611);

    // Notes: (start seconds, length seconds, fundamental, level, kind 0 tone / 1 noise burst).
    struct Note
    {
        double start, length, f0, level;
        int kind;
    };

    const Note notes[] = {
        { 0.0, 2.5, 110.0, 0.7, 0 },
        { 2.5, 2.0, 220.0, 0.5, 0 },
        { 4.5, 0.4, 0.0, 0.6, 1 },
        { 5.2, 2.0, 440.0, 0.4, 0 },
        { 7.2, 0.3, 0.0, 0.3, 1 },
        { 7.6, 1.8, 880.0, 0.25, 0 },
        { 9.4, 0.8, 55.0, 0.8, 0 },
        { 10.6, 0.2, 0.0, 0.5, 1 },
    };

    for (const auto& note : notes)
    {
        const int first = (int) (note.start * sampleRate);
        // The clamp keeps a note that would run past 12 s inside the buffer.
        const int length = std::min ((int) (note.length * sampleRate), numSamples - first);

        for (int c = 0; c < 2; ++c)
        {
            auto* d = buffer.getWritePointer (c, first);
            // The right channel is 0.07 % sharp and starts one radian later, so the two channels
            // differ.
            const double detune = 1.0 + 0.0007 * c;

            for (int i = 0; i < length; ++i)
            {
                const double t = i / sampleRate;
                double v = 0.0;

                if (note.kind == 0)
                {
                    for (int h = 1; h <= 10; ++h)
                    {
                        const double partial = note.f0 * h * std::sqrt (1.0 + 0.0004 * h * h) * detune;

                        if (partial < sampleRate * 0.45)
                            v += std::sin (2.0 * juce::MathConstants<double>::pi * partial * t + h * 0.3 + c) * std::exp (-t * (1.5 + 0.8 * h)) / h;
                    }

                    v += (random.nextDouble() * 2.0 - 1.0) * 0.3 * std::exp (-t * 400.0); // hammer noise
                }
                else
                {
                    v = (random.nextDouble() * 2.0 - 1.0) * std::exp (-t * 12.0);
                }

                // Release fade over the last 50 ms, then digital silence until the next note.
                const double release = std::min (1.0, (length - i) / (0.05 * sampleRate));
                d[i] = (float) (note.level * v * release);
            }
        }
    }

    // The recording's noise floor, under the notes only (gaps stay digitally silent).
    for (int c = 0; c < 2; ++c)
    {
        auto* d = buffer.getWritePointer (c);

        // Untouched samples are still exactly zero from the clear, which is how the gaps are
        // recognised, such as 4.9 s to 5.2 s.
        for (int i = 0; i < numSamples; ++i)
            if (d[i] != 0.0f)
                d[i] += (float) ((random.nextDouble() + random.nextDouble() - 1.0) * 3.0e-5);
    }

    description = "synthetic tones, bursts and silence (12 s stereo)";
    return buffer;
}
} // namespace

const juce::AudioBuffer<float>& getInstrumentMaterial()
{
    static const juce::AudioBuffer<float> material = [] {
        const auto path = juce::SystemStats::getEnvironmentVariable ("VELMORA_CODEC_BENCH_WAV", {});

        if (path.isNotEmpty())
        {
            auto loaded = loadWav (juce::File (path));

            if (loaded.getNumSamples() > 0)
                return loaded;
        }

        return synthesise();
    }();

    return material;
}

juce::String getMaterialDescription()
{
    // Called for its side effect of setting the description.
    getInstrumentMaterial();
    return description;
}

} // namespace velmora::bench
