#pragma once

#include "jit/CallingConvention.h"
#include "jit/Inliner.h"
#include "jit/Symbol.h"

namespace xova::jit
{

/** The description of one callable function: compiled from the source, native in the engine, or
    made by the compiler for a complex type. A value type copied field by field; the inliner is
    shared. A new description has empty texts and name, no pointers, the dynamic return type, no
    template parameters, no arguments and no inliner. [the compiling thread] May allocate. */
struct FunctionInfo
{
    /** Appends an argument named as the child of the function's name. */
    void addArgument (const juce::Identifier& name, const TypeDescriptor& type);

    /** True when the counts are equal and every argument declared void or dynamic, or equal to
        the given type (qualifiers ignored), matches. */
    bool matchesArgumentTypes (const juce::Array<TypeDescriptor>& types) const;

    /** True when the return type and the arguments match the plain descriptors of the given
        identifiers. */
    bool matchesSignature (Types::ID returnTypeId, const juce::Array<Types::ID>& argumentTypeIds) const;

    /** The text "<return type> <name><template parameters>(<arguments>)": template parameters
        in angle brackets when there are some, each argument as its type and its name (entry i
        of parameterNames when it is not empty, else the argument's full name). */
    juce::String getSignature (const juce::StringArray& parameterNames = {}) const;

    /** The machine signature in the convention: the object pointer first when there is one,
        then the arguments; false (and the builder untouched) when a type has no machine form. */
    /** leadingObject: the function of a struct takes its object's address first. */
    bool fillSignature (asmjit::FuncSignatureBuilder& signature, CallingConvention convention, bool leadingObject = false) const;

    /** The inliner's answer to the request, or "Can't inline" when there is none. */
    juce::Result inlineFunction (InlineData* data) const;

    /** Calls the code with the native convention, the object first when there is one; without
        code it does nothing and returns 0 of the return type (0, 0.0f, 0.0, null). */
    template <typename ReturnType, typename... Args>
    ReturnType call (Args... args) const
    {
        if (function == nullptr)
            return ReturnType();

        if (objectPtr != nullptr)
            return reinterpret_cast<ReturnType (*) (void*, Args...)> (function) (objectPtr, args...);

        return reinterpret_cast<ReturnType (*) (Args...)> (function) (args...);
    }

    juce::String description;
    NamespacedIdentifier id;

    /** When set, the native function receives it as a hidden first argument. */
    void* objectPtr = nullptr;

    /** The native or compiled code, null until known. */
    void* function = nullptr;

    /** For compiled code that takes a stack limit (see AsmCodeGenerator::needsStackGuard): the
        body behind its entry, which takes the limit as one more, last argument; null otherwise. */
    void* guardedBody = nullptr;

    TypeDescriptor returnType;
    juce::Array<TemplateParameter> templateParameters;
    juce::Array<Symbol> args;

    /** A further text, empty unless the registration sets one. */
    juce::String label;

    Inliner::Ptr inliner;
};

} // namespace xova::jit
