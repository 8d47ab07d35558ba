/*
 * Runs the types that XovaObjectDatabase registers (smoothed values, PrepareSpecs, TovelEvent and
 * container::chain) through compiled code, and compares all but the chain with native C++ results.
 * BuiltInCompile turns a source string into callable functions and gives access to the raw bytes
 * of its variables. For smoothed values, a script of steps goes once through the native functions
 * and once through compiled wrappers, and results and object bytes must match bit for bit after
 * each step. Other tests pin the native sequences and layouts to fixed numbers, so that agreement
 * between the two sides also means agreement with known values.
 */
#include "jit/ClassCompiler.h"
#include "jit/ClassScope.h"
#include "jit/Compiler.h"
#include "jit/EventWrapper.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/NamespaceHandler.h"
#include "jit/PrepareSpecs.h"
#include "jit/RampType.h"
#include "jit/RootClassData.h"
#include "jit/TypedValue.h"
#include "jit/VariadicType.h"
#include "jit/XovaObjectDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

using namespace xova;
using namespace xova::jit;

namespace
{
/** A class compiled after the built-in types were registered, with or without "Inlining". */
struct BuiltInCompile
{
    // The types must be registered between creating the compiler and compiling, because the source
    // is resolved against what the compiler knows at that moment. Passing false for registerTypes
    // gives the failing case: an error message, and functions whose pointer is null.
    BuiltInCompile (const juce::String& code, bool inlining, bool registerTypes = true)
    {
        if (inlining)
            global->addOptimization ("Inlining");

        front = std::make_unique<Compiler> (*global);

        if (registerTypes)
            XovaObjectDatabase::registerObjects (*front);

        object = front->compileJitObject (code);
    }

    FunctionInfo function (const char* name) const { return object.findFunction (name); }
    juce::String error() { return front->getErrorMessage(); }
    juce::String listing() { return front->getClassCompiler().getAssembly(); }

    // Address of a class variable inside the compiled object's own storage. Tests write through it
    // to set a starting state and read it back after calls, so it must not be used once this
    // struct is gone.
    void* data (const char* name) const
    {
        return object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier (name));
    }

    // Declared first so that it is destroyed last, after the compiler built on it and the object
    // that compiler made.
    GlobalScope::Ptr global { new GlobalScope() };
    std::unique_ptr<Compiler> front;
    JitObject object;
};

// Source with one wrapper function per RampOp, under the same name as the enumerator. The type
// name and T must belong together, since T decides the parameter types, the return types and the
// spelling of the constant.
template <typename T>
juce::String rampProgram (const char* typeName)
{
    const juce::String t (std::is_same_v<T, float> ? "float" : "double");
    // The literal is written 0.75f for float and 0.75 for double, so the constant already has the
    // sample type and the call needs no conversion.
    return juce::String (typeName) + " s;\n" + "void prepare(double a, double b) { s.prepare(a, b); }\n" + "void set(" + t + " v) { s.set(v); }\n" + "void setConstant() { s.set(" + (std::is_same_v<T, float> ? "0.75f" : "0.75") + "); }\n" + t + " advance() { return s.advance(); }\n" + t + " get() { return s.get(); }\n" + "void reset() { s.reset(); }\n"
           // Several steps in one function: each reads what the one before wrote.
           + t + " twice() { " + t + " before = s.value; " + t + " a = s.advance(); return before * a + s.advance() + s.value; }\n";
}

// The operations a script can ask for. A new one needs a function in rampProgram and a case in
// both runNative and runCompiled; otherwise one side skips the step and still records a result of
// 0.
enum class RampOp
{
    prepare,
    set,
    setConstant,
    advance,
    get,
    reset,
    twice
};

struct RampStep
{
    // prepare uses both numbers, set only the first, and the other operations ignore them. They
    // are kept as double and converted to T by the runner, so one script serves both sample types.
    RampOp op;
    double a = 0.0, b = 0.0;
};

