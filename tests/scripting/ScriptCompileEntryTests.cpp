// The compile entry around the script: what it keeps across a recompile, what a failure leaves
// behind, the debug rows it rebuilds, and the include resolver as compiled scripts use it.

#include "ProbedScriptProcessor.h"
#include "scripting/engine/TovelSpecialData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
struct CompileEntry : public ::testing::Test
{
    // Declared before the script, which takes its address, so it is built first and destroyed
    // last.
    ControllerWithSettings mc;
    KnobScriptProcessor script { &mc, "Script" };

    // The list of probes grows across compilations of the same script, so tests that compile twice
    // expect the sum of both runs.
    int probesNamed (const juce::String& name) const
    {
        int n = 0;

        for (const auto& p : script.getProbes())
            n += p == name ? 1 : 0;

        return n;
    }

    // Builds the tree of named scripts that includes are looked up in. It has to be set before the
    // compilation that uses it.
    void setExternalScripts (std::initializer_list<std::pair<const char*, const char*>> entries)
    {
        juce::ValueTree scripts ("ExternalScripts");

        for (const auto& [name, content] : entries)
        {
            juce::ValueTree child ("Script");
            child.setProperty ("FileName", name, nullptr);
            child.setProperty ("Content", content, nullptr);
            scripts.appendChild (child, nullptr);
        }

        mc.setExternalScriptData (scripts);
    }
};

// Ends with a line break, so several includes can be joined into one source text.
juce::String includeOf (const juce::String& reference)
{
    return "include(\"" + reference + "\");\n";
}
} // namespace

