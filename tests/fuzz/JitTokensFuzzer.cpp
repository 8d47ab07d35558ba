// Program texts of the JIT language through its tokeniser: every token of the whole text, each
// literal also read as a constant, each name resolved against a few namespaces; the first byte
// picks a part of the text to read on its own, as a function body is. Any input ends with its
// tokens or a located error; a read outside the text, an overflow or a leak is the finding.
#include "FuzzSupport.h"
#include "jit/NamespaceHandler.h"
#include "jit/TokenIterator.h"

using namespace xova;
using namespace xova::jit;
using ParserHelpers::CodeLocation;
using ParserHelpers::TokenIterator;

namespace
{
/** Texts are at most this long: every token is read once, so longer texts find nothing new. */
constexpr size_t maxTextSize = 64 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* texts[] = {
        ("\x00namespace n { float gain = 0.7071067811865476f; static const int size = 0x1F; }\n"
         "double process (double input) { return Math.range (input * n::gain + 1.5e-3, -1.0, 1.0) >> 2; }"),
        "\x05 a<<=b; a>>>b; x--y; c===d!==e; 010 0xg 1e 2.f .5 -1.5f 1e999 0.7071067811865476",
        "\x03 // line\n/* block */ \"a\\nb\\u0041\\q\" 'x' inner::gain m::gain unknown::x",
        "\x10 019 @ /* open",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, 1 + std::strlen (t + 1));

    return seeds;
}

NamespaceHandler& getHandler()
{
    static NamespaceHandler handler;
    static const bool ready = [] {
        handler.pushNamespace ({});
        handler.pushNamespace (juce::Identifier ("n"));
        handler.addSymbol (NamespacedIdentifier::fromString ("n::gain"), TypeDescriptor (Types::Float), NamespaceHandler::Variable);
        handler.pushNamespace (juce::Identifier ("inner"));
        handler.addSymbol (NamespacedIdentifier::fromString ("n::inner::gain"), TypeDescriptor (Types::Double), NamespaceHandler::Variable);
        return true;
    }();

    juce::ignoreUnused (ready);
    return handler;
}

void checkLocated (const CodeLocation::Error& e, const char* start, const char* end)
{
    if (e.errorMessage.isEmpty() || e.location < start || e.location > end || e.getLine() < 1)
        abort();
}

/** Reads every token from the iterator on; each literal is also read as a constant by a copy
    and each identifier resolved by another. */
void readAll (TokenIterator& it, const char* start, const char* end)
{
    while (it.currentType != JitTokens::eof)
    {
        if (it.position < start || it.position > end)
            abort();

        if (it.currentType == JitTokens::literal || it.currentType == JitTokens::minus)
        {
            TokenIterator copy (it);

            try
            {
                copy.parseConstantLiteral();
            }
            catch (const CodeLocation::Error& e)
            {
                checkLocated (e, start, end);
            }
        }
        else if (it.currentType == JitTokens::identifier)
        {
            TokenIterator copy (it);
            Symbol s;

            try
            {
                copy.readQualifiedSymbol (getHandler(), s);
            }
            catch (const CodeLocation::Error& e)
            {
                checkLocated (e, start, end);
            }
        }

        it.skip();
    }
}

void tokenise (const CodeLocation& location, const char* code, int length)
{
    // The toolkit's byte count sums the characters it decodes, short of the text where an
    // overlong form decodes to a smaller one.
    auto* start = location.getProgramStart();
    auto* end = start + strlen (start);

    try
    {
        TokenIterator it (location, code, length);
        readAll (it, start, end);
    }
    catch (const CodeLocation::Error& e)
    {
        checkLocated (e, start, end);
    }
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
    if (size < 1 || size > maxTextSize)
        return 0;

    // Users type the texts: malformed UTF-8 and null bytes reach the tokeniser as they are.
    const auto program = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 1), (int) size - 1);
    const CodeLocation location (program);

    tokenise (location, program.toRawUTF8(), -1);

    // A part of the text from an offset, of a length, both picked by the first byte.
    auto numBytes = (int) strlen (program.toRawUTF8());

    if (numBytes > 0)
    {
        auto offset = (int) (data[0] & 0x0f) % numBytes;
        auto length = (int) (data[0] >> 4) * 3 - 1;
        tokenise (location, program.toRawUTF8() + offset, length);
    }

    return 0;
}
