// The script DSP library's modules, each beside the nearest juce::dsp class doing the same work
// in the same run (a plain loop where juce::dsp has none), and the plug-in wrapper beside a plain
// copy. Stereo, 512-sample blocks at 48 kHz; figure: time per sample frame (both channels).
#include "EffectBenchSupport.h"
#include "support/TestMainController.h"
#include "tv_modules/dsp/CoreDspModules.h"
#include "tv_modules/effects/AudioProcessorWrapper.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
using namespace effect_bench;

/** Creates the core module by name, sets its parameters and runs it over the stereo block. */
void runScriptModule (benchmark::State& state, const char* name, std::initializer_list<std::pair<int, float>> parameters)
{
    // The name has to match an entry of getCoreDspModules() exactly, because m is dereferenced
    // right after the search.
    std::unique_ptr<tovel::DspBaseObject> m;

    // Going through std::string compares the characters, not the addresses of two C strings. The
    // search runs to the end of the list, so if two entries shared a name the later one would
    // replace the earlier.
    for (const auto& entry : tovel::getCoreDspModules())
        if (std::string (name) == entry.name)
            m.reset (entry.create());

    // Recursive filters ringing down can reach denormal values, which are slow to compute on many
    // CPUs. Flushing them for the whole function keeps that cost out of the figure.
    juce::ScopedNoDenormals noDenormals;
    m->prepareToPlay (rate, blockSize);

    // Parameters are set after prepareToPlay, in the order written: the "fft" case sets index 5
    // before index 2.
    for (const auto& p : parameters)
        m->setParameter (p.first, p.second);

    // The noise is made once, outside the timed loop, and processed in place without a refill.
    // Each iteration therefore works on the previous one's output.
    auto b = makeNoise();

    for (auto _ : state)
    {
        // The cast is needed because getArrayOfWritePointers() gives an array whose pointers can't
        // be reassigned, while processBlock takes a plain float**.
        m->processBlock (const_cast<float**> (b.getArrayOfWritePointers()), 2, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

// Times fn over the stereo noise block under the same conditions as runScriptModule: denormals
// off, one buffer reused in place. The callable is a template parameter, so its body can be
// inlined instead of being reached through an indirect call. State that must survive between
// blocks belongs outside the lambda, captured by reference.
template <class Fn>
void runPlainLoop (benchmark::State& state, Fn&& fn)
{
    juce::ScopedNoDenormals noDenormals;
    auto b = makeNoise();

    for (auto _ : state)
    {
        fn (b);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

using StereoIIR = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;

//==============================================================================
void ScriptBiquad (benchmark::State& state) { runScriptModule (state, "biquad", { { 0, 1000.0f }, { 3, 0.0f } }); }

void JuceIIRLowPass (benchmark::State& state)
{
    StereoIIR filter;
    // This swaps the shared coefficient object itself, so it has to come before the duplicator is
    // prepared: prepare() builds the per-channel filters around the pointer held at that moment. A
    // filter that already exists would keep the old object.
    filter.state = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, filterFrequency);
    runJuceProcessor (state, filter);
}

// The values 1000 and 0.5 are the cutoff and resonance given to the ladder filter below.
void ScriptMoog (benchmark::State& state) { runScriptModule (state, "moog", { { 0, 1000.0f }, { 1, 0.5f } }); }

void JuceLadderFilter (benchmark::State& state)
{
    juce::dsp::LadderFilter<float> filter;
    // Picks the four-pole, 24 dB per octave output; a newly built LadderFilter is in a 12 dB mode.
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    filter.setCutoffFrequencyHz (1000.0f);
    filter.setResonance (0.5f);
    runJuceProcessor (state, filter);
}

void ScriptDelay (benchmark::State& state) { runScriptModule (state, "delay", { { 0, 4800.0f } }); }

void JuceDelayLine (benchmark::State& state)
{
    juce::dsp::DelayLine<float> delay (65536);
    // 4800 samples are 100 ms at 48 kHz and must stay within the 65536 given to the constructor.
    // The default interpolation is linear, so two stored samples are read per output even though
    // this delay has no fractional part.
    delay.setDelay (4800.0f);
    runJuceProcessor (state, delay);
}

void ScriptSmoother (benchmark::State& state) { runScriptModule (state, "smoother", { { 0, 10.0f } }); }
void ScriptSmoothedGainer (benchmark::State& state) { runScriptModule (state, "smoothed_gainer", { { 0, 0.5f } }); }

void JuceOnePoleLowPass (benchmark::State& state)
{
    juce::dsp::FirstOrderTPTFilter<float> filter;
    // A one-pole low-pass has the time constant 1 / (2 pi f). At 16 Hz that is about 9.95 ms,
    // which is how this cutoff pairs with the 10 passed to "smoother".
    filter.setCutoffFrequency (16.0f);
    runJuceProcessor (state, filter);
}

void JuceGain (benchmark::State& state)
{
    juce::dsp::Gain<float> gain;
    gain.setGainLinear (0.5f);
    // The ramp is 2400 samples long at 48 kHz. Preparing a Gain puts it straight at its target, so
    // with the gain left at 0.5 no ramp is in progress during the run.
    gain.setRampDurationSeconds (0.05);
    runJuceProcessor (state, gain);
}

void ScriptAllpass (benchmark::State& state) { runScriptModule (state, "allpass", { { 0, 0.5f }, { 1, 0.3f } }); }

void JuceFirstOrderAllpass (benchmark::State& state)
{
    StereoIIR filter;
    filter.state = juce::dsp::IIR::Coefficients<float>::makeFirstOrderAllPass (rate, filterFrequency);
    runJuceProcessor (state, filter);
}

void ScriptStereoWidener (benchmark::State& state) { runScriptModule (state, "stereo", { { 0, 1.5f }, { 1, 0.5f } }); }

void JucePhaser (benchmark::State& state)
{
    // A loose counterpart for the "stereo" module: the phaser runs a chain of allpass stages swept
    // by an LFO, plus feedback and a dry/wet mix.
    juce::dsp::Phaser<float> phaser;
    phaser.setRate (0.5f);
    phaser.setDepth (0.5f);
    runJuceProcessor (state, phaser);
}

void ScriptMidSide (benchmark::State& state) { runScriptModule (state, "ms_encoder", { { 0, 1.5f } }); }

void PlainMidSide (benchmark::State& state)
{
    runPlainLoop (state, [] (juce::AudioSampleBuffer& b) {
        float* l = b.getWritePointer (0);
        float* r = b.getWritePointer (1);

        for (int i = 0; i < blockSize; ++i)
        {
            // m is the mean and s is half the difference times 1.5, the same factor as in
            // ScriptMidSide. With l = 0.2 and r = 0.6, m is 0.4 and s is 0.3, giving 0.1 and 0.7:
            // the sum stays 0.8 while the difference grows from 0.4 to 0.6. Both values must be
            // taken before either channel is written.
            const float m = 0.5f * (l[i] + r[i]), s = 0.75f * (r[i] - l[i]);
            l[i] = m - s;
            r[i] = m + s;
        }
    });
}

void ScriptSine (benchmark::State& state) { runScriptModule (state, "sine", { { 1, 440.0f }, { 3, 0.1f } }); }

// juce::dsp::Oscillator's std::function trips GCC's uninitialised-use check under -Werror, so
// the reference is the loop it runs.
void PlainSineLoop (benchmark::State& state)
{
    // Held outside the lambda so the sine continues from block to block. It advances about 0.0576
    // rad per sample and isn't wrapped, so it is a double: the small step stays accurate as the
    // total grows.
    double phase = 0.0;
    const double increment = juce::MathConstants<double>::twoPi * 440.0 / rate;

    runPlainLoop (state, [&] (juce::AudioSampleBuffer& b) {
        for (int i = 0; i < blockSize; ++i)
        {
            const float s = 0.1f * (float) std::sin (phase);
            phase += increment;
            // Added to the buffer, not written over it, so the loop pays for a read and a write
            // per channel.
            b.getWritePointer (0)[i] += s;
            b.getWritePointer (1)[i] += s;
        }
    });
}

void ScriptAdditiveSynth (benchmark::State& state) { runScriptModule (state, "additive_synth", { { 0, 0.5f }, { 1, 0.25f }, { 2, 0.1f } }); }

void ScriptNoise (benchmark::State& state) { runScriptModule (state, "noise", { { 0, 0.01f } }); }

void PlainRandomNoise (benchmark::State& state)
{
    juce::Random r;
    runPlainLoop (state, [&r] (juce::AudioSampleBuffer& b) {
        for (int i = 0; i < blockSize; ++i)
        {
            // nextFloat() lies in [0, 1), so n lies in [-0.01, 0.01). One draw per frame serves
            // both channels, which costs half the random calls of independent noise.
            const float n = (2.0f * r.nextFloat() - 1.0f) * 0.01f;
            b.getWritePointer (0)[i] += n;
            b.getWritePointer (1)[i] += n;
        }
    });
}

void ScriptGlitchCreator (benchmark::State& state) { runScriptModule (state, "glitch_creator", { { 0, 0.0f } }); }

void ScriptPeakMeter (benchmark::State& state) { runScriptModule (state, "peak_meter", { { 1, 1.0f } }); }

void JuceBallisticsFilter (benchmark::State& state)
{
    juce::dsp::BallisticsFilter<float> f;
    // With a zero attack the follower jumps to a higher level within one sample; the release then
    // governs how it falls.
    f.setAttackTime (0.0f);
    f.setReleaseTime (100.0f);
    runJuceProcessor (state, f);
}

void ScriptFFT (benchmark::State& state) { runScriptModule (state, "fft", { { 5, 2.0f }, { 2, 10.0f } }); }

void JuceFFTMagnitudes (benchmark::State& state)
{
    // The order is a power of two: 2^9 = 512, so one block is exactly one transform. Changing
    // blockSize means changing this too.
    juce::dsp::FFT fft (9);
    juce::dsp::WindowingFunction<float> window (blockSize, juce::dsp::WindowingFunction<float>::hann, false);
    // The transform works in place and needs room for twice its size, 1024 floats here, although
    // just the first 512 are filled with input.
    std::vector<float> work (2 * blockSize);

    runPlainLoop (state, [&] (juce::AudioSampleBuffer& b) {
        for (int c = 0; c < 2; ++c)
        {
            std::memcpy (work.data(), b.getReadPointer (c), sizeof (float) * blockSize);
            window.multiplyWithWindowingTable (work.data(), blockSize);
            // The flag limits the magnitudes to the non-negative frequencies, bins 0 to 256.
            fft.performFrequencyOnlyForwardTransform (work.data(), true);
            std::memcpy (b.getWritePointer (c), work.data(), sizeof (float) * blockSize);
        }
    });
}

void PluginWrapperEffect (benchmark::State& state) { runEngineEffect<tovel::AudioProcessorWrapper> (state); }

void PlainBufferCopy (benchmark::State& state)
{
    auto source = makeNoise();
    // Passing true lets b keep its storage, so the loop times a copy without an allocation. source
    // is captured by reference and must outlive the run.
    runPlainLoop (state, [&source] (juce::AudioSampleBuffer& b) { b.makeCopyOf (source, true); });
}

} // namespace

BENCHMARK (ScriptBiquad);
BENCHMARK (JuceIIRLowPass);
BENCHMARK (ScriptMoog);
BENCHMARK (JuceLadderFilter);
BENCHMARK (ScriptDelay);
// The registered name is just the function's name, and other benches use this one as well. The
// anonymous namespace keeps the definitions from clashing at link time.
BENCHMARK (JuceDelayLine);
BENCHMARK (ScriptSmoother);
BENCHMARK (JuceOnePoleLowPass);
BENCHMARK (ScriptSmoothedGainer);
BENCHMARK (JuceGain);
BENCHMARK (ScriptAllpass);
BENCHMARK (JuceFirstOrderAllpass);
BENCHMARK (ScriptStereoWidener);
BENCHMARK (JucePhaser);
BENCHMARK (ScriptMidSide);
BENCHMARK (PlainMidSide);
BENCHMARK (ScriptSine);
// Benchmarks run in registration order by default, so both sine-based modules sit directly before
// PlainSineLoop, their common reference. The noise and glitch modules share PlainRandomNoise in
// the same way.
BENCHMARK (ScriptAdditiveSynth);
BENCHMARK (PlainSineLoop);
BENCHMARK (ScriptNoise);
BENCHMARK (ScriptGlitchCreator);
BENCHMARK (PlainRandomNoise);
BENCHMARK (ScriptPeakMeter);
BENCHMARK (JuceBallisticsFilter);
BENCHMARK (ScriptFFT);
BENCHMARK (JuceFFTMagnitudes);
BENCHMARK (PluginWrapperEffect);
BENCHMARK (PlainBufferCopy);
