// Any text through the JIT language's parsers, as users type it in the playground and script
// modules: either every function body reaches pass 10 as a parsed tree, or one error located
// on a line of the text (or the line after its end), and the same again when the compiler reads
// the text a second time. What compiles runs: every function whose arguments are ints, floats,
// doubles or blocks is called over fixed inputs, within a step budget so that no loop runs for
// long. A read outside the text or a range, a stack overflow from deep nesting, a leak or an
// escaped exception is the finding.
#include "FuzzSupport.h"

#include "jit/Compiler.h"
#include "jit/Operations.h"
#include "jit/RootClassData.h"
#include "jit/XovaObjectDatabase.h"
#include <climits>

using namespace xova;
using namespace xova::jit;

namespace
{
constexpr size_t jitFuzzMaxTextSize = 64 * 1024;

std::vector<juce::MemoryBlock> makeJitSeeds()
{
    // The programs of the parser tests.
    const char* texts[] = {
        "struct P { int a = 1; double b = 2.0; };\nP p;",
        "\nstruct S\n{\n  auto x = 1;\n};",
        "static const int N = 4;\nstatic const float k = 2;\nspan<float, N> x = { 1.0f, 2.0f, 3.0f, 4.0f };",
        "static const int N = 5;\nspan<float, 2> x, y = { 1.0f, 2.0f };\nspan<span<int, 2>, 2> n = { { -3, N }, { 7, 8 } };",
        "using float8 = span<float, 8>;\nspan<float, 8> a;",
        "namespace a { namespace b { static const int size = 3; } }\nusing namespace a::b;\nspan<int, size> s = { 1, 2, 3 };",
        "int twice (int x, float& y) { if (x) { return x; } return 2; };\nfloat f() { {",
        "span<float, 1048577> x;\nwrap<0> w;\nusing namespace x::y;",
        "span<float, 2> s = { 1.0f, 2.0f };\nvoid f (int x) { x += 2; x -= 1; x *= 3; x /= 2; x %= 2; x++; }",
        "int f (int x) { if (x) { x = 1; } else { return 2; } }",
        "int f (int x)\n{\n  if (x) return 1;\n}",
        "void f() { static const float k = 0.5f; float y = k; }",
        "span<float, 2> s = { 1.0f };\nvoid f (int x) { for (float v : s) { break; } return (float)x < 1 ? -2.5f : 10 - 5 - 2; }",
        "struct P { int a = 1; int get() { return a; } };",
        "(((((((((((((((((((((((((((((((",
        "int a = 1;\n\"open",
        "int a = 1;\n/* open",
        "span<float, 4> s = { 1.0f, 2.0f, 3.0f, 4.0f };\nint n = 0;\nfloat f(float x) { for (auto& v : s) { v = v * x; if (v > 8.0f) { break; } } return x > 1.0f ? x : -x; }",
        "int g(int a, int b) { return (a > b && b != 0) || !(a == 3) ? a : b; }\nvoid p(block b) { for (auto& v : b) { v = v * 0.5f; } }",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, std::strlen (t));

    return seeds;
}

// The steps a call may take (function entries and loop back-edges) before its loops leave and
// its functions return 0.
int jitFuzzSteps = 0;
float jitFuzzSamples[64] = {};

template <typename Return, typename... Done>
void jitFuzzCall (void* function, const juce::Array<Symbol>& args, int index, int input, Done... done)
{
    if (index == args.size())
    {
        reinterpret_cast<Return (*) (Done...)> (function) (done...);
        return;
    }

    if constexpr (sizeof...(Done) < 3)
    {
        static TypedValue block = TypedValue::makeBlock (jitFuzzSamples, 64);

        switch (args[index].typeInfo.getType())
        {
            case Types::Integer: jitFuzzCall<Return> (function, args, index + 1, input, done..., input == 0 ? 3 : INT_MIN); break;
            case Types::Float: jitFuzzCall<Return> (function, args, index + 1, input, done..., input == 0 ? 0.5f : -1.0e30f); break;
            case Types::Double: jitFuzzCall<Return> (function, args, index + 1, input, done..., input == 0 ? -1.25 : 1.0e300); break;
            default: jitFuzzCall<Return> (function, args, index + 1, input, done..., block.getDataPointer()); break;
        }
    }
}

/** Runs every function of a signature it knows over two sets of inputs. */
void jitFuzzRun (const JitObject& object)
{
    auto* compiled = object.getClass();
    auto* functions = compiled != nullptr ? compiled->getRootData() : nullptr;

    for (int i = 0; functions != nullptr && i < functions->getNumFunctions(); ++i)
    {
        auto* info = functions->getFunction (i);

        if (info == nullptr || info->function == nullptr || info->objectPtr != nullptr || info->args.size() > 3)
            continue;

        auto known = [] (const TypeDescriptor& t, bool argument) {
            if (t.isComplexType() || t.isRef)
                return false;

            auto id = t.getType();
            return id == Types::Integer || id == Types::Float || id == Types::Double || (argument ? id == Types::Block : id == Types::Void);
        };

        auto allKnown = known (info->returnType, false);

        for (auto& a : info->args)
            allKnown = allKnown && known (a.typeInfo, true);

        if (! allKnown)
            continue;

        for (int input = 0; input < 2; ++input)
        {
            jitFuzzSteps = 20000;

            switch (info->returnType.getType())
            {
                case Types::Integer: jitFuzzCall<int> (info->function, info->args, 0, input); break;
                case Types::Float: jitFuzzCall<float> (info->function, info->args, 0, input); break;
                case Types::Double: jitFuzzCall<double> (info->function, info->args, 0, input); break;
                default: jitFuzzCall<void> (info->function, info->args, 0, input); break;
            }
        }
    }
}

GlobalScope& getJitFuzzGlobalScope()
{
    static GlobalScope::Ptr scope (new GlobalScope());
    return *scope;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeJitSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > jitFuzzMaxTextSize)
        return 0;

    const auto code = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    Compiler compiler (getJitFuzzGlobalScope());
    compiler.getClassCompiler().stepBudget = &jitFuzzSteps;
    // The playground and the test files compile with the built-in types known.
    XovaObjectDatabase::registerObjects (compiler);
    JitObject object;

    try
    {
        object = compiler.compileJitObject (code);
    }
    catch (...)
    {
        abort();
    }

    auto error = compiler.getErrorMessage();

    // A compile leaves nothing behind that changes the next one: the same text again gives the
    // same outcome.
    try
    {
        compiler.compileJitObject (code);
    }
    catch (...)
    {
        abort();
    }

    if (compiler.getErrorMessage() != error)
        abort();

    if (error.isNotEmpty())
    {
        auto numLines = code.retainCharacters ("\n").length() + 1;
        auto line = error.fromFirstOccurrenceOf ("Line ", false, false).getIntValue();

        if (! error.startsWith ("Line ") || line < 1 || line > numLines + 1)
            abort();

        return 0;
    }

    auto* tree = compiler.getClassCompiler().getSyntaxTree();

    if (tree == nullptr)
        abort();

    // Every function that came through has its body.
    if (tree->forEachRecursive ([] (Operations::Statement* s) {
            auto* f = dynamic_cast<Operations::Function*> (s);
            return f != nullptr && f->body == nullptr;
        }))
        abort();

    jitFuzzRun (object);
    return 0;
}
