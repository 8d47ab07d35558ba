/*
 * Checks how ScriptParser splits script text into tokens, by comparing its output with expected
 * lists, values and positions. The first helper drains a parser into a flat list of strings, so a
 * whole text can be compared in one assertion; the second runs the first and turns a thrown script
 * error into its message. Tests that need the state between tokens, such as the last comment or
 * the location, step a parser by hand instead. A parser already holds its first token once
 * constructed, so each read moves on to the second token or later.
 */
#include "scripting/engine/ScriptParser.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
/** The token stream of a text, one entry per token: its type for keywords and operators, "id:"
    and the name for identifiers, and for literals the value with its kind ("int:", "double:",
    "text:"). Ends with "$eof". */
juce::StringArray tokenise (const juce::String& text)
{
    ScriptParser parser (text);
    juce::StringArray tokens;

    // The current token is recorded before the next is read; reading first would lose the token
    // the constructor loaded. An empty text therefore still yields one entry, "$eof".
    for (;;)
    {
        const auto type = parser.getCurrentType();
        const auto& v = parser.getCurrentValue();

        if (type == TokenTypes::identifier)
            tokens.add ("id:" + v.toString());
        else if (type == TokenTypes::literal)
            tokens.add ((v.isInt64() ? "int:" : v.isDouble() ? "double:"
                                            : v.isString()   ? "text:"
                                                             : "other:") +
                        v.toString());
        else
            tokens.add (type);

        // Tested after the add, so the end marker is part of the result and the loop never reads
        // past it.
        if (type == TokenTypes::eof)
            return tokens;

        parser.readNextToken();
    }
}

// Gives the message of the error thrown while tokenising, or an empty string when the whole text
// reads without one.
juce::String parseError (const juce::String& text)
{
    try
    {
        tokenise (text);
    }
    catch (const TovelJavascriptEngine::RootObject::Error& e)
    {
        return e.errorMessage;
    }

    return {};
}
} // namespace

TEST (ScriptTokeniser, KnowsExactlyTheLanguagesKeywordsAndOperators)
{
    // Fixed counts make an added or removed entry fail here, since the loops below would simply
    // follow the changed lists.
    EXPECT_EQ (std::size (TokenTypes::keywords), 32u);
    EXPECT_EQ (std::size (TokenTypes::operators), 47u);

    // Every keyword reads as itself; capitalised it is a name.
    for (auto* keyword : TokenTypes::keywords)
    {
        const juce::String word (keyword);
        EXPECT_EQ (tokenise (word), juce::StringArray ({ keyword, "$eof" })) << keyword;
        // Shows that matching is case-sensitive: "true" is a keyword, but "True" must give
        // "id:True". Only the first token is compared.
        EXPECT_EQ (tokenise (word.substring (0, 1).toUpperCase() + word.substring (1))[0], "id:" + word.substring (0, 1).toUpperCase() + word.substring (1));
    }

    // Every operator alone reads as itself, so the matching order lets no prefix win.
    for (auto* op : TokenTypes::operators)
        EXPECT_EQ (tokenise (op), juce::StringArray ({ op, "$eof" })) << op;
}

