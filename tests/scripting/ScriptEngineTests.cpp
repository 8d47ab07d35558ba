/*
 * Runs script texts through an engine and checks what the host gets back: values, error texts,
 * breakpoints and allocations. A test executes a text on a ScriptRun, sets callback parameters,
 * and runs a callback by index through errorOf, which gives the error text and keeps the returned
 * value. Errors arrive in two ways: execute throws a RootObject::Error, while runCallback and
 * executeInlineFunction write into a juce::Result. Many expected texts name lines and columns, so
 * a change to a script's layout changes them too.
 */
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelSpecialData.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/AllocationGuard.h"
#include "support/TestMainController.h"

#include <gtest/gtest.h>

using namespace tovel;
using RootObject = TovelJavascriptEngine::RootObject;

namespace
{
/** An engine with the callbacks a script processor registers (onInit, onNoteOn, onControl with
    its two parameters) and two natives: fail (msg) throws the text, stop (index, line, column)
    throws a breakpoint there. */
struct ScriptRun
{
    // The values are positions in the callback list, so they have to follow the order in which the
    // constructor adds the callbacks.
    enum CallbackIndex
    {
        onInit,
        onNoteOn,
        onControl
    };

    explicit ScriptRun (JavascriptProcessor* owner = nullptr) : engine (owner)
    {
        auto& data = root().getSpecialData();
        data.callbacks.add (new RootObject::Callback ("onInit", 0, 0.0));
        data.callbacks.add (new RootObject::Callback ("onNoteOn", 0, 10.0));
        data.callbacks.add (new RootObject::Callback ("onControl", 2, 10.0));

        // Throws a plain string without a place. The line and column in the expected texts are
        // added by the engine.
        engine.registerNativeObject ("fail", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                         throw a.numArguments > 0 ? a.arguments[0].toString() : juce::String ("msg");
                                     })));

        engine.registerNativeObject ("stop", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                         TovelJavascriptEngine::Breakpoint b;
                                         b.index = a.numArguments > 0 ? (int) a.arguments[0] : 0;
                                         b.lineNumber = a.numArguments > 1 ? (int) a.arguments[1] : 1;
                                         b.colNumber = a.numArguments > 2 ? (int) a.arguments[2] : 1;
                                         throw b;
                                     })));
    }

    RootObject& root() const { return *engine.getRootObject(); }

    /** Runs the callback and returns its error text (empty when it ran through). */
    juce::String errorOf (int callback)
    {
        // Starts as a failure, so a run that leaves the result untouched shows as "not run" and
        // not as a success.
        juce::Result r = juce::Result::fail ("not run");
        lastResult = engine.runCallback (callback, &r);
        return r.getErrorMessage();
    }

    TovelJavascriptEngine engine;
    // What the last errorOf call returned; the next call overwrites it.
    juce::var lastResult;
};

struct BreakpointLog : public TovelJavascriptEngine::Breakpoint::Listener
{
    // Keeps the hits in order, so a test sees both which breakpoints were hit and how often.
    void breakpointWasHit (int index) override { hits.add (index); }
    juce::Array<int> hits;
};
} // namespace

TEST (ScriptEngine, AnUndefinedCallbackGivesVoidAndNoErrorText)
{
    ScriptRun s;
    s.engine.execute ("function onNoteOn()\n{\n}\n", true);

    EXPECT_EQ (s.errorOf (ScriptRun::onNoteOn), "");
    EXPECT_TRUE (s.lastResult.isVoid());

    EXPECT_EQ (s.errorOf (ScriptRun::onControl), "") << "a callback the script never wrote";
    // The list has three callbacks, so 17 is far past its end.
    EXPECT_EQ (s.errorOf (17), "") << "an index past the list";
    EXPECT_TRUE (s.lastResult.isVoid());
}

TEST (ScriptEngine, CallbacksSeeTheirParametersAndGiveWhatTheyReturn)
{
    ScriptRun s;
    s.engine.execute ("var seen = 0;\nfunction onControl(number, value)\n{\n  seen = number * 10 + value;\n  return seen;\n}\n", true);

    // The parameters are set by position and stay until the callback runs: number is 4 and value
    // is 2, so the script computes 4 * 10 + 2 = 42.
    s.engine.setCallbackParameter (ScriptRun::onControl, 0, 4);
    s.engine.setCallbackParameter (ScriptRun::onControl, 1, 2);
    s.engine.setCallbackParameter (ScriptRun::onControl, 9, 99); // no such slot: ignored

    EXPECT_EQ (s.errorOf (ScriptRun::onControl), "");
    EXPECT_EQ ((int) s.root().getProperty ("seen"), 42);
    EXPECT_EQ ((int) s.lastResult, 42);
}

