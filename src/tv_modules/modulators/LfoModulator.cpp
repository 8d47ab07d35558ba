/*
 * Runs a phase through a 512-entry waveform table, a random source or a step sequence at control
 * rate, and shapes each value by fade-in, smoothing and the intensity chain. Parameter and tempo
 * changes leave the phase alone; they update settings such as the increment, the fade coefficients
 * and the table pointer, which calculateBlock copies at its start. Note events restart the phase,
 * the fade and the chain voices, and in legato mode only the first held key does so. The chains
 * are computed after the waveform, so a new frequency factor takes effect in the next block.
 */
#include "LfoModulator.h"

#include "core/controller/MainController.h"
#include "core/factories/NoGlobalEnvelopeConstrainer.h"
#include "core/tables/SharedWaveTables.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"
#include "tv_modules/modulators/AttributeState.h"
#include "tv_modules/modulators/InternalChainValues.h"

#include <cmath>

namespace tovel
{

namespace
{
const juce::Identifier frequencyProperty ("Frequency");
const juce::Identifier fadeInProperty ("FadeIn");
const juce::Identifier waveformTypeProperty ("WaveformType");
const juce::Identifier legatoProperty ("Legato");
const juce::Identifier tempoSyncProperty ("TempoSync");
const juce::Identifier smoothingTimeProperty ("SmoothingTime");
const juce::Identifier loopEnabledProperty ("LoopEnabled");
const juce::Identifier phaseOffsetProperty ("PhaseOffset");
const juce::Identifier customWaveformProperty ("CustomWaveform");
const juce::Identifier stepDataProperty ("StepData");

constexpr int defaultDivision = 8; // "1/8"
constexpr float defaultFrequency = 3.0f;
constexpr int defaultNumSteps = 16;

/** The fade-in's target overshoot: the curve aims at 1 + r and reaches 1 exactly at its time. */
constexpr float fadeTargetRatio = 0.3f;

/** The fade's length in control samples is at least this, so a tiny time never divides by 0. */
constexpr float smallestFadeLength = 1.0e-6f;

/** The frequency chain is read every that many control samples (and at each note-on). */
constexpr int frequencyRefreshInterval = 512;

/** Blocks between two rulers of the drawn table. */
constexpr int displayRefreshBlocks = 10;

// Also serves as a bit mask: tableSize is a power of two, so (511 + 1) & 511 is 0 and the entry
// after the last is the first.
constexpr int lastEntry = LfoModulator::tableSize - 1;

// b must be positive. The % operator keeps the sign of a, so -1 with 16 steps gives -1, which
// becomes 15; a phase running backwards therefore lands on a valid step.
int64_t positiveModulo (int64_t a, int64_t b) noexcept
{
    const int64_t r = a % b;
    return r < 0 ? r + b : r;
}
} // namespace

//==============================================================================
LfoModulator::LfoModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      stepData (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr)
{
    for (const char* name : { "Frequency", "FadeIn", "WaveFormType", "Legato", "TempoSync", "SmoothingTime", "NumSteps", "LoopEnabled", "PhaseOffset" })
        addParameterName (name);

    for (const char* name : { "IntensityChainShown", "FrequencyChainShown" })
        addEditorStateId (name);

    if (! SharedWaveTables::isFilled())
        SharedWaveTables::fill();

    // Comes after the fill because it takes pointers into the shared tables.
    selectTable();
    stepData.setNumSliders (defaultNumSteps);
    smoother.setSmoothingTime (smoothingTime);
    updateFadeCoefficients();

    // The display draws the 0..1 waveform as -1..1.
    setTransformFunction ([] (float x) { return 2.0f * x - 1.0f; });

    // The x axis of the drawn table shows the time (or the part of the division) at that
    // position; the text holds a weak reference, so an editor that outlives the LFO shows
    // nothing.
    customTable.xConverter = [weakThis = juce::WeakReference<Processor> (this)] (float x) -> juce::String {
        auto* lfo = dynamic_cast<LfoModulator*> (weakThis.get());

        if (lfo == nullptr)
            return {};

        if (lfo->tempoSync)
            return juce::String (juce::roundToInt (x * 100.0f)) + "%" + " of " + TempoSyncTable::getTempoName (lfo->divisionIndex);

        return juce::String (juce::roundToInt (1000.0f * x / lfo->frequency.load())) + " ms";
    };

    customTable.addChangeListener (&waveformUpdater);
    stepData.addChangeListener (&waveformUpdater);

    modChains.addChain (this, "LFO Intensity Mod", BufferedModulatorChain::Normal, Modulation::GainMode);
    modChains.addChain (this, "LFO Frequency Mod", BufferedModulatorChain::Normal, Modulation::GainMode);
    modChains.finalise();

    for (auto& entry : modChains)
    {
        entry.getChain()->setParentProcessor (this);
        entry.getChain()->getFactoryType()->setConstrainer (new NoGlobalEnvelopeConstrainer());
    }

    // The audio thread posts the drawn table's ruler and the active step on the pooled road; the
    // first post of each allocates its weak reference and attaches the updater, so both happen
    // here.
    sendTableIndexChange (false, &customTable, 0.0f);

    if (mc != nullptr)
        mc->addTempoListener (this);
}

LfoModulator::~LfoModulator()
{
    modChains.clear();

    customTable.removeChangeListener (&waveformUpdater);
    stepData.removeChangeListener (&waveformUpdater);

    if (auto* mc = getMainController())
        mc->removeTempoListener (this);
}

//==============================================================================
void LfoModulator::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case Frequency:
            // One parameter has two stores. Each keeps its value while the other is in use, so
            // turning sync off brings back the last rate in Hz.
            if (tempoSync)
                divisionIndex = SaturatingCasts::toInt ((double) newValue);
            else
                frequency = newValue;

