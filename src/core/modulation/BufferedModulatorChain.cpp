/*
 * Turns one modulator chain into a block of values, or a single constant, for each voice that is
 * calculated. Control-rate values are built in a shared heap buffer and can then be stretched in
 * place to one value per sample. Monophonic values come first in a block, because the voice
 * calculations multiply or add them in; expanding them has to wait until the voices have read
 * them. The last value stored per voice links one block's ramp to the next. A voice whose
 * envelopes hold still takes a shorter path that keeps one number instead of filling the buffer,
 * and must end in the same state as the full path.
 */
#include "core/modulation/BufferedModulatorChain.h"

#include "core/modulation/Plotter.h"

#include <cmath>

namespace tovel
{

namespace
{
// The divisions by this are integer divisions, so a remainder is dropped: at 8, a block of 100
// samples gives 12 values, which cover 96 samples.
constexpr int divider = TimeModulation::controlRateDivider;

// Voice-start changes up to this size apply at once; larger ones ramp over the block.
constexpr float voiceStartRampThreshold = 0.01f;

// Control values closer together than this (and including the last value) are one constant.
constexpr float constantTolerance = 0.001f;

// Rounds the address up to the next multiple of 16 and leaves it alone if it is one already:
// 0x1004 becomes 0x1010. A float pointer moves by at most 3 floats, so aligning the three regions
// uses at most 9 of the 48 padding floats.
float* alignTo16Bytes (float* p) noexcept
{
    const auto address = reinterpret_cast<std::uintptr_t> (p);
    return reinterpret_cast<float*> ((address + 15u) & ~static_cast<std::uintptr_t> (15u));
}
} // namespace

BufferedModulatorChain::~BufferedModulatorChain()
{
    release();
}

void BufferedModulatorChain::initialise (ModulatorChain* newChain, int newKind)
{
    jassert (newChain != nullptr);

    chain.reset (newChain);
    kind = newKind;

    // The three region pointers point into heapBlock, so they are dropped together with it. While
    // voiceValues is null, isCalculable turns the block calculations away.
    voiceValues = monophonicValues = scratch = nullptr;
    heapBlock.free();
    capacity = 0;
    layoutBlockSize = 0;

    expandToAudioRateFlag = false;
    includeMonophonicValues = true;
    useMonophonicBuffer = true;

    constantValue = 1.0f;
    firstMonophonicValue = 1.0f;
    lastVoiceStartValue = 1.0f;

    // Read after the new chain is in place, since the neutral value depends on that chain's mode.
    const float neutral = getNeutralValue();
    voiceStartValues.fill (neutral);
    lastValues.fill (neutral);
    lastMonophonicValue = neutral;

    currentValues = nullptr;

    // The block calculations test the chain's own flag, not kind, so the chain has to be told as
    // well.
    if (kind == VoiceStartOnly)
        chain->setVoiceStartOnly();
}

void BufferedModulatorChain::release()
{
    chain.reset();
    voiceValues = monophonicValues = scratch = nullptr;
    currentValues = nullptr;
    heapBlock.free();
    capacity = 0;
    layoutBlockSize = 0;
}

// The value that leaves a combination unchanged depends on the mode, as pan chains add and the
// others multiply. Without a chain it is 1.
float BufferedModulatorChain::getNeutralValue() const noexcept
{
    return chain != nullptr ? Modulation::getNeutralValue (chain->getMode()) : 1.0f;
}

bool BufferedModulatorChain::isValidVoice (int voiceIndex) const noexcept
{
    const bool valid = juce::isPositiveAndBelow (voiceIndex, ModulatorChain::maxVoices);
    jassert (valid); // voice indices run from 0 to 255
    return valid;
}

// Guards access to the regions: startSample + numSamples may reach layoutBlockSize but not pass
// it, because the next region starts right after. A null buffer is an ordinary state and returns
// false without an assertion; a block that does not fit asserts.
bool BufferedModulatorChain::isCalculable (int startSample, int numSamples) const noexcept
{
    if (voiceValues == nullptr)
        return false;

    // The owner prepares with the largest block it renders.
    const bool fits = startSample >= 0 && numSamples >= 0 && startSample + numSamples <= layoutBlockSize;
    jassert (fits);
    return fits;
}

float BufferedModulatorChain::getVoiceStartValue (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, ModulatorChain::maxVoices) ? voiceStartValues[(size_t) voiceIndex] : getNeutralValue();
}

