/*
 * Evaluates short script expressions and checks both the kind and the value of what comes back, so
 * an int 3 and an int64 3 count as different results. Tables of expressions run through a
 * ScriptEvaluator and each result goes to isValue, which explains a mismatch in words. Other tests
 * skip the evaluator and call the ScriptValues helpers directly for text, conversion to int and
 * the reading and storing of numbers. The table loops use EXPECT, so a failing row is reported and
 * the rows after it still run.
 */
#include "scripting/ScriptEvaluator.h"
#include "scripting/engine/FunctionNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Kind = ScriptValues::Kind;

const char* kindName (Kind k)
{
    // Indexed by the numeric value of the kind, without a range check: the names must stay in the
    // order of the enum, and a new kind needs its name at the same position.
    static const char* names[] = { "void", "undefined", "int", "int64", "bool", "double", "string", "object", "array", "method" };
    return names[static_cast<int> (k)];
}

/** Same kind and same value; doubles exactly (infinities included), the rest by their text. */
::testing::AssertionResult isValue (const juce::var& result, Kind kind, const juce::var& expected)
{
    const auto resultKind = ScriptValues::getKind (result);

    // The kind is compared first because the texts below cannot tell kinds apart: the int64 1, the
    // bool true and the text "1" all read "1".
    if (resultKind != kind)
        return ::testing::AssertionFailure() << "kind " << kindName (resultKind) << " (" << ScriptValues::toText (result) << "), expected " << kindName (kind);

    // Text keeps about six significant digits of a double, so 2.0 / 3 and 0.666667 would look
    // equal; doubles are therefore compared as numbers. An expected NaN could not match this way,
    // since NaN is unequal to itself. Arrays share one text, so their contents are not compared
    // here.
    const bool same = kind == Kind::Double ? static_cast<double> (result) == static_cast<double> (expected)
                                           : ScriptValues::toText (result) == ScriptValues::toText (expected);

    if (! same)
        return ::testing::AssertionFailure() << "value " << ScriptValues::toText (result) << ", expected " << ScriptValues::toText (expected);

    return ::testing::AssertionSuccess();
}

constexpr auto infinity = std::numeric_limits<double>::infinity();
// Expected in two ways: as the result of shifting 1 into the sign bit, and as the lower limit when
// a large negative double is converted.
constexpr auto int32Min = std::numeric_limits<int>::min();

// The kind field decides which kind is required; the value adds the number or text to compare. An
// empty {} makes a void value.
struct ValueCase
{
    const char* text;
    Kind kind;
    juce::var value;
};
} // namespace

