/*
 * Splits script text into coloured tokens for the code editor. Each call of readNextToken skips
 * whitespace, picks a branch from the next character and leaves the iterator just behind the token
 * it reports. Helpers that may fail work on the same iterator, so the callers rewind it from a
 * copy before trying something else. No state is kept between calls: a block comment or string is
 * consumed whole in one call, even across lines. Every call that finds a character consumes at
 * least one, so a scan of the document moves forward.
 */
#include "JavascriptTokeniser.h"

namespace tovel
{

namespace
{
using Iterator = juce::CodeDocument::Iterator;

// Digits are missing here but accepted by isIdentifierBody, so "a1" is one identifier while "1a"
// goes to the number branch. A dot is in neither, so "Engine.x" splits into three tokens.
bool isIdentifierStart (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter (c) || c == '_' || c == '@';
}

bool isIdentifierBody (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '@';
}

bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isOctalDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '7';
}

// Returns how many characters were skipped, which lets callers insist on at least one digit. At
// the end of the document the peeked character is 0, which no digit test accepts, so the loop
// ends.
int skipDigits (Iterator& source, bool (*isDigitType) (juce::juce_wchar) noexcept)
{
    int n = 0;

    while (isDigitType (source.peekNextChar()))
    {
        source.skip();
        ++n;
    }

    return n;
}

// One optional l/L/u/U; the literal must not run on into a word.
bool finishInteger (Iterator& source)
{
    const auto c = source.peekNextChar();

    if (c == 'l' || c == 'L' || c == 'u' || c == 'U')
        source.skip();

    // "12ab" fails here because a letter follows the digits. "12.5" would pass with the dot left
    // unread, which is why parseNumber tries the float first.
    return ! juce::CharacterFunctions::isLetterOrDigit (source.peekNextChar());
}

// Succeeds when there is at least one digit plus a point, an exponent or an f suffix: "3.", ".5",
// "1e5" and "2f" are floats, but "12" returns false with its digits already consumed. The caller
// must rewind after a failure. Unlike integers, a float may be followed directly by a letter.
bool parseFloat (Iterator& source)
{
    if (source.peekNextChar() == '-')
        source.skip();

    int numDigits = skipDigits (source, isDigit);
    bool hasPoint = false, hasExponent = false, hasSuffix = false;

    if (source.peekNextChar() == '.')
    {
        source.skip();
        hasPoint = true;
        numDigits += skipDigits (source, isDigit);
    }

    // Rejects a lone ".", so that readNextToken can report it as punctuation.
    if (numDigits == 0)
        return false;

    if (source.peekNextChar() == 'e' || source.peekNextChar() == 'E')
    {
        // An "e" without digits behind it is not an exponent. For "1.e" the iterator returns to
        // the "e", the token is the float "1." and the "e" starts the next token.
        auto beforeExponent = source;
        source.skip();

        if (source.peekNextChar() == '+' || source.peekNextChar() == '-')
            source.skip();

        if (skipDigits (source, isDigit) > 0)
            hasExponent = true;
        else
            source = beforeExponent;
    }

    if (source.peekNextChar() == 'f' || source.peekNextChar() == 'F')
    {
        source.skip();
        hasSuffix = true;
    }

    return hasPoint || hasExponent || hasSuffix;
}

bool parseHex (Iterator& source)
{
    if (source.nextChar() != '0')
        return false;

    const auto x = source.nextChar();

    if (x != 'x' && x != 'X')
        return false;

    return skipDigits (source, isHexDigit) > 0 && finishInteger (source);
}

bool parseOctal (Iterator& source)
{
    if (source.nextChar() != '0')
        return false;

    // Needs a digit after the leading zero, so a plain "0" falls through to parseDecimal. So does
    // "018", where the 8 stops the octal digits and makes finishInteger fail.
    return skipDigits (source, isOctalDigit) > 0 && finishInteger (source);
}

bool parseDecimal (Iterator& source)
{
    return skipDigits (source, isDigit) > 0 && finishInteger (source);
}

// The number's token type, or -1 with the iterator where it was.
int parseNumber (Iterator& source)
{
    const auto start = source;

    if (parseFloat (source))
        return JavascriptTokeniser::tokenType_float;

    using Parser = bool (*) (Iterator&);

    for (auto parser : { (Parser) parseHex, (Parser) parseOctal, (Parser) parseDecimal })
    {
        // Each failed attempt may have consumed characters, so every parser starts again from the
        // saved position.
        source = start;

        if (parser (source))
            return JavascriptTokeniser::tokenType_integer;
    }

    source = start;
    return -1;
}

// Expects the iterator on the opening quote and ends at the same quote character, so the other
// kind may appear inside. A line break does not end the string; an unclosed one runs to the end of
// the document.
void skipQuotedString (Iterator& source)
{
    const auto quote = source.nextChar();

    for (;;)
    {
        const auto c = source.nextChar();

        if (c == quote || c == 0)
            break;

        if (c == '\\')
            source.skip();
    }
}

void skipComment (Iterator& source)
{
    bool lastWasStar = false;

    for (;;)
    {
        const auto c = source.nextChar();

        if (c == 0 || (c == '/' && lastWasStar))
            break;

        lastWasStar = (c == '*');
    }
}

// Consumes a directive together with its continuation lines. It stops in front of a comment, which
// then becomes a token of its own.
void skipPreprocessorLine (Iterator& source)
{
    bool lastWasBackslash = false;

    for (;;)
    {
        const auto c = source.peekNextChar();

        if (c == 0)
            break;

        if (c == '"' || c == '\'')
        {
            // Quoted text is skipped as a unit, so "//" inside a string does not end the
            // directive.
            skipQuotedString (source);
            lastWasBackslash = false;
            continue;
        }

        if (c == '/')
        {
            // Looks ahead on a copy, since the slash must stay unread if it opens a comment. A
            // single slash is skipped below like other text.
            auto next = source;
            next.skip();

            if (next.peekNextChar() == '/' || next.peekNextChar() == '*')
                break;
        }

        if (c == '\n' || c == '\r')
        {
            // Moves past the whole line ending, so "\r\n" counts as one break and the "\n" is not
            // taken for a second, uncontinued line.
            source.skipToEndOfLine();

            if (! lastWasBackslash)
                break;

            lastWasBackslash = false;
            continue;
        }

        // Whitespace leaves the flag alone, so a backslash followed by trailing spaces still
        // continues the line.
        if (! juce::CharacterFunctions::isWhitespace (c))
            lastWasBackslash = (c == '\\');

        source.skip();
    }
}

int parseIdentifier (Iterator& source)
{
    constexpr int maxKeywordLength = 20;
    juce::juce_wchar buffer[maxKeywordLength + 1] = {};
    int length = 0;

    while (isIdentifierBody (source.peekNextChar()))
    {
        const auto c = source.nextChar();

        if (length < maxKeywordLength)
            buffer[length] = c;

        // Counts past the buffer's capacity on purpose: a word longer than the buffer is stored
        // cut off, and its true length keeps it out of the keyword lookup below.
        ++length;
    }

    if (length > 1 && length <= maxKeywordLength && JavascriptTokeniser::isReservedKeyword (juce::CharPointer_UTF32 (buffer), length))
        return JavascriptTokeniser::tokenType_keyword;

    return JavascriptTokeniser::tokenType_identifier;
}
} // namespace