float BufferedModulatorChain::getLastValue (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, ModulatorChain::maxVoices) ? lastValues[(size_t) voiceIndex] : getNeutralValue();
}

//==============================================================================
void BufferedModulatorChain::prepareToPlay (double sampleRate, int blockSize)
{
    if (chain == nullptr)
        return;

    chain->prepareToPlay (sampleRate, blockSize);

    // The chain itself is prepared for every kind; the buffers belong to normal entries alone.
    if (kind != Normal || blockSize <= 0)
        return;

    // A block size of 512 needs 3 * 512 + 48 = 1584 floats. A later 256 needs 816, so the block
    // and its 512 layout both stay, and layoutBlockSize remains the largest size prepared since
    // initialise.
    const int needed = 3 * blockSize + alignmentPadding;

    if (needed > capacity)
    {
        layoutBlockSize = blockSize;
        heapBlock.allocate ((size_t) needed, true);
        capacity = needed;
        // The old current values pointed into the memory that has just been replaced.
        currentValues = nullptr;
    }

    voiceValues = alignTo16Bytes (heapBlock.get());
    monophonicValues = alignTo16Bytes (voiceValues + layoutBlockSize);
    scratch = alignTo16Bytes (monophonicValues + layoutBlockSize);
}

void BufferedModulatorChain::handleEvent (const TovelEvent& e)
{
    if (chain != nullptr && chain->shouldBeProcessed())
        chain->handleEvent (e);
}

// Prepares two separate things for the voice: the start value that the next calculation compares
// against, and the combined value from which its first expansion ramps.
void BufferedModulatorChain::startVoice (int voiceIndex)
{
    if (chain == nullptr || ! isValidVoice (voiceIndex))
        return;

    dropTakenSteadyStep (voiceIndex);

    const auto mode = chain->getMode();
    const bool pan = mode == Modulation::PanMode;

    // Builds the voice's first combined value from the monophonic part, the chain's own start
    // result and the monophonic envelopes' start value. With a last monophonic value of 0.5, a
    // start result of 0.8 and an envelope start of 1, a multiplying chain gets 0.4.
    float a = 1.0f;

    if (includeMonophonicValues && chain->hasMonophonicTimeModulation())
        a = lastMonophonicValue + (pan ? 1.0f : 0.0f);

    if (chain->hasVoiceModulators())
    {
        const float r = chain->startVoice (voiceIndex);
        a = pan ? a + r : a * r;
    }

    const float m = chain->getMonophonicEnvelopeStartValue();
    a = pan ? a + m : a * m;

    const float v = chain->getVoiceStartValue (voiceIndex);
    lastVoiceStartValue = v;
    // Storing the new start value here means the next calculation sees no jump from the previous
    // note's value, and so writes no ramp for it.
    voiceStartValues[(size_t) voiceIndex] = v;
    constantValue = v;
    lastValues[(size_t) voiceIndex] = a;
}

void BufferedModulatorChain::stopVoice (int voiceIndex)
{
    if (chain == nullptr || ! isValidVoice (voiceIndex))
        return;

    dropTakenSteadyStep (voiceIndex);

    if (chain->hasActiveEnvelopes())
        chain->stopVoice (voiceIndex);

    lastValues[(size_t) voiceIndex] = 0.0f;
    lastMonophonicValue = getNeutralValue();
}

void BufferedModulatorChain::resetVoice (int voiceIndex)
{
    // Runs even without voice modulators or a chain: it just clears a bit in the block's record
    // and checks the index range itself.
    dropTakenSteadyStep (voiceIndex);

    if (chain != nullptr && chain->hasVoiceModulators())
        chain->resetVoice (voiceIndex);
}