// "null" is the language's void literal; "true" and "false" are the ints 1 and 0.
TEST (ScriptValues, OperatorsGiveTheLanguagesKindAndValue)
{
    // Some rows worked out: 1 << 33 uses the count modulo 32, so it is 1 << 1 = 2. -1 >>> 28
    // leaves the top four of 32 set bits, 15. 4294967297 is 2^32 + 1, whose low 32 bits are 1. A
    // remainder of doubles fits rounding both operands to int first, halves to even: 5.5 % 2.0 is
    // 6 % 2 = 0, 2.5 % 2.0 is 2 % 2 = 0 and 3.5 % 3.0 is 4 % 3 = 1. null + 1 gives the text "1"
    // because void has an empty text.
    const ValueCase cases[] = {
        // Numbers: int64 unless a double takes part; undefined reads 0, true 1.
        { "1 + 2", Kind::Int64, juce::int64 (3) },
        { "1.0 + 2", Kind::Double, 3.0 },
        { "true + 1", Kind::Int64, juce::int64 (2) },
        { "undefined + 1", Kind::Int64, juce::int64 (1) },
        { "undefined + undefined", Kind::Int64, juce::int64 (0) },
        { "2 * 3 - 10", Kind::Int64, juce::int64 (-4) },
        { "9223372036854775807 + 1", Kind::Int64, std::numeric_limits<juce::int64>::min() },

        // Texts: numbers in the classic stream form, concatenated in operand order.
        { "\"a\" + 1", Kind::String, "a1" },
        { "1 + \"a\"", Kind::String, "1a" },
        { "\"a\" - 1", Kind::Void, {} },
        { "\"a\" * 2", Kind::Void, {} },
        { "\"a\" + undefined", Kind::String, "aundefined" },
        { "\"a\" + (1 < 2)", Kind::String, "a1" },
        { "\"a\" + [1]", Kind::String, "a[Array]" },
        { "[1] + \"a\"", Kind::Void, {} },
        { "\"a\" + 1.0", Kind::String, "a1" },
        { "\"a\" + 2 / 3", Kind::String, "a0.666667" },
        { "\"a\" + 0.1", Kind::String, "a0.1" },
        { "\"a\" + 3.14159265", Kind::String, "a3.14159" },
        { "\"a\" + 10000000.0", Kind::String, "a1e+07" },
        { "\"a\" + 0.00001", Kind::String, "a1e-05" },
        { "\"a\" + 1 / 0", Kind::String, "ainf" },
        { "1.0 == \"1\"", Kind::Bool, true },
        { "\"1.0\" == 1", Kind::Bool, false },
        { "\"abc\" == \"abc\"", Kind::Bool, true },
        { "\"abc\" == \"ABC\"", Kind::Bool, false },
        { "\"B\" < \"a\"", Kind::Bool, true },
        { "\"ab\" < \"abc\"", Kind::Bool, true },
        { "\"b\" >= \"abc\"", Kind::Bool, true },

        // Void and undefined.
        { "undefined + null", Kind::Undefined, juce::var::undefined() },
        { "null + null", Kind::Undefined, juce::var::undefined() },
        { "undefined == null", Kind::Bool, true },
        { "null != null", Kind::Bool, false },
        { "undefined < undefined", Kind::Bool, false },
        { "null < null", Kind::Undefined, juce::var::undefined() },
        { "null + 1", Kind::String, "1" },
        { "null == 0", Kind::Bool, false },
        { "null == \"\"", Kind::Bool, true },

        // Division and remainder: any zero divisor gives +infinity.
        { "7 / 2", Kind::Double, 3.5 },
        { "6 / 3", Kind::Double, 2.0 },
        { "-1 / 0", Kind::Double, infinity },
        { "0 / 0", Kind::Double, infinity },
        { "1.5 / -0.0", Kind::Double, infinity },
        { "7 % 0", Kind::Double, infinity },
        { "7.5 % 0.0", Kind::Double, infinity },
        { "-7 % 2", Kind::Int64, juce::int64 (-1) },
        { "7 % -2", Kind::Int64, juce::int64 (1) },
        { "5.5 % 2.0", Kind::Int, 0 },
        { "2.5 % 2.0", Kind::Int, 0 },
        { "3.5 % 3.0", Kind::Int, 1 },
        { "-7.4 % 2.0", Kind::Int, -1 },

        // Bitwise and shifts.
        { "1.5 & 1", Kind::Void, {} },
        { "6 & 3", Kind::Int64, juce::int64 (2) },
        { "6 | 3", Kind::Int64, juce::int64 (7) },
        { "6 ^ 3", Kind::Int64, juce::int64 (5) },
        { "-1 >>> 28", Kind::Int, 15 },
        { "-1 >>> 0", Kind::Int, -1 },
        { "1 << 33", Kind::Int, 2 },
        { "1 << 31", Kind::Int, int32Min },
        { "-8 >> 1", Kind::Int, -4 },
        { "4294967297 << 0", Kind::Int, 1 },
        { "1.0 << 2", Kind::Void, {} },

        // Comparisons and strict equality.
        { "1.0 == 1", Kind::Bool, true },
        { "2 != 2.5", Kind::Bool, true },
        { "[1] < [2]", Kind::Void, {} },
        { "(1 + 1) === 2", Kind::Bool, true },
        { "\"abc\".length === 3", Kind::Bool, false },
        { "\"abc\".length == 3", Kind::Bool, true },
        { "true === 1", Kind::Bool, false },
        { "1.0 === 1", Kind::Bool, false },
        { "undefined === undefined", Kind::Bool, true },
        { "undefined === null", Kind::Bool, false },
        { "null !== null", Kind::Bool, false },
        { "\"a\" === \"a\"", Kind::Bool, true },

        // Logical operators always give a bool, never an operand.
        { "2 && 3", Kind::Bool, true },
        { "\"yes\" && 0", Kind::Bool, false },
        { "0 || \"true\"", Kind::Bool, true },
        { "0 || \"abc\"", Kind::Bool, false },
        { "!0", Kind::Bool, true },
        { "1 < 2 ? \"x\" : 3", Kind::String, "x" },
        { "0 ? 1 : 2.5", Kind::Double, 2.5 },
        { "isDefined(undefined)", Kind::Bool, false },
        { "isDefined(null)", Kind::Bool, false },
        { "isDefined(0)", Kind::Bool, true },

        // Length, properties and subscripts of literals.
        { "\"abc\".length", Kind::Int, 3 },
        { "[].length", Kind::Int, 0 },
        { "[1, 2, 3].length", Kind::Int, 3 },
        { "{a: 1}.missing", Kind::Undefined, juce::var::undefined() },
        { "{a: 1}[\"missing\"]", Kind::Void, {} },
        { "{a: 1}[\"a\"]", Kind::Int64, juce::int64 (1) },
        { "{a: 1}[\"\"]", Kind::Undefined, juce::var::undefined() },
        { "{a: 1, b: \"x\"}.b", Kind::String, "x" },
        { "[1, 2][1]", Kind::Int64, juce::int64 (2) },
        { "[1, 2][10]", Kind::Void, {} },
        { "[1, 2][-1]", Kind::Void, {} },
        { "\"abc\"[0]", Kind::Undefined, juce::var::undefined() },
        { "(1).missing", Kind::Undefined, juce::var::undefined() },
    };

    // One evaluator serves all rows, which works because the expressions are built from literals
    // and assign nothing that a later row could see.
    ScriptEvaluator e;

    for (const auto& c : cases)
        EXPECT_TRUE (isValue (e.evaluate (c.text), c.kind, c.value)) << c.text;
}

