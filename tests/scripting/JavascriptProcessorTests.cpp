#include "core/controller/GlobalSettingManager.h"
#include "core/controller/TovelSettingsData.h"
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
/** A main controller with settings, as the plug-in processor has them. */
struct ControllerWithSettings : public TestMainController,
                                public GlobalSettingManager
{
    ControllerWithSettings() { setSettingsData (std::make_unique<TovelSettings::Data> (this)); }

    void set (const juce::Identifier& key, const juce::var& value)
    {
        juce::ValueTree entry (key);
        entry.setProperty ("value", value, nullptr);
        getSettingsData()->getRoot().getChild (0).appendChild (entry, nullptr);
    }
};

/** A script MIDI processor whose scripts can call err(text) (throws the text) and probe(name)
    (counts calls per name and remembers the thread). */
struct ProbedScriptProcessor : public JavascriptMidiProcessor
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    void registerApiClasses() override
    {
        engine->registerNativeObject ("err", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                          throw a.arguments[0].toString();
                                      })));

        engine->registerNativeObject ("probe", juce::var (juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                          const juce::ScopedLock sl (probeLock);
                                          probes.add (a.arguments[0].toString());
                                          probeThread = juce::Thread::getCurrentThreadId();
                                          return {};
                                      })));
    }

    juce::StringArray getProbes() const
    {
        const juce::ScopedLock sl (probeLock);
        return probes;
    }

    void setCode (int snippet, const juce::String& code) { getSnippet (snippet)->replaceAllContent (code); }

    void enableCallStack() { callStackEnabled = true; }

    juce::CriticalSection probeLock;
    juce::StringArray probes;
    juce::Thread::ThreadID probeThread = nullptr;
};

enum Snippet
{
    onInit,
    onNoteOn,
    onNoteOff,
    onController,
    onTimer,
    onControl
};

/** The result of a compilation, waited for on the message thread. */
JavascriptProcessor::SnippetResult compileAndWait (JavascriptProcessor& p)
{
    auto result = std::make_shared<JavascriptProcessor::SnippetResult>();
    auto done = std::make_shared<std::atomic<bool>> (false);

    p.compileScript ([result, done] (const JavascriptProcessor::SnippetResult& r) {
        *result = r;
        done->store (true);
    });

    EXPECT_TRUE (pumpUntil ([done] { return done->load(); }));
    return *result;
}

struct ScriptCompilation : public ::testing::Test
{
    ControllerWithSettings mc;
    ProbedScriptProcessor script { &mc, "Script" };
};
} // namespace

TEST_F (ScriptCompilation, AFailureStopsAtItsSnippetAndLaterSnippetsNeverRun)
{
    script.setCode (onInit, "probe(\"init\");\n");
    script.setCode (onNoteOn, "function onNoteOn()\n{\n}\nprobe(\"noteOn\");\n");
    script.setCode (onNoteOff, "function onNoteOff()\n{\n}\nerr(\"broken\");\n");
    script.setCode (onController, "function onController()\n{\n}\nprobe(\"controller\");\n");

    const auto r = compileAndWait (script);

    EXPECT_EQ (r.c, 2);
    EXPECT_EQ (r.r.getErrorMessage(), "onNoteOff() - Line 4, column 5: broken ");
    EXPECT_EQ (script.getLastErrorMessage().getErrorMessage(), r.r.getErrorMessage());
    EXPECT_FALSE (script.wasLastCompileOK());
    EXPECT_EQ (script.getProbes().joinIntoString (" "), "init noteOn");
}

TEST_F (ScriptCompilation, AnAllTemplateScriptRunsOnlyOnInitAndReturnsTheSnippetCount)
{
    script.setCode (onInit, "probe(\"init\");\n");
    script.setCode (onNoteOn, "function onNoteOn()\n{\n    \n}\n\n"); // the template with other whitespace

    const auto r = compileAndWait (script);

    EXPECT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    EXPECT_EQ (r.c, script.getNumSnippets());
    EXPECT_EQ (script.getProbes().joinIntoString (" "), "init");
    EXPECT_TRUE (script.wasLastCompileOK());

    for (int i = onNoteOn; i <= onControl; ++i)
        EXPECT_FALSE (script.getSnippet (i)->isSnippetActive()) << i;
}

TEST_F (ScriptCompilation, TheEngineTimeOutIsTheCompileTimeoutSettingButAtLeastTwoSeconds)
{
    for (const auto& [setting, expected] : { std::pair<double, double> { 0.5, 2.0 }, { 5.0, 5.0 } })
    {
        ControllerWithSettings controller;
        controller.set ("CompileTimeout", setting);
        ProbedScriptProcessor p (&controller, "Script");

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
               ":\t\t\tinner() - Line 3, column 7\t\n"
               ":\t\t\tonInit() - Line 6, column 1\t\n");
}

TEST_F (ScriptCompilation, TheResultArrivesOnTheMessageThreadWhereverTheCompileWasAsked)
{
    script.setCode (onInit, "probe(\"init\");\n");

    std::atomic<bool> done { false };
    std::atomic<bool> onMessageThread { false };

    std::thread caller ([&] {
        script.compileScript ([&] (const JavascriptProcessor::SnippetResult&) {
            onMessageThread.store (isMessageThread());
            done.store (true);
        });
    });

    caller.join();
    ASSERT_TRUE (pumpUntil ([&] { return done.load(); }));
    EXPECT_TRUE (onMessageThread.load());
}

TEST_F (ScriptCompilation, WithAudioRunningTheCompilationRunsOnTheScriptingThreadWithTheAudioSuspended)
{
    SimulatedEngineLoop engineLoop (mc);
    script.setCode (onInit, "probe(\"init\");\n");

    const auto r = compileAndWait (script);

    EXPECT_TRUE (r.r.wasOk());
    EXPECT_EQ (script.probeThread, mc.getJavascriptThreadPool().getThreadId());
    EXPECT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().getNumTickets() == 0; }));
}

//==============================================================================
TEST_F (ScriptCompilation, ParsingWithoutACallbackMarkerFailsWithTheInvalidScriptMessage)
{
    ScriptedUserInteraction user;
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

    EXPECT_EQ (script.resolveIncludeStatements (text, included), "var fromLib = 1;\nvar a;\n\n");
    EXPECT_EQ (included, juce::StringArray ({ "lib.js" }));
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
    ASSERT_TRUE (source.getFile().replaceWithText (merged, false, false, nullptr));

    juce::String base64;
    ASSERT_EQ (runProgram ({ sh, "-c", "gzip -9 -c '" + source.getFile().getFullPathName() + "' | base64" }, base64), 0) << base64;

    ProbedScriptProcessor copy (&mc, "Copy");
    ASSERT_TRUE (copy.parseCompressedScript (base64));
    EXPECT_EQ (copy.getSnippet (onInit)->getAllContent(), "var a = 1;\n");
    EXPECT_TRUE (copy.getSnippet (onControl)->getAllContent().startsWith ("function onControl(number, value)"));

    // Damaged input leaves the snippets as they are.
    const auto broken = base64.substring (0, base64.length() / 2) + "AAAA";

    for (const auto& bad : { juce::String ("not base64!"), juce::String ("AAAA"), broken, juce::String() })
    {
        EXPECT_FALSE (copy.parseCompressedScript (bad)) << bad;
        EXPECT_EQ (copy.getSnippet (onInit)->getAllContent(), "var a = 1;\n");
    }
}