// Picks a list by word length, then compares case-sensitively. A new keyword must go into the list
// for its own length, since a word in the wrong list is never matched, and each list must keep its
// closing nullptr, which ends the search.
bool JavascriptTokeniser::isReservedKeyword (juce::CharPointer_UTF32 token, int tokenLength) noexcept
{
    static const char* const keywords2[] = { "if", "in", "do", "or", nullptr };
    static const char* const keywords3[] = { "for", "reg", "let", "int", "new", "try", "var", "NaN", nullptr };
    static const char* const keywords4[] = { "void", "this", "true", "long", "else", "char", "enum", "case", "goto", "byte", "eval", "null", "with", nullptr };
    static const char* const keywords5[] = { "Synth", "float", "const", "while", "break", "false", "catch", "class", "final", "yield", "Array", "local", nullptr };
    static const char* const keywords6[] = { "Engine", "return", "delete", "double", "export", "public", "static", "switch", "global", "typeof", "inline", nullptr };
    static const char* const keywords7[] = { "Message", "Console", "Content", "default", "finally", "private", nullptr };
    static const char* const keywordsOther[] = { "continue", "protected", "volatile", "undefined", "function", "readLock", "writeLock", "namespace", "isDefined", nullptr };

    const char* const* list = nullptr;

    switch (tokenLength)
    {
        case 2: list = keywords2; break;
        case 3: list = keywords3; break;
        case 4: list = keywords4; break;
        case 5: list = keywords5; break;
        case 6: list = keywords6; break;
        case 7: list = keywords7; break;
        default:
            if (tokenLength < 2 || tokenLength > 16)
                return false;

            list = keywordsOther;
            break;
    }

    // The word is read without allocating: compared character by character, whole words only.
    for (int i = 0; list[i] != nullptr; ++i)
    {
        const char* k = list[i];
        int n = 0;

        while (n < tokenLength && k[n] != 0 && (juce::juce_wchar) k[n] == token[n])
            ++n;

        // Both conditions are needed for a whole-word match: "protecte" uses up its 8 characters
        // but "protected" has one left, while "functions" is longer than "function".
        if (n == tokenLength && k[n] == 0)
            return true;
    }

    return false;
}

