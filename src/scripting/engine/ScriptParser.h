#pragma once

#include "scripting/engine/ApiNodes.h"
#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/ScriptStack.h"
#include "scripting/engine/TovelSpecialData.h"

namespace tovel
{

/** Reads the text of a script into the interpreter's tree. One parser reads one text (the main
    script, an included file, a text to evaluate) once, front to back, holding exactly one current
    token; every grammar rule looks at that token, consumes it and asks for the next.

    Before the statements are read, the declaration pre-pass (setup, preprocess) registers the
    namespaces, inline functions, "reg" and "const" variables of the whole text (and of the
    texts it includes), so that names resolve also above their declaration. The expression parser
    binds every name once, at parse time, to the node of what it refers to; only names that match
    nothing are looked up when the script runs.

    Text the parser cannot read is an error: an unknown character, a token other than the one the
    grammar requires, a token that can begin no expression, a "}" that closes no block, an include
    of a text that includes itself and nesting deeper than the engine's capacity or the thread's
    stack allow all throw a RootObject::Error whose
    message starts with its location ("Line 3, column 7: ", or "File.js (3): " inside an included
    file) and names what was found and what was expected.

    [scripting thread] A parser touches nothing but the root data of the engine being built, and
    allocates.
*/
class ScriptParser
{
public:
    using RootObject = TovelJavascriptEngine::RootObject;
    using ExpPtr = RootObject::ExpPtr;
    using StatementPtr = RootObject::StatementPtr;
    using JavascriptNamespace = RootObject::JavascriptNamespace;
    using TovelSpecialData = RootObject::TovelSpecialData;
    using InlineFunctionObject = RootObject::InlineFunction::Object;

    /** Sets the location to the start of the text and reads the first token. Throws a
        RootObject::Error when that token cannot be read. */
    explicit ScriptParser (const juce::String& programText, const juce::String& externalFile = {});

    //==============================================================================
    // Tokens

    /** Skips whitespace and comments and reads the token at the cursor. A documentation comment
        (opened with a slash and two stars) leaves its trimmed text as the last comment, a plain
        block comment empties it.
        An unterminated string or block comment runs to the end of the text; the end reads as
        "$eof". Throws on a character that starts no token. */
    void readNextToken();

    /** When the current token is of that type, reads the next one and returns true. */
    bool accept (TokenType type);

    /** Reads the next token when the current one is of that type; throws otherwise. */
    void expect (TokenType type);

    /** Expects ")" and returns the expression. */
    ExpPtr matchCloseParen (ExpPtr e);

    /** Expects ";" unless the text ends here (a statement at the very end needs none). */
    template <typename NodePtr>
    NodePtr matchEndOfStatement (NodePtr e)
    {
        if (currentType != TokenTypes::eof)
            expect (TokenTypes::semicolon);

        return e;
    }

    /** The current identifier, after which the next token is read; throws when the current token
        is not an identifier. */
    juce::Identifier parseIdentifier();

    TokenType getCurrentType() const noexcept { return currentType; }

    /** The value of the last identifier or literal read (other tokens leave it as it was). */
    const juce::var& getCurrentValue() const noexcept { return currentValue; }

    /** Where the current token starts. */
    const CodeLocation& getLocation() const noexcept { return location; }

    /** The character offset of the current token in the text. Amortised constant while tokens
        are read front to back. */
    int getCurrentCharIndex() noexcept;

    /** The text of the most recent documentation comment; the function definition after it
        takes it over and clears it. */
    const juce::String& getLastComment() const noexcept { return lastComment; }
    void clearLastComment() { lastComment = {}; }

    /** Throws a RootObject::Error at the current token whose message starts with its location. */
    [[noreturn]] void throwError (const juce::String& message) const;
    [[noreturn]] static void throwError (const CodeLocation& where, const juce::String& message);

    //==============================================================================
    // Declarations

    /** Makes the root data the current namespace and, for a non-empty code, runs the declaration
        pre-pass over it. */
    void setup (TovelSpecialData* rootData, const juce::String& code);

    /** The declaration pre-pass over a text (recursively over the texts it includes). */
    void preprocess (const juce::String& code, const juce::String& externalFile);

