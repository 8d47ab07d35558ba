// Ordinary script code that used to crash the host, leak or run unchecked: each program gives
// its right result or a located script error, on threads with the stacks hosts give their audio
// and worker threads. The sanitizer stage runs these with leak detection.
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/TovelSpecialData.h"
#include "support/TimeBounds.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovel;
using RootObject = TovelJavascriptEngine::RootObject;

namespace
{
/** Runs a function on a thread of its own with the given stack size and waits for it. */
void runWithStack (size_t stackBytes, std::function<void()> body)
{
    struct Runner : public juce::Thread
    {
        Runner (size_t bytes, std::function<void()> f) : juce::Thread ("script stack", bytes), function (std::move (f)) {}
        void run() override { function(); }
        std::function<void()> function;
    };

    Runner runner (stackBytes, std::move (body));
    ASSERT_TRUE (runner.startThread());
    runner.waitForThreadToExit (-1);
}

/** An engine with the callbacks onInit and onNoteOn, the native fail (text), which throws the
    text, and the native exhaust, which runs out of memory. Each step of a program is a text to run ("@name" runs that callback, "=text" evaluates
    the text), and says what came of it: "ok", the value, or the located error. */
struct HostileRun
{
    HostileRun()
    {
        auto& data = engine.getRootObject()->getSpecialData();
        data.callbacks.add (new RootObject::Callback ("onInit", 0, 0.0));
        data.callbacks.add (new RootObject::Callback ("onNoteOn", 0, 10.0));

        engine.registerNativeObject ("fail", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                         throw a.numArguments > 0 ? a.arguments[0].toString() : juce::String ("failed");
                                     })));

        engine.registerNativeObject ("exhaust", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) -> juce::var {
                                         throw std::bad_alloc();
                                     })));
    }

    static juce::String describe (const juce::var& v)
    {
        if (v.isVoid())
            return "void";

        if (v.isUndefined())
            return "undefined";

        return v.toString();
    }

    juce::String step (const juce::String& text, bool first)
    {
        try
        {
            if (text.startsWithChar ('@'))
            {
                auto& callbacks = engine.getRootObject()->getSpecialData().callbacks;
                auto r = juce::Result::ok();

                for (int i = 0; i < callbacks.size(); ++i)
                    if (callbacks[i]->callbackName.toString() == text.substring (1))
                        engine.runCallback (i, &r);

                return r.wasOk() ? "ok" : r.getErrorMessage().trimEnd();
            }

            if (text.startsWithChar ('='))
                return describe (engine.evaluate (text.substring (1)));

            engine.execute (text, first);
            return "ok";
        }
        catch (const RootObject::Error& e)
        {
            // A parse error's message starts with its location already.
            return e.errorMessage.startsWith (e.getLocationText()) ? e.errorMessage : e.getLocationText() + ": " + e.errorMessage;
        }
        catch (const juce::String& text)
        {
            return "unlocated: " + text;
        }
        catch (const TovelJavascriptEngine::Breakpoint&)
        {
            return "breakpoint";
        }
    }

    juce::String run (const std::vector<const char*>& steps)
    {
        juce::StringArray outcomes;

        for (size_t i = 0; i < steps.size(); ++i)
            outcomes.add (step (steps[i], i == 0));

        return outcomes.joinIntoString (" | ");
    }

    TovelJavascriptEngine engine;
};

/** A recursive function whose recursive call is the deepest leaf of a chain of terms additions:
    every level of the recursion stands on the whole chain. */
juce::String deepRecursion (int terms, int depth, bool inlineFunction)
{
    const auto chain = juce::String::repeatedString (" + 1", terms - 1);
    const auto header = juce::String (inlineFunction ? "inline function r(n)" : "function r(n)");
    return header + "\n{\n    if (n == 0) return 0;\n    return r(n - 1)" + chain + ";\n}\nvar result = r(" + juce::String (depth) + ");";
}
} // namespace

