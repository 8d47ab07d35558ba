/*
 * Builds random programs from seeds, each at once as source text and as a tree of closures that
 * computes what the text should, then compiles the text and compares the two. The generator
 * appends to the text and nests closures in the same order, so a line and its closure must change
 * together. The closures hold no state of their own: they read and write an environment object,
 * which the runner fills with the same starting values it puts into the compiled class's data.
 * After each run it compares the result and that data, floats bit for bit. The parameterised
 * suites repeat this for both calling conventions, with inlining and with the optimisations, and
 * one program number gives the same program in each. The last test checks twenty programs and
 * their results against files in the test folder.
 */
#include "DifferentialTestFiles.h"
#include "jit/Compiler.h"
#include "jit/NamespaceHandler.h"
#include "jit/RootClassData.h"
#include "jit/StructType.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

using namespace xova;
using namespace xova::jit;

namespace
{
/** What a generated program reads and writes: its arguments, its locals, one class variable,
    two spans of class data and the current element of every loop. A loop nested in another
    over the same span, and that other loop, work on the element itself (both are references
    to it), as does a loop whose body calls a function of the class or names its span by index;
    any other loop on a copy stored at the end of its pass. */
struct DiffEnv
{
    // The arguments. No generated statement assigns them, so they keep their values for the whole
    // run; i0 and f0 start as copies and may change.
    int a = 0;
    float x = 0.0f;
    int ints[3] = {};
    float floats[3] = {};
    int c0 = 0;
    int t0 = 0;
    float s[4] = {};
    int n[3] = {};
    // The four arrays of 32 are indexed by the loop number that also names the iterator in the
    // text, as in e3 or k3. Loops open at depths 0 and 1 only: at most five statements at the top,
    // each giving at most four loops (a loop with three in its body, or an if with two in each
    // branch), so at most 20 numbers are used.
    int intIterators[32] = {};
    float floatIterators[32] = {};
    // The element each loop is at. The loop sets it before its body runs, as both the in-place
    // iterators and a return inside the body find their element through it.
    int loopIndex[32] = {};
    bool inPlace[32] = {};
    float result = 0.0f;

    // The class-level objects: span<Pt, 3> ps (members k, v and the float4 q) and float4 w4.
    int pk[3] = {};
    float pv[3] = {};
    float pq[3][4] = {};
    float w4[4] = {};

    // Returns a reference, so reads and writes share one path. For a loop marked in place, a
    // change made to the span under another name is seen at once; otherwise the iterator keeps the
    // value loaded at the start of the pass.
    float& floatIterator (int it) { return inPlace[it] ? s[loopIndex[it]] : floatIterators[it]; }
    int& intIterator (int it) { return inPlace[it] ? n[loopIndex[it]] : intIterators[it]; }
};

// What a statement tells the block around it. A block stops at the first answer other than Normal
// and hands it up; a loop consumes Break and Continue, while Return travels up to the run closure.
enum class DiffFlow
{
    Normal,
    Break,
    Continue,
    Return
};

using DiffInt = std::function<int (DiffEnv&)>;
using DiffFloat = std::function<float (DiffEnv&)>;
using DiffStatement = std::function<DiffFlow (DiffEnv&)>;

// Keeps the low 32 bits, which is how the language's ints wrap. Callers compute in 64 bits, where
// a sum, difference or product of two ints can't overflow: INT_MIN - 1 is -2147483649 there and
// comes back as 2147483647.
int diffWrap (juce::int64 v)
{
    return (int) (juce::uint32) (juce::uint64) v;
}

/** A random well-typed program: int and float arithmetic, calls of the class's own functions, comparisons, && || !, ternaries,
    ifs, range loops over the spans with break, continue and returns inside, written as text
    and as an evaluation of its own with the language's rules (ints wrap, a loop's element is
    stored at the end of its pass and at a continue, not at a break, unless the loop nests with
    another over the same span or its body may reach the span by another path). */
struct DiffProgram
{
    // The whole program is generated here, from five generators seeded from one number, so a seed
    // alone rebuilds a failing program. A draw added to one generator shifts the later draws of
    // that one directly, but leaves the sequences of the other four as they were.
    explicit DiffProgram (juce::int64 seed) : random (seed), calls (seed ^ 0x5ca11), memory (seed ^ 0x3e3), spans (seed ^ 0x59a25), maths (seed ^ 0x3a7f)
    {
        // These starting values count only for a program run straight after its compile. The
        // runner below overwrites s, n, c0 and t0 before each call, while ps and w4 keep what the
        // class and earlier calls gave them.
        text << "span<float, 4> s = { 0.0f, 0.0f, 0.0f, 0.0f };\nspan<int, 3> n = { 0, 0, 0 };\nint c0 = 0;\nint t0 = 0;\n";
        text << "struct Pt\n{\nint k = 1;\nfloat v = 0.5f;\nfloat4 q = { 1.0f, 2.0f, 3.0f, 4.0f };\n};\n";
        // The wrap holds 5 modulo 3, which is 2. No generated statement writes wi, so the
        // evaluation can use the constant 2 wherever the text says wi.
        text << "span<Pt, 3> ps;\nfloat4 w4 = { 0.5f, 1.0f, 1.5f, 2.0f };\nwrap<3> wi = 5;\n";
        // The bodies of these helpers are repeated by hand in the closures that stand for their
        // calls. Changing one here without its closure makes every program that calls it disagree.
        text << "int h(int p, int q)\n{\nreturn p * 2 - q;\n}\nfloat g(float p, float q)\n{\nreturn p * 0.5f + q;\n}\n";
        text << "void bump(int& r, int v)\n{\nr = r + v;\n}\nvoid scaleBy(float& r, float v)\n{\nr = r * v;\n}\n";
        text << "int tick(int v)\n{\nt0 = t0 + 1;\nreturn v;\n}\n";
        // Writes both spans, so a call of it inside a loop over either one can change an element
        // that the loop is working on.
        text << "void spread(float v)\n{\ns[1] = s[1] + v;\nn[0] = n[0] - 1;\n}\n";
        text << "void scaleAll(float v)\n{\nfor (auto& y : s)\n{\ny = y * v;\n}\n}\nvoid nudge(span<int, 3>& t, int v)\n{\nt[1] = t[1] + v;\n}\n";
        text << "float f(int a, float x)\n{\n";
        // The run closure sets the same six values before the body. The two lists must stay equal.
        text << "int i0 = a;\nint i1 = 3;\nint i2 = 0;\nfloat f0 = x;\nfloat f1 = 0.5f;\nfloat f2 = 1.0f;\n";
        // The body comes before the return expression because both draw from the same generators
        // and the text is written in order. By the time the return expression is built each loop
        // has been closed, so it can't name an iterator.
        body = block (0, 1 + random.nextInt (5), false);
        juce::String result;
        auto value = floatExpression (0, result);
        text << "return " << result << ";\n}\n";
        auto b = body;
        // Which loops work in place is known only now: an outer loop is marked when a loop opens
        // inside it, and a call is found once the body's text is complete. The closures therefore
        // look the answer up in the environment at run time instead of capturing it.
        std::array<bool, 32> inPlace;

        for (size_t i = 0; i < inPlace.size(); ++i)
            inPlace[i] = nested[i] || reaches[i];
        // The caller fills the arguments, the spans, c0, t0 and the objects first; this sets the
        // locals and the in-place marks. What the program writes stays in the environment for the
        // caller to compare.
        run = [b, value, inPlace] (DiffEnv& e) {
            std::copy (inPlace.begin(), inPlace.end(), e.inPlace);
            e.ints[0] = e.a;
            e.ints[1] = 3;
            e.ints[2] = 0;
            e.floats[0] = e.x;
            e.floats[1] = 0.5f;
            e.floats[2] = 1.0f;

            if (b (e) == DiffFlow::Return)
                return e.result;

            // Reached when the body ends without a return. The final expression is evaluated after
            // the body, so it sees each write the body made.
            return value (e);
        };
    }

