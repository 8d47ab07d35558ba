/*
 * Drives the script-facing Engine object against a live script processor and checks results
 * through the script engine, the controller's state, files on disk and recorded probes. Apart from
 * the test on non-regular files, a test first compiles its onInit code and then either evaluates
 * expressions under the script lock or calls the Engine object directly. Work that is posted to
 * another thread needs a simulated engine loop or a pumped message queue before its result can be
 * checked. The real-time tests run onNoteOn on an audio worker thread and count allocations and
 * lock waits there.
 */
#include "ApiMethodCall.h"
#include "AudioWorker.h"
#include "ProbedScriptProcessor.h"
#include "ScriptInRootFixture.h"
#include "core/controller/MacroManager.h"
#include "core/controller/UserPresetHandler.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "support/AllocationGuard.h"
#include "support/ExternalTools.h"
#include "support/FileSizeLimit.h"
#include "support/NonRegularFiles.h"
#include "support/ScriptedUserInteraction.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <csignal>
#include <set>
#include <thread>

#include <sys/resource.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** A script MIDI processor in the root's MIDI chain at 44.1 kHz and 120 bpm; its onInit is set
    per test and the Engine object is reached through the script or directly. */
struct EngineApi : public ScriptInRootFixture
{

    // Hands back the compile result without asserting on it, so a test can also look at an
    // expected error. An empty onNoteOnBody leaves the onNoteOn code as it is; otherwise the
    // caller passes bare statements and the function header is wrapped around them here.
    juce::Result compile (const juce::String& onInitCode, const juce::String& onNoteOnBody = {})
    {
        script->setCode (onInit, onInitCode);

        if (onNoteOnBody.isNotEmpty())
            script->setCode (onNoteOn, "function onNoteOn()\n{\n" + onNoteOnBody + "\n}\n");

        return compileAndWait (*script).r;
    }

    /** The value of an expression in the script's engine, read under the script lock. */
    juce::var evaluate (const juce::String& expression)
    {
        // Held until the return value is built, so the expression cannot interleave with other
        // code that takes the script lock. Tests call this while the scripting thread is running
        // callbacks.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        return script->getScriptEngine()->evaluate (expression);
    }

    // Direct calls bypass the script parser and take no script lock here, which lets a test call
    // from a thread of its own and pass native argument types.
    ScriptingApi::Engine& engine() { return *script->getEngineObject(); }
};

/** An undoable step that remembers the thread that undid or redid it. */
struct ThreadRecordingAction : public juce::UndoableAction
{
    // The counter is borrowed, so it must be alive whenever the undo manager performs or undoes
    // this action.
    explicit ThreadRecordingAction (std::atomic<int>& v) : value (v) {}

    // The undo manager calls this for the first run and again for a redo, so a redo takes the
    // counter from 0 back to 1.
    bool perform() override
    {
        ++value;
        thread = juce::Thread::getCurrentThreadId();
        // A false result would keep the action out of the undo history, and there would be nothing
        // to undo later.
        return true;
    }

    bool undo() override
    {
        --value;
        thread = juce::Thread::getCurrentThreadId();
        return true;
    }

    std::atomic<int>& value;
    // Static because the undo manager owns the action and the test keeps no pointer to it. All
    // instances share it, so a test has to clear it between two steps it wants to tell apart.
    static inline std::atomic<juce::Thread::ThreadID> thread { nullptr };
};

/** Exit code of python3 running the code with the argument; skips when python3 is missing. */
int runPython (const juce::StringArray& arguments, juce::String& output)
{
    const auto python = findProgram ("python3");

    // The value -2 marks a missing interpreter for the caller, which decides what to do: the
    // system time test skips itself, the JSON test just leaves out its extra check.
    if (python.isEmpty())
        return -2;

    juce::StringArray args { python };
    args.addArray (arguments);
    return runProgram (args, output);
}
} // namespace