//==============================================================================
void BufferedModulatorChain::calculateMonophonicValues (int startSample, int numSamples)
{
    if (chain == nullptr || chain->isVoiceStartOnly() || ! chain->hasMonophonicTimeModulation())
        return;

    if (! isCalculable (startSample, numSamples))
        return;

    const int s = startSample / divider;
    const int n = numSamples / divider;

    // Each modulator below is applied on top of what the buffer holds, so it has to start at the
    // value that changes nothing.
    juce::FloatVectorOperations::fill (monophonicValues + s, getNeutralValue(), n);

    const auto* handler = chain->getHandler();

    for (auto* tv : handler->getActiveTimeVariantList())
    {
        // The scratch length is s + n, not n, because the modulators work at the same index s as
        // the target buffer.
        tv->setScratchBuffer (scratch, s + n);
        tv->calculateBlock (s, n);
        tv->applyTimeModulation (monophonicValues, s, n);
        tv->setDisplayValue (monophonicValues[s]);
    }

    for (auto* env : handler->getActiveMonophonicEnvelopeList())
    {
        // Monophonic envelopes keep their state under voice 0 here. The voice is set around the
        // calculation and put back to -1, which stands for no voice.
        env->setCurrentVoice (0);
        env->setScratchBuffer (scratch, s + n);
        env->calculateBlock (s, n);
        env->applyTimeModulation (monophonicValues, s, n);
        env->setCurrentVoice (-1);
    }

    firstMonophonicValue = monophonicValues[s];
}

void BufferedModulatorChain::combineMonophonicValues (int startIndex, int numValues) noexcept
{
    if (chain->getMode() == Modulation::PanMode)
        juce::FloatVectorOperations::add (voiceValues + startIndex, monophonicValues + startIndex, numValues);
    else
        juce::FloatVectorOperations::multiply (voiceValues + startIndex, monophonicValues + startIndex, numValues);
}

void BufferedModulatorChain::calculateVoiceValues (int voiceIndex, int startSample, int numSamples)
{
    calculateVoiceValues (voiceIndex, startSample, numSamples, false);
}

void BufferedModulatorChain::calculateAndExpandVoiceValues (int voiceIndex, int startSample, int numSamples)
{
    calculateVoiceValues (voiceIndex, startSample, numSamples, true);
    expandVoiceValuesToAudioRate (voiceIndex, startSample, numSamples);
}

// Gathers the answers that are the same for every voice of the block, so the voice calculations
// need not ask the chain again. Starting from a fresh VoiceBlock also drops the steps and
// intensities of the previous block.
void BufferedModulatorChain::beginVoiceBlock (int startSample, int numSamples, const int* voiceIndices, int numVoices) noexcept
{
    block = VoiceBlock();
    block.active = true;
    block.startSample = startSample;
    block.numSamples = numSamples;
    block.calculates = chain != nullptr && ! chain->isVoiceStartOnly();

    // The block stays active with calculates false, which makes calculateVoiceValues return at
    // once for this range.
    if (! block.calculates)
        return;

    block.calculable = isCalculable (startSample, numSamples);
    block.withMonophonic = includeMonophonicValues && chain->hasMonophonicTimeModulation();
    block.voiceStartMods = chain->hasActiveVoiceStartMods();
    block.polyEnvelopes = chain->hasActivePolyEnvelopes();
    block.displayVoice = chain->getLastStartedVoice();

    if (! block.polyEnvelopes)
        return;

    block.neutralValue = getNeutralValue();

    // An envelope whose display follows the chain's display voice shows nothing of the others.
    uint32_t bit = 1;
    const auto& envelopes = chain->getHandler()->getActiveEnvelopeList();

    for (auto* env : envelopes)
    {
        if (env->getLastStartedVoice() == block.displayVoice)
            block.voiceSteps |= bit;

        bit <<= 1;
    }

    // The short path needs a voice's result to be just start value times one envelope factor.
    // Monophonic values, a second envelope, or an envelope that follows another display voice than
    // the chain rule that out, and so does a block too short for one control value.
    if (block.calculable && numSamples / divider > 0 && ! block.withMonophonic && envelopes.size() == 1 && (block.voiceSteps & 1u) != 0)
    {
        block.steadyEnvelope = envelopes[0];

        if (voiceIndices != nullptr && numVoices > 0)
            takeSteadyVoiceSteps (voiceIndices, numVoices);
    }
}

