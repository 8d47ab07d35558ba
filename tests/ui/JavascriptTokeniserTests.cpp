/*
 * Checks how a script tokeniser cuts text into coloured tokens. One helper runs the tokeniser over
 * a whole string and returns the type numbers in order; the tests compare that list with the
 * expected one, so a wrong split shows up as well as a wrong type. The last test pins the colour
 * table, whose order has to follow the same type numbers.
 */
#include "ui/widgets/JavascriptTokeniser.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovel;

namespace
{
// The list leaves out white space and ends at the end of the text or at a null character. It
// relies on readNextToken() moving the iterator on with each call; one that stays put would make
// the loop endless.
std::vector<int> tokenTypes (const juce::String& text)
{
    juce::CodeDocument document;
    document.replaceAllContent (text);
    juce::CodeDocument::Iterator source (document);
    JavascriptTokeniser tokeniser;
    std::vector<int> types;

    for (;;)
    {
        source.skipWhitespace();

        if (source.isEOF() || source.peekNextChar() == 0)
            break;

        types.push_back (tokeniser.readNextToken (source));
    }

    return types;
}
} // namespace

TEST (JavascriptTokeniser, SplitsTextIntoTypedTokens)
{
    using T = JavascriptTokeniser;

    // The number of entries shows where a text is cut: "0x" is no number, so "0" is an error and
    // "x" an identifier. In "x -= -2.5e3" the second minus belongs to the float, a backslash
    // carries a directive over the line end, and the "//" inside the quotes of the #include starts
    // no comment.
    const struct
    {
        const char* text;
        std::vector<int> types;
    } cases[] = {
        { "reg x = 0x1F;", { T::tokenType_keyword, T::tokenType_identifier, T::tokenType_operator, T::tokenType_integer, T::tokenType_punctuation } },
        { ".5f", { T::tokenType_float } },
        { ".", { T::tokenType_punctuation } },
        { "a >>= b", { T::tokenType_identifier, T::tokenType_operator, T::tokenType_identifier } },
        { "x -= -2.5e3", { T::tokenType_identifier, T::tokenType_operator, T::tokenType_float } },
        { "017 08 12L 3u", { T::tokenType_integer, T::tokenType_integer, T::tokenType_integer, T::tokenType_integer } },
        { "0x", { T::tokenType_error, T::tokenType_identifier } },
        { "f(a[1]) {}", { T::tokenType_identifier, T::tokenType_bracket, T::tokenType_identifier, T::tokenType_bracket, T::tokenType_integer, T::tokenType_bracket, T::tokenType_bracket, T::tokenType_bracket, T::tokenType_bracket } },
        { "\"a \\\" b\" 'c'", { T::tokenType_string, T::tokenType_string } },
        { "\"never closed", { T::tokenType_string } },
        { "// x", { T::tokenType_comment } },
        { "/* a\n b */ c", { T::tokenType_comment, T::tokenType_identifier } },
        { "/* open", { T::tokenType_comment } },
        { "a /= b / c", { T::tokenType_identifier, T::tokenType_operator, T::tokenType_identifier, T::tokenType_operator, T::tokenType_identifier } },
        { "#define X 1 \\\n  + 2\ny\n", { T::tokenType_preprocessor, T::tokenType_identifier } },
        { "#include \"a//b\" // note", { T::tokenType_preprocessor, T::tokenType_comment } },
        { "i++ == !b ? ~c : d", { T::tokenType_identifier, T::tokenType_operator, T::tokenType_operator, T::tokenType_operator, T::tokenType_identifier, T::tokenType_operator, T::tokenType_operator, T::tokenType_identifier, T::tokenType_punctuation, T::tokenType_identifier } },
        { "$ @at", { T::tokenType_error, T::tokenType_identifier } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tokenTypes (c.text), c.types) << c.text;
}

// "functionfunction1" has 17 characters and starts with a keyword, so it checks that no part of a
// long word is matched.
TEST (JavascriptTokeniser, KeywordsAreExactWordsOfTwoToSixteenCharacters)
{
    for (auto word : { "Engine", "Console", "Synth", "isDefined", "if", "NaN", "namespace", "readLock", "local" })
        EXPECT_EQ (tokenTypes (word), std::vector<int> { JavascriptTokeniser::tokenType_keyword }) << word;

    // Case matters, only the listed globals count, and a long word never matches.
    for (auto word : { "engine", "Sampler", "abcdefghijklmnopq", "functionfunction1", "i", "IF" })
        EXPECT_EQ (tokenTypes (word), std::vector<int> { JavascriptTokeniser::tokenType_identifier }) << word;
}

// JUCE's code editor uses a token type as index into this scheme, so an entry moved here would
// colour the wrong tokens.
TEST (JavascriptTokeniser, DefaultSchemeHoldsTheTypesInOrder)
{
    JavascriptTokeniser tokeniser;
    const auto scheme = tokeniser.getDefaultColourScheme();

    const struct
    {
        const char* name;
        juce::uint32 colour;
    } expected[] = {
        { "Error", 0xffbb3333 },
        { "Comment", 0xff77cc77 },
        { "Keyword", 0xffbbbbff },
        { "Operator", 0xffcccccc },
        { "Identifier", 0xffddddff },
        { "Integer", 0xffddaadd },
        { "Float", 0xffeeaa00 },
        { "String", 0xffddaaaa },
        { "Bracket", 0xffffffff },
        { "Punctuation", 0xffcccccc },
        { "Preprocessor Text", 0xffcc7777 },
    };

    // Asserted before the loop, since getReference() needs a valid index.
    ASSERT_EQ (scheme.types.size(), 11);

    for (int i = 0; i < 11; ++i)
    {
        EXPECT_EQ (scheme.types.getReference (i).name, expected[i].name);
        EXPECT_EQ (scheme.types.getReference (i).colour.getARGB(), expected[i].colour) << i;
    }
}
