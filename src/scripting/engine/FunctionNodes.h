#pragma once

#include "scripting/engine/StatementNodes.h"

namespace tovel
{

// Least form until function objects and calls are built: the objects and call nodes below hold
// what the parser gives them; calls evaluate as the empty expression.

/** A script function ("function" definitions and function values): runs in a fresh scope object
    per call. */
struct TovelJavascriptEngine::RootObject::FunctionObject : public juce::DynamicObject,
                                                           public DebugableObjectBase
{
    FunctionObject() = default;

    juce::Identifier getObjectName() const override { return "function"; }

    /** The source text, from the parameter list to the end of the body (what a clone parses). */
    juce::String functionCode;
    juce::Array<juce::Identifier> parameters;
    std::unique_ptr<BlockStatement> body;
    juce::String description;
    juce::var scopeValue;

    JUCE_DECLARE_NON_COPYABLE (FunctionObject)
};

/** An inline function: fixed parameter slots and one set of locals, resolved at parse time, so a
    call makes no scope object. The declaration pre-pass creates it (with its parameters); the main
    pass reads its body. */
struct TovelJavascriptEngine::RootObject::InlineFunction::Object : public juce::DynamicObject,
                                                                   public DebugableObjectBase
{
    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    /** The signature is the name, "(", the parameters joined by ", " and ")". */
    Object (const juce::Identifier& functionName, const juce::Array<juce::Identifier>& parameterNames, const DeclarationLocation& declaredAt);
    ~Object() override;

    int getNumParameters() const noexcept { return parameters.size(); }

    juce::Identifier getObjectName() const override { return name; }

    juce::Identifier name;
    juce::Array<juce::Identifier> parameters;
    juce::String signature;
    DeclarationLocation location;
    juce::String description;
    std::unique_ptr<BlockStatement> body;
    mutable juce::var lastReturnValue;
    mutable juce::NamedValueSet localProperties;
    mutable InlineFunction::FunctionCall* currentCall = nullptr;

    /** The call used when the function is reached through a value; it holds no reference back. */
    std::unique_ptr<InlineFunction::FunctionCall> defaultCallHolder;

    JUCE_DECLARE_NON_COPYABLE (Object)
};

/** A call of an inline function bound at parse time; it keeps the parameter values of its call. */
struct TovelJavascriptEngine::RootObject::InlineFunction::FunctionCall : public Expression
{
    /** Every call holds a reference to its function, except the function's own default call. */
    FunctionCall (const CodeLocation& l, Object& f, bool holdReference);

    Object* function;
    Object::Ptr functionReference;
    std::vector<ExpPtr> arguments;
    mutable juce::Array<juce::var> parameterValues;
    mutable juce::var returnValue;
};

/** A parameter of an inline function: the value at its index in the function's current call. */
struct TovelJavascriptEngine::RootObject::InlineFunction::ParameterReference : public Expression
{
    ParameterReference (const CodeLocation& l, Object* f, int i) noexcept : Expression (l), function (f), index (i) {}

    Object* function;
    int index;
};

/** f (args): picks the callee when it runs; a call of a native API method through a const
    variable binds once, at its first evaluation. */
struct TovelJavascriptEngine::RootObject::FunctionCall : public Expression
{
    FunctionCall (const CodeLocation& l, ExpPtr callee) noexcept : Expression (l), object (std::move (callee)) {}

    ExpPtr object;
    std::vector<ExpPtr> arguments;
    mutable bool initialised = false;
    mutable bool isBound = false;
    mutable ApiClass* boundClass = nullptr;
    mutable int functionIndex = -1;
    mutable int numArgs = -1;
};

} // namespace tovel
