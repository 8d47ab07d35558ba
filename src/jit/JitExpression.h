#pragma once

#include "jit/Compiler.h"
#include "jit/GlobalScope.h"

namespace xova
{

/** A one-line formula over `input` (a curve typed into a node) compiled to a function from one
    double to another. It owns its global scope, so it is large: made on the heap and shared by
    reference count. Immutable once built; users replace the whole object when the text changes.
    [message thread] Built and destroyed there; evaluate runs on any thread. */
class JitExpression : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<JitExpression>;

    /** Compiles the formula; on success the handler (null allowed) receives what the formula
        prints, never the compile log. [message thread] May allocate. */
    JitExpression (const juce::String& expression, jit::DebugHandler* handler);
    ~JitExpression() override;

    /** True when the function has code. [any thread] Wait-free. */
    bool isCompiled() const noexcept { return getter.function != nullptr; }

    /** The formula at the input; 0.0 when it did not compile (check isCompiled first).
        [audio thread] Wait-free: one call of the compiled code, no allocation. */
    double evaluate (double input) const noexcept { return getter.call<double> (input); }

    /** "Line 1: " + message after a failed compile; empty otherwise. */
    const juce::String& getErrorText() const noexcept { return errorText; }

private:
    juce::String errorText;

    // Declared before the compiled class, so it outlives it: the class's scope hangs under it.
    jit::GlobalScope ownScope;
    jit::JitObject compiled;
    jit::FunctionInfo getter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JitExpression)
};

} // namespace xova
