// Script texts through the tokeniser, the declaration pre-pass, the statement parser and the
// interpreter: each text is compiled as a script processor compiles it and then run (its onNoteOn
// callback, its inline functions and its function values), on a thread with a small stack and
// under a step budget, so every input ends soon with its result or a located error. Odd lengths
// are also read inside the first namespace and inline function they declare.
#include "FuzzSupport.h"
#include "scripting/engine/ScriptParser.h"

#include <functional>

using namespace velmora;
using namespace tovel;

namespace
{
using RootObject = TovelJavascriptEngine::RootObject;

/** Scripts are at most this long here: the parser's steps grow with the text, and longer texts
    find nothing that shorter ones do not. */
constexpr size_t maxTextSize = 64 * 1024;

/** An API class with a constant and one method of each argument count up to two. */
struct FuzzApi : public ApiClass
{
    FuzzApi() : ApiClass (1)
    {
        addConstant ("NUM", 1);
        addMethod0 ("none", [] (ApiClass&) { return juce::var(); });
        addMethod1 ("one", [] (ApiClass&, const juce::var&) { return juce::var(); });
        addMethod2 ("two", [] (ApiClass&, const juce::var&, const juce::var&) { return juce::var(); });
    }

    juce::Identifier getObjectName() const override { return "Engine"; }
};

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* scripts[] = {
        "const var k = 0x1F + 017 + 1e3 + .5;\nreg r = k << 2 == 3;\nr = r > 2 ? 'a\\tb' : \"c\\u0041\";",
        "namespace N\n{\n    const var value = 1;\n    inline function f(a, b) { local l = a; return l + b; }\n}\nN.value + N.f(1, 2);",
        "/** Doc. */ inline function g(x) { return x; }\nEngine.two(g(1), Engine.NUM);\nEngine.none();\nConsole.print(1);",
        "x = y = [1, {a: 2, 'b': [3]}, function (p) { return p; }];\nx[0]++;\n--y.a;\ntypeof !x && -y || isDefined(z);",
        "extern \"C\" { int f(); }\nnamespace A { reg a; extern \"C\" { } const var hidden = 1; }\nv in list;\na >>>= b; a >>= 1;",
        "for (i = 0; i < 10; i++) { /* plain */ }\n// line\nvar s = 'open",
        "reg a = 1, b = 2;\nswitch (a) { case 1: case 2: b = 3; break; default: { readLock(a); } }\nfor (x in [1]) { do { continue; } while (x); }",
        "function onNoteOn(event) { local l = event; if (l) return; else while (1) break; }\nfunction f(a, b) { global g = a; return b; }\nconst c = 1, d;",
        "function p(a, o) { for (a in o) { this.v = a; } Console[a]; a += o[0]; return a; }\nvar v = p(1, [2]);",
        "var x = 0.5; for (var i = 0; i <= 9; i += 3) { x = x * 0.999 - x + 0.5; }\nfunction f(a, b) { for (a = 9; a >= 0; a -= 2) { b = b * 2.0 + a; } return b; }\nx = f(1, 0.5);",
        "var a = 0.5; var b = 2.0; var c = 1.5;\nfor (var i = 9223372036854775800; i < 9223372036854775807; i += 9) { a = a * b + c - a * 0.25; }\n"
        "for (var j = 0; j < 4; j++) { j = 'x'; }\nfor (k = 3; k >= 0; k -= 2) { k = k + 0.5; b = c - a + b * k; }\nfor (n = 0; n <= 3; ++n) { n = [n]; }",
        "inline function f(p) { local q = 0.25; for (p = 0; p < 5; p += 2) { q = q * 2.0 + q - 1.0; if (p > 2) return q; } return p; }\n"
        "reg r = 0.0; for (r = 10; r > 1; r--) { r = r * 0.5 + 0.0; }\nconst var c = 2.0;\nfor (var m = 0; m < 3; m++) { var z = c * c + m; delete m; }\nf(1); f(\"s\");",
        "include(\"Other.js\");\nloadJITModule(\"m\");\ninline function h(p) { local q = p; }\n{ writeLock(q); ++a; [1][0]; (b); -c; }",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* s : scripts)
        seeds.emplace_back (s, std::strlen (s));

    return seeds;
}

/** The loop rounds and calls one input may take: enough for every construct to run, little
    enough that an endless loop or recursion costs milliseconds. */
constexpr juce::int64 stepBudget = 20000;

/** A deadline behind the budget, for rounds that each take long (an array padded to its
    largest size in every round): far above what a budget's worth of ordinary rounds takes, so
    the budget decides and the run stays the same on every machine. */
