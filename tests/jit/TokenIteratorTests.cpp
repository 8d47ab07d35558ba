/*
 * Checks how program text becomes tokens, constants and symbol names, and how a reading error
 * reports its line. A TokenIterator holds a current token from construction on, and skip() moves
 * it to the next until eof, so the loops look first and skip afterwards. The helpers turn a whole
 * text into a list of strings, or into the text of the error thrown on the way, so that tables of
 * cases can be compared row by row. Later tests hand a position from one reader to another and
 * resolve names against a NamespaceHandler.
 */
#include "jit/NamespaceHandler.h"
#include "jit/SymbolParser.h"
#include "jit/TokenIterator.h"
#include "support/TimeBounds.h"
#include <gtest/gtest.h>

#include <cstring>

using namespace xova;
using namespace xova::jit;
using ParserHelpers::CodeLocation;
using ParserHelpers::TokenIterator;

namespace
{
/** Every token of the text: an identifier as its name, a numeric literal as "#" + its canonical
    text, a string literal as its text in double quotes, a keyword or operator in single quotes. */
std::vector<std::string> tokensOf (const juce::String& text)
{
    std::vector<std::string> tokens;
    TokenIterator it (text);

    while (it.currentType != JitTokens::eof)
    {
        if (it.currentType == JitTokens::identifier)
            tokens.push_back (it.currentValue.toString().toStdString());
        else if (it.currentType == JitTokens::literal)
            tokens.push_back (it.currentValue.isString() ? "\"" + it.currentValue.toString().toStdString() + "\""
                                                         : "#" + it.currentString.toStdString());
        else
            tokens.push_back ("'" + std::string (it.currentType) + "'");

        it.skip();
    }

    return tokens;
}

std::vector<std::string> tokensOf (const char* utf8)
{
    return tokensOf (juce::String::fromUTF8 (utf8));
}

/** The text of the error that reading every token of the text throws, or "" when none does. */
std::string errorOf (const char* utf8)
{
    try
    {
        tokensOf (utf8);
    }
    catch (const CodeLocation::Error& e)
    {
        return e.toString().toStdString();
    }

    return {};
}

std::vector<std::string> list (std::initializer_list<const char*> items)
{
    // Gives the expected tokens as an expression, since a bare braced list can't be an argument of
    // EXPECT_EQ.
    return { items.begin(), items.end() };
}

TypedValue constantOf (const juce::String& text)
{
    TokenIterator it (text);
    return it.parseConstantLiteral();
}

juce::uint64 bitsOf (double d)
{
    // Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal. memcpy reads them
    // without breaking the aliasing rules.
    juce::uint64 bits;
    memcpy (&bits, &d, sizeof (bits));
    return bits;
}
} // namespace

//==============================================================================
TEST (JitTokens, OneTableOfTexts)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> tokens;
    };

    const Case cases[] = {
        { "format", list ({ "format" }) },
        { "if2", list ({ "if2" }) },
        { "if for int while this", list ({ "'if'", "'for'", "'int'", "while", "this" }) },
        { "namespace continue private", list ({ "'namespace'", "'continue'", "'private'" }) },
        { "a<<=b", list ({ "a", "'<<='", "b" }) },
        { "a>>>b", list ({ "a", "'>>>'", "b" }) },
        { "a>>=b>=c>>d", list ({ "a", "'>>='", "b", "'>='", "c", "'>>'", "d" }) },
        { "x--y", list ({ "x", "'--'", "y" }) },
        { "a===b!==c!d", list ({ "a", "'==='", "b", "'!=='", "c", "'!'", "d" }) },
        { "a::b:c?d", list ({ "a", "'::'", "b", "':'", "c", "'?'", "d" }) },
        { "0xg", list ({ "#0", "xg" }) },
        { "0x1F 0XfF", list ({ "#31", "#255" }) },
        { "010", list ({ "#8" }) },
        { "0", list ({ "#0" }) },
        { "1e", list ({ "#1", "e" }) },
        { "1e5 1E-2 0.5 .5", list ({ "#100000.", "#0.01", "#0.5", "#0.5" }) },
        { "2.f", list ({ "#2.f" }) },
        { "1.5f 1.5", list ({ "#1.5f", "#1.5" }) },
        { "a.b", list ({ "a", "'.'", "b" }) },
        { "a // comment\nb", list ({ "a", "b" }) },
        { "a /* x */ b /*/ y */ c", list ({ "a", "b", "c" }) },
        { "a/b", list ({ "a", "'/'", "b" }) },
        { "last // comment without a line break", list ({ "last" }) },
        { "\"a\\nb\" 'x' \"\\u0041\\q\"", list ({ "\"a\nb\"", "\"x\"", "\"Aq\"" }) },
    };

    for (auto& c : cases)
        EXPECT_EQ (tokensOf (c.text), c.tokens) << c.text;
}

