#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace
{
// The build packs its resources with one packer process per file, all at once, into output
// folders that do not exist yet: each must succeed whichever of them creates the folder.
TEST (InstrumentPacker, PackersStartedTogetherIntoOneNewFolderAllSucceed)
{
    const juce::File tool (VELMORA_PACK_TOOL);
    ASSERT_TRUE (tool.existsAsFile());

    const auto root = juce::File::createTempFile ("packer-folders");
    constexpr int rounds = 30, packers = 12;
    int failures = 0;

    for (int round = 0; round < rounds; ++round)
    {
        const auto folder = root.getChildFile (juce::String (round)).getChildFile ("a").getChildFile ("b");
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;

        for (int i = 0; i < packers; ++i)
        {
            auto process = std::make_unique<juce::ChildProcess>();
            ASSERT_TRUE (process->start (juce::StringArray { tool.getFullPathName(), "pool",
                                                             folder.getChildFile ("pool" + juce::String (i) + ".dat").getFullPathName() },
                                         0));
            processes.push_back (std::move (process));
        }

        for (auto& process : processes)
        {
            process->waitForProcessToFinish (-1);

            if (process->getExitCode() != 0)
                ++failures;
        }

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), packers) << "round " << round;
    }

    EXPECT_EQ (failures, 0);
    root.deleteRecursively();
}
} // namespace
