// The same script kernels in four interpreters, in one run: this engine, juce::JavascriptEngine,
// Duktape and Lua 5.4. Every kernel is parsed or compiled once and then run per iteration, and
// every run reports the kernel's result as the counter "check", so the rows show that the four
// computed the same thing. The callback rows call a note-on sized function from the host with
// two arguments, once per iteration, a million times.
//
// Where the languages differ the kernels say so: juce::JavascriptEngine has no Array.sort, so its
// array row only pushes; JavaScript's sort compares texts unless given a comparison, so Duktape
// gets one; this language's own form of a fast call is an inline function, which has a row of
// its own beside the script function that the other engines run.
//
// The MIDI-list rows time a getValue/setValue pair on a script's MIDI list beside the same pair
// on a 128-element array (juce::JavascriptEngine) and a Lua table; items are pairs.
//
// The buffer rows scale 512 samples in place, b[i] = b[i] * 0.5, and report nanoseconds per
// sample: this engine on a Buffer (every element access bounds-tested), juce::JavascriptEngine
// on a plain array of numbers (it has no typed buffer), Duktape on a Float32Array. The samples
// start at 1 and are set back to 1 every 64 runs, so no engine meets denormals.

#include "scripting/api/MidiList.h"
#include "scripting/engine/ScriptParser.h"
#include "scripting/engine/TovelSpecialData.h"
#include "tools/VariantBuffer.h"

#include <benchmark/benchmark.h>
#include <duktape.h>
#include <lua.hpp>