/** The script's results, one per step, with the object's bytes after every step. */
struct RampRun
{
    // Steps without a return value store 0, which keeps index i on the same step in both runs.
    // Widening a float to double is exact, so comparing the doubles loses nothing.
    std::vector<double> results;
    std::vector<std::vector<unsigned char>> states;
};

// The reference run. It starts from a default-constructed ramp while the compiled side starts from
// zeroed memory, so comparing bytes also relies on a fresh ramp being zero in the fields a script
// has not written yet.
template <typename T>
RampRun runNative (const std::vector<RampStep>& script)
{
    using R = _ramp<T>;
    R r;
    RampRun run;

    for (auto& s : script)
    {
        T result = T (0);

        switch (s.op)
        {
            case RampOp::prepare: R::prepare (&r, s.a, s.b); break;
            case RampOp::set: R::set (&r, (T) s.a); break;
            case RampOp::setConstant: R::set (&r, T (0.75)); break;
            case RampOp::advance: result = R::advance (&r); break;
            case RampOp::get: result = R::get (&r); break;
            case RampOp::reset: R::reset (&r); break;
            case RampOp::twice:
            {
                // Spelled out as separate statements because C++ leaves the order of operands in a
                // sum open, while the compiled expression reads them left to right. The final sum
                // keeps the same grouping as the source in rampProgram, since a different one
                // could round differently.
                const auto before = r.value;
                const auto first = R::advance (&r);
                const auto second = R::advance (&r);
                result = before * first + second + r.value;
                break;
            }
        }

        run.results.push_back ((double) result);
        const auto* bytes = reinterpret_cast<const unsigned char*> (&r);
        // Raw bytes can be compared because the layout has no padding: four samples and two ints
        // make 4 * 4 + 8 = 24 bytes for float and 4 * 8 + 8 = 40 for double.
        run.states.emplace_back (bytes, bytes + sizeof (R));
    }

    return run;
}

// The same script through the compiled wrappers. The variable s keeps its state between calls and
// is not reset here, so the caller has to clear it before each script.
template <typename T>
RampRun runCompiled (BuiltInCompile& c, const std::vector<RampStep>& script)
{
    RampRun run;
    const auto* bytes = static_cast<const unsigned char*> (c.data ("s"));

    for (auto& s : script)
    {
        T result = T (0);

        switch (s.op)
        {
            case RampOp::prepare: c.function ("prepare").call<void> (s.a, s.b); break;
            case RampOp::set: c.function ("set").call<void> ((T) s.a); break;
            case RampOp::setConstant: c.function ("setConstant").call<void>(); break;
            case RampOp::advance: result = c.function ("advance").call<T>(); break;
            case RampOp::get: result = c.function ("get").call<T>(); break;
            case RampOp::reset: c.function ("reset").call<void>(); break;
            case RampOp::twice: result = c.function ("twice").call<T>(); break;
        }

        run.results.push_back ((double) result);
        run.states.emplace_back (bytes, bytes + sizeof (_ramp<T>));
    }

    return run;
}

// With 1000.0 as the first argument, the step count equals the second: 4 steps here and 10 in the
// next one.
const RampStep prepare4 { RampOp::prepare, 1000.0, 4.0 };
const RampStep prepare10 { RampOp::prepare, 1000.0, 10.0 };
const RampStep advance { RampOp::advance };
const RampStep get { RampOp::get };

RampStep set (double v) { return { RampOp::set, v }; }

std::vector<RampStep> repeated (RampStep step, int times) { return std::vector<RampStep> ((size_t) times, step); }