TEST_F (CompileEntry, AKnobValueSurvivesARecompileThatRecreatesTheKnob)
{
    script.setCode (onInit, "const var knob = addKnob(\"Knob1\");\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());

    auto* content = script.getScriptingContent();
    ASSERT_EQ (content->getNumComponents(), 1);
    // Changes the value behind the script's back: the source never sets it, so only a restore can
    // bring it back after onInit runs again.
    content->getComponentByIndex (0)->setValue (0.7);

    const auto again = compileAndWait (script);

    ASSERT_TRUE (again.r.wasOk()) << again.r.getErrorMessage();
    // The float 0.7 widened to double differs from the double 0.7 by about 1.2e-8, far more than
    // this comparison allows, so the expected value goes through float too.
    EXPECT_EQ (content->getNumComponents(), 1);
    // Kept values come back at single precision, as stored presets hold them.
    EXPECT_DOUBLE_EQ ((double) content->getComponentByIndex (0)->getValue(), (double) 0.7f) << "onInit reset it to 0; the compile entry put back what it had";
    EXPECT_TRUE (content->isInitialised());
    EXPECT_FALSE (content->isAllowedToCreateComponents()) << "closed after onInit";
    EXPECT_FALSE (script.scriptRunning);
}

TEST_F (CompileEntry, AnOnInitErrorClosesTheInterfaceWithoutRestoringTheKeptValues)
{
    script.setCode (onInit, "const var knob = addKnob(\"Knob1\");\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    script.getScriptingContent()->getComponentByIndex (0)->setValue (0.7);

    // The knob is created before the error is raised, so the component exists afterwards and shows
    // its starting value.
    script.setCode (onInit, "const var knob = addKnob(\"Knob1\");\nerr(\"broken\");\n");
    const auto r = compileAndWait (script);

    // On a failure c is the index of the part that failed, here onInit at 0.
    EXPECT_EQ (r.c, 0);
    auto* content = script.getScriptingContent();
    EXPECT_DOUBLE_EQ ((double) content->getComponentByIndex (0)->getValue(), 0.0) << "no restore after a failure";
    EXPECT_TRUE (content->isInitialised()) << "finishInitialisation ran";
    EXPECT_FALSE (content->isAllowedToCreateComponents());
    EXPECT_FALSE (script.scriptRunning);

    // The values kept before the failed run wait for the next compilation that works.
    script.setCode (onInit, "const var knob = addKnob(\"Knob1\");\n");
    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    // The knob stood at 0.0 when this compilation began, so the 0.7 comes from the earlier kept
    // values, which the failed run must not have overwritten.
    EXPECT_DOUBLE_EQ ((double) content->getComponentByIndex (0)->getValue(), (double) 0.7f);
}

TEST_F (CompileEntry, AFailureInTheThirdPartStopsThereAndStillRebuildsTheDebugRows)
{
    script.setCode (onInit, "const var before = 1;\n");
    script.setCode (onNoteOn, "function onNoteOn()\n{\n}\n");
    // The function itself is fine; the error comes from the top-level call after it, which runs
    // while this part is compiled.
    script.setCode (onNoteOff, "function onNoteOff()\n{\n}\nerr(\"third\");\n");
    script.setCode (onController, "function onController()\n{\n}\nprobe(\"never\");\n");

    const auto r = compileAndWait (script);

    // Parts count from 0, so the third one, onNoteOff, gives 2. The probe in the following part
    // shows whether compilation went on.
    EXPECT_EQ (r.c, 2);
    EXPECT_EQ (r.r.getErrorMessage(), script.getLastErrorMessage().getErrorMessage());
    EXPECT_TRUE (r.r.getErrorMessage().contains ("third"));
    EXPECT_EQ (probesNamed ("never"), 0);
    EXPECT_FALSE (script.wasLastCompileOK());

    auto* engine = script.getScriptEngine();
    // An assertion, because the next line reads entry 0.
    ASSERT_GT (engine->getNumDebugObjects(), 0);
    EXPECT_EQ (engine->getDebugInformation (0)->getNameText(), "before") << "the constant of onInit is listed";

    script.setCode (onNoteOff, "function onNoteOff()\n{\n}\n");
    EXPECT_EQ (compileAndWait (script).c, script.getNumSnippets()) << "a success returns the part count";
}

//==============================================================================
TEST_F (CompileEntry, AnAbsoluteFileIsReadOncePerCompilation)
{
    juce::TemporaryFile lib (".js");
    ASSERT_TRUE (lib.getFile().replaceWithText ("probe(\"lib\");\n"));
    const auto path = lib.getFile().getFullPathName();

    // The same path twice in one source: the second include must be skipped, or the probe would be
    // counted twice.
    script.setCode (onInit, includeOf (path) + includeOf (path));

    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    EXPECT_EQ (probesNamed ("lib"), 1);

    ASSERT_TRUE (compileAndWait (script).r.wasOk());
    // One probe from each of the two compilations; what was already included is forgotten in
    // between.
    EXPECT_EQ (probesNamed ("lib"), 2) << "a new compilation reads it again";
}

TEST_F (CompileEntry, CollectionScriptsResolveDeviceNamesAndRunAtEveryInclude)
{
    // The placeholder {DEVICE} in the reference below becomes "Desktop", so "{DEVICE}a.js" finds
    // "Desktopa.js".
    setExternalScripts ({ { "Desktopa.js", "probe(\"device\");\n" }, { "shared.js", "probe(\"shared\");\n" } });

    script.setCode (onInit, includeOf ("{DEVICE}a.js") + includeOf ("shared.js") + includeOf ("shared.js") + includeOf ("missing.js"));
    const auto r = compileAndWait (script);

    EXPECT_TRUE (r.r.wasOk()) << "a missing include is no error: " << r.r.getErrorMessage();
    EXPECT_EQ (probesNamed ("device"), 1);
    EXPECT_EQ (probesNamed ("shared"), 2) << "collection scripts carry no path, so each include reads them again";
}

TEST_F (CompileEntry, IncludingADirectoryOrAnUnreadableFileIncludesNothing)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-include-dir");
    ASSERT_TRUE (dir.createDirectory());

    juce::TemporaryFile locked (".js");
    ASSERT_TRUE (locked.getFile().replaceWithText ("probe(\"locked\");\n"));
    locked.getFile().setReadOnly (true);
    ::chmod (locked.getFile().getFullPathName().toRawUTF8(), 0);

    // A pipe no script can be read from, not even by root: opening it waits for a writer. One
    // comes only if somebody does open it, so a reader never hangs the test.
    juce::TemporaryFile pipe (".js");
    const auto pipePath = pipe.getFile().getFullPathName();
    // TemporaryFile only picks an unused name and creates nothing, which mkfifo needs, as it fails
    // on an existing path.
    ASSERT_EQ (::mkfifo (pipePath.toRawUTF8(), 0600), 0);

    // Atomic because both the writer thread and the test touch them.
    std::atomic<bool> done { false }, pipeWasOpened { false };

    // No ASSERT may stand between here and the join: it would return while the thread is joinable,
    // and destroying such a std::thread terminates the program.
    std::thread writer ([&] {
        while (! done.load())
        {
            // A non-blocking open for writing fails at once while nobody has the pipe open for
            // reading, so a success proves that a reader came.
            if (const int fd = ::open (pipePath.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            {
                const char text[] = "probe(\"pipe\");\n";
                // The terminating zero of the array is left out, so a reader would get plain
                // script text.
                pipeWasOpened = ::write (fd, text, sizeof (text) - 1) > 0;
                ::close (fd);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The probe stands last, so it runs only if all three includes before it were passed over
    // without an error or a hang.
    script.setCode (onInit, includeOf (dir.getFullPathName()) + includeOf (locked.getFile().getFullPathName()) + includeOf (pipePath) + "probe(\"after\");\n");
    const auto r = compileAndWait (script);

    // Must be set before the join, or the writer would loop forever. Once joined, the thread can
    // no longer change pipeWasOpened, so the checks below see its final value.
    done = true;
    writer.join();

    ::chmod (locked.getFile().getFullPathName().toRawUTF8(), 0600);
    dir.deleteRecursively();

    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    EXPECT_EQ (probesNamed ("after"), 1);
    EXPECT_EQ (probesNamed ("pipe"), 0);
    EXPECT_FALSE (pipeWasOpened.load()) << "an include read from the pipe";

    // Root can read anything; only an ordinary user sees the unreadable case.
    if (::geteuid() != 0)
    {
        EXPECT_EQ (probesNamed ("locked"), 0);
    }
}
