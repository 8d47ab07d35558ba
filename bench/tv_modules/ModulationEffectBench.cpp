// The delay, reverb, chorus and phaser effects and the effect slot, each beside the nearest
// juce::dsp class in the same run (the slot beside the effect it hosts, run directly). Stereo,
// 512-sample blocks at 48 kHz; figure: time per sample frame (both channels).

#include "EffectBenchSupport.h"
#include "tv_modules/effects/ChorusEffect.h"
#include "tv_modules/effects/DelayEffect.h"
#include "tv_modules/effects/PhaseFX.h"
#include "tv_modules/effects/SimpleReverbEffect.h"
#include "tv_modules/effects/SlotFX.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace effect_bench;

/** 300 and 250 ms, feedback 0.3, mix 0.5. */
void DelayEffect (benchmark::State& state)
{
    runEngineEffect<tovel::DelayEffect> (state, [] (tovel::DelayEffect& fx) { fx.setAttribute (tovel::DelayEffect::TempoSync, 0.0f, juce::dontSendNotification); });
}

/** A delay line at a similar time; juce::dsp has no feedback delay, so no feedback or mix. */
void JuceDelayLine (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::None> line (65536);
    line.setDelay (14400.0f);
    runJuceProcessor (state, line);
}

void SimpleReverb (benchmark::State& state)
{
    runEngineEffect<tovel::SimpleReverbEffect> (state);
}

/** The same Freeverb with the effect's default parameters. */
void JuceReverb (benchmark::State& state)
{
    juce::dsp::Reverb reverb;
    juce::Reverb::Parameters p;
    p.roomSize = 0.8f;
    p.damping = 0.6f;
    p.wetLevel = 0.2f;
    p.dryLevel = 0.8f;
    p.width = 0.8f;
    p.freezeMode = 0.1f;
    reverb.setParameters (p);
    runJuceProcessor (state, reverb);
}

void ChorusEffect (benchmark::State& state)
{
    runEngineEffect<tovel::ChorusEffect> (state);
}

void JuceChorus (benchmark::State& state)
{
    juce::dsp::Chorus<float> chorus;
    chorus.setRate (1.0f);
    chorus.setDepth (0.43f);
    chorus.setFeedback (0.3f);
    chorus.setMix (0.47f);
    runJuceProcessor (state, chorus);
}

/** The slot's cost over its hosted chorus (ChorusEffect above). */
void SlotHostingChorus (benchmark::State& state)
{
    runEngineEffect<tovel::SlotFX> (state, [] (tovel::SlotFX& slot) { slot.loadEffect ("Chorus"); });
}

/** Without modulators the sweep is set once per block. */
void PhaseFX (benchmark::State& state)
{
    runEngineEffect<tovel::PhaseFX> (state);
}

void JucePhaser (benchmark::State& state)
{
    juce::dsp::Phaser<float> phaser;
    phaser.setRate (0.5f);
    phaser.setCentreFrequency (800.0f);
    phaser.setFeedback (0.69f);
    phaser.setMix (1.0f);
    runJuceProcessor (state, phaser);
}
} // namespace

BENCHMARK (DelayEffect);
BENCHMARK (JuceDelayLine);
BENCHMARK (SimpleReverb);
BENCHMARK (JuceReverb);
BENCHMARK (ChorusEffect);
BENCHMARK (JuceChorus);
BENCHMARK (SlotHostingChorus);
BENCHMARK (PhaseFX);
BENCHMARK (JucePhaser);