TEST (ScriptHostilePrograms, GiveTheirResultOrALocatedError)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> steps;
        const char* expected;
    };

    // Arrays that contain themselves outlive the engine unless the program lets go of them.
    const char* const breakCycles = "a.clear();\nb.clear();";

    const Case cases[] = {
        // The callee of a method call is taken before the arguments run: they may move the
        // object's property storage, or reassign the property itself.
        { "arguments add properties to the callee's object",
          { "var cache = { get: function(k) { return k * 2; } };\n"
            "function fill() { for (i = 0; i < 10; i++) cache[\"k\" + i] = i; return 21; }\n"
            "var r = cache.get(fill());",
            "=r" },
          "ok | 42" },
        { "arguments add properties to the String class",
          { "function grow() { for (i = 0; i < 10; i++) String[\"p\" + i] = i; return \"c\"; }\nvar r = \"abc\".indexOf(grow());", "=r" },
          "ok | 2" },
        { "a method that reassigns itself runs to its end",
          { "var o = {};\nvar body = function(x) { o.f = 0; var a = [x, x + 1]; return a[1]; };\n"
            "o.f = body.clone(); // a copy, which only the property holds\nvar r = o.f(4);",
            "=r + \" \" + o.f" },
          "ok | 5 0" },

        // An error inside an inline function run by exec leaves no call behind that died with
        // the exec's tree: a function value made inside reads its parameter as void later.
        { "an error in the body of an inline function run by exec",
          { "var g = 0;\ninline function f(x)\n{\n    g = function() { return x; };\n    fail(\"inside\");\n}", "exec(\"f(1)\");", "=typeof g()" },
          "ok | Line 5, column 10: inside | void" },
        { "an error in an argument of an inline function run by exec",
          { "var g = 0;\ninline function f(x)\n{\n    g = function() { return x; };\n    return x;\n}\nf(5);", "exec(\"f(fail('argument'))\");", "=typeof g()" },
          "ok | Line 1, column 8: argument | void" },

        // A body replaced while it runs finishes as it was.
        { "an inline function redefines itself while it runs",
          { "inline function f()\n{\n    exec(\"inline function f() { return 2; }\");\n    var a = [1];\n    return a[0];\n}", "=f() * 10 + f()" },
          "ok | 12" },
        { "a callback redefines itself while it runs",
          { "var x = 0;\nfunction onNoteOn()\n{\n    exec(\"function onNoteOn() { x = x * 10 + 2; }\");\n    x = x * 10 + 1;\n}", "@onNoteOn", "@onNoteOn", "=x" },
          "ok | ok | ok | 12" },

        // A "}" that closes nothing ends nothing: the rest of the script is not dropped unread.
        { "a stray brace in a callback body",
          { "function onNoteOn()\n{\n    var a = 1;\n}\n    a = 2;\n}\nvar rest = 1;" },
          "Line 6, column 1: Found \"}\" that closes no block" },
        { "a stray brace in a text run by exec",
          { "var a = 1;", "exec(\"a = 2; } a = 3;\");", "=a" },
          "ok | Line 1, column 8: Found \"}\" that closes no block | 1" },
        { "garbage after an evaluated expression",
          { "=1 + 1 garbage ) ) (" },
          "Line 1, column 7: Found identifier \"garbage\" after the end of the expression" },
        { "an evaluated expression may end with a semicolon",
          { "=1 + 1;" },
          "2" },

        // Padding an array to a far index is bounded as Array.reserve is.
        { "an index far past the end of an array",
          { "var a = [];\na[3000000] = 1;", "=a.length" },
          "Line 2, column 12: Array index 3000000 is past the largest array (1048576 elements) | 0" },
        { "the largest index",
          { "var a = [1, 2];\na[2147483647] = 1;", "=a.length" },
          "Line 2, column 15: Array index 2147483647 is past the largest array (1048576 elements) | 2" },
        { "an index a little past the end pads the array",
          { "var a = [];\na[1000] = 1;", "=a.length + \" \" + typeof a[999]" },
          "ok | 1001 undefined" },

        // Arrays are compared element by element: two that contain themselves, or two nested
        // deeper than a value may be, recursed until the stack ran out.
        { "arrays that contain themselves are compared",
          { "var a = [];\na.push(a);\nvar b = [];\nb.push(b);", "=a == b", "=a != b", "=a === b", "=[1, a] == [1, a]", breakCycles },
          "ok | Line 1, column 7: Can't compare arrays nested deeper than 256 | Line 1, column 7: Can't compare arrays nested deeper than 256"
          " | Line 1, column 8: Can't compare arrays nested deeper than 256 | 1 | ok" },
        { "the array methods that look for an element",
          { "var a = [];\na.push(a);\nvar b = [];\nb.push(b);\nvar c = [1, a];", "=c.contains(b)", "=c.indexOf(b)", "c.remove(b);", "=c.length", breakCycles },
          "ok | Line 1, column 12: Can't compare arrays nested deeper than 256 | Line 1, column 11: Can't compare arrays nested deeper than 256"
          " | Line 1, column 10: Can't compare arrays nested deeper than 256 | 2 | ok" },
        { "a switch over an array that contains itself",
          { "var a = [];\na.push(a);\nvar b = [];\nb.push(b);\nvar r = 0;\nswitch (a)\n{\n    case b: r = 1;\n}", breakCycles },
          "Line 8, column 5: Can't compare arrays nested deeper than 256 | ok" },
        { "deep arrays built by a loop",
          { "var a = 1;\nvar b = 1;\nfor (i = 0; i < 300; i++) { a = [a]; b = [b]; }", "=a == b", "a = 1; b = 1;\nfor (i = 0; i < 250; i++) { a = [a]; b = [b]; }",
            "=(a == b) + \" \" + (a == [b]) + \" \" + [a].contains(b)" },
          "ok | Line 1, column 7: Can't compare arrays nested deeper than 256 | ok | 1 0 1" },

        // Running out of memory left the engine as an exception nothing caught, and took the host.
        { "a text doubled until it is past the longest text",
          { "var s = \"abcdefgh\";\nfor (i = 0; i < 40; i++)\n    s = s + s;", "=s.length", "s = 0;" },
          "Line 3, column 14: A text of 134217728 bytes is past the longest text (67108864 bytes) | 67108864 | ok" },
        { "a statement that runs out of memory",
          { "var a = 1;\nexhaust();\na = 2;", "=a", "function onNoteOn()\n{\n    a = 3;\n    exhaust();\n}", "@onNoteOn", "=exhaust()", "=a" },
          "Line 2, column 9: Out of memory | 1 | ok | onNoteOn() - Line 4, column 13: Out of memory | Line 1, column 1: Out of memory | 3" },
    };

    for (const auto& c : cases)
    {
        juce::String outcome;
        runWithStack (1024 * 1024, [&] { outcome = HostileRun().run (c.steps); });
        EXPECT_EQ (outcome, juce::String (c.expected)) << c.name;
    }
}

