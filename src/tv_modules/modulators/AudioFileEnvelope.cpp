/*
 * Loops through the selected range of an audio file and turns its level into a modulation signal
 * between 0 and 1. For each value the block advances the position, divides the sample by the
 * range's peak, runs it through the detector chosen by Mode, then smooths, offsets, scales and
 * clamps it; the intensity chain is applied last. Setters, tempo changes and range changes prepare
 * the coefficients and ratios that the block reads. Note-ons and range changes only set
 * restartPending, and the block itself resets the position. The block merely tries fileLock and
 * holds its last value when another thread has it.
 */
#include "AudioFileEnvelope.h"

#include "core/controller/MainController.h"
#include "core/factories/NoGlobalEnvelopeConstrainer.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"
#include "tv_modules/modulators/AttributeState.h"
#include "tv_modules/modulators/InternalChainValues.h"

#include <cmath>

namespace tovel
{

namespace audioFileEnvelope
{
// Indexed by parameter number, so the order must match the parameter enum. The same strings are
// the keys in the state tree, so renaming one would cut off the values saved under it.
const juce::Identifier attributeIds[AudioFileEnvelope::numParameters] = { "Legato", "SmoothTime", "Mode", "AttackTime", "ReleaseTime", "Gain", "Offset", "RampLength", "SyncMode" };

/** ln (0.01): the follower closes 99 % of a step within its time. */
constexpr double followerLogRatio = -4.605170185988091;

/** Blocks between two playback positions for the editor. */
constexpr int displayRefreshBlocks = 5;

/** A ramp closer to its target than this has arrived. */
constexpr float rampTolerance = 0.001f;

// Length of a sync mode in quarter notes, with a bar counted as four. Values without a case of
// their own count as one quarter, so the result is never 0 and can be used as a divisor.
int quartersOf (int syncMode) noexcept
{
    switch (syncMode)
    {
        case AudioFileEnvelope::TwoBeats: return 2;
        case AudioFileEnvelope::OneBar: return 4;
        case AudioFileEnvelope::TwoBars: return 8;
        case AudioFileEnvelope::FourBars: return 16;
        default: return 1;
    }
}
} // namespace audioFileEnvelope

//==============================================================================
AudioFileEnvelope::AudioFileEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      AudioSampleProcessor (this)
{
    // RampLength and SyncMode are attributes 7 and 8 without a name of their own.
    for (int i = 0; i < RampLength; ++i)
        addParameterName (audioFileEnvelope::attributeIds[i].toString());

    for (const char* name : { "IntensityChainShown", "FrequencyChainShown" })
        addEditorStateId (name);

    rampBuffer.clear();

    // The chains are later fetched by position as IntensityChain and FrequencyChain, so the order
    // of these two calls must agree with those constants.
    modChains.addChain (this, "Intensity Modulation", BufferedModulatorChain::Normal, m);
    modChains.addChain (this, "Frequency Modulation", BufferedModulatorChain::Normal, Modulation::PitchMode);
    modChains.finalise();

    for (auto& entry : modChains)
    {
        entry.getChain()->setParentProcessor (this);
        entry.getChain()->getFactoryType()->setConstrainer (new NoGlobalEnvelopeConstrainer());
    }

    if (mc != nullptr)
        mc->addTempoListener (this);
}

AudioFileEnvelope::~AudioFileEnvelope()
{
    stopListening();
    // The chains have this processor as their parent, so they go while it is still intact.
    modChains.clear();

    if (auto* mc = getMainController())
        mc->removeTempoListener (this);
}

//==============================================================================
void AudioFileEnvelope::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case Legato: legato = newValue >= 0.5f; break;
        case SmoothTime: smoother.setSmoothingTime (newValue); break;

        case Mode:
            // Out-of-range numbers saturate instead of overflowing the cast. A mode without a
            // detector is stored as it is and makes nextRawValue return 1.
            mode = SaturatingCasts::toInt ((double) newValue);
            updateFollowerCoefficients();
            break;

        case AttackTime:
            // A negative time would make the follower's feedback grow without bound.
            attackMs = juce::jmax (0.0f, newValue);

            // A time of 0 needs no sample rate, so the coefficient is set directly; this works
            // even before prepareToPlay, when the update below would return early.
            if (attackMs.load() == 0.0f)
                attackCoefficient = 0.0;
            else
                updateFollowerCoefficients();
            break;

