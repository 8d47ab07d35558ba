/*
 * Runs an attack/sustain/release state machine per voice, one step per control-rate value.
 * startVoice() fixes the attack's step and coefficients in the voice's state, while the release
 * values are shared by the voices and recomputed by updateRelease() whenever the time, mode or
 * control rate changes. calculateValues() then advances the state through step(), which picks the
 * linear or exponential form anew on each step.
 */
#include "SimpleEnvelope.h"

#include <algorithm>
#include <limits>

namespace tovel
{

namespace
{
/** The exponential attack aims at 1.3 and is cut at 1.0, so it arrives in finite time. */
constexpr double attackTargetRatio = 0.3;

/** The exponential release aims at -1e-4 and ends at or below 1e-4. */
constexpr double releaseTargetRatio = 1e-4;
constexpr float simpleReleaseFloor = 1e-4f;

/** The linear step that covers 1.0 in timeMs at the control rate; no time gives a step that
    arrives at once. */
float linearStep (double controlRate, double timeMs) noexcept
{
    // At a control rate of 5512.5 Hz, 5 ms is about 27.6 steps, so the step is about 0.036 and the
    // 28th one passes 1.0.
    const double numSteps = timeMs / 1000.0 * controlRate;
    return numSteps > 0.0 ? (float) (1.0 / numSteps) : std::numeric_limits<float>::max();
}
} // namespace

SimpleEnvelope::SimpleEnvelope (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, voices, m)
{
    for (const char* name : { "Attack", "Release", "LinearMode" })
        addParameterName (name);

    addEditorStateId ("AttackChainShown");
    createStates();

    addVoiceStartChain ("Attack Time Modulation")->setColour (juce::Colour (0xffff0000));

    updateRelease();
}

SimpleEnvelope::~SimpleEnvelope() = default;

EnvelopeModulator::ModulatorState* SimpleEnvelope::createModulatorState (int voiceIndex)
{
    // The start, stop, reset and playing calls name SimpleEnvelopeState as their template
    // argument, so the state made here has to be of that type.
    return new SimpleEnvelopeState (voiceIndex);
}

//==============================================================================
void SimpleEnvelope::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Attack:
            // No recomputation is needed: startVoice() reads the time, so a running attack keeps
            // its speed and the next one uses the new value. With 0 as the first argument,
            // std::max also turns NaN into 0.
            store (attack, std::max (0.0f, newValue));
            return;
        case Release:
            store (release, std::max (0.0f, newValue));
            break;
        case LinearMode:
            // The attack's values are made per voice at its start, so only the release follows.
            linearMode.store (newValue > 0.5f, std::memory_order_relaxed);
            break;
        default:
            setBaseParameter (index, newValue);
            return;
    }

    updateRelease();
}

float SimpleEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Attack: return load (attack);
        case Release: return load (release);
        case LinearMode: return linearMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        default: return getBaseAttribute (index);
    }
}

float SimpleEnvelope::getDefaultValue (int index) const
{
    switch (index)
    {
        case Attack: return 5.0f;
        case Release: return 10.0f;
        case LinearMode: return 1.0f;
        default: return getBaseDefaultValue (index);
    }
}

juce::Range<float> SimpleEnvelope::getAttributeRange (int index) const
{
    switch (index)
    {
        case Attack:
        case Release: return { 0.0f, 20000.0f };
        case LinearMode: return { 0.0f, 1.0f };
        default: return EnvelopeModulator::getAttributeRange (index);
    }
}

float SimpleEnvelope::calcCoefficient (double rate, double timeMs, double ratio) noexcept
{
    // The time becomes a number of steps first: 5 ms at 5512.5 Hz with ratio 0.3 is 27.6 steps,
    // which gives a coefficient of about 0.948.
    return exponentialCoefficient (timeMs * rate * 0.001, ratio);
}

void SimpleEnvelope::updateRelease() noexcept
{
    const double time = load (release);

    // Both forms are kept, so a mode change mid-release cannot read stale values.
    store (releaseStep, linearStep (controlRate, time));

    const float coef = calcCoefficient (controlRate, time, releaseTargetRatio);
    store (releaseCoef, coef);
    // The recursion value * coef + base settles at base / (1 - coef), which is the target of
    // -1e-4. Since the cut at 1e-4 comes before that, a fall from 1.0 takes about 92% of the set
    // time: 51 steps instead of 55 for 10 ms at 5512.5 Hz.
    store (releaseBase, (float) (-releaseTargetRatio * (1.0 - coef)));
}

