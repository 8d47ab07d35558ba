/*
 * Drives the program through run, which takes an argument list and hands back the exit code with
 * the text written to out and err. The tests cover help, rejected arguments, the compare command
 * and failures at run time. Input files are made in a scoped temporary folder, partly by the
 * make-midi command itself, so those steps are asserted before their files are used. The larger
 * tests loop over tables of cases and use SCOPED_TRACE to name the row that failed.
 */
#include "CommandLine.h"
#include "Renderer.h"
#include "RunCommand.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmora::vsthost
{
namespace
{
using test::CommandResult;
using test::run;
} // namespace

TEST (CommandLine, HelpListsEveryCommand)
{
    // Help has to work alone and after a command name, where render would otherwise be short of
    // its three paths.
    for (const auto& args : std::vector<std::vector<std::string>> { { "--help" }, { "render", "--help" } })
    {
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, exitSuccess);

        for (const auto* command : { "info <plugin.so>", "render <plugin.so> <input.mid> <output.wav>", "chunk-roundtrip <plugin.so>",
                                     "compare <a.wav> <b.wav>", "make-midi <out.mid>", "32-bit float" })
            EXPECT_NE (result.out.find (command), std::string::npos) << command;
    }
}

TEST (CommandLine, BadArgumentsPrintUsageAndExitTwo)
{
    // The rows cover a missing or unknown command, too few or too many paths, an option the
    // command does not take, an option without its value, and values that are malformed or out of
    // range. The named files need not exist, because the arguments are refused before any file
    // matters.
    const std::vector<std::vector<std::string>> cases {
        {},
        { "bogus" },
        { "info" },
        { "info", "a.so", "b.so" },
        { "info", "a.so", "--rate", "48000" },
        { "render", "p.so", "in.mid" },
        { "render", "p.so", "in.mid", "out.wav", "--rate" },
        { "render", "p.so", "in.mid", "out.wav", "--rate", "0" },
        { "render", "p.so", "in.mid", "out.wav", "--rate", "48k" },
        { "render", "p.so", "in.mid", "out.wav", "--block", "0" },
        { "render", "p.so", "in.mid", "out.wav", "--block", "1.5" },
        { "render", "p.so", "in.mid", "out.wav", "--tail", "-1" },
        { "render", "p.so", "in.mid", "out.wav", "--tempo", "inf" },
        { "render", "p.so", "in.mid", "out.wav", "--channels", "0" },
        { "render", "p.so", "in.mid", "out.wav", "--midi", "x.mid" },
        { "chunk-roundtrip" },
        { "chunk-roundtrip", "p.so", "--tail", "1" },
        { "compare", "a.wav" },
        { "compare", "a.wav", "b.wav", "c.wav" },
        { "make-midi" },
        { "make-midi", "out.mid" },
        { "make-midi", "out.mid", "60:0:1" },
        { "make-midi", "out.mid", "60:0:1:100", "--tempo", "0" },
    };

    for (const auto& args : cases)
    {
        std::string line;

        for (const auto& a : args)
            line += a + " ";

        SCOPED_TRACE (line);
        const auto result = run (args);
        EXPECT_EQ (result.exitCode, exitBadArguments);
        // Usage goes to err and out stays empty, even for the row with no arguments at all.
        EXPECT_NE (result.err.find ("usage: velmora-vsthost"), std::string::npos);
        EXPECT_TRUE (result.out.empty());
    }
}

