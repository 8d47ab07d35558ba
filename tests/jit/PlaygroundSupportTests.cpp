/*
 * Checks the text, colour and help-entry helpers that an editor shows next to compiled code. The
 * assembly tokeniser is driven through a document iterator, first for exact tokens and then for
 * full coverage of awkward input. Other tests cover the text replacements for generated C++, the
 * colour and letter of each debug type code, and the providers that answer an editor's questions.
 * Each test builds its own objects, so their order does not matter.
 */
#include "jit/AssemblyTokeniser.h"
#include "jit/BreakpointDataProvider.h"
#include "jit/ClassScope.h"
#include "jit/GeneratedCodeText.h"
#include "jit/JitObject.h"

#include <gtest/gtest.h>

#include <vector>

using namespace xova::jit;

namespace
{
struct Token
{
    // The index of the token's entry in the tokeniser's colour scheme, from 0 for "Unknown" to 5
    // for "Instruction".
    int type;
    juce::String text;

    // Lets EXPECT_EQ compare whole vectors of tokens.
    bool operator== (const Token& other) const { return type == other.type && text == other.text; }
};

// GoogleTest uses this to print tokens when a comparison fails. Newlines are written as \n so that
// a token stays on one line.
std::ostream& operator<< (std::ostream& os, const Token& t)
{
    return os << t.type << " '" << t.text.replace ("\n", "\\n").toStdString() << "'";
}

/** Every token of the text, each with the characters it took. */
std::vector<Token> tokenise (const juce::String& text)
{
    juce::CodeDocument doc;
    doc.replaceAllContent (text);
    // The iterator reads from doc, so doc has to be declared first and outlive it.
    juce::CodeDocument::Iterator it (doc);
    AssemblyTokeniser tokeniser;
    std::vector<Token> tokens;

    while (! it.isEOF())
    {
        // The position is taken before and after the read; the difference is the text of the
        // token, as the tokeniser itself returns just the type.
        const auto start = it.getPosition();
        const auto type = tokeniser.readNextToken (it);

        // The editor ends a line's tokens at one that takes nothing, as at the end.
        if (it.getPosition() <= start)
            break;

        tokens.push_back ({ type, text.substring (start, it.getPosition()) });
    }

    return tokens;
}
} // namespace

TEST (AssemblyTokeniser, WordsSwallowOneWhiteSpaceAndStartWithTheirKindsCharacter)
{
    // A word takes its punctuation and one white space along, so "eax, " is a single token.
    // Leading spaces have no word to belong to and come out one by one as type 0. The first
    // character picks the type: a digit gives 3, "L" or "[" gives 2, "." gives 4 and ";" gives 1
    // for the rest of the line.
    const struct
    {
        const char* text;
        std::vector<Token> tokens;
    } cases[] = {
        { "  mov eax, 1\n", { { 0, " " }, { 0, " " }, { 5, "mov " }, { 5, "eax, " }, { 3, "1\n" } } },
        { "; function double f()\nret", { { 1, "; function double f()\n" }, { 5, "ret" } } },
        { "L12:\n", { { 2, "L12:\n" } } },
        { "movss [rsp+8], xmm0", { { 5, "movss " }, { 2, "[rsp+8], " }, { 5, "xmm0" } } },
        { "[rsp]", { { 2, "[rsp]" } } },
        { ".align 16\n", { { 4, ".align " }, { 3, "16\n" } } },
        { "lea rax, L2", { { 5, "lea " }, { 5, "rax, " }, { 2, "L2" } } },
        // Upper case other than "L", punctuation and white space are one character each.
        { "RET,\t\t", { { 0, "R" }, { 0, "E" }, { 0, "T" }, { 0, "," }, { 0, "\t" }, { 0, "\t" } } },
        { "add eax, 2 ; two", { { 5, "add " }, { 5, "eax, " }, { 3, "2 " }, { 1, "; two" } } },
    };

    for (auto& c : cases)
        EXPECT_EQ (tokenise (c.text), c.tokens) << c.text;
}