namespace
{
using RootObject = tovel::TovelJavascriptEngine::RootObject;

// One computation written out for each engine. It holds only pointers to string literals, so
// copies handed to the benchmark library stay valid for the whole run.
struct Kernel
{
    const char* name;
    const char* velmora; // top-level statements that set "result"
    const char* js;      // the body of a JavaScript function that returns the result
    // Being non-null also changes the name under which the row is registered.
    const char* jsJuce;  // the same for juce::JavascriptEngine where it differs, else null
    // The result must not be a Lua local, or the host could not read it after the chunk returns.
    const char* lua;     // a chunk that sets the global "result"
};

// The expected checks can be worked out. IntegerLoop gives 1428 * 21 + 6 = 29994, FloatLoop closes
// in on 0.5 / 0.001 = 500 and ends near 499.977, StringBuilding gives 2000, ObjectProperty 20001
// and FunctionCall 49995000. ArrayPushSort pushes each number from 0 to 999 once, so the sorted
// element 500 is 500; the unsorted one is 500 * 7919 % 1000, which is 500 as well. Lua counts from
// 1 and therefore reads index 501.
const Kernel kernels[] = {
    { "IntegerLoop",
      "var s = 0; for (var i = 0; i < 10000; i++) { s = s + i % 7; } var result = s;",
      "var s = 0; for (var i = 0; i < 10000; i++) { s = s + i % 7; } return s;",
      nullptr,
      "local s = 0 for i = 0, 9999 do s = s + i % 7 end result = s" },
    { "FloatLoop",
      "var x = 0.0; for (var i = 0; i < 10000; i++) { x = x * 0.999 + 0.5; } var result = x;",
      "var x = 0.0; for (var i = 0; i < 10000; i++) { x = x * 0.999 + 0.5; } return x;",
      nullptr,
      "local x = 0.0 for i = 0, 9999 do x = x * 0.999 + 0.5 end result = x" },
    { "StringBuilding",
      "var t = \"\"; for (var i = 0; i < 1000; i++) { t = t + \"ab\"; } var result = t.length;",
      "var t = \"\"; for (var i = 0; i < 1000; i++) { t = t + \"ab\"; } return t.length;",
      nullptr,
      "local t = \"\" for i = 0, 999 do t = t .. \"ab\" end result = #t" },
    { "ArrayPushSort",
      "var a = []; for (var i = 0; i < 1000; i++) { a.push((i * 7919) % 1000); } a.sort(); var result = a[500];",
      "var a = []; for (var i = 0; i < 1000; i++) { a.push((i * 7919) % 1000); } a.sort(function (x, y) { return x - y; }); return a[500];",
      "var a = []; for (var i = 0; i < 1000; i++) { a.push((i * 7919) % 1000); } return a[500];",
      "local a = {} for i = 0, 999 do a[#a + 1] = (i * 7919) % 1000 end table.sort(a) result = a[501]" },
    { "ObjectProperty",
      "var o = { x: 1, y: 2 }; for (var i = 0; i < 10000; i++) { o.x = o.x + o.y; } var result = o.x;",
      "var o = { x: 1, y: 2 }; for (var i = 0; i < 10000; i++) { o.x = o.x + o.y; } return o.x;",
      nullptr,
      "local o = { x = 1, y = 2 } for i = 0, 9999 do o.x = o.x + o.y end result = o.x" },
    { "FunctionCall",
      "var f = function(a, b) { return a + b; }; var s = 0; for (var i = 0; i < 10000; i++) { s = f(s, i); } var result = s;",
      "var f = function (a, b) { return a + b; }; var s = 0; for (var i = 0; i < 10000; i++) { s = f(s, i); } return s;",
      nullptr,
      "local f = function (a, b) return a + b end local s = 0 for i = 0, 9999 do s = f(s, i) end result = s" },
};

// The count is what the host checks afterwards. Velocities run through (note * 7) & 127, which
// takes each value from 0 to 127 once per 128 notes, 63 of them above 64. A million calls are 7812
// full rounds and 64 more notes, so count ends at 7812 * 63 + 27 = 492183.
constexpr const char* callbackVelmora = "reg count = 0; var last = 0;\n"
                                        "function onNoteOn(note, velocity)\n{\n"
                                        "  local t = note + 12;\n  if (velocity > 64) count = count + 1;\n  last = t * velocity;\n}\n";
constexpr const char* callbackJs = "var count = 0; var last = 0;\n"
                                   "function onNoteOn(note, velocity) {\n"
                                   "  var t = note + 12;\n  if (velocity > 64) count = count + 1;\n  last = t * velocity;\n}\n";
// Both variables are globals, so they last from call to call and the host can read count by name.
constexpr const char* callbackLua = "count = 0 last = 0\n"
                                    "function onNoteOn(note, velocity)\n"
                                    "  local t = note + 12\n  if velocity > 64 then count = count + 1 end\n  last = t * velocity\nend\n";
// The count grows with every call instead of starting over, so the rows can only agree if each
// engine makes the same number of calls.
constexpr int numCallbacks = 1000000;

// Wraps a body as the global function that juceKernel and duktapeKernel call by name; the kernel's
// variables are locals of that function and start afresh on each call.
juce::String jsFunction (const char* body) { return juce::String ("function kernel() { ") + body + " }"; }

//==============================================================================
/** This engine: the statements parsed once against a fresh engine, run from the root scope. */
struct VelmoraRun
{
    // The parser is needed only here. setup() gives it the engine's data and the whole text before
    // the statements are read, and the resulting block is kept for run().
    explicit VelmoraRun (const juce::String& text)
    {
        tovel::ScriptParser parser (text);
        parser.setup (&engine.getRootObject()->getSpecialData(), text);
        program = parser.parseStatementList();
    }

    // Performs the same parsed block again. The kernels begin by setting their variables, so a
    // repeated run gives the same result as the first.
    void run() const
    {
        const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());
        juce::var result;
        program->perform (scope, &result);
    }

    // Works because the top-level "var result" ends up as a property of the root object; it has a
    // meaning only after run().
    double result() const { return (double) engine.getRootObject()->getProperty ("result"); }

    // Must stay above program: members are destroyed in reverse order, so the parsed statements go
    // before the engine they were parsed against.
    tovel::TovelJavascriptEngine engine;
    std::unique_ptr<RootObject::BlockStatement> program;
};

// Takes a text rather than a Kernel, so the inline function row can use it with a script that is
// not in the table. Parsing happens before the loop and is not timed.
void velmoraKernel (benchmark::State& state, const juce::String& text)
{
    VelmoraRun r (text);

    for (auto _ : state)
        r.run();

    state.counters["check"] = r.result();
}

