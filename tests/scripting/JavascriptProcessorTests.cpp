/*
 * Compiles scripts made of several callback snippets and checks the outcome: the result code, the
 * exact error text, which snippets ran, the timeout and the thread involved. The tests share a
 * fixture with one controller and one processor; they store code with setCode, compile through
 * compileAndWait and then compare the returned result with what the processor has recorded. Calls
 * to probe inside the scripts leave a trace that shows which top-level code was executed and in
 * what order. The later tests skip compiling and check the text side: merging snippets into one
 * script, splitting it again, resolving includes and unpacking a compressed script.
 */
#include "ProbedScriptProcessor.h"
#include "core/threading/KillStateHandler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"

#include <atomic>

using namespace velmora::test;
using namespace tovel;

namespace
{
struct ScriptCompilation : public ::testing::Test
{
    // Declared before the processor, which takes its address, so the controller is built first and
    // destroyed last.
    ControllerWithSettings mc;
    ProbedScriptProcessor script { &mc, "Script" };
};
} // namespace

TEST_F (ScriptCompilation, AFailureStopsAtItsSnippetAndLaterSnippetsNeverRun)
{
    // The probe calls stand outside the function bodies, so they run while the snippet is compiled
    // and not when a note arrives.
    script.setCode (onInit, "probe(\"init\");\n");
    script.setCode (onNoteOn, "function onNoteOn()\n{\n}\nprobe(\"noteOn\");\n");
    script.setCode (onNoteOff, "function onNoteOff()\n{\n}\nerr(\"broken\");\n");
    script.setCode (onController, "function onController()\n{\n}\nprobe(\"controller\");\n");

    const auto r = compileAndWait (script);

    // With onInit counted as 0 and onNoteOn as 1, the code 2 names the snippet that failed. On
    // success the same field holds the number of snippets instead.
    EXPECT_EQ (r.c, 2);
    // The fourth line is err("broken"); and column 5 is the opening quote of its argument, not the
    // start of the call. The space at the end belongs to the message.
    EXPECT_EQ (r.r.getErrorMessage(), "onNoteOff() - Line 4, column 5: broken ");
    EXPECT_EQ (script.getLastErrorMessage().getErrorMessage(), r.r.getErrorMessage());
    EXPECT_FALSE (script.wasLastCompileOK());
    EXPECT_EQ (script.getProbes().joinIntoString (" "), "init noteOn");

    // Back to templates only: nothing runs, and the old failure is gone.
    for (int i = 0; i < script.getNumSnippets(); ++i)
        script.setCode (i, script.getSnippet (i)->getTemplateText());

    // A compile without any probe or error must still overwrite the stored error; otherwise the
    // processor would keep reporting the failure from the first half of the test.
    const auto again = compileAndWait (script);
    EXPECT_TRUE (again.r.wasOk());
    EXPECT_TRUE (script.getLastErrorMessage().wasOk());
    EXPECT_TRUE (script.wasLastCompileOK());
}

TEST_F (ScriptCompilation, AnAllTemplateScriptRunsOnlyOnInitAndReturnsTheSnippetCount)
{
    script.setCode (onInit, "probe(\"init\");\n");
    script.setCode (onNoteOn, "function onNoteOn()\n{\n    \n}\n\n"); // the template with other whitespace

    const auto r = compileAndWait (script);

    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    // A success returns the snippet count, a value that no failing snippet can have as its index.
    EXPECT_EQ (r.c, script.getNumSnippets());
    EXPECT_EQ (script.getProbes().joinIntoString (" "), "init");
    EXPECT_TRUE (script.wasLastCompileOK());

    // onInit is left out because it holds real code. The others must be inactive, onNoteOn
    // included, although its text differs from its template in blank space.
    for (int i = onNoteOn; i <= onControl; ++i)
        EXPECT_FALSE (script.getSnippet (i)->isSnippetActive()) << i;
}

TEST_F (ScriptCompilation, TheEngineTimeOutIsTheCompileTimeoutSettingButAtLeastTwoSeconds)
{
    // The setting 0.5 lies below the floor and gives 2.0, while 5.0 passes through unchanged. The
    // first element spells out its type so that the braced list can be deduced.
    for (const auto& [setting, expected] : { std::pair<double, double> { 0.5, 2.0 }, { 5.0, 5.0 } })
    {
        ControllerWithSettings controller;
        controller.set ("CompileTimeout", setting);
        ProbedScriptProcessor p (&controller, "Script");

        // The timeout is read from the script engine, so a compile comes first and the setting has
        // to be in place before it.
        compileAndWait (p);
        EXPECT_DOUBLE_EQ (p.getScriptEngine()->getRootObject()->timeoutSeconds.load(), expected) << setting;
    }
}

