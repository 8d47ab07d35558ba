// The convolution effect's convolver pair beside juce::dsp::Convolution with the same stereo
// impulse in the same run: 1, 3 and 6 s impulses at 44.1 kHz, 256- and 512-sample blocks. Each
// iteration convolves one second of stereo audio, so the time per iteration is the CPU time per
// second of audio. The engine's tails run inline here (no background thread), so all of their
// work is on the measured thread; its FFT is FFTW3 when the machine has it. The second set of
// figures shows the real FFT's two back ends (FFTW3, and the split step on the half-size JUCE
// transform) beside JUCE's own real-only transform.

#include "tv_modules/dsp/MultithreadedConvolver.h"
#include "tv_modules/dsp/RealFft.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int secondOfAudio = 44100;
constexpr int tailBlockSize = 8192;

juce::AudioSampleBuffer makeImpulse (int seconds)
{
    const int n = seconds * secondOfAudio;
    juce::Random r (seconds);
    juce::AudioSampleBuffer b (2, n);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, (r.nextFloat() * 2.0f - 1.0f) * 0.01f * std::pow (10.0f, -3.0f * (float) i / (float) n));

    return b;
}

juce::AudioSampleBuffer makeSecondOfNoise (int blockSize)
{
    // Whole blocks: a second rounded up.
    const int n = (secondOfAudio + blockSize - 1) / blockSize * blockSize;
    juce::Random r (3);
    juce::AudioSampleBuffer b (2, n);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, r.nextFloat() * 0.5f - 0.25f);

    return b;
}

void reportPerSecondOfAudio (benchmark::State& state, int blockSize)
{
    const int n = (secondOfAudio + blockSize - 1) / blockSize * blockSize;
    state.counters["audio_seconds"] = benchmark::Counter ((double) state.iterations() * n / rate);
    state.SetLabel ("time per iteration = CPU per second of audio");
}

void runVelmoraConvolver (benchmark::State& state, tovel::RealFft::BackEnd backEnd)
{
    juce::ScopedNoDenormals noDenormals;
    const int seconds = (int) state.range (0), blockSize = (int) state.range (1);
    const auto ir = makeImpulse (seconds);

    tovel::MultithreadedConvolver convolvers[2] = { tovel::MultithreadedConvolver (0, backEnd), tovel::MultithreadedConvolver (0, backEnd) };

    for (int ch = 0; ch < 2; ++ch)
        convolvers[ch].init (blockSize, tailBlockSize, ir.getReadPointer (ch), ir.getNumSamples());

    auto input = makeSecondOfNoise (blockSize);
    juce::AudioSampleBuffer output (2, blockSize);

    for (auto _ : state)
    {
        for (int pos = 0; pos < input.getNumSamples(); pos += blockSize)
            for (int ch = 0; ch < 2; ++ch)
                convolvers[ch].process (input.getReadPointer (ch, pos), output.getWritePointer (ch), blockSize);

        benchmark::DoNotOptimize (output.getWritePointer (0));
    }

    reportPerSecondOfAudio (state, blockSize);
}

/** On FFTW3 where the system has it (Linux), and on JUCE's transform (what the Windows build
    always runs). */
void VelmoraConvolver (benchmark::State& state) { runVelmoraConvolver (state, tovel::RealFft::BackEnd::fastest); }
void VelmoraConvolverJuceFft (benchmark::State& state) { runVelmoraConvolver (state, tovel::RealFft::BackEnd::juceFft); }

/** juce::dsp::Convolution without latency (uniform partitions of the block size) or with a
    non-uniform head of the block size; the impulse is loaded and waited for before timing. */