// Collects the voices that qualify into a compact list, steps them with one envelope call, then
// files the results back under their voice index. Voices left out, or not held by the envelope,
// get no taken bit and go through the full calculation.
void BufferedModulatorChain::takeSteadyVoiceSteps (const int* voiceIndices, int numVoices) noexcept
{
    // What calculateSteadyVoiceAtAudioRate finds for each voice, in one pass: the voices' own
    // calculations change no other voice's state, and the display voice is left to its own.
    auto* env = block.steadyEnvelope;
    float k = 1.0f;

    if (! env->getSteadyGainIntensity (k))
        return; // a ramping intensity: each voice asks for itself

    // The envelope is the only one in the list, so its intensity is entry 0 and bit 0.
    block.intensities[0] = k;
    block.knownIntensities |= 1u;

    int numSteps = 0;

    for (int i = 0; i < numVoices; ++i)
    {
        const int voiceIndex = voiceIndices[i];

        if (voiceIndex == block.displayVoice || ! juce::isPositiveAndBelow (voiceIndex, ModulatorChain::maxVoices))
            continue;

        const auto voice = (size_t) voiceIndex;
        const float v = block.voiceStartMods ? chain->getVoiceStartValue (voiceIndex) : block.neutralValue;

        // A start value that moved by more than the threshold needs a ramp, which one number
        // cannot express: 0.500 to 0.505 passes, 0.50 to 0.52 does not. Written as a negated
        // comparison so that a NaN is left out too.
        if (! (std::abs (voiceStartValues[voice] - v) <= voiceStartRampThreshold))
            continue;

        steadyVoiceStarts[voice] = v;
        stepVoices[(size_t) numSteps++] = voiceIndex;
    }

    // On false, stepsTaken stays false and calculateVoiceValuesAtAudioRate tries the voices one by
    // one. With an empty list the call is skipped and stepsTaken is still set, so every voice goes
    // straight to the full calculation.
    if (numSteps > 0 && ! env->calculateSteadyVoiceBlocks (stepVoices.data(), numSteps, block.numSamples / divider, stepValues.data(), stepsHeld.data()))
        return; // the envelope steps one voice at a time

    block.stepsTaken = true;

    for (int i = 0; i < numSteps; ++i)
    {
        if (stepsHeld[(size_t) i] == 0)
            continue;

        const auto voice = (size_t) stepVoices[(size_t) i];
        const float value = steadyVoiceStarts[voice] * TimeModulation::gainFactor (stepValues[(size_t) i], k);
        // Voice flags are packed 64 to a word: voice 70 is word 1, bit 6.
        const uint64_t bit = uint64_t (1) << (voice & 63u);

        steadyVoiceValues[voice] = value;
        block.takenSteps[voice >> 6] |= bit;

        // Until the voice's own calculation its last value stays.
        if (lastValues[voice] == value && std::isfinite (value))
            block.constantSteps[voice >> 6] |= bit;
    }
}

bool BufferedModulatorChain::calculateSteadyVoiceAtAudioRate (int voiceIndex) noexcept
{
    // What calculateVoiceValues and the expansion do for a voice whose one envelope holds a
    // steady block; false, with nothing changed, for any other voice.
    if (voiceIndex == block.displayVoice || ! juce::isPositiveAndBelow (voiceIndex, ModulatorChain::maxVoices))
        return false;

    const auto voice = (size_t) voiceIndex;
    const float v = block.voiceStartMods ? chain->getVoiceStartValue (voiceIndex) : block.neutralValue;

    if (! (std::abs (voiceStartValues[voice] - v) <= voiceStartRampThreshold))
        return false;

    auto* env = block.steadyEnvelope;
    float k = block.intensities[0];

    // The first voice that gets here pays for the intensity query; the following voices of the
    // block reuse the stored value.
    if ((block.knownIntensities & 1u) == 0)
    {
        if (! env->getSteadyGainIntensity (k))
            return false;

        block.intensities[0] = k;
        block.knownIntensities |= 1u;
    }

    const int n = block.numSamples / divider;
    float raw = 0.0f;

    // A block that is not steady changes nothing: the full calculation asks again.
    if (! env->calculateSteadyVoiceBlock (voiceIndex, n, raw))
        return false;

    setSteadyVoiceValue (voiceIndex, v, v * TimeModulation::gainFactor (raw, k));
    return true;
}

void BufferedModulatorChain::setSteadyVoiceValue (int voiceIndex, float v, float value) noexcept
{
    // The rest of a steady step: the voice's values are the one value.
    const auto voice = (size_t) voiceIndex;
    const int s = block.startSample / divider;
    const int n = block.numSamples / divider;

    beginSteadyStep (voice, v, value);

    float& last = lastValues[voice];

    if (last == value && std::isfinite (value))
    {
        last = value; // the expansion's write (a zero's sign may differ)
        currentValues = nullptr;
        constantValue = value;
        return;
    }

    juce::FloatVectorOperations::fill (voiceValues + s, value, n);
    currentValues = voiceValues;
    constantValue = v;
    expandVoiceValuesToAudioRate (voiceIndex, block.startSample, block.numSamples);
}

