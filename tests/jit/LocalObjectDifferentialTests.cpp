/*
 * Generates random programs over stack objects, compiles them with the JIT and checks each result
 * against a C++ model built alongside the source text. The same random draws decide a piece of
 * text and a closure over LocalDiffEnv, so the two must be changed together. The LocalDiffProgram
 * constructor does all the generating; run then replays the closures without drawing again. A
 * program depends only on its seed and the flag for calls, so adding, removing or reordering draws
 * yields other programs for the same seed, including the twenty meant for the test folder.
 */
#include "DifferentialTestFiles.h"
#include "jit/CallingConvention.h"
#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <vector>

using namespace xova;
using namespace xova::jit;

namespace
{
/** What a generated program's function works on: its argument, three int locals, two local
    spans of four ints, a local struct of three ints and two wrap<4> indices. */
struct LocalDiffEnv
{
    // Generated statements assign only i0 to i2, never a, so this keeps the input for the whole
    // run.
    int a = 0;
    int i[3] = {};
    int s[2][4] = {};
    int p[3] = {};
    // Each write masks with & 3, so a value used as an index stays within the four ints of a span.
    int w[2] = {};
    // Indexed by loop number. A body has at most seven statements and each adds at most one loop,
    // so 16 slots suffice; a larger body or nested loops would need this checked again.
    int loopElement[16] = {};
};

using LocalDiffInt = std::function<int (LocalDiffEnv&)>;
using LocalDiffStatement = std::function<void (LocalDiffEnv&)>;

// Reduces a 64-bit result to 32-bit two's complement, so the model wraps without signed overflow
// of its own: 2147483647 + 1 gives INT_MIN. A product of two ints fits in 64 bits, so callers
// widen first and wrap afterwards.
int localDiffWrap (juce::int64 v)
{
    return (int) (juce::uint32) (juce::uint64) v;
}

/** A random program over local objects, as text and as an evaluation of its own: subscripts
    with constant and wrap indices, members, wrap assignments, range loops over the spans, the
    spans and the struct passed by reference and by value, objects defined in inner blocks. */
struct LocalDiffProgram
{
    explicit LocalDiffProgram (juce::int64 seed, bool copiesInExpressions = false) : random (seed), withCalls (copiesInExpressions)
    {
        // addTo and setW write through references, while sumOf zeroes its by-value copy, so a
        // compiler that passed the original instead would leave a cleared span behind for later
        // reads.
        text << "struct P { int u = 1; int v = 2; int w = 3; };\n"
                "void addTo(span<int, 4>& r, int v)\n{\nfor (auto& x : r)\nx += v;\n}\n"
                "int sumOf(span<int, 4> r)\n{\nint t = 0;\nfor (auto& x : r)\n{\nt += x;\nx = 0;\n}\nreturn t;\n}\n"
                "void setW(P& q, int v)\n{\nq.w = v;\n}\n";

        // Callees that change their copies and read them again after calls of their own.
        if (withCalls)
            text << "int pick(P q, int v)\n{\nq.u = q.u + v;\nreturn q.u * 2 + q.w;\n}\n"
                    "int mixed(span<int, 4> r, P q, int v)\n{\nr[1] = r[1] + v;\nq.v = q.v * v;\nint t = pick(q, r[1]);\nreturn r[1] + q.v + r[0] + t;\n}\n"
                    "int twoOf(P q, P r, int v)\n{\nq.u = v;\nr.u = q.u * 2 + r.u;\nreturn q.u + r.u * 3 + pick(r, q.u);\n}\n";

        text << "int f(int a)\n{\n";

        // These closures run in the order of the definitions in the text, before the body. The
        // wraps come last because their initialisers may read the ints, spans and struct.
        std::vector<LocalDiffStatement> setup;
        text << "int i0 = a;\nint i1 = 2;\nint i2 = 0;\n";

        for (int k = 0; k < 2; ++k)
        {
            if (random.nextBool())
            {
                int values[4];
                text << "span<int, 4> s" << k << " = { ";

                for (int j = 0; j < 4; ++j)
                {
                    values[j] = random.nextInt (11) - 5;
                    text << (j > 0 ? ", " : "") << values[j];
                }

                text << " };\n";
                // The capture copies the whole array, so the closure stays valid after the local
                // values goes out of scope.
                setup.push_back ([k, values] (LocalDiffEnv& e) { std::copy (values, values + 4, e.s[k]); });
            }
            else
            {
                text << "span<int, 4> s" << k << ";\n";
                // A span without a list is expected to start as zeros, so the model clears it
                // explicitly.
                setup.push_back ([k] (LocalDiffEnv& e) { std::fill (e.s[k], e.s[k] + 4, 0); });
            }
        }

        if (random.nextBool())
        {
            int values[3] = { random.nextInt (9), random.nextInt (9), random.nextInt (9) };
            text << "P p = { " << values[0] << ", " << values[1] << ", " << values[2] << " };\n";
            setup.push_back ([values] (LocalDiffEnv& e) { std::copy (values, values + 3, e.p); });
        }
        else
        {
            text << "P p;\n";
            // Without a list the members take the defaults written in the text of P: 1, 2 and 3.
            setup.push_back ([] (LocalDiffEnv& e) { e.p[0] = 1; e.p[1] = 2; e.p[2] = 3; });
        }

        for (int k = 0; k < 2; ++k)
        {
            juce::String v;
            // wrapsDefined is still false here, so neither initialiser can use w0 or w1 as a
            // subscript; -1 tells expression that no span is being walked.
            auto value = expression (0, v, -1);
            text << "wrap<4> w" << k << " = " << v << ";\n";
            // The mask gives the non-negative remainder for negative values too: -1 becomes 3 and
            // 6 becomes 2, where % would give -1 for the first.
            setup.push_back ([k, value] (LocalDiffEnv& e) { e.w[k] = value (e) & 3; });
        }

        wrapsDefined = true;
        // The body must be generated before the return expression, since both draw from the same
        // generator and the body appends its text as it goes.
        auto body = block (0, 2 + random.nextInt (6));
        juce::String r;
        auto result = expression (0, r, -1);
        text << "return " << r << ";\n}\n";

        // Everything is captured by value and nothing refers to the program object. Setup rewrites
        // the ints, spans, struct and wraps on each run, and a loop element is written before it
        // is read.
        run = [setup, body, result] (LocalDiffEnv& e) {
            e.i[0] = e.a;
            e.i[1] = 2;
            e.i[2] = 0;

            for (auto& s : setup)
                s (e);

            body (e);
            return result (e);
        };
    }