//==============================================================================
TEST_F (EngineApi, ConversionsAndFactsGiveTheirValues)
{
    ASSERT_TRUE (compile ("").wasOk());

    struct Case
    {
        const char* expression;
        juce::var expected;
    };

    // At 120 bpm a quarter note lasts 500 ms, which is 22050 samples at 44.1 kHz, so 44100 samples
    // are 2 quarters and 2 quarters are 1000 ms. A tempo of 0 gives the same 22050. At 0.001 bpm a
    // quarter lasts 60000 s, or 2646000000 samples, which is more than an int holds. A pitch ratio
    // of 2 comes back as 1200, whereas the reverse call takes 12 for that octave. Note 60 is C3,
    // so 127 is G8, and "H2" is no note name and gives -1.
    const Case cases[] = {
        { "Engine.getSemitonesFromPitchRatio(2)", 1200 },
        { "Engine.getPitchRatioFromSemitones(12)", 2 },
        { "Engine.getMidiNoteName(60)", "C3" },
        { "Engine.getMidiNoteFromName(\"G8\")", 127 },
        { "Engine.getMidiNoteFromName(\"H2\")", -1 },
        { "Engine.getMilliSecondsForTempo(5)", 500 },
        { "Engine.getMilliSecondsForTempo(19)", 500 },
        { "Engine.getSamplesForQuarterBeats(1)", 22050 },
        { "Engine.getSamplesForQuarterBeatsWithTempo(1, 0)", 22050 },
        { "Engine.getQuarterBeatsForSamples(44100)", 2 },
        { "Engine.getMilliSecondsForQuarterBeats(2)", 1000 },
        { "Engine.getDecibelsForGainFactor(0)", -100 },
        { "Engine.getGainFactorForDecibels(-100)", 0 },
        { "Engine.getFrequencyForMidiNoteNumber(69)", 440 },
        { "Engine.getControlRateDownsamplingFactor()", 8 },
        { "Engine.getDeviceResolution()", juce::Array<juce::var> { 0, 0, 1024, 768 } },
        { "Engine.getMacroName(9)", "Undefined" },
        { "Engine.getMacroName(0)", "Undefined" },
        { "Engine.getOS()", "LINUX" },
        { "Engine.getSampleRate()", 44100 },
        { "Engine.doubleToString(3.14159, 2)", "3.14" },
        { "Engine.doubleToString(2.5, 0)", "3" },
        // A tempo so slow that a quarter note is beyond the int range saturates, not wraps.
        { "Engine.getSamplesForQuarterBeatsWithTempo(1, 0.001)", 2147483647 },
        { "Engine.getFrequencyForMidiNoteNumber(-2147483648)", 0 },
    };

    for (const auto& c : cases)
    {
        const auto result = evaluate (c.expression);

        // Texts and arrays are compared by their JSON form. Numbers are compared as doubles with a
        // tolerance, so an expected int 2 also accepts a result of 2.0.
        if (c.expected.isString() || c.expected.isArray())
            EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (c.expected, true)) << c.expression;
        else
            EXPECT_NEAR ((double) result, (double) c.expected, 1e-9) << c.expression << " gave " << result.toString();
    }
}

// Two tempos are kept apart: the fixed tempo is clipped to 280, while the current tempo that
// scripts read back stays at the 500 that was asked for.
TEST_F (EngineApi, SetHostBpmOverridesWithinTheRangeAndZeroFollowsTheHostAgain)
{
    ASSERT_TRUE (compile ("").wasOk());

    evaluate ("Engine.setHostBpm(500)");
    EXPECT_EQ (mc.getFixedTempo(), 280.0);
    EXPECT_EQ (mc.getCurrentBpm(), 500.0);
    EXPECT_EQ ((double) evaluate ("Engine.getHostBpm()"), 500.0);

    // Zero is no tempo but the way to drop the override. The fixed tempo then reads -1 and the
    // current one equals the host's again.
    evaluate ("Engine.setHostBpm(0)");
    EXPECT_EQ (mc.getFixedTempo(), -1.0);
    EXPECT_EQ (mc.getCurrentBpm(), mc.getHostTempo());
}

TEST_F (EngineApi, SystemTimeIsIsoTextWithAndWithoutDividers)
{
    ASSERT_TRUE (compile ("").wasOk());

    for (const bool dividers : { true, false })
    {
        const auto text = engine().getSystemTime (dividers);
        juce::String output;
        // Python acts as an independent reader: fromisoformat raises on text it cannot parse,
        // which makes the exit code non-zero. The text travels as an argument, so it needs no
        // quoting inside the Python code.
        const int code = runPython ({ "-c", "import datetime, sys; datetime.datetime.fromisoformat(sys.argv[1])", text }, output);

        if (code == -2)
            GTEST_SKIP() << "python3 is not installed";

        EXPECT_EQ (code, 0) << text << ": " << output;
        // Only a '-' and a ':' together count as divided, so the short form may still contain one
        // of them.
        EXPECT_EQ (text.containsChar ('-') && text.containsChar (':'), dividers) << text;
    }
}