// Combines start value, then polyphonic envelopes, then monophonic values. The outcome is either
// currentValues pointing at control-rate values or currentValues null with constantValue set. With
// expandNext the caller promises to expand the same range next, which allows the buffer to be
// skipped when the result would be a constant.
void BufferedModulatorChain::calculateVoiceValues (int voiceIndex, int startSample, int numSamples, bool expandNext)
{
    // Cleared before the early returns, so a voice that is not calculated cannot inherit the
    // previous voice's answer.
    envelopesHeld = false;

    // The shared answers hold for exactly the range given to beginVoiceBlock; for another range
    // the chain is asked again.
    const bool inBlock = block.active && startSample == block.startSample && numSamples == block.numSamples;

    if (! (inBlock ? block.calculates : chain != nullptr && ! chain->isVoiceStartOnly()) || ! isValidVoice (voiceIndex))
        return;

    if (! (inBlock ? block.calculable : isCalculable (startSample, numSamples)))
    {
        // Readers fall back to the constant rather than to an earlier block's buffer.
        currentValues = nullptr;
        return;
    }

    const int s = startSample / divider;
    const int n = numSamples / divider;
    const auto voice = (size_t) voiceIndex;

    const bool withMonophonic = inBlock ? block.withMonophonic : includeMonophonicValues && chain->hasMonophonicTimeModulation();
    const bool polyEnvelopes = inBlock ? block.polyEnvelopes : chain->hasActivePolyEnvelopes();
    const bool voiceStartMods = inBlock ? block.voiceStartMods : chain->hasActiveVoiceStartMods();
    const int displayVoice = inBlock ? block.displayVoice : chain->getLastStartedVoice();
    // The display voice gets no direct steps: its envelopes go through setCurrentVoice, so their
    // display bookkeeping still runs.
    const uint32_t voiceSteps = inBlock && voiceIndex != displayVoice ? block.voiceSteps : 0u;

    // The chain follows this voice until the calculation ends, so each exit below has to set it
    // back to -1.
    chain->setCurrentVoice (voiceIndex);
    steadyBlock = false;

    if (voiceStartMods || polyEnvelopes)
    {
        const float v = chain->getVoiceStartValue (voiceIndex);
        const float p = voiceStartValues[voice];

        // While the values stay one number (steady), it is kept in steadyValue and the buffer
        // is filled only when a modulator's block is not steady, or at the end.
        bool steady = n > 0 && std::abs (p - v) <= voiceStartRampThreshold;
        float steadyValue = v;

        if (! steady && n > 0)
        {
            // From 0.2 to 0.6 over 4 values the step is 0.1 and the ramp is 0.2, 0.3, 0.4, 0.5.
            // The target itself is reached at the start of the next block, which is why v is
            // stored as the voice's start value below.
            const float step = (v - p) / (float) n;

            for (int i = 0; i < n; ++i)
                voiceValues[s + i] = p + (float) i * step;
        }
        else if (! polyEnvelopes)
        {
            juce::FloatVectorOperations::fill (voiceValues + s, v, n);
        }

        lastVoiceStartValue = v;
        voiceStartValues[voice] = v;
        constantValue = v;

        if (polyEnvelopes)
        {
            // bit and e name the same envelope in the block's flags and intensities. They have to
            // advance on both ways through the loop, in the list order that beginVoiceBlock used.
            uint32_t bit = 1;
            int e = 0;

            for (auto* env : chain->getHandler()->getActiveEnvelopeList())
            {
                if (steady)
                {
                    float k = 1.0f, raw = 0.0f;
                    bool steadyIntensity = true;

                    // The intensity first: a ramping one leaves the envelope to its block.
                    if (inBlock && (block.knownIntensities & bit) != 0)
                    {
                        k = block.intensities[(size_t) e];
                    }
                    else
                    {
                        steadyIntensity = env->getSteadyGainIntensity (k);

                        if (steadyIntensity && inBlock)
                        {
                            block.intensities[(size_t) e] = k;
                            block.knownIntensities |= bit;
                        }
                    }

                    if (steadyIntensity)
                    {
                        bool held;

                        if ((voiceSteps & bit) != 0)
                        {
                            held = env->calculateSteadyVoiceBlock (voiceIndex, n, raw);
                        }
                        else
                        {
                            env->setCurrentVoice (voiceIndex);
                            held = env->calculateSteadyBlock (n, raw);
                        }

                        if (held)
                        {
                            steadyValue *= TimeModulation::gainFactor (raw, k);
                            env->setCurrentVoice (-1);
                            bit <<= 1;
                            ++e;
                            continue;
                        }
                    }

                    // The first envelope that does not hold ends the single-number phase. With a
                    // start value of 0.8 and a held factor of 0.5 before it, the buffer is filled
                    // with 0.4, and this and all later envelopes work on the buffer.
                    juce::FloatVectorOperations::fill (voiceValues + s, steadyValue, n);
                    steady = false;
                }

                // The full block takes a new intensity and moves a ramp: the next voice asks again.
                block.knownIntensities &= ~bit;
                bit <<= 1;
                ++e;

                env->setCurrentVoice (voiceIndex);
                env->setScratchBuffer (scratch, s + n);
                env->calculateBlock (s, n);
                env->applyTimeModulation (voiceValues, s, n);
                env->setCurrentVoice (-1);
            }

            if (steady)
            {
                // Reached only if no envelope needed its full block, so the owner can rely on none
                // of them ending the voice here.
                envelopesHeld = true;

                // The expansion of one value that is the voice's last value is known.
                steadyBlock = ! withMonophonic;
                steadyBlockValue = steadyValue;

                // The expansion would give the constant; with no display to show the values,
                // the buffer is not written at all.
                if (expandNext && steadyBlock && lastValues[voice] == steadyValue && std::isfinite (steadyValue) && voiceIndex != displayVoice)
                {
                    lastValues[voice] = steadyValue; // the expansion's write (a zero's sign may differ)
                    currentValues = nullptr;
                    constantValue = steadyValue;
                    chain->setCurrentVoice (-1);
                    return;
                }

                // Nothing has been written to the buffer on the steady path so far, and the
                // monophonic combination, the display and the expansion all read it.
                juce::FloatVectorOperations::fill (voiceValues + s, steadyValue, n);
            }

            if (withMonophonic)
                combineMonophonicValues (s, n);

            currentValues = voiceValues;
        }
        else if (withMonophonic)
        {
            // The buffer already holds the start value, as a ramp or a flat fill, so just the
            // monophonic part is missing.
            combineMonophonicValues (s, n);
            currentValues = voiceValues;
        }
        else
        {
            // The constant applies; a ramp written above is not used.
            currentValues = nullptr;
        }
    }
    else if (withMonophonic)
    {
        const float neutral = getNeutralValue();
        lastVoiceStartValue = neutral;
        voiceStartValues[voice] = neutral;
        constantValue = neutral;

        if (useMonophonicBuffer)
        {
            // Sharing saves a copy, but a later expansion of the voice's values then overwrites
            // the monophonic control values in place. The copy in the other branch keeps them
            // intact.
            currentValues = monophonicValues;
        }
        else
        {
            juce::FloatVectorOperations::copy (voiceValues + s, monophonicValues + s, n);
            currentValues = voiceValues;
        }
    }
    else
    {
        currentValues = nullptr;
        lastVoiceStartValue = 1.0f;
        voiceStartValues[voice] = 1.0f;
        constantValue = 1.0f;
    }

    // Comes before any expansion, because it reads index s at the control rate and the expansion
    // overwrites those slots.
    updateDisplay (voiceIndex, s, n);
    chain->setCurrentVoice (-1);
}