    /** An index of the class-level objects: a constant, or the wrap wi, which holds 2. */
    int elementIndex (int size, juce::String& out)
    {
        // One draw past the constants stands for wi. With size 3, draws 0 to 2 give that index and
        // 3 gives the text wi with index 2, which also lies inside the spans of four.
        auto i = memory.nextInt (size + 1);
        out = i == size ? juce::String ("wi") : juce::String (i);
        return i == size ? 2 : i;
    }

    /** A float element of the class-level objects, as text and as its place in the evaluation. */
    std::function<float&(DiffEnv&)> floatElement (juce::String& out)
    {
        // The indices are fixed while the program is generated, so the closure captures plain
        // numbers. It returns a reference, which lets one closure serve for reading the element in
        // an expression and for assigning it in a statement.
        juce::String i, j;
        auto kind = memory.nextInt (3);
        auto first = elementIndex (kind == 1 ? 4 : 3, i);

        if (kind == 0)
        {
            out = "ps[" + i + "].v";
            return [first] (DiffEnv& e) -> float& { return e.pv[first]; };
        }

        if (kind == 1)
        {
            out = "w4[" + i + "]";
            return [first] (DiffEnv& e) -> float& { return e.w4[first]; };
        }

        auto second = elementIndex (4, j);
        out = "ps[" + i + "].q[" + j + "]";
        return [first, second] (DiffEnv& e) -> float& { return e.pq[first][second]; };
    }

    // Appends nothing to the program itself: the text goes to out and the caller places it. Past
    // depth 2 just a constant, a name or a two-operand form remain. The last still recurses, but
    // at one chance in three with two operands each node has two thirds of a child on average, so
    // the expression ends by chance.
    DiffInt intExpression (int depth, juce::String& out)
    {
        auto choice = random.nextInt (depth > 2 ? 3 : 10);

        switch (choice)
        {
            case 0:
            {
                // The range is -2 to 4. A negative constant is written as a subtraction: a draw of
                // 0 gives c = -2 and the text (0 - 2).
                auto c = random.nextInt (7) - 2;
                out = c < 0 ? "(0 - " + juce::String (-c) + ")" : juce::String (c);
                return [c] (DiffEnv&) { return c; };
            }
            case 1:
            {
                // A loop over n that is open here, inner or outer, can be named. The list holds
                // just the loops around this point, so the text can't use an iterator out of its
                // scope.
                if (! intLoops.empty() && random.nextBool())
                {
                    auto it = intLoops[(size_t) random.nextInt ((int) intLoops.size())];
                    out = "k" + juce::String (it);
                    return [it] (DiffEnv& e) { return e.intIterator (it); };
                }

                // Drawn before the checks below may replace the name by a struct member or an
                // element of n. The main generator thus takes the same number of draws whichever
                // of them is written.
                auto v = random.nextInt (5);

                // Some names become a member of a struct in a span, drawn from their own sequence.
                if (memory.nextInt (5) == 0)
                {
                    juce::String i;
                    auto index = elementIndex (3, i);
                    out = "ps[" + i + "].k";
                    return [index] (DiffEnv& e) { return e.pk[index]; };
                }

                // Reads the argument and not i0: they start equal, but i0 may have been assigned
                // since.
                if (v == 3)
                {
                    out = "a";
                    return [] (DiffEnv& e) { return e.a; };
                }

                if (v == 4)
                {
                    out = "c0";
                    return [] (DiffEnv& e) { return e.c0; };
                }

                // Some names become an element of n by index, drawn from their own sequence.
                if (spans.nextInt (8) == 0)
                    return intElementOfN (out);

                out = "i" + juce::String (v);
                return [v] (DiffEnv& e) { return e.ints[v]; };
            }
            case 2:
            {
                // The operands are built left then right, into strings of their own, so that the
                // text can be wrapped in whichever form is chosen below.
                juce::String l, r;
                auto left = intExpression (depth + 1, l);
                auto right = intExpression (depth + 1, r);
                auto op = random.nextInt (3);

                // Some sums become a call of the class's own function instead, drawn from their
                // own sequence so the programs keep their shape.
                if (op == 0 && calls.nextInt (3) == 0)
                {
                    out = "h(" + l + ", " + r + ")";
                    return [left, right] (DiffEnv& e) {
                        // The doubling wraps by itself before the subtraction, as in the
                        // function's body. With INT_MIN on the left, a * 2 is -4294967296 and
                        // wraps to 0, so the result is 0 minus the right side.
                        auto a = (juce::int64) left (e);
                        return diffWrap ((juce::int64) diffWrap (a * 2) - (juce::int64) right (e));
                    };
                }

                // A difference may take its left side through a call that counts its runs in
                // the class data: an argument that runs twice (or not at all) shows in t0.
                if (op == 1 && calls.nextInt (4) == 0)
                {
                    out = "(tick(" + l + ") - " + r + ")";
                    return [left, right] (DiffEnv& e) {
                        auto a = (juce::int64) left (e);
                        // The count is compared with the compiled program's t0 after each run. It
                        // also covers skipped code: a tick in the branch of a ternary that isn't
                        // taken, or in an operand that && or || doesn't need, must leave t0 alone.
                        e.t0 = e.t0 + 1;
                        return diffWrap (a - (juce::int64) right (e));
                    };
                }

                // Some become a Math min or max of the int overloads, from their own sequence.
                if (maths.nextInt (6) == 0)
                {
                    auto isMin = maths.nextBool();
                    out = juce::String (isMin ? "Math.min(" : "Math.max(") + l + ", " + r + ")";
                    return [left, right, isMin] (DiffEnv& e) {
                        auto a = left (e);
                        auto b = right (e);
                        return isMin ? (b < a ? b : a) : (a < b ? b : a);
                    };
                }

                // Picks the operator's character by its number: op 1 gives the minus sign. The
                // parentheses keep the shape of the closure tree, whatever the precedence of the
                // operators inside.
                out = "(" + l + " " + juce::String ("+-*").substring (op, op + 1) + " " + r + ")";
                return [left, right, op] (DiffEnv& e) {
                    auto a = (juce::int64) left (e);
                    auto b = (juce::int64) right (e);
                    return diffWrap (op == 0 ? a + b : op == 1 ? a - b
                                                               : a * b);
                };
            }
            case 3:
            case 4:
            {
                // The order of the texts is the order of the cases in compare: op 2 writes >= and
                // evaluates a >= b.
                const char* ops[] = { ">", "<", ">=", "<=", "==", "!=" };
                auto op = random.nextInt (6);
                juce::String l, r;

                // Serves ints and floats alike. With a NaN on either side the first five
                // comparisons are false and != is true, and the compiled code has to agree.
                auto compare = [op] (auto a, auto b) {
                    switch (op)
                    {
                        case 0: return a > b;
                        case 1: return a < b;
                        case 2: return a >= b;
                        case 3: return a <= b;
                        case 4: return a == b;
                        default: return a != b;
                    }
                };

                // Half of the comparisons take int operands and half take floats. The result is
                // the int 0 or 1 in both cases, so a comparison can stand wherever an int can.
                if (random.nextBool())
                {
                    auto left = intExpression (depth + 1, l);
                    auto right = intExpression (depth + 1, r);
                    out = "(" + l + " " + ops[op] + " " + r + ")";
                    return [left, right, compare] (DiffEnv& e) {
                        auto a = left (e);
                        return compare (a, right (e)) ? 1 : 0;
                    };
                }

                auto left = floatExpression (depth + 1, l);
                auto right = floatExpression (depth + 1, r);
                out = "(" + l + " " + ops[op] + " " + r + ")";
                return [left, right, compare] (DiffEnv& e) {
                    auto a = left (e);
                    return compare (a, right (e)) ? 1 : 0;
                };
            }
            case 5:
            case 6:
            {
                juce::String l, r;
                auto left = intExpression (depth + 1, l);
                auto right = intExpression (depth + 1, r);
                auto isAnd = random.nextBool();
                out = "(" + l + (isAnd ? " && " : " || ") + r + ")";
                // Relies on C++ skipping the right operand just where the language does: after a
                // zero on the left of &&, or a nonzero value on the left of ||. The result is 0 or
                // 1, not the operand's value: 3 && 2 gives 1.
                return [left, right, isAnd] (DiffEnv& e) {
                    if (isAnd)
                        return (left (e) != 0 && right (e) != 0) ? 1 : 0;
                    return (left (e) != 0 || right (e) != 0) ? 1 : 0;
                };
            }
            case 7:
            {
                juce::String o;
                auto operand = intExpression (depth + 1, o);
                // "!" negates the whole comparison level that follows it: the parentheses keep it
                // to its operand.
                out = "(!(" + o + "))";
                return [operand] (DiffEnv& e) { return operand (e) == 0 ? 1 : 0; };
            }
            default:
            {
                juce::String c, t, f;
                auto condition = intExpression (depth + 1, c);
                auto whenTrue = intExpression (depth + 1, t);
                auto whenFalse = intExpression (depth + 1, f);
                out = "(" + c + " ? " + t + " : " + f + ")";
                // Runs the condition and then one branch. Evaluating both would count the ticks of
                // the branch not taken.
                return [condition, whenTrue, whenFalse] (DiffEnv& e) { return condition (e) != 0 ? whenTrue (e) : whenFalse (e); };
            }
        }
    }

