#pragma once

#include "core/events/TovelEvent.h"
#include "support/TestProcessors.h"

#include <array>
#include <memory>
#include <vector>

namespace velmora::test
{

/** Drives one envelope the way a modulation chain does: events, voice starts (recording the last
    started voice), stops and blocks of control-rate values for one voice at a time. */
template <class EnvelopeType>
struct EnvelopeDriver
{
    template <typename... Args>
    explicit EnvelopeDriver (tovel::MainController* mc, int numVoices, Args... extra)
        : envelope (std::make_unique<EnvelopeType> (mc, "env", numVoices, tovel::Modulation::GainMode, extra...))
    {
    }

    /** sampleRate 48000 gives a control rate of 6000 steps per second: 6 steps per ms. */
    void prepare (double sampleRate = 48000.0, int blockSize = 512) { envelope->prepareToPlay (sampleRate, blockSize); }

    void set (int index, float value) { envelope->setAttribute (index, value, juce::dontSendNotification); }

    void noteOn (int note = 60) { envelope->handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, note, 100)); }
    void noteOff (int note = 60) { envelope->handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOff, 1, note, 0)); }
    void allNotesOff() { envelope->handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::AllNotesOff, 1, 0, 0)); }

    float start (int voice)
    {
        const float v = envelope->startVoice (voice);
        envelope->setLastStartedVoice (voice);
        return v;
    }

    /** [allocation-free] numValues values for the voice into the scratch array; returns it. */
    const float* calculate (int voice, int numValues)
    {
        envelope->setCurrentVoice (voice);
        envelope->setScratchBuffer (scratch.data(), numValues);
        envelope->calculateBlock (0, numValues);
        envelope->setCurrentVoice (-1);
        return scratch.data();
    }

    /** numValues values for the voice, in blocks of blockSize values. */
    std::vector<float> values (int voice, int numValues, int blockSize = 64)
    {
        std::vector<float> result;

        while ((int) result.size() < numValues)
        {
            const int n = juce::jmin (blockSize, numValues - (int) result.size());
            const float* data = calculate (voice, n);
            result.insert (result.end(), data, data + n);
        }

        return result;
    }

    std::unique_ptr<EnvelopeType> envelope;
    std::array<float, 8192> scratch {};
};

/** The index of the first value at or above the level, or -1. */
inline int firstIndexAtOrAbove (const std::vector<float>& values, float level)
{
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] >= level)
            return (int) i;

    return -1;
}

/** The index of the first value at or below the level, or -1. */
inline int firstIndexAtOrBelow (const std::vector<float>& values, float level, int from = 0)
{
    for (size_t i = (size_t) from; i < values.size(); ++i)
        if (values[i] <= level)
            return (int) i;

    return -1;
}

} // namespace velmora::test