    /** An int expression; the span loopSpan is being walked and is not read. */
    static int pickOf (const int* q, int v)
    {
        // Works out pick without touching q, since the callee changes only its copy. With q = { 1,
        // 2, 3 } and v = 4, u becomes 5 and the result is 5 * 2 + 3 = 13.
        auto u = localDiffWrap ((juce::int64) q[0] + v);
        return localDiffWrap ((juce::int64) u * 2 + q[2]);
    }

    /** A call taking objects by value, its int argument an expression that may hold more. */
    LocalDiffInt call (int depth, juce::String& out, int loopSpan)
    {
        juce::String v;
        auto value = expression (depth + 1, v, loopSpan);

        const auto kind = random.nextInt (3);

        if (kind == 0)
        {
            out = "pick(p, " + v + ")";
            return [value] (LocalDiffEnv& e) { return pickOf (e.p, value (e)); };
        }

        if (kind == 1)
        {
            out = "twoOf(p, p, " + v + ")";
            return [value] (LocalDiffEnv& e) {
                auto x = value (e);
                // Only r needs a real copy: q.u is overwritten with x at once and no other member
                // of q is read. With p = { 1, 2, 3 } and x = 1, r.u becomes 3, and the result is 1
                // + 9 + 11 = 21.
                int r[3];
                std::copy (e.p, e.p + 3, r);
                r[0] = localDiffWrap ((juce::int64) x * 2 + r[0]);
                return localDiffWrap ((juce::int64) x + (juce::int64) r[0] * 3 + pickOf (r, x));
            };
        }

        // Inside a loop the span being walked must not be copied: the model writes an element back
        // only at the end of its iteration, so a copy taken earlier could differ from the
        // program's.
        auto k = loopSpan == 0 ? 1 : (loopSpan == 1 ? 0 : random.nextInt (2));
        out = "mixed(s" + juce::String (k) + ", p, " + v + ")";
        return [value, k] (LocalDiffEnv& e) {
            auto x = value (e);
            // Copies stand in for both by-value parameters. With s = { 1, 2, 3, 4 }, p = { 1, 2, 3
            // } and x = 2, r[1] and q.v both become 4, pick gives (1 + 4) * 2 + 3 = 13, and the
            // result is 4 + 4 + 1 + 13 = 22.
            int r[4], q[3];
            std::copy (e.s[k], e.s[k] + 4, r);
            std::copy (e.p, e.p + 3, q);
            r[1] = localDiffWrap ((juce::int64) r[1] + x);
            q[1] = localDiffWrap ((juce::int64) q[1] * x);
            auto t = pickOf (q, r[1]);
            return localDiffWrap ((juce::int64) r[1] + q[1] + r[0] + t);
        };
    }