// Lets a script be written as its opening steps plus a run of repeated ones.
std::vector<RampStep> operator+ (std::vector<RampStep> a, const std::vector<RampStep>& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** The scripts every form runs: the sequences the natives define, and odd corners of them. */
std::vector<std::vector<RampStep>> rampScripts()
{
    // The first two scripts advance past the end of the ramp: four steps but six advances, then
    // ten steps but twelve. The third sets a value without any prepare. The rest cover a new
    // target or a reset in the middle of a ramp, several steps within one function, a second
    // prepare during a ramp, and zero or negative times.
    return {
        std::vector<RampStep> { prepare4, set (1.0) } + repeated (advance, 6),
        std::vector<RampStep> { prepare10, set (1.0) } + repeated (advance, 12),
        { set (3.0), get, advance, advance, get },
        { prepare4, set (1.0), advance, set (-2.0), advance, get, { RampOp::reset }, advance, get },
        { prepare10, { RampOp::setConstant }, { RampOp::twice }, { RampOp::twice }, advance, { RampOp::reset }, { RampOp::twice } },
        { { RampOp::prepare, 48000.0, 0.5 }, set (0.1), advance, { RampOp::prepare, 0.0, 0.0 }, set (7.0), advance, get },
        { { RampOp::prepare, 1000.0, -3.0 }, set (5.0), advance, get },
        { prepare4, set (1.0), advance, { RampOp::prepare, 1000.0, 0.0 }, set (7.0), advance, get },
    };
}

// Compiles once per inlining setting and runs all scripts on that one object. A failed ASSERT
// returns only from this helper, so the caller goes on with the next type.
template <typename T>
void expectRampFormsAgree (const char* typeName)
{
    for (auto inlining : { true, false })
    {
        BuiltInCompile c (rampProgram<T> (typeName), inlining);
        ASSERT_EQ (c.error(), "") << typeName;

        // Compiled code always takes the inlined form, with the optimisation passes or without.
        for (auto* comment : { "inline get()", "inline advance()", "Inlined sfloat::set" })
            EXPECT_TRUE (c.listing().contains (comment)) << typeName << " " << comment << (inlining ? " with Inlining" : "");

        auto scriptIndex = 0;

        for (auto& script : rampScripts())
        {
            // The variable outlives each script. Without clearing, the third script, which calls
            // set without prepare, would find the ten steps left by the second and ramp towards
            // 3.0 instead of jumping to it.
            std::memset (c.data ("s"), 0, sizeof (_ramp<T>));
            auto expected = runNative<T> (script);
            auto compiled = runCompiled<T> (c, script);

            for (size_t i = 0; i < script.size(); ++i)
            {
                // Compared as bits, because == would accept -0.0 for 0.0 and would reject two
                // identical NaNs.
                EXPECT_EQ (std::memcmp (&compiled.results[i], &expected.results[i], sizeof (double)), 0)
                    << typeName << " inlining " << inlining << " script " << scriptIndex << " step " << i << ": "
                    << compiled.results[i] << " != " << expected.results[i];
                EXPECT_EQ (compiled.states[i], expected.states[i]) << typeName << " inlining " << inlining << " script "
                                                                   << scriptIndex << " step " << i;
            }

            ++scriptIndex;
        }
    }
}
} // namespace