TEST (ScriptEngine, ErrorTextsNameTheCallbackAndTheLocation)
{
    juce::ValueTree scripts ("ExternalScripts");
    juce::ValueTree lib ("Script");
    lib.setProperty ("FileName", "lib.js", nullptr);
    lib.setProperty ("Content", "// helpers\n\ninline function helper()\n{   fail(\"msg\");\n}\n", nullptr);
    scripts.appendChild (lib, nullptr);

    velmora::test::TestMainController mc;
    mc.setExternalScriptData (scripts);
    JavascriptMidiProcessor processor (&mc, "Script");

    struct Case
    {
        const char* name;
        const char* script;
        int callback;
        const char* expected;
    };

    for (const auto& c : {
             // The column is where the argument starts: after two spaces, fail takes columns 3 to
             // 6, the bracket 7 and the text 8.
             Case { "a callback", "function onNoteOn() {\n  fail(\"msg\");\n}", ScriptRun::onNoteOn, "onNoteOn() - Line 2, column 8: msg " },
             Case { "onInit has no prefix", "function onInit() {\n  fail(\"msg\");\n}", ScriptRun::onInit, "Line 2, column 8: msg " },
             Case { "an included file", "include(\"lib.js\");\nfunction onNoteOn() {\n  helper();\n}", ScriptRun::onNoteOn, "lib.js (4): msg " },
         })
    {
        ScriptRun s (&processor);

        try
        {
            s.engine.execute (c.script, true);
        }
        catch (const RootObject::Error& e)
        {
            FAIL() << c.name << ": " << e.errorMessage << " " << e.getLocationText();
        }

        EXPECT_EQ (s.errorOf (c.callback), c.expected) << c.name;
        EXPECT_TRUE (s.lastResult.isVoid()) << c.name;
    }
}

TEST (ScriptEngine, TheProcessorErrorTextOfAnErrorAtAPlace)
{
    ScriptRun s;

    struct Case
    {
        const char* callback;
        const char* file;
        const char* expected;
    };

    // The prefix depends on three things: the name must be a registered callback, it must not be
    // onInit, and the error must not lie in an external file, whose name takes the prefix's place.
    for (const auto& c : { Case { "onNoteOn", "", "onNoteOn() - Line 2, column 3: msg " },
                           Case { "onInit", "", "Line 2, column 3: msg " },
                           Case { "onNoteOn", "lib.js", "lib.js (2): msg " },
                           Case { "notACallback", "", "Line 2, column 3: msg " } })
    {
        RootObject::Error e;
        e.lineNumber = 2;
        e.columnNumber = 3;
        e.errorMessage = "msg";
        e.externalLocation = c.file;

        EXPECT_EQ (getProcessorErrorText (s.root(), e, c.callback), c.expected) << c.callback << " " << c.file;
    }
}

TEST (ScriptEngine, CallStackModeListsTheCallsInnermostFirst)
{
    ScriptRun s;
    // Set before the script is run, and it changes the error text from one line to one line per
    // call.
    s.root().callStackEnabled = true;
    s.engine.execute ("inline function inner()\n{\n  fail(\"deep\");\n}\n"
                      "var outer = function()\n{\n  inner();\n};\n"
                      "function onNoteOn()\n{\n  outer();\n}\n",
                      true);

    // Each line names a function and the place reached within it. The inline call to inner is
    // placed at its name, column 3, while the call to outer is placed just after its opening
    // bracket, column 9.
    EXPECT_EQ (s.errorOf (ScriptRun::onNoteOn),
               "deep \n"
               ":\t\t\tinner() - Line 3, column 8\n"
               ":\t\t\touter() - Line 7, column 3\n"
               ":\t\t\tonNoteOn() - Line 11, column 9\n");

    // A second run starts a fresh stack.
    EXPECT_EQ (s.errorOf (ScriptRun::onNoteOn).length(), s.errorOf (ScriptRun::onNoteOn).length());
}

