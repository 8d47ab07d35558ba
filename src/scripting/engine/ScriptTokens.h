#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The type of a script token: one interned text per keyword and operator, and the three pseudo
    types "$identifier", "$literal" and "$eof". Types compare by address, never by content: every
    text below exists once in the program (inline variables), so the grammar and the tokeniser
    refer to the same objects.
*/
using TokenType = const char*;

namespace TokenTypes
{
inline constexpr char identifier[] = "$identifier";
inline constexpr char literal[] = "$literal";
inline constexpr char eof[] = "$eof";

// Keywords, by length.
inline constexpr char if_[] = "if";
inline constexpr char in[] = "in";
inline constexpr char do_[] = "do";
inline constexpr char var[] = "var";
inline constexpr char for_[] = "for";
inline constexpr char reg[] = "reg";
inline constexpr char new_[] = "new";
inline constexpr char else_[] = "else";
inline constexpr char null_[] = "null";
inline constexpr char true_[] = "true";
inline constexpr char case_[] = "case";
inline constexpr char break_[] = "break";
inline constexpr char false_[] = "false";
inline constexpr char local[] = "local";
inline constexpr char const_[] = "const";
inline constexpr char while_[] = "while";
inline constexpr char return_[] = "return";
inline constexpr char switch_[] = "switch";
inline constexpr char inline_[] = "inline";
inline constexpr char extern_[] = "extern";
inline constexpr char global[] = "global";
inline constexpr char typeof_[] = "typeof";
inline constexpr char include_[] = "include";
inline constexpr char default_[] = "default";
inline constexpr char continue_[] = "continue";
inline constexpr char readLock[] = "readLock";
inline constexpr char function[] = "function";
inline constexpr char undefined[] = "undefined";
inline constexpr char writeLock[] = "writeLock";
inline constexpr char isDefined[] = "isDefined";
inline constexpr char namespace_[] = "namespace";
inline constexpr char loadJITModule[] = "loadJITModule";

// Operators, in matching order: every longer operator comes before its prefixes.
inline constexpr char semicolon[] = ";";
inline constexpr char dot[] = ".";
inline constexpr char comma[] = ",";
inline constexpr char openParen[] = "(";
inline constexpr char closeParen[] = ")";
inline constexpr char openBrace[] = "{";
inline constexpr char closeBrace[] = "}";
inline constexpr char openBracket[] = "[";
inline constexpr char closeBracket[] = "]";
inline constexpr char colon[] = ":";
inline constexpr char question[] = "?";
inline constexpr char typeEquals[] = "===";
inline constexpr char equals[] = "==";
inline constexpr char assign[] = "=";
inline constexpr char typeNotEquals[] = "!==";
inline constexpr char notEquals[] = "!=";
inline constexpr char logicalNot[] = "!";
inline constexpr char plusEquals[] = "+=";
inline constexpr char plusplus[] = "++";
inline constexpr char plus[] = "+";
inline constexpr char minusEquals[] = "-=";
inline constexpr char minusminus[] = "--";
inline constexpr char minus[] = "-";
inline constexpr char timesEquals[] = "*=";
inline constexpr char times[] = "*";
inline constexpr char divideEquals[] = "/=";
inline constexpr char divide[] = "/";
inline constexpr char moduloEquals[] = "%=";
inline constexpr char modulo[] = "%";
inline constexpr char xorEquals[] = "^=";
inline constexpr char bitwiseXor[] = "^";
inline constexpr char andEquals[] = "&=";
inline constexpr char logicalAnd[] = "&&";
inline constexpr char bitwiseAnd[] = "&";
inline constexpr char orEquals[] = "|=";
inline constexpr char logicalOr[] = "||";
inline constexpr char bitwiseOr[] = "|";
inline constexpr char leftShiftEquals[] = "<<=";
inline constexpr char lessThanOrEqual[] = "<=";
inline constexpr char leftShift[] = "<<";
inline constexpr char lessThan[] = "<";
inline constexpr char rightShiftUnsigned[] = ">>>";
inline constexpr char rightShiftEquals[] = ">>=";
inline constexpr char rightShift[] = ">>";
inline constexpr char greaterThanOrEqual[] = ">=";
inline constexpr char greaterThan[] = ">";
inline constexpr char hash[] = "#";

/** Every keyword, shortest first. */
inline constexpr TokenType keywords[] = {
    if_, in, do_, var, for_, reg, new_, else_, null_, true_, case_, break_, false_, local, const_, while_,
    return_, switch_, inline_, extern_, global, typeof_, include_, default_, continue_, readLock, function,
    undefined, writeLock, isDefined, namespace_, loadJITModule
};

/** Every operator, in the order the tokeniser tries them. */
inline constexpr TokenType operators[] = {
    semicolon, dot, comma, openParen, closeParen, openBrace, closeBrace, openBracket, closeBracket, colon,
    question, typeEquals, equals, assign, typeNotEquals, notEquals, logicalNot, plusEquals, plusplus, plus,
    minusEquals, minusminus, minus, timesEquals, times, divideEquals, divide, moduloEquals, modulo, xorEquals,
    bitwiseXor, andEquals, logicalAnd, bitwiseAnd, orEquals, logicalOr, bitwiseOr, leftShiftEquals,
    lessThanOrEqual, leftShift, lessThan, rightShiftUnsigned, rightShiftEquals, rightShift,
    greaterThanOrEqual, greaterThan, hash
};

/** The keyword spelled by the word of numChars characters at start, or null. Dispatches on the
    length first and compares only against the keywords of that length. [any thread] */
TokenType findKeyword (juce::String::CharPointerType start, int numChars) noexcept;

/** The longest operator at the position (the first in matching order), or null. The position
    must be inside a terminated text; nothing past its end is read. */
TokenType findOperator (juce::String::CharPointerType position) noexcept;

/** The token type as error messages name it: a keyword or operator in double quotes,
    "an identifier", "a literal" or "the end of the text". */
juce::String describe (TokenType type);

} // namespace TokenTypes
} // namespace tovel