    // Works like intExpression, and the two call each other: a comparison may hold floats, and a
    // ternary or a cast here holds an int expression.
    DiffFloat floatExpression (int depth, juce::String& out)
    {
        auto choice = random.nextInt (depth > 2 ? 3 : 6);

        switch (choice)
        {
            case 0:
            {
                // Each constant must be exact with two decimals and in binary, since the text is
                // what the compiler reads: 1.25 becomes 1.25f. A value that needs more decimals
                // would differ between the text and the closure.
                const float constants[] = { 0.0f, 0.5f, 1.25f, 2.0f, 3.0f };
                auto c = constants[random.nextInt (5)];
                out = juce::String (c, 2) + "f";
                return [c] (DiffEnv&) { return c; };
            }
            case 1:
            {
                if (! floatLoops.empty() && random.nextBool())
                {
                    auto it = floatLoops[(size_t) random.nextInt ((int) floatLoops.size())];
                    out = "e" + juce::String (it);
                    return [it] (DiffEnv& e) { return e.floatIterator (it); };
                }

                // Drawn before the replacements below for the same reason as in intExpression.
                auto v = random.nextInt (4);

                if (memory.nextInt (5) == 0)
                {
                    auto element = floatElement (out);
                    return [element] (DiffEnv& e) { return element (e); };
                }

                if (v == 3)
                {
                    out = "x";
                    return [] (DiffEnv& e) { return e.x; };
                }

                if (spans.nextInt (8) == 0)
                    return floatElementOfS (out);

                out = "f" + juce::String (v);
                return [v] (DiffEnv& e) { return e.floats[v]; };
            }
            case 2:
            {
                juce::String l, r;
                auto left = floatExpression (depth + 1, l);
                auto right = floatExpression (depth + 1, r);
                auto op = random.nextInt (3);

                if (op == 0 && calls.nextInt (3) == 0)
                {
                    out = "g(" + l + ", " + r + ")";
                    return [left, right] (DiffEnv& e) {
                        auto a = left (e);
                        return a * 0.5f + right (e);
                    };
                }

                // Some become a call of an inlined Math function, from their own sequence; its
                // third operand, if any, is a constant of that sequence too.
                if (maths.nextInt (5) == 0)
                    return mathCall (left, l, right, r, out);

                out = "(" + l + " " + juce::String ("+-*").substring (op, op + 1) + " " + r + ")";
                return [left, right, op] (DiffEnv& e) {
                    // Floats need no wrapping: an overflow becomes an infinity, and an infinity
                    // minus itself a NaN, which then flows on through the program on both sides.
                    auto a = left (e);
                    auto b = right (e);
                    return op == 0 ? a + b : op == 1 ? a - b
                                                     : a * b;
                };
            }
            case 3:
            {
                juce::String c, t, f;
                auto condition = intExpression (depth + 1, c);
                auto whenTrue = floatExpression (depth + 1, t);
                auto whenFalse = floatExpression (depth + 1, f);
                out = "(" + c + " ? " + t + " : " + f + ")";
                return [condition, whenTrue, whenFalse] (DiffEnv& e) { return condition (e) != 0 ? whenTrue (e) : whenFalse (e); };
            }
            case 4:
            {
                juce::String o;
                auto operand = intExpression (depth + 1, o);
                out = "(float)(" + o + ")";
                // An int beyond 24 bits is rounded to a float here: 16777217 becomes 16777216.0f.
                // Ints of that size do occur, since one of the two argument sets has a = INT_MIN.
                return [operand] (DiffEnv& e) { return (float) operand (e); };
            }
            default:
            {
                // The parser negates names and literals only.
                auto v = random.nextInt (4);
                out = "(-" + (v == 3 ? juce::String ("x") : "f" + juce::String (v)) + ")";
                return [v] (DiffEnv& e) { return -(v == 3 ? e.x : e.floats[v]); };
            }
        }
    }

    /** A Math function of one, two or three operands, as the natives compute it. */
    DiffFloat mathCall (DiffFloat left, const juce::String& l, DiffFloat right, const juce::String& r, juce::String& out)
    {
        const float constants[] = { -1.0f, 0.0f, 0.5f, 2.0f };
        const auto c = constants[maths.nextInt (4)];
        const auto cText = "(" + juce::String (c, 1) + "f)";

        switch (maths.nextInt (7))
        {
            case 0:
                out = "Math.min(" + l + ", " + r + ")";
                return [left, right] (DiffEnv& e) {
                    auto a = left (e);
                    auto b = right (e);
                    // The form of the comparison matters, not just the idea of a minimum. When the
                    // test is false the second operand is the result: a NaN on either side gives
                    // b, and the minimum of 0.0f and -0.0f is -0.0f, in that order of operands.
                    return a < b ? a : b;
                };
            case 1:
                out = "Math.max(" + l + ", " + r + ")";
                return [left, right] (DiffEnv& e) {
                    auto a = left (e);
                    auto b = right (e);
                    return a > b ? a : b;
                };
            case 2:
                out = "Math.fmod(" + l + ", " + r + ")";
                return [left, right] (DiffEnv& e) {
                    auto a = left (e);
                    // A zero divisor gives NaN, one of the ways a NaN enters a program.
                    return std::fmod (a, right (e));
                };
            case 3:
                out = "(Math.abs(" + l + ") + Math.sign(" + r + "))";
                return [left, right] (DiffEnv& e) {
                    auto a = std::fabs (left (e));
                    // The sign has two values here: zero and NaN are not greater than 0, so they
                    // give -1. With operands -2 and 0 the result is 2 - 1 = 1.
                    return a + (right (e) > 0.0f ? 1.0f : -1.0f);
                };
            case 4:
                out = "Math.range(" + l + ", " + r + ", " + cText + ")";
                return [left, right, c] (DiffEnv& e) {
                    auto a = left (e);
                    auto lower = right (e);
                    // Raised to the lower bound first and cut to the upper one after, so the upper
                    // bound wins when the two are crossed: value 1, lower 3 and c = 2 give 3 and
                    // then 2.
                    auto low = a > lower ? a : lower;
                    return low < c ? low : c;
                };
            case 5:
                out = "Math.map(" + cText + ", " + l + ", " + r + ")";
                // Here the constant is the input and the operands are the range: c = 0.5 between 1
                // and 3 gives (3 - 1) * 0.5 + 1 = 2. In the default case the left operand is the
                // input and the constant is the upper end.
                return [left, right, c] (DiffEnv& e) {
                    auto lower = left (e);
                    auto upper = right (e);
                    return (upper - lower) * c + lower;
                };
            default:
                out = "Math.map(" + l + ", " + r + ", " + cText + ")";
                return [left, right, c] (DiffEnv& e) {
                    auto input = left (e);
                    auto lower = right (e);
                    return (c - lower) * input + lower;
                };
        }
    }

