// The AHDSR, simple, table, MIDI CC attack envelopes and the MPE modulator computing 256 voices at the control rate, beside
// juce::ADSR running the same voices in the same run. Each voice lives through a cycle of 40
// blocks of 64 control values (512 samples at 48 kHz): note-on at block 0, note-off at block 24,
// so every stage is always represented. Figures: time per control-rate value per voice.

#include "support/TestMainController.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/CCEnvelope.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "tv_modules/modulators/SimpleEnvelope.h"
#include "tv_modules/modulators/TableEnvelope.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace
{
constexpr double benchSampleRate = 48000.0;
// The control rate follows from the audio rate: 64 control values cover 512 samples, so one value
// stands for 8 samples and this is 6000 Hz. Only the juce::ADSR run needs it, since the engine
// envelopes are prepared with the audio rate.
constexpr double controlRate = benchSampleRate / tovel::TimeModulation::controlRateDivider;
constexpr int numVoices = 256;
constexpr int valuesPerBlock = 64;
constexpr int cycleBlocks = 40;
constexpr int noteOffBlock = 24;

/** Where voice v is in its cycle at a block; the voices are spread over the cycle. */
int phaseOf (int block, int voice) noexcept
{
    // Voice 0 begins its cycle at block 0 and voice 39 is then in phase 39, while voice 40 is back
    // at phase 0. Since 256 is 6 * 40 + 16, six or seven voices share a phase, which keeps the
    // work per iteration nearly even. A voice gets its first note-on when its phase comes round to
    // 0, so voice 30 starts at block 10.
    return (block + voice) % cycleBlocks;
}

void reportPerValue (benchmark::State& state)
{
    // The cast comes first so that the whole product is computed in double and cannot overflow an
    // int. One iteration counts 256 * 64 = 16384 values.
    const double values = (double) state.iterations() * numVoices * valuesPerBlock;
    // kIsRate divides the count by the elapsed time and kInvert turns the result over, giving
    // seconds per value. An iteration of 163.84 microseconds would show as 10 ns.
    state.counters["per_value_per_voice"] = benchmark::Counter (values, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed ((int64_t) values);
}

/** Runs one engine envelope through the voice cycle. */
void runEnvelope (benchmark::State& state, tovel::EnvelopeModulator& env)
{
    // The callers set the attributes before this call, and nothing is changed once the timed loop
    // runs.
    env.prepareToPlay (benchSampleRate, 512);

    // One buffer serves all voices in turn; only the time to fill it matters, so each voice may
    // overwrite the last one's values.
    std::array<float, valuesPerBlock> scratch {};
    int block = 0;

    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            const int phase = phaseOf (block, v);

            if (phase == 0)
            {
                // The voice was released 16 blocks earlier. It is reset before it is started so
                // that the new note does not depend on where the old one ended.
                env.resetVoice (v);
                env.startVoice (v);
                env.setLastStartedVoice (v);
            }
            else if (phase == noteOffBlock)
            {
                env.stopVoice (v);
            }

            // calculateBlock takes no voice index, so the voice and the target buffer have to be
            // chosen before it. This happens in every phase, including those after the note-off,
            // so released voices count towards the figure too.
            env.setCurrentVoice (v);
            env.setScratchBuffer (scratch.data(), valuesPerBlock);
            env.calculateBlock (0, valuesPerBlock);
            // Without this the compiler could see that the values are never read and drop the work
            // being timed.
            benchmark::DoNotOptimize (scratch.data());
        }

        benchmark::ClobberMemory();
        ++block;
    }

    // No voice stays selected once the loop has left voice 255 as the current one.
    env.setCurrentVoice (-1);
    reportPerValue (state);
}

