#pragma once

#include "core/EngineCapacities.h"
#include "tools/DebugableObjectBase.h"

#include <memory>
#include <type_traits>

namespace tovel
{

/** The method and constant tables of a native class that scripts call by name.

    A class registers its methods in its constructor, one table per argument count (0 to 5), 48
    slots each; the interpreter looks a name up once, when it parses `Object.method(args)`, and
    from then on the call is one indexed jump through callFunction. Constants are a table of
    named values whose size the constructor fixes: up to 8 live inside the object, more take one
    heap block at construction.

    Invariants: the tables are written only while the class is being constructed and never
    change afterwards, so lookups and calls read them without locks from any thread. A
    registration beyond a table's capacity is dropped and leaves the first entries as they were.
    callFunction allocates nothing of its own.
*/
class ApiClass : public juce::ReferenceCountedObject,
                 public DebugableObjectBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ApiClass>;

    static constexpr int numSlots = EngineCapacities::apiMethodSlots;
    static constexpr int maxArguments = EngineCapacities::apiMaxArguments;
    static constexpr int numInlineConstants = EngineCapacities::apiInlineConstants;

    /** The wrappers: static functions that cast the object to its class, convert the arguments
        and return the method's result (undefined for a method without one). A wrapper may throw
        a juce::String, which the interpreter turns into a script error at the call. */
    using call0 = juce::var (*) (ApiClass&);
    using call1 = juce::var (*) (ApiClass&, const juce::var&);
    using call2 = juce::var (*) (ApiClass&, const juce::var&, const juce::var&);
    using call3 = juce::var (*) (ApiClass&, const juce::var&, const juce::var&, const juce::var&);
    using call4 = juce::var (*) (ApiClass&, const juce::var&, const juce::var&, const juce::var&, const juce::var&);
    using call5 = juce::var (*) (ApiClass&, const juce::var&, const juce::var&, const juce::var&, const juce::var&, const juce::var&);

    /** Where a method name was found: its slot and its table's argument count, or -1 and -1. */
    struct MethodSlot
    {
        int index = -1;
        int numArgs = -1;

        bool isValid() const noexcept { return index >= 0; }
        bool operator== (const MethodSlot& other) const noexcept { return index == other.index && numArgs == other.numArgs; }
    };

    /** [any non-audio thread] Makes the constant table with that many entries (a negative count
        counts as 0), each with an empty name and a void value. Allocates once for more than 8. */
    explicit ApiClass (int numConstants);
    ~ApiClass() override;

    /** True when the class's methods may be called from the audio thread although they would
        allocate (the console, which prints through a lock-free queue). */
    virtual bool allowsIllegalCallsOnAudioThread() const { return false; }

    /** The object name. */
    juce::String getDisplayName() const override { return getObjectName().toString(); }
    juce::String getValueText() const override { return {}; }

    /** The value of the constant at the index; void outside the table. [any thread, wait-free] */
    juce::var getConstantValue (int index) const override;

    /** Appends every registered method name (a name registered twice appears twice), sorted by
        name. May allocate. */
    void listMethodNames (juce::Array<juce::Identifier>& names) const override;

    /** Appends the names of the constants that were set, in table order. May allocate. */
    void listConstantNames (juce::Array<juce::Identifier>& names) const override;

    //==============================================================================
    /** [while constructing] Sets the first constant entry without a name; ignored when every
        entry is taken or the name is empty. */
    void addConstant (const juce::Identifier& name, const juce::var& value);

    /** The entry index of the constant, or -1. [any thread, wait-free] */
    int getConstantIndex (const juce::Identifier& name) const noexcept;

    int getNumConstants() const noexcept { return numConstants; }