TEST (ScriptEngine, ABreakpointReportsItselfAndCopiesItsScopeToTheRoot)
{
    ScriptRun s;
    BreakpointLog log;
    s.engine.addBreakpointListener (&log);
    s.engine.execute ("function onControl(number, value)\n{\n  local doubled = value * 2;\n  stop(0, 4, 3);\n}\n", true);

    s.engine.setCallbackParameter (ScriptRun::onControl, 0, 3);
    s.engine.setCallbackParameter (ScriptRun::onControl, 1, 0.5);

    // Line and column are those passed to stop. The listener gets the index 0, and the text shows
    // it as 1.
    EXPECT_EQ (s.errorOf (ScriptRun::onControl), "onControl() - Line 4, column 3: Breakpoint 1 was hit ");
    EXPECT_EQ (log.hits, juce::Array<int> ({ 0 }));

    // The callback's scope has ended by now, so the copies on the root are how its values can
    // still be read: doubled is 0.5 * 2 = 1.
    const auto args = s.root().getProperty ("args");
    const auto locals = s.root().getProperty ("locals");
    EXPECT_EQ ((int) args["number"], 3);
    EXPECT_DOUBLE_EQ ((double) args["value"], 0.5);
    EXPECT_DOUBLE_EQ ((double) locals["doubled"], 1.0);
}

TEST (ScriptEngine, InlineFunctionsRunFromOutsideWithTheirOwnChecks)
{
    ScriptRun s;
    BreakpointLog log;
    s.engine.addBreakpointListener (&log);
    s.engine.execute ("inline function twice(a)\n{\n  return a * 2;\n}\n"
                      "inline function halt(a)\n{\n  local t = a + 1;\n  stop(2, 7, 3);\n}\n"
                      "inline function broken(a)\n{\n  fail(\"bad\");\n}\n",
                      true);

    // Looks the function up by name and wraps it in a var, the form in which the engine takes it.
    auto function = [&] (const char* name) { return juce::var (s.root().getSpecialData().findInlineFunction (name)); };
    const juce::var args[] = { 20 };
    juce::Result r = juce::Result::ok();

    EXPECT_EQ ((int) s.engine.executeInlineFunction (function ("twice"), args, 1, &r), 40);
    EXPECT_TRUE (r.wasOk());

    struct Case
    {
        const char* name;
        juce::var function;
        // The number of arguments the caller expects the function to have; -1 asks for no such
        // check.
        int expectedArgs;
        const char* error;
    };

    for (const auto& c : { Case { "not a function", juce::var (3), -1, "No valid function" },
                           Case { "a wrong count", function ("twice"), 2, "Argument amount mismatch." },
                           Case { "an error", function ("broken"), 1, "Line 12, column 8: bad " },
                           Case { "a breakpoint", function ("halt"), -1, "Line 7, column 3: Breakpoint 3 was hit " } })
    {
        EXPECT_TRUE (s.engine.executeInlineFunction (c.function, args, 1, &r, c.expectedArgs).isVoid()) << c.name;
        EXPECT_EQ (r.getErrorMessage(), c.error) << c.name;
    }

    // Shows that halt ran once and that the other cases reported no breakpoint. Its argument 20
    // and local 20 + 1 were copied to the root.
    EXPECT_EQ (log.hits, juce::Array<int> ({ 2 }));
    EXPECT_EQ ((int) s.root().getProperty ("args")["a"], 20);
    EXPECT_EQ ((int) s.root().getProperty ("locals")["t"], 21);

    // The failed call left nothing behind: the next call works normally.
    EXPECT_EQ ((int) s.engine.executeInlineFunction (function ("twice"), args, 1, &r), 40);
}

TEST (ScriptEngine, ExternalCallsReachScriptAndInlineFunctions)
{
    ScriptRun s;
    s.engine.execute ("var f = function(a, b) { return this.base + a + b; };\ninline function g(a) { return a - 1; }\n", true);

    juce::DynamicObject::Ptr self (new juce::DynamicObject());
    self->setProperty ("base", 100);
    const juce::var args[] = { 1, 2 };

    // The first member of the call's arguments becomes this in the script, so the sum is 100 + 1 +
    // 2.
    EXPECT_EQ ((int) s.engine.callExternalFunctionRaw (s.root().getProperty ("f"), { juce::var (self.get()), args, 2 }), 103);
    // The count passed is 1, so the function sees the first value alone and gives 1 - 1 = 0.
    EXPECT_EQ ((int) s.engine.callExternalFunctionRaw (juce::var (s.root().getSpecialData().findInlineFunction ("g")), { {}, args, 1 }), 0);
    // A value that cannot be called gives void and throws nothing.
    EXPECT_TRUE (s.engine.callExternalFunctionRaw (juce::var (5), { {}, args, 2 }).isVoid());
}