TEST (JitBuiltInObjects, SmoothedValuesHaveTheNativeLayout)
{
    // The sample argument only carries the type; its value is not used.
    auto expectLayout = [] (auto sample, const char* name, size_t size) {
        using R = decltype (sample);
        auto type = R::createComplexType (name);
        EXPECT_EQ (type->ownName(), name);
        EXPECT_EQ (type->byteSize(), size);
        EXPECT_TRUE (type->isExternallyDefined());

        const std::pair<const char*, size_t> members[] = {
            { "value", offsetof (R, value) },
            { "targetValue", offsetof (R, targetValue) },
            { "delta", offsetof (R, delta) },
            { "stepDivider", offsetof (R, stepDivider) },
            { "numSteps", offsetof (R, numSteps) },
            { "stepsToDo", offsetof (R, stepsToDo) },
        };

        for (auto& [member, offset] : members)
            EXPECT_EQ (type->getMemberOffset (member), offset) << name << "::" << member;

        // The layout rule of structs declared in source keeps them where they are.
        type->finaliseLayout();
        EXPECT_EQ (type->byteSize(), size);
        // stepsToDo is the last member, at 20 of 24 bytes or 36 of 40, so nothing follows it.
        EXPECT_EQ (type->getMemberOffset ("stepsToDo"), size - 4);

        FunctionClass::Ptr functions (type->getFunctionClass());
        ASSERT_EQ (functions->getNumFunctions(), 5);
        const char* inlined[] = { "set", "advance", "get" };

        for (int i = 0; i < functions->getNumFunctions(); ++i)
        {
            auto* f = functions->getFunction (i);
            auto isInlined = std::find_if (std::begin (inlined), std::end (inlined), [f] (const char* n) {
                                 return f->id.getIdentifier().toString() == n;
                             }) != std::end (inlined);
            EXPECT_NE (f->function, nullptr) << f->getSignature();
            // Checked in both directions: set, advance and get must have an inliner, while prepare
            // and reset must not and are reachable only through their native pointer.
            EXPECT_EQ (f->inliner != nullptr, isInlined) << f->getSignature();
        }
    };

    expectLayout (_ramp<float>(), "sfloat", 24);
    expectLayout (_ramp<double>(), "sdouble", 40);
    // Four doubles come before numSteps, 4 * 8 = 32; in the float version two floats come before
    // delta, 2 * 4 = 8.
    EXPECT_EQ (_ramp<double>::createComplexType ("sdouble")->getMemberOffset ("numSteps"), 32u);
    EXPECT_EQ (_ramp<float>::createComplexType ("sfloat")->getMemberOffset ("delta"), 8u);

    auto specs = PrepareSpecs::createComplexType();
    EXPECT_EQ (specs->byteSize(), 16u);
    EXPECT_EQ (specs->getMemberOffset ("numChannels"), 0u);
    EXPECT_EQ (specs->getMemberOffset ("blockSize"), 4u);
    EXPECT_EQ (specs->getMemberOffset ("sampleRate"), 8u);
    EXPECT_EQ (specs->getMemberTypeInfo ("sampleRate").getType(), Types::Double);
}

// Pins the native functions to literal numbers. The comparison tests use them as their reference,
// and without this both sides could agree on a wrong sequence.
TEST (JitBuiltInObjects, TheNativeSequencesAreTheDefinedOnes)
{
    // Takes the ramp by reference, so the caller can look at its state after the last step.
    auto advanceAll = [] (_ramp<float>& r, int n) {
        std::vector<float> values;

        for (int i = 0; i < n; ++i)
            values.push_back (_ramp<float>::advance (&r));

        return values;
    };

    _ramp<float> four;
    _ramp<float>::prepare (&four, 1000.0, 4.0);
    EXPECT_EQ (four.numSteps, 4);
    _ramp<float>::set (&four, 1.0f);
    // advance returns the value from before its step, so the sequence starts at 0.0 and reaches
    // 1.0 on the fifth call, where it stays. A delta of 0.25 is exact in binary, which allows an
    // exact comparison; the tenths below need a tolerance.
    EXPECT_EQ (advanceAll (four, 6), (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f }));

    _ramp<float> ten;
    _ramp<float>::prepare (&ten, 1000.0, 10.0);
    _ramp<float>::set (&ten, 1.0f);
    auto values = advanceAll (ten, 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (values[(size_t) i], i * 0.1f, 1.0e-6f);

    // The tenth call returned about 0.9, yet its step has already moved the value to 1.0 and used
    // up the count.
    EXPECT_EQ (ten.stepsToDo, 0);
    EXPECT_NEAR (ten.value, 1.0f, 1.0e-6f);

    _ramp<double> unprepared;
    // A mark that shows whether set touches the target. With no steps to take, set writes the
    // value directly and leaves targetValue at 0.5.
    unprepared.targetValue = 0.5;
    _ramp<double>::set (&unprepared, 3.0);
    EXPECT_EQ (_ramp<double>::get (&unprepared), 3.0);
    EXPECT_EQ (_ramp<double>::advance (&unprepared), 3.0);
    EXPECT_EQ (unprepared.targetValue, 0.5);
    EXPECT_EQ (unprepared.stepsToDo, 0);

    // A count that does not fit an int saturates; none at all means no smoothing.
    _ramp<float> odd;
    _ramp<float>::prepare (&odd, 0.0, 1.0);
    EXPECT_EQ (odd.numSteps, std::numeric_limits<int>::max());
    _ramp<float>::prepare (&odd, 0.0, 0.0);
    EXPECT_EQ (odd.numSteps, 0);
}

