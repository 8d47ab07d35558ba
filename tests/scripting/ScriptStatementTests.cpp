#include "scripting/ScriptEvaluator.h"
#include "support/AllocationGuard.h"
#include "support/RenderSetups.h"

#include "tools/VariantBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
using RootObject = TovelJavascriptEngine::RootObject;

struct ProgramCase
{
    const char* name;
    const char* program;
    const char* printed;
};

void PrintTo (const ProgramCase& c, std::ostream* os) { *os << c.name; }
} // namespace

//==============================================================================
TEST (ScriptDeclarations, OnlyTheFirstNameAfterRegOrConstTakesItsKind)
{
    ScriptEvaluator e;
    e.parseProgram ("reg a = 1, b = 2;\nconst var c = 3, d = 4;");
    auto& root = e.engine.getRootObject()->getSpecialData();

    EXPECT_GE (root.varRegister.getRegisterIndex ("a"), 0);
    EXPECT_LT (root.varRegister.getRegisterIndex ("b"), 0);
    EXPECT_TRUE (root.constObjects.contains ("c"));
    EXPECT_FALSE (root.constObjects.contains ("d"));

    e.run (*e.programs.back());
    EXPECT_EQ (static_cast<int> (root.varRegister.getValue (root.varRegister.getRegisterIndex ("a"))), 1);
    EXPECT_EQ (static_cast<int> (e.engine.getRootObject()->getProperty ("b")), 2);
    EXPECT_EQ (static_cast<int> (root.constObjects["c"]), 3);
    EXPECT_EQ (static_cast<int> (e.engine.getRootObject()->getProperty ("d")), 4);
}

TEST (ScriptDeclarations, SwitchLabelsWithoutBodyJoinTheNextCase)
{
    ScriptEvaluator e;
    auto& program = e.parseProgram ("switch (x) { case 1: case 2: y = 3; break; default: case 4: y = 5; }");
    auto* s = dynamic_cast<RootObject::SwitchStatement*> (program.statements.at (0).get());
    ASSERT_NE (s, nullptr);

    ASSERT_EQ (s->cases.size(), 2u);
    EXPECT_EQ (s->cases[0]->conditions.size(), 2u);

    // A bodiless default directly before a case leaves the switch without one.
    EXPECT_EQ (s->defaultCase, nullptr);
}

TEST (ScriptDeclarations, CallbackIsDefinedOnlyWithAStatementInItsBody)
{
    for (const auto& [body, defined] : { std::pair { "{}", false }, std::pair { "{ local v = 1; }", true } })
    {
        ScriptEvaluator e;
        auto& data = e.engine.getRootObject()->getSpecialData();
        auto* callback = new RootObject::Callback ("onNoteOn", 1, 0.0);
        data.callbacks.add (callback);

        e.parseProgram (juce::String ("function onNoteOn(event) ") + body);
        EXPECT_EQ (callback->isCallbackDefined, defined) << body;
        EXPECT_EQ (callback->parameters[0], juce::Identifier ("event"));
    }
}

//==============================================================================
class ScriptPrograms : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P (ScriptPrograms, PrintWhatTheLanguageSays)
{
    ScriptEvaluator e;
    auto buffer = new juce::VariantBuffer (4);

    for (int i = 0; i < 4; ++i)
        buffer->buffer.setSample (0, i, 0.5f * (float) i);

