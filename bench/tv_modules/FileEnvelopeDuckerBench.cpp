// The audio-file envelope per control-rate value (direct, ramp and follower modes over a file of
// noise) beside juce::dsp::BallisticsFilter following the same samples, and the controller
// ducker's curve beside juce::dsp::LookupTableTransform read at the same positions, all in the
// same run. Figures: time per control-rate value.

#include "support/TestMainController.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/modulators/CCDucker.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>

namespace
{
constexpr double fileBenchRate = 48000.0;
// This counts control values, not audio samples. The engine modulators are therefore prepared with
// the block multiplied by the control-rate divider.
constexpr int fileBenchBlock = 64;
// One second of audio at the bench rate. The follower reference reads one sample per value, so it
// goes through the noise once in 750 blocks.
constexpr int fileBenchLength = 48000;

void reportPerValue (benchmark::State& state)
{
    const double count = (double) state.iterations() * fileBenchBlock;
    state.counters["per_value"] = benchmark::Counter (count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed ((int64_t) count);
}

juce::AudioBuffer<float> makeNoise()
{
    juce::AudioBuffer<float> b (1, fileBenchLength);
    // The fixed seed gives the file and the follower reference the same noise, and keeps one run
    // comparable with the next.
    juce::Random r (7);

    // nextFloat returns 0 up to but not including 1, so the samples lie from -1 to just under 1;
    // 0.75 becomes 0.5.
    for (int i = 0; i < fileBenchLength; ++i)
        b.setSample (0, i, r.nextFloat() * 2.0f - 1.0f);

    return b;
}

/** Writes the noise as a WAV the envelope can load. */
bool writeNoise (const juce::File& f)
{
    const auto b = makeNoise();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (f.createOutputStream());

    if (stream == nullptr)
        return false;

    // The file holds 24-bit samples, so what the envelope loads differs from the float noise by a
    // small rounding.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), fileBenchRate, 1, 24, {}, 0));

    if (writer == nullptr)
        return false;

    // A writer that was created owns the stream, so the unique_ptr has to let go or the stream
    // would be deleted twice. This must stay below the null check, since a failed createWriterFor
    // leaves the stream with the caller.
    stream.release();
    // The writer is destroyed on return, which completes the WAV header and closes the file before
    // the caller loads it.
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

void FileEnvelopeValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    // The temporary file is deleted when this object goes out of scope, so it has to outlive the
    // envelope declared after it.
    juce::TemporaryFile file (".wav");

    if (! writeNoise (file.getFile()))
    {
        // The function returns at once after reporting the error, so the timed loop never starts
        // on a missing file.
        state.SkipWithError ("could not write the noise file");
        return;
    }

    tovel::AudioFileEnvelope env (&mc, "env", tovel::Modulation::GainMode);
    env.prepareToPlay (fileBenchRate, fileBenchBlock * tovel::TimeModulation::controlRateDivider);
    env.setLoadedFile (file.getFile().getFullPathName());
    env.setAttribute (tovel::AudioFileEnvelope::Mode, (float) state.range (0), juce::dontSendNotification);
    env.setAttribute (tovel::AudioFileEnvelope::SmoothTime, 5.0f, juce::dontSendNotification);
    // A single note-on is sent before timing and no note-off follows, so the note is held through
    // the whole run.
    env.handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, 60, 100));

    std::array<float, fileBenchBlock> scratch {};

    for (auto _ : state)
    {
        env.setScratchBuffer (scratch.data(), fileBenchBlock);
        env.calculateBlock (0, fileBenchBlock);
        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPerValue (state);
}

/** The reference: JUCE's attack/release follower over the same samples, one per value. */
void BallisticsFilterValues (benchmark::State& state)
{
    const auto noise = makeNoise();
    juce::dsp::BallisticsFilter<float> follower;
    // The follower gets the control rate because it is stepped once per control value. At 6000 Hz
    // its 50 ms times span 300 values.
    follower.prepare ({ fileBenchRate / tovel::TimeModulation::controlRateDivider, (juce::uint32) fileBenchBlock, 1 });
    follower.setAttackTime (50.0f);
    follower.setReleaseTime (50.0f);

    std::array<float, fileBenchBlock> scratch {};
    int position = 0;

    for (auto _ : state)
    {
        const float* data = noise.getReadPointer (0);

        for (auto& v : scratch)
        {
            v = follower.processSample (0, data[position]);
            // The position carries over between blocks and wraps at the end of the noise, so the
            // read index stays within 0 to 47999.
            position = (position + 1) % fileBenchLength;
        }

        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPerValue (state);
}

void DuckerValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::CCDucker ducker (&mc, "ducker", tovel::Modulation::GainMode);
    // The loop restarts the curve every 64 blocks. These cover 32768 samples, about 683 ms, so a
    // restart arrives before the 1000 ms have run out.
    ducker.setAttribute (tovel::CCDucker::DuckingTime, 1000.0f, juce::dontSendNotification);
    ducker.prepareToPlay (fileBenchRate, fileBenchBlock * tovel::TimeModulation::controlRateDivider);

    std::array<float, fileBenchBlock> scratch {};
    int block = 0;

    for (auto _ : state)
    {
        // Restarted often enough that the curve is running in every block measured.
        if (++block % 64 == 0)
            ducker.handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::Controller, 1, 1, 127));

        ducker.setScratchBuffer (scratch.data(), fileBenchBlock);
        ducker.calculateBlock (0, fileBenchBlock);
        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPerValue (state);
}

/** The reference: JUCE's interpolated lookup table read at the same advancing positions. */
void LookupTableTransformValues (benchmark::State& state)
{
    // The lambda is called only while the table is built. An identity curve is enough, because the
    // lookup and interpolation cost the same whatever the table holds.
    juce::dsp::LookupTableTransform<float> table ([] (float x) { return x; }, 0.0f, 512.0f, 512);
    // The 1.0f is the ducking time in seconds, matching the 1000 ms above. Each read moves on by
    // about 0.0107, so the table is crossed in about 48000 reads.
    const float increment = 512.0f / (1.0f * (float) fileBenchRate);

    std::array<float, fileBenchBlock> scratch {};
    float position = 0.0f;

    for (auto _ : state)
    {
        for (auto& v : scratch)
        {
            v = table.processSample (position);
            // The test looks at the position just read, so one read can lie past 512 by less than
            // one increment. processSample limits its input to the table's range, which makes that
            // read harmless.
            position = position > 512.0f ? 0.0f : position + increment;
        }

        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPerValue (state);
}
} // namespace

BENCHMARK (FileEnvelopeValues)->ArgName ("mode")->Arg (tovel::AudioFileEnvelope::SimpleLP)->Arg (tovel::AudioFileEnvelope::RampedAverage)->Arg (tovel::AudioFileEnvelope::AttackRelease);
BENCHMARK (BallisticsFilterValues);
BENCHMARK (DuckerValues);
BENCHMARK (LookupTableTransformValues);