TEST (JitBuiltInObjects, InlinedAndCalledSmoothedValuesAreBitIdenticalToTheNatives)
{
    expectRampFormsAgree<float> ("sfloat");
    expectRampFormsAgree<double> ("sdouble");
}

TEST (JitBuiltInObjects, TheTypesAreKnownOnlyOnceRegistered)
{
    const juce::String code = "sdouble d;\nPrepareSpecs ps;\nTovelEvent e;\nsfloat f;\n"
                              "double f1() { return d.get() + ps.sampleRate; }\n";

    BuiltInCompile without (code, false, false);
    EXPECT_NE (without.error(), "");
    EXPECT_EQ (without.function ("f1").function, nullptr);

    BuiltInCompile with (code, false);
    ASSERT_EQ (with.error(), "");
    EXPECT_NE (with.function ("f1").function, nullptr);

    // Each type on its own, the chain too: unknown before, known after.
    for (auto* single : { "sdouble d;\ndouble f() { return d.get(); }", "sfloat s;\nfloat f() { return s.get(); }",
                          "PrepareSpecs ps;\nint f() { return ps.blockSize; }", "TovelEvent e;\nint f() { return e.getChannel(); }",
                          "struct A { int x = 1; void reset() { x = 2; } };\nusing C = container::chain<A>;\nC c;\nvoid f() { c.reset(); }" })
    {
        BuiltInCompile unknown (single, false, false);
        // The message has to start with a line, meaning the source itself was refused at a known
        // position.
        EXPECT_TRUE (unknown.error().startsWith ("Line ")) << single << ": " << unknown.error();
        BuiltInCompile known (single, false);
        EXPECT_EQ (known.error(), "") << single;
        EXPECT_NE (known.function ("f").function, nullptr) << single;
    }

    // Registering again keeps the types the compiler has.
    auto& handler = with.front->getNamespaceHandler();
    // Holds a reference to each type. If registering again replaced one, the old object would stay
    // alive, so its address could not be reused by the new one and make the pointers look equal.
    juce::ReferenceCountedArray<ComplexType> first;

    for (auto* name : { "sfloat", "sdouble", "PrepareSpecs", "TovelEvent" })
        first.add (handler.complexTypeNamed (NamespacedIdentifier (name)));

    auto* chain = handler.getVariadicTemplate (NamespacedIdentifier::fromString ("container::chain"));
    ASSERT_NE (chain, nullptr);
    XovaObjectDatabase::registerObjects (*with.front);
    EXPECT_EQ (handler.getVariadicTemplate (NamespacedIdentifier::fromString ("container::chain")), chain);
    auto index = 0;

    // The names must come in the same order as in the loop above, because the index pairs each
    // with its stored type.
    for (auto* name : { "sfloat", "sdouble", "PrepareSpecs", "TovelEvent" })
    {
        // Without this, two failed lookups would compare as null against null and pass.
        ASSERT_NE (first[index], nullptr) << name;
        EXPECT_EQ (handler.complexTypeNamed (NamespacedIdentifier (name)).get(), first[index]) << name;
        ++index;
    }
}