TEST (ScriptHostilePrograms, AStrayBraceInAnIncludedFileIsAnErrorThere)
{
    // It ended the included text, and the rest of the file was dropped unread.
    const juce::TemporaryFile library (".js");
    ASSERT_TRUE (library.getFile().replaceWithText ("var a = 1;\n}\nvar b = 2;\n"));
    const auto path = library.getFile().getFullPathName();

    HostileRun run;
    EXPECT_EQ (run.run ({ ("include(\"" + path + "\");\nvar c = 3;").toRawUTF8() }), path + " (2): Found \"}\" that closes no block");
}

TEST (ScriptHostilePrograms, DeepRecursionStaysInsideTheThreadsStack)
{
    // Two hundred calls on a long chain each overflowed an 8 MB stack, and a hundred terms were
    // enough for a 1 MB one (a host's audio or worker thread); 256 KB is a small host thread.
    struct Case
    {
        size_t stackBytes;
        int terms, depth;
        bool inlineFunction;
    };

    for (const auto& c : { Case { 1024 * 1024, 700, 199, false },
                           Case { 1024 * 1024, 100, 199, false },
                           Case { 256 * 1024, 100, 199, false },
                           Case { 256 * 1024, 1000, 20, false },
                           Case { 256 * 1024, 300, 199, true } })
    {
        const auto program = deepRecursion (c.terms, c.depth, c.inlineFunction);
        juce::String outcome;
        runWithStack (c.stackBytes, [&] { outcome = HostileRun().run ({ program.toRawUTF8(), "=result" }); });

        const auto where = juce::String (c.stackBytes / 1024) + " KB, " + juce::String (c.terms) + " terms, " + juce::String (c.depth) + " calls";

        // Inline functions share their parameters across a recursion: n reads void after the first
        // return, so that recursion runs into the call limit when the stack holds out.
        const auto result = c.inlineFunction ? juce::String ("Function calls are nested deeper than 200")
                                             : "ok | " + juce::String (c.terms * c.depth);
        const auto overflow = outcome.startsWith ("Line ") && outcome.contains (": Stack overflow");
        EXPECT_TRUE (overflow || outcome.contains (result)) << where << ": " << outcome;

        if (c.stackBytes <= 256 * 1024)
        {
            EXPECT_TRUE (overflow) << where << ": " << outcome;
        }
    }
}