            updateAngleDelta();
            break;

        case FadeIn:
            if (newValue != fadeInTime.load())
            {
                fadeInTime = newValue;
                updateFadeCoefficients();
            }
            break;

        case WaveFormType:
            waveform = SaturatingCasts::toInt ((double) newValue);
            selectTable();
            break;

        case Legato: legato = newValue >= 0.5f; break;
        case TempoSync: tempoSync = newValue >= 0.5f; break;

        case SmoothingTime:
            // A negative time would make the smoother's feedback grow without bound.
            smoothingTime = juce::jmax (0.0f, newValue);
            smoother.setSmoothingTime (smoothingTime);
            break;

        case NumSteps: stepData.setNumSliders (juce::jmax (1, SaturatingCasts::toInt ((double) newValue))); break;
        case LoopEnabled: loopEnabled = newValue > 0.5f; break;
        case PhaseOffset: phaseOffset = (double) newValue; break;
        default: break;
    }
}

float LfoModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Frequency: return tempoSync ? (float) divisionIndex.load() : frequency.load();
        case FadeIn: return fadeInTime;
        case WaveFormType: return (float) waveform.load();
        case Legato: return legato ? 1.0f : 0.0f;
        case TempoSync: return tempoSync ? 1.0f : 0.0f;
        case SmoothingTime: return smoothingTime;
        case NumSteps: return (float) stepData.getNumSliders();
        case LoopEnabled: return loopEnabled ? 1.0f : 0.0f;
        case PhaseOffset: return (float) phaseOffset.load();
        default: return 0.0f;
    }
}

float LfoModulator::getDefaultValue (int index) const
{
    switch (index)
    {
        case Frequency: return tempoSync ? (float) defaultDivision : defaultFrequency;
        case FadeIn: return 1000.0f;
        case WaveFormType: return (float) Sine;
        case Legato: return 1.0f;
        case TempoSync: return 0.0f;
        case SmoothingTime: return 5.0f;
        case NumSteps: return (float) defaultNumSteps;
        case LoopEnabled: return 1.0f;
        case PhaseOffset: return 0.0f;
        default: return 0.0f;
    }
}