// These conditions mirror the last branch of calculateVoiceValues. A new source of modulation
// added there has to be added here too, or the owner would skip it.
bool BufferedModulatorChain::givesNeutralVoiceValues (int startSample, int numSamples) const noexcept
{
    if (chain == nullptr || chain->isVoiceStartOnly() || voiceValues == nullptr)
        return false;

    if (startSample < 0 || numSamples < 0 || startSample + numSamples > layoutBlockSize)
        return false; // calculateVoiceValues clears the current values and asserts

    return ! chain->hasActiveVoiceStartMods() && ! chain->hasActivePolyEnvelopes() && ! (includeMonophonicValues && chain->hasMonophonicTimeModulation());
}

void BufferedModulatorChain::updateDisplay (int voiceIndex, int startIndex, int numValues) noexcept
{
    if (voiceIndex != chain->getLastStartedVoice())
        return;

    float d = currentValues != nullptr ? currentValues[startIndex] : constantValue;

    // Maps the pan range -1 to 1 onto 0 to 1 for the display, so 0 shows as 0.5. The plotter below
    // receives the values without this mapping.
    if (chain->getMode() == Modulation::PanMode)
        d = d * 0.5f + 0.5f;

    chain->getDisplayValues().outL = d;

    if (currentValues != nullptr && numValues > 0 && chain->getPlotter() != nullptr && chain->shouldUpdateDisplayValue())
        chain->pushPlotterValues (currentValues + startIndex, numValues);
}

