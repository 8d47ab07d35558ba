/*
 * Checks when a sampler sound counts as missing. The first test builds sounds from lists of
 * present, absent and null samples, where one bad entry is enough. The second gives paths that are
 * no regular files to a streaming sound and to a monolith info, and expects both calls to return.
 */
#include "sampler/ModulatorSamplerSound.h"
#include "sampler/MulcMonolithInfo.h"
#include "sampler/StreamingSamplerSound.h"
#include "support/NonRegularFiles.h"
#include "support/TemporaryHome.h"
#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

TEST (SamplerSounds, MissingWhenAMicrophonePositionHasNoFile)
{
    ScopedTemporaryFolder folder;
    const auto present = folder.getChildFile ("close.wav");
    // One letter is no audio data, so the results below rest on the file existing, not on its
    // being readable.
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

#if ! JUCE_WINDOWS
// A sample map may name a FIFO, a device or a folder as a sample or a monolith: the sound is
// missing, the monolith holds no reader, and nothing blocks or reads for ever.
TEST (SamplerSounds, MissingWhenTheFileIsNoRegularFile)
{
    NonRegularFiles files;
    // Serves as the yardstick: a path of the wrong kind must report the same length as a file that
    // does not exist.
    const StreamingSamplerSound::Ptr absent (new StreamingSamplerSound (files.folder.getChildFile ("absent.wav")));

    for (const auto& [name, path] : files.paths())
    {
        // C++17 lets no lambda capture a structured binding, hence the copies named name and path.
        files.expectReturns (name, [&, name = name, path = path] {
            StreamingSamplerSound::Ptr single (new StreamingSamplerSound (path));
            single->checkFileReference();
            EXPECT_TRUE (single->isMissing()) << name;
            EXPECT_EQ (single->getSampleLength(), absent->getSampleLength()) << name;

            MulcMonolithInfo::Ptr monolith (new MulcMonolithInfo (juce::Array<juce::File> { path }));
            EXPECT_EQ (monolith->getNumSampleInfos (0), 0) << name;
        });
    }
}
#endif
