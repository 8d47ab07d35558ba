/*
 * Turns script text into tokens on demand and gives the grammar rules their basic moves: test the
 * current token, require it, or fail with a location. A read skips blanks and comments, notes the
 * token's start in location, then tries name or keyword, number, text and operator in that order.
 * The result is left in currentType and, for names and literals, in currentValue. The next read
 * overwrites both, so a rule has to take what it needs before it moves on. Failures leave as
 * exceptions, with no attempt to resume.
 */
#include "scripting/engine/ScriptParser.h"

#include <cstring>
#include <string>

namespace tovel
{

namespace
{
using CharPointer = juce::String::CharPointerType;

// Accepts ASCII digits alone, so it can be used on raw bytes: no byte of a multi-byte UTF-8
// character matches.
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

bool isIdentifierStart (juce::juce_wchar c) noexcept { return juce::CharacterFunctions::isLetter (c) || c == '_'; }

bool isIdentifierBody (juce::juce_wchar c) noexcept { return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_'; }

/** The first occurrence of the two-character text at or after from, or null. */
const char* findPair (const char* from, char first, char second) noexcept
{
    // At the last character s[1] is the terminating null, so looking one ahead stays within the
    // text.
    for (auto* s = from; *s != 0; ++s)
        if (s[0] == first && s[1] == second)
            return s;

    return nullptr;
}

// Writes the character's UTF-8 bytes into a scratch buffer and appends just as many as it needs,
// e.g. one for "A" and two for U+00E9.
void appendUTF8 (std::string& target, juce::juce_wchar c)
{
    char buffer[8] = {};
    CharPointer (buffer).write (c);
    target.append (buffer, CharPointer::getBytesRequiredFor (c));
}
} // namespace

// The cursors point into location.program rather than programText, so location has to stay
// declared before them in the class. The first token is read here, which means a new parser can
// already throw.
ScriptParser::ScriptParser (const juce::String& programText, const juce::String& externalFile)
    : location (programText, externalFile), p (location.program.getCharPointer()), previousTokenEnd (p), countedPosition (p)
{
    currentValue = juce::var();
    readNextToken();
}

//==============================================================================
void ScriptParser::skipWhitespaceAndComments()
{
    // Each pass skips one run of blanks and at most one comment, so any mix of them is consumed. A
    // "/" that opens no comment is left for the operator step.
    for (;;)
    {
        while (juce::CharacterFunctions::isWhitespace (*p))
            ++p;

        const auto* a = p.getAddress();

        if (a[0] != '/')
            return;

        if (a[1] == '/')
        {
            auto* newline = std::strchr (a, '\n');
            // Stops on the newline itself, which the next pass skips as whitespace. lastComment is
            // untouched, so a line comment may stand between a documentation comment and its
            // function.
            p = CharPointer (newline != nullptr ? newline : a + std::strlen (a));
            continue;
        }

        if (a[1] != '*')
            return;

        // The comment's text reaches to the first "*/" (or the end); its documentation part is
        // what follows a "/**" inside it.
        auto* close = findPair (a, '*', '/');
        auto* end = close != nullptr ? close : a + std::strlen (a);
        lastComment = {};

        for (auto* s = a; s + 2 < end; ++s)
        {
            if (s[0] == '/' && s[1] == '*' && s[2] == '*')
            {
                lastComment = juce::String (CharPointer (s + 3), CharPointer (end)).trim();
                break;
            }
        }

        auto* closing = findPair (a + 2, '*', '/');
        p = CharPointer (closing != nullptr ? closing + 2 : a + std::strlen (a));
    }
}

void ScriptParser::readNextToken()
{
    // A long text is read under the deadline of the run that reads it: every new name goes into
    // the toolkit's shared pool of names, whose cost grows with its size, so a literal of a few
    // hundred thousand keys took minutes to read.
    if ((++numTokensRead % 256) == 0 && tovelSpecialData != nullptr)
    {
        // A limit of zero or less means no deadline. A parser without root data skips the check
        // altogether.
        const auto limit = tovelSpecialData->root->deadline.load (std::memory_order_relaxed);

        if (limit > 0.0 && juce::Time::getMillisecondCounterHiRes() > limit)
            throwError ("Execution timed-out");
    }

    previousTokenEnd = p;
    skipWhitespaceAndComments();
    // Set after the blanks are skipped, so errors and character offsets refer to the token itself
    // and not to the gap before it.
    location.location = p;

    if (p.isEmpty())
    {
        // The cursor stays at the terminator, so further reads keep giving the end token.
        currentType = TokenTypes::eof;
        return;
    }

    const auto c = *p;

    if (isIdentifierStart (c))
    {
        auto end = p;
        int numChars = 0;

        while (isIdentifierBody (*end))
        {
            ++end;
            ++numChars;
        }

        // The whole word is measured before the lookup, so a name that merely begins with a
        // keyword remains a name. A keyword leaves currentValue as it was.
        if (auto* keyword = TokenTypes::findKeyword (p, numChars))
        {
            currentType = keyword;
        }
        else
        {
            currentType = TokenTypes::identifier;
            currentValue = juce::String (p, end);
        }

        p = end;
        return;
    }

    // Has to come before the operators, or the point of ".5" could be taken as a token of its own.
    if (parseNumber())
        return;

    if (c == '"' || c == '\'')
    {
        parseStringLiteral();
        return;
    }

    if (auto* op = TokenTypes::findOperator (p))
    {
        currentType = op;
        p = CharPointer (p.getAddress() + std::strlen (op));
        return;
    }

    const auto shown = (c < 32 || c == 127) ? "the control character " + juce::String::toHexString ((int) c)
                                            : "\"" + juce::String::charToString (c) + "\"";
    throwError ("Found " + shown + " when expecting a name, number, text or operator");
}

// Returns false without moving the cursor when no number starts here. Otherwise it tries
// hexadecimal, floating point, then octal or decimal; a sign is never part of the number.
bool ScriptParser::parseNumber()
{
    const auto* start = p.getAddress();

    if (! isDigit (start[0]) && ! (start[0] == '.' && isDigit (start[1])))
        return false;

    auto finish = [this] (const char* end, const juce::var& value) {
        currentType = TokenTypes::literal;
        currentValue = value;
        p = CharPointer (end);
        return true;
    };

    if (start[0] == '0' && (start[1] == 'x' || start[1] == 'X'))
    {
        // Without a hex digit after the "x" the number is the "0" alone; the "x" starts the next
        // token.
        if (juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) start[2]) < 0)
            return finish (start + 1, (juce::int64) 0);

