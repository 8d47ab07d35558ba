/*
 * Checks how scripting API objects register native methods, find them by name, call them, store
 * constants and answer once their target is gone. Small subclasses of ConstScriptingObject fill
 * one table per argument count through addMethod0 to addMethod5. A call then takes two steps:
 * getIndexAndNumArgs turns a name into a slot index and an argument count, and callFunction uses
 * that pair to run the wrapper. callByName joins both steps for the tests that care about results,
 * while the table tests use the pair directly.
 */
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/AllocationGuard.h"
#include "support/TestMainController.h"

#include <optional>
#include <utility>

using namespace velmora::test;
using namespace tovel;

namespace
{
// Registration and lookup both build their names here, so they can't drift apart: 7 gives "m7".
juce::Identifier methodName (int i)
{
    return juce::Identifier ("m" + juce::String (i));
}

/** Registers 49 zero-argument methods m0 .. m48; each remembers that it was called. */
struct FullTable : public ConstScriptingObject
{
    // One more than a table holds, so the last registration has to be turned away.
    static constexpr int numRegistered = ApiClass::numSlots + 1;

    FullTable() : ConstScriptingObject (nullptr, 0) { registerAll (std::make_integer_sequence<int, numRegistered>()); }

    juce::Identifier getObjectName() const override { return "FullTable"; }

    // The fold over the comma operator runs from left to right, so m0 is registered first and
    // lands in slot 0, and m48 comes last and finds the table full.
    template <int... i>
    void registerAll (std::integer_sequence<int, i...>)
    {
        (addMethod0 (methodName (i), &method<i>), ...);
    }

    // A plain function pointer carries no state, so the number is part of the template and each i
    // has its own function. The cast is valid because these functions are registered only by
    // FullTable itself.
    template <int i>
    static juce::var method (ApiClass& self)
    {
        static_cast<FullTable&> (self).lastCalled = i;
        return i;
    }

    // -1 stands for "nothing called", as no registered method has that number.
    int lastCalled = -1;
};
} // namespace

TEST (ApiTables, FortyEightMethodsPerTableAndTheFortyNinthIsDropped)
{
    FullTable t;

    for (int i = 0; i < ApiClass::numSlots; ++i)
    {
        const auto slot = t.getIndexAndNumArgs (methodName (i));
        ASSERT_EQ (slot, (ApiClass::MethodSlot { i, 0 })) << i;

        // A null argument pointer will do here because a zero-argument method reads none. The
        // returned number and lastCalled together show that slot i ran method i.
        EXPECT_EQ ((int) t.callFunction (slot.index, nullptr, slot.numArgs), i);
        EXPECT_EQ (t.lastCalled, i);
    }

    EXPECT_EQ (t.getIndexAndNumArgs (methodName (48)), (ApiClass::MethodSlot { -1, -1 }));
    EXPECT_FALSE (t.getIndexAndNumArgs (methodName (48)).isValid());
}

TEST (ApiTables, CallsOutsideTheTablesReturnVoidAndCallNothing)
{
    FullTable t;
    // One value more than maxArguments, all of them void.
    const juce::var args[ApiClass::maxArguments + 1];

    struct Case
    {
        int index, numArgs;
    };

    // Index 48 is one past the table; a count of -1 is what a failed lookup leaves behind.
    for (const auto& c : { Case { 48, 0 }, Case { -1, 0 }, Case { 0, 6 }, Case { 0, -1 }, Case { -1, -1 }, Case { 3, 1 } })
    {
        t.lastCalled = -1;
        EXPECT_TRUE (t.callFunction (c.index, args, c.numArgs).isVoid()) << c.index << ", " << c.numArgs;
        EXPECT_EQ (t.lastCalled, -1) << c.index << ", " << c.numArgs;
    }
}

namespace
{
// Places the same names at different slots of different tables, so that the lookup's search order
// can be seen. The f and g entries only push the others to the wanted slots.
struct Overloads : public ConstScriptingObject
{
    Overloads() : ConstScriptingObject (nullptr, 0)
    {
        addMethod0 ("f0", &nothing0);
        addMethod0 ("f1", &nothing0);
        addMethod0 ("f2", &nothing0);
        addMethod0 ("name", &nothing0); // slot 3 of the zero-argument table

        addMethod1 ("same", &nothing1);  // slot 0 of the one-argument table
        addMethod1 ("f3", &nothing1);    // slot 1
        addMethod1 ("equal", &nothing1); // slot 2

        addMethod2 ("g0", &nothing2);
        addMethod2 ("name", &nothing2);  // slot 1 of the two-argument table
        addMethod2 ("equal", &nothing2); // slot 2
        addMethod2 ("same", &nothing2);  // slot 3

        // An empty name and a null function: neither entry may be found by a lookup later.
        addMethod0 ({}, &nothing0);
        addMethod1 ("noWrapper", nullptr);
    }

