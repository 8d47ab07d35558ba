/*
 * Tests the file helpers: whether a path lies inside a folder, and whether it names a regular file
 * that can be opened, loaded or parsed as XML or text. The folder check is compared with the
 * toolkit's own answer on ordinary paths. The reading helpers have to refuse a path of another
 * kind at once, since opening something like a FIFO can block.
 */
#include "tools/FileTools.h"
#include "tools/SafeXml.h"
#include "tools/Utf8Text.h"

#include "support/NonRegularFiles.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <thread>
#endif

using tovel::isInsideFolder;

TEST (FileTools, IsInsideFolderAnswersLikeTheToolkitWithoutRecursing)
{
    const juce::File folder ("/home/user/Presets");

    struct Case
    {
        juce::File file;
        bool inside;
    };

    // The folder itself doesn't count as inside, a shared name prefix such as PresetsX isn't
    // enough, and a path that climbs back out with .. is judged by where it ends up.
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

    // Only isInsideFolder is asked here, since isAChildOf would recurse through all 50000 levels.
    EXPECT_TRUE (isInsideFolder (juce::File (deep), folder));
    EXPECT_FALSE (isInsideFolder (juce::File (deep), juce::File ("/elsewhere")));
}

#if ! JUCE_WINDOWS
TEST (FileTools, PathsThatNameNoRegularFileAreRefusedWithoutBlocking)
{
    velmora::test::NonRegularFiles files;

    for (const auto& [name, path] : files.paths())
    {
        // Structured bindings can't be captured by plain name in C++17, hence the copies made in
        // the capture list.
        files.expectReturns (name, [&, name = name, path = path] {
            EXPECT_FALSE (tovel::isRegularFile (path)) << name;
            EXPECT_EQ (tovel::openRegularFile (path), nullptr) << name;

            juce::MemoryBlock bytes;
            EXPECT_FALSE (tovel::loadRegularFile (path, bytes)) << name;
            EXPECT_EQ (bytes.getSize(), 0u) << name;

            EXPECT_FALSE (tovel::SafeXml::parse (path)) << name;
            EXPECT_EQ (tovel::SafeXml::parse (path).error, "no such file") << name;

            juce::String text;
            EXPECT_FALSE (tovel::Utf8Text::loadFile (path, text)) << name;
        });
    }

    // An ordinary file reads as before.
    const auto file = files.folder.getChildFile ("a.xml");
    ASSERT_TRUE (file.replaceWithText ("<A b=\"1\"/>"));
    EXPECT_TRUE (tovel::isRegularFile (file));
    ASSERT_NE (tovel::openRegularFile (file), nullptr);
    juce::MemoryBlock bytes;
    EXPECT_TRUE (tovel::loadRegularFile (file, bytes));
    EXPECT_EQ (bytes.toString(), "<A b=\"1\"/>");
    EXPECT_TRUE (tovel::SafeXml::parse (file));
    juce::String text;
    EXPECT_TRUE (tovel::Utf8Text::loadFile (file, text));
    EXPECT_EQ (text, "<A b=\"1\"/>");
    EXPECT_FALSE (tovel::isRegularFile (files.folder.getChildFile ("missing")));
}

TEST (FileTools, AFileWithoutReadPermissionIsStillAFileThatCannotBeRead)
{
    velmora::test::NonRegularFiles files;
    const auto file = files.folder.getChildFile ("locked.xml");
    ASSERT_TRUE (file.replaceWithText ("<A/>"));
    // Mode 0 takes away read permission but not the directory entry, so the file can still be
    // recognised as regular.
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

    bool regular = false;
    juce::String error;

    // The file-system user id is per thread: as root, an unprivileged one drops the override.
    std::thread ([&] {
        // setfsuid returns the previous id, which is put back below. For an ordinary user the call
        // changes nothing, and mode 0 alone refuses the read.
        const auto previous = ::setfsuid (65534);
        regular = tovel::isRegularFile (file);
        error = tovel::SafeXml::parse (file).error;
        ::setfsuid (static_cast<uid_t> (previous));
    }).join();

    EXPECT_TRUE (regular);
    // A regular file that can't be opened gets its own message, distinct from the one for paths
    // that name no regular file.
    EXPECT_EQ (error, "can't be read");
}
#endif
