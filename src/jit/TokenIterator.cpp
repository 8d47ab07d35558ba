/*
 * Turns program text into tokens on demand, holding just the current one. Control runs through
 * skip(): it passes whitespace and comments, notes where the token starts in location.location,
 * then has readToken() move position behind the token and set the current type and value. The
 * matching and parsing methods test currentType and end in skip(), so a token's value has to be
 * taken before the token is matched. The operator and keyword tables are constants that iterators
 * share. Failures leave through CodeLocation::throwError(), which reports location.location, the
 * start of the token rather than the place reading had reached.
 */
#include "jit/TokenIterator.h"

#include "jit/SymbolParser.h"

#include <cmath>
#include <cstring>

namespace xova::jit::ParserHelpers
{

namespace
{
int countLinesBefore (const juce::String& program, const char* location)
{
    auto* start = program.toRawUTF8();

    if (location == nullptr || location < start)
        return 1;

    return 1 + (int) std::count (start, location, '\n');
}

bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    // Callers loop while the result is not negative, so -1 is what ends a run of hex digits.
    return -1;
}

/** One UTF-8 character at p (before end): its code point and its length; a malformed or cut
    sequence is U+FFFD of one byte. */
juce::juce_wchar decodeUtf8 (const char* p, const char* end, int& numBytes) noexcept
{
    auto first = (juce::uint8) *p;
    // Set before any check, so each malformed return below still consumes one byte and the
    // caller's loop moves on.
    numBytes = 1;

    if (first < 0x80)
        return first;

    int extra;
    juce::uint32 c;

    // The lead byte's high bits give the number of continuation bytes, its low bits the top of the
    // code point. For 0xC3 0xA9, extra is 1 and c starts as 3; the loop then makes (3 << 6) | 0x29
    // = 0xE9.
    if ((first & 0xe0) == 0xc0)
    {
        extra = 1;
        c = first & 0x1f;
    }
    else if ((first & 0xf0) == 0xe0)
    {
        extra = 2;
        c = first & 0x0f;
    }
    else if ((first & 0xf8) == 0xf0)
    {
        extra = 3;
        c = first & 0x07;
    }
    else
    {
        return 0xfffd;
    }

    // The sequence needs extra + 1 bytes. With two bytes left and extra 2 it is cut off, and
    // reading p[2] would pass the end.
    if (end - p <= extra)
        return 0xfffd;

    for (int i = 1; i <= extra; ++i)
    {
        auto next = (juce::uint8) p[i];

        if ((next & 0xc0) != 0x80)
            return 0xfffd;

        c = (c << 6) | (next & 0x3f);
    }

    // Overlong forms, surrogates and values beyond Unicode are malformed too.
    static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };

    // The table is indexed by extra. The bytes 0xC0 0x80 would decode to 0, which callers take for
    // the end of the text; being below 0x80 they become U+FFFD instead.
    if (c < smallest[extra] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        return 0xfffd;

    // The full length is reported only once every check has passed.
    numBytes = extra + 1;
    return (juce::juce_wchar) c;
}

// ASCII is answered here as the C locale answers it: the wide-character tests are library
// calls, and a host's locale should not change how the ASCII of a program reads.
bool isAsciiLetter (juce::juce_wchar c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isWhitespace (juce::juce_wchar c)
{
    // The range 9 to 13 covers tab, line feed, vertical tab, form feed and carriage return.
    if (c < 128)
        return c == ' ' || (c >= 9 && c <= 13);

    return juce::CharacterFunctions::isWhitespace (c);
}

bool isIdentifierStart (juce::juce_wchar c)
{
    if (c < 128)
        return c == '_' || isAsciiLetter (c);

    // U+FFFD stands for malformed bytes here, so it is refused before the library is asked and
    // can't become part of a name.
    return c != 0xfffd && juce::CharacterFunctions::isLetter (c);
}

bool isIdentifierBody (juce::juce_wchar c)
{
    if (c < 128)
        return c == '_' || isAsciiLetter (c) || (c >= '0' && c <= '9');

    return c != 0xfffd && juce::CharacterFunctions::isLetterOrDigit (c);
}

/** The operators grouped by their first character, each group in the order of the operator
    list and ended by a null. */
struct OperatorTable
{
    static constexpr size_t numOperators = sizeof (JitTokens::operators) / sizeof (TokenType);

    // Room for every operator plus one closing null for each of the 256 possible first bytes.
    TokenType groups[numOperators + 256] {};
    juce::uint16 start[256] {};
};

constexpr OperatorTable makeOperatorTable()
{
    OperatorTable t {};
    size_t next = 0;

    for (int c = 0; c < 256; ++c)
    {
        // A byte that starts no operator gets an index that points straight at a null, so a lookup
        // needs no special case for it.
        t.start[c] = (juce::uint16) next;

        // List order is kept because readToken() takes the first operator that fits: a longer one
        // has to be listed before its own prefix, as ">>" before ">", or the prefix would win.
        for (auto op : JitTokens::operators)
            if ((juce::uint8) op[0] == c)
                t.groups[next++] = op;

        t.groups[next++] = nullptr;
    }

    return t;
}

constexpr OperatorTable operatorsByFirstChar = makeOperatorTable();

/** The keywords grouped by their length (none is longer than 9 characters), each group in
    the order of the keyword list and ended by a null. */
struct KeywordTable
{
    static constexpr size_t maxLength = 9;
    static constexpr size_t numKeywords = sizeof (JitTokens::keywords) / sizeof (TokenType);

    // Lengths run from 0 to maxLength inclusive, which makes maxLength + 1 groups and as many
    // closing nulls.
    TokenType groups[numKeywords + maxLength + 1] {};
    juce::uint16 start[maxLength + 1] {};
};

constexpr size_t textLength (const char* text)
{
    size_t n = 0;

    while (text[n] != 0)
        ++n;

    return n;
}

constexpr KeywordTable makeKeywordTable()
{
    KeywordTable t {};
    size_t next = 0;

    for (size_t length = 0; length <= KeywordTable::maxLength; ++length)
    {
        t.start[length] = (juce::uint16) next;

        for (auto keyword : JitTokens::keywords)
            if (textLength (keyword) == length)
                t.groups[next++] = keyword;

        t.groups[next++] = nullptr;
    }

    return t;
}

constexpr bool allKeywordsFit()
{
    for (auto keyword : JitTokens::keywords)
        if (textLength (keyword) > KeywordTable::maxLength)
            return false;

    return true;
}

// makeKeywordTable() passes over words longer than maxLength without a sign, and they would then
// read as plain identifiers; this stops the build instead.
static_assert (allKeywordsFit(), "a longer keyword needs a longer table");

constexpr KeywordTable keywordsByLength = makeKeywordTable();

/** The keyword the length bytes at start spell, or null: the word is compared only with the
    keywords of its length. */
TokenType findKeyword (const char* start, size_t length) noexcept
{
    if (length > KeywordTable::maxLength)
        return nullptr;

    auto& table = keywordsByLength;

    // The first character is a cheap filter before memcmp. Both sides have length bytes, so the
    // comparison stays inside them. The result is the list's own pointer, which matters because
    // match() and matchIf() compare token types by address.
    for (auto* keyword = table.groups + table.start[length]; *keyword != nullptr; ++keyword)
        if ((*keyword)[0] == start[0] && memcmp (*keyword, start, length) == 0)
            return *keyword;

    return nullptr;
}

/** The text as a 32-bit integer, reading digits after an optional sign as the toolkit does, but
    wrapping where the toolkit's signed arithmetic would overflow. */
int readInt32 (const juce::String& text)
{
    auto* p = text.toRawUTF8();

    while (*p == ' ' || (*p >= 9 && *p <= 13))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = *p++ == '-';

    // Unsigned arithmetic wraps by definition: "4294967295" gives 0xffffffff, which returns as -1.
    // Text without digits gives 0.
    juce::uint32 v = 0;

    while (isDigit (*p))
        v = v * 10u + (juce::uint32) (*p++ - '0');

    return (int) (negative ? 0u - v : v);
}
} // namespace

//==============================================================================
int CodeLocation::Error::getLine() const
{
    return countLinesBefore (program, location);
}

juce::String CodeLocation::Error::toString() const
{
    return "Line " + juce::String (getLine()) + ": " + errorMessage;
}

int CodeLocation::getLine() const
{
    return countLinesBefore (program, location);
}

void CodeLocation::throwError (const juce::String& message) const
{
    // juce::String copies share one character buffer, so the raw location stays valid inside the
    // error after the iterator that threw is gone.
    throw Error { message, program, location };
}

//==============================================================================
TokenIterator::TokenIterator (const CodeLocation& start, const char* code, int length)
    : location (start), position (code)
{
    // Taken from this object's own copy of the location; it shares the buffer code points into,
    // which is what makes the pointer comparisons below meaningful.
    auto* programStart = location.program.toRawUTF8();
    // The toolkit's byte count decodes every character; the text has no null before its end.
    auto* programEnd = programStart + strlen (programStart);

    // A text that is not the program's reads as empty rather than from unknown memory.
    if (position == nullptr || position < programStart || position > programEnd)
        position = programEnd;

    auto available = (size_t) (programEnd - position);
    // A negative length means everything up to the program's end, and a length that is too large
    // is cut to what is left.
    auto wanted = length < 0 ? available : juce::jmin (available, (size_t) length);
    end = position + strnlen (position, wanted);

    location.location = position;
    skip();
}

TokenIterator::TokenIterator (const juce::String& program)
    : TokenIterator (CodeLocation (program), program.toRawUTF8(), -1)
{
}

juce::juce_wchar TokenIterator::peekWideChar (int& numBytes) const noexcept
{
    if (position >= end)
    {
        // At the end no bytes are reported. A null byte inside the range also reads as character
        // 0, through peekChar(), so callers stop on the character and not on the count.
        numBytes = 0;
        return 0;
    }

    return decodeUtf8 (position, end, numBytes);
}

void TokenIterator::skip()
{
    // The order matters: the location is set after the whitespace and before the token is read, so
    // errors in readToken() point at the token's first byte. For "  foo" location.location ends at
    // offset 2 and position at 5. At the end of the text nothing moves, and further calls keep
    // giving eof.
    skipWhitespaceAndComments();
    location.location = position;
    currentType = readToken();
}

bool TokenIterator::matchIf (TokenType type)
{
    if (currentType != type)
        return false;

    skip();
    return true;
}

void TokenIterator::match (TokenType type)
{
    if (currentType != type)
        location.throwError ("Found " + getTokenName (currentType) + " when expecting " + getTokenName (type));

    skip();
}

void TokenIterator::matchTemplateClose()
{
    if (currentType != JitTokens::rightShift && currentType != JitTokens::rightShiftUnsigned)
    {
        match (JitTokens::greaterThan);
        return;
    }

    // position is already behind the whole token, so only the type and the start change. For ">>"
    // the inner list turns the token into ">" and the outer list's call then matches that; ">>>"
    // passes through ">>" first.
    currentType = currentType == JitTokens::rightShift ? JitTokens::greaterThan : JitTokens::rightShift;
    ++location.location;
}

juce::Identifier TokenIterator::parseIdentifier()
{
    juce::Identifier id;

    // The name is copied before match(), which reads the next token and may overwrite
    // currentValue. For any other token id stays null and match() throws.
    if (currentType == JitTokens::identifier)
        id = juce::Identifier (currentValue.toString());

    match (JitTokens::identifier);
    return id;
}

void TokenIterator::skipToLocation (const TokenIterator& other)
{
    // Addresses can be ordered only within one buffer. Copies of an iterator share it, so a
    // sub-parser passes this test.
    if (location.getProgramStart() != other.location.getProgramStart())
        location.throwError ("Can't skip different locations");

    // The tokens in between are read again, which leaves this iterator's type and value in step
    // with its location. If the other is not ahead, nothing is skipped.
    while (currentType != JitTokens::eof && location.location < other.location.location)
        skip();
}

bool TokenIterator::readQualifiedSymbol (NamespaceHandler& handler, Symbol& result)
{
    if (currentType != JitTokens::identifier)
        return false;

    // The sub-parser reads ahead on its own state; this iterator catches up only after the symbol
    // is resolved, so a throw leaves it still at the name.
    SymbolParser parser (*this, handler);
    result = parser.parseExistingSymbol (false);
    skipToLocation (parser);
    return true;
}

TypedValue TokenIterator::parseConstantLiteral()
{
    auto negative = matchIf (JitTokens::minus);
    // Copied first, since match() moves on to the next token and a number there would replace it.
    auto text = currentString;
    match (JitTokens::literal);

    if (! text.containsChar ('.'))
    {
        auto v = readInt32 (text);
        // Negating as unsigned keeps the lowest integer defined: 2147483648 has wrapped to
        // -2147483648, and 0u minus its bits gives the same bits back.
        return TypedValue (negative ? (int) (0u - (juce::uint32) v) : v);
    }

    auto* start = text.toRawUTF8();
    auto value = NumberText::toDouble (start, start + text.getNumBytesAsUTF8());

    if (negative)
        value = -value;

    if (text.containsChar ('f'))
        return TypedValue (NumberText::toFloat (value));

    return TypedValue (value);
}

juce::String TokenIterator::getTokenName (TokenType type)
{
    // Token classes without a fixed spelling carry a leading "$", which is dropped here.
    if (type[0] == '$')
        return juce::String (type + 1);

    return "'" + juce::String (type) + "'";
}

//==============================================================================
void TokenIterator::skipWhitespaceAndComments()
{
    for (;;)
    {
        int numBytes;
        auto c = peekChar (numBytes);

        if (c == 0)
            return;

        if (isWhitespace (c))
        {
            position += numBytes;
            continue;
        }

        if (c == '/' && end - position >= 2)
        {
            if (position[1] == '/')
            {
                // position stops on the line break itself, and the next round passes it as
                // whitespace.
                auto* lineEnd = static_cast<const char*> (memchr (position, '\n', (size_t) (end - position)));
                position = lineEnd != nullptr ? lineEnd : end;
                continue;
            }

            if (position[1] == '*')
            {
                // Serves twice: as the place an unterminated comment is reported at, and as the
                // mark that shows below whether position has moved.
                location.location = position;

                for (auto* p = position + 2; p + 1 < end; ++p)
                {
                    if (p[0] == '*' && p[1] == '/')
                    {
                        position = p + 2;
                        break;
                    }
                }

                if (location.location == position)
                    location.throwError ("Unterminated '/*' comment");

                continue;
            }
        }

        // A "/" that opens no comment is left for readToken() to read as an operator.
        return;
    }
}

TokenType TokenIterator::readToken()
{
    int numBytes;
    auto c = peekChar (numBytes);

    if (c == 0)
        return JitTokens::eof;

    if (isIdentifierStart (c))
    {
        auto* start = position;
        position += numBytes;

        for (;;)
        {
            auto next = peekChar (numBytes);

            if (next == 0 || ! isIdentifierBody (next))
                break;

            position += numBytes;
        }

        auto length = (size_t) (position - start);

        // Keywords and operators return without touching currentValue and currentString, which
        // then still hold what an earlier token left there.
        if (auto keyword = findKeyword (start, length))
            return keyword;

        currentValue = juce::String::fromUTF8 (start, (int) length);
        currentString = {};
        return JitTokens::identifier;
    }

    if (c < 128 && isDigit ((char) c))
    {
        // Without a hex digit after the x this is no hex number: "0xg" reads as the literal 0
        // followed by the identifier xg.
        if (c == '0' && end - position > 2 && (position[1] == 'x' || position[1] == 'X') && hexValue (position[2]) >= 0)
        {
            juce::uint64 v = 0;
            position += 2;

            // Digits beyond 64 bits push the highest ones out: 0x1F gives 1 * 16 + 15 = 31, and
            // sixteen F digits give -1 once signed.
            for (int digit; position < end && (digit = hexValue (*position)) >= 0; ++position)
                v = v * 16u + (juce::uint64) digit;

            currentValue = (juce::int64) v;
            // Stored in decimal, because parseConstantLiteral() reads decimal digits only.
            currentString = juce::String ((juce::int64) v);
            return JitTokens::literal;
        }

        // A failed float attempt leaves position where it was, so the integer reader starts again
        // at the first digit.
        if (! readFloatLiteral())
            readIntegerLiteral();

        return JitTokens::literal;
    }

    // A point without a digit behind it is no number and goes on to the operators.
    if (c == '.' && readFloatLiteral())
        return JitTokens::literal;

    if (c == '"' || c == '\'')
    {
        readStringLiteral();
        return JitTokens::literal;
    }

    auto& table = operatorsByFirstChar;

    // The cast matters where char is signed: a byte above 127 would otherwise give a negative
    // index.
    for (auto* candidate = table.groups + table.start[(juce::uint8) *position]; *candidate != nullptr; ++candidate)
    {
        auto op = *candidate;
        // The group already guarantees the first character, so comparing starts at the second.
        auto* p = position + 1;
        auto* o = op + 1;

        while (*o != 0 && p < end && *p == *o)
        {
            ++p;
            ++o;
        }

        if (*o == 0)
        {
            position = p;
            return op;
        }
    }

    location.throwError ("Unexpected character '" + juce::String::charToString (c) + "' in source");
}

bool TokenIterator::readFloatLiteral()
{
    // Reading runs on a local pointer and position is set only on success, which is what lets
    // callers try this first.
    auto* p = position;
    int numDigits = 0;

    while (p < end && isDigit (*p))
    {
        ++p;
        ++numDigits;
    }

    bool hasPoint = false;

    if (p < end && *p == '.')
    {
        hasPoint = true;
        ++p;

        while (p < end && isDigit (*p))
        {
            ++p;
            ++numDigits;
        }
    }

    if (numDigits == 0)
        return false;

    bool hasExponent = false;

    if (p < end && (*p == 'e' || *p == 'E'))
    {
        auto* e = p + 1;

        if (e < end && (*e == '+' || *e == '-'))
            ++e;

        // An exponent needs a digit: "2e" is no float and reads as the integer 2, then the
        // identifier e.
        if (e >= end || ! isDigit (*e))
            return false;

        while (e < end && isDigit (*e))
            ++e;

        hasExponent = true;
        p = e;
    }

    if (! hasPoint && ! hasExponent)
        return false;

    auto value = NumberText::toDouble (position, p);
    currentValue = value;
    // An infinity's own text ("inf") holds the "f" that marks float literals.
    currentString = std::isinf (value) ? juce::String ("1e999") : NumberText::fromDouble (value);

    // The point is how parseConstantLiteral() tells a floating value from an integer, so a text
    // without one gets it added.
    if (! currentString.containsChar ('.'))
        currentString << ".";

    // The suffix lives only in the text; currentValue stays a double either way.
    if (p < end && *p == 'f')
    {
        currentString << "f";
        ++p;
    }

    position = p;
    return true;
}

void TokenIterator::readIntegerLiteral()
{
    juce::uint64 v = 0;

    // A leading zero selects octal: 017 gives 1 * 8 + 7 = 15. A lone 0 runs no loop and stays 0,
    // while 08 throws.
    if (*position == '0')
    {
        ++position;

        while (position < end && *position >= '0' && *position <= '7')
            v = v * 8u + (juce::uint64) (*position++ - '0');

        if (position < end && (*position == '8' || *position == '9'))
            location.throwError ("Decimal digit in octal constant");
    }
    else
    {
        while (position < end && isDigit (*position))
            v = v * 10u + (juce::uint64) (*position++ - '0');
    }

    currentValue = (juce::int64) v;
    currentString = juce::String ((juce::int64) v);
}

void TokenIterator::readStringLiteral()
{
    // Either quote character can open a string, and only the same one closes it, so the other may
    // appear inside freely.
    auto quote = *position++;
    juce::Array<juce::juce_wchar> text;

    for (;;)
    {
        int numBytes;
        auto c = peekChar (numBytes);

        if (c == 0)
            location.throwError ("Unexpected end-of-input in string constant");

        position += numBytes;

        if (c == (juce::juce_wchar) quote)
            break;

        if (c == '\\')
        {
            // The escaped character is read after the test for the closing quote, so \" does not
            // end the string. Characters without a case below, the quote and the backslash among
            // them, stand for themselves.
            c = peekChar (numBytes);

            if (c == 0)
                location.throwError ("Unexpected end-of-input in string constant");

            position += numBytes;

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
                    juce::uint32 code = 0;

                    for (int i = 0; i < 4; ++i)
                    {
                        auto digit = position < end ? hexValue (*position) : -1;

                        if (digit < 0)
                            location.throwError ("Syntax error in unicode escape sequence");

                        code = code * 16u + (juce::uint32) digit;
                        ++position;
                    }

                    // Half of a surrogate pair is no character of its own.
                    c = (code >= 0xd800 && code <= 0xdfff) ? (juce::juce_wchar) 0xfffd : (juce::juce_wchar) code;
                    break;
                }
                default: break;
            }
        }

        // A null character would end the text early.
        if (c != 0)
            text.add (c);
    }

    // The UTF-32 pointer below carries no length, so the conversion needs this null to know where
    // to stop.
    text.add (0);
    currentValue = juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.getRawDataPointer())));
    // Emptied so that the digits of an earlier number can't be taken for this literal's text.
    currentString = {};
}

} // namespace xova::jit::ParserHelpers