    juce::Identifier getObjectName() const override { return "Overloads"; }

    static juce::var nothing0 (ApiClass&) { return {}; }
    static juce::var nothing1 (ApiClass&, const juce::var&) { return {}; }
    static juce::var nothing2 (ApiClass&, const juce::var&, const juce::var&) { return {}; }
};
} // namespace

TEST (ApiTables, LookupTakesTheLowestSlotBeforeTheSmallerArgumentCount)
{
    Overloads o;

    struct Case
    {
        const char* name;
        ApiClass::MethodSlot expected;
    };

    // "name" sits in slot 3 without arguments and in slot 1 with two, and slot 1 wins although it
    // takes more arguments. "equal" is in slot 2 of two tables, so the smaller count decides.
    // "same" is in slot 0 with one argument and in slot 3 with two, giving { 0, 1 }.
    for (const auto& c : { Case { "name", { 1, 2 } }, Case { "equal", { 2, 1 } }, Case { "same", { 0, 1 } }, Case { "noWrapper", { -1, -1 } } })
        EXPECT_EQ (o.getIndexAndNumArgs (c.name), c.expected) << c.name;

    // Free slots keep an empty name: looking up an empty name must not land on one.
    EXPECT_EQ (o.getIndexAndNumArgs ({}), (ApiClass::MethodSlot { -1, -1 }));
}

namespace
{
/** A class whose methods are plain member functions, wrapped with ApiClass::wrap. */
struct Calculator : public ConstScriptingObject
{
    Calculator() : ConstScriptingObject (nullptr, 0)
    {
        // The member function is a template argument of wrap, so each wrapper is an ordinary
        // function that fits the tables without stored state. The six methods cover every count
        // from 0 to 5.
        addMethod0 ("reset", wrap<&Calculator::reset>);
        addMethod1 ("describe", wrap<&Calculator::describe>);
        addMethod2 ("add", wrap<&Calculator::add>);
        addMethod3 ("pick", wrap<&Calculator::pick>);
        addMethod4 ("sum4", wrap<&Calculator::sum4>);
        addMethod5 ("join", wrap<&Calculator::join>);
    }

    juce::Identifier getObjectName() const override { return "Calculator"; }

    void reset() { ++resets; }
    // Takes the var itself instead of a converted type, so a void argument can still be told from
    // an empty string.
    juce::String describe (const juce::var& v) const { return v.isVoid() ? "void" : v.toString(); }
    double add (double a, double b) const { return a + b; }
    juce::String pick (bool first, const juce::String& a, const juce::String& b) const { return first ? a : b; }
    int sum4 (int a, int b, int c, int d) const { return a + b + c + d; }
    // Every parameter has a different type, so one result string shows all five conversions.
    juce::String join (const juce::String& a, int b, float c, bool d, juce::int64 e) const { return a + "|" + juce::String (b) + "|" + juce::String (c) + "|" + (d ? "yes" : "no") + "|" + juce::String (e); }

    int resets = 0;
};

// The list may hold at most maxArguments values, the size of the array they are copied into. The
// count passed on comes from the slot and not from the list, so arguments left out arrive as void
// vars. An unknown name gives { -1, -1 }, which callFunction answers with void.
juce::var callByName (ApiClass& c, const char* name, std::initializer_list<juce::var> args)
{
    juce::var values[ApiClass::maxArguments];
    int n = 0;

    for (const auto& a : args)
        values[n++] = a;

    const auto slot = c.getIndexAndNumArgs (name);
    return c.callFunction (slot.index, values, slot.numArgs);
}
} // namespace

