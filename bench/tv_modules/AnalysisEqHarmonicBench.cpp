// The analyser, the parametric EQ and the harmonic filters, each beside the nearest reference
// doing the same work in the same run: memcpy for the analyser's copy into its ring,
// juce::dsp::IIR peak filters for the EQ bands and for the harmonic bands. Stereo, 512-sample
// blocks at 48 kHz; figure: time per sample frame (both channels).

#include "EffectBenchSupport.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "tv_modules/effects/CurveEq.h"
#include "tv_modules/effects/HarmonicFilter.h"
#include "tv_modules/effects/HarmonicMonophonicFilter.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstring>

namespace
{
using namespace effect_bench;

constexpr int numEqBands = 3;
constexpr int numHarmonicBands = 16;
constexpr int harmonicNote = 45; // 110 Hz: all 16 harmonics sit below 0.4 x the rate

void AnalyserEffectRing (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::AnalyserEffect fx (&mc, "analyser");
    runMasterEffect (state, fx);
}

/** The analyser's work without the ring: both channels copied once. */
void MemcpyBothChannels (benchmark::State& state)
{
    auto b = makeNoise();
    juce::AudioSampleBuffer target (2, 8192);
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (target.getWritePointer (ch, position), b.getReadPointer (ch), sizeof (float) * blockSize);

        position = (position + blockSize) % 8192;
        benchmark::DoNotOptimize (target.getWritePointer (0));
    }

    reportPerSample (state);
}

/** Three peak bands at 200 Hz, 1 kHz and 5 kHz. */
void CurveEqThreeBands (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::CurveEq eq (&mc, "eq");
    eq.prepareToPlay (rate, blockSize);

    for (const double f : { 200.0, 1000.0, 5000.0 })
        eq.addBand (f, 6.0);

    runMasterEffect (state, eq);
}

void JuceIirThreePeaks (benchmark::State& state)
{
    using Band = juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>>;
    juce::dsp::ProcessorChain<Band, Band, Band> chain;
    chain.get<0>().state = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 200.0f, 1.0f, 2.0f);
    chain.get<1>().state = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 1000.0f, 1.0f, 2.0f);
    chain.get<2>().state = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 5000.0f, 1.0f, 2.0f);
    runJuceProcessor (state, chain);
}

/** Sixteen bands with gains from the packs, over the summed signal. */
void HarmonicFilterMonophonic (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::HarmonicMonophonicFilter fx (&mc, "mono");
    fx.setAttribute (tovel::BaseHarmonicFilter::NumFilterBands, 5.0f, juce::dontSendNotification);

    for (int i = 0; i < numHarmonicBands; ++i)
        fx.getSliderPackData (tovel::BaseHarmonicFilter::LeftPack)->setValue (i, (float) (i % 5) * 3.0f - 6.0f, juce::dontSendNotification);

    juce::ScopedNoDenormals noDenormals;
    fx.prepareToPlay (rate, blockSize);
    fx.startMonophonicVoice (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, harmonicNote, 100));
    auto b = makeNoise();

    for (auto _ : state)
    {
        fx.renderNextBlock (b, 0, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** The same voice through the polyphonic effect, as a sound generator renders one voice. */
void HarmonicFilterOneVoice (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::HarmonicFilter fx (&mc, "poly", 4);
    fx.setAttribute (tovel::BaseHarmonicFilter::NumFilterBands, 5.0f, juce::dontSendNotification);

    for (int i = 0; i < numHarmonicBands; ++i)
        fx.getSliderPackData (tovel::BaseHarmonicFilter::LeftPack)->setValue (i, (float) (i % 5) * 3.0f - 6.0f, juce::dontSendNotification);

    juce::ScopedNoDenormals noDenormals;
    fx.prepareToPlay (rate, blockSize);
    fx.startVoice (0, tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, harmonicNote, 100));
    auto b = makeNoise();

    for (auto _ : state)
    {
        fx.preVoiceRendering (0, blockSize);
        fx.renderVoice (0, b, 0, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** Sixteen juce::dsp peak filters in series on one channel, copied to the other. */
void JuceIirSixteenPeaksMono (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    std::array<juce::dsp::IIR::Filter<float>, numHarmonicBands> filters;
    const double root = 440.0 * std::pow (2.0, (harmonicNote - 69) / 12.0);

    for (int i = 0; i < numHarmonicBands; ++i)
    {
        filters[(size_t) i].coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, (float) (root * (i + 1)), 12.0f, juce::Decibels::decibelsToGain ((float) (i % 5) * 3.0f - 6.0f));
        filters[(size_t) i].prepare ({ rate, (juce::uint32) blockSize, 1 });
    }

    auto b = makeNoise();

    for (auto _ : state)
    {
        float* l = b.getWritePointer (0);

        for (int s = 0; s < blockSize; ++s)
        {
            float x = l[s];

            for (auto& f : filters)
                x = f.processSample (x);

            l[s] = x;
        }

        b.copyFrom (1, 0, b, 0, 0, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}
} // namespace

BENCHMARK (AnalyserEffectRing);
BENCHMARK (MemcpyBothChannels);
BENCHMARK (CurveEqThreeBands);
BENCHMARK (JuceIirThreePeaks);
BENCHMARK (HarmonicFilterMonophonic);
BENCHMARK (HarmonicFilterOneVoice);
BENCHMARK (JuceIirSixteenPeaksMono);