    LocalDiffInt expression (int depth, juce::String& out, int loopSpan)
    {
        // With calls off, the short circuit skips the draw as well. The depth limit ends the
        // nesting, because a call's argument is generated one level deeper.
        if (withCalls && depth < 4 && random.nextInt (4) == 0)
            return call (depth, out, loopSpan);

        // From depth 3 on only the first four cases, all leaves, can be drawn, which bounds the
        // recursion. Above that, 4, 6 and 7 fall to the default and build a binary operation.
        switch (random.nextInt (depth > 2 ? 4 : 8))
        {
            case 0:
            {
                auto c = random.nextInt (9) - 4;
                // The parentheses keep a negative constant whole as a right operand: a - (0 - 3)
                // is a + 3, while a - 0 - 3 would not be.
                out = c < 0 ? "(0 - " + juce::String (-c) + ")" : juce::String (c);
                return [c] (LocalDiffEnv&) { return c; };
            }
            case 1:
            {
                // An element name exists only inside its loop, so it is offered only while that
                // loop's body is being generated.
                if (! loops.empty() && random.nextBool())
                {
                    auto it = loops[(size_t) random.nextInt ((int) loops.size())];
                    out = "x" + juce::String (it);
                    return [it] (LocalDiffEnv& e) { return e.loopElement[it]; };
                }

                auto v = random.nextInt (4);
                out = v == 3 ? juce::String ("a") : "i" + juce::String (v);
                return [v] (LocalDiffEnv& e) { return v == 3 ? e.a : e.i[v]; };
            }
            case 2:
            {
                auto k = random.nextInt (2);

                // Turns to the other span when the drawn one is being walked.
                if (k == loopSpan)
                    k = 1 - k;

                if (loopSpan >= 0 && k == loopSpan)
                    break;

                // A wrap is read as an index only (the language has no arithmetic on it), and
                // not before both exist.
                if (! wrapsDefined || random.nextBool())
                {
                    auto index = random.nextInt (4);
                    out = "s" + juce::String (k) + "[" + juce::String (index) + "]";
                    return [k, index] (LocalDiffEnv& e) { return e.s[k][index]; };
                }

                auto w = random.nextInt (2);
                out = "s" + juce::String (k) + "[w" + juce::String (w) + "]";
                return [k, w] (LocalDiffEnv& e) { return e.s[k][e.w[w]]; };
            }
            case 3:
            {
                auto m = random.nextInt (3);
                out = juce::String ("p.") + "uvw"[m];
                return [m] (LocalDiffEnv& e) { return e.p[m]; };
            }
            case 5:
            {
                // Allowed even for the span being walked, as the size does not depend on its
                // elements.
                out = "s" + juce::String (random.nextInt (2)) + ".size()";
                return [] (LocalDiffEnv&) { return 4; };
            }
            default: break;
        }

        juce::String l, r;
        // Separate statements fix the order of the draws; as arguments of one call, their order
        // would be up to the C++ compiler.
        auto left = expression (depth + 1, l, loopSpan);
        auto right = expression (depth + 1, r, loopSpan);
        auto op = random.nextInt (3);
        out = "(" + l + " " + juce::String ("+-*").substring (op, op + 1) + " " + r + ")";
        // Expressions change nothing in the environment, calls included, so the order in which
        // operands are evaluated cannot affect the result.
        return [left, right, op] (LocalDiffEnv& e) {
            auto a = (juce::int64) left (e);
            auto b = (juce::int64) right (e);
            return localDiffWrap (op == 0 ? a + b : op == 1 ? a - b
                                                            : a * b);
        };
    }

