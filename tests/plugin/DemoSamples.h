#pragma once

#include "codec/MulcCodec.h"
#include "resources/FrontendHandler.h"
#include "support/sampler/MonolithWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::test
{

/** The embedded instrument's source data in the repository. */
inline juce::File instrumentSourceFolder()
{
    return juce::File (VELMORA_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("data/instrument");
}

/** A monolith for the demo piano's map (data/instrument/SampleMaps/DemoPiano.xml): every take
    a short decaying tone at its root, then silence (so it encodes fast), mono. The real
    samples come from scripts/install-demo-samples.sh; tests need only where they lie. Made once
    per test run. */
inline const juce::MemoryBlock& demoMonolith()
{
    static const auto bytes = [] {
        auto xml = juce::parseXML (instrumentSourceFolder().getChildFile ("SampleMaps/DemoPiano.xml"));
        EXPECT_NE (xml, nullptr);
        juce::MemoryBlock result;

        if (xml == nullptr)
            return result;

        MonolithWriter writer (result, 1, 44100.0, [] { return (uint32_t) 7; });

        for (auto* s : xml->getChildWithTagNameIterator ("sample"))
        {
            const int length = s->getIntAttribute ("MonolithLength");
            const double frequency = 440.0 * std::pow (2.0, (s->getIntAttribute ("Root") - 69) / 12.0);
            juce::AudioBuffer<float> take (1, length);
            take.clear();

            for (int i = 0; i < juce::jmin (length, 8192); ++i)
                take.setSample (0, i, (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / 44100.0) * (1.0 - i / 8192.0)));

            writer.add (take);
        }

        EXPECT_TRUE (writer.finish());
        return result;
    }();

    return bytes;
}

/** The plug-in's sample folder in the current HOME, and the monolith in it. */
inline juce::File demoSampleFolder() { return tovel::FrontendHandler::getAppDataDirectory().getChildFile ("Samples"); }
inline juce::File demoMonolithFile() { return demoSampleFolder().getChildFile ("DemoPiano.ch1"); }

/** Installs the demo samples for the plug-in in the current (temporary) HOME as
    scripts/install-demo-samples.sh does, minus the settings file: the monolith in the sample
    folder and the link file pointing there. */
inline void installDemoSamples()
{
    tovel::FrontendHandler::setSampleFolder (demoSampleFolder());
    ASSERT_TRUE (demoMonolithFile().replaceWithData (demoMonolith().getData(), demoMonolith().getSize()));
}

} // namespace velmora::test
