#pragma once

#include "jit/TemplateParameter.h"

#include <asmjit/x86.h>

#include <functional>

namespace xova::jit
{

/** What a caller hands an inliner: the request of one call. The kinds say on which level the
    call is to be replaced. [the compiling thread] */
struct InlineData
{
    virtual ~InlineData() = default;

    /** True when the call is to be replaced in the syntax tree. */
    virtual bool isHighlevel() const = 0;

    /** The call's template parameters. */
    juce::Array<TemplateParameter> templateParameters;
};

namespace Operations
{
class Statement;
}

/** A request to replace a call in the syntax tree: the call node (its object is child 0 when
    it has one) and the scope it stands in. */
struct SyntaxTreeInlineData : public InlineData
{
    bool isHighlevel() const override { return true; }

    NamespacedIdentifier scopeId;
    Operations::Statement* call = nullptr;

    /** The node that took the call's place, if any; its parent holds it. */
    Operations::Statement* replacement = nullptr;
};

class AsmCodeGenerator;
struct AssemblyRegister;
class BaseScope;
struct FunctionInfo;

/** A request to emit the instructions of a call in place of the call: the generator emitting
    the function, the register of the result and those of the object and arguments, in order. */
struct AsmInlineData : public InlineData
{
    bool isHighlevel() const override { return false; }

    AsmCodeGenerator* generator = nullptr;
    AssemblyRegister* target = nullptr;
    juce::Array<AssemblyRegister*> arguments;

    /** The address of the call's object (a member call) or of the assigned object; the value's
        type and its address for an assignment of an object. */
    asmjit::x86::Gp object, valueAddress;
    TypeDescriptor valueType;

    /** The type of the object a member call is made on, and the scope the call stands in. */
    TypeDescriptor objectType;
    BaseScope* scope = nullptr;
};

/** A request for the return type of a call whose result type depends on its template
    arguments: the type of the call's object, and the description whose return type is set. */
struct ReturnTypeInlineData : public InlineData
{
    bool isHighlevel() const override { return true; }

    TypeDescriptor objectType;
    FunctionInfo* function = nullptr;
};

/** Replacement code a function description brings along: a call of the function may be
    replaced in the syntax tree (the high-level function) or by emitted instructions (the
    assembly function), and the return-type function answers calls whose result type depends
    on the arguments. Shared by reference count among the overloads it is attached to.
    [the compiling thread] */
struct Inliner : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<Inliner>;
    using Func = std::function<juce::Result (InlineData*)>;

    Inliner (const NamespacedIdentifier& functionId, const Func& asmFunction, const Func& highLevelFunction)
        : functionId (functionId), asmInliner (asmFunction), highLevelInliner (highLevelFunction) {}

    /** An inliner that works on the syntax tree only: an assembly request fails with "must be
        inlined on higher level". */
    static Inliner* createHighLevelInliner (const NamespacedIdentifier& functionId, const Func& highLevelFunction);

    /** A return-type request goes to the return-type function, a high-level one to the
        high-level function, any other to the assembly function; with none to serve the request,
        "Can't inline function". */
    juce::Result process (InlineData* data) const;

    NamespacedIdentifier functionId;
    Func asmInliner;
    Func highLevelInliner;
    Func returnTypeFunction;
};

} // namespace xova::jit
