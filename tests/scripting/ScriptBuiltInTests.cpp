/*
 * Checks the built-in Math, String and Array methods of the script language, for the kind of a
 * result as well as its value. Pure expressions go through tables in which each row gets a fresh
 * evaluator. Methods that change an array run as whole programs, and the array is then read back
 * from the root object and joined into one text. Sorting gets closer attention: its comparison is
 * called directly, and the sort is tried with values it refuses, values without a consistent
 * order, and under an allocation count.
 */
#include "scripting/ScriptEvaluator.h"
#include "scripting/engine/ScriptBuiltIns.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::test;
using tovel::ScriptValues;

namespace
{
struct Case
{
    const char* expression;
    // The C++ type of the initialiser is part of the expectation: 2 asks for an int, 2.0 for a
    // double.
    juce::var expected;
};

/** Evaluates every case in a fresh engine and compares kind and value (doubles within 1e-12). */
void expectAll (std::initializer_list<Case> cases)
{
    for (const auto& c : cases)
    {
        ScriptEvaluator e;
        const auto v = e.evaluate (c.expression);

        // Checked apart from the value, so that an int 3 cannot pass for a double 3.0.
        EXPECT_EQ (ScriptValues::getKind (v), ScriptValues::getKind (c.expected)) << c.expression << " gave " << ScriptValues::toText (v);

        // The tolerance applies only when both sides are doubles. With one double the texts are
        // compared, and the kind check above has already reported the mismatch.
        if (c.expected.isDouble() && v.isDouble())
            EXPECT_NEAR ((double) v, (double) c.expected, 1e-12) << c.expression;
        else
            EXPECT_EQ (ScriptValues::toText (v), ScriptValues::toText (c.expected)) << c.expression;
    }
}

/** The elements of an array value as texts, joined by "|" ("void" for a value that is none). */
juce::String piecesOf (const juce::var& v)
{
    // Void has its own word because split yields it for an empty text; another value that is no
    // array is named in the result, so a failed comparison shows what came back.
    if (! v.isArray())
        return v.isVoid() ? "void" : "not an array: " + ScriptValues::toText (v);

    juce::StringArray texts;

    for (const auto& element : *v.getArray())
        texts.add (ScriptValues::toText (element));

    // An empty array gives an empty text, as the case that clears its array expects.
    return texts.joinIntoString ("|");
}
} // namespace

TEST (ScriptMath, MethodsKeepTheLanguagesKinds)
{
    // Halves round to the even neighbour, 2.5 to 2 but 3.5 to 4, and round gives an int. Methods
    // such as abs, min and range give doubles even for integer literals, so abs of 0-3 is 3.0.
    // With an empty range randInt yields its first argument, 3 for (3, 1). The root of -1 is NaN,
    // for which sign gives 0.0.
    expectAll ({
        { "Math.round(2.5)", 2 },
        { "Math.round(3.5)", 4 },
        { "Math.round(-2.5)", -2 },
        { "Math.round(2.6)", 3 },
        { "Math.abs(0-3)", 3.0 },
        { "Math.abs(-1.5)", 1.5 },
        { "Math.min(2, 3.5)", 2.0 },
        { "Math.max(2, 3.5)", 3.5 },
        { "Math.range(5, 0, 3)", 3.0 },
        { "Math.range(-1.5, 0.0, 1.0)", 0.0 },
        { "Math.randInt(5, 5)", 5 },
        { "Math.randInt(3, 1)", 3 },
        { "Math.sign(-0.0)", 0.0 },
        { "Math.sign(Math.sqrt(-1))", 0.0 },
        { "Math.sign(-7.5)", -1.0 },
        { "Math.toDegrees(Math.PI)", 180.0 },
        { "Math.toRadians(180)", 3.141592653589793 },
        { "Math.sqr(3)", 9.0 },
        { "Math.pow(2, 10)", 1024.0 },
        { "Math.floor(-1.5)", -2.0 },
        { "Math.ceil(1.2)", 2.0 },
        { "Math.log10(1000)", 3.0 },
        { "Math.SQRT2", std::sqrt (2.0) },
        { "Math.SQRT1_2", std::sqrt (0.5) },
        { "Math.LN2", std::log (2.0) },
        { "Math.LN10", std::log (10.0) },
        { "Math.LOG2E", 1.4426950408889634 },
        { "Math.LOG10E", 0.4342944819032518 },
        { "Math.E", 2.718281828459045 },
    });
}

