/*
 * Computes an envelope per voice, or one shared envelope while monophonic, as a value per control
 * step through attack, hold, decay, sustain and release. The parameter setters store levels, times
 * and coefficients common to all voices; startVoice reads the modulation chains once and derives
 * the voice's own coefficients. After that, step picks the stage, and a stage that ends may run
 * the next one within the same step. Blocks are filled by calculateValues, while the steady-block
 * methods report a sustaining voice as a single number if its level has not moved. Times are
 * counted in control steps, so a new rate calls for new coefficients.
 */
#include "AhdsrEnvelope.h"

#include "core/controller/MainController.h"
#include "core/synths/VoiceMaths.h"

#include <algorithm>
#include <cmath>

namespace tovel
{

namespace
{
/** A releasing voice ends once its value is at or below this. */
constexpr float ahdsrReleaseFloor = 0.001f;

/** A decay ends once it is closer than this to the sustain level. */
constexpr float decayThreshold = 0.001f;

/** A sustain change smaller than this steps; a larger one glides over one block. */
constexpr float sustainRampThreshold = 0.001f;

/** Near b = 1 the curve formula divides two vanishing numbers; the attack is then linear. */
constexpr double linearCurveTolerance = 1e-3;

} // namespace

//==============================================================================
AhdsrEnvelope::AhdsrEnvelopeState::AhdsrEnvelopeState (int voiceIndex, const AhdsrEnvelope* ownerEnvelope)
    : StageState (voiceIndex),
      owner (ownerEnvelope)
{
}

//==============================================================================
AhdsrEnvelope::AhdsrEnvelope (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      EnvelopeModulator (mc, id, voices, m)
{
    for (const char* name : { "Attack", "AttackLevel", "Hold", "Decay", "Sustain", "Release", "AttackCurve", "DecayCurve", "EcoMode" })
        addParameterName (name);

    for (const char* name : { "AttackTimeChainShown", "AttackLevelChainShown", "DecayTimeChainShown", "SustainLevelChainShown", "ReleaseTimeChainShown" })
        addEditorStateId (name);

    createStates();

    // The order fixes the chain indices: startVoice stores the result of chain i in modValues[i],
    // which is later read through names such as AttackLevelChain.
    const char* chainNames[numInternalChains] = { "Attack Time", "Attack Level", "Decay Time", "Sustain Level", "Release Time" };

    for (const char* name : chainNames)
        addVoiceStartChain (name);

    // These two calls also fill attackCurveBase, targetRatio and the decay and release
    // coefficients, which leaves just the hold length to work out.
    setInternalAttribute (AttackCurve, 0.0f);
    setInternalAttribute (DecayCurve, 0.0f);
    updateHoldLength();
}

AhdsrEnvelope::~AhdsrEnvelope() = default;

EnvelopeModulator::ModulatorState* AhdsrEnvelope::createModulatorState (int voiceIndex)
{
    // Every state made here has this type, which the static cast in calculateSteadyVoiceBlocks
    // relies on.
    return new AhdsrEnvelopeState (voiceIndex, this);
}

//==============================================================================
void AhdsrEnvelope::setInternalAttribute (int index, float newValue)
{
    // The lower indices belong to the base class, so this class's own parameters start at
    // numParameters.
    if (index < EnvelopeModulator::numParameters)
    {
        setBaseParameter (index, newValue);
        return;
    }

    switch (index)
    {
        case Attack:
            // With the constant as first argument, std::max returns it when newValue is not a
            // number, so such a value is stored as 0. The other times work the same way.
            store (attack, std::max (0.0f, newValue));
            break;
        case AttackLevel:
            // Levels come in as decibels and are kept as gain factors; getAttribute converts them
            // back.
            store (attackLevel, VoiceMaths::decibelsToGainFloor100 (newValue));
            break;
        case Hold:
            store (hold, std::max (0.0f, newValue));
            updateHoldLength();
            break;
        case Decay:
            store (decay, std::max (0.0f, newValue));
            updateDecay();
            break;
        case Sustain:
            store (sustain, VoiceMaths::decibelsToGainFloor100 (newValue));
            store (decayBase, (load (sustain) - load (targetRatio)) * (1.0f - load (decayCoef)));
            break;
        case Release:
            // At least 1 ms, so a release of 0 reads back as 1.
            store (release, std::max (1.0f, newValue));
            updateRelease();
            break;
        case AttackCurve:
            setAttackCurve (newValue);
            break;
        case DecayCurve:
        {
            store (decayCurve, newValue);
            // Curve 1 gives a ratio of 0.0001 and curve 0 the floor of 0.0000001. The ratio is how
            // far past their goal decay and release aim, and it must stay above 0 for them to go
            // past it at all.
            const float r = std::max (1e-7f, newValue * 1e-4f);
            store (targetRatio, r);
            store (decayBase, (load (sustain) - r) * (1.0f - load (decayCoef)));
            store (releaseBase, -r * (1.0f - load (releaseCoef)));
            updateDecay();
            updateRelease();
            break;
        }
        default:
            break; // "EcoMode" and unknown indices take no value
    }
}

float AhdsrEnvelope::getAttribute (int index) const
{
    if (index < EnvelopeModulator::numParameters)
        return EnvelopeModulator::getAttribute (index);

    switch (index)
    {
        case Attack: return load (attack);
        case AttackLevel: return VoiceMaths::gainToDecibelsFloor100 (load (attackLevel));
        case Hold: return load (hold);
        case Decay: return load (decay);
        case Sustain: return VoiceMaths::gainToDecibelsFloor100 (load (sustain));
        case Release: return load (release);
        case AttackCurve: return load (attackCurve);
        case DecayCurve: return load (decayCurve);
        case EcoMode: return 1.0f;
        default: return -1.0f;
    }
}

float AhdsrEnvelope::getDefaultValue (int index) const
{
    if (index < EnvelopeModulator::numParameters)
        return EnvelopeModulator::getDefaultValue (index);

    switch (index)
    {
        case Attack: return 20.0f;
        case AttackLevel: return 0.0f;
        case Hold: return 10.0f;
        case Decay: return 300.0f;
        case Sustain: return 0.0f;
        case Release: return 20.0f;
        case AttackCurve: return 1.0f;
        case DecayCurve: return 1.0f;
        case EcoMode: return 1.0f;
        default: return -1.0f;
    }
}

juce::Range<float> AhdsrEnvelope::getAttributeRange (int index) const
{
    switch (index)
    {
        case Attack:
        case Hold:
        case Decay:
        case Release: return { 0.0f, 20000.0f };
        case AttackLevel:
        case Sustain: return { -100.0f, 12.0f };
        case AttackCurve:
        case DecayCurve:
        case EcoMode: return { 0.0f, 1.0f };
        default: return EnvelopeModulator::getAttributeRange (index);
    }
}

void AhdsrEnvelope::setAttackCurve (float curve) noexcept
{
    // The raw value is kept for getAttribute; the voices use the base derived from it below.
    store (attackCurve, curve);

    // The base shapes the attack in startVoice: curve 1 gives 100 (slow start, steep end), curve 0
    // gives 0.01 (steep start, flat end) and the narrow band around 0.5 gives 1.2.
    float b = 1.2f;

    if (curve > 0.5001f)
        b = (curve - 0.5f) * 2.0f * 100.0f;
    else if (curve < 0.4999f)
        b = 1.0f / (100.0f * (1.0f - 2.0f * curve));

    store (attackCurveBase, b);
}

float AhdsrEnvelope::calcCoefficient (double rate, double timeMs, double ratio) noexcept
{
    // Turns milliseconds into control steps: 300 ms at a control rate of 6000 are 1800 steps.
    return exponentialCoefficient (rate * 0.001 * timeMs, ratio);
}

void AhdsrEnvelope::updateDecay() noexcept
{
    const float r = load (targetRatio);
    const float coef = calcCoefficient (controlRate, load (decay), r);
    store (decayCoef, coef);
    // Repeating value * coef + base settles at base / (1 - coef), here sustain - r. The goal lies
    // just below the sustain level, so a falling value meets the end test in decayStep.
    store (decayBase, (load (sustain) - r) * (1.0f - coef));
}

void AhdsrEnvelope::updateRelease() noexcept
{
    const float r = load (targetRatio);
    const float coef = calcCoefficient (controlRate, load (release), r);
    store (releaseCoef, coef);
    // Settles at -r, below zero, so a release passes its floor and does not creep towards it for
    // ever.
    store (releaseBase, -r * (1.0f - coef));
}

void AhdsrEnvelope::updateHoldLength() noexcept
{
    // In control steps: 10 ms at a control rate of 6000 are 60.
    store (holdLength, (float) (load (hold) * controlRate / 1000.0));
}

//==============================================================================
void AhdsrEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    // All three depend on controlRate. Voices already running keep the coefficients copied at
    // their start, but the hold length is read live.
    updateDecay();
    updateRelease();
    updateHoldLength();
}

void AhdsrEnvelope::handleEvent (const TovelEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    // The shared state releases with the last held note, whichever event let it go.
    if (isMonophonic() && getNumHeldNotes() == 0)
        getMonophonicStateAs<AhdsrEnvelopeState>()->release();
}

//==============================================================================
void AhdsrEnvelope::setDisplayState (int newState) noexcept
{
    displayState.store (newState, std::memory_order_relaxed);
    displayStateTime.store (getMainController()->getUptime(), std::memory_order_relaxed);
}

float AhdsrEnvelope::startVoice (int voiceIndex)
{
    setDisplayState (attackState);

    // The state is the voice's own or the shared one. No state means silence.
    const auto [s, mono, continuesSharedState] = beginVoiceStart<AhdsrEnvelopeState> (voiceIndex, true);

    if (s == nullptr)
        return 0.0f;

    // A note that joins the running shared envelope keeps its stage, chain values and
    // coefficients, and just moves one step on.
    if (continuesSharedState)
        return step (*s);

    // Read once per start: the chain values then stay fixed for the life of the note.
    for (int i = 0; i < numInternalChains; ++i)
        s->modValues[(size_t) i] = startVoiceOnChain (i, voiceIndex);

    // A retriggered envelope keeps its value and climbs from there, where a reset to 0 would cause
    // a jump.
    if (mono && shouldRetrigger() && ! s->isIdle())
    {
        s->state = retriggerState;
    }
    else
    {
        s->state = attackState;
        s->value = 0.0f;
    }

    const float sustainTarget = getSustainTarget (*s);
    const float level = load (attackLevel) * s->modValues[AttackLevelChain];
    s->attackLevel = level;

    // An attack that ends in sustain aims at the sustain level: a curve aimed at a lower
    // attack level would settle below the sustain level (for curves bending downwards) and
    // never arrive there.
    s->attackPeak = level > sustainTarget ? level : sustainTarget;

    const float attackModulation = s->modValues[AttackTimeChain];
    const double attackTime = (double) load (attack) * attackModulation;
    // An attack of 20 ms at a control rate of 6000 takes 120 steps.
    const double numSteps = attackTime / 1000.0 * controlRate;

    // The negated test also catches a step count that is not a number, which would otherwise end
    // up in the divisions below.
    if (attackModulation == 0.0f || attackTime < 1.0 || ! (numSteps > 0.0))
    {
        // Reaches the target at the next step; a target above 1.0 must not hold the attack.
        s->attackCoef = 0.0f;
        // With a coefficient of 0 the next value is the base itself. It may overshoot, but
        // attackStep sets it to the exact level when the attack ends.
        s->attackBase = std::max (1.0f, s->attackPeak);
    }
    else
    {
        const double b = load (attackCurveBase);

        if (std::abs (b - 1.0) < linearCurveTolerance)
        {
            // A straight line: a peak of 1 in 120 steps adds about 0.0083 per step.
            s->attackCoef = 1.0f;
            s->attackBase = (float) (s->attackPeak / numSteps);
        }
        else
        {
            // From 0, n steps give base * (coef^n - 1) / (coef - 1). After numSteps steps coef^n
            // equals b, so the value is exactly attackPeak. With b = 100 and 120 steps, coef is
            // about 1.039.
            const double coef = std::pow (b, 1.0 / numSteps);
            s->attackCoef = (float) coef;
            s->attackBase = (float) (s->attackPeak * (coef - 1.0) / (b - 1.0));
        }
    }

    const float r = load (targetRatio);
    const float decayModulation = s->modValues[DecayTimeChain];

    // A decay time scaled to 0 reaches the sustain level in one step, without going through the
    // coefficient formula.
    if (decayModulation == 0.0f)
    {
        s->decayCoef = 0.0f;
        s->decayBase = sustainTarget;
    }
    else
    {
        // Made per voice, as both the time and the sustain level can be modulated.
        s->decayCoef = calcCoefficient (controlRate, (double) load (decay) * decayModulation, r);
        s->decayBase = (sustainTarget - r) * (1.0f - s->decayCoef);
    }

    const float releaseModulation = s->modValues[ReleaseTimeChain];

    // An unmodulated release takes the stored pair, which saves computing the coefficient again
    // for this voice.
    if (releaseModulation == 1.0f)
    {
        s->releaseCoef = load (releaseCoef);
        s->releaseBase = load (releaseBase);
    }
    else
    {
        s->releaseCoef = calcCoefficient (controlRate, (double) load (release) * releaseModulation, r);
        s->releaseBase = -r * (1.0f - s->releaseCoef);
    }

    // Sets the starting point for sustain, so the first sustain block does not glide from a level
    // left by an earlier note.
    s->lastSustainValue = sustainTarget;

    // The first step is taken at once, so the returned value is already part of the attack and not
    // the starting value.
    return step (*s);
}

void AhdsrEnvelope::stopVoice (int voiceIndex)
{
    // The shared state releases in handleEvent, with the last held note.
    if (isMonophonic())
        return;

    if (auto* s = getStateAs<AhdsrEnvelopeState> (voiceIndex))
        s->release();
}

void AhdsrEnvelope::resetVoice (int voiceIndex)
{
    // An older voice that ends must not blank the display while a newer one is playing.
    if (isMonophonic() || voiceIndex == lastStartedVoice)
        displayState.store (idleState, std::memory_order_relaxed);

    resetVoiceState<AhdsrEnvelopeState> (voiceIndex);
}

//==============================================================================
float AhdsrEnvelope::step (AhdsrEnvelopeState& s) const noexcept
{
    switch (s.state)
    {
        case attackState:
            return attackStep (s);

        case holdState:
            return holdStep (s);

        case decayState:
            return decayStep (s);

        case sustainState:
            // Follows the level live, so a change of the sustain parameter reaches notes that are
            // already held.
            s.value = getSustainTarget (s);
            break;

        case retriggerState:
            // Retrigger lasts for this one step; what sets it apart is that startVoice did not
            // reset the value.
            s.state = attackState;
            return attackStep (s);

        case releaseState:
            // Uses the voice's own coefficients, so a release time changed after the start does
            // not alter a running note.
            s.fall (s.releaseCoef, s.releaseBase, ahdsrReleaseFloor);
            break;

        default:
            break;
    }

    return s.value;
}

float AhdsrEnvelope::attackStep (AhdsrEnvelopeState& s) const noexcept
{
    // Skips the curve and starts the hold within this same step, so the note begins at its attack
    // level.
    if (load (attack) == 0.0f)
    {
        s.holdCounter = 0;
        s.state = holdState;
        s.value = s.attackLevel;
        return holdStep (s);
    }

    s.value = s.value * s.attackCoef + s.attackBase;

    const float sustainTarget = getSustainTarget (s);

    if (s.attackLevel > sustainTarget)
    {
        // The curve can step past the level, so the value is set to it exactly. The counter starts
        // from 0 here, and the first hold step comes with the next call.
        if (s.value >= s.attackLevel)
        {
            s.holdCounter = 0;
            s.state = holdState;
            s.value = s.attackLevel;
        }
    }
    else if (s.value >= sustainTarget || s.value >= s.attackPeak)
    {
        // Hold and decay are skipped. (The peak test ends an attack whose sustain level rose
        // above what the curve was aimed at.)
        s.value = sustainTarget;
        s.state = sustainState;
    }

    return s.value;
}

float AhdsrEnvelope::holdStep (AhdsrEnvelopeState& s) const noexcept
{
    // Counted before the test: with a length of 60, the first 59 calls hold and the 60th is
    // already the first decay step. A length of 0 goes to decay at once.
    ++s.holdCounter;

    if ((float) s.holdCounter >= load (holdLength))
    {
        s.state = decayState;
        return decayStep (s);
    }

    s.value = s.attackLevel;
    return s.value;
}

float AhdsrEnvelope::decayStep (AhdsrEnvelopeState& s) const noexcept
{
    const float sustainTarget = getSustainTarget (s);

    if (load (decay) == 0.0f)
    {
        s.value = sustainTarget;
        // With a sustain level of 0 nothing is left to hold, so the voice turns idle and does not
        // wait for its note-off.
        s.state = sustainTarget == 0.0f ? idleState : sustainState;
        return s.value;
    }

    s.value = s.value * s.decayCoef + s.decayBase;

    // Signed on purpose of the direction: a value already below the level ends the decay too, and
    // not just one that came down close to it.
    if (s.value - sustainTarget < decayThreshold)
    {
        // Sustain glides from this value, so the next block compares its level with what was
        // really put out last.
        s.lastSustainValue = s.value;
        s.state = sustainTarget == 0.0f ? idleState : sustainState;
    }

    return s.value;
}

void AhdsrEnvelope::calculateValues (AhdsrEnvelopeState& s, float* out, int numValues)
{
    // Tested once per block. A voice that reaches sustain in mid-block finishes the block through
    // step, and this branch takes over with the next one.
    if (s.state == sustainState)
    {
        const float target = getSustainTarget (s);
        const float previous = s.lastSustainValue;

        if (std::abs (target - previous) > sustainRampThreshold)
        {
            const float delta = (target - previous) / (float) numValues;

            // The ramp starts at the old level and stops one increment short: 0.5 to 0.7 over 4
            // values gives 0.5, 0.55, 0.6, 0.65, and the next block goes on at 0.7.
            for (int i = 0; i < numValues; ++i)
                out[i] = previous + (float) i * delta;
        }
        else
        {
            juce::FloatVectorOperations::fill (out, target, numValues);
        }

        s.lastSustainValue = target;
        s.value = target;
    }
    else
    {
        for (int i = 0; i < numValues; ++i)
            out[i] = step (s);
    }

    updateDisplayState (s);
}

// The single-number form of the flat branch in calculateValues. On false, neither the state nor
// value has been touched, so the caller can still compute the block the normal way.
bool AhdsrEnvelope::takeSteadyBlock (AhdsrEnvelopeState& s, int numValues, float& value) const noexcept
{
    if (numValues <= 0 || s.state != sustainState)
        return false;

    const float target = getSustainTarget (s);

    if (std::abs (target - s.lastSustainValue) > sustainRampThreshold)
        return false;

    // Stored even though the change is tiny, so that the next block compares with the level just
    // given.
    s.lastSustainValue = target;
    s.value = target;
    value = target;
    return true;
}

bool AhdsrEnvelope::calculateSteadyBlock (int numValues, float& value) noexcept
{
    auto* s = getCurrentStateAs<AhdsrEnvelopeState>();

    if (s == nullptr || ! takeSteadyBlock (*s, numValues, value))
        return false;

    // A steady block does not pass through calculateValues, so the display is brought up to date
    // here.
    updateDisplayState (*s);
    return true;
}

bool AhdsrEnvelope::calculateSteadyVoiceBlock (int voiceIndex, int numValues, float& value) noexcept
{
    // While monophonic the shared state and its display apply.
    if (isMonophonic())
        return EnvelopeModulator::calculateSteadyVoiceBlock (voiceIndex, numValues, value);

    auto* s = getStateAs<AhdsrEnvelopeState> (voiceIndex);

    // Leaves the display alone, unlike calculateSteadyBlock.
    return s != nullptr && takeSteadyBlock (*s, numValues, value);
}

bool AhdsrEnvelope::calculateSteadyVoiceBlocks (const int* voiceIndices, int numVoices, int numValues, float* values, uint8_t* held) noexcept
{
    // False means that nothing was written and the whole batch has to be done another way. True
    // just means that held is filled in: values[i] counts where held[i] is 1 and is left unset
    // elsewhere.
    if (isMonophonic())
        return false;

    // takeSteadyBlock for each voice, with the sustain level read once.
    const float level = load (sustain);
    const int numStates = states.size();

    for (int i = 0; i < numVoices; ++i)
    {
        held[i] = 0;

        if (numValues <= 0 || ! juce::isPositiveAndBelow (voiceIndices[i], numStates))
            continue;

        auto& s = *static_cast<AhdsrEnvelopeState*> (states.getUnchecked (voiceIndices[i]));

        if (s.state != sustainState)
            continue;

        // The level is the shared sustain gain times the voice's own chain value from its start.
        const float target = level * s.modValues[SustainLevelChain];

        if (std::abs (target - s.lastSustainValue) > sustainRampThreshold)
            continue;

        s.lastSustainValue = target;
        s.value = target;
        values[i] = target;
        held[i] = 1;
    }

    return true;
}

void AhdsrEnvelope::updateDisplayState (const AhdsrEnvelopeState& s) noexcept
{
    // Writes on a change only, so displayStateTime marks when the stage was first seen and not the
    // latest block.
    if (shouldUpdateDisplayValue() && s.state != displayState.load (std::memory_order_relaxed))
        setDisplayState (s.state);
}

//==============================================================================
juce::ValueTree AhdsrEnvelope::exportAsValueTree() const
{
    auto v = EnvelopeModulator::exportAsValueTree();

    exportAttributes (v, { AttackCurve, DecayCurve, Attack, AttackLevel, Hold, Decay, Sustain, Release, EcoMode });
    return v;
}

void AhdsrEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);

    // The fallback handed over for both curves is 1.0, while a new envelope starts with 0.0 from
    // the constructor.
    for (int curve : { AttackCurve, DecayCurve })
        restoreAttribute (v, getParameterId (curve), curve, getDefaultValue (curve));

    restoreAttributes (v, { Attack, AttackLevel, Hold, Decay, Sustain, Release, EcoMode });
}

} // namespace tovel