void AhdsrEnvelopeValues (benchmark::State& state)
{
    // The envelope is given a pointer to the controller, so the controller is declared first and
    // destroyed last.
    velmora::test::TestMainController mc;
    tovel::AhdsrEnvelope env (&mc, "ahdsr", numVoices, tovel::Modulation::GainMode);
    // Attack, hold and decay last 120 ms together, and the note-off comes after 24 blocks, or 256
    // ms, so the sustain stage is reached. The 100 ms release fits into the remaining 16 blocks,
    // about 171 ms.
    env.setAttribute (tovel::AhdsrEnvelope::Attack, 10.0f, juce::dontSendNotification);
    env.setAttribute (tovel::AhdsrEnvelope::Hold, 10.0f, juce::dontSendNotification);
    env.setAttribute (tovel::AhdsrEnvelope::Decay, 100.0f, juce::dontSendNotification);
    // A level of -6 dB is a gain of about 0.501, which matches the 0.5 sustain given to
    // juce::ADSR.
    env.setAttribute (tovel::AhdsrEnvelope::Sustain, -6.0f, juce::dontSendNotification);
    env.setAttribute (tovel::AhdsrEnvelope::Release, 100.0f, juce::dontSendNotification);
    runEnvelope (state, env);
}

void SimpleEnvelopeValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::SimpleEnvelope env (&mc, "simple", numVoices, tovel::Modulation::GainMode);
    env.setAttribute (tovel::SimpleEnvelope::LinearMode, (float) state.range (0), juce::dontSendNotification);
    env.setAttribute (tovel::SimpleEnvelope::Attack, 10.0f, juce::dontSendNotification);
    env.setAttribute (tovel::SimpleEnvelope::Release, 100.0f, juce::dontSendNotification);
    runEnvelope (state, env);
}

void TableEnvelopeValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::TableEnvelope env (&mc, "table", numVoices, tovel::Modulation::GainMode, 10.0f, 100.0f);
    runEnvelope (state, env);
}

void CCEnvelopeValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::CCEnvelope env (&mc, "cc", numVoices, tovel::Modulation::GainMode);
    // The voice cycle sends no controller messages, so the run measures the envelope with only its
    // default value supplied.
    env.setAttribute (tovel::CCEnvelope::HoldTime, 10.0f, juce::dontSendNotification);
    env.setAttribute (tovel::CCEnvelope::DecayTime, 10.0f, juce::dontSendNotification);
    env.setAttribute (tovel::CCEnvelope::DefaultValue, 100.0f, juce::dontSendNotification);
    runEnvelope (state, env);
}

void MPEModulatorValues (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::MPEModulator env (&mc, "mpe", numVoices, tovel::Modulation::GainMode);
    env.setAttribute (tovel::MPEModulator::SmoothingTime, 50.0f, juce::dontSendNotification);
    runEnvelope (state, env);
}

/** The reference: juce::ADSR stepped once per control-rate value, with the same times. */
void JuceAdsrValues (benchmark::State& state)
{
    std::vector<juce::ADSR> voices ((size_t) numVoices);

    for (auto& adsr : voices)
    {
        // The rate must be set before the parameters, because setParameters derives the step sizes
        // from it. At 6000 Hz the 0.01 s attack takes 60 calls of getNextSample.
        adsr.setSampleRate (controlRate);
        adsr.setParameters ({ 0.01f, 0.1f, 0.5f, 0.1f });
    }

    std::array<float, valuesPerBlock> scratch {};
    int block = 0;

    for (auto _ : state)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            auto& adsr = voices[(size_t) v];
            const int phase = phaseOf (block, v);

            if (phase == 0)
            {
                // noteOn begins the attack from the current level, so the reset is what makes it
                // start from zero.
                adsr.reset();
                adsr.noteOn();
            }
            else if (phase == noteOffBlock)
            {
                adsr.noteOff();
            }

            for (auto& value : scratch)
                value = adsr.getNextSample();

            benchmark::DoNotOptimize (scratch.data());
        }

        benchmark::ClobberMemory();
        ++block;
    }

    reportPerValue (state);
}
} // namespace

BENCHMARK (AhdsrEnvelopeValues);
BENCHMARK (SimpleEnvelopeValues)->ArgName ("linear")->Arg (1)->Arg (0);
BENCHMARK (TableEnvelopeValues);
BENCHMARK (CCEnvelopeValues);
BENCHMARK (MPEModulatorValues);
BENCHMARK (JuceAdsrValues);