TEST (ScriptMath, Int32ArgumentsStayInts)
{
    // Literals are 64-bit ints, so the 32-bit kind comes from a value a native method returned.
    ScriptEvaluator e;
    e.set ("i", -3);
    e.set ("j", 7);
    // Its magnitude, 2147483648, is one more than the largest int, so abs has to leave the int
    // kind and yield a double, as the last case expects.
    e.set ("lowest", std::numeric_limits<int>::min());

    // The range case mixes a 32-bit value with 64-bit literal bounds: 7 is clamped to 5, and the
    // result is still an int.
    for (const auto& [expression, expected] : { std::pair { "Math.abs(i)", juce::var (3) },
                                                std::pair { "Math.round(i)", juce::var (-3) },
                                                std::pair { "Math.min(i, j)", juce::var (-3) },
                                                std::pair { "Math.max(i, j)", juce::var (7) },
                                                std::pair { "Math.range(j, 0, 5)", juce::var (5) },
                                                std::pair { "Math.sign(i)", juce::var (-1) },
                                                std::pair { "Math.abs(lowest)", juce::var (2147483648.0) } })
    {
        const auto v = e.evaluate (expression);
        EXPECT_EQ (ScriptValues::getKind (v), ScriptValues::getKind (expected)) << expression;
        EXPECT_EQ (v, expected) << expression;
    }
}

TEST (ScriptMath, RandomNumbersStayInTheirRange)
{
    ScriptEvaluator e;
    // Both texts are parsed once, so the loop evaluates the same two trees 2000 times and would
    // notice a random result that was folded into a constant.
    const auto random = e.parse ("Math.random()");
    const auto randInt = e.parse ("Math.randInt(-2, 3)");
    juce::Array<int> seen;

    for (int i = 0; i < 2000; ++i)
    {
        const auto r = (double) e.evaluate (*random);
        ASSERT_TRUE (r >= 0.0 && r < 1.0) << r;

        const auto n = (int) e.evaluate (*randInt);
        ASSERT_TRUE (n >= -2 && n < 3) << n;
        seen.addIfNotAlreadyThere (n);
    }

    // The upper bound is excluded, which leaves -2, -1, 0, 1 and 2. With 2000 evenly spread draws,
    // missing one of them is practically impossible.
    EXPECT_EQ (seen.size(), 5) << "every value of the range comes up";
}

TEST (ScriptString, MethodsAndTheirEdges)
{
    // Some edges differ from what a reader may expect. Without an end, substring(1) yields an
    // empty text, not the rest. An end before the start also gives an empty text. Searching for an
    // empty text finds position 0 from the front but -1 from the back. The number 1.0 is searched
    // for as "1", replace changes every match, and fromCharCode ignores the text it is called on.
    expectAll ({
        { "\"hello\".substring(1)", "" },
        { "\"hello\".substring(-2, 2)", "he" },
        { "\"hello\".substring(1, 99)", "ello" },
        { "\"hello\".substring(3, 1)", "" },
        { "\"hello\".indexOf(\"l\")", 2 },
        { "\"hello\".indexOf(\"\")", 0 },
        { "\"hello\".indexOf(\"L\")", -1 },
        { "\"a1b\".indexOf(1.0)", 1 },
        { "\"hello\".lastIndexOf(\"l\")", 3 },
        { "\"hello\".lastIndexOf(\"\")", -1 },
        { "\"hello\".charAt(1)", "e" },
        { "\"hello\".charAt(5)", "" },
        { "\"hello\".charCodeAt(0)", 104 },
        { "\"hello\".charCodeAt(5)", 0 },
        { "\"x\".fromCharCode(65)", "A" },
        { "\"a-b-c\".replace(\"-\", \"+\")", "a+b+c" },
        { "\"MiXed\".toLowerCase()", "mixed" },
        { "\"MiXed\".toUpperCase()", "MIXED" },
        { "\"  padded \\t\".trim()", "padded" },
        { "\"a\".concat(1, \"b\", 2.5)", "a1b2.5" },
        { "\"one two\".split(\" \").length", 2 },
    });
}

TEST (ScriptString, SplitCutsAtTheFirstCharacterOfTheSeparator)
{
    struct SplitCase
    {
        const char* expression;
        const char* pieces;
    };

    // With "--" only the first dash counts, so "a--b" is cut twice and has an empty piece in the
    // middle, just like "a,,b" at its commas. An empty separator cuts between all characters,
    // separators at the ends leave empty pieces there, and an empty text yields void instead of an
    // array.
    for (const auto& c : { SplitCase { "\"a,,b\".split(\",\")", "a||b" },
                           SplitCase { "\"a--b\".split(\"--\")", "a||b" },
                           SplitCase { "\"abc\".split(\"\")", "a|b|c" },
                           SplitCase { "\"\".split(\",\")", "void" },
                           SplitCase { "\",a,\".split(\",\")", "|a|" },
                           SplitCase { "\"abc\".split(\";\")", "abc" } })
    {
        ScriptEvaluator e;
        EXPECT_EQ (piecesOf (e.evaluate (c.expression)), c.pieces) << c.expression;
    }
}