void juceKernel (benchmark::State& state, const Kernel& k)
{
    juce::JavascriptEngine engine;
    // juce::JavascriptEngine stops a script that runs past this limit; ten minutes is far above
    // what one call here takes.
    engine.maximumExecutionTime = juce::RelativeTime::seconds (600);
    engine.execute (jsFunction (k.jsJuce != nullptr ? k.jsJuce : k.js));
    juce::var result;

    // Each iteration includes finding the function by its name, as the Duktape row's does.
    for (auto _ : state)
        result = engine.callFunction ("kernel", juce::var::NativeFunctionArgs ({}, nullptr, 0));

    state.counters["check"] = (double) result;
}

// Owns one heap, so a benchmark frees everything its script made when the local object goes out of
// scope.
struct Duktape
{
    Duktape() : ctx (duk_create_heap_default()) {}
    ~Duktape() { duk_destroy_heap (ctx); }

    duk_context* ctx;
};

void duktapeKernel (benchmark::State& state, const Kernel& k)
{
    Duktape d;
    // Evaluating the text only defines the global function; the noresult form leaves nothing on
    // the value stack.
    duk_peval_string_noresult (d.ctx, jsFunction (k.js).toRawUTF8());
    double result = 0.0;

    for (auto _ : state)
    {
        duk_get_global_string (d.ctx, "kernel");
        // Called with no arguments, the function on top of the stack is replaced by its return
        // value.
        duk_pcall (d.ctx, 0);
        result = duk_get_number (d.ctx, -1);
        // Each iteration must leave the stack as it found it, or it would grow with the number of
        // iterations.
        duk_pop (d.ctx);
    }

    state.counters["check"] = result;
}

// Owns one Lua state with the standard libraries open, which the sort kernel needs for table.sort.
struct Lua
{
    Lua() : L (luaL_newstate()) { luaL_openlibs (L); }
    ~Lua() { lua_close (L); }

    // Reads a global as a number and leaves the stack at its former height. A value that cannot be
    // converted reads as 0.
    double global (const char* name)
    {
        lua_getglobal (L, name);
        const auto v = lua_tonumber (L, -1);
        lua_pop (L, 1);
        return v;
    }

    lua_State* L;
};

void luaKernel (benchmark::State& state, const Kernel& k)
{
    Lua l;
    // This compiles the chunk without running it. luaL_ref then takes the function off the stack
    // and keeps it in the registry, so the loop can fetch it by number and no compile time is
    // measured.
    luaL_loadstring (l.L, k.lua);
    const auto chunk = luaL_ref (l.L, LUA_REGISTRYINDEX);

    for (auto _ : state)
    {
        lua_rawgeti (l.L, LUA_REGISTRYINDEX, chunk);
        // The call consumes the function and asks for no results, so nothing is left to pop; the
        // outcome is in the global "result".
        lua_pcall (l.L, 0, 0, 0);
    }

    state.counters["check"] = l.global ("result");
}

//==============================================================================
void velmoraCallbacks (benchmark::State& state)
{
    tovel::TovelJavascriptEngine engine;
    // Added before the script is executed. The loop below addresses this callback by index 0 and
    // sets its two parameters.
    engine.getRootObject()->getSpecialData().callbacks.add (new RootObject::Callback ("onNoteOn", 2, 10.0));
    engine.execute (callbackVelmora, true);
    juce::Result r = juce::Result::ok();
    int note = 0;

    for (auto _ : state)
    {
        // The first index picks the callback, the second the parameter. The mask keeps both values
        // within 0 to 127: note 10 gives velocity 70 and is counted, note 20 gives 140 & 127 = 12
        // and is not.
        engine.setCallbackParameter (0, 0, note & 127);
        engine.setCallbackParameter (0, 1, (note * 7) & 127);
        // The callback is started by its index, with the parameters stored just before, so no name
        // is looked up per call.
        engine.runCallback (0, &r);
        ++note;
    }

    // Read once after the loop, so evaluating this text is not part of the time.
    state.counters["check"] = (double) engine.evaluate ("count");
    state.SetItemsProcessed (state.iterations());
}