    // Each statement appends its own lines to the text when it is built, so the order of the
    // closures in the list is the order of the program. inLoop tells the statements inside whether
    // an if may leave a loop or return.
    DiffStatement block (int depth, int count, bool inLoop)
    {
        std::vector<DiffStatement> statements;

        for (int i = 0; i < count; ++i)
        {
            // Writes of the spans by index or through calls come between the statements, drawn
            // from their own sequence so the programs keep the statements they had.
            if (spans.nextInt (5) == 0)
                statements.push_back (spanStatement());

            statements.push_back (statement (depth, inLoop));
        }

        // The first statement that leaves ends the block, and the ones after it don't run. An
        // empty flow of events, with each statement Normal, lets the program go on after the
        // block.
        return [statements] (DiffEnv& e) {
            for (auto& s : statements)
                if (auto flow = s (e); flow != DiffFlow::Normal)
                    return flow;

            return DiffFlow::Normal;
        };
    }

    // Past depth 1 just assignments and ifs are drawn, so at most two loops nest. Ifs may still
    // nest deeper and end by chance.
    DiffStatement statement (int depth, bool inLoop)
    {
        auto choice = random.nextInt (depth > 1 ? 3 : 6);
        const char* compound[] = { "=", "+=", "-=", "*=" };

        // Applies an operator by its place in compound: 0 assigns, then add, subtract and
        // multiply. Both values must have the same type, because the return type is deduced from
        // all four branches. Int assignments go through diffWrap instead.
        auto combine = [] (int op, auto old, auto value) {
            switch (op)
            {
                case 0: return value;
                case 1: return (decltype (old)) (old + value);
                case 2: return (decltype (old)) (old - value);
                default: return (decltype (old)) (old * value);
            }
        };

        switch (choice)
        {
            case 0:
            {
                juce::String v;
                // Built before anything is appended, as the whole right side has to be ready when
                // the line is written.
                auto value = intExpression (0, v);
                auto op = random.nextInt (4);
                auto target = random.nextInt (4);
                auto name = target == 3 ? juce::String ("c0") : "i" + juce::String (target);

                // Some become an addition through a reference parameter instead.
                if (calls.nextInt (4) == 0)
                {
                    // The function adds its second argument to the first, so the call is evaluated
                    // by the closure of += below. The name may be c0, which tests a reference to
                    // class data as well as one to a local.
                    op = 1;
                    text << "bump(" << name << ", " << v << ");\n";
                }
                else if (memory.nextInt (5) == 0)
                {
                    juce::String i;
                    auto index = elementIndex (3, i);
                    text << "ps[" << i << "].k " << compound[op] << " " << v << ";\n";

                    return [value, op, index] (DiffEnv& e) {
                        auto& slot = e.pk[index];
                        auto result = (juce::int64) value (e);
                        // Computed in 64 bits and wrapped once at the store: a slot at INT_MAX
                        // with += 1 becomes INT_MIN.
                        slot = diffWrap (op == 0 ? result : op == 1 ? (juce::int64) slot + result
                                                        : op == 2   ? (juce::int64) slot - result
                                                                    : (juce::int64) slot * result);
                        return DiffFlow::Normal;
                    };
                }
                else
                    text << name << " " << compound[op] << " " << v << ";\n";

                return [value, op, target, combine] (DiffEnv& e) {
                    auto& slot = target == 3 ? e.c0 : e.ints[target];
                    auto result = (juce::int64) value (e);
                    slot = diffWrap (op == 0 ? result : op == 1 ? (juce::int64) slot + result
                                                    : op == 2   ? (juce::int64) slot - result
                                                                : (juce::int64) slot * result);
                    juce::ignoreUnused (combine);
                    return DiffFlow::Normal;
                };
            }
            case 1:
            {
                juce::String v;
                auto value = floatExpression (0, v);
                auto op = random.nextInt (4);

                // The innermost float loop's element, else a local.
                if (! floatLoops.empty() && random.nextBool())
                {
                    auto it = floatLoops.back();

                    auto byReference = calls.nextInt (4) == 0;

                    // x = x changes nothing, and the code generator stores nothing for it.
                    if (byReference || op != 0 || v != "e" + juce::String (it))
                        written[(size_t) it] = true;

                    if (byReference)
                    {
                        // The function multiplies its first argument by the second, so the closure
                        // of *= below evaluates the call.
                        op = 3;
                        text << "scaleBy(e" << it << ", " << v << ");\n";
                    }
                    else
                        text << "e" << it << " " << compound[op] << " " << v << ";\n";

                    return [value, op, it, combine] (DiffEnv& e) {
                        auto r = value (e);
                        e.floatIterator (it) = combine (op, e.floatIterator (it), r);
                        return DiffFlow::Normal;
                    };
                }

                auto target = random.nextInt (3);

                if (calls.nextInt (4) == 0)
                {
                    // Again a *= in the form of a call, this time with a local passed by
                    // reference.
                    op = 3;
                    text << "scaleBy(f" << target << ", " << v << ");\n";
                }
                else if (memory.nextInt (5) == 0)
                {
                    juce::String name;
                    auto element = floatElement (name);
                    text << name << " " << compound[op] << " " << v << ";\n";

                    return [value, op, element, combine] (DiffEnv& e) {
                        auto r = value (e);
                        auto& slot = element (e);
                        slot = combine (op, slot, r);
                        return DiffFlow::Normal;
                    };
                }
                else
                    text << "f" << target << " " << compound[op] << " " << v << ";\n";

                return [value, op, target, combine] (DiffEnv& e) {
                    auto r = value (e);
                    e.floats[target] = combine (op, e.floats[target], r);
                    return DiffFlow::Normal;
                };
            }
            case 2:
            {
                juce::String c;
                // Conditions start at depth 1 and so tend to be shorter than assigned values,
                // which start at 0.
                auto condition = intExpression (1, c);

                // Inside a loop an if may leave the pass or the loop.
                if (inLoop && random.nextInt (3) == 0)
                {
                    auto kind = random.nextInt (3);
                    text << "if (" << c << ") { " << (kind == 0 ? "break;" : kind == 1 ? "continue;"
                                                                                       : "return f0;")
                         << " }\n";

                    // A return stores the elements changed so far, the innermost loop's first.
                    std::vector<int> changed;

                    // Collected while the program is generated, so just the writes that stand
                    // before this return count. A write later in the body can't have changed the
                    // element in this pass, and earlier passes stored theirs when they ended.
                    for (auto l = floatLoops.rbegin(); l != floatLoops.rend(); ++l)
                        if (written[(size_t) *l])
                            changed.push_back (*l);

                    return [condition, kind, changed] (DiffEnv& e) {
                        if (condition (e) == 0)
                            return DiffFlow::Normal;

                        if (kind == 2)
                        {
                            // Takes f0 as it is at this moment. The run closure returns this in
                            // place of the final expression.
                            e.result = e.floats[0];

                            // Elements worked on in place are already up to date. Two open loops
                            // over s are both in place, so at most one copy is stored here.
                            for (auto it : changed)
                                if (! e.inPlace[it])
                                    e.s[e.loopIndex[it]] = e.floatIterators[it];
                        }

                        return kind == 0 ? DiffFlow::Break : kind == 1 ? DiffFlow::Continue
                                                                       : DiffFlow::Return;
                    };
                }

                // The block appends its own lines, so the opening line has to be written before it
                // is built and the closing brace after.
                text << "if (" << c << ")\n{\n";
                auto whenTrue = block (depth + 1, 1 + random.nextInt (2), inLoop);
                text << "}\n";
                // Stays empty when the if has no else. It is tested before the call, since calling
                // an empty std::function throws.
                DiffStatement whenFalse;

                if (random.nextBool())
                {
                    text << "else\n{\n";
                    whenFalse = block (depth + 1, 1 + random.nextInt (2), inLoop);
                    text << "}\n";
                }

                return [condition, whenTrue, whenFalse] (DiffEnv& e) {
                    if (condition (e) != 0)
                        return whenTrue (e);

                    return whenFalse ? whenFalse (e) : DiffFlow::Normal;
                };
            }
            default:
            {
                // One counter numbers both kinds of loop, so a number belongs to one loop of the
                // program and can index the arrays: after e0 the next loop over n is k1.
                auto it = nextIterator++;
                auto overFloats = random.nextBool();
                text << "for (auto& " << (overFloats ? "e" : "k") << it << " : " << (overFloats ? "s" : "n") << ")\n{\n";
                auto& enclosing = overFloats ? floatLoops : intLoops;

                // Loops nested over one span share its elements.
                if (! enclosing.empty())
                {
                    nested[(size_t) it] = true;

                    for (auto outer : enclosing)
                        nested[(size_t) outer] = true;
                }

                // The loop is open from here until the body is built, so that expressions in the
                // body can name its iterator. The list is a stack, with the innermost loop last.
                enclosing.push_back (it);
                written[(size_t) it] = false;
                // Remembers where the body starts, so its text can be cut out once it is complete.
                const auto bodyStart = text.length();

                // Sometimes the body opens by overwriting the element without reading it.
                DiffStatement opener;

                if (overFloats && random.nextInt (3) == 0)
                {
                    juce::String v;
                    auto value = floatExpression (1, v);
                    text << "e" << it << " = " << v << ";\n";
                    written[(size_t) it] = v != "e" + juce::String (it);

                    // The element is not read before the write: the value is computed from
                    // everything else.
                    opener = [value, it] (DiffEnv& e) {
                        e.floatIterator (it) = value (e);
                        return DiffFlow::Normal;
                    };
                }

                auto body = block (depth + 1, 1 + random.nextInt (3), true);
                (overFloats ? floatLoops : intLoops).pop_back();

                // A call of the class's functions inside may write the span.
                auto inside = text.substring (bodyStart);

                // Searches the text, so a call in an inner loop or deep in an expression counts
                // for each loop around it. Calls of h and g count as well, although those touch no
                // class data. A new function that a body may call belongs in this list, and so
                // does its closure's effect on the spans.
                for (auto* call : { "h(", "g(", "bump(", "scaleBy(", "tick(", "spread(", "scaleAll(", "nudge(" })
                    reaches[(size_t) it] = reaches[(size_t) it] || inside.contains (call);

                text << "}\n";

                // The element is stored only when the body writes it somewhere.
                auto stores = written[(size_t) it];

                return [opener, body, it, overFloats, stores] (DiffEnv& e) {
                    auto size = overFloats ? 4 : 3;

                    for (int i = 0; i < size; ++i)
                    {
                        // Set before the opener and the body, which find an in-place element
                        // through it.
                        e.loopIndex[it] = i;

                        // Each pass loads its element afresh, so it sees what earlier passes wrote
                        // to later elements. For a loop in place the copy is loaded too but not
                        // read.
                        if (overFloats)
                            e.floatIterators[it] = e.s[i];
                        else
                            e.intIterators[it] = e.n[i];

                        auto flow = opener ? opener (e) : DiffFlow::Normal;

                        if (flow == DiffFlow::Normal)
                            flow = body (e);

                        // Leaves before the store: if the body sets the copy to 9 and breaks, s[i]
                        // keeps its old value. Continue isn't tested here; it falls through to the
                        // store like a pass that ran to its end.
                        if (flow == DiffFlow::Break)
                            break;

                        // The return statement has already stored the changed copies, so the loop
                        // hands the flow up without a store of its own.
                        if (flow == DiffFlow::Return)
                            return flow;

                        if (stores && ! e.inPlace[it])
                            e.s[i] = e.floatIterators[it];
                    }

                    // A break ends here, too: the code after the loop runs as usual.
                    return DiffFlow::Normal;
                };
            }
        }
    }