TEST_F (EngineApi, SortWithFunctionSortsStablyAndRefusesWhatItCannotSort)
{
    // The keys of "keyed" are 1, 0, 1, 0, so a stable sort must give the i values 1, 3, 0, 2. The
    // comparison for "wild" ignores its arguments and cycles through 0, 1 and -1 as n counts up,
    // which describes no consistent order.
    ASSERT_TRUE (compile ("const var numbers = [3, 1, 2];"
                          "const var sorted = Engine.sortWithFunction(numbers, function(a, b) { return a - b; });"
                          "const var keyed = [{k: 1, i: 0}, {k: 0, i: 1}, {k: 1, i: 2}, {k: 0, i: 3}];"
                          "Engine.sortWithFunction(keyed, function(a, b) { return a.k - b.k; });"
                          "const var order = [keyed[0].i, keyed[1].i, keyed[2].i, keyed[3].i];"
                          "const var untouched = [3, 1, 2];"
                          "const var refused = Engine.sortWithFunction(untouched, 5);"
                          "const var notAnArray = Engine.sortWithFunction(5, function(a, b) { return a - b; });"
                          "reg n = 0;"
                          "reg k = 0;"
                          "const var many = [];"
                          "for (k = 0; k < 200; k++) many.push(k % 17);"
                          "const var wild = Engine.sortWithFunction(many, function(a, b) { n++; return (n % 3) - 1; });"
                          "const var throwing = [3, 1, 2];")
                     .wasOk());

    // The sort works in place and the call returns a bool, so the test reads the array that was
    // passed in.
    EXPECT_EQ (juce::JSON::toString (evaluate ("numbers"), true), "[1, 2, 3]");
    EXPECT_TRUE ((bool) evaluate ("sorted"));
    EXPECT_EQ (juce::JSON::toString (evaluate ("order"), true), "[1, 3, 0, 2]");
    EXPECT_FALSE ((bool) evaluate ("refused"));
    EXPECT_FALSE ((bool) evaluate ("notAnArray"));
    EXPECT_EQ (juce::JSON::toString (evaluate ("untouched"), true), "[3, 1, 2]");

    // A comparison that answers at random still sorts every element into the array.
    EXPECT_TRUE ((bool) evaluate ("wild"));
    const auto many = evaluate ("many");
    ASSERT_TRUE (many.isArray());
    // Size and sum together reveal an element that was dropped or written over another, without
    // assuming any order. The 200 values are 11 full runs of 0 to 16 (11 * 136 = 1496) plus 0 to
    // 12 (78), so the sum is 1574.
    EXPECT_EQ (many.size(), 200);
    int sum = 0;

    for (const auto& v : *many.getArray())
        sum += (int) v;

    EXPECT_EQ (sum, [] { int s = 0; for (int i = 0; i < 200; ++i) s += i % 17; return s; }());

    // A comparison's answer converts to an int as the language converts: huge ones keep their
    // sign, NaN is 0 (equal keys).
    ASSERT_TRUE (compile ("const var huge = [3, 1, 2];"
                          "Engine.sortWithFunction(huge, function(a, b) { return (a - b) * 1e300; });"
                          "const var nan = [3, 1, 2];"
                          "Engine.sortWithFunction(nan, function(a, b) { return Math.sqrt(-1); });"
                          "const var throwing = [3, 1, 2];")
                     .wasOk());
    EXPECT_EQ (juce::JSON::toString (evaluate ("huge"), true), "[1, 2, 3]");
    // With every pair equal, stability alone fixes the result, so the array keeps its order.
    EXPECT_EQ (juce::JSON::toString (evaluate ("nan"), true), "[3, 1, 2]");

    // A comparison that throws ends the call as a script error and leaves the array whole.
    EXPECT_ANY_THROW (evaluate ("Engine.sortWithFunction(throwing, function(a, b) { if (a == 2 || b == 2) err(\"boom\"); return a - b; })"));
    // Comparing 3 with 1 raises no error, so a sort that wrote its steps straight into the array
    // could have left [1, 3, 2]. The untouched order shows that nothing half-sorted reaches the
    // script.
    EXPECT_EQ (juce::JSON::toString (evaluate ("throwing"), true), "[3, 1, 2]");
}