void juceCallbacks (benchmark::State& state)
{
    juce::JavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::seconds (600);
    engine.execute (callbackJs);
    // Made once here, so the loop does not build the identifier from text for every call.
    const juce::Identifier name ("onNoteOn");
    int note = 0;

    for (auto _ : state)
    {
        // Building the two vars belongs to the cost of a call from the host and is timed; the
        // array has to live until callFunction returns.
        const juce::var args[] = { note & 127, (note * 7) & 127 };
        engine.callFunction (name, juce::var::NativeFunctionArgs ({}, args, 2));
        ++note;
    }

    state.counters["check"] = (double) engine.evaluate ("count");
    state.SetItemsProcessed (state.iterations());
}

void duktapeCallbacks (benchmark::State& state)
{
    Duktape d;
    duk_peval_string_noresult (d.ctx, callbackJs);
    int note = 0;

    for (auto _ : state)
    {
        // The function goes on the stack first and its arguments after it, in order.
        duk_get_global_string (d.ctx, "onNoteOn");
        duk_push_int (d.ctx, note & 127);
        duk_push_int (d.ctx, (note * 7) & 127);
        duk_pcall (d.ctx, 2);
        // Although the script function returns nothing, the call leaves one value, undefined, in
        // place of the function and its arguments.
        duk_pop (d.ctx);
        ++note;
    }

    duk_get_global_string (d.ctx, "count");
    state.counters["check"] = duk_get_number (d.ctx, -1);
    duk_pop (d.ctx);
    state.SetItemsProcessed (state.iterations());
}

void luaCallbacks (benchmark::State& state)
{
    Lua l;
    luaL_dostring (l.L, callbackLua);
    int note = 0;

    for (auto _ : state)
    {
        lua_getglobal (l.L, "onNoteOn");
        lua_pushinteger (l.L, note & 127);
        lua_pushinteger (l.L, (note * 7) & 127);
        // Two arguments and no results: unlike the Duktape row, nothing remains to be popped.
        lua_pcall (l.L, 2, 0, 0);
        ++note;
    }

    state.counters["check"] = l.global ("count");
    state.SetItemsProcessed (state.iterations());
}

//==============================================================================
constexpr int numListPairs = 10000;

void velmoraMidiList (benchmark::State& state)
{
    // The host's pointer and the engine's var share one counted object, so the list lives as long
    // as either holds it.
    juce::ReferenceCountedObjectPtr<tovel::ScriptingObjects::MidiList> list (new tovel::ScriptingObjects::MidiList (nullptr));
    // Each value is read back right after it is written, so s sums 0 to 9999 and the check is
    // 49995000, the same as in the array and table rows.
    const juce::String text ("var s = 0; for (var i = 0; i < 10000; i++) { ml.setValue(i % 128, i); s = s + ml.getValue(i % 128); } var result = s;");

    // As a script holds its list: in a const, so the parser binds the methods once.
    tovel::TovelJavascriptEngine engine;
    engine.registerNativeObject ("list", juce::var (list.get()));
    // Runs after the list is registered, since the initialiser reads it, and before the loop text
    // is parsed, since ml must be a known const by then.
    engine.execute ("const var ml = list;", true);
    tovel::ScriptParser parser (text);
    parser.setup (&engine.getRootObject()->getSpecialData(), text);
    const auto program = parser.parseStatementList();

    for (auto _ : state)
    {
        const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());
        juce::var result;
        program->perform (scope, &result);
    }

    state.counters["check"] = (double) engine.getRootObject()->getProperty ("result");
    // One iteration performs 10000 pairs, so the item rate is per pair and not per run of the
    // script.
    state.SetItemsProcessed (state.iterations() * numListPairs);
}

void juceMidiList (benchmark::State& state)
{
    juce::JavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::seconds (600);
    // The array gets its 128 elements before timing starts, so the kernel overwrites existing
    // elements and never grows it.
    engine.execute ("var a = []; for (var i = 0; i < 128; i++) a.push(-1);\n"
                    "function kernel() { var s = 0; for (var i = 0; i < 10000; i++) { a[i % 128] = i; s = s + a[i % 128]; } return s; }");
    juce::var result;

    for (auto _ : state)
        result = engine.callFunction ("kernel", juce::var::NativeFunctionArgs ({}, nullptr, 0));

    state.counters["check"] = (double) result;
    state.SetItemsProcessed (state.iterations() * numListPairs);
}

