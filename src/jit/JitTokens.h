/*
 * Defines the tokeniser's vocabulary: one named text for each token, then two tables of pointers
 * to those texts. Because a token's type is an address, the constants are inline, which gives each
 * a single address across all files that include them; with internal linkage, a type set in one
 * file would not equal the same name in another. A new keyword or operator needs both its constant
 * and an entry in the matching table.
 */
#pragma once

namespace xova::jit
{

/** A token type is the address of one of these texts; tokens compare by address, never by
    text. The text of a keyword or operator is the keyword or operator itself; "$identifier",
    "$literal" and "$eof" name classes of tokens. */
using TokenType = const char*;

namespace JitTokens
{
// These three stand in neither table, so a table search can't yield them; they have to be assigned
// separately.
inline constexpr char eof[] = "$eof";
inline constexpr char literal[] = "$literal";
inline constexpr char identifier[] = "$identifier";

// The trailing underscore is there because names such as "if" are reserved in C++; the text, which
// is what has to match the source, has none.
inline constexpr char if_[] = "if";
inline constexpr char int_[] = "int";
inline constexpr char for_[] = "for";
inline constexpr char dyn_[] = "dyn";
inline constexpr char bool_[] = "bool";
// "true" and "false" are entries of the keyword table with types of their own, distinct from the
// type literal.
inline constexpr char true_[] = "true";
inline constexpr char void_[] = "void";
inline constexpr char else_[] = "else";
inline constexpr char auto_[] = "auto";
inline constexpr char span_[] = "span";
inline constexpr char wrap_[] = "wrap";
inline constexpr char float_[] = "float";
inline constexpr char false_[] = "false";
inline constexpr char const_[] = "const";
inline constexpr char class_[] = "class";
inline constexpr char block_[] = "block";
inline constexpr char using_[] = "using";
inline constexpr char break_[] = "break";
inline constexpr char double_[] = "double";
inline constexpr char return_[] = "return";
inline constexpr char public_[] = "public";
inline constexpr char struct_[] = "struct";
inline constexpr char static_[] = "static";
inline constexpr char private_[] = "private";
inline constexpr char continue_[] = "continue";
inline constexpr char namespace_[] = "namespace";

inline constexpr char semicolon[] = ";";
inline constexpr char dot[] = ".";
inline constexpr char comma[] = ",";
inline constexpr char openParen[] = "(";
inline constexpr char closeParen[] = ")";
inline constexpr char openBrace[] = "{";
inline constexpr char closeBrace[] = "}";
inline constexpr char openBracket[] = "[";
inline constexpr char closeBracket[] = "]";
// Stands before the single colon in the table; the other way round, "a::b" would give two colons
// in a row.
inline constexpr char doubleColon[] = "::";
inline constexpr char colon[] = ":";
inline constexpr char question[] = "?";
// These three share their start, so the table holds them from longest to shortest. With "=" first,
// "a == b" would come out as two assignments.
inline constexpr char typeEquals[] = "===";
inline constexpr char equals[] = "==";
inline constexpr char assign_[] = "=";
inline constexpr char typeNotEquals[] = "!==";
inline constexpr char notEquals[] = "!=";
inline constexpr char logicalNot[] = "!";
// "+=" and "++" are not prefixes of each other, so only their place before "+" matters. "a+++b"
// splits into "a", "++", "+" and "b".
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
// "<<=" and "<=" differ in their second character, so their mutual order is free, but both must
// precede "<", and "<<=" must precede "<<" as well.
inline constexpr char leftShiftEquals[] = "<<=";
inline constexpr char lessThanOrEqual[] = "<=";
inline constexpr char leftShift[] = "<<";
inline constexpr char lessThan[] = "<";
// Has to be tried before ">>", or "x >>> 1" would become ">>" followed by ">".
inline constexpr char rightShiftUnsigned[] = ">>>";
inline constexpr char rightShiftEquals[] = ">>=";
inline constexpr char rightShift[] = ">>";
inline constexpr char greaterThanOrEqual[] = ">=";
inline constexpr char greaterThan[] = ">";

/** The keywords, recognised only as whole words. */
inline constexpr TokenType keywords[] = { if_, int_, for_, dyn_, bool_, true_, void_, else_, auto_, span_, wrap_,
                                          float_, false_, const_, class_, block_, using_, break_, double_, return_,
                                          public_, struct_, static_, private_, continue_, namespace_ };

/** Punctuation and operators in the order they are tried: the first whose characters stand at
    the position wins, so every operator comes before those that are its prefixes. */
inline constexpr TokenType operators[] = { semicolon, dot, comma, openParen, closeParen, openBrace, closeBrace,
                                           openBracket, closeBracket, doubleColon, colon, question, typeEquals,
                                           equals, assign_, typeNotEquals, notEquals, logicalNot, plusEquals,
                                           plusplus, plus, minusEquals, minusminus, minus, timesEquals, times,
                                           divideEquals, divide, moduloEquals, modulo, xorEquals, bitwiseXor,
                                           andEquals, logicalAnd, bitwiseAnd, orEquals, logicalOr, bitwiseOr,
                                           leftShiftEquals, lessThanOrEqual, leftShift, lessThan,
                                           rightShiftUnsigned, rightShiftEquals, rightShift, greaterThanOrEqual,
                                           greaterThan };
} // namespace JitTokens

} // namespace xova::jit