TEST (ApiCalls, WrappersConvertArgumentsAndResultsAsTheToolkitDoes)
{
    Calculator c;

    auto r = callByName (c, "reset", {});
    EXPECT_TRUE (r.isUndefined()) << "a method without a result gives undefined, not void";
    EXPECT_EQ (c.resets, 1);

    EXPECT_EQ (callByName (c, "describe", { juce::var() }).toString(), "void") << "a var argument passes unchanged";
    // The string "2.25" is converted to a double by the wrapper, so the sum is 3.75.
    EXPECT_EQ ((double) callByName (c, "add", { 1.5, "2.25" }), 3.75);
    EXPECT_EQ (callByName (c, "pick", { false, "a", "b" }).toString(), "b");
    EXPECT_EQ ((int) callByName (c, "sum4", { 1, 2, 3, 4 }), 10);
    // 1 << 40 needs more than 32 bits, so a wrapper that narrowed the last argument to int would
    // change the text.
    EXPECT_EQ (callByName (c, "join", { "x", 2, 0.5, true, (juce::int64) 1 << 40 }).toString(), "x|2|0.5|yes|1099511627776");

    // Arguments are neither counted nor type-tested: what is missing reads as the default.
    EXPECT_EQ ((double) callByName (c, "add", { 1.0 }), 1.0);
    EXPECT_EQ (callByName (c, "join", {}).toString(), "|0|0|no|0");
    // The text, the void var and the array each convert to 0, which leaves only the 4.
    EXPECT_EQ ((int) callByName (c, "sum4", { "not a number", juce::var(), juce::Array<juce::var>(), 4 }), 4);
}

TEST (ApiCalls, ADispatchAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    Calculator c;
    // The lookup and the arguments are prepared before the guard starts, because making an
    // Identifier from text may allocate and isn't part of a dispatch.
    const auto slot = c.getIndexAndNumArgs ("add");
    const juce::var args[] = { 1.0, 2.0 };
    double total = 0.0;

    AllocationGuard guard;

    for (int i = 0; i < 100; ++i)
        total += (double) c.callFunction (slot.index, args, slot.numArgs);

    EXPECT_EQ (guard.getNumAllocations(), 0);
    // 100 calls of 1.0 + 2.0 give 300, which proves that the measured loop really reached the
    // method.
    EXPECT_EQ (total, 300.0);
}

TEST (ApiClass, ListsItsMethodNamesSorted)
{
    Calculator c;
    juce::Array<juce::Identifier> names { "kept" };
    // The methods were registered as reset, describe, add, pick, sum4, join, one in each table, so
    // the expected order can't come from registration or argument count.
    c.listMethodNames (names);

    EXPECT_EQ (names, juce::Array<juce::Identifier> ({ "kept", "add", "describe", "join", "pick", "reset", "sum4" })) << "names already in the list stay in front";
}

//==============================================================================
namespace
{
struct WithConstants : public ConstScriptingObject
{
    explicit WithConstants (int numConstants) : ConstScriptingObject (nullptr, numConstants) {}
    juce::Identifier getObjectName() const override { return "WithConstants"; }
};

/** The allocations made while a class with that many constants is built. */
int64_t allocationsToBuild (int numConstants)
{
    std::optional<WithConstants> c;
    AllocationGuard guard;
    c.emplace (numConstants);
    return guard.getNumAllocations();
}
} // namespace

TEST (ApiConstants, EightLiveInsideTheObjectANinthTakesOneBlock)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // The object's read-write lock reserves its reader list when it is made, so the constants
    // are measured against a class without any.
    const auto base = allocationsToBuild (0);

    EXPECT_EQ (allocationsToBuild (1), base);
    EXPECT_EQ (allocationsToBuild (ApiClass::numInlineConstants), base);
    EXPECT_EQ (allocationsToBuild (ApiClass::numInlineConstants + 1), base + 1);
    // 100 constants cost the same single block as the first count that doesn't fit inline, so the
    // storage is sized once from the count and doesn't grow step by step.
    EXPECT_EQ (allocationsToBuild (100), base + 1);
}

