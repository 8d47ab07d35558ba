// The waveform generator with 256 voices playing, beside a plain loop of 256 voices of two naive
// (aliasing) saws mixed into stereo in the same run, and the band-limited oscillators alone.
// 512-sample blocks at 48 kHz; figure: time per voice-sample (one voice, one stereo frame).

#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/dsp/PolyBLEP.h"
#include "tv_modules/synths/WaveSynth.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
constexpr double generatorRate = 48000.0;
constexpr int generatorBlock = 512;
constexpr int generatorVoices = 256;

void reportPerVoiceSample (benchmark::State& state, int numVoices = generatorVoices)
{
    const double voiceSamples = (double) state.iterations() * generatorBlock * numVoices;
    state.counters["per_voice_sample"] = benchmark::Counter (voiceSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

double noteIncrement (int voice)
{
    return 440.0 * std::pow (2.0, (double) (24 + voice % 72 - 69) / 12.0) / generatorRate;
}

/** Two saws per voice (the generator's defaults), 256 voices held. */
void WaveSynth256Voices (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    velmora::test::TestMainController mc;
    tovel::WaveSynth synth (&mc, "wave", generatorVoices);
    synth.getGainChain()->getHandler()->add (new velmora::test::LinearTestEnvelope (&mc, "env", generatorVoices, 0, 0), nullptr);
    synth.setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    synth.setAttribute (tovel::ModulatorSynth::VoiceLimit, (float) generatorVoices, juce::dontSendNotification);

    // 256 voices over 72 notes: a repeated note must not end the voice already playing it.
    synth.setShouldKillRetriggeredNote (false);
    synth.prepareToPlay (generatorRate, generatorBlock);

    tovel::TovelEventBuffer events;

    for (int v = 0; v < generatorVoices; ++v)
        events.insertSorted (velmora::test::makeEvent (tovel::TovelEvent::Type::NoteOn, 24 + v % 72, 100, (uint16_t) (v + 1), 0));

    juce::AudioSampleBuffer out (2, generatorBlock);

    // Past the start and the kill fade of the voice the limit takes back.
    for (int block = 0; block < 20; ++block)
    {
        out.clear();
        synth.renderNextBlock (out, events);
        events.clear();
    }

    // The engine keeps one voice free for the next note's start (the voice limit's rule), so
    // 255 of the 256 sound.
    const int numPlaying = synth.getNumActiveVoices();
    const float startPeak = out.getMagnitude (0, 0, generatorBlock);

    for (auto _ : state)
    {
        out.clear();
        synth.renderNextBlock (out, events);
        benchmark::DoNotOptimize (out.getWritePointer (0));
    }

    if (synth.getNumActiveVoices() != numPlaying || numPlaying < generatorVoices - 1 || ! (startPeak > 0.0f))
        state.SkipWithError ("voices stopped or stayed silent");

    state.counters["voices"] = numPlaying;
    reportPerVoiceSample (state, numPlaying);
}

/** The reference: each voice adds two naive saws into its own stereo buffer, then into the
    output. */
void NaiveSawVoiceLoop (benchmark::State& state)
{
    struct Voice
    {
        double phase1 = 0.0, phase2 = 0.0, increment = 0.0;
    };

    std::vector<Voice> voices ((size_t) generatorVoices);

    for (int v = 0; v < generatorVoices; ++v)
        voices[(size_t) v].increment = noteIncrement (v);

    juce::AudioSampleBuffer voiceBuffer (2, generatorBlock), out (2, generatorBlock);

    for (auto _ : state)
    {
        out.clear();

        for (auto& v : voices)
        {
            auto* l = voiceBuffer.getWritePointer (0);
            auto* r = voiceBuffer.getWritePointer (1);

            for (int i = 0; i < generatorBlock; ++i)
            {
                l[i] = (float) (2.0 * v.phase1 - 1.0);
                r[i] = (float) (2.0 * v.phase2 - 1.0);
                v.phase1 += v.increment;
                v.phase2 += v.increment;
                v.phase1 -= v.phase1 >= 1.0 ? 1.0 : 0.0;
                v.phase2 -= v.phase2 >= 1.0 ? 1.0 : 0.0;
            }

            for (int i = 0; i < generatorBlock; ++i)
            {
                const float a = 0.5f * l[i], b = 0.5f * r[i];
                l[i] = a + b;
                r[i] = a + b;
            }

            out.addFrom (0, 0, voiceBuffer, 0, 0, generatorBlock);
            out.addFrom (1, 0, voiceBuffer, 1, 0, generatorBlock);
        }

        benchmark::DoNotOptimize (out.getWritePointer (0));
    }

    reportPerVoiceSample (state);
}

/** The band-limited oscillators alone: two saws per voice, no engine around them. */
void PolyBLEPSawPairs (benchmark::State& state)
{
    std::vector<mf::PolyBLEP> oscillators;
    oscillators.reserve ((size_t) generatorVoices * 2);

    for (int v = 0; v < generatorVoices * 2; ++v)
        oscillators.emplace_back (generatorRate, mf::PolyBLEP::SAWTOOTH, noteIncrement (v / 2));

    std::array<float, generatorBlock> l {}, r {};

    for (auto _ : state)
    {
        for (size_t v = 0; v < oscillators.size(); v += 2)
        {
            auto& a = oscillators[v];
            auto& b = oscillators[v + 1];

            for (int i = 0; i < generatorBlock; ++i)
            {
                l[(size_t) i] += a.getSample();
                r[(size_t) i] += b.getSample();
                a.advance();
                b.advance();
            }
        }

        benchmark::DoNotOptimize (l.data());
        benchmark::DoNotOptimize (r.data());
    }

    reportPerVoiceSample (state);
}
} // namespace

BENCHMARK (WaveSynth256Voices);
BENCHMARK (NaiveSawVoiceLoop);
BENCHMARK (PolyBLEPSawPairs);
