// The gain, stereo, routing and gain-collector effects and the DSP utilities under them, each
// beside the nearest juce::dsp class doing the same work in the same run. Stereo, 512-sample
// blocks at 48 kHz; figure: time per sample frame (both channels).

#include "EffectBenchSupport.h"
#include "support/TestMainController.h"
#include "tv_modules/dsp/DelayLine.h"
#include "tv_modules/dsp/MultiChannelFilter.h"
#include "tv_modules/dsp/OnePoleSmoother.h"
#include "tv_modules/effects/GainCollector.h"
#include "tv_modules/effects/GainEffect.h"
#include "tv_modules/effects/RouteEffect.h"
#include "tv_modules/effects/StereoEffect.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace
{
using namespace effect_bench;

//==============================================================================
void SimpleGainEffect (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    // mc is declared before the effect in each of these functions, so it outlives the effect that
    // was given its address.
    tovel::GainEffect fx (&mc, "gain");
    fx.setAttribute (tovel::GainEffect::Gain, -6.0f, juce::dontSendNotification);
    runMasterEffect (state, fx);
}

void JuceGain (benchmark::State& state)
{
    juce::dsp::Gain<float> gain;
    gain.setRampDurationSeconds (0.05);
    // -6 dB is a factor of about 0.5. Once prepared, the gain rests at this target, so the 50 ms
    // ramp set above is idle during the run.
    gain.setGainDecibels (-6.0f);
    runJuceProcessor (state, gain);
}

/** Gain, 10 ms delay, 150 % width and balance together. */
void SimpleGainEffectAllStages (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::GainEffect fx (&mc, "gain");
    fx.setAttribute (tovel::GainEffect::Gain, -6.0f, juce::dontSendNotification);
    fx.setAttribute (tovel::GainEffect::Delay, 10.0f, juce::dontSendNotification);
    fx.setAttribute (tovel::GainEffect::Width, 150.0f, juce::dontSendNotification);
    fx.setAttribute (tovel::GainEffect::Balance, 30.0f, juce::dontSendNotification);
    runMasterEffect (state, fx);
}

/** The same stages from juce::dsp: delay line, gain and panner (no width stage there). */
void JuceDelayGainPanner (benchmark::State& state)
{
    // The chain processes its stages in template order, each on the output of the one before:
    // delay, gain, then panner.
    juce::dsp::ProcessorChain<juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None>, juce::dsp::Gain<float>, juce::dsp::Panner<float>> chain;
    // A default-built delay line has a maximum of 0, and setDelay limits its argument to the
    // maximum. Raising it first is what lets the 480 samples (10 ms at 48 kHz) through.
    chain.get<0>().setMaximumDelayInSamples (16384);
    chain.get<0>().setDelay (480.0f);
    chain.get<1>().setRampDurationSeconds (0.05);
    chain.get<1>().setGainDecibels (-6.0f);
    chain.get<2>().setRule (juce::dsp::PannerRule::sin3dB);
    chain.get<2>().setPan (0.3f);
    runJuceProcessor (state, chain);
}

void StereoEffectWidth (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::StereoEffect fx (&mc, "stereo", 4);
    fx.setAttribute (tovel::StereoEffect::Width, 150.0f, juce::dontSendNotification);
    fx.prepareToPlay (rate, blockSize);
    auto b = makeNoise();

    for (auto _ : state)
    {
        // renderNextBlock is called directly and no voice is started, so the figure covers the
        // width stage at block level.
        fx.renderNextBlock (b, 0, blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** The nearest juce::dsp stereo stage: the panner. */
void JucePanner (benchmark::State& state)
{
    juce::dsp::Panner<float> panner;
    panner.setRule (juce::dsp::PannerRule::sin3dB);
    // Pan runs from -1 to 1, so 0.3 sits right of the centre, as in the chain above.
    panner.setPan (0.3f);
    runJuceProcessor (state, panner);
}

/** Four channels, two sends. */
void RouteEffectSends (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::RouteEffect fx (&mc, "route");
    juce::ValueTree matrix ("RoutingMatrix");
    matrix.setProperty ("NumSourceChannels", 4, nullptr);

    for (int i = 0; i < 4; ++i)
    {
        matrix.setProperty ("Channel" + juce::String (i), i, nullptr);
        // Channel i maps to destination i. Channels 0 and 1 also send to 2 and 3, while channels 2
        // and 3 get -1, no send. These are the two adds that PlainChannelAdds does by hand.
        matrix.setProperty ("Send" + juce::String (i), i < 2 ? i + 2 : -1, nullptr);
    }

    fx.getMatrix().restoreFromValueTree (matrix);
    // The sends reach destinations 2 and 3, so four destination channels are needed.
    fx.getMatrix().setNumDestinationChannels (4);
    fx.prepareToPlay (rate, blockSize);
    auto b = makeNoise (4);

    for (auto _ : state)
    {
        fx.renderWholeBuffer (b);
        b.applyGain (0.5f); // keeps the sums from growing
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

/** No juce::dsp equivalent: the same two adds and the same level guard by hand. */
void PlainChannelAdds (benchmark::State& state)
{
    auto b = makeNoise (4);

    for (auto _ : state)
    {
        // The arguments are destination channel and offset, then source, channel and offset:
        // channel 0 is added onto 2, and below 1 onto 3. With 0.4 in channel 0 and 0.2 in channel
        // 2, the sum is 0.6 and the guard brings it to 0.3, while channel 0 drops to 0.2. Without
        // the guard, channel 2 would gain another 0.4 in each iteration.
        b.addFrom (2, 0, b, 0, 0, blockSize);
        b.addFrom (3, 0, b, 1, 0, blockSize);
        b.applyGain (0.5f);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

void GainCollectorLevel (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    tovel::GainCollector fx (&mc, "collector");
    runMasterEffect (state, fx);
}

/** The nearest juce::dsp level follower. */
void JuceBallisticsFilter (benchmark::State& state)
{
    juce::dsp::BallisticsFilter<float> follower;
    // Equal attack and release make the follower rise and fall at the same speed.
    follower.setAttackTime (200.0f);
    follower.setReleaseTime (200.0f);
    runJuceProcessor (state, follower);
}

//==============================================================================
void DelayLineBlock (benchmark::State& state)
{
    // processBlock takes one channel pointer, so each channel needs its own line with its own
    // history.
    auto left = std::make_unique<tovel::DelayLine<16384>>();
    auto right = std::make_unique<tovel::DelayLine<16384>>();
    auto b = makeNoise();

    for (auto* line : { left.get(), right.get() })
    {
        line->setFadeLength (blockSize);
        // 480 samples are 10 ms at 48 kHz, the same delay as in JuceDelayLine, whose maximum is
        // also 16384.
        line->setDelayTimeSamples (480);
    }

    for (auto _ : state)
    {
        left->processBlock (b.getWritePointer (0), blockSize);
        right->processBlock (b.getWritePointer (1), blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    reportPerSample (state);
}

void JuceDelayLine (benchmark::State& state)
{
    // Without interpolation the line reads one stored sample per output, which suits a
    // whole-number delay of 480.
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> line (16384);
    line.setDelay (480.0f);
    runJuceProcessor (state, line);
}

void BiquadFilter (benchmark::State& state)
{
    runFilter<tovel::StaticBiquadSubType> (state, 0);
}

void JuceIirFilter (benchmark::State& state)
{
    // The next statement copies new values into the coefficient object the duplicator already
    // owns. Per-channel filters share that object, so the assignment reaches them whether they are
    // created before or after it. Replacing the pointer would work only before preparation.
    juce::dsp::ProcessorDuplicator<juce::dsp::IIR::Filter<float>, juce::dsp::IIR::Coefficients<float>> filter;
    *filter.state = *juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 1000.0);
    runJuceProcessor (state, filter);
}

void StateVariableFilter (benchmark::State& state)
{
    runFilter<tovel::StateVariableFilterSubType> (state, 0);
}

void JuceStateVariableTptFilter (benchmark::State& state)
{
    juce::dsp::StateVariableTPTFilter<float> filter;
    filter.setCutoffFrequency (1000.0f);
    // The resonance is the filter's Q. At 2.0 the default low-pass doubles the level at 1000 Hz, a
    // peak of about 6 dB.
    filter.setResonance (2.0f);
    runJuceProcessor (state, filter);
}

void OnePoleFilter (benchmark::State& state)
{
    runFilter<tovel::SimpleOnePoleSubType> (state, 0);
}

void JuceFirstOrderTptFilter (benchmark::State& state)
{
    // A new filter of this class is a low-pass, so just the cutoff needs setting; its slope is 6
    // dB per octave.
    juce::dsp::FirstOrderTPTFilter<float> filter;
    filter.setCutoffFrequency (1000.0f);
    runJuceProcessor (state, filter);
}

void OnePoleSmootherBuffer (benchmark::State& state)
{
    tovel::OnePoleSmoother smoother;
    smoother.setSampleRate (rate);
    smoother.setSmoothingTime (50.0f);
    // One channel is enough here, so the counter below is per single sample, not per stereo frame.
    auto b = makeNoise (1);

    for (auto _ : state)
    {
        smoother.smoothBuffer (b.getWritePointer (0), blockSize);
        benchmark::DoNotOptimize (b.getWritePointer (0));
    }

    // Computed after the loop, when the iteration count is final.
    const double samples = (double) state.iterations() * blockSize;
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** The nearest JUCE smoother, one value per sample. */
void JuceSmoothedValue (benchmark::State& state)
{
    // Multiplicative smoothing moves by a constant ratio, so neither the start value nor a target
    // may be zero. 1.0, 0.5 and 2.0 keep to that.
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> smoothed (1.0f);
    // 0.05 s at 48 kHz is a ramp of 2400 steps, longer than a 512-sample block.
    smoothed.reset (rate, 0.05);
    auto b = makeNoise (1);
    float* data = b.getWritePointer (0);
    int flip = 0;

    for (auto _ : state)
    {
        // A new target each block restarts the ramp before it can finish, so every value costs a
        // real smoothing step; a settled smoother would just return its target. The first block
        // heads from 1.0 to 0.5 and gets 512 of 2400 steps along, to about 0.86, before the target
        // turns to 2.0.
        smoothed.setTargetValue ((++flip & 1) != 0 ? 0.5f : 2.0f);

        for (int i = 0; i < blockSize; ++i)
            data[i] = smoothed.getNextValue();

        benchmark::DoNotOptimize (data);
    }

    const double samples = (double) state.iterations() * blockSize;
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (SimpleGainEffect);
BENCHMARK (JuceGain);
BENCHMARK (SimpleGainEffectAllStages);
BENCHMARK (JuceDelayGainPanner);
BENCHMARK (StereoEffectWidth);
BENCHMARK (JucePanner);
BENCHMARK (RouteEffectSends);
// Registered directly after the effect it is compared with, as the other references here are.
BENCHMARK (PlainChannelAdds);
BENCHMARK (GainCollectorLevel);
BENCHMARK (JuceBallisticsFilter);
BENCHMARK (DelayLineBlock);
BENCHMARK (JuceDelayLine);
BENCHMARK (BiquadFilter);
BENCHMARK (JuceIirFilter);
BENCHMARK (StateVariableFilter);
BENCHMARK (JuceStateVariableTptFilter);
BENCHMARK (OnePoleFilter);
BENCHMARK (JuceFirstOrderTptFilter);
BENCHMARK (OnePoleSmootherBuffer);
BENCHMARK (JuceSmoothedValue);
