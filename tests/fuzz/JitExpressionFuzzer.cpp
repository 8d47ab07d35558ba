// One-line formulas as a user types them into a node: each text is compiled into a function of
// `input` and, when it compiles, evaluated over a few inputs (zero, negatives, NaN, huge values).
// A text either compiles or gives an error on line 1; a crash, a read outside the text, a leak,
// an escaped exception or compiled code that recurses or traps is the finding.
#include "FuzzSupport.h"
#include "jit/JitExpression.h"

#include <cmath>
#include <limits>

using namespace xova;

namespace
{
/** A formula is one line: longer texts only repeat what shorter ones reach. */
constexpr size_t maxTextSize = 4 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* texts[] = {
        "input * 2.0",
        "Math.sin(input) * 0.5 + 0.5",
        "input > 0.5 ? 1.0 - input : input",
        "Math.pow(Math.abs(input), 0.25) * Math.sign(input)",
        "Math.fmod(input * 1e300, Math.max(input, 1e-300)) + Math.map(input, -1.0, Math.range(input, 0.0, 2.0))",
        "Math.min(Math.max(Math.floor(input * 8.0) / 8.0, 0.0), Math.ceil(Math.sqrt(input)))",
        "(double)((int)(input * 127.0) % 12) / 12.0",
        "input == input ? Math.exp(-input * input) : Math.tanh(input)",
        "Console.print(input) * 2.0",
        "input /* ;} double evil(double x){ return x */ * 2.0",
        "input // rest",
        "0;} double evil(double x){ return x",
        "get(input - 1.0)",
        "::get(input)",
        "input * ",
        "unknownName * 2.0",
        "((((((((((((((((((((input))))))))))))))))))))",
        "1.0f + 2 + input",
        "\"text\" + input",
        "input\n+ 1.0",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, std::strlen (t));

    return seeds;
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

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    JitExpression::Ptr e;

    try
    {
        e = new JitExpression (text, nullptr);
    }
    catch (...)
    {
        abort();
    }

    // Compiled, or refused with a message.
    if (e->isCompiled() == e->getErrorText().isNotEmpty())
        abort();

    if (! e->isCompiled())
    {
        if (! e->getErrorText().startsWith ("Line ") || e->evaluate (0.5) != 0.0)
            abort();

        return 0;
    }

    for (double input : { 0.0, 0.5, -1.0, 1.0e300, -1.0e-300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        e->evaluate (input);

    velmora::fuzz::pumpMessages();
    return 0;
}