TEST_F (EngineApi, UserPresetListAndJsonFiles)
{
    ASSERT_TRUE (compile ("").wasOk());
    const auto folder = ScriptingApi::Engine::getUserPresetFolder();
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Sub/A.preset").replaceWithText ("<Preset/>"));

    // An entry is the path relative to the preset folder without its extension, so Sub/A.preset is
    // listed as "Sub/A". The same text names the preset when it is loaded further down.
    const auto list = evaluate ("Engine.getUserPresetList()");
    ASSERT_TRUE (list.isArray());
    EXPECT_TRUE (list.getArray()->contains ("Sub/A")) << juce::JSON::toString (list, true);

    // Links back up the tree are listed once, not followed for ever.
    const auto loop = folder.getChildFile ("Loop");
    ASSERT_TRUE (loop.createDirectory());
    // Both links point at the preset folder itself. A walk that followed them would find two new
    // branches at every level, so its work would double with the depth and overrun the time limit
    // below.
    ASSERT_TRUE (folder.createSymbolicLink (loop.getChildFile ("up1"), true));
    ASSERT_TRUE (folder.createSymbolicLink (loop.getChildFile ("up2"), true));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (evaluate ("Engine.getUserPresetList()").getArray()->contains ("Sub/A"));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    // False keeps the delete from following the links. They lead back to the preset folder, and
    // Sub/A in it is still needed for the load below.
    loop.deleteRecursively (false);

    // The host restores its state before the audio runs: a script's load then waits for nobody.
    ASSERT_FALSE (mc.getKillStateHandler().isAudioRunning());
    const auto before = mc.getUserPresetHandler().getCurrentlyLoadedFile();
    evaluate ("Engine.loadUserPreset(\"Sub/A\")");
    // Queued messages run before the check, so a load that was merely postponed would show up as
    // well.
    dispatchPendingMessages();
    EXPECT_EQ (mc.getUserPresetHandler().getCurrentlyLoadedFile(), before);

    evaluate ("Engine.dumpAsJSON({\"a\": [1, 2]}, \"a.json\")");
    // A bare file name is resolved against the user preset folder.
    const auto file = folder.getChildFile ("a.json");
    ASSERT_TRUE (file.existsAsFile());

    juce::String output;
    const int code = runPython ({ "-m", "json.tool", file.getFullPathName() }, output);

    if (code != -2)
    {
        EXPECT_EQ (code, 0) << output;
    }

    // Reading the file back compares the whole round trip, and this check runs even when python3
    // is missing.
    EXPECT_EQ (juce::JSON::toString (evaluate ("Engine.loadFromJSON(\"a.json\")"), true), "{\"a\": [1, 2]}");

    // Only objects are written; a file that holds no JSON reads as void.
    evaluate ("Engine.dumpAsJSON(5, \"b.json\")");
    EXPECT_FALSE (folder.getChildFile ("b.json").exists());
    ASSERT_TRUE (folder.getChildFile ("c.json").replaceWithText ("{ not json"));
    EXPECT_TRUE (evaluate ("Engine.loadFromJSON(\"c.json\")").isVoid());
    // Broken text and a missing file give the same void, so a script cannot tell the two apart by
    // the result.
    EXPECT_TRUE (evaluate ("Engine.loadFromJSON(\"missing.json\")").isVoid());
}

#if ! JUCE_WINDOWS
// Calls the Engine object without compiling anything first, since no script code is involved.
TEST_F (EngineApi, AJsonPathThatNamesNoRegularFileReadsAsVoidWithoutBlocking)
{
    NonRegularFiles files;

    // The lambda takes name and path through init-captures, because capturing a structured binding
    // by its plain name is not portable.
    for (const auto& [name, path] : files.paths())
        files.expectReturns (name, [&, name = name, path = path] { EXPECT_TRUE (engine().loadFromJSON (path.getFullPathName()).isVoid()) << name; });
}
#endif

TEST_F (EngineApi, JsonFilesSurviveWhatCannotBeWrittenOrRead)
{
    // The loop appends 10 characters 1000 times, so "big" holds 10000 characters and cannot fit
    // under the 4096-byte limit set below.
    ASSERT_TRUE (compile ("const var cyclic = {\"a\": 1};"
                          "cyclic.self = cyclic;"
                          "reg i = 0;"
                          "const var big = {\"text\": \"\"};"
                          "for (i = 0; i < 1000; i++) big.text += \"0123456789\";")
                     .wasOk());
    // Asking the engine where it would put a file keeps this test in step with the folder that
    // dumpAsJSON uses.
    const auto folder = engine().getJsonFile ("x.json").getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("old.json");
    ASSERT_TRUE (file.replaceWithText ("{\"old\": true}"));

    // An object that holds itself has no JSON text: nothing is written.
    evaluate ("Engine.dumpAsJSON(cyclic, \"old.json\")");
    // The old text must survive in full, so a failed conversion has to be noticed before the
    // existing file is opened for writing.
    EXPECT_EQ (file.loadFileAsString(), "{\"old\": true}");
    evaluate ("cyclic.self = 0"); // the cycle would keep the object alive for ever

    // A disk that takes only part of the text keeps the old file.
    {
        // The limit is confined to this block because later steps need normal writes again; the
        // bracket file at the end alone takes 200000 bytes.
        const velmora::test::ScopedFileSizeLimit limit (4096);
        evaluate ("Engine.dumpAsJSON(big, \"old.json\")");
    }
    EXPECT_EQ (file.loadFileAsString(), "{\"old\": true}");
    // The pattern matches old.json and also anything named after it, so a count of 1 means that
    // the target is there and no partial file lies beside it.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*old*").size(), 1) << "no cut temporary file stays";

    // A name that is the folder itself writes nothing over it.
    ASSERT_TRUE (file.deleteFile());
    evaluate ("Engine.dumpAsJSON({\"a\": 1}, \"\")");
    EXPECT_TRUE (folder.isDirectory());

    // A file of brackets nested far deeper than any value reads as void.
    ASSERT_TRUE (folder.getChildFile ("deep.json").replaceWithText (juce::String::repeatedString ("[", 200000)));
    // A parser that called itself for each of the 200000 open brackets would exhaust its stack, so
    // the nesting has to be cut off at some depth.
    EXPECT_TRUE (evaluate ("Engine.loadFromJSON(\"deep.json\")").isVoid());
}