juce::Range<float> LfoModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        // Hz, or a division index while synced.
        case Frequency: return { 0.0f, 40.0f };
        case FadeIn: return { 0.0f, 20000.0f };
        case WaveFormType: return { 0.0f, (float) Steps };
        case Legato:
        case TempoSync:
        case LoopEnabled:
        case PhaseOffset: return { 0.0f, 1.0f };
        case SmoothingTime: return { 0.0f, 1000.0f };
        case NumSteps: return { 1.0f, 128.0f };
        default: return Processor::getAttributeRange (index);
    }
}

//==============================================================================
void LfoModulator::updateAngleDelta() noexcept
{
    // Turns the rate into table entries per control value. At 3 Hz, a modulation factor of 1 and a
    // control rate of 1500 this is 3 / 1500 * 512 = 1.024 entries.
    float f = frequency;

    if (tempoSync)
    {
        // getCurrentBpm already reads an unknown tempo (0) as 120; a negative division clamps
        // to the first, one above the table falls back to "1/4" inside getTempoFactor.
        const auto bpm = (float) (getMainController() != nullptr ? getMainController()->getCurrentBpm() : 120.0);
        const float factor = TempoSyncTable::getTempoFactor (juce::jmax (0, divisionIndex.load()));
        // factor is the division's length in beats: at 120 bpm a beat lasts 0.5 s, so a factor of
        // 0.5 gives a 0.25 s cycle and 4 Hz.
        f = 1.0f / ((60.0f / bpm) * factor);
    }

    double delta = 0.0;

    if (controlRate > 0.0)
        delta = (double) f * (double) frequencyModFactor.load() / controlRate * (double) tableSize;

    // The block loop corrects the position by at most one cycle per value, so a larger increment
    // would leave the table. Infinity or NaN, as from a factor of 0, becomes 0.
    angleDelta = std::isfinite (delta) ? juce::jlimit (-maxAngleDelta, maxAngleDelta, delta) : 0.0;
}

void LfoModulator::updateFadeCoefficients() noexcept
{
    // Each step computes fade * c + base, which tends to 1.3 and, starting at 0, equals 1.3 * (1 -
    // c^n) after n steps. With b = ln(1.3 / 0.3), about 1.466, that is 1 at step n. For 100 ms at
    // a control rate of 1000, n is 100, c about 0.98545 and base about 0.01892.
    const float t = fadeInTime;

    if (t == 0.0f)
    {
        // With these the first step gives 0 * 0 + 1 = 1, so the fade is complete at once.
        fadeCoefficient = 0.0f;
        fadeBase = 1.0f;
        return;
    }

    const float n = (float) controlRate * 0.001f * t;
    const float b = std::log ((fadeTargetRatio + 1.0f) / fadeTargetRatio);
    // A negative time is also raised to the smallest length; c is then practically 0 and the
    // clamped fade reaches 1 in one step.
    const float c = std::exp (-b / juce::jmax (n, smallestFadeLength));

    fadeCoefficient = c;
    fadeBase = (1.0f - c) * (fadeTargetRatio + 1.0f);
}

void LfoModulator::selectTable() noexcept
{
    // Random has no table and stores null, which readers replace by the sine table. Steps and
    // unknown numbers get the sine through default, though Steps never reads it.
    switch (waveform.load())
    {
        case Triangle: currentTable = SharedWaveTables::triangleTable; break;
        case Saw: currentTable = SharedWaveTables::rampTable; break;
        case Square: currentTable = SharedWaveTables::squareTable; break;
        case Random: currentTable = nullptr; break;
        case Custom: currentTable = customTable.getReadPointer(); break;
        default: currentTable = SharedWaveTables::sineTable; break;
    }

    updateData();
}

