#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/engine/ExpressionNodes.h"

namespace tovel
{

/** Class.method (args), bound to a method slot when the script was parsed. A failed lookup
    leaves index and count at -1, and the call yields void. */
struct TovelJavascriptEngine::RootObject::ApiCall : public Expression
{
    ApiCall (const CodeLocation& l, ApiClass* c, int index, int numArgs) noexcept
        : Expression (l), apiClass (c), functionIndex (index), expectedNumArguments (numArgs)
    {
    }

    /** Evaluates the arguments the method's table takes into five fixed slots and calls the
        method; a bare error message of the method leaves as an error located at this call.
        Allocates nothing of its own. */
    juce::var getResult (const EvaluationScope& s) const override;

    ApiClass::Ptr apiClass;
    int functionIndex;
    int expectedNumArguments;
    ExpPtr argumentList[ApiClass::maxArguments];
};

/** Class.CONSTANT: the value the constant had when the script was parsed. */
struct TovelJavascriptEngine::RootObject::ApiConstant : public Expression
{
    ApiConstant (const CodeLocation& l, const juce::var& v) noexcept : Expression (l), value (v) {}

    juce::var getResult (const EvaluationScope&) const override { return value; }

    juce::var value;
};

} // namespace tovel