constexpr double backstopSeconds = 2.0;

/** Parses and runs on a thread with a host audio thread's small stack, so a recursion that the
    stack guard misses crashes here rather than passing on a large main-thread stack. */
constexpr size_t smallStack = 256 * 1024;

/** A located error says where: it was raised at a place in a text (a parse error's message
    also starts with its location text). */
void checkLocated (const RootObject::Error& e)
{
    if (e.errorMessage.isEmpty() || e.unwindLocation.program.isEmpty() || e.charIndex > e.unwindLocation.program.length())
        abort();
}

/** Reads the whole text as a script inside the first namespace and inline function the
    pre-pass declared (as their bodies' statements are read). Nothing runs. */
void parseInsideDeclarations (RootObject::TovelSpecialData& data, const juce::String& text)
{
    try
    {
        ScriptParser parser (text);
        parser.tovelSpecialData = &data;
        parser.currentNamespace = data.namespaces.size() > 0 ? data.namespaces.getFirst().get() : &data;
        parser.currentCallback = "onNoteOn";

        if (data.inlineFunctions.size() > 0)
            parser.currentInlineFunction = data.inlineFunctions.getFirst().get();

        parser.parseScript();
    }
    catch (const RootObject::Error& e)
    {
        checkLocated (e);
    }
}

/** Compiles the text as a script processor does (the pre-pass, then the statements, run), then
    runs onNoteOn twice and calls every inline function and every root function value once.
    Errors are fine as long as they are located; a crash, a leak or a hang is the finding. */
void compileAndRun (const juce::String& text, bool insideDeclarations)
{
    TovelJavascriptEngine engine;
    auto& root = engine.getRootObject()->getSpecialData();
    engine.registerApiClass (new FuzzApi());
    root.globals = new juce::DynamicObject();
    root.globals->setProperty ("shared", 1);
    engine.registerNativeObject ("Globals", juce::var (root.globals.get()));

    root.callbacks.add (new RootObject::Callback ("onInit", 0, 0.0));
    root.callbacks.add (new RootObject::Callback ("onNoteOn", 1, 0.0));

    engine.setTimeout (backstopSeconds);

    try
    {
        engine.setStepBudget (stepBudget);
        engine.startTimeout();
        engine.execute (text, true);
    }
    catch (const RootObject::Error& e)
    {
        checkLocated (e);
        return;
    }
    catch (const juce::String&)
    {
        return; // a bare message raised outside any call, as the compile entry reports it
    }
    catch (const TovelJavascriptEngine::Breakpoint&)
    {
        return;
    }

    if (insideDeclarations)
        parseInsideDeclarations (root, text);

    const juce::var args[] = { 1, juce::var ("two"), juce::var::undefined() };
    auto result = juce::Result::ok();

    for (int run = 0; run < 2; ++run)
    {
        engine.setStepBudget (stepBudget);
        engine.setCallbackParameter (1, 0, run);
        engine.runCallback (1, &result);
    }

    juce::Array<juce::var> functions;

    for (auto* f : root.inlineFunctions)
        functions.add (juce::var (f));

    for (const auto& nv : engine.getRootObject()->getProperties())
        if (dynamic_cast<RootObject::FunctionObject*> (nv.value.getObject()) != nullptr)
            functions.add (nv.value);

    for (const auto& f : functions)
    {
        engine.setStepBudget (stepBudget);

        if (dynamic_cast<RootObject::InlineFunction::Object*> (f.getObject()) != nullptr)
            engine.executeInlineFunction (f, args, 3, &result);
        else
            engine.callScriptFunction (f, { {}, args, 3 }, &result);
    }
}

/** Runs the function on a thread of its own with the small stack and waits for it. */
void runOnSmallStack (std::function<void()> body)
{
    struct Runner : public juce::Thread
    {
        explicit Runner (std::function<void()> f) : juce::Thread ("fuzz script", smallStack), function (std::move (f)) {}
        void run() override { function(); }
        std::function<void()> function;
    };

    Runner runner (std::move (body));

    if (! runner.startThread())
        abort();

    runner.waitForThreadToExit (-1);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Script texts are valid UTF-8 by the time they reach the parser.
    if (size > maxTextSize || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // Includes of absolute files would read whatever the machine holds; relative ones name the
    // embedded collection, which needs no files.
    if (text.contains ("include") && (text.containsChar ('/') || text.containsChar ('~')))
        return 0;

    runOnSmallStack ([&text, size] { compileAndRun (text, (size % 2) == 1); });
    return 0;
}
