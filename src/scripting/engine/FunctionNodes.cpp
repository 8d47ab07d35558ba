#include "scripting/engine/FunctionNodes.h"

namespace tovel
{

using RootObject = TovelJavascriptEngine::RootObject;

RootObject::InlineFunction::Object::Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& parameterNames, const DeclarationLocation& declaredAt)
    : name (functionName), parameters (parameterNames), location (declaredAt)
{
    juce::StringArray names;

    for (const auto& p : parameters)
        names.add (p.toString());

    signature = name.toString() + "(" + names.joinIntoString (", ") + ")";

    CodeLocation nowhere;
    defaultCallHolder = std::make_unique<FunctionCall> (nowhere, *this, false);
}

RootObject::InlineFunction::Object::~Object() = default;

RootObject::InlineFunction::FunctionCall::FunctionCall (const CodeLocation& l, Object& f, bool holdReference)
    : Expression (l), function (&f), functionReference (holdReference ? &f : nullptr)
{
    for (int i = 0; i < f.getNumParameters(); ++i)
        parameterValues.add (juce::var::undefined());
}

} // namespace tovel
