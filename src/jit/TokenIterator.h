#pragma once

#include "jit/JitTokens.h"
#include "jit/Symbol.h"

namespace xova::jit
{

class NamespaceHandler;

namespace ParserHelpers
{

/** A position in a program text: the whole program (held, so the text outlives every location
    in it) and the first byte of the token there. [the compiling thread] */
struct CodeLocation
{
    /** A compile error: its message and the location it was raised at. Thrown by value. */
    struct Error
    {
        /** 1 plus the line breaks before the location. */
        int getLine() const;

        /** "Line " + line + ": " + message. */
        juce::String toString() const;

        juce::String errorMessage;
        juce::String program;
        const char* location = nullptr;
    };

    CodeLocation() = default;

    /** The start of the program. */
    explicit CodeLocation (const juce::String& programText) : program (programText), location (program.toRawUTF8()) {}

    /** 1 plus the line breaks between the start of the program and the location. */
    int getLine() const;

    [[noreturn]] void throwError (const juce::String& message) const;

    const char* getProgramStart() const { return program.toRawUTF8(); }

    juce::String program;
    const char* location = nullptr;
};

/** Reads a program text token by token, with one token of look-ahead and no token list; every
    parser of the language is one, and a sub-parser starts as a copy of its parent. Untrusted
    text is safe: reading stops at the end given, at a null byte and before any byte past them,
    and malformed UTF-8 reads as U+FFFD. A failure is a thrown CodeLocation::Error at the token.
    [the compiling thread] May allocate. */
class TokenIterator
{
public:
    /** Reads the first token of the length bytes of the program at code (code points into the
        text of location's program; the whole program when length is negative). */
    TokenIterator (const CodeLocation& location, const char* code, int length);

    /** Reads the first token of the whole program. */
    explicit TokenIterator (const juce::String& program);

    virtual ~TokenIterator() = default;
    TokenIterator (const TokenIterator&) = default;
    TokenIterator& operator= (const TokenIterator&) = default;

    /** Reads the next token. */
    void skip();

    /** Skips the current token when it is of the type. */
    bool matchIf (TokenType type);

    /** Skips the current token of that type; any other throws "Found <current> when expecting
        <type>". */
    void match (TokenType type);

    /** Skips the ">" that closes a template argument list. Nested lists may end in one ">>" or
        ">>>" token: it gives up its first ">" and the rest stays current for the lists around. */
    void matchTemplateClose();

    /** The identifier at the current token, skipped; any other token throws the mismatch. */
    juce::Identifier parseIdentifier();

    /** Skips until the current token starts where the other's does (or the text ends); throws
        "Can't skip different locations" when the other reads another program. */
    void skipToLocation (const TokenIterator& other);

    /** Reads a qualified name at an identifier and resolves it from the current namespace of the
        handler; a name that can't be resolved throws at the name. False (nothing consumed) when
        the current token is no identifier. */
    bool readQualifiedSymbol (NamespaceHandler& handler, Symbol& result);

    /** A numeric literal with an optional minus: an int unless its text has a point, then a
        float with an "f", else a double. */
    TypedValue parseConstantLiteral();

    /** The type's name in messages: "identifier", "literal", "eof" or the text in single quotes. */
    static juce::String getTokenName (TokenType type);

    CodeLocation location;
    TokenType currentType = JitTokens::eof;
    juce::var currentValue;
    juce::String currentString;
    TypeDescriptor currentTypeInfo;
    const char* position = nullptr;

    /** Nested levels the parsers are inside (lists, blocks, types); copies carry it on. */
    int nestingDepth = 0;

private:
    /** The character at the position and its length in bytes; 0 (of no bytes) at the end. */
    juce::juce_wchar peekChar (int& numBytes) const noexcept
    {
        // ASCII needs no decoding, and it is most of every program.
        if (position < end && (juce::uint8) *position < 0x80)
        {
            numBytes = 1;
            return (juce::juce_wchar) *position;
        }

        return peekWideChar (numBytes);
    }

    juce::juce_wchar peekWideChar (int& numBytes) const noexcept;
    void skipWhitespaceAndComments();
    TokenType readToken();
    bool readFloatLiteral();
    void readIntegerLiteral();
    void readStringLiteral();

    const char* end = nullptr;
};

} // namespace ParserHelpers

} // namespace xova::jit