TEST (ApiConstants, RegistrationBeyondTheCountIsIgnoredAndTheFirstStay)
{
    // The first count fits inside the object and the second needs the separate block, so both
    // kinds of storage go through the same checks.
    for (const int count : { 2, ApiClass::numInlineConstants + 2 })
    {
        WithConstants c (count);

        // Runs one step too far on purpose. With a count of 2 it offers C0 = 0, C1 = 10 and C2 =
        // 20, and C2 must be dropped without overwriting an earlier entry.
        for (int i = 0; i <= count; ++i)
            c.addConstant (juce::Identifier ("C" + juce::String (i)), i * 10);

        EXPECT_EQ (c.getNumConstants(), count);

        for (int i = 0; i < count; ++i)
        {
            const juce::Identifier name ("C" + juce::String (i));
            EXPECT_EQ (c.getConstantIndex (name), i);
            EXPECT_EQ ((int) c.getConstantValue (i), i * 10);
        }

        EXPECT_EQ (c.getConstantIndex (juce::Identifier ("C" + juce::String (count))), -1);
        EXPECT_TRUE (c.getConstantValue (count).isVoid());
        // -1 is what a failed getConstantIndex returns, so passing it straight on gives void.
        EXPECT_TRUE (c.getConstantValue (-1).isVoid());
    }
}

TEST (ApiConstants, ListsOnlyTheEntriesThatWereSet)
{
    WithConstants c (3);
    c.addConstant ("First", 1);
    // The nameless constant takes up no entry: "Second" goes to index 1 and index 2 stays unset.
    // Otherwise "two" would be found at index 2 below.
    c.addConstant ({}, 2);
    c.addConstant ("Second", "two");

    juce::Array<juce::Identifier> names;
    c.listConstantNames (names);

    EXPECT_EQ (names, juce::Array<juce::Identifier> ({ "First", "Second" }));
    EXPECT_TRUE (c.getConstantValue (2).isVoid()) << "an unset entry holds void";
    // Entry 2 is still free, yet an empty name must not match it.
    EXPECT_EQ (c.getConstantIndex ({}), -1);
}

//==============================================================================
namespace
{
/** A handle on a module, as the module handles are: a weak reference checked on every call. */
struct ModuleHandle : public ConstScriptingObject
{
    explicit ModuleHandle (Processor* target) : ConstScriptingObject (target, 0), module (target)
    {
        addMethod1 ("getAttribute", wrap<&ModuleHandle::getAttribute>);
        addMethod0 ("getId", wrap<&ModuleHandle::getId>);
    }

    juce::Identifier getObjectName() const override { return "ModuleHandle"; }
    // Both answers come from the weak reference, which turns null when the processor is deleted,
    // so they need no notice from the processor.
    bool objectDeleted() const override { return module.get() == nullptr; }
    bool objectExists() const override { return module.get() != nullptr; }

    // The check has to come before module is used, because the reference may be null by then. The
    // fallback is the neutral value of the return type.
    double getAttribute (int index) const { return checkTargetValid() ? module->getAttribute (index) : 0.0; }
    juce::String getId() const { return checkTargetValid() ? module->getId() : juce::String(); }

    // Doesn't own the processor or keep it alive.
    juce::WeakReference<Processor> module;
};
} // namespace

TEST (ScriptObjects, CallsOnAVanishedTargetGiveTheNeutralValue)
{
    TestMainController mc;
    // Held by a unique_ptr so that the test can delete the processor while the handle lives on.
    auto script = std::make_unique<JavascriptMidiProcessor> (&mc, "Script");
    script->getScriptingContent()->addComponent<ScriptingApi::Content::ScriptSlider> ("Knob", 0, 0);
    // 0.5 is exact in both float and double, so the value can be compared for equality after the
    // conversion.
    script->setAttribute (0, 0.5f, juce::dontSendNotification);

    ModuleHandle handle (script.get());
    EXPECT_EQ (handle.getProcessor(), script.get());
    // The cast matters because a base class pointer can have a different address from the object's
    // own pointer.
    EXPECT_EQ (handle.getScriptProcessor(), static_cast<ProcessorWithScriptingContent*> (script.get()));
    EXPECT_TRUE (handle.checkTargetValid());
    EXPECT_EQ ((double) callByName (handle, "getAttribute", { 0 }), 0.5);
    EXPECT_EQ (callByName (handle, "getId", {}).toString(), "Script");

    script.reset();

    EXPECT_FALSE (handle.checkTargetValid());
    EXPECT_EQ (handle.getProcessor(), nullptr);
    EXPECT_EQ (handle.getScriptProcessor(), nullptr) << "no dangling pointer to the deleted processor's content";
    // The name is still found, since the method tables belong to the handle and not to the deleted
    // processor. The 0.0 therefore comes from getAttribute's own check, not from a failed lookup.
    EXPECT_EQ ((double) callByName (handle, "getAttribute", { 0 }), 0.0);
    EXPECT_EQ (callByName (handle, "getId", {}).toString(), "");
}