TEST (JitBuiltInObjects, CompiledCodeReadsPrepareSpecsAtTheNativeOffsets)
{
    BuiltInCompile c ("PrepareSpecs ps;\n"
                      "int channels() { return ps.numChannels; }\n"
                      "int blockSize() { return ps.blockSize; }\n"
                      "double rate() { return ps.sampleRate; }\n"
                      "void setBlock(int b) { ps.blockSize = b; }\n",
                      false);
    ASSERT_EQ (c.error(), "");

    // Three different values, so a read at the wrong offset gives a visibly wrong number.
    const PrepareSpecs specs { 2, 512, 44100.0 };
    std::memcpy (c.data ("ps"), &specs, sizeof (specs));
    EXPECT_EQ (c.function ("channels").call<int>(), 2);
    EXPECT_EQ (c.function ("blockSize").call<int>(), 512);
    EXPECT_EQ (c.function ("rate").call<double>(), 44100.0);

    c.function ("setBlock").call<void> (64);
    EXPECT_EQ (static_cast<const PrepareSpecs*> (c.data ("ps"))->blockSize, 64);
    // The write to blockSize must stop at its four bytes and leave the double next to it alone.
    EXPECT_EQ (static_cast<const PrepareSpecs*> (c.data ("ps"))->sampleRate, 44100.0);

    // A native record with more after the prefix is what the check accepts.
    struct WithVoiceIndex
    {
        int numChannels;
        int blockSize;
        double sampleRate;
        int* voiceIndex;
    };

    // Has the same names and types, but sampleRate comes first, so every offset differs from
    // PrepareSpecs except that of blockSize, which would land at 8 instead of 4.
    struct Reordered
    {
        double sampleRate;
        int blockSize;
        int numChannels;
    };

    static_assert (PrepareSpecs::isPrefixOf<WithVoiceIndex>());
    static_assert (! PrepareSpecs::isPrefixOf<Reordered>());
}

TEST (JitBuiltInObjects, EventAccessorsGiveTheNativeResultsInlinedAndCalled)
{
    // One call of a setter and the byte it must leave. Notes are limited to 127, and a negative
    // value lands there too: 200, 128 and -1 all give 127. Velocity and channel keep the low byte:
    // 300 is 256 + 44 and gives 44, 0x1ff gives 0xff. byteIndex also selects the native setter
    // further down, so it has to match the name: 1 for channel, 2 for note, 3 for velocity.
    struct SetterCase
    {
        const char* setter;
        int byteIndex;
        int value;
        int expectedByte;
    };

    // 0x80 and above is where a sign-extending read or a plain low-byte note store would differ.
    const SetterCase cases[] = {
        { "setNoteNumber", 2, 200, 127 },
        { "setNoteNumber", 2, 60, 60 },
        { "setNoteNumber", 2, 128, 127 },
        { "setNoteNumber", 2, 0x17f, 127 },
        { "setNoteNumber", 2, 0x17, 0x17 },
        { "setNoteNumber", 2, -1, 127 },
        { "setVelocity", 3, 300, 44 },
        { "setVelocity", 3, 200, 200 },
        { "setVelocity", 3, -1, 255 },
        { "setChannel", 1, 0xF0, 0xF0 },
        { "setChannel", 1, 0x1ff, 0xff },
        { "setChannel", 1, 16, 16 },
    };

    for (auto inlining : { true, false })
    {
        // Taken by reference because the getter check below recognises the first case by its
        // address; a copy would not match, and the getters would go untested.
        for (auto& sc : cases)
        {
            // Each case is compiled separately, since the setter's name and the constant value are
            // part of the source.
            const juce::String setter (sc.setter);
            BuiltInCompile c ("TovelEvent e;\n"
                              "int channel() { return e.getChannel(); }\n"
                              "int note() { return e.getNoteNumber(); }\n"
                              "int velocity() { return e.getVelocity(); }\n"
                              "void setVariable(int v) { e." +
                                  setter + "(v); }\nvoid setConstant() { e." + setter + "(" + juce::String (sc.value) + "); }\n",
                              inlining);
            ASSERT_EQ (c.error(), "") << sc.setter;
            auto* event = static_cast<juce::uint8*> (c.data ("e"));
            const auto context = setter + "(" + juce::String (sc.value) + ") inlining " + juce::String ((int) inlining);

            // The same value is passed once as a run-time argument and once as a literal in the
            // source, as a setter may be compiled differently when its argument is known.
            for (auto* form : { "setVariable", "setConstant" })
            {
                // Both events start with the same non-zero pattern, so a stray write to any of the
                // 16 bytes shows up in the comparison.
                std::memset (event, 0x5a, 16);
                juce::uint8 native[16];
                std::memset (native, 0x5a, 16);

                if (juce::String (form) == "setVariable")
                    c.function (form).call<void> (sc.value);
                else
                    c.function (form).call<void>();

                reinterpret_cast<void (*) (void*, int)> (sc.byteIndex == 1   ? nativePointer (EventWrapper::setChannel)
                                                         : sc.byteIndex == 2 ? nativePointer (EventWrapper::setNoteNumber)
                                                                             : nativePointer (EventWrapper::setVelocity)) (native, sc.value);

                // The expected byte is checked on its own, so an error shared by the compiled and
                // native setters is still caught.
                EXPECT_EQ (event[sc.byteIndex], sc.expectedByte) << context << " " << form;
                EXPECT_EQ (std::memcmp (event, native, 16), 0) << context << " " << form << ": nothing else changes";
            }

            // The getters read unsigned bytes, as the natives do.
            const auto getterBytes = &sc == std::begin (cases) ? std::vector<int> { 0, 0x7f, 0x80, 0xF0, 0xff } : std::vector<int>();

            // The list is empty for all cases but the first, as the getters do not depend on the
            // setter. The values lie on both sides of the sign bit: a signed read would turn 0x80
            // into -128.
            for (int byte : getterBytes)
            {
                std::memset (event, 0, 16);
                event[1] = event[2] = event[3] = (juce::uint8) byte;
                EXPECT_EQ (c.function ("channel").call<int>(), byte) << context;
                EXPECT_EQ (c.function ("note").call<int>(), byte) << context;
                EXPECT_EQ (c.function ("velocity").call<int>(), byte) << context;
                EXPECT_EQ (EventWrapper::getChannel (event), byte);
            }
        }
    }
}

