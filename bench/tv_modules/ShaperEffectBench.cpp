// The waveshaper, the polyphonic shaper and the dynamics kit, each beside the nearest juce::dsp
// class in the same run. Stereo, 512-sample blocks at 48 kHz; figure: time per sample frame (both
// channels). The waveshaper runs its whole chain (filters, input limiter, autogain, mix); the
// toolkit's WaveShaper only the function.

#include "EffectBenchSupport.h"
#include "tv_modules/dsp/SimpleCompressorKit.h"
#include "tv_modules/effects/PolyshapeFX.h"
#include "tv_modules/effects/ShapeFX.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace effect_bench;

// std::tanh is overloaded, so a function with one fixed signature supplies the float (*) (float)
// that WaveShaper stores here. The shaper then calls it once per sample.
float tanhShape (float x) { return std::tanh (x); }
float atanShape (float x) { return std::atan (x); }

void ShapeFXTanh (benchmark::State& state)
{
    runEngineEffect<tovel::ShapeFX> (state, [] (tovel::ShapeFX& fx) { fx.setAttribute (tovel::ShapeFX::Mode, (float) tovel::ShapeFX::Tanh, juce::dontSendNotification); });
}

void JuceWaveShaperTanh (benchmark::State& state)
{
    juce::dsp::WaveShaper<float, float (*) (float)> shaper { tanhShape };
    runJuceProcessor (state, shaper);
}

void ShapeFXTanhOversampled4x (benchmark::State& state)
{
    runEngineEffect<tovel::ShapeFX> (state, [] (tovel::ShapeFX& fx) {
        fx.setAttribute (tovel::ShapeFX::Mode, (float) tovel::ShapeFX::Tanh, juce::dontSendNotification);
        fx.setAttribute (tovel::ShapeFX::Oversampling, 4.0f, juce::dontSendNotification);
    });
}

/** The toolkit's 4x half-band IIR oversampler around its WaveShaper. */
void JuceOversampledWaveShaper4x (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    // Two channels and a factor of 2, which is an exponent: 2^2 = 4x. The last argument turns off
    // the maximum-quality filters.
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);
    // Sizes the internal buffers and has to run before the first processSamplesUp. A 512-sample
    // block becomes 2048 samples per channel.
    oversampler.initProcessing ((size_t) blockSize);
    juce::dsp::WaveShaper<float, float (*) (float)> shaper { tanhShape };
    auto b = makeNoise();
    // The block refers to b's memory without copying it, so b must stay alive and keep its size.
    juce::dsp::AudioBlock<float> block (b);

    for (auto _ : state)
    {
        // up points into the oversampler's own buffer. The shaper changes it in place, and
        // processSamplesDown then filters that same buffer back into b, so the three calls depend
        // on this order.
        auto up = oversampler.processSamplesUp (block);
        shaper.process (juce::dsp::ProcessContextReplacing<float> (up));
        oversampler.processSamplesDown (block);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** One voice in mode Atan with the DC filter running (bias 0.1). */
void PolyshapeFXVoice (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    // Built for a single voice, so 0 is the one voice index used below. mc is declared first and
    // is therefore destroyed after the effect that holds its address.
    tovel::PolyshapeFX fx (&mc, "fx", 1);
    // The polyphonic shaper takes its mode from ShapeFX's enum.
    fx.setAttribute (tovel::PolyshapeFX::Mode, (float) tovel::ShapeFX::Atan, juce::dontSendNotification);
    fx.setAttribute (tovel::PolyshapeFX::Bias, 0.1f, juce::dontSendNotification);
    fx.prepareToPlay (rate, blockSize);
    fx.startVoice (0, tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, 60, 100));
    auto b = makeNoise();

    for (auto _ : state)
    {
        // Each block is announced with preVoiceRendering before the voice is rendered over the
        // same range. The voice itself was started once, outside the timing.
        fx.preVoiceRendering (0, blockSize);
        fx.renderVoice (0, b, 0, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

void JuceWaveShaperAtan (benchmark::State& state)
{
    juce::dsp::WaveShaper<float, float (*) (float)> shaper { atanShape };
    runJuceProcessor (state, shaper);
}

/** Runs a kit processor pair by pair over the stereo block. */
template <class Kit>
void runKit (benchmark::State& state, Kit& kit)
{
    juce::ScopedNoDenormals noDenormals;
    // The sample rate is set before initRuntime(), and both come after the caller's threshold,
    // ratio and times.
    kit.setSampleRate (rate);
    kit.initRuntime();
    auto b = makeNoise();
    float* l = b.getWritePointer (0);
    float* r = b.getWritePointer (1);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            // process() changes its arguments through references to double, so the float samples
            // are widened into locals and narrowed back afterwards. Those conversions are part of
            // the figure.
            double a = l[i], c = r[i];
            kit.process (a, c);
            l[i] = (float) a;
            r[i] = (float) c;
        }

        benchmark::DoNotOptimize (l);
    }

    reportPerSample (state);
}

void KitCompressor (benchmark::State& state)
{
    chunkware_simple::SimpleComp comp;
    comp.setThresh (-20.0);
    // The kit's ratio is the reciprocal of the toolkit's: 0.25 here stands beside 4.0 in
    // JuceCompressor. Attack and release aren't set, so the kit's own defaults apply.
    comp.setRatio (0.25);
    runKit (state, comp);
}

void JuceCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> comp;
    comp.setThreshold (-20.0f);
    // 4:1 above the threshold: a steady level of -8 dB, 12 dB over, comes out 3 dB over, at -17
    // dB.
    comp.setRatio (4.0f);
    comp.setAttack (10.0f);
    comp.setRelease (100.0f);
    runJuceProcessor (state, comp);
}

void KitLimiter (benchmark::State& state)
{
    chunkware_simple::SimpleLimit limiter;
    limiter.setThresh (-20.0);
    limiter.setAttack (1.0);
    limiter.setRelease (10.0);
    runKit (state, limiter);
}

void JuceLimiter (benchmark::State& state)
{
    // This class has no attack setting to match the kit's 1.0. It runs two compressor stages and a
    // final clip, so it does more work per sample than a single gain stage.
    juce::dsp::Limiter<float> limiter;
    limiter.setThreshold (-20.0f);
    limiter.setRelease (10.0f);
    runJuceProcessor (state, limiter);
}
} // namespace

BENCHMARK (ShapeFXTanh);
BENCHMARK (JuceWaveShaperTanh);
BENCHMARK (ShapeFXTanhOversampled4x);
BENCHMARK (JuceOversampledWaveShaper4x);
BENCHMARK (PolyshapeFXVoice);
BENCHMARK (JuceWaveShaperAtan);
BENCHMARK (KitCompressor);
BENCHMARK (JuceCompressor);
BENCHMARK (KitLimiter);
BENCHMARK (JuceLimiter);