    /** [while constructing] Puts the method into the first free slot of the table for its
        argument count; ignored when the table is full, the name is empty or the wrapper null. */
    void addMethod0 (const juce::Identifier& name, call0 wrapper) noexcept { addMethod (0, name, reinterpret_cast<AnyCall> (wrapper)); }
    void addMethod1 (const juce::Identifier& name, call1 wrapper) noexcept { addMethod (1, name, reinterpret_cast<AnyCall> (wrapper)); }
    void addMethod2 (const juce::Identifier& name, call2 wrapper) noexcept { addMethod (2, name, reinterpret_cast<AnyCall> (wrapper)); }
    void addMethod3 (const juce::Identifier& name, call3 wrapper) noexcept { addMethod (3, name, reinterpret_cast<AnyCall> (wrapper)); }
    void addMethod4 (const juce::Identifier& name, call4 wrapper) noexcept { addMethod (4, name, reinterpret_cast<AnyCall> (wrapper)); }
    void addMethod5 (const juce::Identifier& name, call5 wrapper) noexcept { addMethod (5, name, reinterpret_cast<AnyCall> (wrapper)); }

    /** Finds a method by name (identity of the pooled identifier): slot 0 of the tables for 0 to
        5 arguments, then slot 1, and so on, so the lowest slot wins before the smaller argument
        count. [any thread, wait-free; the parser calls it once per call site] */
    MethodSlot getIndexAndNumArgs (const juce::Identifier& name) const noexcept;

    /** Calls the wrapper in slot index of the table for numArgs arguments with args[0] ..
        args[numArgs - 1]. An index outside 0 .. 47, a count outside 0 .. 5 or a free slot give
        void without calling anything. [thread of the calling script callback; allocates
        nothing beyond what the method does] */
    juce::var callFunction (int index, const juce::var* args, int numArgs);

    /** The lock that a script's lock statements enter; the tables never take it. */
    juce::ReadWriteLock& getApiLock() noexcept { return apiLock; }

private:
    using AnyCall = void (*)();

    struct Constant
    {
        juce::Identifier name;
        juce::var value;
    };

    void addMethod (int numArgs, const juce::Identifier& name, AnyCall wrapper) noexcept;

    template <typename T>
    static decltype (auto) fromVar (const juce::var& v)
    {
        using Plain = std::decay_t<T>;

        if constexpr (std::is_same_v<Plain, juce::var>)
            return (v);
        else if constexpr (std::is_same_v<Plain, juce::String>)
            return v.toString();
        else
            return static_cast<Plain> (v);
    }

    template <typename>
    using VarArg = const juce::var&;

    template <auto method, typename Object, typename Result, typename... Args>
    struct MemberCall
    {
        static_assert (sizeof...(Args) <= maxArguments, "a script method takes at most five arguments");

        static juce::var call (ApiClass& self, VarArg<Args>... args)
        {
            auto& object = static_cast<Object&> (self);

            if constexpr (std::is_void_v<Result>)
            {
                (object.*method) (fromVar<Args> (args)...);
                return juce::var::undefined();
            }
            else
            {
                return juce::var ((object.*method) (fromVar<Args> (args)...));
            }
        }
    };

    template <auto method, typename MethodType = decltype (method)>
    struct Wrapper;

    template <auto method, typename Object, typename Result, typename... Args>
    struct Wrapper<method, Result (Object::*) (Args...)> : MemberCall<method, Object, Result, Args...>
    {
    };

    template <auto method, typename Object, typename Result, typename... Args>
    struct Wrapper<method, Result (Object::*) (Args...) const> : MemberCall<method, Object, Result, Args...>
    {
    };

public:
    //==============================================================================
    /** The wrapper of a member function of a class derived from ApiClass, for addMethodN with N
        its parameter count:

            addMethod2 ("setAttribute", wrap<&ModuleHandle::setAttribute>);

        Arguments convert with the toolkit's var conversions (int, int64, float, double, bool,
        String; a var parameter takes the value as it is), so a missing or mistyped argument
        reads as 0, false or an empty text. */
    template <auto method>
    static constexpr auto wrap = &Wrapper<method>::call;

private:
    juce::ReadWriteLock apiLock;

    juce::Identifier ids[maxArguments + 1][numSlots];
    AnyCall functions[maxArguments + 1][numSlots] = {};

    const int numConstants;
    Constant inlineConstants[numInlineConstants];
    std::unique_ptr<Constant[]> heapConstants;
    Constant* constants;

    JUCE_DECLARE_NON_COPYABLE (ApiClass)
};

} // namespace tovel
