#pragma once

#include "support/TestSynths.h"

#include <memory>
#include <vector>

namespace velmora::test
{

/** A prepared sound generator with a gain envelope that holds 1 while a note plays, an event
    list to fill and a render call that advances the engine uptime like the engine block does. */
template <typename Generator>
struct GeneratorHarness
{
    explicit GeneratorHarness (double rate = 44100.0, int blockSize = 512, int numVoices = 4) : sampleRate (rate), blockSize (blockSize)
    {
        generator = std::make_unique<Generator> (&mc, "generator", numVoices);
        generator->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", numVoices, 0, 0), nullptr);
        generator->setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        generator->prepareToPlay (rate, blockSize);
    }

    void noteOn (int note, uint16_t id = 1, int startOffset = 0)
    {
        auto e = makeEvent (tovel::TovelEvent::Type::NoteOn, note, 100, id, 0);
        e.setStartOffset (startOffset);
        events.insertSorted (e);
    }

    /** Renders numSamples in blocks (the events added so far go into the first one) and returns
        both channels. */
    juce::AudioSampleBuffer render (int numSamples)
    {
        juce::AudioSampleBuffer result (2, numSamples);
        juce::AudioSampleBuffer block (2, blockSize);

        for (int done = 0; done < numSamples; done += blockSize)
        {
            const int n = juce::jmin (blockSize, numSamples - done);
            block.setSize (2, n, false, false, true);
            block.clear();
            generator->renderNextBlock (block, events);
            events.clear();
            mc.addToUptime ((double) n / sampleRate);

            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, done, block, ch, 0, n);
        }

        return result;
    }

    /** A fresh note rendered for numSamples. */
    juce::AudioSampleBuffer play (int note, int numSamples, int startOffset = 0)
    {
        noteOn (note, nextId++, startOffset);
        return render (numSamples);
    }

    TestMainController mc;
    std::unique_ptr<Generator> generator;
    tovel::TovelEventBuffer events;
    double sampleRate;
    int blockSize;
    uint16_t nextId = 1;
};

/** The largest difference between two channels over a range of samples. */
inline float maxDifference (const juce::AudioSampleBuffer& a, int channelA, const juce::AudioSampleBuffer& b, int channelB, int start = 0, int end = -1)
{
    if (end < 0)
        end = juce::jmin (a.getNumSamples(), b.getNumSamples());

    float diff = 0.0f;

    for (int i = start; i < end; ++i)
        diff = juce::jmax (diff, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i)));

    return diff;
}

} // namespace velmora::test