    bool nestsOverOneSpan() const
    {
        return std::find (std::begin (nested), std::end (nested), true) != std::end (nested);
    }

    bool reachesALoopsSpanByAnotherPath() const
    {
        return std::find (std::begin (reaches), std::end (reaches), true) != std::end (reaches);
    }

    /** Marks the open loops over the span named by index: they work on the element itself. */
    void namedByIndex (const std::vector<int>& loops)
    {
        // Runs while the program is generated, with the loops open at that point. A loop opened
        // later isn't marked by this, even over the same span.
        for (auto l : loops)
            reaches[(size_t) l] = true;
    }

    DiffFloat floatElementOfS (juce::String& out)
    {
        auto k = spans.nextInt (4);
        out = "s[" + juce::String (k) + "]";
        namedByIndex (floatLoops);
        return [k] (DiffEnv& e) { return e.s[k]; };
    }

    DiffInt intElementOfN (juce::String& out)
    {
        auto k = spans.nextInt (3);
        out = "n[" + juce::String (k) + "]";
        namedByIndex (intLoops);
        return [k] (DiffEnv& e) { return e.n[k]; };
    }

    /** A value for the span statements, drawn from their own sequence only. */
    DiffFloat spanFloat (juce::String& out)
    {
        // Draws 3 and 4 both name an element of s, so the spans are read by index more often than
        // the rest. Nothing here draws from the main generator.
        switch (spans.nextInt (5))
        {
            case 0:
            {
                const float constants[] = { 0.5f, 1.25f, 2.0f, -3.0f };
                auto c = constants[spans.nextInt (4)];
                out = c < 0.0f ? "(0.0f - " + juce::String (-c, 2) + "f)" : juce::String (c, 2) + "f";
                return [c] (DiffEnv&) { return c; };
            }
            case 1:
            {
                auto v = spans.nextInt (3);
                out = "f" + juce::String (v);
                return [v] (DiffEnv& e) { return e.floats[v]; };
            }
            case 2:
                // Without an open loop over s the case falls back to the argument x.
                if (! floatLoops.empty())
                {
                    auto it = floatLoops[(size_t) spans.nextInt ((int) floatLoops.size())];
                    out = "e" + juce::String (it);
                    return [it] (DiffEnv& e) { return e.floatIterator (it); };
                }

                out = "x";
                return [] (DiffEnv& e) { return e.x; };
            default:
                return floatElementOfS (out);
        }
    }

    DiffInt spanInt (juce::String& out)
    {
        switch (spans.nextInt (4))
        {
            case 0:
            {
                auto c = spans.nextInt (4);
                out = juce::String (c);
                return [c] (DiffEnv&) { return c; };
            }
            case 1:
                // The same fallback as in spanFloat, to the argument a.
                if (! intLoops.empty())
                {
                    auto it = intLoops[(size_t) spans.nextInt ((int) intLoops.size())];
                    out = "k" + juce::String (it);
                    return [it] (DiffEnv& e) { return e.intIterator (it); };
                }

                out = "a";
                return [] (DiffEnv& e) { return e.a; };
            case 2:
            {
                auto v = spans.nextInt (3);
                out = "i" + juce::String (v);
                return [v] (DiffEnv& e) { return e.ints[v]; };
            }
            default:
                return intElementOfN (out);
        }
    }