        // Unsigned arithmetic lets an overlong literal wrap modulo 2^64 instead of overflowing a
        // signed value. "0x1F" gives 1 * 16 + 15 = 31, and sixteen F digits come out as -1.
        juce::uint64 v = 0;
        auto* t = start + 2;

        for (int digit; (digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *t)) >= 0; ++t)
            v = v * 16 + (juce::uint64) digit;

        return finish (t, (juce::int64) v);
    }

    // A point, an exponent or both make a floating-point number.
    {
        auto* t = start;
        int numDigits = 0;

        for (; isDigit (*t); ++t)
            ++numDigits;

        const bool hasPoint = *t == '.';

        if (hasPoint)
            for (++t; isDigit (*t); ++t)
                ++numDigits;

        bool hasExponent = false;

        if (numDigits > 0 && (*t == 'e' || *t == 'E'))
        {
            auto* e = t + 1;

            if (*e == '+' || *e == '-')
                ++e;

            // The exponent is taken only if a digit follows, so "1e+" reads as the integer 1 and
            // leaves "e+" for later tokens. "2e3" gives 2000.0.
            if (isDigit (*e))
            {
                while (isDigit (*e))
                    ++e;

                t = e;
                hasExponent = true;
            }
        }

        // Decided before the octal branch, so a leading zero does not matter here: "012.5" is
        // 12.5, whereas "012" is 10.
        if (numDigits > 0 && (hasPoint || hasExponent))
            return finish (t, juce::String (CharPointer (start), CharPointer (t)).getDoubleValue());
    }

    juce::uint64 v = 0;
    auto* t = start;

    // For example, "017" gives 1 * 8 + 7 = 15, and so does "0187". A lone "0" skips the loop and
    // stays 0.
    if (*t == '0')
    {
        // Octal; an 8 or 9 is read over and adds nothing.
        for (++t; isDigit (*t); ++t)
            if (*t < '8')
                v = v * 8 + (juce::uint64) (*t - '0');
    }
    else
    {
        for (; isDigit (*t); ++t)
            v = v * 10 + (juce::uint64) (*t - '0');
    }

    return finish (t, (juce::int64) v);
}