TEST (CommandLine, CompareNamesWhereTwoRendersPart)
{
    velmora::test::ScopedTemporaryFolder folder;
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };

    juce::AudioBuffer<float> audio (2, 1000);

    // Channel 1 runs one step ahead of channel 0, so the two hold different data and mixing them
    // up would show.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, std::sin (0.01f * (float) (i + c)));

    writeFloatWav (folder.getChildFile ("a.wav"), audio, 48000.0);
    writeFloatWav (folder.getChildFile ("same.wav"), audio, 48000.0);

    // The two renders part at frame 480 on the right channel, by a single bit there.
    auto changed = audio;
    // One nextafter step is the smallest change a float can hold, so a comparison with a tolerance
    // would miss it.
    changed.setSample (1, 480, std::nextafter (audio.getSample (1, 480), 2.0f));
    // A later and larger difference on the other channel: sin (9.0) is about 0.41, not 0.5. It
    // must raise the count to 2 without displacing frame 480 as the first.
    changed.setSample (0, 900, 0.5f);
    writeFloatWav (folder.getChildFile ("b.wav"), changed, 48000.0);

    const auto same = run ({ "compare", path ("a.wav"), path ("same.wav") });
    EXPECT_EQ (same.exitCode, exitSuccess);
    EXPECT_EQ (same.out, "identical\n");

    const auto differ = run ({ "compare", path ("a.wav"), path ("b.wav") });
    EXPECT_EQ (differ.exitCode, exitFailure);
    // 480 / 48000 gives 0.010000 s. Channels are counted from 0, so the right one is channel 1.
    EXPECT_NE (differ.out.find ("first difference at frame 480 (0.010000 s), channel 1: "), std::string::npos) << differ.out;
    EXPECT_NE (differ.out.find ("; 2 sample(s) differ"), std::string::npos) << differ.out;

    // An unreadable file and a real difference share one exit code; only the text tells them
    // apart.
    const auto missing = run ({ "compare", path ("a.wav"), path ("none.wav") });
    EXPECT_EQ (missing.exitCode, exitFailure);
    EXPECT_NE (missing.err.find ("cannot read the WAV file"), std::string::npos) << missing.err;
}

TEST (CommandLine, FailuresExitOneWithTheReason)
{
    velmora::test::ScopedTemporaryFolder folder;
    const auto path = [&] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };
    // Starts with the MThd tag but has no valid header behind it, so the file is found and then
    // refused.
    folder.getChildFile ("broken.mid").replaceWithText ("MThd garbage");
    ASSERT_EQ (run ({ "make-midi", path ("ok.mid"), "60:0:1:100" }).exitCode, exitSuccess);
    // The note ends at beat 8001, which is 4000.5 s at 120 bpm; the 4002.5 s expected below adds a
    // tail of 2 s.
    ASSERT_EQ (run ({ "make-midi", path ("long.mid"), "60:8000:1:100" }).exitCode, exitSuccess);

    // Some rows have two faults, which pins the order of the checks: with a missing plug-in and a
    // bad MIDI file, the MIDI error is the one reported.
    const struct
    {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        { { "info", path ("missing.so") }, "plug-in not found" },
        { { "render", path ("missing.so"), path ("ok.mid"), path ("out.wav") }, "plug-in not found" },
        { { "render", path ("missing.so"), path ("broken.mid"), path ("out.wav") }, "not a valid standard MIDI file" },
        { { "render", path ("missing.so"), path ("none.mid"), path ("out.wav") }, "MIDI file not found" },
        { { "chunk-roundtrip", path ("missing.so"), "--midi", path ("broken.mid") }, "not a valid standard MIDI file" },
        { { "render", VELMORA_HOST_TEST_PLUGIN, path ("long.mid"), path ("out.wav") }, "the MIDI file plus tail lasts 4002.5 s; renders are limited to 3600 s" },
        { { "render", VELMORA_HOST_TEST_PLUGIN, path ("ok.mid"), path ("out.wav"), "--channels", "3" }, "cannot write 3 channels: the plug-in has 2 output(s)" },
        { { "render", VELMORA_HOST_TEST_PLUGIN, path ("ok.mid"), path ("no/folder/out.wav") }, "cannot write" },
        { { "make-midi", path ("no/such/folder/x.mid"), "60:0:1:100" }, "cannot write" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args[0] + " " + c.message);
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, exitFailure);
        // The message must follow "error: " directly, but more text, such as a path, may come
        // after it.
        EXPECT_NE (result.err.find (std::string ("error: ") + c.message), std::string::npos) << result.err;
    }
}

} // namespace velmora::vsthost