void luaMidiList (benchmark::State& state)
{
    Lua l;
    luaL_dostring (l.L, "a = {} for i = 0, 127 do a[i] = -1 end");
    // The chunk copies the global table reference into a local once per run, so the accesses in
    // the loop do not each look up the global a.
    luaL_loadstring (l.L, "local a = a local s = 0 for i = 0, 9999 do a[i % 128] = i s = s + a[i % 128] end result = s");
    const auto chunk = luaL_ref (l.L, LUA_REGISTRYINDEX);

    for (auto _ : state)
    {
        lua_rawgeti (l.L, LUA_REGISTRYINDEX, chunk);
        lua_pcall (l.L, 0, 0, 0);
    }

    state.counters["check"] = l.global ("result");
    state.SetItemsProcessed (state.iterations() * numListPairs);
}

//==============================================================================
constexpr int numBufferSamples = 512;
// 64 halvings take 1 down to about 5.4e-20, still a normal float; the smallest normal one is
// reached after 126. A larger interval has to stay below that.
constexpr int buffersRefilledEvery = 64;
// Shared by the three engines, which must all call their data b. The 512 in the text has to match
// numBufferSamples.
constexpr const char* scaleLoop = "for (var i = 0; i < 512; i++) { b[i] = b[i] * 0.5; }";