// Collects the decoded characters as UTF-8 until the same kind of quote returns, so the other kind
// may appear unescaped inside. Line breaks are accepted as ordinary characters.
void ScriptParser::parseStringLiteral()
{
    const auto quote = p.getAndAdvance();
    std::string text;
    bool valid = true;

    while (! p.isEmpty())
    {
        auto c = p.getAndAdvance();

        if (c == quote)
            break;

        if (c == '\\')
        {
            if (p.isEmpty())
                break;

            // The escaped character is taken here, past the quote test above, so an escaped quote
            // does not end the text.
            c = p.getAndAdvance();

            switch (c)
            {
                case 'a': c = '\a'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'u':
                {
                    c = 0;

                    for (int i = 0; i < 4 && valid; ++i)
                    {
                        // The reader stops right after the character that is not a hex digit.
                        const auto digit = p.isEmpty() ? -1 : juce::CharacterFunctions::getHexDigitValue (p.getAndAdvance());

                        if (digit < 0)
                            valid = false;
                        else
                            c = (c << 4) + (juce::juce_wchar) digit;
                    }

                    break;
                }
                // Any other escaped character stands for itself, which covers quotes and the
                // backslash.
                default: break;
            }

            if (! valid)
                break;
        }

        appendUTF8 (text, c);
    }

    currentType = TokenTypes::literal;

    // A malformed "\u" escape still reads as a literal, but keeps the previous value.
    if (valid)
        currentValue = juce::String::fromUTF8 (text.data(), (int) text.size());
}

//==============================================================================
bool ScriptParser::accept (TokenType type)
{
    if (currentType != type)
        return false;

    readNextToken();
    return true;
}

void ScriptParser::expect (TokenType type)
{
    // Thrown before anything is read, so the location still marks the unexpected token.
    if (currentType != type)
        throwError ("Found " + describeCurrentToken() + " when expecting " + TokenTypes::describe (type));

    readNextToken();
}

ScriptParser::ExpPtr ScriptParser::matchCloseParen (ExpPtr e)
{
    expect (TokenTypes::closeParen);
    return e;
}

juce::Identifier ScriptParser::parseIdentifier()
{
    juce::Identifier id;

    // The name is copied first because expect() reads the next token, which may replace
    // currentValue. For any other token the empty id is never returned, as expect() throws.
    if (currentType == TokenTypes::identifier)
        id = currentValue.toString();

    expect (TokenTypes::identifier);
    return id;
}

int ScriptParser::getCurrentCharIndex() noexcept
{
    // Counting resumes from the previous call's position; a token before that position forces a
    // fresh count from the start of the text.
    if (location.location.getAddress() < countedPosition.getAddress())
    {
        countedPosition = location.program.getCharPointer();
        countedChars = 0;
    }

    // Steps by whole characters, not bytes: after a two-byte letter and a space the offset is 2,
    // although three bytes have passed.
    for (; countedPosition.getAddress() < location.location.getAddress() && ! countedPosition.isEmpty(); ++countedPosition)
        ++countedChars;

    return countedChars;
}

juce::String ScriptParser::describeCurrentToken() const
{
    if (currentType == TokenTypes::identifier)
        return "identifier \"" + currentValue.toString() + "\"";

    if (currentType == TokenTypes::literal)
    {
        auto text = currentValue.toString();

        // Keeps error messages short when the literal is long.
        if (text.length() > 40)
            text = text.substring (0, 40) + "...";

        return currentValue.isString() ? "the text \"" + text + "\"" : "the number " + text;
    }

    return TokenTypes::describe (currentType);
}

void ScriptParser::throwError (const juce::String& message) const
{
    throwError (location, message);
}

void ScriptParser::throwError (const CodeLocation& where, const juce::String& message)
{
    // The location is put into the message itself, so whoever catches the error can show
    // errorMessage alone.
    auto e = RootObject::Error::fromLocation (where, message);
    e.errorMessage = e.getLocationText() + ": " + message;
    throw e;
}

} // namespace tovel