int JavascriptTokeniser::readNextToken (Iterator& source)
{
    source.skipWhitespace();

    const auto c = source.peekNextChar();

    switch (c)
    {
        case 0:
            // Nothing is consumed at the end of the document.
            return tokenType_error;

        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
        case '.':
        {
            const auto type = parseNumber (source);

            if (type >= 0)
                return type;

            // parseNumber has rewound, so one character must be consumed here or the next call
            // would find the same one again. "12ab" gives errors for "1" and "2", then the
            // identifier "ab".
            source.skip();
            return c == '.' ? tokenType_punctuation : tokenType_error;
        }

        case ',':
        case ';':
        case ':':
            source.skip();
            return tokenType_punctuation;

        case '(':
        case ')':
        case '{':
        case '}':
        case '[':
        case ']':
            source.skip();
            return tokenType_bracket;

        case '"':
        case '\'':
            skipQuotedString (source);
            return tokenType_string;

        case '+':
            source.skip();
            if (source.peekNextChar() == '+' || source.peekNextChar() == '=')
                source.skip();
            return tokenType_operator;

        case '-':
        {
            source.skip();
            // A minus directly before a number becomes part of it, so "a-1" reads as "a" and "-1",
            // whereas "+1" stays two tokens. If no number follows, the iterator is back behind the
            // minus, ready for the check for "--" and "-=".
            const auto type = parseNumber (source);

            if (type >= 0)
                return type;

            if (source.peekNextChar() == '-' || source.peekNextChar() == '=')
                source.skip();

            return tokenType_operator;
        }

        case '*':
        case '%':
        case '=':
        case '!':
            source.skip();
            if (source.peekNextChar() == '=')
                source.skip();
            return tokenType_operator;

        case '/':
        {
            source.skip();
            const auto next = source.peekNextChar();

            if (next == '/')
            {
                source.skipToEndOfLine();
                return tokenType_comment;
            }

            if (next == '*')
            {
                source.skip();
                skipComment (source);
                return tokenType_comment;
            }

            if (next == '=')
                source.skip();

            return tokenType_operator;
        }

        case '?':
        case '~':
            source.skip();
            return tokenType_operator;

        case '<':
        case '>':
        case '|':
        case '&':
        case '^':
            source.skip();
            // Takes a doubled character and then an optional "=", so "<<=", "&&" and ">=" are
            // single tokens.
            if (source.peekNextChar() == c)
                source.skip();
            if (source.peekNextChar() == '=')
                source.skip();
            return tokenType_operator;

        case '#':
            skipPreprocessorLine (source);
            return tokenType_preprocessor;

        default:
            if (isIdentifierStart (c))
                return parseIdentifier (source);

            source.skip();
            return tokenType_error;
    }
}

juce::CodeEditorComponent::ColourScheme JavascriptTokeniser::getDefaultColourScheme()
{
    struct Type
    {
        const char* name;
        juce::uint32 colour;
    };

    // The editor uses a token's type as an index into the colour scheme, so the order of these
    // rows must match the tokenType values. Colours are ARGB, with 0xff as full opacity.
    static const Type types[] = {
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

    juce::CodeEditorComponent::ColourScheme cs;

    for (auto& t : types)
        cs.set (t.name, juce::Colour (t.colour));

    return cs;
}

} // namespace tovel