//==============================================================================
void BufferedModulatorChain::expandVoiceValuesToAudioRate (int voiceIndex, int startSample, int numSamples)
{
    // Null current values mean the constant already applies, so there is nothing to expand and the
    // voice's last value stays.
    if (currentValues == nullptr || ! isValidVoice (voiceIndex) || ! isCalculable (startSample, numSamples))
        return;

    float& last = lastValues[(size_t) voiceIndex];

    // What expandToAudioRate finds for one value equal to the last one, without the search
    // (an infinite value is no constant there: its range has no length).
    if (steadyBlock && currentValues == voiceValues && last == steadyBlockValue && std::isfinite (steadyBlockValue))
    {
        last = steadyBlockValue;
        currentValues = nullptr;
        constantValue = last;
        return;
    }

    if (expandToAudioRate (currentValues, startSample, numSamples, last))
    {
        constantValue = 1.0f;
    }
    else
    {
        currentValues = nullptr;
        constantValue = last;
    }
}

// Has to run after the voice calculations that include the monophonic values, since they read
// control-rate values that this overwrites. Readers of this buffer have no constant to fall back
// on, so a constant result is written out in full.
void BufferedModulatorChain::expandMonophonicValuesToAudioRate (int startSample, int numSamples)
{
    if (chain == nullptr || ! chain->hasMonophonicTimeModulation() || ! isCalculable (startSample, numSamples))
        return;

    if (! expandToAudioRate (monophonicValues, startSample, numSamples, lastMonophonicValue))
        juce::FloatVectorOperations::fill (monophonicValues + startSample, lastMonophonicValue, numSamples);
}

float* BufferedModulatorChain::getMonophonicValues (int startSample) noexcept
{
    if (chain == nullptr || monophonicValues == nullptr || ! chain->hasMonophonicTimeModulation())
        return nullptr;

    // The offset counts samples, so for a start other than 0 it matches the block's values only
    // after expansion; before that they sit at startSample / 8.
    return monophonicValues + startSample;
}

// Control values and expanded samples share one buffer. A block from sample 64 puts its control
// values in slots 8 and up, inside the samples of a block expanded from 0, so the earlier block
// has to be used up before the next is calculated.
bool BufferedModulatorChain::expandToAudioRate (float* buffer, int startSample, int numSamples, float& lastValue) noexcept
{
    const int s = startSample / divider;
    const int n = numSamples / divider;

    if (buffer == nullptr || n <= 0)
        return false;

    const auto range = juce::FloatVectorOperations::findMinAndMax (buffer + s, n);

    // The last value must lie inside the range too: values from 0.4998 to 0.5004 are constant
    // after 0.5, but after 0.52 they need a ramp to avoid a jump.
    if (lastValue >= range.getStart() && lastValue <= range.getEnd() && range.getLength() < constantTolerance)
    {
        lastValue = buffer[s];
        return false;
    }

    // Saved before the loop, which may overwrite this slot: with a start of 0 the control values
    // lie among the samples being written.
    const float lastControlValue = buffer[s + n - 1];

    // Backwards, so that every control value is read before its slot is overwritten (control
    // index start / 8 + i never lies in a later group's samples).
    for (int i = n - 1; i >= 0; --i)
    {
        const float to = buffer[s + i];
        const float from = i == 0 ? lastValue : buffer[s + i - 1];
        // Going from 0 to 0.8 the step is 0.1 and the group is 0, 0.1 up to 0.7. The target is the
        // first sample of the next group, or of the next block through lastValue, so groups join
        // without a repeated sample.
        const float step = (to - from) / (float) divider;
        float* group = buffer + startSample + i * divider;

        for (int j = 0; j < divider; ++j)
            group[j] = from + (float) j * step;
    }

    lastValue = lastControlValue;
    return true;
}

} // namespace tovel
