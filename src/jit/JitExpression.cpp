#include "jit/JitExpression.h"

namespace xova
{

JitExpression::JitExpression (const juce::String& expression, jit::DebugHandler* handler)
{
    // One line with no break, so every error reads "Line 1: ". The scope's optimisation list
    // is empty: no optimisation pass runs on a formula.
    const auto source = "double get(double input){ return " + expression + ";}";

    jit::Compiler compiler (ownScope);
    compiled = compiler.compileJitObject (source);

    errorText = compiler.getErrorMessage();

    if (errorText.isNotEmpty())
        return;

    getter = compiled.findFunction ("get");

    // Only the scope learns of the handler: it gets the formula's prints, while the compiler,
    // and with it the compile log, never sees it.
    if (handler != nullptr)
        ownScope.addDebugHandler (handler);
}

JitExpression::~JitExpression() = default;

} // namespace xova