TEST (ScriptHostilePrograms, ANativeFunctionCalledAtTheStackLimitHasRoomToRecurse)
{
    // The JSON text of a value nested 250 levels deep recurses inside the toolkit, where no check
    // runs: called at every depth a recursion can reach, it needs the margin kept above the
    // thread's end (under the address sanitizer, whose frames are larger, it overflowed).
    const auto chain = juce::String::repeatedString (" + 0", 40);
    std::vector<juce::String> steps { "var d = 1;\nfor (i = 0; i < 125; i++) d = { k: [d] };\n"
                                      "function r(n) { if (n == 0) return trace(d).length; return r(n - 1)" +
                                      chain + "; }" };

    for (int depth = 1; depth < 200; depth += 2)
        steps.push_back ("=r(" + juce::String (depth) + ")");

    std::vector<const char*> texts;

    for (const auto& s : steps)
        texts.push_back (s.toRawUTF8());

    juce::StringArray outcomes;
    runWithStack (256 * 1024, [&] { outcomes.addTokens (HostileRun().run (texts), "|", ""); });
    outcomes.trim();

    ASSERT_EQ (outcomes.size(), (int) steps.size());
    EXPECT_EQ (outcomes[0], "ok");

    for (int i = 1; i < outcomes.size(); ++i)
        EXPECT_TRUE (outcomes[i] == "127126" || outcomes[i].endsWith (": Stack overflow")) << steps[(size_t) i] << ": " << outcomes[i];

    EXPECT_EQ (outcomes[1], "127126");
    EXPECT_TRUE (outcomes[outcomes.size() - 1].endsWith (": Stack overflow"));
}

TEST (ScriptHostilePrograms, TextsRunByExecInsideOneAnotherStayInsideTheStack)
{
    // Every exec parses its text on the stack of the call that runs it, and this one runs itself.
    const auto nested = juce::String::repeatedString ("(", 40) + "t" + juce::String::repeatedString (")", 40);
    const auto program = "var t = \"exec(" + nested + ");\";\nexec(t);";

    juce::String outcome;
    runWithStack (256 * 1024, [&] { outcome = HostileRun().run ({ program.toRawUTF8() }); });
    EXPECT_TRUE (outcome.startsWith ("Line ") && (outcome.contains (": Stack overflow") || outcome.contains (": exec and eval are nested deeper than 200"))) << outcome;
}

TEST (ScriptHostilePrograms, ChainsInsideChainsRunAndDieInsideTheStack)
{
    // A chain of 999 links in the first operand of the next, twenty times: each chain is short
    // enough, together they make a tree twenty thousand levels deep, which was run and destroyed
    // one call inside another per level.
    juce::String text = "1";

    for (int i = 0; i < 20; ++i)
        text = "(" + text + juce::String::repeatedString (" + 1", 999) + ")";

    juce::String outcome;
    runWithStack (256 * 1024, [&] { outcome = HostileRun().run ({ ("var x = 0;\nx = " + text + ";").toRawUTF8(), "=x" }); });
    EXPECT_TRUE (outcome.startsWith ("Line 2, column ") && outcome.endsWith (": Stack overflow | 0")) << outcome;

    // Parsed and destroyed without running. The address sanitizer's frames are larger: there the
    // same tree needs twice the stack.
#if defined(__SANITIZE_ADDRESS__)
    const size_t parseStack = 512 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const size_t parseStack = 512 * 1024;
#else
    const size_t parseStack = 256 * 1024;
#endif
#else
    const size_t parseStack = 256 * 1024;
#endif
    runWithStack (parseStack, [&] { outcome = HostileRun().run ({ ("var f = function() { return " + text + "; };").toRawUTF8() }); });
    EXPECT_EQ (outcome, "ok");
}

TEST (ScriptHostilePrograms, AnInlineFunctionThatCallsItselfDiesWithItsEngine)
{
    // Its body holds a call of it, which holds it: without care each compilation leaked both.
    for (const auto* program : { "inline function f(n) { return n > 0 ? f(n - 1) : 0; }\nf(3);",
                                 "inline function f(n) { return function() { return f(0); }; }\nvar k = f(1);",
                                 "function me() { return this; }\nconst var self = me();\nreg keep = self;" })
    {
        juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> f;

        {
            HostileRun run;
            EXPECT_EQ (run.run ({ program }), "ok") << program;
            f = run.engine.getRootObject()->getSpecialData().findInlineFunction ("f");

            if (f == nullptr)
                f = run.engine.getRootObject();
        }

        EXPECT_EQ (f->getReferenceCount(), 1) << program;
    }
}