    // Generates the statements now, appending their text, and returns a closure that runs them in
    // that same order.
    LocalDiffStatement block (int depth, int count)
    {
        std::vector<LocalDiffStatement> statements;

        for (int n = 0; n < count; ++n)
            statements.push_back (statement (depth));

        return [statements] (LocalDiffEnv& e) {
            for (auto& s : statements)
                s (e);
        };
    }

    // The op numbers follow the compound table in statement: 0 assigns and ignores old, then add,
    // subtract and multiply. combine (2, 3, 5) gives -2.
    static int combine (int op, int old, int value)
    {
        auto a = (juce::int64) old, b = (juce::int64) value;
        return localDiffWrap (op == 0 ? b : op == 1 ? a + b
                                        : op == 2   ? a - b
                                                    : a * b);
    }

    LocalDiffStatement statement (int depth)
    {
        const char* compound[] = { "=", "+=", "-=", "*=" };
        // Drawn before the kind of statement is known, so it uses up a draw even where no operator
        // is written.
        auto op = random.nextInt (4);
        juce::String v;

        switch (random.nextInt (depth > 0 ? 5 : 9))
        {
            case 0:
            {
                auto value = expression (0, v, -1);
                auto k = random.nextInt (2);
                auto index = random.nextInt (4);
                text << "s" << k << "[" << index << "] " << compound[op] << " " << v << ";\n";
                return [value, k, index, op] (LocalDiffEnv& e) { auto r = value (e); e.s[k][index] = combine (op, e.s[k][index], r); };
            }
            case 1:
            {
                auto value = expression (0, v, -1);
                auto k = random.nextInt (2);
                auto w = random.nextInt (2);
                text << "s" << k << "[w" << w << "] " << compound[op] << " " << v << ";\n";
                // The slot is looked up through the wrap's value at run time, so an earlier
                // assignment to w0 or w1 redirects this write.
                return [value, k, w, op] (LocalDiffEnv& e) { auto r = value (e); auto& slot = e.s[k][e.w[w]]; slot = combine (op, slot, r); };
            }
            case 2:
            {
                auto value = expression (0, v, -1);
                auto m = random.nextInt (3);
                text << "p."
                     << "uvw"[m] << " " << compound[op] << " " << v << ";\n";
                return [value, m, op] (LocalDiffEnv& e) { auto r = value (e); e.p[m] = combine (op, e.p[m], r); };
            }
            case 3:
            {
                auto value = expression (0, v, -1);
                auto w = random.nextInt (2);
                text << "w" << w << " = " << v << ";\n";
                return [value, w] (LocalDiffEnv& e) { e.w[w] = value (e) & 3; };
            }
            case 4:
            {
                auto value = expression (0, v, -1);
                auto target = random.nextInt (3);
                text << "i" << target << " " << compound[op] << " " << v << ";\n";
                return [value, target, op] (LocalDiffEnv& e) { auto r = value (e); e.i[target] = combine (op, e.i[target], r); };
            }
            case 5:
            {
                // The element is written through; the loop's own span is not read inside.
                auto k = random.nextInt (2);
                // Loop numbers are not reused, so each x name and its loopElement slot belong to
                // one loop.
                auto it = nextLoop++;
                text << "for (auto& x" << it << " : s" << k << ")\n{\n";
                // Must precede the two expressions below so that they can read the element, and be
                // undone after them so that later statements cannot.
                loops.push_back (it);
                auto value = expression (1, v, k);
                text << "x" << it << " " << compound[op] << " " << v << ";\n";
                juce::String c;
                auto counted = expression (1, c, k);
                auto target = random.nextInt (3);
                text << "i" << target << " += " << c << ";\n}\n";
                loops.pop_back();
                return [k, it, value, op, counted, target] (LocalDiffEnv& e) {
                    for (int j = 0; j < 4; ++j)
                    {
                        // The slot stands in for the reference x. With an element of 1 and += 2 it
                        // becomes 3, a counted expression that reads x adds 3 to the target, and 3
                        // goes back into the span.
                        e.loopElement[it] = e.s[k][j];
                        auto r = value (e);
                        e.loopElement[it] = combine (op, e.loopElement[it], r);
                        auto add = counted (e);
                        e.i[target] = combine (1, e.i[target], add);
                        e.s[k][j] = e.loopElement[it];
                    }
                };
            }
            case 6:
            {
                // Generated for both branches, though only addTo uses it; moving it would shift
                // the later draws.
                auto value = expression (0, v, -1);
                auto k = random.nextInt (2);
                auto target = random.nextInt (3);

                if (random.nextBool())
                {
                    text << "addTo(s" << k << ", " << v << ");\n";
                    // The argument is evaluated once, before any element changes: addTo(s0, s0[1])
                    // on { 1, 2, 3, 4 } adds 2 throughout and gives { 3, 4, 5, 6 }, although s0[1]
                    // itself becomes 4 on the way.
                    return [value, k] (LocalDiffEnv& e) { auto r = value (e); for (auto& x : e.s[k]) x = combine (1, x, r); };
                }

                // By value: the callee's zeroing of its copy does not reach s.
                text << "i" << target << " += sumOf(s" << k << ");\n";
                return [k, target] (LocalDiffEnv& e) {
                    int t = 0;

                    for (auto x : e.s[k])
                        t = combine (1, t, x);

                    e.i[target] = combine (1, e.i[target], t);
                };
            }
            case 7:
            {
                auto value = expression (0, v, -1);
                text << "setW(p, " << v << ");\n";
                return [value] (LocalDiffEnv& e) { e.p[2] = value (e); };
            }
            default:
            {
                // An inner block with an object of its own, hiding nothing the rest reads.
                int values[4];
                text << "{\nspan<int, 4> t = { ";

                for (int j = 0; j < 4; ++j)
                {
                    values[j] = random.nextInt (7) - 3;
                    text << (j > 0 ? ", " : "") << values[j];
                }

                text << " };\n";
                // expression does not know t, so the value cannot read it; t is used only by the
                // lines written here.
                auto value = expression (1, v, -1);
                auto index = random.nextInt (4);
                auto target = random.nextInt (3);
                text << "t[" << index << "] " << compound[op] << " " << v << ";\ni" << target << " += t[" << index << "] + t[w0];\n}\n";
                return [values, value, index, op, target] (LocalDiffEnv& e) {
                    // Built anew on each run, as the definition in the text is, so no change to t
                    // survives the block.
                    int t[4];
                    std::copy (values, values + 4, t);
                    auto r = value (e);
                    t[index] = combine (op, t[index], r);
                    e.i[target] = combine (1, e.i[target], combine (1, t[index], t[e.w[0]]));
                };
            }
        }
    }