        case ReleaseTime:
            releaseMs = juce::jmax (0.0f, newValue);
            updateFollowerCoefficients();
            break;

        case Gain: gain = newValue; break;
        case Offset: offset = newValue; break;

        case RampLength:
        {
            const int newLength = juce::jlimit (0, maxRampLength, SaturatingCasts::toInt ((double) newValue));

            // The block reads the window under this lock, so it never sees it half resized.
            const juce::ScopedLock sl (fileLock);
            // At least one sample stays allocated, even for a length of 0, so the write pointer
            // remains valid. The old content is dropped because values gathered for another window
            // length have no meaning in the new one.
            rampBuffer.setSize (1, juce::jmax (1, newLength), false, true, true);
            rampBuffer.clear();
            rampLength = newLength;
            rampCounter = 0;
            // The ramp restarts from 0 as well, since its step was computed for the old length.
            rampValue = rampTarget = rampStep = 0.0f;
            ramping = false;
            break;
        }

        case SyncMode:
            syncMode = SaturatingCasts::toInt ((double) newValue);
            updateSyncRatio();
            break;

        default: break;
    }
}

float AudioFileEnvelope::getAttribute (int index) const
{
    switch (index)
    {
        case Legato: return legato ? 1.0f : 0.0f;
        case SmoothTime: return smoother.getSmoothingTime();
        case Mode: return (float) mode.load();
        case AttackTime: return attackMs;
        case ReleaseTime: return releaseMs;
        case Gain: return gain;
        case Offset: return offset;
        case RampLength: return (float) rampLength.load();
        case SyncMode: return (float) syncMode.load();
        default: return -1.0f;
    }
}

juce::Range<float> AudioFileEnvelope::getAttributeRange (int index) const
{
    switch (index)
    {
        case Legato: return { 0.0f, 1.0f };
        case SmoothTime:
        case AttackTime:
        case ReleaseTime:
        case RampLength: return { 0.0f, 2000.0f };
        case Mode: return { 0.0f, (float) AttackRelease };
        case Gain: return { 0.0f, 4.0f };
        case Offset: return { -1.0f, 1.0f };
        case SyncMode: return { 0.0f, (float) FourBars };
        default: return Processor::getAttributeRange (index);
    }
}

//==============================================================================
void AudioFileEnvelope::updateFollowerCoefficients() noexcept
{
    const double rate = followerSampleRate;

    // Without a valid rate the coefficients keep their values; prepareToPlay calls this again once
    // the rate is known.
    if (rate <= 0.0)
        return;

    // A time of 0 gives exp (-inf) = 0: the follower jumps to the input.
    auto coefficient = [rate] (float ms) { return std::exp (audioFileEnvelope::followerLogRatio / ((double) ms * rate * 0.001)); };

    // The coefficient is the share of the distance left after one value. At 1000 values per second
    // and 100 ms it is exp (-4.605 / 100), about 0.955, and after 100 values about 1 % of the step
    // remains.
    attackCoefficient = coefficient (attackMs);
    releaseCoefficient = coefficient (releaseMs);
}

void AudioFileEnvelope::updateSyncRatio() noexcept
{
    // Without a main controller, 120 BPM stands in for the host tempo.
    const double bpm = getMainController() != nullptr ? getMainController()->getCurrentBpm() : 120.0;
    const int length = getRangeLength();
    const int sync = syncMode;
    const double rate = getSampleRate();

    double ratio = 1.0;

    // An empty range, a rate of -1 (not prepared), an implausible tempo or free running leaves the
    // ratio at 1, which has no effect on the reading speed.
    if (length != 0 && rate != -1.0 && bpm > 0.0 && bpm < 1000.0 && sync != FreeRunning)
    {
        const int samplesPerQuarter = getSamplesPerQuarterBeat (bpm, rate);

        if (samplesPerQuarter != 0)
            ratio = (double) length / ((double) audioFileEnvelope::quartersOf (sync) * (double) samplesPerQuarter);
    }

    syncRatio = std::isfinite (ratio) ? ratio : 1.0;
}

void AudioFileEnvelope::updatePitchRatio() noexcept
{
    const double fileRate = getSampleRateOfLoadedFile();
    const double rate = getSampleRate();

    // Until both rates are known the file plays at its own speed.
    pitchRatio = (fileRate > 0.0 && rate > 0.0) ? fileRate / rate : 1.0;
}

