/*
 * Hosts the built VST3 bundle through JUCE's plug-in format, checks its description and channels,
 * plays one note and sends the state through the wrapper and back. The temporary home and the demo
 * samples are set up before the instance is created. The home is declared first, so it is
 * destroyed last, after the instance and the format.
 */
#include "DemoSamples.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

// The VST3 deliverable's wrapper code, loaded the way a VST3 host loads it.
TEST (Vst3Hosting, TheVst3BuildLoadsAndRenders)
{
    velmora::test::ScopedTemporaryHome home;
    velmora::test::installDemoSamples();

    // The binary sits in <bundle>/Contents/x86_64-linux/.
    const auto bundle = juce::File (VELMORA_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1) << "no plug-in in " << bundle.getFullPathName();
    EXPECT_EQ (found[0]->name, "Velmora");
    EXPECT_TRUE (found[0]->isInstrument);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
    ASSERT_NE (instance, nullptr) << error;

    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);

    instance->prepareToPlay (48000.0, 256);
    juce::AudioSampleBuffer out (2, 256);
    float peak = 0.0f;

    // Sixteen blocks of 256 samples give the note 4096 / 48000 seconds, about 85 ms, to become
    // audible. The peak is kept over all blocks and both channels, so a silent first block does
    // not fail the test.
    for (int block = 0; block < 16; ++block)
    {
        juce::MidiBuffer midi;

        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

        out.clear();
        instance->processBlock (out, midi);
        peak = juce::jmax (peak, out.getMagnitude (0, 0, 256), out.getMagnitude (1, 0, 256));
    }

    EXPECT_GT (peak, 0.01f);

    // The state travels through the VST3 wrapper unchanged.
    juce::MemoryBlock state, again;
    instance->getStateInformation (state);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    instance->getStateInformation (again);
    EXPECT_EQ (state, again);

    instance->releaseResources();
}
