#include "tools/FileTools.h"

#include <gtest/gtest.h>

using tovel::isInsideFolder;

TEST (FileTools, IsInsideFolderAnswersLikeTheToolkitWithoutRecursing)
{
    const juce::File folder ("/home/user/Presets");

    struct Case
    {
        juce::File file;
        bool inside;
    };

    const Case cases[] = {
        { juce::File ("/home/user/Presets/a.preset"), true },
        { juce::File ("/home/user/Presets/Bank/a.preset"), true },
        { juce::File ("/home/user/Presets"), false },
        { juce::File ("/home/user/PresetsX/a.preset"), false },
        { juce::File ("/home/user/a.preset"), false },
        { juce::File ("/home/user/Presets/../a.preset"), false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (isInsideFolder (c.file, folder), c.inside) << c.file.getFullPathName();
        EXPECT_EQ (c.file.isAChildOf (folder), c.inside) << c.file.getFullPathName();
    }

    EXPECT_FALSE (isInsideFolder (juce::File ("/home/user/Presets/a"), juce::File()));

    // A path of this many levels overflowed the stack through the toolkit's recursive check
    // (found by fuzzing sample maps).
    juce::String deep ("/home/user/Presets");

    for (int i = 0; i < 50000; ++i)
        deep << "/a";

    EXPECT_TRUE (isInsideFolder (juce::File (deep), folder));
    EXPECT_FALSE (isInsideFolder (juce::File (deep), juce::File ("/elsewhere")));
}