void LfoModulator::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    TimeVariantModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    // A rate of -1.0 ends the preparation before it can reach the chains, the smoother or the
    // coefficients.
    if (newSampleRate == -1.0)
        return;

    for (auto& entry : modChains)
        entry.prepareToPlay (newSampleRate, samplesPerBlock);

    // Both read controlRate, so they follow the base call, and values computed in the constructor
    // or by earlier setters are replaced.
    updateFadeCoefficients();
    updateAngleDelta();

    smoother.setSampleRate (controlRate);
    smoother.setSmoothingTime (smoothingTime);

    displayCounter.reset (displayRefreshBlocks);
    random.setSeedRandomly();
}

//==============================================================================
void LfoModulator::setRunningPosition (double tableEntries) noexcept
{
    if (! std::isfinite (tableEntries))
        tableEntries = 0.0;

    // floor splits the distance into whole cycles and a phase within the table: 640 gives 1 and
    // 128, while -128 gives -1 and 384.
    const double cycles = std::floor (tableEntries / (double) tableSize);

    // Beyond the 64-bit cycle count only the phase matters.
    const bool countable = std::abs (cycles) < 1.0e15;
    completedCycles = countable ? (int64_t) cycles : 0;
    position = tableEntries - cycles * (double) tableSize;

    // Written as a negation so that NaN fails it too; rounding of a tiny negative distance can
    // also give exactly 512.
    if (! (position >= 0.0 && position < (double) tableSize))
        position = 0.0;
}

void LfoModulator::handleEvent (const TovelEvent& e)
{
    for (auto& entry : modChains)
        entry.handleEvent (e);

    if (e.isNoteOn())
    {
        // The count still excludes this key, so 0 means that no other key is held. Without legato
        // each note restarts the LFO.
        if (! legato || numKeysHeld.load() == 0)
        {
            // An offset of 0.25 starts at entry 128; 1.25 starts there too, but with one cycle
            // counted as completed.
            setRunningPosition ((double) tableSize * phaseOffset.load());
            cycleIndex = 0;
            // -1 marks that no hold value has been taken yet; a one-shot takes it when it ends.
            holdValue = -1.0f;

            if (waveform == Steps)
            {
                stepIndex = 0;
                currentStepValue = stepData.getValue (0);
                stepData.setDisplayedIndex (0);
            }

            for (auto& entry : modChains)
                entry.startVoice (0);

            fadeValue = 0.0f;

            auto& frequencyEntry = modChains[FrequencyChain];
            const bool modulated = frequencyEntry.getChain() != nullptr && frequencyEntry.getChain()->shouldBeProcessed();
            // Read right after startVoice, so the increment below fits the new note; otherwise the
            // old factor would last until the next refresh in calculateChains.
            frequencyModFactor = modulated ? frequencyEntry.getLastValue (0) : 1.0f;

            updateAngleDelta();
        }

        ++numKeysHeld;
    }
    else if (e.isNoteOff())
    {
        // A note-off without a counted note-on, for example after all-notes-off, must not push the
        // count below 0, or the next legato note would not restart the LFO.
        numKeysHeld = juce::jmax (0, numKeysHeld.load() - 1);

        if (! legato || numKeysHeld.load() == 0)
        {
            for (auto& entry : modChains)
                if (auto* chain = entry.getChain(); chain != nullptr && ! chain->isBypassed() && chain->getHandler()->getNumProcessors() > 0)
                    entry.stopVoice (0);
        }
    }
    else if (e.isAllNotesOff())
    {
        numKeysHeld = 0;
    }
}

void LfoModulator::tempoChanged (double)
{
    updateAngleDelta();
}

void LfoModulator::setBypassed (bool shouldBeBypassed, juce::NotificationType notify)
{
    // A cleared count makes the next note-on restart the LFO even in legato mode.
    numKeysHeld = 0;
    TimeVariantModulator::setBypassed (shouldBeBypassed, notify);
}