TEST (JitTokens, EveryKeywordAndOperatorReadsAsItself)
{
    for (auto keyword : JitTokens::keywords)
    {
        // The second word is the keyword plus an underscore, as in "if if_". It must be an
        // identifier, so a keyword counts only as a whole word.
        TokenIterator it (juce::String (keyword) + " " + keyword + "_");
        EXPECT_EQ (it.currentType, keyword) << keyword;
        it.skip();
        EXPECT_EQ (it.currentType, JitTokens::identifier) << keyword;
    }

    for (auto op : JitTokens::operators)
    {
        // No spaces surround the operator. Were ">>=" read as ">>", the next token would be "="
        // and not b.
        TokenIterator it ("a" + juce::String (op) + "b");
        it.skip();
        EXPECT_EQ (it.currentType, op) << op;
        it.skip();
        EXPECT_EQ (it.currentValue.toString(), "b") << op;
    }
}

TEST (JitTokens, ErrorsAtTheirLine)
{
    struct Case
    {
        const char* text;
        const char* error;
    };

    const Case cases[] = {
        { "019", "Line 1: Decimal digit in octal constant" },
        { "a\nb\n@", "Line 3: Unexpected character '@' in source" },
        { "a\n\n/* open\n\n", "Line 3: Unterminated '/*' comment" },
        { "a /*/", "Line 1: Unterminated '/*' comment" },
        { "x = \"abc", "Line 1: Unexpected end-of-input in string constant" },
        { "\n'abc\\", "Line 2: Unexpected end-of-input in string constant" },
        { "\"\\u12g4\"", "Line 1: Syntax error in unicode escape sequence" },
        { "\"\\u12", "Line 1: Syntax error in unicode escape sequence" },
        { "a \xe2\x82\xac", "Line 1: Unexpected character '\xe2\x82\xac' in source" },
        { "a \xff", "Line 1: Unexpected character '\xef\xbf\xbd' in source" },
    };

    for (auto& c : cases)
        EXPECT_EQ (errorOf (c.text), c.error) << c.text;
}

TEST (JitTokens, MatchNamesBothTypes)
{
    TokenIterator it (juce::String ("gain\nvalue"));
    it.skip();

    try
    {
        it.match (JitTokens::semicolon);
        FAIL();
    }
    catch (const CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 2: Found identifier when expecting ';'");
    }

    TokenIterator literal (juce::String ("1"));

    try
    {
        literal.parseIdentifier();
        FAIL();
    }
    catch (const CodeLocation::Error& e)
    {
        EXPECT_EQ (e.errorMessage, "Found literal when expecting identifier");
    }

    // The failed parseIdentifier() left the literal current. matchIf() moves on only when it
    // matches, so the first call reaches eof and the second finds nothing to take.
    EXPECT_TRUE (literal.matchIf (JitTokens::literal));
    EXPECT_FALSE (literal.matchIf (JitTokens::literal));
    EXPECT_EQ (literal.currentType, JitTokens::eof);
}

