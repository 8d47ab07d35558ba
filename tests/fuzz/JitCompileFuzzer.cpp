// Program texts of the JIT language through the whole compile driver, as the playground and the
// script modules compile what users type: any input gives a compiled object and either no
// error or one located error, logged once; no exception leaves the compile. A read outside the
// text, an overflow, a leak or an escaped exception is the finding.
#include "FuzzSupport.h"
#include "jit/Compiler.h"

using namespace xova;
using namespace xova::jit;

namespace
{
/** Texts are at most this long: parsing reads each token once, so longer texts find nothing
    new. */
constexpr size_t maxTextSize = 64 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* texts[] = {
        "",
        "{ }",
        "}\nfloat x = 1.0f;",
        "{\n}\n}",
        "span<float, 4> data = { 1.0f, 2.0f };\nint process (int input) { return input * 2; }",
        "namespace n { static const int size = 0x1F; }\n/* open",
        "\"unterminated\n@",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, std::strlen (t));

    return seeds;
}

struct CountingLog : public DebugHandler
{
    void logMessage (const juce::String& text) override
    {
        if (text.startsWith ("ERROR: "))
            ++errors;
    }

    int errors = 0;
};

GlobalScope& getGlobalScope()
{
    static GlobalScope::Ptr scope (new GlobalScope());
    return *scope;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > maxTextSize)
        return 0;

    // Users type the texts: malformed UTF-8 and null bytes reach the compiler as they are.
    const auto code = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // One log for every input, as one console serves every compile of a module.
    static CountingLog log;
    log.errors = 0;

    Compiler compiler (getGlobalScope());
    compiler.attachDebugHandler (&log);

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
    auto numLines = code.retainCharacters ("\n").length() + 1;
    auto line = error.fromFirstOccurrenceOf ("Line ", false, false).getIntValue();

    if (! object || log.errors != (error.isEmpty() ? 0 : 1))
        abort();

    if (error.isNotEmpty() && (! error.startsWith ("Line ") || line < 1 || line > numLines))
        abort();

    if (object.findFunction ("process").call<int> (1) != 0 && error.isNotEmpty())
        abort();

    return 0;
}