//==============================================================================
float LfoModulator::nextWaveValue (int wave, const float* table, bool cycleChanged, int numSteps, bool loop) noexcept
{
    switch (wave)
    {
        case Random:
            if (cycleChanged)
                currentRandomValue = random.nextFloat();

            return 1.0f - currentRandomValue;

        case Steps:
            if (cycleChanged)
            {
                // A one-shot that would leave its last step (15 of 16) stays there: stepIndex is
                // not advanced, so each later cycle change returns here.
                if (! loop && stepIndex + 1 == numSteps)
                {
                    // Taken once and kept until a restart, so editing the last step meanwhile does
                    // not move the held output.
                    if (holdValue == -1.0f)
                        holdValue = stepData.getValue (numSteps - 1);

                    currentStepValue = holdValue;
                    return holdValue;
                }

                // The step follows from the cycle count: with 16 steps, cycle 17 plays step 1 and
                // cycle -1 plays step 15.
                stepIndex = (int) positiveModulo (cycleIndex, numSteps);
                stepData.setDisplayedIndex (stepIndex);

                const float newValue = stepData.getValue (stepIndex);
                // The first value of a step is the midpoint, which softens the jump: from 0.2 to
                // 0.8 the outputs are 0.5 and then 0.8.
                const float w = 0.5f * (newValue + currentStepValue);
                currentStepValue = newValue;
                return w;
            }

            return currentStepValue;

        case Custom:
            // One-shot: after the first cycle the table's last entry holds.
            if (! loop && (completedCycles > 0 || (completedCycles == 0 && position > (double) lastEntry)))
            {
                if (holdValue == -1.0f)
                    holdValue = customTable.getValue (lastEntry);

                return holdValue;
            }
            break;

        default: break;
    }

    // Linear interpolation that wraps at the end: position 511.25 mixes 0.75 of entry 511 with
    // 0.25 of entry 0.
    const int idx = (int) position;
    const float frac = (float) (position - (double) idx);
    return (1.0f - frac) * Table::readEntry (table, idx & lastEntry) + frac * Table::readEntry (table, (idx + 1) & lastEntry);
}