// The positions include values far beyond the int range, so they must be limited before they are
// used. For substring(-1e12, 1e12) that leaves 0 to 3, the whole text; charCodeAt yields 0 and
// charAt an empty text.
TEST (ScriptString, PositionsOutsideTheTextReadNothing)
{
    // Under AddressSanitizer these would show any read outside the text.
    expectAll ({
        { "\"abc\".charCodeAt(-1)", 0 },
        { "\"abc\".charCodeAt(1e9)", 0 },
        { "\"abc\".charCodeAt(-1e12)", 0 },
        { "\"abc\".charAt(1e9)", "" },
        { "\"abc\".charAt(-1)", "" },
        { "\"\".charAt(0)", "" },
        { "\"abc\".substring(-1e12, 1e12)", "abc" },
        { "\"abc\".substring(1e9, 2e9)", "" },
        { "\"x\".fromCharCode(-5)", "" },
        { "\"x\".fromCharCode(1e9)", "" },
        { "\"x\".fromCharCode(55296)", "" },
    });
}

TEST (ScriptArray, MethodsAndTheirEdges)
{
    // The second argument of indexOf is the start, and a third argument of 1 demands the same
    // kind: the int 2 is then not found as 2.0, though the loose search finds it. Contains is
    // loose too and accepts "2" for 2. Push yields the new size, 2 + 3 = 5. isArray tests its
    // argument, not the array it is called on, so without an argument it is false; called on a
    // text it yields void.
    expectAll ({
        { "[1, 2].push(3, 4, 5)", 5 },
        { "[2, 1, 2].indexOf(2, 1)", 2 },
        { "[2, 1, 2].indexOf(2)", 0 },
        { "[2].indexOf(2.0)", 0 },
        { "[2].indexOf(2.0, 0, 1)", -1 },
        { "[2.0].indexOf(2.0, 0, 1)", 0 },
        { "[1, 2, 3].indexOf(3, -1)", 2 },
        { "[1, 2, 3].indexOf(1, -5)", 0 },
        { "[1, 2, 3].indexOf(1, 1e9)", -1 },
        { "[1, 2, 3].contains(2)", true },
        { "[1, 2, 3].contains(\"2\")", true },
        { "[1, 2, 3].contains(4)", false },
        { "[1, 2.5, \"a\"].join(\"-\")", "1-2.5-a" },
        { "[].join(\",\")", "" },
        { "[1].isArray([])", true },
        { "[1].isArray()", false },
        { "Array.isArray([1])", true },
        { "\"text\".isArray([])", juce::var() },
    });
}

TEST (ScriptArray, MethodsChangeTheArrayInPlace)
{
    struct ArrayCase
    {
        const char* program;
        const char* result;
    };

    // Here remove takes out every equal element, so 1, 2, 1, 3 becomes 2, 3. The first argument of
    // insert is the position and the others are the values; a position of -1 or 99 appends.
    // Reserve leaves the contents alone whatever its argument, including 1e12 and a negative one.
    for (const auto& c : {
             ArrayCase { "var a = [3, 1.5, 2]; a.sort();", "1.5|2|3" },
             ArrayCase { "var a = [5, -1, 3, 3, 0, 8, -7, 2]; a.sort();", "-7|-1|0|2|3|3|5|8" },
             ArrayCase { "var a = [\"a10\", \"A2\", \"a1\"]; a.sortNatural();", "a1|A2|a10" },
             ArrayCase { "var a = [\"item10\", \"item2\"]; a.sortNatural();", "item2|item10" },
             ArrayCase { "var a = [1, 2, 1, 3]; a.remove(1);", "2|3" },
             ArrayCase { "var a = [1, 4]; a.insert(1, 2, 3);", "1|2|3|4" },
             ArrayCase { "var a = [1]; a.insert(-1, 2); a.insert(99, 3);", "1|2|3" },
             ArrayCase { "var a = [1, 2, 3]; a.reverse();", "3|2|1" },
             ArrayCase { "var a = [1, 2]; a.reserve(1e12); a.reserve(-4); a.push(3);", "1|2|3" },
             ArrayCase { "var a = [1, 2]; a.clear();", "" },
         })
    {
        ScriptEvaluator e;
        e.run (e.parseProgram (c.program));
        // Read from the variable and not from a yielded value, since the change to the array
        // itself is what counts.
        EXPECT_EQ (piecesOf (e.engine.getRootObject()->getProperty ("a")), c.result) << c.program;
    }
}