void runJuceConvolution (benchmark::State& state, bool nonUniform)
{
    juce::ScopedNoDenormals noDenormals;
    const int seconds = (int) state.range (0), blockSize = (int) state.range (1);
    auto ir = makeImpulse (seconds);
    const int irLength = ir.getNumSamples();

    auto conv = nonUniform ? std::make_unique<juce::dsp::Convolution> (juce::dsp::Convolution::NonUniform { blockSize })
                           : std::make_unique<juce::dsp::Convolution>();
    conv->prepare ({ rate, (juce::uint32) blockSize, 2 });
    conv->loadImpulseResponse (std::move (ir), rate, juce::dsp::Convolution::Stereo::yes, juce::dsp::Convolution::Trim::no,
                               juce::dsp::Convolution::Normalise::no);

    auto input = makeSecondOfNoise (blockSize);
    juce::AudioSampleBuffer block (2, blockSize);
    juce::dsp::AudioBlock<float> audioBlock (block);

    // The impulse is built on JUCE's loader thread and swapped in by process.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while (conv->getCurrentIRSize() != irLength && std::chrono::steady_clock::now() < end)
    {
        conv->process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (conv->getCurrentIRSize() != irLength)
    {
        state.SkipWithError ("the impulse did not load");
        return;
    }

    for (auto _ : state)
    {
        for (int pos = 0; pos < input.getNumSamples(); pos += blockSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, pos, blockSize);

            conv->process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
        }

        benchmark::DoNotOptimize (block.getWritePointer (0));
    }

    reportPerSecondOfAudio (state, blockSize);
}

void JuceConvolutionUniform (benchmark::State& state) { runJuceConvolution (state, false); }
void JuceConvolutionNonUniform (benchmark::State& state) { runJuceConvolution (state, true); }

void irArguments (benchmark::internal::Benchmark* b)
{
    for (const int seconds : { 1, 3, 6 })
        for (const int block : { 256, 512 })
            b->Args ({ seconds, block });

    b->ArgNames ({ "ir_s", "block" })->Unit (benchmark::kMillisecond);
}

//==============================================================================
/** Forward and inverse of one real block, as the convolver runs them, on either back end. */
void runRealFft (benchmark::State& state, tovel::RealFft::BackEnd backEnd)
{
    const int n = (int) state.range (0);
    tovel::RealFft fft (backEnd);
    fft.init (n);

    if (backEnd == tovel::RealFft::BackEnd::fastest && ! fft.usesFftw())
    {
        state.SkipWithError ("no FFTW3 library on this machine");
        return;
    }

    std::vector<float> x ((size_t) n, 0.25f), re ((size_t) n / 2 + 1), im ((size_t) n / 2 + 1);

    for (auto _ : state)
    {
        fft.forward (x.data(), re.data(), im.data());
        fft.inverse (re.data(), im.data(), x.data());
        benchmark::DoNotOptimize (x.data());
    }
}

void RealFftRoundTripFftw (benchmark::State& state) { runRealFft (state, tovel::RealFft::BackEnd::fastest); }
void RealFftRoundTripJuce (benchmark::State& state) { runRealFft (state, tovel::RealFft::BackEnd::juceFft); }

void JuceRealOnlyRoundTrip (benchmark::State& state)
{
    const int n = (int) state.range (0);
    juce::dsp::FFT fft (juce::roundToInt (std::log2 ((double) n)));
    std::vector<float> x ((size_t) n * 2, 0.25f);

    for (auto _ : state)
    {
        fft.performRealOnlyForwardTransform (x.data(), true);
        fft.performRealOnlyInverseTransform (x.data());
        benchmark::DoNotOptimize (x.data());
    }
}
} // namespace

BENCHMARK (VelmoraConvolver)->Apply (irArguments);
BENCHMARK (VelmoraConvolverJuceFft)->Apply (irArguments);
BENCHMARK (JuceConvolutionUniform)->Apply (irArguments);
BENCHMARK (JuceConvolutionNonUniform)->Apply (irArguments);
BENCHMARK (RealFftRoundTripFftw)->Arg (512)->Arg (1024)->Arg (16384);
BENCHMARK (RealFftRoundTripJuce)->Arg (512)->Arg (1024)->Arg (16384);
BENCHMARK (JuceRealOnlyRoundTrip)->Arg (512)->Arg (1024)->Arg (16384);
