#include "sampler/ModulatorSamplerSound.h"
#include "support/TemporaryHome.h"
#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

TEST (SamplerSounds, MissingWhenAMicrophonePositionHasNoFile)
{
    ScopedTemporaryFolder folder;
    const auto present = folder.getChildFile ("close.wav");
    ASSERT_TRUE (present.replaceWithText ("x"));
    const auto absent = folder.getChildFile ("room.wav");

    auto sound = [] (std::initializer_list<juce::File> files, bool withEmptySlot) {
        juce::ReferenceCountedArray<StreamingSamplerSound> samples;

        for (const auto& f : files)
            samples.add (new StreamingSamplerSound (f));

        if (withEmptySlot)
            samples.add (nullptr);

        return ModulatorSamplerSound (samples);
    };

    EXPECT_FALSE (sound ({ present }, false).isMissing());
    EXPECT_FALSE (sound ({ present, present }, false).isMissing());
    EXPECT_TRUE (sound ({ present, absent }, false).isMissing());
    EXPECT_TRUE (sound ({ present }, true).isMissing());
}