    e.set ("buf", buffer);
    EXPECT_EQ (e.runAndPrint (GetParam().program), juce::String (GetParam().printed));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P (Statements, ScriptPrograms, ::testing::Values (
    ProgramCase { "CaseWithTwoConditions", "for (i = 0; i < 4; i++) { switch (i) { case 1: case 2: print(i); break; } }", "1\n2\n" },
    ProgramCase { "MatchWithoutBreakComparesOnThenDefault", "switch (1) { case 1: print('a'); case 1: print('b'); case 2: print('c'); default: print('d'); }", "a\nb\nd\n" },
    ProgramCase { "ForInObjectYieldsNames", "var o = {a: 1, b: 2}; for (x in o) print(x);", "a\nb\n" },
    ProgramCase { "ForInObjectAssignsValues", "var o = {a: 1, b: 2}; for (x in o) x = 5; print(o.a, o.b);", "5 5\n" },
    ProgramCase { "ForInArrayCountsOnce", "var a = [1, 2, 3]; var n = 0; for (x in a) { a.push(x); n++; } print(n, a.length);", "3 6\n" },
    ProgramCase { "ForInBufferGivesDoubles", "var n = 0; for (s in buf) { n++; print(s); }", "0\n0.5\n1\n1.5\n" },
    ProgramCase { "OperatorsChangeABufferOnceInAssignments", "var x = 0; x = buf + 1; buf -= 0.5; x = buf * 2; print(buf[0], buf[3]);", "1 4\n" },
    ProgramCase { "OuterLoopVariableAfterAnInnerLoop", "for (a in [1, 2]) { for (b in [7, 8]) print(b); print(a); }", "7\n8\n1\n7\n8\n2\n" },
    ProgramCase { "ReturnInsideDefault", "function f(x) { switch (x) { case 1: return 'one'; default: return 'other'; } return 'after'; } print(f(1), f(2));", "one other\n" },
    ProgramCase { "DoLoopTestsTheConditionAfterContinue", "var i = 0; do { i++; if (i < 3) continue; } while (i < 5); print(i);", "5\n" },
    ProgramCase { "BreakAndContinue", "var s = 0; for (i = 0; i < 10; i++) { if (i == 2) continue; if (i == 5) break; s += i; } print(s);", "8\n" },
    ProgramCase { "WhileLoop", "var i = 0; while (i < 3) i++; print(i);", "3\n" },
    ProgramCase { "SwitchCaseKeepsFirstValue", "var k = 1; function f(v) { switch (v) { case k: return 'k'; } return '-'; } var a = f(1); k = 2; print(a, f(2), f(1));", "k - k\n" },
    ProgramCase { "MissingArgumentsReadUndefined", "function f(a, b) { return isDefined(b) ? 'yes' : 'no'; } print(f(1));", "no\n" },
    ProgramCase { "ExtraArgumentsEvaluatedUpToTheSixteenth", "var n = 0; function f(a) { return a; } f(n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++, n++); print(n);", "16\n" },
    ProgramCase { "MethodSeesItsObject", "var o = {v: 4, f: function() { return this.v; }}; print(o.f());", "4\n" },
    ProgramCase { "MethodFoundThroughPrototype", "var p = {f: function() { return this.v; }}; var o = {v: 9, prototype: p}; print(o.f());", "9\n" },
    ProgramCase { "StringMethodOnAValue", "print(\"abc\".indexOf(\"b\"));", "1\n" },
    ProgramCase { "UnknownMethodIsVoid", "print(isDefined(\"abc\".noSuchMethod()));", "0\n" },
    ProgramCase { "EachCallStartsWithAFreshScope", "var v = 'outer'; function f(set) { var r = v; if (set) { var v = 'inner'; } return r; } print(f(1), f(0), f(0));", "outer outer outer\n" },
    ProgramCase { "ArgumentsOfAnEarlierCallAreGone", "function f(a, b) { return isDefined(b) ? b : 'none'; } print(f(1, 2), f(1), f(3, 4));", "2 none 4\n" },
    ProgramCase { "RecursiveCallsHaveScopesOfTheirOwn", "function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } print(fact(5), fact(3));", "120 6\n" },
    ProgramCase { "AScopeStillHeldAfterItsCallKeepsItsValues", "var keep; function g() { keep = this; } function f(a) { g(); return a; } f(1); f(2); print(keep.a);", "2\n" },
    ProgramCase { "OnePropertyReadOnObjectsOfOtherLayouts", "var a = {x: 1, y: 2}; var b = {y: 3, x: 4}; function f(o) { return o.x; } print(f(a), f(b), f(a), isDefined(f({y: 5})));", "1 4 1 0\n" },
    ProgramCase { "PropertyAssignmentAddsAndChanges", "var o = {}; for (i = 0; i < 3; i++) o.z = i; o.w = o.z + 1; o.z += 10; print(o.z, o.w);", "12 3\n" },
    ProgramCase { "CalleeReassignedByItsOwnArgument", "var f = function(a) { return a + 1; }; var g = 0; print(f(f = 5), f); inline function h(a) { return a * 2; } g = h; print(g(g = 3), g);", "6 5\n6 3\n" },
    ProgramCase { "PropertyReadAfterTheLeftOperandReplacedItsObject", "var o = {x: 2}; print((o = {y: 1}).y + o.x); o = {x: 5}; print((o = 4) + o.x);", "1\n4\n" },
    ProgramCase { "FunctionSeesCallersVariables", "function g() { return v; } function f() { var v = 3; return g(); } print(f());", "3\n" },
    ProgramCase { "FunctionDefinedWhenItsStatementRuns", "print(isDefined(f)); function f() {} print(isDefined(f));", "0\n1\n" },
    ProgramCase { "InlineFunctionWithoutReturnIsUndefined", "inline function f(a) { local x = a; } print(isDefined(f(1)));", "0\n" },
    ProgramCase { "InlineRecursionLeavesOuterParametersVoid", "inline function f(n) { if (n > 0) { f(n - 1); return isDefined(n); } return 5; } print(f(1));", "0\n" },
    ProgramCase { "InlineFunctionAsValue", "inline function f(a, b) { return a + b; } var g = f; print(g(2, 3));", "5\n" },
    ProgramCase { "InlineThroughAnObjectProperty", "inline function f(a) { return a * 2; } var o = {m: f}; print(o.m(4, 5, 6, 7, 8, 9));", "8\n" },
    ProgramCase { "RegistersAndLocals", "reg r = 2; inline function f(a) { local l = a * r; return l + 1; } r += 3; print(f(2), r);", "11 5\n" },
    ProgramCase { "GlobalVariable", "global g = 7; g++; print(g);", "8\n" },
    ProgramCase { "ConstRunsItsInitialiserEachTime", "var n = 0; function f() { const var c = n; return c; } f(); n = 4; print(f());", "4\n" },
    ProgramCase { "NamespaceMembers", "namespace N { const var k = 2; reg r = 3; inline function f(a) { return a + k + r; } } print(N.f(1), N.k);", "6 2\n" },
    ProgramCase { "AssignmentToUndeclaredNameInFunction", "function f() { zz = 1; } f(); print(isDefined(zz));", "0\n" },
    // A number copied elsewhere keeps its value when the variable it came from is stepped.
    ProgramCase { "CopiesInArraysAndPropertiesKeepTheirValues", "var x = 1; var y = x; var a = [x]; a.push(x); var o = {p: x}; o.q = x; x++; x += 2.5; print(x, y, a[0], a[1], o.p, o.q);", "4.5 1 1 1 1 1\n" },
    ProgramCase { "CopiesOfElementsAndPropertiesKeepTheirValues", "var a = [1, 2]; var o = {p: 3}; var x = a[0]; var y = o.p; var b = [o.p]; a[0]++; o.p += 1; print(a[0], x, o.p, y, b[0]);", "2 1 4 3 3\n" },
    ProgramCase { "ArgumentsAndResultsAreCopies", "var x = 1; function f(v) { x++; v += 10; return v; } function g(v) { v++; return v; } var a = []; for (i = 0; i < 3; i++) a.push(g(i)); var p = g(7); var q = g(8); print(f(x), x, a[0], a[1], a[2], p, q);", "11 2 1 2 3 8 9\n" },
    ProgramCase { "RegistersLocalsAndGlobalsCopiedBeforeAStep", "reg r = 1; var a = [r]; r++; global g = 4; var b = [g]; g--; inline function f(p) { local l = p; local k = [l]; l++; return k[0] * 10 + l; } print(r, a[0], g, b[0], f(3), f(5));", "2 1 3 4 34 56\n" },
    ProgramCase { "AMethodStepsItsObjectNotACopy", "var o = {n: 1, inc: function() { this.n++; return this.n; }}; var c = o.n; var d = [o.n]; print(o.inc(), c, d[0], o.n);", "2 1 1 2\n" }
), [] (const ::testing::TestParamInfo<ProgramCase>& info) { return std::string (info.param.name); });
// clang-format on

//==============================================================================
namespace
{
/** An API object that records the order of the calls made through it. */
struct LockProbe : public ApiClass
{
    LockProbe() : ApiClass (0)
    {
        addMethod0 ("probe", [] (ApiClass& self) -> juce::var {
            // Another thread sees the lock taken for writing while the block runs.
            auto& lock = self.getApiLock();
            std::atomic<bool> couldRead { true };
            std::thread ([&] {
                couldRead = lock.tryEnterRead();

                if (couldRead)
                    lock.exitRead();
            }).join();
            return couldRead.load();
        });
        addMethod0 ("fail", [] (ApiClass&) -> juce::var { throw juce::String ("bad"); });
        addMethod1 ("one", [] (ApiClass&, const juce::var& a) -> juce::var { return a; });
    }

