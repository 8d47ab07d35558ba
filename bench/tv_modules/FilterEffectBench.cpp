// The filter sub types, the filter banks and the polyphonic filter effect, each beside the nearest
// juce::dsp class doing the same work in the same run. Stereo, 512-sample blocks at 48 kHz;
// figure: time per sample frame (both channels), per voice for the per-voice runs.

#include "EffectBenchSupport.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "tv_modules/effects/PolyFilterEffect.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace
{
using namespace effect_bench;

// The same count sizes the effect, its test envelope and the voice buffers, and these have to
// agree.
constexpr int filterBenchVoices = 64;

//==============================================================================
void MoogSubType (benchmark::State& state)
{
    runFilter<tovel::MoogFilterSubType> (state, 0);
}

void LadderSubType (benchmark::State& state)
{
    runFilter<tovel::LadderSubType> (state, 0);
}

/** The nearest JUCE class of both four-pole low-passes. */
void JuceLadderFilter (benchmark::State& state)
{
    juce::dsp::LadderFilter<float> filter;
    // LPF24 falls by 24 dB per octave, the slope of four poles, so this one run serves as the
    // reference for both the Moog and the ladder sub type.
    filter.setMode (juce::dsp::LadderFilterMode::LPF24);
    filter.setCutoffFrequencyHz ((float) filterFrequency);
    filter.setResonance (0.5f);
    runJuceProcessor (state, filter);
}

void PhaseAllpassSubType (benchmark::State& state)
{
    runFilter<tovel::PhaseAllpassSubType> (state, 0);
}

void JucePhaser (benchmark::State& state)
{
    juce::dsp::Phaser<float> phaser;
    // Rate and depth are left at JUCE's defaults, so the phaser's own modulation runs during the
    // measurement.
    phaser.setCentreFrequency ((float) filterFrequency);
    phaser.setFeedback (0.2f);
    // The notches come from adding the all-passed signal to the dry one, so both have to be
    // present in the mix.
    phaser.setMix (0.5f);
    runJuceProcessor (state, phaser);
}

void RingmodSubType (benchmark::State& state)
{
    runFilter<tovel::RingmodFilterSubType> (state, 0, 9.9);
}

/** No JUCE ring modulator: a sine oscillator and a multiply do the same work. */
void JuceOscillatorTimesInput (benchmark::State& state)
{
    // The buffer is multiplied by the sine again on each pass and never refilled, so its samples
    // shrink towards zero. Without this guard they would turn into subnormal numbers, which many
    // processors handle far more slowly, and the figure would drift.
    juce::ScopedNoDenormals noDenormals;
    // No table size is given, so the oscillator calls std::sin for each sample instead of reading
    // a lookup table.
    juce::dsp::Oscillator<float> sine ([] (float x) { return std::sin (x); });
    // One channel is enough, since a single sine value is applied to left and right alike.
    sine.prepare ({ rate, (juce::uint32) blockSize, 1 });
    sine.setFrequency ((float) filterFrequency);
    auto b = makeNoise();

    for (auto _ : state)
    {
        float* l = b.getWritePointer (0);
        float* r = b.getWritePointer (1);

        for (int i = 0; i < blockSize; ++i)
        {
            // processSample adds the oscillator to its input, so an input of zero yields the plain
            // sine. Calling it once per frame keeps both channels in phase and moves the
            // oscillator on by one step only.
            const float w = sine.processSample (0.0f);
            l[i] *= w;
            r[i] *= w;
        }

        benchmark::DoNotOptimize (l);
    }

    reportPerSample (state, 1);
}

void LinkwitzRileySubType (benchmark::State& state)
{
    runFilter<tovel::LinkwitzRiley> (state, 2);
}

/** JUCE's fourth-order crossover, summing its two outputs. */
void JuceLinkwitzRileyFilter (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    juce::dsp::LinkwitzRileyFilter<float> filter;
    filter.setCutoffFrequency ((float) filterFrequency);
    // The filter keeps separate state for each channel, so it must be prepared for two channels
    // before channel 1 is processed.
    filter.prepare ({ rate, (juce::uint32) blockSize, 2 });
    auto b = makeNoise();

    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            float* data = b.getWritePointer (ch);

            for (int i = 0; i < blockSize; ++i)
            {
                float low = 0.0f, high = 0.0f;
                filter.processSample (ch, data[i], low, high);
                // The two bands of a Linkwitz-Riley crossover sum to an all-pass. The block
                // therefore keeps about the same level although each pass filters the output of
                // the one before.
                data[i] = low + high;
            }
        }

        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state, 1);
}

void StateVariableEqBell (benchmark::State& state)
{
    runFilter<tovel::StateVariableEqSubType> (state, 4, 2.0, 2.0);
}

void JuceIirPeak (benchmark::State& state)
{
    // The duplicator runs one mono filter per channel on a single shared coefficient object, which
    // is filled through the state pointer. The peak has a Q of 2 and a linear gain factor of 2,
    // about +6 dB.
    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>> peak;
    *peak.state = *juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, (float) filterFrequency, 2.0f, 2.0f);
    runJuceProcessor (state, peak);
}

