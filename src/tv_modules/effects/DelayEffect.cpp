#include "DelayEffect.h"

#include "core/controller/MainController.h"
#include "tools/TempoSyncTable.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr int lastDivision = TempoSyncTable::numTempoDivisions - 1;

/** Feedback beyond unity would grow without end; the mix is a crossfade position. */
constexpr float maxFeedback = 1.0f;

/** Keeps a time or division in the range an int holds before it is truncated. */
constexpr float maxTimeValue = 1.0e9f;
} // namespace

DelayEffect::DelayEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    for (const auto* name : { "DelayTimeLeft", "DelayTimeRight", "FeedbackLeft", "FeedbackRight", "LowPassFreq", "HiPassFreq", "Mix", "TempoSync" })
        addParameterName (name);

    completeModulationChainSetup();

    getMainController()->addTempoListener (this);
}

DelayEffect::~DelayEffect()
{
    getMainController()->removeTempoListener (this);
}

//==============================================================================
float DelayEffect::getAttribute (int index) const
{
    switch (index)
    {
        case DelayTimeLeft:
        case DelayTimeRight: return getDelayTime (index - DelayTimeLeft);
        case FeedbackLeft:
        case FeedbackRight: return feedback[index - FeedbackLeft].load (std::memory_order_relaxed);
        case LowPassFreq: return lowPassFreq.load (std::memory_order_relaxed);
        case HiPassFreq: return hiPassFreq.load (std::memory_order_relaxed);
        case Mix: return mix.load (std::memory_order_relaxed);
        case TempoSync: return tempoSync.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

float DelayEffect::getDefaultValue (int index) const
{
    if (juce::isPositiveAndBelow (index, (int) Mix))
        return getAttribute (index);

    if (index == Mix)
        return 0.5f;

    return index == TempoSync ? 1.0f : 0.0f;
}

juce::Range<float> DelayEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        // Milliseconds, or a division index (0..18) while synced.
        case DelayTimeLeft:
        case DelayTimeRight: return { 0.0f, 3000.0f };
        // At a feedback of 1 the repeats pile up without end.
        case FeedbackLeft:
        case FeedbackRight: return { -0.99f, 0.99f };
        case LowPassFreq:
        case HiPassFreq: return { 0.0f, 20000.0f };
        case Mix:
        case TempoSync: return { 0.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void DelayEffect::setInternalAttribute (int index, float newValue)
{
    // Values that are not numbers change nothing: there is no sensible time or level to take.
    if (newValue != newValue)
        return;

    switch (index)
    {
        case DelayTimeLeft:
        case DelayTimeRight:
            setDelayTime (index - DelayTimeLeft, newValue);
            updateDelayTimes();
            break;
        case FeedbackLeft:
        case FeedbackRight:
            feedback[index - FeedbackLeft].store (EffectAttributes::limit (newValue, -maxFeedback, maxFeedback, 0.0f), std::memory_order_relaxed);
            break;
        case LowPassFreq: lowPassFreq.store (EffectAttributes::limit (newValue, 0.0f, maxTimeValue, 20000.0f), std::memory_order_relaxed); break;
        case HiPassFreq: hiPassFreq.store (EffectAttributes::limit (newValue, 0.0f, maxTimeValue, 40.0f), std::memory_order_relaxed); break;
        case Mix: mix.store (EffectAttributes::limit (newValue, 0.0f, 1.0f, 0.5f), std::memory_order_relaxed); break;
        case TempoSync:
            tempoSync.store (newValue == 1.0f, std::memory_order_relaxed);
            updateDelayTimes();
            break;
        default: break;
    }
}

float DelayEffect::getDelayTime (int side) const noexcept
{
    if (tempoSync.load (std::memory_order_relaxed))
        return (float) division[side].load (std::memory_order_relaxed);

    return timeMs[side].load (std::memory_order_relaxed);
}

void DelayEffect::setDelayTime (int side, float value) noexcept
{
    const float v = EffectAttributes::limit (value, -maxTimeValue, maxTimeValue, 0.0f);

    if (tempoSync.load (std::memory_order_relaxed))
    {
        // A negative index names no division: the shortest one is the nearest sensible reading.
        // Indices above the table are milliseconds that updateDelayTimes turns into a division.
        division[side].store (juce::jmax (0, (int) v), std::memory_order_relaxed);
    }
    else
    {
        timeMs[side].store (juce::jmax (0.0f, v), std::memory_order_relaxed);
    }
}

//==============================================================================
void DelayEffect::updateDelayTimes()
{
    const bool synced = tempoSync.load (std::memory_order_relaxed);
    const double bpm = getMainController()->getCurrentBpm();

    for (int side = 0; side < 2; ++side)
    {
        float ms = timeMs[side].load (std::memory_order_relaxed);

        if (synced)
        {
            int index = division[side].load (std::memory_order_relaxed);

            // Only a side whose value is not a division yet is read as milliseconds: converting
            // a valid division as a time would turn the other side's 1/4 into a 1/64T.
            if (index > lastDivision)
            {
                index = TempoSyncTable::getNearestDivision (bpm, (double) index);
                division[side].store (index, std::memory_order_relaxed);
            }

            ms = TempoSyncTable::getMillisecondsForDivision (bpm, juce::jlimit (0, lastDivision, index));
        }

        // Without a rate there is nothing to convert yet; prepareToPlay runs this again.
        if (sampleRate > 0.0)
        {
            const double samples = (double) ms * 0.001 * sampleRate;
            lines[side].setDelayTimeSamples (samples >= (double) maxDelaySamples ? maxDelaySamples : juce::jmax (0, (int) samples));
        }
    }
}

void DelayEffect::tempoChanged (double newTempo)
{
    if (! tempoSync.load (std::memory_order_relaxed))
        return;

    for (int side = 0; side < 2; ++side)
    {
        const int index = juce::jlimit (0, lastDivision, division[side].load (std::memory_order_relaxed));
        timeMs[side].store (TempoSyncTable::getMillisecondsForDivision (newTempo, index), std::memory_order_relaxed);
    }

    updateDelayTimes();
}

int DelayEffect::getDelayTimeSamples (bool left) const noexcept
{
    return lines[left ? 0 : 1].getDelayTimeSamples();
}

//==============================================================================
void DelayEffect::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (! (newSampleRate > 0.0) || samplesPerBlock <= 0)
        return;

    for (auto& line : lines)
        line.setSampleRate (newSampleRate);

    updateDelayTimes();

    for (auto& b : feedbackBuffer)
    {
        if (b.getNumSamples() < samplesPerBlock)
        {
            b.setSize (1, samplesPerBlock);
            b.clear();
        }
    }
}

void DelayEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (firstBlock)
    {
        firstBlock = false;
        return;
    }

    const int capacity = feedbackBuffer[0].getNumSamples();

    if (buffer.getNumChannels() < 2 || numSamples <= 0 || capacity == 0)
        return;

    const float m = mix.load (std::memory_order_relaxed);
    const float dryGain = m < 0.5f ? 1.0f : 2.0f - 2.0f * m;
    const float wetGain = m > 0.5f ? 1.0f : 2.0f * m;

    // A host block longer than the prepared one is processed in pieces of the feedback buffer.
    for (int offset = 0; offset < numSamples; offset += capacity)
    {
        const int n = juce::jmin (capacity, numSamples - offset);

        for (int side = 0; side < 2; ++side)
        {
            float* fb = feedbackBuffer[side].getWritePointer (0);
            float* data = buffer.getWritePointer (side, startSample + offset);
            const float amount = feedback[side].load (std::memory_order_relaxed);

            // The buffer still holds the previous block's delayed signal: it re-enters here.
            for (int i = 0; i < n; ++i)
                fb[i] = fb[i] * amount + data[i];

            lines[side].processBlock (fb, n);

            juce::FloatVectorOperations::multiply (data, dryGain, n);
            juce::FloatVectorOperations::addWithMultiply (data, fb, wetGain, n);
        }
    }
}

void DelayEffect::resetEffect()
{
    for (int side = 0; side < 2; ++side)
    {
        lines[side].clear();
        feedbackBuffer[side].clear();
    }
}

//==============================================================================
juce::ValueTree DelayEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void DelayEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // The times are read as divisions or milliseconds depending on the sync flag.
    auto restore = [this, &v] (int index) { restoreAttribute (v, getParameterId (index), index, 0.0); };

    restore (TempoSync);

    for (int i = 0; i < TempoSync; ++i)
        restore (i);
}

} // namespace tovel