TEST (AssemblyTokeniser, HostileTextIsCoveredWholeByTokensThatEachTakeSomething)
{
    juce::String megabyteLine;
    {
        juce::MemoryOutputStream out;

        // Each round adds 16 characters and the digits of i, which makes one line of about 2.09
        // million characters without a newline.
        for (int i = 0; i < 100000; ++i)
            out << "mov eax, [rsp+" << i << "] ";

        megabyteLine = out.toString();
    }

    // Besides empty and one-character texts there are an unclosed bracket, Windows line ends and
    // characters of several bytes. Positions count characters, not bytes.
    const juce::String cases[] = {
        "",
        "x",
        ";",
        ";;;\n;",
        "[",
        "[rsp",
        "L",
        ".",
        "1",
        "ret\nL3:",
        "mov eax, 1\r\nret\r\n",
        juce::String::fromUTF8 ("mov \xc3\xa9t\xc3\xa9, \xc3\x9f \xe2\x82\xac\xf0\x9f\x8e\xb9 \xd9\xa3\n"),
        "\t\t\n\n  ",
        megabyteLine,
        ";" + megabyteLine,
    };

    for (auto& text : cases)
    {
        juce::CodeDocument doc;
        doc.replaceAllContent (text);
        juce::CodeDocument::Iterator it (doc);
        AssemblyTokeniser tokeniser;
        // The end of the last token, and so the start that the next one must have.
        int covered = 0;

        while (! it.isEOF())
        {
            const auto start = it.getPosition();
            const auto type = tokeniser.readNextToken (it);

            // The document's iterator reaches its end before isEOF says so after a last newline.
            if (it.getPosition() == start)
            {
                // A read that takes nothing is accepted just at the very end of the document.
                // Anywhere else the loop would not advance, so the assertion stops the test.
                ASSERT_EQ (start, doc.getNumCharacters()) << "a token before the end took nothing: " << text.substring (0, 40);
                break;
            }

            // These are the six entries of the colour scheme; any other value would have no colour
            // to index.
            ASSERT_TRUE (type >= 0 && type <= 5) << type;
            ASSERT_EQ (start, covered) << "tokens follow each other without a gap";
            covered = it.getPosition();
        }

        // Catches a loop that ended early: the tokens have to add up to the whole document.
        EXPECT_EQ (covered, doc.getNumCharacters()) << text.substring (0, 40);
    }
}