    /** A write of s or n by index, or a call of a function that writes them. */
    DiffStatement spanStatement()
    {
        // Both kind and op are drawn at once, even for the calls, which have no operator. Kind 0
        // writes s by index, 1 writes n by index, and 2 to 4 call spread, scaleAll and nudge. The
        // calls don't mark the open loops here: the search through the body's text finds them.
        const char* compound[] = { "=", "+=", "-=", "*=" };
        auto kind = spans.nextInt (5);
        auto op = spans.nextInt (4);
        juce::String v;

        if (kind == 0 || kind == 2 || kind == 3)
        {
            auto value = spanFloat (v);

            if (kind == 2)
            {
                text << "spread(" << v << ");\n";
                return [value] (DiffEnv& e) {
                    auto r = value (e);
                    e.s[1] = e.s[1] + r;
                    e.n[0] = diffWrap ((juce::int64) e.n[0] - 1);
                    return DiffFlow::Normal;
                };
            }

            if (kind == 3)
            {
                text << "scaleAll(" << v << ");\n";
                return [value] (DiffEnv& e) {
                    // The argument is passed by value, so it is read once before the loop. With s
                    // starting 2, 3 and the call scaleAll(s[0]), the factor stays 2 and the
                    // elements become 4 and 6, although s[0] changes in the first step.
                    auto r = value (e);

                    for (auto& y : e.s)
                        y = y * r;

                    return DiffFlow::Normal;
                };
            }

            auto k = spans.nextInt (4);
            text << "s[" << k << "] " << compound[op] << " " << v << ";\n";
            // Marks the loops over s that are open around this line, so their iterators see the
            // write at once instead of overwriting it with an older copy at the end of the pass.
            namedByIndex (floatLoops);
            return [value, k, op] (DiffEnv& e) {
                auto r = value (e);
                auto& slot = e.s[k];
                slot = op == 0 ? r : op == 1 ? slot + r
                                 : op == 2   ? slot - r
                                             : slot * r;
                return DiffFlow::Normal;
            };
        }

        auto value = spanInt (v);

        if (kind == 4)
        {
            text << "nudge(n, " << v << ");\n";
            return [value] (DiffEnv& e) {
                auto r = (juce::int64) value (e);
                // The text passes n itself by reference, so the write lands in the class's span
                // and not in a copy.
                e.n[1] = diffWrap ((juce::int64) e.n[1] + r);
                return DiffFlow::Normal;
            };
        }

        auto k = spans.nextInt (3);
        text << "n[" << k << "] " << compound[op] << " " << v << ";\n";
        namedByIndex (intLoops);
        return [value, k, op] (DiffEnv& e) {
            auto r = (juce::int64) value (e);
            auto& slot = e.n[k];
            slot = diffWrap (op == 0 ? r : op == 1 ? (juce::int64) slot + r
                                       : op == 2   ? (juce::int64) slot - r
                                                   : (juce::int64) slot * r);
            return DiffFlow::Normal;
        };
    }