void AudioFileEnvelope::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Rates, ratios and chains change together under the lock; a block arriving meanwhile fails
    // its try-lock and repeats its last value.
    const juce::ScopedLock sl (fileLock);

    TimeVariantModulator::prepareToPlay (newSampleRate, samplesPerBlock);

    if (newSampleRate == -1.0)
        return;

    // The base class comes first because controlRate is read further down; a rate of -1 has
    // already returned, so nothing is derived from it.
    for (auto& entry : modChains)
        entry.prepareToPlay (newSampleRate, samplesPerBlock);

    // Smoother and follower are called once per output value, not per audio sample, so both take
    // the control rate.
    smoother.setSampleRate (controlRate);
    displayCounter.reset (audioFileEnvelope::displayRefreshBlocks);

    followerSampleRate = controlRate;
    updateFollowerCoefficients();
    updatePitchRatio();
    updateSyncRatio();
}

void AudioFileEnvelope::rangeUpdated()
{
    {
        const juce::ScopedLock sl (fileLock);

        const auto range = getRange();
        const auto& buffer = getBuffer();
        const bool inside = range.getLength() > 0 && range.getEnd() <= buffer.getNumSamples();

        // The old position may lie beyond the new range, so the next block starts again from 0.
        restartPending = true;
        // The peak is measured once per range change, so the block never has to scan the file. A
        // range that is empty or reaches past the buffer gets 0 instead of reading outside it.
        peak = inside ? buffer.getMagnitude (range.getStart(), range.getLength()) : 0.0f;
        updatePitchRatio();
    }

    // Runs after the lock is released; the sync ratio depends on the range length and must follow
    // every change of it.
    updateSyncRatio();
}

// Wraps the position into 0 up to, but not including, the range length, which keeps nextRawValue's
// index inside the range. An empty range or a position that is not finite gives 0.
void AudioFileEnvelope::setReadingPosition (double newPosition) noexcept
{
    const int length = getRangeLength();

    if (length <= 0 || ! std::isfinite (newPosition))
    {
        position = 0.0;
        return;
    }

    position = std::fmod (newPosition, (double) length);

    // fmod keeps the sign of its input: with a length of 1000, -250 stays -250 and becomes 750
    // here.
    if (position < 0.0)
        position += (double) length;

    // Adding the length to a tiny negative remainder can round up to the length itself, one past
    // the last sample, so that case goes to 0.
    if (! (position >= 0.0 && position < (double) length))
        position = 0.0;
}

//==============================================================================
void AudioFileEnvelope::handleEvent (const TovelEvent& e)
{
    for (auto& entry : modChains)
        entry.handleEvent (e);

    if (e.isNoteOn())
    {
        // With legato, only the first of several overlapping notes restarts the reading and the
        // chains. The count is raised after this test, so the first note still sees 0.
        if (! legato || numKeysHeld.load() == 0)
        {
            restartPending = true;

            for (auto& entry : modChains)
                entry.startVoice (0);

            // The factor is taken once at the note start and kept until the next restart. Zero,
            // negative or non-finite values would stop, reverse or corrupt the reading, so they
            // become 1.
            const float factor = modChains[FrequencyChain].getVoiceStartValue (0);
            frequencyFactor = std::isfinite (factor) && factor > 0.0f ? factor : 1.0f;
        }

        ++numKeysHeld;
    }
    else if (e.isNoteOff())
    {
        // A note-off without a matching note-on must not push the count below 0, or later legato
        // notes would no longer find it at 0 and restart.
        numKeysHeld = juce::jmax (0, numKeysHeld.load() - 1);

        if (! legato || numKeysHeld.load() == 0)
            for (auto& entry : modChains)
                entry.stopVoice (0);
    }
}

void AudioFileEnvelope::tempoChanged (double)
{
    updateSyncRatio();
}