TEST (AssemblyTokeniser, ColourSchemeNamesTheTokenTypesInOrder)
{
    AssemblyTokeniser tokeniser;
    const auto scheme = tokeniser.getDefaultColourScheme();
    // The position in this list is the token type, so swapping two entries would recolour the
    // tokens even with all names still present.
    const std::vector<std::pair<const char*, juce::uint32>> expected {
        { "Unknown", 0xffbbbbbb },
        { "Comment", 0xff88cc88 },
        { "Location", 0xffddbb77 },
        { "Number", 0xffffbbbb },
        { "Label", 0xffffffff },
        { "Instruction", 0xffbbbbff },
    };

    // An assertion, because the loop below indexes both lists up to the same size.
    ASSERT_EQ (scheme.types.size(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
    {
        EXPECT_EQ (scheme.types[i].name, expected[(size_t) i].first) << i;
        EXPECT_EQ (scheme.types[i].colour.getARGB(), expected[(size_t) i].second) << i;
    }
}

TEST (GeneratedCodeText, MathPrefixBecomesTheCppNamespaceAndDocCommentsAppendALine)
{
    // The prefix is matched with its case, so "math." and "MATH." stay as they are. Nested calls
    // are replaced too, not just the first match.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "Math.sin(x) + Math.PI", "tmath::sin(x) + tmath::PI" },
        { "math.sin(x) + MATH.PI", "math.sin(x) + MATH.PI" },
        { "Math.max(Math.abs(a), 1.0)", "tmath::max(tmath::abs(a), 1.0)" },
        { "input * 2.0", "input * 2.0" },
        { "", "" },
    };

    for (auto& [text, expected] : cases)
        EXPECT_EQ (replaceMathPrefix (text), expected) << text;

    juce::String code ("void reset(){}\n");
    addDocComment (code, "Called for each sample");
    addDocComment (code, "");
    EXPECT_EQ (code, "void reset(){}\n/** Called for each sample */\n/**  */\n");
}

TEST (DebugTypeColours, BothProvidersColourAndLetterEveryCodeAlike)
{
    // A marker colour that no provider answer in the table uses. Together with the letter '?' it
    // shows that a code was left alone, which differs from the unknown codes that get a
    // transparent colour and 'u'.
    constexpr juce::uint32 untouched = 0xff123456;

    const struct
    {
        int type;
        juce::uint32 colour;
        char letter;
    } cases[] = {
        { 0, 0xffffffff, 'v' },
        { 16, 0xff7559a4, 'f' },
        { 32, 0xff7559a4, 'd' },
        { 128, 0xff7559a4, 'b' },
        { 64, 0xffbe952c, 'i' },
        { 143, 0xff00ffff, 'p' },
        { 1, 0x00000000, 'u' },
        { 100, 0x00000000, 'u' },
        { 254, 0x00000000, 'u' },
        { -5, 0x00000000, 'u' },
        { 9000, 0xff1e90ff, 'F' },
        { 9001, 0xff00ffff, 'A' },
        { 9002, juce::Colour (0xffffff00).withAlpha (0.3f).getARGB(), 'T' },
        { 9003, 0xffffebcd, 'C' },
        { 9004, 0xffffffff, 'T' },
        { 255, untouched, '?' },
        { 300, untouched, '?' },
        { 8999, untouched, '?' },
        { 10000, untouched, '?' },
    };

    JitObject compiled;
    BreakpointDataProvider breakpoints;
    // Both are called through the shared base class, so the one table has to hold for either
    // implementation.
    const std::vector<std::pair<const char*, tovel::ApiProviderBase*>> providers { { "compiled object", &compiled }, { "breakpoint provider", &breakpoints } };

    for (auto& [name, provider] : providers)
    {
        for (auto& c : cases)
        {
            // Set anew for every row, so a result from the row before cannot pass for an untouched
            // one.
            juce::Colour colour (untouched);
            char letter = '?';
            provider->getColourAndLetterForType (c.type, colour, letter);
            EXPECT_EQ (colour.getARGB(), c.colour) << name << " " << c.type;
            EXPECT_EQ (letter, c.letter) << name << " " << c.type;
        }
    }
}

TEST (BreakpointDataProvider, IsItsOwnHolderWithNoApiTreeAndAFifteenPointFont)
{
    BreakpointDataProvider provider;
    // Binding the reference already needs the provider to be a holder; the next line checks that
    // it hands out itself.
    tovel::ApiProviderBase::Holder& holder = provider;

    EXPECT_EQ (holder.getProviderBase(), &provider);
    EXPECT_EQ (holder.getCodeFontSize(), 15);
    EXPECT_FALSE (holder.getApiTree().isValid());
    EXPECT_EQ (holder.getActiveEditor(), nullptr);

    EXPECT_EQ (provider.getNumDebugObjects(), 0);
    // With no debug objects even index 0 is out of range; it gives null, as a negative index does.
    EXPECT_EQ (provider.getDebugInformation (0), nullptr);
    EXPECT_EQ (provider.getDebugInformation (-1), nullptr);
    EXPECT_TRUE (provider.getHoverString ("x").isEmpty());
    EXPECT_EQ (provider.getDebugObjectByName ("x"), nullptr);
}

TEST (BufferDummy, DocumentsTheThreeBufferCallsAndNothingElse)
{
    ClassScope::BufferDummy buffer;
    juce::Array<juce::Identifier> names;
    buffer.listMethodNames (names);
    // The comparison includes the order of the names.
    EXPECT_EQ (names, juce::Array<juce::Identifier> ({ "create", "getAudioFile", "getTableData" }));
    EXPECT_EQ (buffer.getObjectName().toString(), "Buffer");
    EXPECT_EQ (buffer.getCategoryText(), "API call");

    const std::vector<std::tuple<const char*, const char*, const char*>> documented {
        { "create", "Buffer.create(int size)", "\nCreates a empty buffer with the given size" },
        { "getAudioFile", "Buffer.getAudioFile(int fileIndex)", "\nreturns a wrapped block for the given audio file" },
        { "getTableData", "Buffer.getTableData(int tableIndex)", "\nreturns a wrapped block for the given look up table" },
    };

    for (auto& [name, call, description] : documented)
    {
        auto entry = buffer.createHelpEntry (name);
        // Stops the test on a missing entry, because the following lines dereference it.
        ASSERT_NE (entry, nullptr) << name;
        EXPECT_EQ (entry->getNameText(), call);
        EXPECT_EQ (entry->getHelpRecord().getText(), description);
        EXPECT_EQ (entry->getCategoryText(), "API call");
        EXPECT_EQ (entry->getRowKind(), 9001);
    }

    // Names are matched exactly: one differs in case and one adds a character to a valid name.
    for (auto* other : { "Create", "print", "getTableData2" })
        EXPECT_EQ (buffer.createHelpEntry (other), nullptr) << other;

    // Listed as an object entry: the cyan 'A' of its kind.
    BreakpointDataProvider provider;
    juce::Colour colour;
    char letter = 0;
    // Feeds the buffer's own kind number into the colour lookup. The expected cyan and 'A' are
    // those of code 9001, the row kind that the help entries above report.
    provider.getColourAndLetterForType (buffer.getKindNumber(), colour, letter);
    EXPECT_EQ (letter, 'A');
    EXPECT_EQ (colour.getARGB(), 0xff00ffffu);
}
