#pragma once

#include "core/controller/HostBlockRenderer.h"
#include "core/controller/UserPresetHandler.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "plugin/FrontendProcessor.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include <memory>

namespace velmora::test
{

/** A sound generator that also records the length of every block it renders. */
struct BlockRecordingSynth : public TestSynth
{
    using TestSynth::TestSynth;

    void renderNextBlock (juce::AudioSampleBuffer& output, const tovel::TovelEventBuffer& inputEvents) override
    {
        if (numBlocks < (int) blockSizes.size())
            blockSizes[(size_t) numBlocks] = output.getNumSamples();

        ++numBlocks;
        TestSynth::renderNextBlock (output, inputEvents);
    }

    void clearRecords()
    {
        numBlocks = 0;
        numHandled = 0;
    }

    std::array<int, 64> blockSizes {};
    int numBlocks = 0;
};

/** A plug-in processor built from an empty instrument (in a private HOME), with one test sound
    generator (DC voices, a linear gain envelope) in its master chain. */
struct PluginFixture : public ::testing::Test
{
    ScopedTemporaryHome home;
    std::unique_ptr<tovel::FrontendProcessor> processor;
    BlockRecordingSynth* synth = nullptr;

    static std::unique_ptr<tovel::FrontendProcessor> makeProcessor()
    {
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        return std::make_unique<tovel::FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));
    }

    void SetUp() override
    {
        processor = makeProcessor();

        // An empty preset restores every attribute to 0: give the master chain unity gain.
        processor->getMainSynthChain()->setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);

        synth = new BlockRecordingSynth (processor.get(), 16, "testSynth");
        synth->addEnvelope (64);
        synth->setAttribute (tovel::ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        processor->getMainSynthChain()->getHandler()->add (synth, nullptr);
    }

    void TearDown() override { processor.reset(); }

    void prepare (double rate = 44100.0, int block = 512) { processor->prepareToPlay (rate, block); }

    /** Renders one host block (stereo) of the given MIDI; returns the output. */
    juce::AudioSampleBuffer render (juce::MidiBuffer midi, int numSamples = 512)
    {
        juce::AudioSampleBuffer out (2, numSamples);
        out.clear();
        processor->processBlock (out, midi);
        return out;
    }

    static juce::MidiBuffer noteOn (int note, int position = 0)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), position);
        return m;
    }

    static juce::MidiBuffer noteOff (int note, int position = 0)
    {
        juce::MidiBuffer m;
        m.addEvent (juce::MidiMessage::noteOff (1, note), position);
        return m;
    }
};

/** The processor's state as a host saves it. */
inline juce::MemoryBlock chunkOf (tovel::FrontendProcessor& p)
{
    juce::MemoryBlock mb;
    p.getStateInformation (mb);
    return mb;
}

} // namespace velmora::test