TEST (ScriptHostilePrograms, ALargeObjectLiteralStopsAtTheDeadline)
{
    // Each key is looked up among the ones before it: ten thousand keys ran some fifty times
    // past a 5 ms deadline, where no loop checked it.
    juce::StringArray keys;

    for (int i = 0; i < 10000; ++i)
        keys.add ("k" + juce::String (i) + ": " + juce::String (i));

    HostileRun run;
    ASSERT_EQ (run.run ({ ("var f = function() { return {" + keys.joinIntoString (", ") + "}; };").toRawUTF8() }), "ok");

    run.engine.setTimeout (0.005);
    run.engine.startTimeout();
    EXPECT_TRUE (run.step ("var o = f();", false).endsWith (": Execution timed-out"));

    run.engine.setTimeout (10.0);
    run.engine.startTimeout();
    EXPECT_EQ (run.step ("=f().k9999 + f().k0", false), "9999");
}

TEST (ScriptHostilePrograms, ValuesNestDeepEnoughToBeLetGoOf)
{
    // Letting go of a value destroys its levels one inside the other: fifty thousand of them ran
    // a 256 KB thread's stack out when the variable was reassigned or the engine went.
    struct Case
    {
        const char* name;
        const char* program;
        const char* expected;
    };

    const Case cases[] = {
        { "array literals", "var a = 0;\nfor (i = 0; i < 50000; i++)\n    a = [a];", "Line 3, column 10: Can't store a value nested deeper than 512 levels | ok" },
        { "object literals", "var a = 0;\nfor (i = 0; i < 50000; i++)\n    a = { n: a };", "Line 3, column 11: Can't store a value nested deeper than 512 levels | ok" },
        { "push", "var a = 0;\nfor (i = 0; i < 50000; i++)\n{\n    var b = [];\n    b.push(a);\n    a = b;\n}", "Line 5, column 12: Can't store a value nested deeper than 512 levels | ok" },
        { "insert", "var a = 0;\nfor (i = 0; i < 50000; i++)\n{\n    var b = [1];\n    b.insert(0, a);\n    a = b;\n}", "Line 5, column 14: Can't store a value nested deeper than 512 levels | ok" },
        { "index assignment", "var a = 0;\nfor (i = 0; i < 50000; i++)\n{\n    var b = [];\n    b[0] = a;\n    a = b;\n}", "Line 5, column 10: Can't store a value nested deeper than 512 levels | ok" },
        { "key assignment", "var a = 0;\nfor (i = 0; i < 50000; i++)\n{\n    var b = {};\n    b[\"n\"] = a;\n    a = b;\n}", "Line 5, column 12: Can't store a value nested deeper than 512 levels | ok" },
        { "property assignment", "var a = 0;\nfor (i = 0; i < 50000; i++)\n{\n    var b = {};\n    b.n = a;\n    a = b;\n}", "Line 5, column 9: Can't store a value nested deeper than 512 levels | ok" },
    };

    for (const auto& c : cases)
    {
        juce::String outcome;
        runWithStack (256 * 1024, [&] { outcome = HostileRun().run ({ c.program, "a = 0;" }); });
        EXPECT_EQ (outcome, juce::String (c.expected)) << c.name;
    }

    // Values that hold themselves, or one value many times over, are no deeper for it.
    HostileRun run;
    EXPECT_EQ (run.run ({ "var a = [];\na.push(a);\nvar o = { self: 0 };\no.self = o;\nvar b = [a, o];\nvar w = [];\nfor (i = 0; i < 40; i++)\n    w = [w, w];\nvar c = [w, w];",
                          "=b.length + c.length", "a.clear();\no.self = 0;" }),
               "ok | 4 | ok");
}

TEST (ScriptHostilePrograms, AScriptOfManyNamesIsReadUnderTheDeadline)
{
    // Every new name goes into the toolkit's pool of names, whose cost grows with it: a literal
    // of twenty thousand keys took a second to read, two hundred thousand minutes, and reading
    // had no deadline. The keys are new to this process, or the pool would know them already.
    const auto prefix = "n" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + "_";
    juce::StringArray keys;

    for (int i = 0; i < 20000; ++i)
        keys.add (prefix + juce::String (i) + ": " + juce::String (i));

    HostileRun run;
    run.engine.setTimeout (0.02);
    run.engine.startTimeout();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (run.step (("var f = function() { return {" + keys.joinIntoString (", ") + "}; };").toRawUTF8(), false).endsWith (": Execution timed-out"));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0 * velmora::test::timeBoundScale);

    run.engine.setTimeout (10.0);
    run.engine.startTimeout();
    EXPECT_EQ (run.step ("=1 + 1", false), "2");
}

