// A script API call through the method table (the interpreter's bound call: one indexed jump)
// beside a direct virtual call with the same var arguments and result, measured in the same run.
// The third figure looks the name up on every call, which is what binding at parse time saves.

#include "scripting/api/ConstScriptingObject.h"

#include <benchmark/benchmark.h>

namespace
{
/** An API class whose "add" sits behind twenty other methods, as in a class of some size. */
struct BenchApi : public tovel::ConstScriptingObject
{
    BenchApi() : ConstScriptingObject (nullptr, 0)
    {
        for (int i = 0; i < 20; ++i)
            addMethod2 (juce::Identifier ("filler" + juce::String (i)), wrap<&BenchApi::add>);

        addMethod2 ("add", wrap<&BenchApi::add>);
    }

    juce::Identifier getObjectName() const override { return "BenchApi"; }

    double add (double a, double b) const { return a + b; }
};

/** The reference: the same method behind a virtual interface, taking and giving vars. */
struct VirtualApi
{
    virtual ~VirtualApi() = default;
    virtual juce::var add (const juce::var& a, const juce::var& b) = 0;
};

struct VirtualImpl : public VirtualApi
{
    juce::var add (const juce::var& a, const juce::var& b) override { return juce::var ((double) a + (double) b); }
};

void ApiCallThroughTable (benchmark::State& state)
{
    BenchApi api;
    tovel::ApiClass* target = &api;
    benchmark::DoNotOptimize (target);

    const auto slot = target->getIndexAndNumArgs ("add");
    const juce::var args[] = { 1.5, 2.5 };

    for (auto _ : state)
    {
        auto result = target->callFunction (slot.index, args, slot.numArgs);
        benchmark::DoNotOptimize (result);
    }

    state.SetItemsProcessed (state.iterations());
}

void DirectVirtualCall (benchmark::State& state)
{
    VirtualImpl impl;
    VirtualApi* target = &impl;
    benchmark::DoNotOptimize (target); // no devirtualising: the compiler can't see the type

    const juce::var args[] = { 1.5, 2.5 };

    for (auto _ : state)
    {
        auto result = target->add (args[0], args[1]);
        benchmark::DoNotOptimize (result);
    }

    state.SetItemsProcessed (state.iterations());
}

void ApiCallLookingUpTheNameEachTime (benchmark::State& state)
{
    BenchApi api;
    tovel::ApiClass* target = &api;
    benchmark::DoNotOptimize (target);

    const juce::Identifier name ("add");
    const juce::var args[] = { 1.5, 2.5 };

    for (auto _ : state)
    {
        const auto slot = target->getIndexAndNumArgs (name);
        auto result = target->callFunction (slot.index, args, slot.numArgs);
        benchmark::DoNotOptimize (result);
    }

    state.SetItemsProcessed (state.iterations());
}
} // namespace

BENCHMARK (ApiCallThroughTable);
BENCHMARK (DirectVirtualCall);
BENCHMARK (ApiCallLookingUpTheNameEachTime);