void setNanosecondsPerSample (benchmark::State& state)
{
    // The rate flag multiplies the value by the iterations and divides by the time; the invert
    // flag then turns it over. A run of 5.12 microseconds gives 512e-9 / 5.12e-6 = 0.1, inverted
    // 10 nanoseconds per sample.
    state.counters["ns_per_sample"] = benchmark::Counter (numBufferSamples * 1.0e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void velmoraBufferScale (benchmark::State& state)
{
    tovel::TovelJavascriptEngine engine;
    // Kept by the host as well as the engine, so the host can refill the samples the script works
    // on and read one at the end.
    juce::VariantBuffer::Ptr b (new juce::VariantBuffer (numBufferSamples));
    engine.registerNativeObject ("b", juce::var (b.get()));

    tovel::ScriptParser parser (scaleLoop);
    parser.setup (&engine.getRootObject()->getSpecialData(), scaleLoop);
    const auto program = parser.parseStatementList();
    int run = 0;

    for (auto _ : state)
    {
        // True on the very first run too, which is what sets the samples to 1 to begin with. The
        // refill is inside the timed loop, spread over 64 runs.
        if (run++ % buffersRefilledEvery == 0)
            juce::FloatVectorOperations::fill (b->buffer.getWritePointer (0), 1.0f, numBufferSamples);

        const RootObject::EvaluationScope scope (nullptr, engine.getRootObject(), engine.getRootObject());
        juce::var result;
        program->perform (scope, &result);
    }

    // The value depends on the runs since the last refill: after 64 runs it is 2 to the power of
    // -64, after 65 it is 0.5 again. Rows agree only if their iteration counts leave the same
    // remainder by 64.
    state.counters["check"] = b->buffer.getSample (0, 0);
    setNanosecondsPerSample (state);
}

void juceBufferScale (benchmark::State& state)
{
    juce::JavascriptEngine engine;
    engine.maximumExecutionTime = juce::RelativeTime::seconds (600);
    // The array is a global, so refill and kernel work on the same elements; the kernel adds a
    // return of b[0] to give the host its check.
    engine.execute (juce::String ("var b = []; for (var i = 0; i < 512; i++) b.push(1.0);\n"
                                  "function refill() { for (var i = 0; i < 512; i++) b[i] = 1.0; }\n"
                                  "function kernel() { ") +
                    scaleLoop + " return b[0]; }");
    juce::var result;
    int run = 0;

    for (auto _ : state)
    {
        if (run++ % buffersRefilledEvery == 0)
            engine.callFunction ("refill", juce::var::NativeFunctionArgs ({}, nullptr, 0));

        result = engine.callFunction ("kernel", juce::var::NativeFunctionArgs ({}, nullptr, 0));
    }

    state.counters["check"] = (double) result;
    setNanosecondsPerSample (state);
}

void duktapeBufferScale (benchmark::State& state)
{
    Duktape d;
    // A new Float32Array holds zeros, so the refill before run 0 must come first or every product
    // would be 0.
    duk_peval_string_noresult (d.ctx, (juce::String ("var b = new Float32Array(512);\n"
                                                     "function refill() { for (var i = 0; i < 512; i++) b[i] = 1.0; }\n"
                                                     "function kernel() { ") +
                                       scaleLoop + " return b[0]; }")
                                          .toRawUTF8());
    double result = 0.0;
    int run = 0;

    for (auto _ : state)
    {
        if (run++ % buffersRefilledEvery == 0)
        {
            duk_get_global_string (d.ctx, "refill");
            duk_pcall (d.ctx, 0);
            // Drops the undefined that refill returns, so the kernel call below starts from an
            // unchanged stack.
            duk_pop (d.ctx);
        }

        duk_get_global_string (d.ctx, "kernel");
        duk_pcall (d.ctx, 0);
        result = duk_get_number (d.ctx, -1);
        duk_pop (d.ctx);
    }

    state.counters["check"] = result;
    setNanosecondsPerSample (state);
}

//==============================================================================
const bool registered = [] {
    // Runs while the program's static objects are set up, so the rows are known before main()
    // starts the benchmarks.
    for (const auto& k : kernels)
    {
        const auto prefix = std::string (k.name) + "/";
        benchmark::RegisterBenchmark ((prefix + "Velmora").c_str(), velmoraKernel, juce::String (k.velmora));

        // Compares the characters, so the name here must match the table entry exactly. The extra
        // row does the same sum through an inline function and should also check as 49995000.
        if (std::string (k.name) == "FunctionCall")
            benchmark::RegisterBenchmark ((prefix + "VelmoraInline").c_str(), velmoraKernel,
                                          juce::String ("inline function add(a, b) { return a + b; }\n"
                                                        "var s = 0; for (var i = 0; i < 10000; i++) { s = add(s, i); } var result = s;"));

        // The name tells the reader that this row did less work than its neighbours when the
        // kernel has a separate text for this engine.
        benchmark::RegisterBenchmark ((prefix + (k.jsJuce != nullptr ? "JuceWithoutSort" : "Juce")).c_str(), juceKernel, k);
        benchmark::RegisterBenchmark ((prefix + "Duktape").c_str(), duktapeKernel, k);
        benchmark::RegisterBenchmark ((prefix + "Lua").c_str(), luaKernel, k);
    }

    // A fixed count replaces the library's own choice of iterations, which would differ between
    // engines and make the final counts impossible to compare.
    benchmark::RegisterBenchmark ("NoteOnCallbacks/Velmora", velmoraCallbacks)->Iterations (numCallbacks);
    benchmark::RegisterBenchmark ("NoteOnCallbacks/Juce", juceCallbacks)->Iterations (numCallbacks);
    benchmark::RegisterBenchmark ("NoteOnCallbacks/Duktape", duktapeCallbacks)->Iterations (numCallbacks);
    benchmark::RegisterBenchmark ("NoteOnCallbacks/Lua", luaCallbacks)->Iterations (numCallbacks);
    benchmark::RegisterBenchmark ("MidiListGetSetPair/Velmora", velmoraMidiList);
    benchmark::RegisterBenchmark ("MidiListGetSetPair/JuceArray", juceMidiList);
    benchmark::RegisterBenchmark ("MidiListGetSetPair/LuaTable", luaMidiList);
    benchmark::RegisterBenchmark ("BufferScale512/Velmora", velmoraBufferScale);
    benchmark::RegisterBenchmark ("BufferScale512/Juce", juceBufferScale);
    benchmark::RegisterBenchmark ("BufferScale512/Duktape", duktapeBufferScale);
    // The value itself carries nothing; it gives the constant an initialiser, and that is what
    // makes the registrations run.
    return true;
}();
} // namespace
// The shared main of the benchmarks runs these (the script effect row needs its services).