    juce::Random random;
    juce::Random calls;
    juce::Random memory;
    juce::Random spans;
    juce::Random maths;
    // Grows while the program is built and is complete when the constructor ends. The tests
    // compile it and search it to learn what a program contains.
    juce::String text;
    DiffStatement body;
    // Evaluates the program on an environment. It captures what it needs by value and keeps
    // nothing between calls, so one program can be run again with other arguments.
    std::function<float (DiffEnv&)> run;
    // The loops open at the current point of the generation, innermost last. Both are empty again
    // when the constructor ends.
    std::vector<int> floatLoops, intLoops;
    // For each loop number: whether its element is assigned, whether it nests with a loop over the
    // same span, and whether its body may reach the span by another path. Either of the last two
    // puts the loop in place.
    bool written[32] = {};
    bool nested[32] = {};
    bool reaches[32] = {};
    int nextIterator = 0;
};

// Any NaN equals any other, whatever its bits. Everything else is compared by its bytes, which
// tells 0.0f from -0.0f where == would not.
bool diffSame (float a, float b)
{
    if (std::isnan (a) && std::isnan (b))
        return true;

    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** Where the class-level objects of a compiled program lie, found through its types. */
struct DiffObjects
{
    DiffObjects (Compiler& front, RootClassData& root)
    {
        auto type = front.getNamespaceHandler().complexTypeNamed (NamespacedIdentifier ("Pt"));
        auto* pt = dynamic_cast<StructType*> (type.get());
        ps = static_cast<char*> (root.getDataPointer (NamespacedIdentifier ("ps")));
        w4 = static_cast<float*> (root.getDataPointer (NamespacedIdentifier ("w4")));

        // A missing type or object leaves valid false. The caller checks that before it uses the
        // accessors, which would work on null pointers otherwise.
        if (pt == nullptr || ps == nullptr || w4 == nullptr)
            return;

        // The distance between two elements is the size rounded up to the alignment: a size of 24
        // with an alignment of 16 gives (24 + 15) / 16 * 16 = 32.
        stride = (pt->byteSize() + pt->alignment() - 1) / pt->alignment() * pt->alignment();
        k = pt->getMemberOffset ("k");
        v = pt->getMemberOffset ("v");
        q = pt->getMemberOffset ("q");
        valid = true;
    }

    // The accessors go straight to the class's memory, as element i begins i strides after the
    // start of ps. The compiled program's objects must therefore be alive while this is used.
    int& pk (int i) const { return *reinterpret_cast<int*> (ps + (size_t) i * stride + k); }
    float& pv (int i) const { return *reinterpret_cast<float*> (ps + (size_t) i * stride + v); }
    float& pq (int i, int j) const { return reinterpret_cast<float*> (ps + (size_t) i * stride + q)[j]; }

    void read (DiffEnv& e) const
    {
        for (int i = 0; i < 3; ++i)
        {
            e.pk[i] = pk (i);
            e.pv[i] = pv (i);

            for (int j = 0; j < 4; ++j)
                e.pq[i][j] = pq (i, j);
        }

        std::copy (w4, w4 + 4, e.w4);
    }

    /** Empty when the objects hold what the evaluation says, else the first that differs. */
    juce::String difference (const DiffEnv& e) const
    {
        // Takes a snapshot of the memory as it is now, after the compiled run, and compares it
        // with the environment of the evaluation. Floats go through diffSame, so NaN members can
        // agree.
        DiffEnv now;
        read (now);

        for (int i = 0; i < 3; ++i)
        {
            if (now.pk[i] != e.pk[i] || ! diffSame (now.pv[i], e.pv[i]))
                return "ps[" + juce::String (i) + "]: k " + juce::String (now.pk[i]) + " v " + juce::String (now.pv[i]);

            for (int j = 0; j < 4; ++j)
                if (! diffSame (now.pq[i][j], e.pq[i][j]))
                    return "ps[" + juce::String (i) + "].q[" + juce::String (j) + "] " + juce::String (now.pq[i][j]);
        }

        for (int j = 0; j < 4; ++j)
            if (! diffSame (now.w4[j], e.w4[j]))
                return "w4[" + juce::String (j) + "] " + juce::String (now.w4[j]);

        return {};
    }

    char* ps = nullptr;
    float* w4 = nullptr;
    size_t stride = 0, k = 0, v = 0, q = 0;
    bool valid = false;
};
} // namespace

// 10,000 programs in ten runs of 1,000, so a parallel run spreads them over its shards. The
// sanitizer builds look for memory and threading faults in the same code, not for rarer
// disagreements, and run each program many times slower: they take 300, 30 from each run's seeds.
constexpr int diffSeedsPerRun = 1000;

#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
constexpr int diffProgramsPerRun = 30;
#else
constexpr int diffProgramsPerRun = diffSeedsPerRun;
#endif

TEST (ControlFlowDifferentialPrograms, OneInTenNestsLoopsOverOneSpan)
{
    // Loops nested over one span, whose iterators share its elements, are among the programs.
    int nested = 0;

    for (int p = 0; p < diffSeedsPerRun; ++p)
        nested += DiffProgram (0x7a11 + p).nestsOverOneSpan() ? 1 : 0;

    // More than 100 of the 1,000 programs must nest. No program is compiled here: this guards the
    // generator, so that a change of its odds can't quietly make the case rare.
    EXPECT_GT (nested * 10, diffSeedsPerRun);
}

TEST (ControlFlowDifferentialPrograms, OneInTenReachesALoopsSpanByIndexOrCall)
{
    // Loops whose bodies write or read their span by index, or call a function that may write
    // it, are among the programs; so are writes by index and calls through a span reference.
    int reaching = 0, byIndex = 0, byReference = 0;

    for (int p = 0; p < diffSeedsPerRun; ++p)
    {
        DiffProgram program (0x7a11 + p);
        // Starts at the body of f, because the helper functions before it contain span writes by
        // index in each program and would make the counts meaningless.
        auto body = program.text.fromFirstOccurrenceOf ("float f(int a", false, false);
        reaching += program.reachesALoopsSpanByAnotherPath() ? 1 : 0;
        // The newline before the name restricts this to statements that assign an element. A read
        // inside an expression, or a line that starts with ps[, doesn't match.
        byIndex += body.contains ("\ns[") || body.contains ("\nn[") ? 1 : 0;
        byReference += body.contains ("nudge(n") ? 1 : 0;
    }

    EXPECT_GT (reaching * 10, diffSeedsPerRun);
    EXPECT_GT (byIndex * 10, diffSeedsPerRun);
    EXPECT_GT (byReference * 10, diffSeedsPerRun);
}

/** Runs a compiled program's f at the two arguments of seed p, each time beside its model:
    the result, c0, t0, the spans and the objects must agree; each run goes on from the objects
    the one before left. call runs the entry in its convention. */
void runAgainstTheModel (DiffProgram& program, Compiler& front, JitObject& object, int p, const std::function<float (void*, int, float)>& call, const juce::String& label)
{
    auto entry = object.findFunction ("f").function;
    // A failed ASSERT returns from this function only, so each caller asks HasFatalFailure
    // afterwards to stop its own loop.
    ASSERT_NE (entry, nullptr) << program.text;

    auto* root = object.getClass()->getRootData();
    auto* s = static_cast<float*> (root->getDataPointer (NamespacedIdentifier ("s")));
    auto* n = static_cast<int*> (root->getDataPointer (NamespacedIdentifier ("n")));
    auto* c0 = static_cast<int*> (root->getDataPointer (NamespacedIdentifier ("c0")));
    auto* t0 = static_cast<int*> (root->getDataPointer (NamespacedIdentifier ("t0")));
    ASSERT_TRUE (s != nullptr && n != nullptr && c0 != nullptr && t0 != nullptr);

    // The objects start with their struct's defaults, the float4 with its list.
    DiffObjects objects (front, *root);
    // Checked before any access to ps or w4 through the helper.
    ASSERT_TRUE (objects.valid);
    DiffEnv state;
    objects.read (state);
    // Spot checks of the last elements show that the offsets and the stride found through the
    // types lead to the declared defaults, before anything is compared on their basis.
    ASSERT_TRUE (state.pk[2] == 1 && state.pv[2] == 0.5f && state.pq[2][3] == 4.0f && state.w4[3] == 2.0f) << program.text;

    // Seeded with the program's number, so the arguments are the same in each suite: a from -4 to
    // 4 and x from -4 up to 4. The second pair goes to the edges, where the first subtraction
    // wraps and the sign of a zero counts.
    juce::Random inputs (p);
    const std::pair<int, float> arguments[] = { { inputs.nextInt (9) - 4, (inputs.nextFloat() - 0.5f) * 8.0f }, { INT_MIN, -0.0f } };

    for (auto& argument : arguments)
    {
        // Plain names: the failure text's lambda captures them.
        const auto a = argument.first;
        const auto x = argument.second;
        // The spans, c0 and t0 get the same starting values in the environment and in the class's
        // memory. The objects aren't written to memory: the environment takes over the state the
        // last run left there.
        DiffEnv expected;
        expected.a = a;
        expected.x = x;
        const float spanStart[] = { 1.0f, -2.5f, 0.25f, 4.0f };
        const int intStart[] = { 2, -1, 7 };
        std::copy (spanStart, spanStart + 4, expected.s);
        std::copy (intStart, intStart + 3, expected.n);
        expected.c0 = a;
        std::copy (state.pk, state.pk + 3, expected.pk);
        std::copy (state.pv, state.pv + 3, expected.pv);
        // Copies the three float4 members as one run of 12 floats.
        std::copy (&state.pq[0][0], &state.pq[0][0] + 12, &expected.pq[0][0]);
        std::copy (state.w4, state.w4 + 4, expected.w4);
        std::copy (spanStart, spanStart + 4, s);
        std::copy (intStart, intStart + 3, n);
        *c0 = a;
        *t0 = 0;

        auto want = program.run (expected);
        auto got = call (entry, a, x);
        // A lambda, so the long text is put together when an assertion fails and not for each
        // comparison of the thousands of runs.
        auto where = [&] { return program.text + "\na=" + juce::String (a) + " x=" + juce::String (x) + " " + label; };
        ASSERT_TRUE (diffSame (got, want)) << where() << "\ngot " << got << " expected " << want;
        ASSERT_EQ (*c0, expected.c0) << where();
        ASSERT_EQ (*t0, expected.t0) << where();

        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE (diffSame (s[i], expected.s[i])) << where() << "\ns[" << i << "] " << s[i] << " expected " << expected.s[i];

        for (int i = 0; i < 3; ++i)
            ASSERT_EQ (n[i], expected.n[i]) << where() << "\nn[" << i << "]";

        ASSERT_EQ (objects.difference (expected), "") << where();
        // Reached once each comparison has passed, so the environment equals the memory and can
        // serve as the start of the next run.
        state = expected;
    }
}

// Calls through a plain function pointer, in the host compiler's own convention: under System V on
// x86-64, a travels in edi and x in xmm0.
float callSystemV (void* entry, int a, float x) { return reinterpret_cast<float (*) (int, float)> (entry) (a, x); }

// The attribute makes the host compiler call by the Win64 rules, where the register follows the
// argument's position: a in ecx and x in xmm1. Code compiled for the other convention would read
// its arguments from the wrong registers.
float callWin64 (void* entry, int a, float x) { return reinterpret_cast<float (__attribute__ ((ms_abi))*) (int, float)> (entry) (a, x); }

struct ControlFlowDifferential : public ::testing::TestWithParam<int>
{
};

TEST_P (ControlFlowDifferential, RandomProgramsAgreeWithTheirEvaluationInBothConventions)
{
    // Each run has a range of seeds of its own: run 3 starts at 3000, and ends at 3999 or, with
    // the smaller count, at 3029.
    const int first = GetParam() * diffSeedsPerRun;
    int compiled = 0;
    int withCalls = 0;
    int withReferences = 0;
    int withObjects = 0;
    int withMaths = 0;
    // One scope for each convention, shared by the programs of this run; index 1 is the one for
    // Win64.
    GlobalScope::Ptr globals[] = { new GlobalScope(), new GlobalScope() };

    for (int p = first; p < first + diffProgramsPerRun; ++p)
    {
        DiffProgram program (0x7a11 + p);
        auto body = program.text.fromFirstOccurrenceOf ("float f(int a", false, false);

        if (body.contains ("h(") || body.contains ("g(") || body.contains ("bump(") || body.contains ("scaleBy("))
            ++withCalls;

        if (body.contains ("bump(") || body.contains ("scaleBy("))
            ++withReferences;

        if (body.contains ("ps[") || body.contains ("w4["))
            ++withObjects;

        if (body.contains ("Math."))
            ++withMaths;

        for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
        {
            Compiler front (*globals[convention == CallingConvention::Win64 ? 1 : 0]);
            // Set before the compile, as it decides how the entry takes its arguments. The same
            // value picks the function that calls the entry below.
            front.getClassCompiler().callingConvention = convention;
            auto object = front.compileJitObject (program.text);
            // The generator writes well-typed programs, so any message means that the generator
            // and the compiler disagree about the language.
            ASSERT_EQ (front.getErrorMessage(), "") << program.text;
            ++compiled;

            const auto win64 = convention == CallingConvention::Win64;
            runAgainstTheModel (program, front, object, p, win64 ? callWin64 : callSystemV, "win64=" + juce::String ((int) win64));

            if (HasFatalFailure())
                return;
        }
    }

    EXPECT_EQ (compiled, 2 * diffProgramsPerRun);
    // More than a tenth of the programs must contain each feature: over 100 of 1,000, or over 3 of
    // 30. Without this the suite could pass while it hardly tests them.
    EXPECT_GT (withCalls, diffProgramsPerRun / 10);
    EXPECT_GT (withReferences, diffProgramsPerRun / 10);
    EXPECT_GT (withObjects, diffProgramsPerRun / 10);
    EXPECT_GT (withMaths, diffProgramsPerRun / 10);
}

INSTANTIATE_TEST_SUITE_P (TenThousandPrograms, ControlFlowDifferential, ::testing::Range (0, 10));

struct ControlFlowDifferentialInlined : public ::testing::TestWithParam<int>
{
};

TEST_P (ControlFlowDifferentialInlined, RandomProgramsWithInliningAgreeWithTheirEvaluation)
{
    // The same programs with the class's own calls inlined: their results and every write to
    // the class data, through references too, are those of the native calls.
    const int first = GetParam() * diffSeedsPerRun;
    int inlined = 0;
    GlobalScope::Ptr global (new GlobalScope());
    // Added to the scope before the compilers that use it are made.
    global->addOptimization ("Inlining");

    for (int p = first; p < first + diffProgramsPerRun; ++p)
    {
        DiffProgram program (0x7a11 + p);
        Compiler front (*global);
        auto object = front.compileJitObject (program.text);
        ASSERT_EQ (front.getErrorMessage(), "") << program.text;
        auto entry = object.findFunction ("f").function;
        ASSERT_NE (entry, nullptr) << program.text;

        // With every call inlined, f calls nothing.
        auto listing = front.getClassCompiler().getAssembly();
        // Everything in the listing after the header of f is searched. f is the last function in
        // the source.
        auto body = listing.fromFirstOccurrenceOf ("; function float f(", false, false);
        auto text = program.text.fromFirstOccurrenceOf ("float f(int a", false, false);
        // A function with a span parameter stays a call.
        ASSERT_TRUE (text.contains ("nudge(") || ! body.contains ("call ")) << program.text << "\n"
                                                                            << body;
        // Counts the programs whose body calls one of the five functions named here, so the check
        // above can't pass just because there was nothing to inline.
        inlined += text.contains ("h(") || text.contains ("g(") || text.contains ("bump(") || text.contains ("scaleBy(") || text.contains ("tick(") ? 1 : 0;

        runAgainstTheModel (program, front, object, p, callSystemV, "inlined");

        if (HasFatalFailure())
            return;
    }

    EXPECT_GT (inlined, diffProgramsPerRun / 10);
}

INSTANTIATE_TEST_SUITE_P (TenThousandPrograms, ControlFlowDifferentialInlined, ::testing::Range (0, 10));

/** Mode 0: the four optimisations; mode 1 to 4: each one alone (without any, the programs run
    in ControlFlowDifferential). */
struct ControlFlowDifferentialOptimised : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P (ControlFlowDifferentialOptimised, RandomProgramsAgreeWithTheirEvaluationWithTheOptimisations)
{
    const juce::StringArray ids { "Inlining", "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding" };
    const int first = std::get<0> (GetParam()) * diffSeedsPerRun;
    const int mode = std::get<1> (GetParam());
    GlobalScope::Ptr global (new GlobalScope());