    /** With a pre-pass parser: reads an inline function's name and parameters from it and
        appends the function to the namespace (the body is left to the main pass). Returns null. */
    StatementPtr parseInlineFunction (JavascriptNamespace* ns, ScriptParser* preParser);

    /** With a pre-pass parser: claims a register slot of the namespace for the name at the
        pre-pass parser's token and records where it was declared. Returns null. */
    StatementPtr parseRegisterVar (JavascriptNamespace* ns, ScriptParser* preParser);

    /** The text an include reference names: an absolute file (read once per compilation) or a
        script of the embedded collection. Empty when there is nothing (more) to include. */
    juce::String readIncludeFile (const juce::String& reference, juce::String& resolvedName);

    //==============================================================================
    // Expressions

    /** Assignments, the conditional and "in" over the operator levels below. */
    ExpPtr parseExpression();

    /** "&&", "||", "&", "|" and "^", all on one level, left to right. */
    ExpPtr parseLogicOperator();

    /** "==", "!=", "===", "!==", "<", "<=", ">", ">=". */
    ExpPtr parseComparator();

    /** "+" and "-", then "<<", ">>" and ">>>" with a whole expression on their right. */
    ExpPtr parseAdditionSubtraction();

    /** "*", "/" and "%". */
    ExpPtr parseMultiplyDivide();

    /** "-", "!" and "typeof" before a unary operand, "++" and "--" before a factor. */
    ExpPtr parseUnary();

    /** One operand with its suffixes; ns is given when the operand follows a namespace prefix. */
    ExpPtr parseFactor (JavascriptNamespace* ns = nullptr);

    /** Member access, calls, subscripts and postfix increments after an operand. */
    ExpPtr parseSuffixes (ExpPtr e);

    //==============================================================================
    // Statements

    /** Reads statements until "$eof" or "}" into one block; lock statements go to the block's
        lock list, wherever they stand. */
    std::unique_ptr<RootObject::BlockStatement> parseStatementList();

    /** A whole text (a script, an included file, a text run by exec): a statement list that
        ends with the text. A "}" that closes no block is an error, not the end of the script. */
    std::unique_ptr<RootObject::BlockStatement> parseScript();

    /** A whole text that is one expression (what eval reads), with an optional ";" after it;
        anything else after the expression is an error. */
    ExpPtr parseWholeExpression();

    /** "{", a statement list, "}". */
    std::unique_ptr<RootObject::BlockStatement> parseBlock();

    /** One statement, by its first token; never null (positions that declare nothing give the
        empty statement). Throws at a token that can begin no statement. */
    StatementPtr parseStatement();

    /** Reads an optional name, a parameter list and a body into a new function object. */
    juce::var parseFunctionDefinition (juce::Identifier& functionName);

    /** At the name after "var": a VarStatement, and after "," further ones in one block; then
        the end of the statement. */
    StatementPtr parseVar();

    /** At "while" or "do": while (c) statement, or do { ... } while (c) without a ";" of its own. */
    StatementPtr parseDoOrWhileLoop (bool isDoLoop);

    /** At "(" after readLock or writeLock: the target factor, ")" and ";". */
    StatementPtr parseLockStatement (bool isReadLock);

    //==============================================================================
    // Parser context: the statement parser sets these while it reads the body they belong to.

    TovelSpecialData* tovelSpecialData = nullptr;

    /** The namespace whose body is being read (the root data outside any namespace). */
    JavascriptNamespace* currentNamespace = nullptr;

    /** The inline function whose body is being read, or null. */
    InlineFunctionObject* currentInlineFunction = nullptr;

    /** The name of the engine callback whose body is being read, or empty. */
    juce::Identifier currentCallback;

    /** The loop variable of the innermost "for ... in" loop being read, or empty. */
    juce::Identifier currentIterator;

    /** What the body of the script function being read may bind to frame slots: the names
        looked up as it runs, and whether anything in it rules a frame out. */
    struct FunctionFrame
    {
        std::vector<RootObject::UnqualifiedName*> names;
        bool possible = true;