TEST (JitTokens, ConstantLiterals)
{
    auto minusFloat = constantOf ("-1.5f");
    EXPECT_EQ (minusFloat.getType(), Types::Float);
    EXPECT_EQ (minusFloat.toFloat(), -1.5f);

    auto two = constantOf ("2.f");
    EXPECT_EQ (two.getType(), Types::Float);
    EXPECT_EQ (two.toFloat(), 2.0f);

    EXPECT_EQ (constantOf ("3.0").getType(), Types::Double);
    EXPECT_EQ (constantOf ("1e3").toDouble(), 1000.0);
    EXPECT_EQ (constantOf ("-7").getType(), Types::Integer);
    EXPECT_EQ (constantOf ("-7").toInt(), -7);
    EXPECT_EQ (constantOf ("0x10").toInt(), 16);

    // 32-bit ints wrap as the toolkit's reading does, without overflowing on the way.
    EXPECT_EQ (constantOf ("-2147483648").toInt(), std::numeric_limits<int>::min());
    // 4294967297 is 2^32 + 1, and its low 32 bits are 1.
    EXPECT_EQ (constantOf ("4294967297").toInt(), 1);

    // Beyond double's range the value is infinite, and its text must not make it a float.
    auto huge = constantOf ("-1e999");
    // The text "inf" ends in f just as "1.5f" does, so it can't decide the type. Only a written
    // suffix, as in 1e999f, gives a float.
    EXPECT_EQ (huge.getType(), Types::Double);
    EXPECT_EQ (huge.toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (constantOf ("1e999f").getType(), Types::Float);
}

TEST (JitTokens, LiteralTextReadsBackAsItsValue)
{
    const double wanted = 0.7071067811865476;
    TokenIterator it (juce::String ("0.7071067811865476"));
    EXPECT_EQ (bitsOf ((double) it.currentValue), bitsOf (wanted));
    EXPECT_EQ (it.currentString, "0.7071067811865476");
    EXPECT_EQ (bitsOf (it.parseConstantLiteral().toDouble()), bitsOf (wanted));

    // Any double written with all its digits reads back bit for bit.
    juce::Random random (7);

    for (int i = 0; i < 200; ++i)
    {
        // Values run from 0.5 to 1.5 times a power of two between 2^-60 and 2^59, as the range's
        // end is exclusive.
        auto value = std::ldexp (random.nextDouble() + 0.5, random.nextInt ({ -60, 60 }));
        char text[64];
        // One digit before the point and 17 after make 18, and 17 significant digits already
        // identify a double.
        snprintf (text, sizeof (text), "%.17e", value);

        // The extra parentheses keep this from being read as the declaration of a function.
        TokenIterator reader ((juce::String (text)));
        ASSERT_EQ (reader.currentType, JitTokens::literal) << text;
        EXPECT_EQ (bitsOf (reader.parseConstantLiteral().toDouble()), bitsOf (value)) << text;
    }
}

TEST (JitTokens, PartOfAProgram)
{
    // A function body read on its own: its length ends it, errors still count the program's lines.
    juce::String program ("int a;\nx = 0x1F; y = 2;\nz @");
    CodeLocation start (program);
    // Byte 7 is the x after the first line break, and 8 bytes from there are exactly "x = 0x1F",
    // so the semicolon behind is not read. Both readers are given pointers into program's own
    // text, which must not change meanwhile.
    auto* body = program.toRawUTF8() + 7;

    TokenIterator it (start, body, 8);
    EXPECT_EQ (it.currentValue.toString(), "x");
    it.skip();
    it.skip();
    EXPECT_EQ (it.currentString, "31");
    it.skip();
    EXPECT_EQ (it.currentType, JitTokens::eof);

    try
    {
        // Byte 23 is the line break before z, and length -1 reads on to the program's end. The
        // constructor reads z; the skip() meets the @.
        TokenIterator rest (start, program.toRawUTF8() + 23, -1);
        rest.skip();
        FAIL();
    }
    catch (const CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 3: Unexpected character '@' in source");
    }

    // A parent skips to where its copy got to; two programs can't be mixed.
    TokenIterator parent (program), copy (parent);

    for (int i = 0; i < 4; ++i)
        copy.skip();

    // Four skips from int pass a, the semicolon and x to stop at =. An operator leaves
    // currentValue alone, so it still holds x.
    parent.skipToLocation (copy);
    EXPECT_EQ (parent.location.location, copy.location.location);
    EXPECT_EQ (parent.currentValue.toString(), "x");

    TokenIterator other (juce::String ("int a;"));
    EXPECT_THROW (parent.skipToLocation (other), CodeLocation::Error);
}

TEST (JitTokens, QualifiedSymbols)
{
    NamespaceHandler handler;
    handler.pushNamespace ({});
    handler.pushNamespace (juce::Identifier ("n"));
    handler.addSymbol (NamespacedIdentifier::fromString ("n::gain"), TypeDescriptor (Types::Float), NamespaceHandler::Variable);
    handler.pushNamespace (juce::Identifier ("inner"));

    // New names: a plain one in the current namespace, a qualified one from the root.
    {
        TokenIterator it (juce::String ("gain m::gain"));
        SymbolParser plain (it, handler);
        // n::gain exists, but a new name isn't looked up outwards: it goes into the namespace
        // pushed last, n::inner.
        EXPECT_EQ (plain.parseNewSymbol().id.toString(), "n::inner::gain");

        it.skipToLocation (plain);
        SymbolParser qualified (it, handler);
        EXPECT_EQ (qualified.parseNewSymbol().id.toString(), "m::gain");
    }

    // An existing name resolves outwards, and the reader continues behind it.
    TokenIterator it (juce::String ("gain;\n\nunknown"));
    Symbol s;
    EXPECT_TRUE (it.readQualifiedSymbol (handler, s));
    EXPECT_EQ (s.id.toString(), "n::gain");
    EXPECT_EQ (it.currentType, JitTokens::semicolon);
    // On a token that is no identifier the answer is false and the reader stays, which lets the
    // next skip() reach unknown.
    EXPECT_FALSE (it.readQualifiedSymbol (handler, s));

    it.skip();

    try
    {
        it.readQualifiedSymbol (handler, s);
        FAIL();
    }
    catch (const CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 3: unknown can't be resolved");
    }
}

TEST (JitTokens, DeepNamesReadInTimeOfTheirLength)
{
    // Sixty kilobytes of "a::a::…": read a level at a time, each level copied the whole name.
    juce::String text ("a");

    for (int i = 0; i < 20000; ++i)
        text << "::a";

    NamespaceHandler handler;
    handler.pushNamespace ({});
    auto started = juce::Time::getMillisecondCounterHiRes();

    TokenIterator it (text);
    Symbol s;
    EXPECT_THROW (it.readQualifiedSymbol (handler, s), CodeLocation::Error);

    auto name = NamespacedIdentifier::fromString (text);
    EXPECT_EQ (name.getNamespaces().size(), 20000);
    EXPECT_EQ (name.toString(), text);
    // The text has 60001 bytes; copying about half of it for each of 20000 levels would move some
    // 600 MB. The time covers both the failed lookup and fromString().
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0 * velmora::test::timeBoundScale);
}