TEST_F (ScriptCompilation, ErrorTextsAreByteExact)
{
    script.setCode (onNoteOn, "function onNoteOn()\n{}\nerr(\"msg\");\n");
    EXPECT_EQ (compileAndWait (script).r.getErrorMessage(), "onNoteOn() - Line 3, column 5: msg ");

    ProbedScriptProcessor traced (&mc, "Traced");
    traced.enableCallStack();
    traced.setCode (onInit, "inline function inner()\n{\n  err(\"deep\");\n}\n\ninner();\n");

    EXPECT_EQ (compileAndWait (traced).r.getErrorMessage(),
               "deep \n"
               ":\t\t\tinner() - Line 3, column 7\n"
               ":\t\t\tonInit() - Line 6, column 1\n");
}

TEST_F (ScriptCompilation, TheResultArrivesOnTheMessageThreadWhereverTheCompileWasAsked)
{
    script.setCode (onInit, "probe(\"init\");\n");

    // The flags are atomic because the callback may be run by a different thread than the one that
    // reads them.
    std::atomic<bool> done { false };
    std::atomic<bool> onMessageThread { false };

    std::thread caller ([&] {
        // done is stored last, so once the waiting loop sees it, onMessageThread already has its
        // final value.
        script.compileScript ([&] (const JavascriptProcessor::SnippetResult&) {
            onMessageThread.store (isMessageThread());
            done.store (true);
        });
    });

    // This join blocks the message thread, so compileScript must return without waiting for that
    // thread; a blocking version would hang here. The result can only be delivered by the pumping
    // that follows.
    caller.join();
    ASSERT_TRUE (pumpUntil ([&] { return done.load(); }));
    EXPECT_TRUE (onMessageThread.load());
}

TEST_F (ScriptCompilation, WithAudioRunningTheCompilationRunsOnTheScriptingThreadWithTheAudioSuspended)
{
    // The loop keeps the engine alive for the whole test, which makes the compile go through the
    // scripting thread instead of running in the caller.
    SimulatedEngineLoop engineLoop (mc);
    script.setCode (onInit, "probe(\"init\");\n");

    const auto r = compileAndWait (script);

    EXPECT_TRUE (r.r.wasOk());
    EXPECT_EQ (script.getProbeThread(), mc.getJavascriptThreadPool().getThreadId());
    // The ticket that suspends the audio may be returned shortly after the result has arrived, so
    // the count is polled. A ticket that stayed behind would keep the audio suspended.
    EXPECT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().getNumTickets() == 0; }));
}

//==============================================================================
TEST_F (ScriptCompilation, ParsingWithoutACallbackMarkerFailsWithTheInvalidScriptMessage)
{
    ScriptedUserInteraction user;
    // All the callback functions except onNoteOff are in this text, so the error must name that
    // one. The name in the message keeps its opening parenthesis because the search looks for the
    // marker with it.
    const juce::String text = "var a;\nfunction onNoteOn()\n{\n}\nfunction onController()\n{\n}\nfunction onTimer()\n{\n}\nfunction onControl(number, value)\n{\n}\n";

    EXPECT_FALSE (script.parseSnippetsFromString (text));

    ASSERT_EQ (user.requests.size(), 1u);
    EXPECT_EQ (user.requests[0].title, "Invalid script");
    EXPECT_EQ (user.requests[0].message, "The script you are trying to load is not a valid TOVEL script file.\nThe callback function onNoteOff( is not defined.");
    EXPECT_EQ (user.requests[0].iconKind, 3);
}

TEST_F (ScriptCompilation, MergeThenParseGivesBackTheSnippets)
{
    script.setCode (onInit, "var a = 1;\n");
    script.setCode (onNoteOn, "function onNoteOn()\n{\n  a = 2;\n}\n");
    script.setCode (onControl, "function onControl(number, value)\n{\n  a = value;\n}\n");

    // Nothing is compiled in this test, so the active flags are brought up to date by hand before
    // they are compared.
    for (int i = 0; i < script.getNumSnippets(); ++i)
        script.getSnippet (i)->checkIfScriptActive();

    juce::String merged;
    script.mergeCallbacksToScript (merged);

    ProbedScriptProcessor copy (&mc, "Copy");
    ASSERT_TRUE (copy.parseSnippetsFromString (merged, true));

    for (int i = 0; i < script.getNumSnippets(); ++i)
    {
        copy.getSnippet (i)->checkIfScriptActive();
        EXPECT_EQ (copy.getSnippet (i)->getSnippetAsFunction(), script.getSnippet (i)->getSnippetAsFunction()) << i;
        EXPECT_EQ (copy.getSnippet (i)->isSnippetActive(), script.getSnippet (i)->isSnippetActive()) << i;
    }

    // The snippet must begin exactly at its function, with nothing left over from the snippet that
    // stands before it in the merged text.
    EXPECT_TRUE (copy.getSnippet (onNoteOn)->getAllContent().startsWith ("function onNoteOn("));
}

