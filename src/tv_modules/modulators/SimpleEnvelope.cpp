#include "SimpleEnvelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovel
{

namespace
{
const juce::Identifier linearModeProperty ("LinearMode");

/** The exponential attack aims at 1.3 and is cut at 1.0, so it arrives in finite time. */
constexpr double attackTargetRatio = 0.3;

/** The exponential release aims at -1e-4 and ends at or below 1e-4. */
constexpr double releaseTargetRatio = 1e-4;
constexpr float releaseFloor = 1e-4f;

/** The linear step that covers 1.0 in timeMs at the control rate; no time gives a step that
    arrives at once. */
float linearStep (double controlRate, double timeMs) noexcept
{
    const double numSteps = timeMs / 1000.0 * controlRate;
    return numSteps > 0.0 ? (float) (1.0 / numSteps) : std::numeric_limits<float>::max();
}
} // namespace

SimpleEnvelope::SimpleEnvelope (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, voices, m)
{
    addParameterName ("Attack");
    addParameterName ("Release");
    addParameterName ("LinearMode");
    addEditorStateId ("AttackChainShown");

    for (int i = 0; i < voices; ++i)
        states.add (createModulatorState (i));

    monophonicState.reset (createModulatorState (-1));

    attackChain = std::make_unique<ModulatorChain> (mc, "Attack Time Modulation", voices, GainMode, this);
    attackChain->setVoiceStartOnly();
    attackChain->setParentProcessor (this);
    attackChain->setColour (juce::Colour (0xffff0000));

    updateRelease();
}

SimpleEnvelope::~SimpleEnvelope() = default;

EnvelopeModulator::ModulatorState* SimpleEnvelope::createModulatorState (int voiceIndex)
{
    return new SimpleEnvelopeState (voiceIndex);
}

//==============================================================================
void SimpleEnvelope::setInternalAttribute (int index, float newValue)
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            setBaseParameter (index, newValue);
            break;
        case Attack:
            store (attack, std::max (0.0f, newValue));
            break;
        case Release:
            store (release, std::max (0.0f, newValue));
            updateRelease();
            break;
        case LinearMode:
            // The attack's values are made per voice at its start, so only the release follows.
            linearMode.store (newValue > 0.5f, std::memory_order_relaxed);
            updateRelease();
            break;
        default:
            break;
    }
}

float SimpleEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            return EnvelopeModulator::getAttribute (index);
        case Attack: return load (attack);
        case Release: return load (release);
        case LinearMode: return linearMode.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

float SimpleEnvelope::getDefaultValue (int index) const
{
    switch (index)
    {
        case Monophonic:
        case Retrigger:
            return EnvelopeModulator::getDefaultValue (index);
        case Attack: return 5.0f;
        case Release: return 10.0f;
        case LinearMode: return 1.0f;
        default: return -1.0f;
    }
}

float SimpleEnvelope::calcCoefficient (double rate, double timeMs, double ratio) noexcept
{
    const double numSteps = timeMs * rate * 0.001;

    if (! (numSteps > 0.0))
        return 0.0f;

    return (float) std::exp (-std::log ((1.0 + ratio) / ratio) / numSteps);
}

void SimpleEnvelope::updateRelease() noexcept
{
    const double time = load (release);

    // Both forms are kept, so a mode change mid-release cannot read stale values.
    store (releaseStep, linearStep (controlRate, time));

    const float coef = calcCoefficient (controlRate, time, releaseTargetRatio);
    store (releaseCoef, coef);
    store (releaseBase, (float) (-releaseTargetRatio * (1.0 - coef)));
}

//==============================================================================
void SimpleEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    setInternalAttribute (Attack, load (attack));
    setInternalAttribute (Release, load (release));

    attackChain->prepareToPlay (newSampleRate, samplesPerBlock);
}

void SimpleEnvelope::handleEvent (const TovelEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    if (attackChain->shouldBeProcessed())
        attackChain->handleEvent (e);
}

//==============================================================================
SimpleEnvelope::SimpleEnvelopeState* SimpleEnvelope::getState (int voiceIndex) const noexcept
{
    return getStateAs<SimpleEnvelopeState> (voiceIndex);
}

SimpleEnvelope::SimpleEnvelopeState* SimpleEnvelope::getStateForCurrentVoice() const noexcept
{
    return getCurrentStateAs<SimpleEnvelopeState>();
}