TEST_F (EngineApi, YesNoWindowAnswersOnTheScriptingThreadAndUndoRunsOnTheMessageThread)
{
    // The answers are queued in the order in which the windows will ask: the first is confirmed,
    // the second cancelled.
    ScriptedUserInteraction user;
    user.thenOk().thenCancel();
    ASSERT_TRUE (compile ("const var answer = function(ok) { probe(ok ? \"ok\" : \"cancel\"); };").wasOk());

    // With the audio running the answers go through the scripting thread's queue.
    SimulatedEngineLoop audio { mc };
    // Waits until the kill state handler reports running audio, since creating the loop does not
    // by itself mean that the state has changed.
    ASSERT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().isAudioRunning(); }));

    EXPECT_TRUE (evaluate ("Engine.showYesNoWindow(\"Title\", \"Sure?\", answer)").isUndefined());
    EXPECT_TRUE (user.requests.empty()); // posted, not asked at once
    evaluate ("Engine.showYesNoWindow(\"Title\", \"Sure?\", answer)");

    // This thread is the message thread, so nothing that was posted to it happens until it is
    // pumped here.
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 2; }));
    EXPECT_EQ (script->getProbes(), juce::StringArray ({ "ok", "cancel" }));
    // The function must run on the scripting thread, although the windows themselves are asked
    // from the message thread.
    EXPECT_EQ (script->getProbeThread(), mc.getScriptingService()->getScriptingThreadId());
    ASSERT_EQ (user.requests.size(), 2u);
    EXPECT_EQ (user.requests[0].title, "Title");
    EXPECT_EQ (user.requests[0].iconKind, (int) UserInteraction::Question);

    std::atomic<int> value { 0 };
    auto& undoManager = *mc.getControlUndoManager();
    // A transaction of its own makes a single undo take back just this action.
    undoManager.beginNewTransaction();
    // The undo manager takes ownership of the action and performs it at once, which brings the
    // counter to 1.
    undoManager.perform (new ThreadRecordingAction (value));
    ASSERT_EQ (value.load(), 1);

    // Asked from another thread, both run later on the message thread.
    const auto messageThread = juce::Thread::getCurrentThreadId();
    // The join comes before the check on purpose. While this thread waits in it, it cannot
    // dispatch messages, so a counter still at 1 shows that undo() only posted its work.
    std::thread ([this] { engine().undo(); }).join();
    EXPECT_EQ (value.load(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return value.load() == 0; }));
    EXPECT_EQ (ThreadRecordingAction::thread.load(), messageThread);

    // Cleared so that the thread recorded by the undo cannot satisfy the check after the redo.
    ThreadRecordingAction::thread = nullptr;
    std::thread ([this] { engine().redo(); }).join();
    ASSERT_TRUE (pumpUntil ([&] { return value.load() == 1; }));
    EXPECT_EQ (ThreadRecordingAction::thread.load(), messageThread);
}

TEST_F (EngineApi, RegularExpressionsSearchAndGiveTheirGroups)
{
    ASSERT_TRUE (compile ("").wasOk());

    struct Case
    {
        const char* method;
        const char* text;
        const char* pattern;
        juce::var expected;
    };

    // A pattern may match anywhere in the text, as "b" does in "abc", unless it is anchored. In
    // the list of matches the whole match comes first and the groups follow, so "k=v" gives three
    // entries. The malformed patterns "(" and "[" raise no error: they count as no match.
    const Case cases[] = {
        { "matchesRegex", "abc", "b", true },
        { "matchesRegex", "abc", "^b", false },
        { "matchesRegex", "abc", "(", false },
        { "getRegexMatches", "k=v", "(\\w)=(\\w)", juce::Array<juce::var> { "k=v", "k", "v" } },
        { "getRegexMatches", "k=v", "x", juce::var::undefined() },
        { "getRegexMatches", "k=v", "[", juce::var::undefined() },
    };

    for (const auto& c : cases)
    {
        // The method is called by name with the texts as they stand, so a pattern needs no second
        // round of escaping for a script string.
        const auto result = callMethod (engine(), c.method, { c.text, c.pattern });

        if (c.expected.isUndefined())
            EXPECT_TRUE (result.isUndefined()) << c.method << " " << c.pattern;
        else
            EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (c.expected, true)) << c.method << " " << c.pattern;
    }
}

