// Buffer arithmetic through the interpreter's operator nodes (a + b; a * -1.0, a factor that keeps
// the samples away from denormals; a << b, which sanitises after copying) on 512-sample buffers
// read from the root scope, beside the vector operation it comes down to called directly and a
// plain loop; and the language's number text beside the toolkit's var::toString and snprintf.

#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/engine/TovelSpecialData.h"
#include "tools/VariantBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{
using RootObject = tovel::TovelJavascriptEngine::RootObject;

// Length of both buffers and also the item count per iteration in the buffer rows, so their items
// per second read as samples per second.
constexpr int blockSize = 512;

/** Two 512-sample buffers "a" and "b" on the root of an engine, and one parsed expression. */
struct BufferExpression
{
    // Fills the engine's root first, then parses the text once. The parser is local and goes away
    // here; only the tree it returned is kept for the timed loop.
    explicit BufferExpression (const char* text)
    {
        for (auto* name : { "a", "b" })
        {
            juce::var buffer (new juce::VariantBuffer (blockSize));
            // Starting at 0.5 keeps repeated in-place adds finite: a grows by 0.5 per pass and
            // stops at 8388608, where a float can no longer hold the extra half.
            juce::FloatVectorOperations::fill (juce::VariantBuffer::getBuffer (buffer)->buffer.getWritePointer (0), 0.5f, blockSize);
            engine.registerNativeObject (name, buffer);
        }

        tovel::ScriptParser parser (text);
        // Only an expression is parsed and setup() is not called, so the parser gets its data and
        // its current namespace by hand, both being the root's own.
        parser.tovelSpecialData = &engine.getRootObject()->getSpecialData();
        parser.currentNamespace = parser.tovelSpecialData;
        tree = parser.parseExpression();
    }

    // The pointer leads into the buffer held by the engine's root, so it must not be used after
    // this object is gone.
    float* samples (const char* name) const
    {
        return juce::VariantBuffer::getBuffer (engine.getRootObject()->getProperty (name))->buffer.getWritePointer (0);
    }

    // Declared before the tree, so the tree is destroyed first, while the engine still exists.
    tovel::TovelJavascriptEngine engine;
    RootObject::ExpPtr tree;
};

void runInterpreted (benchmark::State& state, const char* text)
{
    BufferExpression e (text);
    // Built once outside the loop, so a row times the evaluation of the tree and not the making of
    // a scope. The root serves as both the engine root and the scope in which a and b are looked
    // up.
    const RootObject::EvaluationScope scope (nullptr, e.engine.getRootObject(), e.engine.getRootObject());

    for (auto _ : state)
    {
        auto result = e.tree->getResult (scope);
        benchmark::DoNotOptimize (result);
        // Makes the compiler treat the sample memory as read, so writes to the buffers cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void ScriptBufferAdd (benchmark::State& state) { runInterpreted (state, "a + b"); }
void ScriptBufferScale (benchmark::State& state) { runInterpreted (state, "a * -1.0"); }
void ScriptBufferCopy (benchmark::State& state) { runInterpreted (state, "a << b"); }

void ReferenceVectorAdd (benchmark::State& state)
{
    // The fixture needs some expression; this one is parsed but never evaluated, as only the two
    // buffers are wanted.
    BufferExpression e ("a");
    auto* a = e.samples ("a");
    const auto* b = e.samples ("b");

    for (auto _ : state)
    {
        juce::FloatVectorOperations::add (a, b, blockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void ReferenceVectorScale (benchmark::State& state)
{
    BufferExpression e ("a");
    auto* a = e.samples ("a");

    for (auto _ : state)
    {
        // The samples only flip between 0.5 and -0.5, so each pass works on values of the same
        // size however long the run is.
        juce::FloatVectorOperations::multiply (a, -1.0f, blockSize);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void ReferenceMemcpy (benchmark::State& state)
{
    BufferExpression e ("a");
    auto* a = e.samples ("a");
    const auto* b = e.samples ("b");

    for (auto _ : state)
    {
        std::memcpy (a, b, blockSize * sizeof (float));
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void ReferenceScalarLoopAdd (benchmark::State& state)
{
    BufferExpression e ("a");
    auto* a = e.samples ("a");
    const auto* b = e.samples ("b");
    // Lets the pointer escape, so the compiler has to assume that the clobber in the loop can see
    // what a points to.
    benchmark::DoNotOptimize (a);

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            a[i] += b[i];
            // Placed inside the inner loop on purpose: each store must be finished before the next
            // sample is read, which keeps the compiler from turning the loop into vector code.
            benchmark::ClobberMemory();
        }
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

const double numbers[] = { 1.0, 0.6666666666666666, 1.0e7, 3.14159265, -42.5, 1.0e-5, 123456.0, 0.1 };

void NumberTextOfTheLanguage (benchmark::State& state)
{
    for (auto _ : state)
        for (auto n : numbers)
            benchmark::DoNotOptimize (tovel::ScriptValues::doubleToText (n));

    state.SetItemsProcessed (state.iterations() * std::size (numbers));
}

void ReferenceVarToString (benchmark::State& state)
{
    for (auto _ : state)
        for (auto n : numbers)
            benchmark::DoNotOptimize (juce::var (n).toString());

    state.SetItemsProcessed (state.iterations() * std::size (numbers));
}

void ReferenceSnprintf (benchmark::State& state)
{
    char text[32];

    for (auto _ : state)
    {
        for (auto n : numbers)
        {
            // Six significant digits at most, so 3.14159265 becomes 3.14159 and 1.0e7 becomes
            // 1e+07; 32 characters are ample for that.
            std::snprintf (text, sizeof (text), "%g", n);
            // The String is part of the measured work because var::toString also hands back a
            // String.
            benchmark::DoNotOptimize (juce::String (text));
        }
    }

    state.SetItemsProcessed (state.iterations() * std::size (numbers));
}
} // namespace

BENCHMARK (ScriptBufferAdd);
BENCHMARK (ReferenceVectorAdd);
BENCHMARK (ReferenceScalarLoopAdd);
BENCHMARK (ScriptBufferScale);
BENCHMARK (ReferenceVectorScale);
BENCHMARK (ScriptBufferCopy);
BENCHMARK (ReferenceMemcpy);
BENCHMARK (NumberTextOfTheLanguage);
BENCHMARK (ReferenceVarToString);
BENCHMARK (ReferenceSnprintf);