    juce::Random random;
    juce::String text;
    // Set at the end of the constructor; takes an environment whose a is already filled in.
    std::function<int (LocalDiffEnv&)> run;
    // Numbers of the loops whose bodies are being generated, used only while building the text.
    std::vector<int> loops;
    int nextLoop = 0;
    bool wrapsDefined = false;
    bool withCalls = false;
};

/** Compiles the program in the scope with the convention and runs f for the inputs first,
    INT_MIN and 7, each against the program's own evaluation. */
void expectAgreesWithItsEvaluation (GlobalScope& global, CallingConvention convention, LocalDiffProgram& program, int first,
                                    const juce::String& what)
{
    Compiler front (global);
    // Has to be set before compiling, as the code is generated for the convention in force then.
    front.getClassCompiler().callingConvention = convention;
    auto object = front.compileJitObject (program.text);
    ASSERT_EQ (front.getErrorMessage(), "") << program.text;
    auto entry = object.findFunction ("f").function;
    ASSERT_NE (entry, nullptr) << program.text;
    const bool win64 = convention == CallingConvention::Win64;

    for (auto a : { first, INT_MIN, 7 })
    {
        // A fresh environment per input keeps one evaluation from leaking into the next. INT_MIN
        // drives the arithmetic into wraparound early.
        LocalDiffEnv expected;
        expected.a = a;
        const auto want = program.run (expected);
        // The pointer type must match the convention the code was compiled for: Win64 passes the
        // first int in ecx, System V in edi, so the wrong cast would hand f a stray argument.
        const auto got = win64 ? reinterpret_cast<int (__attribute__ ((ms_abi))*) (int)> (entry) (a) : reinterpret_cast<int (*) (int)> (entry) (a);
        ASSERT_EQ (got, want) << program.text << "\na=" << a << what << " win64=" << win64;
    }
}
} // namespace