TEST (ScriptTokeniser, ReadsTheTokenTable)
{
    struct Case
    {
        const char* text;
        juce::StringArray tokens;
    };

    // Operators match longest first: with no ">>>=" in the language, "a>>>=b" splits into ">>>"
    // and "=". A number takes only what fits its form: "1e" has no exponent digits, so it reads as
    // 1 followed by the name e. A leading 0 means octal, so "017" is 1 * 8 + 7 = 15.
    const Case cases[] = {
        { "a>>>=b", { "id:a", ">>>", "=", "id:b", "$eof" } },
        { "x<<=1", { "id:x", "<<=", "int:1", "$eof" } },
        { "a!==b===c", { "id:a", "!==", "id:b", "===", "id:c", "$eof" } },
        { "0x1F", { "int:31", "$eof" } },
        { "0XfF", { "int:255", "$eof" } },
        { "0xg", { "int:0", "id:xg", "$eof" } },
        { "017", { "int:15", "$eof" } },
        { "019", { "int:1", "$eof" } },
        { "0", { "int:0", "$eof" } },
        { "1234567890123", { "int:1234567890123", "$eof" } },
        { "1.", { "double:1.0", "$eof" } },
        { ".5", { "double:0.5", "$eof" } },
        { "1e3", { "double:1000.0", "$eof" } },
        { "2.5e-1", { "double:0.25", "$eof" } },
        { "1e", { "int:1", "id:e", "$eof" } },
        { "a.b", { "id:a", ".", "id:b", "$eof" } },
        { "iffy True NULL _x9", { "id:iffy", "id:True", "id:NULL", "id:_x9", "$eof" } },
        { "true null loadJITModule", { "true", "null", "loadJITModule", "$eof" } },
        { "'it\\'s' \"a\\tb\"", { "text:it's", "text:a\tb", "$eof" } },
        { "\"\\u0041\\q\"", { "text:Aq", "$eof" } },
        { "x // note", { "id:x", "$eof" } },
        { "x /* a */ y", { "id:x", "id:y", "$eof" } },
        { "#", { "#", "$eof" } },
        { "", { "$eof" } },
        // Unterminated texts and comments run to the end of the text.
        { "x \"open", { "id:x", "text:open", "$eof" } },
        { "x 'a\\", { "id:x", "text:a", "$eof" } },
        { "x /* open", { "id:x", "$eof" } },
        { "x /** open *", { "id:x", "$eof" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (tokenise (c.text), c.tokens) << c.text;
}

TEST (ScriptTokeniser, MalformedUnicodeEscapeKeepsThePreviousValue)
{
    // The constructor loads 'first', so the single read below lands on the malformed text. It
    // still counts as a literal and throws nothing.
    ScriptParser parser ("'first' '\\uZZ' x");
    parser.readNextToken();
    EXPECT_EQ (parser.getCurrentType(), TokenTypes::literal);
    EXPECT_EQ (parser.getCurrentValue().toString(), "first");
}

TEST (ScriptTokeniser, DocumentationCommentIsKeptUntilAPlainBlockComment)
{
    ScriptParser parser ("/**  Plays the note.\n */ function f /* plain */ g");
    EXPECT_EQ (parser.getCurrentType(), TokenTypes::function);
    EXPECT_EQ (parser.getLastComment(), "Plays the note.");

    // Moves from the keyword to f with no comment between them, so the documentation text stays.
    parser.readNextToken();
    EXPECT_EQ (parser.getLastComment(), "Plays the note.");

    // Skips the plain block comment on the way to g, which clears the stored text.
    parser.readNextToken();
    EXPECT_EQ (parser.getCurrentValue().toString(), "g");
    EXPECT_TRUE (parser.getLastComment().isEmpty());
}

TEST (ScriptTokeniser, CharacterThatStartsNoTokenIsALocatedError)
{
    // Lines and columns count from 1: after the line break come two spaces, b in column 3, a
    // space, then "~" in column 5.
    EXPECT_EQ (parseError ("a = 1;\n  b ~ c"), "Line 2, column 5: Found \"~\" when expecting a name, number, text or operator");
    EXPECT_EQ (parseError ("x `"), "Line 1, column 3: Found \"`\" when expecting a name, number, text or operator");
    EXPECT_EQ (parseError ("x \x01"), "Line 1, column 3: Found the control character 1 when expecting a name, number, text or operator");
}

TEST (ScriptTokeniser, ReportsTheLocationOfTheToken)
{
    // The index counts from 0 over the whole text, line break included: a is 0, the break 1, the
    // spaces 2 and 3, so bc starts at 4.
    ScriptParser parser ("a\n  bc");
    parser.readNextToken();
    const auto at = parser.getLocation().getLineAndColumn();
    EXPECT_EQ (at.line, 2);
    EXPECT_EQ (at.column, 3);
    EXPECT_EQ (at.charIndex, 4);
    EXPECT_EQ (parser.getCurrentCharIndex(), 4);
}