    juce::Identifier getObjectName() const override { return "Probe"; }
};

/** Whether another thread can enter the lock for writing now. */
bool canWriteFromElsewhere (juce::ReadWriteLock& lock)
{
    bool result = false;
    std::thread ([&] {
        result = lock.tryEnterWrite();

        if (result)
            lock.exitWrite();
    }).join();
    return result;
}
} // namespace

TEST (ScriptLocks, LocksWrittenAnywhereAreHeldForTheWholeBlockAndLeftOnError)
{
    ScriptEvaluator e;
    juce::ReferenceCountedObjectPtr<LockProbe> probe (new LockProbe());
    e.set ("P", juce::var (probe.get()));

    auto& data = e.engine.getRootObject()->getSpecialData();
    bool registerHeldDuringProbe = false;

    e.engine.getRootObject()->setMethod ("registerHeld", [&] (const juce::var::NativeFunctionArgs&) {
        registerHeldDuringProbe = ! canWriteFromElsewhere (data.varRegister.getLock (data.varRegister.getRegisterIndex ("r1")));
        return juce::var();
    });

    // The probe runs before the lock statements are written, and still sees both locks taken.
    const auto result = e.locatedErrorOf ("reg r1 = 0;\nconst var p = P;\nfunction f() { registerHeld(); p.probe() ? print('free') : print('held'); readLock(r1); writeLock(p); p.fail(); }\nf();");

    EXPECT_TRUE (registerHeldDuringProbe);
    EXPECT_EQ (e.output, "held\n");
    EXPECT_TRUE (result.endsWith ("bad")) << result;

    // The error left the block: both locks are free again.
    EXPECT_TRUE (canWriteFromElsewhere (data.varRegister.getLock (data.varRegister.getRegisterIndex ("r1"))));
    EXPECT_TRUE (canWriteFromElsewhere (probe->getApiLock()));

    // A loop body of one statement and a lock runs as the block, with the lock held.
    EXPECT_EQ (e.runAndPrint ("for (var i = 0; i < 2; i++) { writeLock(p); p.probe() ? print('free') : print('held'); }"), "held\nheld\n");
    EXPECT_TRUE (canWriteFromElsewhere (probe->getApiLock()));
}

//==============================================================================
TEST (ScriptApiCalls, ErrorsOfAMethodAreLocatedAtTheCall)
{
    // Class.method () is located at the class name, a call through a value at its parenthesis.
    const std::pair<const char*, const char*> cases[] = {
        { "var a = 1;\nvar b = 2;\nb = Probe.fail();", "Line 3, column 5: bad" },
        { "const var p = obj;\nvar b = 2;\nb = p.fail();", "Line 3, column 12: bad" },
        { "var p = obj;\nvar b = 2;\nb = p.fail();", "Line 3, column 12: bad" },
    };

    for (const auto& [program, expected] : cases)
    {
        ScriptEvaluator e;
        e.engine.registerApiClass (new LockProbe());
        e.set ("obj", juce::var (new LockProbe()));
        EXPECT_EQ (e.locatedErrorOf (program), expected) << program;
    }
}

TEST (ScriptApiCalls, AFailedLookupYieldsVoidWithoutError)
{
    ScriptEvaluator e;
    e.set ("p", juce::var (new LockProbe()));

    EXPECT_EQ (e.locatedErrorOf ("const var q = p; print(isDefined(p.missing(1)), isDefined(q.missing()), p.one(4), q.one(5));"), "");
    EXPECT_EQ (e.output, "0 0 4 5\n");
}

TEST (ScriptApiCalls, FortyNinthOneArgumentMethodIsNotFound)
{
    struct FullTable : public ApiClass
    {
        FullTable() : ApiClass (0)
        {
            for (int i = 0; i < 49; ++i)
                addMethod1 (juce::Identifier ("m" + juce::String (i)), [] (ApiClass&, const juce::var& a) -> juce::var { return a; });
        }

        juce::Identifier getObjectName() const override { return "Full"; }
    };

    ScriptEvaluator e;
    e.engine.registerApiClass (new FullTable());
    EXPECT_EQ (e.locatedErrorOf ("print(Full.m47(3), isDefined(Full.m48()));"), "");
    EXPECT_EQ (e.output, "3 0\n");
}

//==============================================================================
// Steps, assignments, arguments and return values pass numbers without a value made for each;
// what a variable holds afterwards is still of the kind the operator gives.
TEST (ScriptCalls, StepsAssignmentsAndCallsKeepTheKindsTheOperatorsGive)
{
    using Kind = ScriptValues::Kind;
    const auto infinity = std::numeric_limits<double>::infinity();

    const struct
    {
        const char* program;
        juce::var expected;
        Kind kind;
    } cases[] = {
        { "var x = 0; x++;", juce::int64 (1), Kind::Int64 },
        { "var x = 0.5; x++;", 1.5, Kind::Double },
        { "var x = true; x += 1;", juce::int64 (2), Kind::Int64 },
        { "var x; x++;", juce::int64 (1), Kind::Int64 },
        { "var x = 7.2; x %= 2;", 1, Kind::Int },
        { "var x = 5; x <<= 1;", 10, Kind::Int },
        { "var x = 1.5; x <<= 1;", juce::var(), Kind::Void },
        { "var x = \"a\"; x++;", "a1", Kind::String },
        { "var x = [1]; x++;", juce::var(), Kind::Void },
        { "var x = 10; x /= 4;", 2.5, Kind::Double },
        { "var x = 3; x /= 0;", infinity, Kind::Double },
        { "var x = 0; x = x < 1;", true, Kind::Bool },
        { "var x = {}; x = 2 * 3;", juce::int64 (6), Kind::Int64 },
        { "reg r = 1; r += 2; var x = r;", juce::int64 (3), Kind::Int64 },
        { "reg r = 1; r = r * 0.5; var x = r;", 0.5, Kind::Double },
        { "function f(a, b) { return a * b; } var x = f(2, 0.5);", 1.0, Kind::Double },
        { "function f(a, b) { return a * b; } var x = f(2, 3); x = f(x, 2);", juce::int64 (12), Kind::Int64 },
        { "function f(a) { a++; return a; } var x = f(1); x = f(\"s\");", "s1", Kind::String },
        { "function f(a, b) { return b; } var x = f(1, 2); x = f(1);", juce::var::undefined(), Kind::Undefined },
        { "inline function h(a) { local t = a; t += 1; return t; } var x = h(2);", juce::int64 (3), Kind::Int64 },
        { "var x = 0; for (var i = 0; i < 5; i++) { x += i % 2 == 0 && i > 0; }", juce::int64 (2), Kind::Int64 },
        // A loop's counter and an assignment's operands that stop being numbers half way.
        { "var x = 0; for (var i = 0; i < 3; i++) { x++; if (i == 1) i = \"a\"; }", juce::int64 (2), Kind::Int64 },
        // A condition on another name than the one the loop steps reads its own variable.
        { "var x = 0; var j = 0; for (var i = 0; j < 3; i += 2) { j++; x++; }", juce::int64 (3), Kind::Int64 },
        { "function f(i, j) { for (i = 0; j < 3; i += 2) { j++; } return i; } var x = f(0, 0);", juce::int64 (6), Kind::Int64 },
        // The counter the test reads after a step: turned double or redefined by the body, the
        // root's list grown by it, a recursive call's own slot, a step past the int64 end.
        { "var x = 0; for (var i = 0; i < 3; i++) { x++; if (i == 0) i = 0.5; }", juce::int64 (3), Kind::Int64 },
        { "var x = 0; for (var i = 0; i < 3; i++) { var i = i + 1; x++; }", juce::int64 (2), Kind::Int64 },
        { "var x = 0; for (var i = 0; i < 3; i++) { var p0 = i; var p1 = i; var p2 = i; var p3 = i; var p4 = i; var p5 = i; var p6 = i; var p7 = i; x++; }", juce::int64 (3), Kind::Int64 },
        { "function f(n, i) { var t = 0; for (i = 0; i < n; i++) { if (n > 1) t += f(n - 1, 7); t++; } return t; } var x = f(3, 0);", juce::int64 (15), Kind::Int64 },
        { "var x = 0; for (var i = 9223372036854775806; i > 0; i++) { x++; if (x > 5) break; }", juce::int64 (2), Kind::Int64 },
        { "var x = 0; for (var i = 0; i < 1; i += 0.25) { x++; }", juce::int64 (4), Kind::Int64 },
        { "var a = 1; var x = 0; for (var i = 0; i < 2; i++) { x = x + a; a = \"s\"; }", "1s", Kind::String },
        { "reg r = 3; var x = 0; for (var i = 0; i < 4; i += 2) { x = (x + r * i) % 5; }", juce::int64 (1), Kind::Int64 },
        { "var x = 0; for (var i = 0; i < 2; i++) { x = x * 2 + 1; x = x + \"\"; }", "1", Kind::String },
        // The operator forms read in place against the operators' own: kinds, wrapping, comparisons.
        { "var t = true; var x = 0; for (var i = 0; i < 2; i++) { x = t + i; }", juce::int64 (2), Kind::Int64 },
        { "var x = 4611686018427387904; x = x * 4 - 1;", juce::int64 (-1), Kind::Int64 },
        { "var x = 0.5; x = x * 2 >= 1;", true, Kind::Bool },
        { "var x = 2; x = x - 0.5 < 1.5;", false, Kind::Bool },
        { "var x = 0; for (var i = 0; i > -3; i--) { x = i - 1; }", juce::int64 (-3), Kind::Int64 },
        { "function f(a, b) { return a + b; } var x = f(1, 2); x = f(\"a\", x);", "a3", Kind::String },
        { "function f(a, b) { return a - b <= 0; } var x = f(1, 2.5);", true, Kind::Bool },
        // NaN orders false both ways, and int64s near the ends compare as integers, wherever they are read.
        { "var n = (1.0 / 0) - (1.0 / 0); var x = 0; x = ((n <= 1) + (n >= 1)) + ((n < 1) + (n > 1));", juce::int64 (0), Kind::Int64 },
        { "var x = 0; for (var i = (1.0 / 0) - (1.0 / 0); i <= 3; i++) { x++; if (x > 5) break; }", juce::int64 (0), Kind::Int64 },
        { "function f(a, b) { return a >= b; } var x = f((1.0 / 0) - (1.0 / 0), 1);", false, Kind::Bool },
        { "function f(a, b) { return a > b; } var x = f(9223372036854775807, 9223372036854775806);", true, Kind::Bool },
        { "var x = 0; for (var i = 9223372036854775806; i < 9223372036854775807; i++) { x++; if (x > 5) break; }", juce::int64 (1), Kind::Int64 },
        { "function f(a) { return a + 1; } var x = f(9223372036854775807);", std::numeric_limits<juce::int64>::min(), Kind::Int64 },
        // Names and double literals joined by +, - and *: operand order, a name read twice, the
        // target as a later name, outside the tree or no name, a name that holds no double.
        { "var x = 2.0; x = 0.5 - x - 0.25;", -1.75, Kind::Double },
        { "var x = 0.5; var y = 0.25; x = x * y - y + x;", 0.375, Kind::Double },
        { "var y = 0.5; var x = 1.5; x = y * x + 1.0; x = x * 10.0 + y;", 18.0, Kind::Double },
        { "var a = 1.5; var x = 0; x = a * 2.0 + 0.5;", 3.5, Kind::Double },
        { "var y = 1.5; var a = [0]; a[0] = y * 2.0 - 1.0; var x = a[0];", 2.0, Kind::Double },
        { "var x = 3; x = x * 0.5 + 0.25;", 1.75, Kind::Double },
        { "var x = 0.5; for (var i = 0; i < 2; i++) { x = x * 2.0 + 0.5; if (i == 0) x = 3; }", 6.5, Kind::Double },
        { "function f(a, b) { a = a * b + 0.5; return a; } var x = f(1.5, 2.0) * 10.0 + f(1, 2);", 37.5, Kind::Double },
        // Counted loops: each comparison, steps up and down by more than one, a bool step and
        // limit, the counter in a frame slot.
        { "var x = 0; for (var i = 0; i <= 9; i += 3) { x++; if (x > 20) break; }", juce::int64 (4), Kind::Int64 },
        { "var x = 0; for (var i = 9; i >= 0; i -= 2) { x++; if (x > 20) break; }", juce::int64 (5), Kind::Int64 },
        { "var x = 0; for (var i = 9; i > 2; i -= 3) { x = x * 10 + i; if (x > 100000) break; }", juce::int64 (963), Kind::Int64 },
        { "var x = 0; for (var i = 0; i < 4; i += true) { x++; if (x > 20) break; }", juce::int64 (4), Kind::Int64 },
        { "var x = 0; for (var i = -2; i < true; i++) { x++; if (x > 20) break; }", juce::int64 (3), Kind::Int64 },
        { "function f(i, t) { for (i = 0; i < 4; i++) { t = t + i; } return t * 10 + i; } var x = f(7, 0);", juce::int64 (64), Kind::Int64 },
    };

    for (const auto& c : cases)
    {
        TovelJavascriptEngine engine;
        engine.execute (c.program, true);
        const auto x = engine.evaluate ("x");
        EXPECT_EQ (ScriptValues::getKind (x), c.kind) << c.program;
        // The toolkit compares doubles within an epsilon, which infinity is not within of itself.
        const auto same = c.kind == Kind::Double ? static_cast<double> (x) == static_cast<double> (c.expected) : (x.equalsWithSameType (c.expected) || c.kind == Kind::Void);
        EXPECT_TRUE (same) << c.program << " gave " << x.toString();
    }
}

// A function whose body calls nothing and declares nothing keeps "this" and its parameters in
// slots bound when it is read; everything else it names is still looked up as the script runs,
// and a function that cannot run so keeps its scope object. Both read the same.
TEST (ScriptCalls, ParametersAndThisReadTheSameWithOrWithoutAScopeObject)
{
    const struct
    {
        const char* program;
        juce::var expected;
    } cases[] = {
        // Parameters are the function's own: writing one leaves the variable of that name alone.
        { "var a = 1; function f(a) { a = a + 5; a++; return a; } var x = f(2) * 10 + a;", 81 },
        { "var a = 1; function f(a) { a += 1; return a; } function g(a) { var t = 0; a += 1; return a; } var x = f(2) * 10 + g(3) + a;", 35 },
        // Too few arguments leave undefined, too many are dropped.
        { "function f(a, b) { return typeof b; } var x = f(1);", "undefined" },
        { "function f(a, b) { return isDefined(b) ? 1 : 2; } var x = f(1) * 10 + f(1, 2, 3);", 21 },
        // Two parameters of one name: the last argument is its value.
        { "function f(a, a) { return a; } var x = f(1, 2);", 2 },
        // A parameter named "this" is the argument, as a scope object's later entry of that name.
        { "function f(this) { return this; } var x = f(7);", 7 },
        { "function f(a, this) { return this + a; } var x = f(1, 7);", 8 },
        // "this" is the object a method is called on, and the caller's scope for a plain call.
        { "var o = { v: 4 }; o.f = function (k) { return this.v * k; }; var x = o.f(3);", 12 },
        { "var o = { v: 4 }; o.f = function (k) { this.v = k; return 0; }; o.f(9); var x = o.v;", 9 },
        { "function f() { return this; } var r = f(); var x = r.hasOwnProperty(\"x\") ? 0 : 5;", 5 },
        // Other names are looked up in the scopes of the callers, then the root.
        { "var q = 1; function g() { return q; } function h() { var q = 7; return g(); } var x = h() * 10 + g();", 71 },
        { "var q = 1; function g(a) { q = a; return q; } var x = g(6) * 10 + q;", 66 },
        { "function g(a) { return a + q; } function h(q) { return g(q * 10); } var x = h(2);", 22 },
        // Names the parser reads and then drops (a loop variable's first reading, a line left
        // out): under the address sanitizer a bound dropped name was a write to freed memory.
        { "function f(a, o) { for (a in o) { } return a; } var x = f(5, [1, 2]);", 5 },
        { "function f(a, o) { for ((a) in o) { a; } return a; } var x = f(5, [1, 2]);", 5 },
        { "function f(a, o) { for (q in o) { a += q; } return a; } var x = f(5, [1, 2]);", 8 },
        { "function f(a) { Console[a]; Console.x + a; return a + 1; } var x = f(5);", 6 },
        // A loop in the body, and a parameter stepped in it.
        { "function f(n, s) { while (n > 0) { s += n; n--; } return s; } var x = f(4, 100);", 110 },
        // Fifteen parameters fit a frame, sixteen do not; both bind every argument.
        { "function f(a,b,c,d,e,f2,g,h,i,j,k,l,m,n,o) { return a + o; } var x = f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15);", 16 },
        { "function f(a,b,c,d,e,f2,g,h,i,j,k,l,m,n,o,p) { return a + p; } var x = f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16);", 17 },
        // A function inside a body sees the names of the body that calls it.
        { "function h(a) { var inner = function () { return a; }; return inner(); } var x = h(8);", 8 },
    };

    for (const auto& c : cases)
    {
        TovelJavascriptEngine engine;
        engine.execute (c.program, true);
        const auto x = engine.evaluate ("x");
        EXPECT_TRUE (x == c.expected) << c.program << " gave " << x.toString();
    }
}

// A function defined by an earlier text is held only by what the script keeps of it. A body or
// argument that drops the last hold (its variable, the property it was called from) still runs
// to its end: under the address sanitizer a call that did not hold the function read its freed
// body. A body that writes only its slots needs no hold.
TEST (ScriptCalls, ACallRunsToItsEndWhenItDropsTheLastHoldOfItsFunction)
{
    const struct
    {
        const char* definition;
        const char* call;
        juce::var expected;
    } cases[] = {
        { "var f = function (a) { f = 0; return a + 1; };", "var x = f(1);", 2 },
        { "var f = function (a) { f++; return a + 1; };", "var x = f(2);", 3 },
        { "var f = function (a, b) { return a + b; };", "var x = f(f = 0, 2);", 2 },
        { "var o = {}; o.g = function (k, p) { p.g = 0; return k * 3; };", "var x = o.g(2, o);", 6 },
        { "var f = function (a, b) { a = a * 2; b++; return a + b; };", "var x = f(3, 4); x = x * 10 + f(x, 1);", 134 },
        // The object a method is called from is held only by its "this", which the body writes.
        { "var o = { g: function (a) { this = 0; return a + 1; } }; function take() { var t = o; o = 0; return t; }", "var x = take().g(4);", 5 },
    };

    for (const auto& c : cases)
    {
        TovelJavascriptEngine engine;
        engine.execute (c.definition, true);
        engine.execute (c.call, true);
        const auto x = engine.evaluate ("x");
        EXPECT_TRUE (x == c.expected) << c.definition << ' ' << c.call << " gave " << x.toString();
    }
}

TEST (ScriptCalls, InlineFunctionsAndRegisterArithmeticAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    ScriptEvaluator e;
    auto& program = e.parseProgram ("reg r = 0; reg t = 1.5;\n"
                                    "inline function f(a, b) { local l = a * b; r += l; if (r > 1000) r = 0; return l - 1; }\n"
                                    "var g = f;");
    e.run (program);

    auto& call = e.parseProgram ("for (i = 0; i < 1; i++) { t = f(r, 2) + g(t, 0.5); r = r * 2 + 1; }");
    auto& loop = *dynamic_cast<RootObject::LoopStatement*> (call.statements.at (0).get());

    for (auto blockSize : renderBlockSizes)
    {
        e.run (call);

        AllocationGuard guard;

        for (int i = 0; i < blockSize; ++i)
            loop.body->perform (RootObject::EvaluationScope (nullptr, e.engine.getRootObject(), e.engine.getRootObject()), nullptr);

        EXPECT_EQ (guard.getNumAllocations(), 0) << blockSize;
    }
}

TEST (ScriptTimeout, ALoopThatNeverEndsRaisesTheLocatedTimeoutWithinTheDeadline)
{
    for (const auto* program : { "var x = 1;\ndo { continue; } while (true);", "var x = 1;\nwhile (x) { }", "var x = 1;\nfor (;;) x++;", "var x = 1;\nfor (var i = 0; i < 2; i += 0) { x = x * 1; }", "var x = 1;\nfunction f() { return f(); } f();" })
    {
        ScriptEvaluator e;
        auto& parsed = e.parseProgram (program);
        e.engine.setTimeout (0.03);
        e.engine.startTimeout();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        juce::String error;

        try
        {
            e.run (parsed);
        }
        catch (const RootObject::Error& err)
        {
            error = err.getLocationText() + ": " + err.errorMessage;
        }

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        if (juce::String (program).contains ("f()"))
        {
            // Recursion ends at the nesting limit before the deadline, as a located error too.
            EXPECT_TRUE (error.startsWith ("Line 2, column ")) << error;
            continue;
        }

        EXPECT_TRUE (error.startsWith ("Line 2, column 1: Execution timed-out")) << program << " gave " << error;
        EXPECT_LT (elapsed, 500.0) << program;
    }
}

TEST (ScriptFunctions, AFunctionValueClonesByParsingItsTextAgainAndWritesItAsJSON)
{
    ScriptEvaluator e;
    e.runAndPrint ("function f(a, b) { reg r = a; const var c = b; return r * c + 1; }");
    const auto f = e.engine.getRootObject()->getProperty ("f");
    ASSERT_NE (dynamic_cast<RootObject::FunctionObject*> (f.getObject()), nullptr);

    EXPECT_EQ (juce::JSON::toString (f), "function (a, b) { reg r = a; const var c = b; return r * c + 1; }");

    // The copy runs without the script's tables: its declarations are plain variables.
    e.set ("g", f.clone());
    ASSERT_NE (e.engine.getRootObject()->getProperty ("g").getObject(), f.getObject());
    EXPECT_EQ (e.runAndPrint ("print(g(3, 4), f(3, 4));"), "13 13\n");
}

TEST (ScriptFunctions, CalledFromOutsideTheScriptWithErrorsAsTexts)
{
    ScriptEvaluator e;
    e.runAndPrint ("function add(a, b) { return a + b + this.k; }\ninline function twice(x) { return x * 2; }\nfunction fail() {\n  return [1].push(buf[9]); }");
    auto* root = e.engine.getRootObject();

    auto self = juce::var (new juce::DynamicObject());
    self.getDynamicObject()->setProperty ("k", 10);
    const juce::var args[] = { 1, 2 };
    juce::Result result = juce::Result::fail ("unset");

    EXPECT_EQ (static_cast<int> (e.engine.callScriptFunction (root->getProperty ("add"), { self, args, 2 }, &result)), 13);
    EXPECT_TRUE (result.wasOk());
    EXPECT_EQ (static_cast<int> (e.engine.callScriptFunction (juce::var (root->getSpecialData().findInlineFunction ("twice")), { {}, args, 1 }, &result)), 2);

    e.set ("buf", new juce::VariantBuffer (4));
    EXPECT_TRUE (e.engine.callScriptFunction (root->getProperty ("fail"), { {}, args, 0 }, &result).isVoid());
    EXPECT_EQ (result.getErrorMessage(), "Line 4, column 19: Buffer: Invalid sample index9");
}

TEST (ScriptTimeout, TimeTheEngineWaitedMovesTheDeadline)
{
    // A loop that ends by itself after 60 ms, under a 30 ms time-out.
    for (const auto& [extension, timesOut] : { std::pair { 0.0, true }, std::pair { 200.0, false } })
    {
        ScriptEvaluator e;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        e.engine.getRootObject()->setMethod ("waiting", [start] (const juce::var::NativeFunctionArgs&) {
            return juce::var (juce::Time::getMillisecondCounterHiRes() - start < 60.0);
        });

        auto& program = e.parseProgram ("var i = 0;\nwhile (waiting()) i++;");
        e.engine.setTimeout (0.03);
        e.engine.startTimeout();
        e.engine.extendTimeout (extension);

        bool raised = false;

        try
        {
            e.run (program);
        }
        catch (const RootObject::Error&)
        {
            raised = true;
        }

        EXPECT_EQ (raised, timesOut) << extension;
    }
}
