// A call of an inline function (fixed parameter and local slots, no scope object) beside the same
// function written as a script function (a fresh scope object per call), and arithmetic on a
// "reg" variable (a fixed slot) beside the same on a "var" (a property looked up by name), each
// statement parsed once and run from the root scope in the same run.

#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/TovelSpecialData.h"

#include <benchmark/benchmark.h>

namespace
{
using RootObject = tovel::TovelJavascriptEngine::RootObject;

constexpr const char* declarations = "inline function f(a, b) { local t = a * b; return t + 1; }\n"
                                     "function g(a, b) { var t = a * b; return t + 1; }\n"
                                     "reg r = 0; var v = 0; var out = 0;";

/** The declarations run once, then one statement parsed against them. */
struct ParsedStatement
{
    explicit ParsedStatement (const char* statement)
    {
        auto& data = engine.getRootObject()->getSpecialData();

        tovel::ScriptParser parser (declarations);
        parser.setup (&data, declarations);
        program = parser.parseStatementList();
        run (*program);

        tovel::ScriptParser statementParser (statement);
        statementParser.setup (&data, statement);
        tree = statementParser.parseStatementList();
    }

    void run (const RootObject::Statement& s) const
    {
        const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());
        s.perform (scope, nullptr);
    }

    tovel::TovelJavascriptEngine engine;
    std::unique_ptr<RootObject::BlockStatement> program, tree;
};

void runStatement (benchmark::State& state, const char* statement)
{
    ParsedStatement s (statement);

    for (auto _ : state)
        s.run (*s.tree);

    state.SetItemsProcessed (state.iterations());
}

void InlineFunctionCall (benchmark::State& state) { runStatement (state, "out = f(1.5, 2.5);"); }
void ScriptFunctionCall (benchmark::State& state) { runStatement (state, "out = g(1.5, 2.5);"); }
void RegisterArithmetic (benchmark::State& state) { runStatement (state, "r = r * 0.5 + 1.0;"); }
void VarArithmetic (benchmark::State& state) { runStatement (state, "v = v * 0.5 + 1.0;"); }
} // namespace

BENCHMARK (InlineFunctionCall);
BENCHMARK (ScriptFunctionCall);
BENCHMARK (RegisterArithmetic);
BENCHMARK (VarArithmetic);