TEST_F (ScriptCompilation, AFileIncludedTwiceIsInsertedOnce)
{
    juce::ValueTree scripts ("ExternalScripts");
    juce::ValueTree lib ("Script");
    lib.setProperty ("FileName", "lib.js", nullptr);
    lib.setProperty ("Content", "var fromLib = 1;", nullptr);
    scripts.appendChild (lib, nullptr);
    mc.setExternalScriptData (scripts);

    juce::StringArray included;
    const juce::String text = "include(\"lib.js\");\nvar a;\ninclude(\"lib.js\");\n";

    // The statement is replaced up to and including its semicolon. The second one becomes an empty
    // string, but its line break stays, hence the two line breaks at the end.
    EXPECT_EQ (script.resolveIncludeStatements (text, included), "var fromLib = 1;\nvar a;\n\n");
    EXPECT_EQ (included, juce::StringArray ({ "lib.js" }));
}

TEST_F (ScriptCompilation, IncludeStatementsHaveOneExactForm)
{
    juce::ValueTree scripts ("ExternalScripts");

    for (const auto& [name, content] : { std::pair<const char*, const char*> { "lib.js", "A" }, { "my lib.js", "B" } })
    {
        juce::ValueTree lib ("Script");
        lib.setProperty ("FileName", name, nullptr);
        lib.setProperty ("Content", content, nullptr);
        scripts.appendChild (lib, nullptr);
    }

    mc.setExternalScriptData (scripts);

    // A name of 300000 characters (no statement): the search once recursed per character.
    const auto longName = "include(\"" + juce::String::repeatedString ("a", 300000) + ".js\"\n";

    // A statement is recognised only with the quoted name, the .js ending, the closing parenthesis
    // and the semicolon; text that falls short of this is passed through unchanged. In the nested
    // case the outer include( is plain text, and the search still finds the inner statement,
    // giving include(A.
    const std::pair<juce::String, juce::String> cases[] = {
        { "x include(\"my lib.js\");y", "x By" },
        { "include(\"lib.js\");include(\"lib.js\");", "A" },
        { "include(\"lib\");", "include(\"lib\");" },
        { "include(\"lib.js\")", "include(\"lib.js\")" },
        { "include(\"a.b.js\");", "include(\"a.b.js\");" },
        { "include(\".js\");", "include(\".js\");" },
        { "include(include(\"lib.js\");", "include(A" },
        { longName, longName },
    };

    for (const auto& [text, expected] : cases)
    {
        // A new list for each case, since a name already in it is replaced by nothing: with a
        // shared list, lib.js would be inserted in the first case that uses it and vanish from the
        // later ones.
        juce::StringArray included;
        EXPECT_EQ (script.resolveIncludeStatements (text, included), expected) << text.substring (0, 40);
    }
}

TEST_F (ScriptCompilation, ACompressedScriptMadeWithGzipAndBase64Parses)
{
    VELMORA_REQUIRE_PROGRAM (sh, "sh", "dash");

    script.setCode (onInit, "var a = 1;\n");
    script.setCode (onControl, "function onControl(number, value)\n{\n  a = value;\n}\n");

    for (int i = 0; i < script.getNumSnippets(); ++i)
        script.getSnippet (i)->checkIfScriptActive();

    juce::String merged;
    script.mergeCallbacksToScript (merged);

    juce::TemporaryFile source;
    // Written without a byte order mark and without changing line endings, so that the unpacked
    // text can equal the snippets byte for byte.
    ASSERT_TRUE (source.getFile().replaceWithText (merged, false, false, nullptr));

    juce::String base64;
    // The shell reports the exit code of base64, the last program in the pipe. Its output ends
    // with a line break, which the parser has to accept.
    ASSERT_EQ (runProgram ({ sh, "-c", "gzip -9 -c '" + source.getFile().getFullPathName() + "' | base64" }, base64), 0) << base64;

    ProbedScriptProcessor copy (&mc, "Copy");
    ASSERT_TRUE (copy.parseCompressedScript (base64));
    EXPECT_EQ (copy.getSnippet (onInit)->getAllContent(), "var a = 1;\n");
    EXPECT_TRUE (copy.getSnippet (onControl)->getAllContent().startsWith ("function onControl(number, value)"));

    // Damaged input leaves the snippets as they are: cut-off data, and well-formed gzip holding
    // text that is not UTF-8.
    const auto broken = base64.substring (0, base64.length() / 2) + "AAAA";

    juce::String notUtf8;
    ASSERT_EQ (runProgram ({ sh, "-c", "printf '\\375\\375/////\\375' | gzip -9 -c | base64" }, notUtf8), 0) << notUtf8;

    // The same copy is used for all of these, so a bad input that changed a snippet would show at
    // once. AAAA is valid Base64 but decodes to three zero bytes, which are no gzip data, and the
    // empty text is refused as well.
    for (const auto& bad : { juce::String ("not base64!"), juce::String ("AAAA"), broken, juce::String(), notUtf8 })
    {
        EXPECT_FALSE (copy.parseCompressedScript (bad)) << bad;
        EXPECT_EQ (copy.getSnippet (onInit)->getAllContent(), "var a = 1;\n");
    }
}