    // The place in the list gives the mode: mode 3 adds just the third entry,
    // BinaryOpOptimisation, and mode 0 adds all four. Reordering the list changes what a mode
    // means.
    for (int i = 0; i < ids.size(); ++i)
        if (mode == 0 || mode == i + 1)
            global->addOptimization (ids[i]);

    for (int p = first; p < first + diffProgramsPerRun; ++p)
    {
        DiffProgram program (0x7a11 + p);
        Compiler front (*global);
        auto object = front.compileJitObject (program.text);
        ASSERT_EQ (front.getErrorMessage(), "") << program.text;
        runAgainstTheModel (program, front, object, p, callSystemV, "mode=" + juce::String (mode));

        if (HasFatalFailure())
            return;
    }
}

// Ten runs in five modes make 50 cases, each with its own scope.
INSTANTIATE_TEST_SUITE_P (TenThousandPrograms, ControlFlowDifferentialOptimised, ::testing::Combine (::testing::Range (0, 10), ::testing::Range (0, 5)));

TEST (ControlFlowDifferentialPrograms, TheTestFolderHoldsTwentyProgramsWithTheResultsOfTheirModel)
{
    // A test file compiles its program afresh and calls f once: the model starts from the
    // class's initial values.
    const auto folder = juce::File (VELMORA_JIT_TEST_FILES_DIR).getChildFile ("differential");
    int written = 0;

    // Goes through the program numbers until twenty have a finite result, and gives up at 1,000.
    for (int p = 0; written < 20 && p < 1000; ++p)
    {
        DiffProgram program (0x7a11 + p);
        juce::Random inputs (p);
        DiffEnv e;
        // The same draws from the same seed as in runAgainstTheModel, so a file holds the first
        // pair of arguments that the suites use for that program.
        e.a = inputs.nextInt (9) - 4;
        e.x = (inputs.nextFloat() - 0.5f) * 8.0f;
        // The defaults written in the program's text, repeated here because nothing is compiled to
        // read them from. The spans, c0 and t0 start at zero in both the text and a new
        // environment, so they need no line.
        const float pq[] = { 1.0f, 2.0f, 3.0f, 4.0f };
        const float w4[] = { 0.5f, 1.0f, 1.5f, 2.0f };

        for (int i = 0; i < 3; ++i)
        {
            e.pk[i] = 1;
            e.pv[i] = 0.5f;
            std::copy (pq, pq + 4, e.pq[i]);
        }

        std::copy (w4, w4 + 4, e.w4);
        const auto a = e.a;
        const auto x = e.x;
        const auto want = program.run (e);

        // NaN and infinities have no text the header reads back.
        if (! std::isfinite (want))
            continue;

        const auto text = velmora::test::makeJitTestFile ("float", "int float", juce::String (a) + " " + NumberText::fromDouble (x), NumberText::fromDouble (want), program.text);
        velmora::test::expectJitTestFile (folder.getChildFile ("control_flow_" + juce::String (written).paddedLeft ('0', 2) + ".h"), text);
        ++written;
    }

    EXPECT_EQ (written, 20);
}