TEST (JitTokens, HostileTextGivesTokensOrALocatedError)
{
    juce::Random random (2024);
    std::vector<std::string> texts;

    for (int i = 0; i < 300; ++i)
    {
        std::string bytes ((size_t) random.nextInt ({ 1, 200 }), ' ');

        for (auto& b : bytes)
            b = (char) random.nextInt (256);

        texts.push_back (bytes);
    }

    const std::string megabyte (1 << 20, '9');

    // Malformed UTF-8: stray bytes, sequences cut short, an encoded surrogate and an overlong
    // slash, some of them inside an open string or comment.
    for (auto s : { "\xff", "\xc3", "a\xe2\x82", "\xf0\x9f\x98", "\xed\xa0\x80x", "\xc0\xaf", "x\xfe\xfe", "\"\xff\xc3", "/*\xe2" })
        texts.push_back (s);

    texts.push_back (std::string ("a\0@", 3));
    texts.push_back (megabyte);
    texts.push_back ("0" + std::string (1 << 20, '7'));
    texts.push_back (megabyte + "." + megabyte + "e" + megabyte);
    texts.push_back ("0x" + std::string (1 << 20, 'f'));
    texts.push_back (std::string (1 << 20, 'x'));
    texts.push_back ("\"" + std::string (1 << 20, 'a'));
    texts.push_back ("/*" + std::string (1 << 20, '*'));
    texts.push_back ("//" + std::string (1 << 20, '/'));

    for (auto& bytes : texts)
    {
        auto program = juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
        auto* start = program.toRawUTF8();
        auto* end = start + program.getNumBytesAsUTF8();

        try
        {
            TokenIterator it (program);
            int count = 0;

            // The cap of 4194304 tokens ends a loop that no longer advances. The longest text has
            // 3145730 bytes, so even one token a byte stays below it, and the eof check afterwards
            // fails if the cap was what stopped the loop.
            while (it.currentType != JitTokens::eof && ++count < (1 << 22))
            {
                ASSERT_TRUE (it.position >= start && it.position <= end);
                it.skip();
            }

            EXPECT_EQ (it.currentType, JitTokens::eof);
        }
        catch (const CodeLocation::Error& e)
        {
            EXPECT_TRUE (e.location >= start && e.location <= end);
            EXPECT_GE (e.getLine(), 1);
            EXPECT_FALSE (e.errorMessage.isEmpty());
        }
    }

    // A null byte ends the text.
    EXPECT_EQ (tokensOf (juce::String::fromUTF8 ("a\0@", 3)), list ({ "a" }));
}