TEST_F (EngineApi, RegularExpressionsEndOnLongTextsAndRunawayPatterns)
{
    ASSERT_TRUE (compile ("").wasOk());
    // 50000 pairs and the final c make 100001 characters.
    const auto longText = juce::String::repeatedString ("ab", 50000) + "c";

    // The backtracking matcher recurses once per character of a repetition. These matches end
    // well inside the default second, but not under a sanitizer on a loaded machine.
    const auto deadline = [] { return juce::Time::getMillisecondCounterHiRes() + 1000.0 * velmora::test::timeBoundScale; };
    // The deadline is a point on the millisecond counter, not a duration, so every call below gets
    // a freshly computed one.
    EXPECT_TRUE (ScriptingApi::Engine::matchesRegex (longText, "(a|b)*c", deadline()));
    EXPECT_TRUE (ScriptingApi::Engine::matchesRegex (juce::String::repeatedString ("a", 100000), "^.*$", deadline()));
    const auto groups = ScriptingApi::Engine::getRegexMatches (longText, "^(a|b)*(c)$", deadline());
    ASSERT_TRUE (groups.isArray());
    // The entries are the whole match, the last repetition of (a|b) and the (c) group. A repeated
    // group yields one entry however often it matched.
    EXPECT_EQ (groups.size(), 3);
    EXPECT_EQ (groups[0].toString().length(), longText.length());
    EXPECT_EQ (groups[2].toString(), "c");

    // Nested repetitions backtrack exponentially, and nested groups recurse in the compiler: each
    // gives up in bounded time instead of hanging or crashing the caller.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The 30 letters can be split into runs in 2^29 ways, about 537 million, and the final b makes
    // each of them fail at the "$".
    EXPECT_FALSE (ScriptingApi::Engine::matchesRegex (juce::String::repeatedString ("a", 30) + "b", "(a+)+$"));
    EXPECT_TRUE (ScriptingApi::Engine::getRegexMatches (juce::String::repeatedString ("a", 30) + "b", "(a+)+(\\1)$").isUndefined());
    // Without its depth this pattern would match "a", so false here means that the matcher gave
    // up, not that it searched and found nothing.
    EXPECT_FALSE (ScriptingApi::Engine::matchesRegex ("a", juce::String::repeatedString ("(", 100000) + "a" + juce::String::repeatedString (")", 100000)));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);

    // A script call's deadline ends the search sooner.
    const auto clockStart = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (ScriptingApi::Engine::getRegexMatches (juce::String::repeatedString ("a", 40) + "b", "(a+)+(\\1)$", clockStart + 50.0).isUndefined());
    // The bound lies well below the default limit of one second, so passing it shows that the 50
    // ms deadline ended the search.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - clockStart, 500.0);
}

TEST_F (EngineApi, ModuleStatesForUserPresetsRefuseChainsAndListEachIdOnce)
{
    ASSERT_TRUE (compile ("").wasOk());
    // A reference to the live list, so the checks below see the effect of each call without
    // fetching it again.
    const auto& stored = mc.getUserPresetHandler().getStoredModuleIds();

    evaluate ("Engine.addModuleStateToUserPreset(\"" + root.getId() + "\")");
    EXPECT_TRUE (stored.isEmpty()); // the root has chains below it

    // An unknown id adds no entry and a repeated one adds no second, so three calls leave a single
    // id.
    evaluate ("Engine.addModuleStateToUserPreset(\"Nowhere\")");
    evaluate ("Engine.addModuleStateToUserPreset(\"Script\")");
    evaluate ("Engine.addModuleStateToUserPreset(\"Script\")");
    EXPECT_EQ (stored, juce::StringArray ({ "Script" }));

    // An empty id is the way to clear the whole list.
    evaluate ("Engine.addModuleStateToUserPreset(\"\")");
    EXPECT_TRUE (stored.isEmpty());
}