TEST (ScriptEngine, RootFunctions)
{
    struct Case
    {
        const char* expression;
        juce::var expected;
    };

    for (const auto& c : {
             // The prefix of the text picks the base: 0x1F is 31, and 017 is octal, 1 * 8 + 7 =
             // 15. In 0789 the reading stops at the 8, which is no octal digit, and leaves 7.
             // Texts give a 64-bit integer, while the number 12.7 gives a plain int.
             Case { "parseInt(\"0x1F\")", (juce::int64) 31 },
             Case { "parseInt(\"017\")", (juce::int64) 15 },
             Case { "parseInt(\"12.7\")", (juce::int64) 12 },
             Case { "parseInt(12.7)", 12 },
             Case { "parseInt(\"  -42 \")", (juce::int64) -42 },
             Case { "parseInt(\"0789\")", (juce::int64) 7 },
             Case { "Integer.parseInt(\"0x10\")", (juce::int64) 16 },
             Case { "typeof []", "object" },
             Case { "typeof true", "number" },
             Case { "typeof 1.5", "number" },
             Case { "typeof \"a\"", "string" },
             Case { "typeof {}", "object" },
             Case { "typeof parseInt", "function" },
             Case { "typeof function() {}", "function" },
             Case { "typeof undefined", "undefined" },
             Case { "charToInt(\"\")", 0 },
             Case { "charToInt(\"A\")", 65 },
             Case { "trace([1, \"a\"]).replace(\"\\r\", \"\")", "[\n  1,\n  \"a\"\n]" },
             Case { "JSON.stringify(0.5)", "0.5" },
             Case { "eval(\"2 + 3\")", (juce::int64) 5 },
         })
    {
        // A fresh engine for each expression, so that no case can depend on an earlier one.
        ScriptRun s;
        const auto v = s.engine.evaluate (c.expression);
        // Compared apart from the value, because a juce::var holding an int equals one holding the
        // same number as a 64-bit integer.
        EXPECT_EQ (ScriptValues::getKind (v), ScriptValues::getKind (c.expected)) << c.expression;
        EXPECT_EQ (v, c.expected) << c.expression;
    }
}

TEST (ScriptEngine, EvalResolvesAConstantDeclaredInTheEvaluatedText)
{
    ScriptRun s;

    // Without the pre-pass over the text, K would be an unknown name when the function is parsed.
    const auto v = s.engine.evaluate ("(function() { const var K = 4; return K * 2; })()");
    EXPECT_EQ ((int) v, 8);

    s.engine.execute ("const var TEN = 10;", true);
    // The evaluated text also sees constants from a script that was executed earlier.
    EXPECT_EQ ((int) s.engine.evaluate ("eval(\"TEN + 1\")"), 11);
}

TEST (ScriptEngine, ExecAndEvalActOnlyWhenCalledOnTheRoot)
{
    ScriptRun s;
    // The exec at the top level declares a. Inside f the same calls do nothing: b is not declared,
    // and eval gives undefined, which f returns into r.
    s.engine.execute ("exec(\"var a = 1;\");\nvar f = function() { exec(\"var b = 2;\"); return eval(\"3\"); };\nvar r = f();", true);

    EXPECT_EQ ((int) s.root().getProperty ("a"), 1);
    EXPECT_FALSE (s.root().hasProperty ("b"));
    EXPECT_TRUE (s.root().getProperty ("r").isUndefined());
}

TEST (ScriptEngine, ATextThatEvaluatesItselfStopsWithAnError)
{
    ScriptRun s;
    // Each text holds a call that evaluates the same text again, so without a limit the nesting
    // would go on until the native stack ran out.
    s.engine.execute ("var again = \"eval(again)\"; var runAgain = \"exec(runAgain)\";", true);

    for (const auto* text : { "eval(again);", "exec(runAgain);" })
    {
        try
        {
            s.engine.execute (text);
            ADD_FAILURE() << text << " went through";
        }
        catch (const RootObject::Error& e)
        {
            EXPECT_EQ (e.errorMessage, "exec and eval are nested deeper than 200") << text;
        }
    }

    EXPECT_EQ ((int) s.engine.evaluate ("eval(\"eval('1 + 1')\")"), 2) << "a few levels are fine";
}

