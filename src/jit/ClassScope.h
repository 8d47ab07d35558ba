#pragma once

#include "jit/ComplexType.h"
#include "jit/RootClassData.h"
#include "tools/ManualDebugObject.h"

#include <memory>

namespace xova::jit
{

class NamespaceHandler;

/** The scope of a class. One created directly under the global scope is the root of a compiled
    class: it records itself at the global scope, owns the machine-code runtime that receives the
    class's compiled functions and the class data (RootClassData). A class scope with a name is
    always of kind 1; one that belongs to a struct type refers to it. [the compiling thread] */
class ClassScope : public BaseScope
{
public:
    /** type: the struct type the scope belongs to (null for the top class); handler: the names
        of the compiler that compiles the class (may be null; the scope outlives it as part of a
        compiled object and sees it gone then). */
    ClassScope (BaseScope* parent, const NamespacedIdentifier& id, ComplexType* type = nullptr,
                NamespaceHandler* handler = nullptr);
    ~ClassScope() override;

    /** The class data; null unless the scope is directly under the global scope. */
    RootClassData* getRootData() const noexcept { return rootData.get(); }

    /** True when the scope owns a machine-code runtime. */
    bool hasRuntime() const noexcept { return runtime != nullptr; }

    /** The runtime that holds the class's machine code; null below the root class scope. */
    asmjit::JitRuntime* getRuntime() const noexcept;

    NamespaceHandler* getNamespaceHandler() const noexcept { return handler.get(); }

    void setStructType (ComplexType* type) { structType = type; }
    ComplexType* getStructType() const noexcept { return structType.get(); }

    /** The help of the buffer API ("Buffer": create, getAudioFile, getTableData) that the
        language playground lists; the compiler itself does not use it. */
    class BufferDummy : public tovel::ManualDebugObject
    {
    public:
        BufferDummy();

        int getKindNumber() const override { return 9001; }

        /** The call and description of one of the three functions, or null for another name. */
        tovel::DebugInformationBase::Ptr createHelpEntry (const juce::Identifier& name) const;

        /** The entry of a basic type of the language (category "Basic Type"). */
        static tovel::DebugInformationBase::Ptr createBasicTypeEntry (const juce::String& name, const juce::String& description,
                                                                      Types::ID type);
    };

private:
    struct Runtime;

    // Released in the reverse order: the type, the class data, then the runtime.
    std::unique_ptr<Runtime> runtime;
    RootClassData::Ptr rootData;
    juce::WeakReference<ComplexType> structType;
    juce::WeakReference<NamespaceHandler> handler;
};

// Least form until the registers are built.
/** A scope that holds the assembly registers of its symbols. */
class RegisterScope : public BaseScope
{
public:
    RegisterScope (BaseScope* parent, const NamespacedIdentifier& id) : BaseScope (id, parent) {}
};

// Least form until the function bodies are compiled.
/** The scope of one function body; always of kind 2, however deep it is nested. */
class FunctionScope : public RegisterScope
{
public:
    FunctionScope (BaseScope* parent, const NamespacedIdentifier& id) : RegisterScope (parent, id) { scopeType = Function; }

    /** Audio threads run on small stacks: a body's local objects, and the copies of the
        objects it passes by value, stay within this. */
    static constexpr size_t maxLocalObjectBytes = 65536;

    /** The bytes of the local objects defined in the body so far. */
    size_t localObjectBytes = 0;

    /** Set while a struct's function body is checked when it changes the object it works on. */
    bool writesObject = false;
};

} // namespace xova::jit