//==============================================================================
float AudioFileEnvelope::nextRawValue (const float* data, int rangeStart, float rangePeak) noexcept
{
    setReadingPosition (position + (double) frequencyFactor * syncRatio.load() * pitchRatio.load());

    // The fraction is cut off, so the nearest earlier sample is read without interpolation.
    const int index = rangeStart + (int) position;

    // A silent range has no peak to relate to: it reads as silence.
    const float x = rangePeak > 0.0f ? std::abs (data[index] / rangePeak) : 0.0f;

    switch (mode.load())
    {
        case SimpleLP: return x;

        case RampedAverage:
        {
            const int length = rampLength;

            // A window of no values never moves the ramp (and never divides by 0).
            if (length <= 0)
                return rampValue;

            float* window = rampBuffer.getWritePointer (0);

            if (rampCounter < length)
                window[rampCounter++] = x;

            if (rampCounter >= length)
            {
                rampCounter = 0;
                // The target is the window's highest value, not its mean. With a length of 4 and a
                // peak of 0.8 from 0, the step is 0.2; this call gives 0.2 and the next three 0.4,
                // 0.6 and 0.8, just before a new target is set.
                rampTarget = rampBuffer.getMagnitude (0, 0, length);
                rampStep = (rampTarget - rampValue) / (float) length;
            }

            rampValue += rampStep;
            ramping = std::abs (rampTarget - rampValue) > audioFileEnvelope::rampTolerance;
            return rampValue;
        }

        case AttackRelease:
        {
            // Rising input uses the attack time, falling input the release time. With x = 1, a
            // state of 0 and a coefficient of 0.9, the new state is 1 + 0.9 * (0 - 1) = 0.1.
            const double coefficient = x > followerState ? attackCoefficient.load() : releaseCoefficient.load();
            followerState = x + juce::jlimit (0.0, 1.0, coefficient) * (followerState - x);
            return (float) followerState;
        }

        default: return 1.0f;
    }
}

void AudioFileEnvelope::calculateBlock (int startIndex, int numValues)
{
    auto* values = getCalculatedValues();

    if (values == nullptr || numValues <= 0)
        return;

    // Only a try-lock, so the audio thread never waits for a file change.
    const juce::ScopedTryLock sl (fileLock);

    if (! sl.isLocked())
    {
        // A file is being swapped: hold the last value until it is there.
        juce::FloatVectorOperations::fill (values + startIndex, currentValue, numValues);
    }
    else
    {
        const auto range = getRange();
        const auto& buffer = getBuffer();
        const int length = range.getLength();
        const bool loaded = length > 0 && buffer.getNumSamples() >= range.getEnd();
        const float rangePeak = peak;
        const float o = offset, g = gain;

        // A note-on or a new file or range restarts the reading at the range start.
        if (restartPending.exchange (false))
            position = 0.0;

        for (int i = startIndex; i < startIndex + numValues; ++i)
        {
            if (! loaded)
            {
                // Without a usable file the envelope gives a constant 1, bypassing detector,
                // smoother, offset and gain.
                values[i] = 1.0f;
                continue;
            }

            const float y = smoother.smooth (nextRawValue (buffer.getReadPointer (0), range.getStart(), rangePeak));
            // The offset is added before the gain: 0.5 with an offset of 0.25 and a gain of 2
            // gives 1.5, which is clamped to 1.
            const float out = juce::jlimit (0.0f, 1.0f, (y + o) * g);

            // NaN survives jlimit; it must never reach a voice.
            currentValue = std::isfinite (out) ? out : currentValue;
            values[i] = currentValue;
        }

        if (loaded && displayCounter.tick())
            setInputValue ((float) (int) position / (float) length, juce::dontSendNotification);
    }

    // Runs whether or not the lock was taken, so the chains advance with every block. The
    // intensity changes only the output; currentValue stays without it, so a held value is not
    // scaled twice.
    InternalChainValues::calculate (modChains, startIndex, numValues);
    InternalChainValues::applyIntensity (modChains[IntensityChain], values, startIndex, numValues);
}

//==============================================================================
juce::ValueTree AudioFileEnvelope::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    for (int i = 0; i < numParameters; ++i)
        AttributeState::save (*this, v, audioFileEnvelope::attributeIds[i], i);

    exportAudioFileData (v);
    return v;
}

void AudioFileEnvelope::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    restoreAudioFileData (v);

    // Goes through the same setters as live changes, so the coefficients and the sync ratio are
    // derived again from the restored values.
    for (int i = 0; i < numParameters; ++i)
        AttributeState::load (*this, v, audioFileEnvelope::attributeIds[i], i);
}

} // namespace tovel