TEST_F (EngineApi, MacrosAndMinimumSampleRateTakeWhatTheyCanUse)
{
    ASSERT_TRUE (compile ("").wasOk());
    auto& macros = mc.getMacroManager();

    // Passing an array both names the macros and switches them on for the frontend. Macros count
    // from 1, so number 2 is "Tone".
    evaluate ("Engine.setFrontendMacros([\"Drive\", \"Tone\"])");
    EXPECT_TRUE (macros.isMacroEnabledOnFrontend());
    EXPECT_EQ (evaluate ("Engine.getMacroName(2)").toString(), "Tone");
    // Macro 3 exists but was given no name, hence the empty text and not the "Undefined" that
    // numbers 0 and 9 return.
    EXPECT_EQ (evaluate ("Engine.getMacroName(3)").toString(), "");

    // Anything that is not an array switches the frontend macros off.
    evaluate ("Engine.setFrontendMacros(5)");
    EXPECT_FALSE (macros.isMacroEnabledOnFrontend());

    // Values outside the range are clipped, not refused: 0 becomes 1 and 1000000 becomes 384000.
    evaluate ("Engine.setMinimumSampleRate(0)");
    EXPECT_EQ (mc.getMinimumSampleRate(), 1.0);
    evaluate ("Engine.setMinimumSampleRate(1000000)");
    EXPECT_EQ (mc.getMinimumSampleRate(), 384000.0);
}

TEST_F (EngineApi, ControllerUseIsReadWhileAnotherThreadLearnsAndRemovesBindings)
{
    ASSERT_TRUE (compile ("").wasOk());
    auto& learn = mc.getMidiControlAutomationHandler();
    // Arming comes first, as the controller is bound to whatever parameter is armed at that
    // moment. This binding stays for the whole test, so controller 3 holds index 0 and controller
    // 7 can only come after it.
    learn.armLearning (script, 0, { 0.0, 1.0 });
    learn.bindLearnedController (3);

    // Learning binds controller 7 and removing unbinds it, each under the audio lock, while the
    // script asks for its place in the table.
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread learner ([&] {
        while (! stop.load())
        {
            learn.armLearning (script, 1, { 0.0, 1.0 });
            learn.bindLearnedController (7);
            learn.removeMidiControlledParameter (script, 1, juce::dontSendNotification);
            ++rounds;
        }
    });

    std::set<int> seen;

    // Ends after 200 rounds of the learner or 100000 reads, whichever comes first, so a slow
    // learner thread cannot keep the test going.
    for (int i = 0; i < 100000 && rounds.load() < 200; ++i)
        seen.insert (engine().isControllerUsedByAutomation (7));

    // Must be set before the join, because the learner loops until it sees the flag.
    stop = true;
    learner.join();

    // Without one finished round the reads would have met no concurrent change, and the test would
    // prove nothing.
    EXPECT_GE (rounds.load(), 1);
    // Controller 7 is either unbound (-1) or right behind controller 3 (1). Any other index would
    // come from a table read in the middle of a change.
    for (int index : seen)
        EXPECT_TRUE (index == -1 || index == 1) << index;

    EXPECT_EQ (engine().isControllerUsedByAutomation (3), 0);
    // The learner checks the flag between rounds, so its last round has removed the binding by the
    // time of the join.
    EXPECT_EQ (engine().isControllerUsedByAutomation (7), -1);
}

TEST_F (EngineApi, ControllerUseReadInOnNoteOnOnTheAudioThreadNeitherAllocatesNorWaits)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // The call takes the audio lock, which the audio thread holds through its block already:
    // there it re-enters, with no wait and no allocation.
    ASSERT_TRUE (compile ("reg used = 0;", "used += Engine.isControllerUsedByAutomation(3) + Engine.isControllerUsedByAutomation(5);").wasOk());
    auto& learn = mc.getMidiControlAutomationHandler();
    learn.armLearning (script, 0, { 0.0, 1.0 });
    learn.bindLearnedController (3);

    AudioWorker audio { mc };
    TovelEventBuffer b;
    // Starting at -1 makes the checks for 0 fail if the measured block is not reached.
    int64_t allocations = -1, lockWaits = -1;
    bool blockLocked = false;

    const auto block = [&] (int note) {
        // As the engine block: the audio lock by a try-lock.
        const LockHelpers::EngineMutex::ScopedTryLockType sl (*mc.getLockForType (LockHelpers::Type::AudioLock));
        // Recorded and not asserted on the worker thread; the test checks it after the last block
        // has run.
        blockLocked = sl.isLocked();
        b.clear();
        b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, note, 100));
        root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
    };

    // One block outside the guard lets the first event do its one-time setup before anything is
    // counted.
    audio.run ([&] { block (60); });

    audio.run ([&] {
        AllocationGuard guard;

        for (int i = 0; i < 100; ++i)
            block (i & 127);

        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    });

    ASSERT_TRUE (blockLocked);
    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    // The warm-up and the 100 measured blocks make 101 notes, and each adds 0 for controller 3 and
    // -1 for controller 5. The sum therefore also proves that onNoteOn ran for every block.
    EXPECT_EQ (evaluate ("used"), juce::var (-101)) << "controller 3 at index 0, controller 5 unused";
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
}