#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
// Sanitizer builds run much slower, so they try fewer programs.
constexpr int localDiffPrograms = 100;
#else
constexpr int localDiffPrograms = 2000;
#endif

TEST (LocalObjectDifferential, RandomProgramsOverLocalObjectsAgreeWithTheirEvaluationInBothConventions)
{
    // One scope per convention serves all programs, so many compilations also share a scope here.
    GlobalScope::Ptr globals[] = { new GlobalScope(), new GlobalScope() };
    int withInnerObjects = 0;

    for (int p = 0; p < localDiffPrograms; ++p)
    {
        LocalDiffProgram program (0x10ca1 + p);
        // This text occurs only in the inner-block statement, as the helper functions name their
        // spans r.
        withInnerObjects += program.text.contains ("span<int, 4> t") ? 1 : 0;

        for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
        {
            expectAgreesWithItsEvaluation (*globals[convention == CallingConvention::Win64 ? 1 : 0], convention, program, p % 9 - 4, "");

            // A failed ASSERT only leaves the helper, so the loop must stop itself.
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    // Guards the generator rather than the compiler: more than a tenth of the programs must hold
    // an inner object, at least 201 of 2000, or the test would cover too little.
    EXPECT_GT (withInnerObjects * 10, localDiffPrograms);
}

TEST (LocalObjectDifferential, TheTestFolderHoldsTwentyProgramsWithTheResultsOfTheirModel)
{
    const auto folder = juce::File (VELMORA_JIT_TEST_FILES_DIR).getChildFile ("differential");

    for (int p = 0; p < 20; ++p)
    {
        // Same seeds and inputs as the random test, so these are its first twenty programs.
        LocalDiffProgram program (0x10ca1 + p);
        LocalDiffEnv e;
        e.a = p % 9 - 4;
        const auto want = program.run (e);
        const auto text = velmora::test::makeJitTestFile ("int", "int", juce::String (p % 9 - 4), juce::String (want), program.text);
        velmora::test::expectJitTestFile (folder.getChildFile ("local_object_" + juce::String (p).paddedLeft ('0', 2) + ".h"), text);
    }
}

TEST (LocalObjectDifferential, CopiesPassedInNestedAndSiblingCallsAgreeWithTheirEvaluationUnderEveryPass)
{
    // Calls in the arguments of calls, and calls side by side, each with copies it changes:
    // a copy must live until its own call returns, whatever the passes make of the calls.
    const juce::StringArray passes { "Inlining", "DeadCodeElimination", "BinaryOpOptimisation", "ConstantFolding" };
    int nested = 0;

    for (int p = 0; p < localDiffPrograms; ++p)
    {
        LocalDiffProgram program (0xc0b1e5 + p, true);
        // Counts programs where a call is directly the last argument of another, as in pick(p,
        // pick(p, 3)). A call inside arithmetic, as in pick(p, (pick(p, 3) + 1)), does not match.
        nested += program.text.contains ("p, pick(") || program.text.contains ("p, mixed(") || program.text.contains ("p, twoOf(") ? 1 : 0;
        // Each bit switches one pass: 5 is binary 0101 and adds Inlining and BinaryOpOptimisation.
        const auto mask = p % 16;
        // Passes are added to the scope, so each program needs a new one to run with exactly its
        // own set.
        GlobalScope::Ptr global (new GlobalScope());

        for (int k = 0; k < passes.size(); ++k)
            if ((mask & (1 << k)) != 0)
                global->addOptimization (passes[k]);

        // Changes every 16 programs, so 32 in a row cover each set of passes in both conventions.
        const auto convention = (p / 16) % 2 == 1 ? CallingConvention::Win64 : CallingConvention::SystemV;
        expectAgreesWithItsEvaluation (*global, convention, program, p % 9 - 4, " passes=" + juce::String (mask));

        if (::testing::Test::HasFatalFailure())
            return;
    }

    EXPECT_GT (nested * 10, localDiffPrograms);
}