TEST (ScriptEngine, ObjectCloneCopiesDeeplyAndRefusesCycles)
{
    ScriptRun s;
    s.engine.execute ("var o = { a: [1, { b: 2 }] };\nvar c = o.clone();\nc.a[1].b = 5;\nvar l = {};\nl.self = l;", true);

    // The script changed c.a[1].b to 5, a value inside an object inside an array, so a copy that
    // shared any of these levels would show 5 here as well.
    EXPECT_EQ ((int) s.root().getProperty ("o")["a"][1]["b"], 2) << "the copy shares nothing";
    EXPECT_EQ ((int) s.root().getProperty ("c")["a"][1]["b"], 5);

    // Clone, trace and stringify all walk a value to its end, so each of them needs to stop at a
    // loop, and they do so with the same error.
    for (const auto* text : { "l.clone();", "trace(l);", "JSON.stringify(l);" })
    {
        try
        {
            s.engine.execute (text);
            ADD_FAILURE() << text << " went through";
        }
        catch (const RootObject::Error& e)
        {
            EXPECT_EQ (e.errorMessage, "The value refers to itself or is nested too deeply") << text;
        }
    }

    // Values count their references: a cycle the script made outlives the engine unless broken.
    s.engine.execute ("l.self = 0;");
}

TEST (ScriptEngine, ANoteSizedCallbackWithParametersAndLocalsAllocatesNothingOverManyRuns)
{
    ScriptRun s;
    s.engine.execute ("reg count = 0; var last = 0;\n"
                      "function add(a, b) { return a + b; }\n"
                      "function onControl(number, value)\n{\n"
                      "  local t = number + 12;\n  if (value > 64) count = count + 1;\n  last = add(t * value, 0.5);\n}\n",
                      true);

    juce::Result r = juce::Result::ok();
    // The parameters are not set yet, so this run does not raise count, which is why the expected
    // total covers the loop alone.
    s.engine.runCallback (ScriptRun::onControl, &r); // the first run makes the local and the call's scope
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    // Created after the first run, so that what that run had to set up is not counted.
    velmora::test::AllocationGuard guard;

    for (int i = 0; i < 100000; ++i)
    {
        s.engine.setCallbackParameter (ScriptRun::onControl, 0, i & 127);
        // As 7 is odd, 128 runs in a row give each value from 0 to 127 once, and 63 of those are
        // above 64.
        s.engine.setCallbackParameter (ScriptRun::onControl, 1, (i * 7) & 127);
        s.engine.runCallback (ScriptRun::onControl, &r);
    }

    // Read before the evaluate calls below, so that parsing their texts cannot add to the count.
    EXPECT_EQ (guard.getNumAllocations(), 0);
    EXPECT_TRUE (r.wasOk()) << r.getErrorMessage();
    // 100000 runs are 781 full rounds of 128 and 32 more: 781 * 63 = 49203, and the last 32 add
    // 13.
    EXPECT_EQ ((int) s.engine.evaluate ("count"), 49216);
    EXPECT_EQ ((double) s.engine.evaluate ("last"), 43.0 * 89.0 + 0.5); // the last run: 99999 & 127 is 31, 699993 & 127 is 89
}

TEST (ScriptEngine, RunningACallbackAllocatesNothingOfItsOwn)
{
    ScriptRun s;
    // Here the callback has no parameters or locals and calls an inline function, a different path
    // from the ordinary call in the test above.
    s.engine.execute ("reg count = 0;\ninline function add(a) { return a + 1; }\nfunction onNoteOn()\n{\n  count = add(count);\n}\n", true);

    juce::Result r = juce::Result::ok();
    s.engine.runCallback (ScriptRun::onNoteOn, &r); // the first run may size what it keeps
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    velmora::test::AllocationGuard guard;

    for (int i = 0; i < 100; ++i)
        s.engine.runCallback (ScriptRun::onNoteOn, &r);

    EXPECT_EQ (guard.getNumAllocations(), 0);
    EXPECT_TRUE (r.wasOk());
}
