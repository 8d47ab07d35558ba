#include "jit/JitExpression.h"

#include "jit/TokenIterator.h"

namespace xova
{

namespace
{
/** "Line " + line + ": " + why, when the text is more than one expression; empty otherwise.
    The text goes into a return statement, so a ';' or a brace would end the statement or the
    function and let the rest compile as code of its own, and a plain call of "get" would call
    the wrapping function itself, without end. */
juce::String checkIsOneExpression (const juce::String& expression)
{
    using namespace jit;

    try
    {
        ParserHelpers::TokenIterator it (expression);
        TokenType previous = JitTokens::eof;

        while (it.currentType != JitTokens::eof)
        {
            const auto type = it.currentType;

            if (type == JitTokens::semicolon || type == JitTokens::openBrace || type == JitTokens::closeBrace)
                it.location.throwError ("Found " + ParserHelpers::TokenIterator::getTokenName (type) + " in a one-line expression");

            const auto qualified = previous == JitTokens::dot || previous == JitTokens::doubleColon;

            if (type == JitTokens::identifier && ! qualified && it.currentValue.toString() == "get")
                it.location.throwError ("A one-line expression can't call itself");

            previous = type;
            it.skip();
        }
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        return e.toString();
    }

    return {};
}
} // namespace

JitExpression::JitExpression (const juce::String& expression, jit::DebugHandler* handler)
{
    // One line with no break, so every error reads "Line 1: ". The scope's optimisation list
    // is empty: no optimisation pass runs on a formula.
    const auto source = "double get(double input){ return " + expression + ";}";

    errorText = checkIsOneExpression (expression);

    if (errorText.isNotEmpty())
        return;

    jit::Compiler compiler (ownScope);
    compiled = compiler.compileJitObject (source);

    errorText = compiler.getErrorMessage();

    if (errorText.isNotEmpty())
        return;

    getter = compiled.findFunction ("get");

    // Some calls the compiler takes without an error but gives no code for (a class name
    // called like a function): such a formula is refused too, or it would show no error and
    // never run.
    if (getter.function == nullptr)
    {
        getter = {};
        errorText = "Line 1: The formula gives no code";
        return;
    }

    // Only the scope learns of the handler: it gets the formula's prints, while the compiler,
    // and with it the compile log, never sees it.
    if (handler != nullptr)
        ownScope.addDebugHandler (handler);
}

JitExpression::~JitExpression() = default;

} // namespace xova