TEST (ScriptArray, SortingRefusesArraysAndObjectsAndSurvivesAnyOrder)
{
    ScriptEvaluator e;
    e.run (e.parseProgram ("var a = [[1], 2]; var b = [3, {}]; var single = [[1]];"));

    // Column 8 is the closing parenthesis of the call.
    EXPECT_EQ (e.locatedErrorOf ("a.sort();"), "Line 1, column 8: Can't compare arrays or objects");
    EXPECT_EQ (e.locatedErrorOf ("b.sort();"), "Line 1, column 8: Can't compare arrays or objects");
    // The refused sort must leave the order as it was, with the nested array still in front.
    EXPECT_EQ (piecesOf (e.engine.getRootObject()->getProperty ("a")), "[Array]|2") << "nothing moved";
    // An empty text means that no error was raised, even though the single element is itself an
    // array.
    EXPECT_EQ (e.locatedErrorOf ("single.sort();"), "") << "one element is never compared";

    // NaN and strings among numbers make the comparison no order at all; the sort still only
    // moves the elements it has (the count of each value is kept).
    juce::Array<juce::var> mixed;

    // Multiples of 7 become NaN, other multiples of 5 a text, and the rest scattered numbers, for
    // example i = 3 gives 111 % 101 = 10.
    for (int i = 0; i < 200; ++i)
        mixed.add (i % 7 == 0 ? juce::var (std::nan ("")) : (i % 5 == 0 ? juce::var ("s") : juce::var ((i * 37) % 101)));

    e.set ("mixed", mixed);
    EXPECT_EQ (e.locatedErrorOf ("mixed.sort(); mixed.sortNatural();"), "");
    EXPECT_EQ (e.engine.getRootObject()->getProperty ("mixed").size(), 200);
}

TEST (ScriptArray, SortAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    ScriptEvaluator e;
    e.run (e.parseProgram ("var a = [9, 3.5, 7, 1, 8, 2, 6, 4, 5];"));
    // Parsed before the guard exists, and the array was already built by the first program, so
    // just the sort and the reversal are counted. The 3.5 among the integers brings comparisons of
    // mixed kinds into the count.
    auto& program = e.parseProgram ("a.sort(); a.reverse();");

    AllocationGuard guard;
    e.run (program);
    EXPECT_EQ (guard.getNumAllocations(), 0);
}

TEST (ScriptArray, TheComparisonOfSort)
{
    using tovel::compareScriptValues;

    EXPECT_EQ (compareScriptValues (1, 2.5), -1);
    EXPECT_EQ (compareScriptValues (2.5, 1), 1);
    EXPECT_EQ (compareScriptValues (true, 1), 0);
    EXPECT_EQ (compareScriptValues (juce::var::undefined(), juce::var()), 0);
    // Any two texts count as equal here, which is why the plain sort does not order them.
    EXPECT_EQ (compareScriptValues ("b", "a"), 0);
    // NaN gives -1 on either side, so each value claims to come before the other. A sort using
    // this comparison must not rely on a consistent order to stay within its array.
    EXPECT_EQ (compareScriptValues (std::nan (""), 1.0), -1);
    EXPECT_EQ (compareScriptValues (1.0, std::nan ("")), -1);
    // The error is thrown as a plain juce::String, so a C++ caller has to catch that type.
    EXPECT_THROW (compareScriptValues (juce::var (juce::Array<juce::var>()), 1), juce::String);
}

TEST (ScriptArray, NaturalSortIgnoresCaseAndPlainSortCallsTextsEqual)
{
    ScriptEvaluator e;
    e.run (e.parseProgram ("var n = [\"b\", \"item10\", \"a\", \"B\", \"item2\"]; n.sortNatural();"
                           "var t = [\"b\", \"c\", \"a\", \"d\"]; t.sort();"));

    // B and b are equal, so either may come first; the digits compare by value.
    const auto natural = piecesOf (e.engine.getRootObject()->getProperty ("n"));
    EXPECT_TRUE (natural == "a|b|B|item2|item10" || natural == "a|B|b|item2|item10") << natural;

    // Texts compare as equal under the plain sort: it is no alphabetical order.
    EXPECT_NE (piecesOf (e.engine.getRootObject()->getProperty ("t")), "a|b|c|d");
}