void LfoModulator::calculateBlock (int startIndex, int numValues)
{
    auto* values = getCalculatedValues();

    if (values == nullptr || numValues <= 0)
        return;

    // One consistent set of settings per block.
    const int wave = waveform;
    const float* table = currentTable.load();
    const bool loop = loopEnabled;
    const double delta = angleDelta;
    const float coefficient = fadeCoefficient, base = fadeBase;
    const bool fading = fadeInTime.load() != 0.0f;

    // The waveform and the pointer are loaded separately, so a change in between can pair a table
    // waveform with Random's null; the sine keeps the read valid.
    if (table == nullptr)
        table = SharedWaveTables::sineTable;

    // The smoother's settings are read once for the block.
    OnePoleSmoother::Run smoothing (smoother);

    // Waveforms that need no action at a cycle change take this branch; Random, Steps and a
    // one-shot Custom need the per-value checks of the other one.
    if (wave != Random && wave != Steps && (wave != Custom || loop))
    {
        // A looping table: the state stays in registers for the whole block.
        double pos = position;
        int64_t cycles = completedCycles;
        float fade = fadeValue;
        float out = currentValue;

        // Once faded in, the fade stays exactly 1 (the step is clamped there), so it can be left
        // out of the loop; 1 - 1 (1 - w) is still formed as it stands, to give the same value.
        const bool fadedIn = fade == 1.0f && (! fading || juce::jlimit (0.0f, 1.0f, fade * coefficient + base) == 1.0f);

        // With an increment in [0, 512) the position needs no check for leaving the cycle
        // backwards or by more than one cycle: the same steps in fewer instructions.
        const bool forwardStep = delta >= 0.0 && delta < (double) tableSize;

        // The generic lambdas receive the fade, smoothing and advance steps as types, so each
        // combination gets a loop of its own without testing those choices per value. A position
        // is read before it is advanced, which leaves pos at the first value of the next block.
        auto run = [&] (auto fadeStep, auto smoothStep, auto advance) {
            for (int i = startIndex; i < startIndex + numValues; ++i)
            {
                const int idx = (int) pos;
                const float frac = (float) (pos - (double) idx);
                const float w = (1.0f - frac) * Table::readEntry (table, idx & lastEntry) + frac * Table::readEntry (table, (idx + 1) & lastEntry);

                // Fading moves the output from 1 towards the waveform: w = 0.2 gives 1 at fade 0,
                // 0.6 at 0.5 and 0.2 at 1.
                out = smoothStep (1.0f - fadeStep() * (1.0f - w));
                values[i] = out;

                advance();
            }
        };

        auto withAdvance = [&] (auto fadeStep, auto smoothStep) {
            if (forwardStep)
            {
                run (fadeStep, smoothStep, [&] {
                    const double next = pos + delta;

                    // pos and delta are both below 512, so one subtraction is enough: 510 + 5 =
                    // 515 becomes 3.
                    if (next >= (double) tableSize)
                    {
                        pos = next - (double) tableSize;
                        ++cycles;
                    }
                    else
                    {
                        pos = next;
                    }
                });
            }
            else
            {
                run (fadeStep, smoothStep, [&] {
                    // The increment is at most one cycle, so the next position lies at most
                    // one cycle outside the current one.
                    const double next = pos + delta;
                    // With pos 10 and delta -20, next is -10, wraps is -1, pos becomes 502 and the
                    // cycle count drops by one.
                    const int64_t wraps = next >= (double) tableSize ? 1 : (next < 0.0 ? -1 : 0);
                    pos = next - (double) wraps * (double) tableSize;
                    cycles += wraps;

                    if (! (pos >= 0.0 && pos < (double) tableSize))
                        pos = 0.0;
                });
            }
        };

        auto withSmoothing = [&] (auto fadeStep) {
            if (smoothing.isActive())
                withAdvance (fadeStep, [&] (float x) { return smoothing.smooth (x); });
            else
                withAdvance (fadeStep, [] (float x) { return x; });
        };

        if (fadedIn)
        {
            withSmoothing ([] { return 1.0f; });
        }
        else
        {
            withSmoothing ([&] {
                // A fade time set to 0 in the middle of a fade still comes through here, and its
                // coefficients finish the fade in one step.
                if (fading || fade < 1.0f)
                    fade = juce::jlimit (0.0f, 1.0f, fade * coefficient + base);
                else
                    fade = 1.0f;

                return fade;
            });
        }

        position = pos;
        // cycleIndex is kept equal to the completed count so that a switch to Random or Steps does
        // not start with a false cycle change.
        completedCycles = cycleIndex = cycles;
        fadeValue = fade;
        currentValue = out;
    }
    else
    {
        // Read once per block; at least 1 because the step index is taken modulo this number.
        const int numSteps = juce::jmax (1, stepData.getNumSliders());

        for (int i = startIndex; i < startIndex + numValues; ++i)
        {
            // The increment is at most one cycle, so the next position lies at most one cycle
            // outside the current one.
            const double next = position + delta;
            const int64_t wraps = next >= (double) tableSize ? 1 : (next < 0.0 ? -1 : 0);

            // The cycle belongs to the position after this value. At position 511 with delta 2,
            // this value already takes the new step or random number, while nextWaveValue still
            // sees the old position and completed count.
            const int64_t cycle = completedCycles + wraps;
            const bool cycleChanged = cycle != cycleIndex;
            cycleIndex = cycle;

            const float w = nextWaveValue (wave, table, cycleChanged, numSteps, loop);

            if (fading || fadeValue < 1.0f)
                fadeValue = juce::jlimit (0.0f, 1.0f, fadeValue * coefficient + base);
            else
                fadeValue = 1.0f;

            const float out = smoothing.smooth (1.0f - fadeValue * (1.0f - w));
            currentValue = out;
            values[i] = out;

            // Kept within one cycle; the completed cycles are counted apart.
            position = next - (double) wraps * (double) tableSize;
            completedCycles = cycle;

            if (! (position >= 0.0 && position < (double) tableSize))
                position = 0.0;
        }
    }

    if (displayCounter.tick() && wave == Custom)
    {
        const bool firstCycle = completedCycles == 0;
        // Position 128 puts the ruler at 0.25; a one-shot past its first cycle stays at the right
        // edge.
        sendTableIndexChange (false, &customTable, loop || firstCycle ? (float) ((int) position & lastEntry) / (float) tableSize : 1.0f);
    }

    calculateChains (startIndex, numValues);

    // A constant intensity of 1 leaves the values as they are (they are finite and never -0).
    const auto& intensity = modChains[IntensityChain];

    // Applied after smoothing, in the output buffer only: currentValue keeps the value before
    // intensity. With 0.2 and an intensity of 0.5 the output is 0.6.
    if (intensity.getCurrentValues() != nullptr || intensity.getConstantValue() != 1.0f)
        InternalChainValues::applyIntensity (intensity, values, startIndex, numValues);
}

