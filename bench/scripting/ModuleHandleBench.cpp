// A script's "mod.setAttribute(0, value)" on a module handle beside the same statement in
// juce::JavascriptEngine, where "mod" is a DynamicObject whose native method sets the same
// attribute of the same module, in one run. Both statements are parsed once and run per
// iteration; the counter "check" is the attribute after the run, so the two rows show they did the
// same work.

#include "core/modulation/ModulatorChain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "scripting/api/ScriptingModuleHandles.h"
#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/TovelSpecialData.h"
#include "support/TestMainController.h"

#include <benchmark/benchmark.h>

namespace
{
using RootObject = tovel::TovelJavascriptEngine::RootObject;

/** A root chain whose gain chain holds one LFO. */
struct ModuleHandleBenchTree
{
    ModuleHandleBenchTree()
    {
        mc.root = &root;
        auto* chain = root.getGainChain();
        lfo = chain->getFactoryType()->createProcessorByType ("LFO", "LFO1");
        chain->getHandler()->add (lfo, nullptr);
    }

    velmora::test::TestMainController mc;
    tovel::ModulatorSynthChain root { &mc, "Master Chain", 8 };
    tovel::Processor* lfo = nullptr;
};

constexpr const char* moduleHandleBenchStatement = "mod.setAttribute(0, 2.0);";

void HandleSetAttributeFromScript (benchmark::State& state)
{
    ModuleHandleBenchTree tree;
    tovel::TovelJavascriptEngine engine;
    engine.registerNativeObject ("mod", juce::var (new tovel::ScriptingObjects::ScriptingModulator (nullptr, tree.lfo)));

    auto& data = engine.getRootObject()->getSpecialData();
    tovel::ScriptParser parser (moduleHandleBenchStatement);
    parser.setup (&data, moduleHandleBenchStatement);
    auto statement = parser.parseStatementList();
    const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());

    for (auto _ : state)
        statement->perform (scope, nullptr);

    state.SetItemsProcessed (state.iterations());
    state.counters["check"] = tree.lfo->getAttribute (0);
}

void JuceEngineNativeSetAttribute (benchmark::State& state)
{
    ModuleHandleBenchTree tree;
    juce::JavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::seconds (600);

    auto* mod = new juce::DynamicObject();
    auto* lfo = tree.lfo;
    mod->setMethod ("setAttribute", [lfo] (const juce::var::NativeFunctionArgs& a) {
        if (a.numArguments == 2)
            lfo->setAttribute ((int) a.arguments[0], (float) a.arguments[1], juce::sendNotification);

        return juce::var::undefined();
    });
    engine.registerNativeObject ("mod", mod);

    // juce::JavascriptEngine parses on every execute; a function parsed once is called instead.
    engine.execute (juce::String ("function run() { ") + moduleHandleBenchStatement + " }");
    const juce::var::NativeFunctionArgs noArgs (juce::var(), nullptr, 0);

    for (auto _ : state)
    {
        auto r = engine.callFunction ("run", noArgs);
        benchmark::DoNotOptimize (r);
    }

    state.SetItemsProcessed (state.iterations());
    state.counters["check"] = tree.lfo->getAttribute (0);
}
} // namespace

BENCHMARK (HandleSetAttributeFromScript);
BENCHMARK (JuceEngineNativeSetAttribute);