        /** The names the body assigns; writesOnlyNames is false once it assigns anything else. */
        std::vector<juce::Identifier> assignedNames;
        bool writesOnlyNames = true;
    };

    /** The innermost script function whose body is being read, or null. */
    FunctionFrame* currentFrame = nullptr;

    /** An assignment to the target was read: what the body of the function being read writes. */
    void noteAssignment (const RootObject::Expression* target);

    /** Something that may run other script code in this scope, or add a name to it, was read:
        the function being read needs its scope object. */
    void ruleOutFrame() noexcept
    {
        if (currentFrame != nullptr)
            currentFrame->possible = false;
    }

private:
    struct NestingGuard;
    struct OperatorEntry;

    /** Counts one more link of an operator or suffix chain; throws when the chain is longer than
        the engine's capacity. */
    void extendChain (int& chainLength) const;

    void skipWhitespaceAndComments();
    bool parseNumber();
    void parseStringLiteral();
    juce::String describeCurrentToken() const;

    ExpPtr parseLeftToRight (ExpPtr (ScriptParser::*parseOperand)(), const OperatorEntry* operators, const OperatorEntry* operatorsEnd);
    ExpPtr parseNameReference (JavascriptNamespace* ns);
    ExpPtr parseApiReference (const CodeLocation& nameLocation, ApiClass& apiClass);
    ExpPtr parseInlineFunctionCall (const CodeLocation& nameLocation, InlineFunctionObject& f);
    std::unique_ptr<RootObject::UnqualifiedName> makeUnqualifiedName (const CodeLocation& nameLocation, const juce::Identifier& id);

    /** Binds the frame's names of "this" and the parameters to their slots when the body can
        run without a scope object (see FunctionObject::runsInFrame). */
    static void bindFrame (RootObject::FunctionObject& function, const FunctionFrame& frame);
    void parseCallArguments (std::vector<ExpPtr>& arguments);
    ExpPtr parseArrayLiteral();

    void addToBlock (RootObject::BlockStatement& block, StatementPtr statement);
    ExpPtr parseInitialiser();
    StatementPtr continueDeclarations (StatementPtr first, bool expectEnd);
    StatementPtr parseVarDeclaration();
    StatementPtr parseConstVar();
    StatementPtr parseDeclaration (TokenType keyword);
    StatementPtr parseForLoop();
    StatementPtr parseSwitch();
    StatementPtr parseFunctionStatement();
    StatementPtr parseInlineFunctionBody();
    StatementPtr parseNamespaceBody();
    StatementPtr parseInclude();
    StatementPtr parseJitModule();
    ExpPtr parseObjectLiteral();

    template <typename OpType>
    ExpPtr makeOperator (ExpPtr a, ExpPtr b) const;

    CodeLocation location;
    TokenType currentType = TokenTypes::eof;
    juce::var currentValue;
    juce::String lastComment;
    juce::String::CharPointerType p;
    juce::String::CharPointerType previousTokenEnd;

    juce::String::CharPointerType countedPosition;
    int countedChars = 0;

    int nestingDepth = 0;
    juce::StringArray includeChain;

    /** Tokens read, for the deadline check every few hundred of them. */
    juce::uint32 numTokensRead = 0;

    JUCE_DECLARE_NON_COPYABLE (ScriptParser)
};

/** Counts the parse levels that call one another; input nested deeper than the engine's capacity,
    or deeper than this thread's stack allows (a text run by exec inside a deep call), is an error
    rather than a stack that runs out. */
struct ScriptParser::NestingGuard
{
    explicit NestingGuard (ScriptParser& p) : parser (p)
    {
        if (ScriptStack::getPosition() < ScriptStack::getThreadLimit())
            parser.throwError (ScriptStack::overflowMessage);

        if (++parser.nestingDepth > EngineCapacities::maxScriptParseDepth)
        {
            --parser.nestingDepth;
            parser.throwError ("The expression is nested deeper than " + juce::String (EngineCapacities::maxScriptParseDepth) + " levels");
        }
    }

    ~NestingGuard() { --parser.nestingDepth; }

    ScriptParser& parser;

    JUCE_DECLARE_NON_COPYABLE (NestingGuard)
};

} // namespace tovel
