#pragma once

#include "support/TestSynths.h"

#include <memory>
#include <vector>

namespace velmora::test
{

/** A prepared TestSynth with a gain envelope, an event buffer to fill and a render call that
    advances the engine uptime like the engine block does. */
struct SoundGeneratorFixture : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<TestSynth> synth;
    tovel::TovelEventBuffer events;
    juce::AudioSampleBuffer out { 2, 512 };
    double sampleRate = 44100.0;

    /** releaseSamples < 0 leaves the gain chain empty. */
    void make (int numVoices = 8, double rate = 44100.0, int blockSize = 512, int releaseSamples = 0)
    {
        sampleRate = rate;
        synth = std::make_unique<TestSynth> (&mc, numVoices);

        if (releaseSamples >= 0)
            synth->addEnvelope (releaseSamples);

        synth->setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        synth->prepareToPlay (rate, blockSize);
    }

    void noteOn (int note, uint16_t id, int timeStamp = 0, int channel = 1)
    {
        auto e = makeEvent (tovel::TovelEvent::Type::NoteOn, note, 100, id, timeStamp);
        e.setChannel (channel);
        events.insertSorted (e);
    }

    void noteOff (int note, uint16_t id, int timeStamp = 0, int channel = 1)
    {
        auto e = makeEvent (tovel::TovelEvent::Type::NoteOff, note, 0, id, timeStamp);
        e.setChannel (channel);
        events.insertSorted (e);
    }

    /** Renders one block of the events added so far (then empties them). */
    void render (int numSamples = 512)
    {
        out.setSize (2, numSamples, false, false, true);
        out.clear();
        synth->renderNextBlock (out, events);
        events.clear();
        mc.addToUptime ((double) numSamples / sampleRate);
    }

    /** Renders numBlocks blocks and returns channel 0 of all of them, one after the other. */
    std::vector<float> renderBlocks (int numBlocks, int blockSize = 512)
    {
        std::vector<float> samples;

        for (int b = 0; b < numBlocks; ++b)
        {
            render (blockSize);
            samples.insert (samples.end(), out.getReadPointer (0), out.getReadPointer (0) + blockSize);
        }

        return samples;
    }

    DcTestVoice* voice (int index) const { return synth->voice (index); }
};

} // namespace velmora::test
