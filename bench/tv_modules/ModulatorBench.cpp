// The LFO per instance (one control-rate value at a time, in blocks of 64) beside stk::SineWave
// and juce::dsp::Oscillator (a 512-entry table, as the LFO's) ticking at the same control rate and
// frequency, and the voice-start modulators per voice
// (a note-on's value computed and handed to a voice) beside a plain velocity-table lookup, all
// in the same run. Figures: time per control-rate value, and per voice start.

#include "support/TestMainController.h"
#include "tv_modules/modulators/KeyModulator.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/modulators/VelocityModulator.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <stk/SineWave.h>

#include <array>
#include <memory>

namespace
{
constexpr double benchSampleRate = 48000.0;
constexpr double benchControlRate = benchSampleRate / tovel::TimeModulation::controlRateDivider;
constexpr int lfoBlock = 64;
constexpr float lfoFrequency = 3.0f;
constexpr int numStartVoices = 256;

void reportPer (benchmark::State& state, const char* name, int perIteration)
{
    const double count = (double) state.iterations() * perIteration;
    state.counters[name] = benchmark::Counter (count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed ((int64_t) count);
}

/** One LFO of the given waveform (with its default fade and smoothing), note held. */
void LfoValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::LfoModulator lfo (&mc, "lfo", tovel::Modulation::GainMode);
    lfo.setAttribute (tovel::LfoModulator::WaveFormType, (float) state.range (0), juce::dontSendNotification);
    lfo.setAttribute (tovel::LfoModulator::Frequency, lfoFrequency, juce::dontSendNotification);
    lfo.prepareToPlay (benchSampleRate, lfoBlock * tovel::TimeModulation::controlRateDivider);
    lfo.handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, 60, 100));

    std::array<float, lfoBlock> scratch {};

    for (auto _ : state)
    {
        lfo.setScratchBuffer (scratch.data(), lfoBlock);
        lfo.calculateBlock (0, lfoBlock);
        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPer (state, "per_value", lfoBlock);
}

/** The reference: STK's table sine oscillator, one tick per control-rate value. */
void StkSineWaveValues (benchmark::State& state)
{
    stk::Stk::setSampleRate (benchControlRate);
    stk::SineWave sine;
    sine.setFrequency (lfoFrequency);

    std::array<float, lfoBlock> scratch {};

    for (auto _ : state)
    {
        for (auto& v : scratch)
            v = (float) sine.tick();

        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPer (state, "per_value", lfoBlock);
}

/** The reference: the toolkit's table oscillator, one sample per control-rate value. */
void JuceOscillatorValues (benchmark::State& state)
{
    juce::dsp::Oscillator<float> sine ([] (float x) { return std::sin (x); }, 512);
    sine.prepare ({ benchControlRate, (juce::uint32) lfoBlock, 1 });
    sine.setFrequency (lfoFrequency, true);

    std::array<float, lfoBlock> scratch {};

    for (auto _ : state)
    {
        for (auto& v : scratch)
            v = sine.processSample (0.0f);

        benchmark::DoNotOptimize (scratch.data());
        benchmark::ClobberMemory();
    }

    reportPer (state, "per_value", lfoBlock);
}

/** Each of 256 voices started by its own note-on. */
void startVoices (benchmark::State& state, tovel::VoiceStartModulator& m)
{
    m.prepareToPlay (benchSampleRate, 512);

    for (auto _ : state)
    {
        for (int v = 0; v < numStartVoices; ++v)
        {
            m.handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, v & 127, 1 + (v % 127)));
            benchmark::DoNotOptimize (m.startVoice (v));
        }

        benchmark::ClobberMemory();
    }

    reportPer (state, "per_voice", numStartVoices);
}

void VelocityVoiceStarts (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::VelocityModulator m (&mc, "velocity", numStartVoices, tovel::Modulation::GainMode);
    m.setAttribute (tovel::VelocityModulator::UseTable, (float) state.range (0), juce::dontSendNotification);
    m.setAttribute (tovel::VelocityModulator::DecibelMode, 1.0f, juce::dontSendNotification);
    startVoices (state, m);
}

void KeyVoiceStarts (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::KeyModulator m (&mc, "key", numStartVoices, tovel::Modulation::GainMode);
    startVoices (state, m);
}

/** The reference: the velocity's table entry read straight from an array per voice. */
void PlainVelocityLookup (benchmark::State& state)
{
    std::array<float, 128> table {};
    std::array<float, numStartVoices> voiceValues {};

    for (size_t i = 0; i < table.size(); ++i)
        table[i] = (float) i / 127.0f;

    for (auto _ : state)
    {
        for (int v = 0; v < numStartVoices; ++v)
            voiceValues[(size_t) v] = table[(size_t) (1 + (v % 127))];

        benchmark::DoNotOptimize (voiceValues.data());
        benchmark::ClobberMemory();
    }

    reportPer (state, "per_voice", numStartVoices);
}
} // namespace

BENCHMARK (LfoValues)->ArgName ("waveform")->Arg (tovel::LfoModulator::Sine)->Arg (tovel::LfoModulator::Random)->Arg (tovel::LfoModulator::Custom)->Arg (tovel::LfoModulator::Steps);
BENCHMARK (StkSineWaveValues);
BENCHMARK (JuceOscillatorValues);
BENCHMARK (VelocityVoiceStarts)->ArgName ("table")->Arg (0)->Arg (1);
BENCHMARK (KeyVoiceStarts);
BENCHMARK (PlainVelocityLookup);