TEST_F (EngineApi, OpenWebsiteOpensOnlyPlainWebAddressesThroughTheUserInteraction)
{
    ASSERT_TRUE (compile ("").wasOk());
    ScriptedUserInteraction user;

    // An address passes only with an http or https scheme, a host, and none of the quotes,
    // backticks, spaces or "$(" that the rows below contain. Fragments, empty query values and '&'
    // are accepted.
    const std::pair<const char*, bool> cases[] = {
        { "https://www.example.com/page?a=1&b=2#top", true },
        { "http://example.org", true },
        { "https://example.com/#/page?x=1", true }, // opened as written, not re-encoded
        { "https://example.com/search?q=&lang", true },
        { "https://example.com/$(touch pwned)", false },
        { "https://example.com/\"; touch pwned", false },
        { "https://example.com/'x'", false },
        { "https://example.com/`id`", false },
        { "https://exa mple.com", false },
        { "file:///etc", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com", false },
        { "https://", false },
        { "", false },
    };

    juce::StringArray expected;

    for (const auto& [text, opens] : cases)
    {
        EXPECT_EQ (! ScriptingApi::Engine::parseWebsite (text).isEmpty(), opens) << text;
        // Refused texts go through the call as well, so one that opened by mistake would appear in
        // the list compared at the end.
        callMethod (engine(), "openWebsite", { text });

        if (opens)
            expected.add (text);
    }

    EXPECT_TRUE (user.openedUrls.isEmpty()); // 300 ms later
    // The result is not checked here: if the wait times out, the comparison below fails and shows
    // which addresses are missing.
    pumpUntil ([&] { return user.openedUrls.size() >= expected.size(); }, 3000);
    // Waits a little beyond the expected number, so that a surplus opening has time to appear.
    pumpFor (100);
    EXPECT_EQ (user.openedUrls, expected);
}

TEST_F (EngineApi, TimingAndUnitCallsFromOnNoteOnAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_TRUE (compile ("reg total = 0.0;",
                          "total += Engine.getSamplesForQuarterBeats(1) + Engine.getMilliSecondsForTempo(3) + Engine.getQuarterBeatsForSamples(100) "
                          "+ Engine.getSamplesForMilliSeconds(10) + Engine.getGainFactorForDecibels(-6) + Engine.getDecibelsForGainFactor(0.5) "
                          "+ Engine.getPitchRatioFromSemitones(7) + Engine.getFrequencyForMidiNoteNumber(60) + Engine.getUptime() + Engine.getHostBpm();")
                     .wasOk());

    AudioWorker audio { mc };
    TovelEventBuffer b;
    // As -1 is no possible count, a measured block that did not run cannot pass for one without
    // allocations.
    int64_t allocations = -1, lockWaits = -1;

    // Warm-up outside the guard: the first event sets up the audio thread's own state.
    audio.run ([&] {
        b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
        root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
    });

    audio.run ([&] {
        AllocationGuard guard;

        for (int i = 0; i < 1000; ++i)
        {
            // The buffer is reused, so the previous note has to be removed or it would be played
            // again.
            b.clear();
            b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, i & 127, 100));
            root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        }

        // Both counts are read while the guard still exists and on the thread it measures.
        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    });

    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    // A callback that did not run would allocate nothing either, so the sum has to show that the
    // calls happened. The 22050 samples of a quarter note far outweigh the one negative term,
    // about -6 dB.
    EXPECT_GT ((double) evaluate ("total"), 0.0);
    EXPECT_EQ (allocations, 0) << "10 calls in each of 1000 callbacks";
    EXPECT_EQ (lockWaits, 0);
}

TEST_F (EngineApi, SortWithFunctionMovesOnlyOnANegativeIntegerAndBufferIndexTexts)
{
    // -0.5 converts to 0, true to 1 and false to 0: none puts an element first.
    ASSERT_TRUE (compile ("const var half = [3, 1, 2];"
                          "Engine.sortWithFunction(half, function(a, b) { return -0.5; });"
                          "const var yes = [3, 1, 2];"
                          "Engine.sortWithFunction(yes, function(a, b) { return true; });"
                          "const var no = [3, 1, 2];"
                          "Engine.sortWithFunction(no, function(a, b) { return false; });")
                     .wasOk());

    // Even the answer 1 for every pair leaves the order alone, because an element moves ahead only
    // when the comparison is negative.
    for (const char* name : { "half", "yes", "no" })
        EXPECT_EQ (juce::JSON::toString (evaluate (name), true), "[3, 1, 2]") << name;

    // Index 12 lies beyond the 4 samples, so onInit fails and the error comes back through the
    // compile result. The index follows the message text without a space.
    const auto result = compile ("const var b = Buffer.create(4); b[12] = 1;");
    EXPECT_TRUE (result.getErrorMessage().contains ("Buffer: Invalid sample index12")) << result.getErrorMessage();
}