//==============================================================================
void SimpleEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);
    // Must follow the base call, because the step counts depend on the control rate.
    updateRelease();
}

//==============================================================================
float SimpleEnvelope::startVoice (int voiceIndex)
{
    const auto [s, mono, continuesSharedState] = beginVoiceStart<SimpleEnvelopeState> (voiceIndex, true);

    if (s == nullptr)
        return 0.0f;

    // The running shared state keeps its stage, value and coefficients, so this note does not
    // restart the attack.
    if (continuesSharedState)
        return s->value;

    // The chain's value scales the time: 0.5 on an attack of 20 ms gives 10 ms.
    const double time = (double) startVoiceOnChain (AttackChain, voiceIndex) * load (attack);

    // Both forms are made, so a mode change during the attack reads valid values.
    s->linearAttackStep = linearStep (controlRate, time);
    s->attackCoef = calcCoefficient (controlRate, time, attackTargetRatio);
    // The curve heads for 1.3 and, from 0, crosses 1.0 after the set time. With no time the
    // coefficient is 0 and the base 1.3, so the first step already arrives.
    s->attackBase = (float) ((1.0 + attackTargetRatio) * (1.0 - s->attackCoef));

    // The value stays: a polyphonic voice was idle or has just been reset, so it starts at 0;
    // a monophonic retrigger continues from where the shared state is.
    s->state = (mono && shouldRetrigger()) ? retriggerState : attackState;

    return time > 0.0 ? 0.0f : 1.0f;
}

//==============================================================================
float SimpleEnvelope::attackStep (SimpleEnvelopeState& s) const noexcept
{
    if (linearMode.load (std::memory_order_relaxed))
        s.value += s.linearAttackStep;
    else
        s.value = s.value * s.attackCoef + s.attackBase;

    // Steps rarely land on 1.0 exactly. Increments of 0.3 give 0.3, 0.6, 0.9 and 1.2, and the last
    // is cut to 1.0.
    if (s.value >= 1.0f)
    {
        s.value = 1.0f;
        s.state = sustainState;
    }

    return s.value;
}

float SimpleEnvelope::step (SimpleEnvelopeState& s) const noexcept
{
    switch (s.state)
    {
        // Lasts for a single step and leaves the value alone, so the new attack rises from
        // wherever the envelope stood.
        case retriggerState:
            s.state = attackState;
            return attackStep (s);

        case attackState:
            return attackStep (s);

        case releaseState:
            if (linearMode.load (std::memory_order_relaxed))
            {
                // The step is a share of the full range, not of the level at note-off, so a linear
                // release from 0.5 takes half the set time.
                s.value -= load (releaseStep);

                if (s.value <= 0.0f)
                    s.reset();
            }
            else
            {
                s.fall (load (releaseCoef), load (releaseBase), simpleReleaseFloor);
            }

            break;

        default:
            break;
    }

    return s.value;
}

void SimpleEnvelope::calculateValues (SimpleEnvelopeState& s, float* out, int numValues)
{
    // The stage is tested once per call. A voice that reaches sustain or idle inside the loop
    // below stays correct, because step() returns the value unchanged in those stages.
    if (s.state == sustainState)
    {
        juce::FloatVectorOperations::fill (out, 1.0f, numValues);
        return;
    }

    if (s.isIdle())
    {
        juce::FloatVectorOperations::clear (out, numValues);
        return;
    }

    for (int i = 0; i < numValues; ++i)
        out[i] = step (s);
}

//==============================================================================
juce::ValueTree SimpleEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    exportAttributes (v, { Attack, Release, LinearMode });
    return v;
}

void SimpleEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    // LinearMode is left out of this list because a missing entry would read 0 here, whereas a
    // missing mode has to mean linear.
    restoreAttributes (v, { Attack, Release });
    linearMode.store ((double) v.getProperty (getParameterId (LinearMode), 1.0) > 0.5, std::memory_order_relaxed);
}

} // namespace tovel