float SimpleEnvelope::startVoice (int voiceIndex)
{
    const bool mono = isMonophonic();
    SimpleEnvelopeState* s = nullptr;

    if (mono)
    {
        s = static_cast<SimpleEnvelopeState*> (monophonicState.get());

        if (! shouldRetrigger() && getNumHeldNotes() != 1)
            return s->value;
    }
    else
    {
        s = getState (voiceIndex);

        if (s == nullptr)
            return 0.0f;

        if (s->state != idleState)
            resetVoice (voiceIndex);
    }

    float modulation = 1.0f;

    if (juce::isPositiveAndBelow (voiceIndex, juce::jmin (getNumVoices(), (int) ModulatorChain::maxVoices)) && attackChain->shouldBeProcessed())
    {
        attackChain->startVoice (voiceIndex);
        modulation = attackChain->getVoiceStartValue (voiceIndex);
    }

    const double time = (double) modulation * load (attack);

    // Both forms are made, so a mode change during the attack reads valid values.
    s->linearAttackStep = linearStep (controlRate, time);
    s->attackCoef = calcCoefficient (controlRate, time, attackTargetRatio);
    s->attackBase = (float) ((1.0 + attackTargetRatio) * (1.0 - s->attackCoef));

    // The value stays: a polyphonic voice was idle or has just been reset, so it starts at 0;
    // a monophonic retrigger continues from where the shared state is.
    s->state = (mono && shouldRetrigger()) ? retriggerState : attackState;

    return time > 0.0 ? 0.0f : 1.0f;
}

void SimpleEnvelope::stopVoice (int voiceIndex)
{
    if (isMonophonic())
    {
        if (getNumHeldNotes() == 0)
            static_cast<SimpleEnvelopeState*> (monophonicState.get())->state = releaseState;

        return;
    }

    if (auto* s = getState (voiceIndex))
        s->state = releaseState;
}

void SimpleEnvelope::resetVoice (int voiceIndex)
{
    if (isMonophonic())
        return;

    if (auto* s = getState (voiceIndex))
    {
        s->state = idleState;
        s->value = 0.0f;
    }
}

bool SimpleEnvelope::isPlaying (int voiceIndex) const
{
    if (isMonophonic())
        return true;

    auto* s = getState (voiceIndex);
    return s != nullptr && s->state != idleState;
}

//==============================================================================
float SimpleEnvelope::attackStep (SimpleEnvelopeState& s) const noexcept
{
    if (linearMode.load (std::memory_order_relaxed))
        s.value += s.linearAttackStep;
    else
        s.value = s.value * s.attackCoef + s.attackBase;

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
        case retriggerState:
            s.state = attackState;
            return attackStep (s);

        case attackState:
            return attackStep (s);

        case releaseState:
            if (linearMode.load (std::memory_order_relaxed))
            {
                s.value -= load (releaseStep);

                if (s.value <= 0.0f)
                {
                    s.value = 0.0f;
                    s.state = idleState;
                }
            }
            else
            {
                s.value = s.value * load (releaseCoef) + load (releaseBase);

                if (s.value <= releaseFloor)
                {
                    s.value = 0.0f;
                    s.state = idleState;
                }
            }

            break;

        default:
            break;
    }

    return s.value;
}

void SimpleEnvelope::calculateBlock (int startIndex, int numValues)
{
    float* out = getCalculatedValues();

    if (out == nullptr || numValues <= 0)
        return;

    out += startIndex;
    auto* s = getStateForCurrentVoice();

    if (s == nullptr)
    {
        juce::FloatVectorOperations::clear (out, numValues);
        return;
    }

    if (s->state == sustainState)
    {
        juce::FloatVectorOperations::fill (out, 1.0f, numValues);
        return;
    }

    if (s->state == idleState)
    {
        juce::FloatVectorOperations::clear (out, numValues);
        return;
    }

    for (int i = 0; i < numValues; ++i)
        out[i] = step (*s);
}

//==============================================================================
juce::ValueTree SimpleEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    for (int index : { (int) Attack, (int) Release, (int) LinearMode })
        v.setProperty (getParameterId (index), (double) getAttribute (index), nullptr);

    return v;
}

void SimpleEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    setAttribute (Attack, (float) (double) v.getProperty (getParameterId (Attack), 0.0), juce::dontSendNotification);
    setAttribute (Release, (float) (double) v.getProperty (getParameterId (Release), 0.0), juce::dontSendNotification);

    linearMode.store ((double) v.getProperty (linearModeProperty, 1.0) > 0.5, std::memory_order_relaxed);
}

} // namespace tovel