void LfoModulator::calculateChains (int startIndex, int numValues) noexcept
{
    InternalChainValues::calculate (modChains, startIndex, numValues);

    refreshCounter += numValues;

    if (refreshCounter >= frequencyRefreshInterval)
    {
        // The remainder is carried over: three blocks of 200 reach 600, refresh once and leave 88,
        // so the interval does not drift with the block size.
        refreshCounter %= frequencyRefreshInterval;
        frequencyModFactor = InternalChainValues::valueAt (modChains[FrequencyChain], startIndex);
        updateAngleDelta();
    }
}

//==============================================================================
void LfoModulator::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    normalizeValue = 1.0f;

    switch (waveform.load())
    {
        case Random:
            *tableValues = SharedWaveTables::randomTable;
            numValues = tableSize;
            break;

        case Steps:
        {
            auto buffer = stepData.fillDataBuffer();
            *tableValues = buffer->buffer.getReadPointer (0);
            numValues = buffer->getNumSamples();
            break;
        }

        default:
        {
            const float* table = currentTable.load();
            *tableValues = table != nullptr ? table : SharedWaveTables::sineTable;
            numValues = tableSize;
            break;
        }
    }
}

//==============================================================================
juce::ValueTree LfoModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    AttributeState::save (*this, v, frequencyProperty, Frequency);
    AttributeState::save (*this, v, fadeInProperty, FadeIn);
    AttributeState::save (*this, v, waveformTypeProperty, WaveFormType);
    AttributeState::save (*this, v, legatoProperty, Legato);
    AttributeState::save (*this, v, tempoSyncProperty, TempoSync);
    AttributeState::save (*this, v, smoothingTimeProperty, SmoothingTime);
    AttributeState::save (*this, v, loopEnabledProperty, LoopEnabled);
    AttributeState::save (*this, v, phaseOffsetProperty, PhaseOffset);

    v.setProperty (customWaveformProperty, customTable.exportData(), nullptr);
    v.setProperty (stepDataProperty, stepData.toBase64(), nullptr);

    return v;
}

void LfoModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // TempoSync goes first because that flag decides whether Frequency is stored as a division or
    // as Hz; the reverse order could put a saved division into the Hz value.
    AttributeState::load (*this, v, tempoSyncProperty, TempoSync);
    AttributeState::load (*this, v, frequencyProperty, Frequency);
    AttributeState::load (*this, v, fadeInProperty, FadeIn);
    AttributeState::load (*this, v, waveformTypeProperty, WaveFormType);
    AttributeState::load (*this, v, legatoProperty, Legato);
    AttributeState::load (*this, v, phaseOffsetProperty, PhaseOffset, getDefaultValue (PhaseOffset));
    AttributeState::load (*this, v, smoothingTimeProperty, SmoothingTime);

    // Trees without this property keep the current loop setting; loading it anyway would read the
    // missing value as 0 and switch looping off.
    if (v.hasProperty (loopEnabledProperty))
        AttributeState::load (*this, v, loopEnabledProperty, LoopEnabled);

    customTable.restoreData (v.getProperty (customWaveformProperty).toString());
    stepData.fromBase64 (v.getProperty (stepDataProperty).toString());
}

} // namespace tovel