TEST (ScriptValues, TextOfEveryKind)
{
    auto* o = new juce::DynamicObject();
    // The var shares ownership of the object and keeps it alive to the end of the test; the raw
    // pointer is used just for its address.
    const juce::var object (o);
    // Keeps the low 32 bits of the address: on a 64-bit machine 0x7fff12345678 becomes 0x12345678.
    const auto address = static_cast<juce::uint32> (reinterpret_cast<juce::pointer_sized_uint> (o));

    struct TextCase
    {
        juce::var value;
        const char* text;
    };

    // Doubles appear with six significant digits, so 1234567.0 turns into 1.23457e+06, while the
    // int64 2^40 keeps all its digits.
    const TextCase cases[] = {
        { juce::var(), "" },
        { juce::var::undefined(), "undefined" },
        { true, "1" },
        { false, "0" },
        { -12, "-12" },
        { juce::int64 (1) << 40, "1099511627776" },
        { 1.0, "1" },
        { 0.1, "0.1" },
        { 1234567.0, "1.23457e+06" },
        { -0.5, "-0.5" },
        { std::numeric_limits<double>::quiet_NaN(), "nan" },
        { -infinity, "-inf" },
        { juce::Array<juce::var> { 1, 2 }, "[Array]" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ScriptValues::toText (c.value), c.text) << c.text;

    // Stands outside the table because the expected text depends on where the object was allocated
    // in this run.
    EXPECT_EQ (ScriptValues::toText (object), "Object 0x" + juce::String::toHexString (static_cast<int> (address)));
}

TEST (ScriptValues, ConversionToIntNeverLeavesTheIntRange)
{
    // Casting a double that does not fit to int is undefined in C++, so values beyond the range
    // must stop at its ends.
    EXPECT_EQ (ScriptValues::toInt (1e20), std::numeric_limits<int>::max());
    EXPECT_EQ (ScriptValues::toInt (-1e20), int32Min);
    // NaN is neither above nor below a limit, so clamping by comparison alone would not catch it.
    EXPECT_EQ (ScriptValues::toInt (std::numeric_limits<double>::quiet_NaN()), 0);
    // Cuts towards zero; rounding would give -3.
    EXPECT_EQ (ScriptValues::toInt (-2.7), -2);
    // The low 32 bits of 2^40 are all zero, so plain narrowing would give 0 instead of the upper
    // limit.
    EXPECT_EQ (ScriptValues::toInt (juce::int64 (1) << 40), std::numeric_limits<int>::max());
    EXPECT_EQ (ScriptValues::toInt ("12abc"), 12);
    // Unlike toInt this rounds to the nearest int. Rounding halves away from zero would give -3
    // here, and cutting the fraction would give 3 in the next check.
    EXPECT_EQ (ScriptValues::roundToInt32 (-2.5), -2);
    EXPECT_EQ (ScriptValues::roundToInt32 (3.5), 4);
}

// The remainders that would trap in the machine's integer division (run under UBSan too): a
// divisor that rounds to 0 counts as a zero divisor, anything by -1 is 0.
TEST (ScriptValues, RemaindersThatWouldTrapGiveAValue)
{
    // 0.5 and -0.4 both round to 0. -2147483648.4 % -0.6 rounds to the smallest int and -1, whose
    // quotient does not fit an int. -1e30 stops at -2147483648, and its remainder by 3 is -2. The
    // smallest int64 is written as a subtraction because 9223372036854775808 does not fit an
    // int64; multiplied by -1 it wraps to itself.
    const ValueCase cases[] = {
        { "7.0 % 0.5", Kind::Double, infinity },
        { "7.0 % -0.4", Kind::Double, infinity },
        { "-2147483648.0 % -1.0", Kind::Int, 0 },
        { "-2147483648.4 % -0.6", Kind::Int, 0 },
        { "-1e30 % 3.0", Kind::Int, -2 },
        { "(-9223372036854775807 - 1) % -1", Kind::Int64, juce::int64 (0) },
        { "(-9223372036854775807 - 1) * -1", Kind::Int64, std::numeric_limits<juce::int64>::min() },
    };

    ScriptEvaluator e;

    for (const auto& c : cases)
        EXPECT_TRUE (isValue (e.evaluate (c.text), c.kind, c.value)) << c.text;
}

// Arrays and objects compare with the toolkit's own equality; strict equality also tells script
// functions from other objects.
TEST (ScriptValues, ObjectsCompareWithTheToolkitsEquality)
{
    ScriptEvaluator e;
    // Both objects are created here and set by name, so f == f compares one object with itself,
    // while each {} or [1, 2] in a script builds a new one.
    const juce::var function (new ScriptEvaluator::RootObject::FunctionObject());
    const juce::var object (new juce::DynamicObject());
    e.set ("f", function);
    e.set ("o", object);

    const juce::var list12 { juce::Array<juce::var> { 1, 2 } }, other12 { juce::Array<juce::var> { 1, 2 } };
    // The expected answer is computed from two separate arrays with the same contents, so the test
    // follows the toolkit instead of fixing its answer.
    EXPECT_EQ (e.evaluate ("[1, 2] == [1, 2]"), juce::var (list12 == other12));
    EXPECT_EQ (e.evaluate ("[1, 2] != [1, 2]"), juce::var (list12 != other12));

    struct EqualityCase
    {
        const char* text;
        bool expected;
    };

    // o == {} is false although both objects are empty: equal contents do not make two objects
    // equal.
    const EqualityCase cases[] = {
        { "f == f", true },
        { "f === f", true },
        { "o === o", true },
        { "f === o", false },
        { "o == {}", false },
        { "o != o", false },
        { "o !== f", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (e.evaluate (c.text), juce::var (c.expected)) << c.text;
}

TEST (ScriptValues, NumbersReadInPlaceAgreeWithTheToolkit)
{
    // Where the toolkit's layout was not recognised the operators only lose speed; on the
    // toolchains the project builds with it is recognised.
    ASSERT_TRUE (ScriptValues::InPlaceKinds::get().available);

    // Holds int, int64, double and bool values, with limits of both integer types, so that a
    // mix-up of width or sign shows.
    const juce::var numbers[] = { 0, -1, std::numeric_limits<int>::max(), juce::int64 (1) << 40, std::numeric_limits<juce::int64>::min(), 0.5, -1e300, true, false };

    for (const auto& v : numbers)
    {
        ScriptValues::Number n {};
        // ASSERT, because after a failed read the comparisons below would test a number that was
        // not filled in.
        ASSERT_TRUE (ScriptValues::readNumber (v, n)) << v.toString();
        EXPECT_EQ (n.isFloatingPoint(), v.isDouble()) << v.toString();

        // A bool is read as an integer, true as 1, yet the number must remember its kind: toVar()
        // below has to give a bool again.
        if (n.isFloatingPoint())
            EXPECT_EQ (n.floatingPoint, static_cast<double> (v));
        else
            EXPECT_EQ (n.integer, static_cast<juce::int64> (v)) << v.toString();

        // Made again, and set in place over a number of every kind or by assignment over any
        // other value, it is the same value of the same kind.
        EXPECT_EQ (ScriptValues::getKind (n.toVar()), ScriptValues::getKind (v)) << v.toString();
        // Plain equality of vars converts between types, so it would accept an int 1 for true.
        EXPECT_TRUE (n.toVar().equalsWithSameType (v)) << v.toString();

        for (const auto& before : { juce::var (7), juce::var (juce::int64 (-3)), juce::var (2.5), juce::var (true), juce::var ("text"), juce::var (new juce::DynamicObject()) })
        {
            // Works on a copy because the list elements are const and storeNumber overwrites its
            // target.
            auto target = before;
            ScriptValues::storeNumber (target, n);
            EXPECT_EQ (ScriptValues::getKind (target), ScriptValues::getKind (v)) << v.toString() << " over " << before.toString();
            EXPECT_TRUE (target.equalsWithSameType (v)) << v.toString() << " over " << before.toString();
        }
    }

    ScriptValues::Number n {};

    // The text "1" is refused and not converted, unlike in toInt, which reads "12abc" as 12.
    for (const auto& v : { juce::var(), juce::var::undefined(), juce::var ("1"), juce::var (juce::Array<juce::var> { 1 }) })
        EXPECT_FALSE (ScriptValues::readNumber (v, n)) << v.toString();
}