//==============================================================================
/** The effect on its summed path: one biquad low-pass over the stereo block. */
void PolyFilterEffectSummed (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    tovel::PolyFilterEffect fx (&mc, "filter", filterBenchVoices);
    fx.setAttribute (tovel::PolyFilterEffect::Mode, (float) tovel::FilterBank::LowPass, juce::dontSendNotification);
    fx.setAttribute (tovel::PolyFilterEffect::Frequency, (float) filterFrequency, juce::dontSendNotification);
    fx.prepareToPlay (rate, blockSize);
    // This selects the summed path. No voice is started in this run, and the whole stereo block
    // goes through renderNextBlock.
    fx.setMonophonicRendering (true);
    auto b = makeNoise();

    for (auto _ : state)
    {
        // Both effect runs make this call once per block, before any audio is rendered and with
        // the same sample range.
        fx.preVoiceRendering (0, blockSize);
        fx.renderNextBlock (b, 0, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state, 1);
}

/** The same low-pass coefficients in a stereo juce::dsp IIR filter. */
void JuceIirLowPassStereo (benchmark::State& state)
{
    // As with the peak filter, both channels read one coefficient object, so a single assignment
    // sets up left and right.
    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>> lowPass;
    *lowPass.state = *juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, (float) filterFrequency);
    runJuceProcessor (state, lowPass);
}

/** The effect on its per-voice path: 64 voices, each with its own stereo biquad low-pass. */
void PolyFilterEffect64Voices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    tovel::PolyFilterEffect fx (&mc, "filter", filterBenchVoices);
    // The envelope on the frequency chain and the missing setMonophonicRendering call are what set
    // this run apart from the summed one. The envelope is created for the same 64 voices, and the
    // handler receives the raw pointer, so nothing here deletes it.
    fx.getModulationChains().getChain (tovel::PolyFilterEffect::FrequencyChain)->getHandler()->add (new velmora::test::TestEnvelope (&mc, "env", filterBenchVoices, tovel::Modulation::GainMode, 1.0f), nullptr);
    fx.setAttribute (tovel::PolyFilterEffect::Mode, (float) tovel::FilterBank::LowPass, juce::dontSendNotification);
    fx.setAttribute (tovel::PolyFilterEffect::Frequency, (float) filterFrequency, juce::dontSendNotification);
    fx.prepareToPlay (rate, blockSize);

    const tovel::TovelEvent noteOn (tovel::TovelEvent::Type::NoteOn, 1, 60, 100);

    // The voices are started before timing begins, so the loop measures steady rendering and not
    // note starts.
    for (int v = 0; v < filterBenchVoices; ++v)
        fx.startVoice (v, noteOn);

    // The vector copies the noise into 64 separate buffers. Each voice works in place on its own
    // memory, so the run carries the memory traffic of 64 stereo voices.
    std::vector<juce::AudioSampleBuffer> voices ((size_t) filterBenchVoices, makeNoise());

    for (auto _ : state)
    {
        fx.preVoiceRendering (0, blockSize);

        // preVoiceRendering has run once for the block by now, and its cost is shared by the 64
        // voices in the reported figure.
        for (int v = 0; v < filterBenchVoices; ++v)
            fx.renderVoice (v, voices[(size_t) v], 0, blockSize);

        benchmark::DoNotOptimize (voices[0].getWritePointer (0));
    }

    reportPerSample (state, filterBenchVoices);
}

/** 64 stereo juce::dsp IIR filters on the same coefficients, one per voice. */
void JuceIirFilter64Voices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    // The coefficients are reference counted, and all 128 filters hold the same object, so no
    // filter pays for computing its own.
    auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, (float) filterFrequency);
    std::vector<juce::dsp::IIR::Filter<float>> filters;

    // juce::dsp::IIR::Filter handles one channel, so a stereo voice needs two. Channel ch of voice
    // v sits at 2 * v + ch, which puts the right channel of voice 5 at index 11.
    for (int i = 0; i < 2 * filterBenchVoices; ++i)
        filters.emplace_back (coefficients);

    for (auto& f : filters)
        f.prepare ({ rate, (juce::uint32) blockSize, 1 });

    std::vector<juce::AudioSampleBuffer> voices ((size_t) filterBenchVoices, makeNoise());

    for (auto _ : state)
    {
        for (int v = 0; v < filterBenchVoices; ++v)
        {
            // The block is only a view of the voice's buffer, so nothing is copied and the
            // filtered samples replace the input.
            juce::dsp::AudioBlock<float> block (voices[(size_t) v]);

            for (int ch = 0; ch < 2; ++ch)
            {
                auto channel = block.getSingleChannelBlock ((size_t) ch);
                // The context must hold a single channel, because the filter has state for one
                // signal only.
                filters[(size_t) (2 * v + ch)].process (juce::dsp::ProcessContextReplacing<float> (channel));
            }
        }

        benchmark::DoNotOptimize (voices[0].getWritePointer (0));
    }

    // Passing the voice count makes this a figure per voice, comparable with the 64-voice effect
    // run.
    reportPerSample (state, filterBenchVoices);
}
} // namespace

// The runs are registered with each reference right after what it is compared with, so that they
// appear together in the results.
BENCHMARK (PolyFilterEffect64Voices);
BENCHMARK (JuceIirFilter64Voices);
BENCHMARK (PolyFilterEffectSummed);
BENCHMARK (JuceIirLowPassStereo);
BENCHMARK (MoogSubType);
BENCHMARK (LadderSubType);
BENCHMARK (JuceLadderFilter);
BENCHMARK (PhaseAllpassSubType);
BENCHMARK (JucePhaser);
BENCHMARK (RingmodSubType);
BENCHMARK (JuceOscillatorTimesInput);
BENCHMARK (LinkwitzRileySubType);
BENCHMARK (JuceLinkwitzRileyFilter);
BENCHMARK (StateVariableEqBell);
BENCHMARK (JuceIirPeak);
