// Script texts through the tokeniser, the declaration pre-pass and the statement parser: the
// whole text is pre-scanned, then read as statements against the declarations, in the root and
// (for odd lengths) inside the first namespace and inline function it declared. Nothing runs, so
// every parse takes steps bounded by the text's length and ends with the end of the text or a
// located error.
#include "FuzzSupport.h"
#include "scripting/engine/ScriptParser.h"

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
        "include(\"Other.js\");\nloadJITModule(\"m\");\ninline function h(p) { local q = p; }\n{ writeLock(q); ++a; [1][0]; (b); -c; }",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* s : scripts)
        seeds.emplace_back (s, std::strlen (s));

    return seeds;
}

/** Reads the text as statement lists until its end (a stray "}" ends one list); a parse error
    ends the run. */
void parseStatements (RootObject::TovelSpecialData& data, const juce::String& text, bool insideDeclarations)
{
    try
    {
        ScriptParser parser (text);
        parser.tovelSpecialData = &data;
        parser.currentNamespace = &data;
        parser.currentCallback = "onNoteOn";

        if (insideDeclarations)
        {
            if (data.namespaces.size() > 0)
                parser.currentNamespace = data.namespaces.getFirst().get();

            if (data.inlineFunctions.size() > 0)
                parser.currentInlineFunction = data.inlineFunctions.getFirst().get();
        }

        while (parser.getCurrentType() != TokenTypes::eof)
        {
            parser.parseStatementList();
            parser.accept (TokenTypes::closeBrace);
        }
    }
    catch (const RootObject::Error& e)
    {
        // A located error says where.
        if (! e.errorMessage.startsWith ("Line ") && ! e.errorMessage.contains (" ("))
            abort();
    }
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

    TovelJavascriptEngine engine;
    auto& root = engine.getRootObject()->getSpecialData();
    engine.registerApiClass (new FuzzApi());
    root.globals = new juce::DynamicObject();
    root.globals->setProperty ("shared", 1);

    auto* callback = new RootObject::Callback ("onNoteOn", 1, 0.0);
    callback->parameters[0] = "event";
    root.callbacks.add (callback);

    try
    {
        ScriptParser pre (text);
        pre.setup (&root, text);
    }
    catch (const RootObject::Error&)
    {
        return 0;
    }

    parseStatements (root, text, (size % 2) == 1);
    return 0;
}