TEST (ScriptHostilePrograms, CallsFromOutsideRunUnderADeadlineOfTheirOwn)
{
    HostileRun run;
    ASSERT_EQ (run.run ({ "function count(n) { var s = 0; for (i = 0; i < n; i++) s += i; return s; }\nfunction forever() { while (true) {} }" }), "ok");

    // The compilation's deadline is long gone when the interface calls the function.
    run.engine.setTimeout (0.05);
    run.engine.startTimeout();
    juce::Thread::sleep (120);

    const juce::var args[] = { 100 };
    auto result = juce::Result::ok();
    EXPECT_EQ ((int) run.engine.callScriptFunction (run.engine.getRootObject()->getProperty ("count"), { {}, args, 1 }, &result), 4950);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

    // A call that never ends stops at its own deadline.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    run.engine.callScriptFunction (run.engine.getRootObject()->getProperty ("forever"), { {}, args, 0 }, &result);
    EXPECT_TRUE (result.getErrorMessage().contains ("Execution timed-out")) << result.getErrorMessage();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0 * velmora::test::timeBoundScale);
}

TEST (ScriptHostilePrograms, ALoopWhoseRoundsRunLongStopsARoundPastTheDeadline)
{
    // Each round is a native call of 1 ms: a clock read only every few checks let such a loop
    // start several rounds after its deadline had passed. Rounds are counted, not timed, so a
    // busy machine does not change the outcome.
    HostileRun run;
    auto& root = *run.engine.getRootObject();
    int roundsPastTheDeadline = 0;
    run.engine.registerNativeObject ("work", juce::var (juce::var::NativeFunction ([&] (const juce::var::NativeFunctionArgs&) -> juce::var {
                                         const auto now = juce::Time::getMillisecondCounterHiRes();

                                         if (now > root.deadline.load())
                                             ++roundsPastTheDeadline;

                                         while (juce::Time::getMillisecondCounterHiRes() < now + 1.0)
                                         {
                                         }

                                         return 0;
                                     })));
    ASSERT_EQ (run.run ({ "function forever() { while (true) { work(); } }" }), "ok");

    for (int i = 0; i < 3; ++i)
    {
        roundsPastTheDeadline = 0;
        run.engine.setTimeout (0.003);
        auto result = juce::Result::ok();
        run.engine.callScriptFunction (root.getProperty ("forever"), { {}, nullptr, 0 }, &result);

        EXPECT_TRUE (result.getErrorMessage().endsWith ("Execution timed-out")) << result.getErrorMessage();
        EXPECT_LE (roundsPastTheDeadline, 1);
    }
}

TEST (ScriptHostilePrograms, AFunctionTakesTheCommentWrittenBeforeIt)
{
    HostileRun run;
    ASSERT_EQ (run.run ({ "/** Adds. */\nfunction add(a, b) { return a + b; }\n/** Scales. */\nfunction scale(a) { return a * 2; }\n"
                          "/** Halves. */\ninline function half(a) { return a / 2; }" }),
               "ok");

    auto* root = run.engine.getRootObject();
    auto descriptionOf = [root] (const char* name) { return dynamic_cast<RootObject::FunctionObject*> (root->getProperty (name).getObject())->description; };

    EXPECT_EQ (descriptionOf ("add"), "Adds.");
    EXPECT_EQ (descriptionOf ("scale"), "Scales.");
    EXPECT_EQ (root->getSpecialData().findInlineFunction ("half")->description, "Halves.");
}

TEST (ScriptHostilePrograms, CallStackLinesAreTheEntriesOfTheStack)
{
    HostileRun run;
    run.engine.getRootObject()->callStackEnabled = true;
    ASSERT_EQ (run.run ({ "inline function inner()\n{\n  fail(\"deep\");\n}\ninline function outer()\n{\n  inner();\n}" }), "ok");

    auto result = juce::Result::ok();
    run.engine.executeInlineFunction (juce::var (run.engine.getRootObject()->getSpecialData().findInlineFunction ("outer")), nullptr, 0, &result);
    EXPECT_EQ (result.getErrorMessage(), "deep \n:\t\t\tinner() - Line 3, column 8\n:\t\t\touter() - Line 7, column 3\n");
}
