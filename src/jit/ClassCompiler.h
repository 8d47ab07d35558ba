#pragma once

#include "jit/BaseCompiler.h"
#include "jit/NamespaceHandler.h"

#include <memory>

namespace xova::jit
{

class NamespaceHandler;

/** What one compile gives: the class scope under the global scope, which owns the class data,
    the compiled functions and the machine code. Shared by reference count: entry addresses
    taken from it stay valid while it lives. [the compiling thread] Built there; its code runs
    on any thread. */
class JitCompiledFunctionClass : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<JitCompiledFunctionClass>;

    JitCompiledFunctionClass (BaseScope* parentScope, const NamespacedIdentifier& classId, NamespaceHandler* handler);
    ~JitCompiledFunctionClass() override;

    ClassScope& getClassScope() const noexcept { return *ownScope; }

    /** Null only when the class scope is not directly under the global scope. */
    RootClassData* getRootData() const noexcept { return ownScope->getRootData(); }

    juce::ReferenceCountedArray<tovel::DebugInformationBase> debugItems;

private:
    std::unique_ptr<ClassScope> ownScope;
};

/** The driver of a class compile: parsing in pass 0, then the passes over the class tree in
    their fixed order, the class data allocated between them. A compile error stops it, is
    logged and kept as the error text; the compiled class is handed out either way.
    [the compiling thread] One thread at a time. */
class ClassCompiler : public BaseCompiler
{
public:
    ClassCompiler (GlobalScope& globalScope, NamespaceHandler& handler, const NamespacedIdentifier& classNamespace = {});
    ~ClassCompiler() override;

    /** Compiles the code and hands out the class; after an error it holds what was built. */
    JitCompiledFunctionClass::Ptr compileClass (const juce::String& code);

    /** "Line " + line + ": " + message of the last compile's error; empty after success. */
    const juce::String& getLastError() const noexcept { return lastError; }

    /** "; function " + signature + "\n" + the listing, for every compiled function. */
    const juce::String& getAssembly() const noexcept { return assembly; }

    SyntaxTree* getSyntaxTree() const noexcept { return syntaxTree.get(); }
    NamespaceHandler& getNamespaceHandler() const noexcept { return handler; }
    GlobalScope& getGlobalScope() const noexcept { return globalScope; }

    /** Appends "; function " + signature + "\n" + the function's listing, and keeps a copy of
        its machine code. */
    void addFunctionListing (const juce::String& signature, const juce::String& listing, const void* code, size_t size);

    /** The most virtual registers one function of the last compile used: the register
        allocator's work grows with them times the function's instructions. */
    int getMostVirtualRegisters() const noexcept { return mostVirtualRegisters; }
    void noteVirtualRegisters (int count) noexcept { mostVirtualRegisters = juce::jmax (mostVirtualRegisters, count); }

    /** The machine code of the last compile's functions, in the order they were compiled. */
    int getNumCompiledFunctions() const noexcept { return machineCode.size(); }
    const juce::MemoryBlock& getMachineCode (int index) const { return *machineCode[index]; }

    /** The assembler of the function being compiled; null outside pass 11. */
    asmjit::x86::Compiler* asmCompiler = nullptr;

    /** The convention compiled functions are called with (the host's unless a test asks). */
    CallingConvention callingConvention = hostCallingConvention();

    /** For tests and fuzzing only: when set, compiled code takes one step from this counter at
        every function entry and loop back-edge, and once it is used up a function returns 0
        and a loop leaves. The counter must outlive the code. */
    int* stepBudget = nullptr;

protected:
    /** Reads the whole program into the class tree (pass 0). */
    virtual SyntaxTree::Ptr parseClass (const ParserHelpers::CodeLocation& location, int length);

private:
    GlobalScope& globalScope;
    NamespaceHandler& handler;
    NamespaceHandler::Mark declaredBeforeCompiling;
    NamespacedIdentifier classNamespace;
    JitCompiledFunctionClass::Ptr compiledClass;
    juce::String assembly;
    juce::OwnedArray<juce::MemoryBlock> machineCode;
    int mostVirtualRegisters = 0;
    juce::String lastError;
    SyntaxTree::Ptr syntaxTree;
};

} // namespace xova::jit