TEST (JitBuiltInObjects, ASmoothedGainOverABlockGivesTheNativeSamples)
{
    constexpr int numSamples = 64;

    for (auto inlining : { true, false })
    {
        BuiltInCompile c ("sfloat g;\n"
                          "void prepare(double a, double b) { g.prepare(a, b); }\n"
                          "void setGain(float v) { g.set(v); }\n"
                          "void process(block b) { for (auto& s : b) { s *= g.advance(); } }\n",
                          inlining);
        ASSERT_EQ (c.error(), "");

        _ramp<float> native;
        _ramp<float>::prepare (&native, 1000.0, 24.0);
        c.function ("prepare").call<void> (1000.0, 24.0);

        // The 24-step ramp ends within the 64 samples, so each block covers the moving part and
        // the flat part after it. The second target starts from the state the first one left, on
        // both sides.
        for (auto target : { 0.8f, -0.3f })
        {
            _ramp<float>::set (&native, target);
            c.function ("setGain").call<void> (target);

            std::vector<float> samples ((size_t) numSamples, 1.5f);
            auto block = TypedValue::makeBlock (samples.data(), numSamples);
            // The block refers to the vector's memory, so the compiled loop scales the samples in
            // place.
            c.function ("process").call<void> (block.getDataPointer());

            for (int i = 0; i < numSamples; ++i)
            {
                // Advances the native ramp once per sample, as the compiled loop did. It has
                // caught up with the compiled one only after the last sample, which is why the
                // states are compared after this loop.
                const auto expected = 1.5f * _ramp<float>::advance (&native);
                EXPECT_EQ (std::memcmp (&samples[(size_t) i], &expected, sizeof (float)), 0)
                    << "inlining " << inlining << " sample " << i << ": " << samples[(size_t) i] << " != " << expected;
            }

            EXPECT_EQ (std::memcmp (c.data ("g"), &native, sizeof (native)), 0) << "inlining " << inlining;
        }
    }
}
