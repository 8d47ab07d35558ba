#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/engine/StatementNodes.h"

namespace tovel
{

/** A script function ("function" definitions and function values): runs in a fresh scope object
    per call. */
struct TovelJavascriptEngine::RootObject::FunctionObject : public juce::DynamicObject,
                                                           public DebugableObjectBase
{
    FunctionObject() = default;
    ~FunctionObject() override;

    juce::Identifier getObjectName() const override { return "function"; }
    juce::String getDataTypeText() const override { return "Function"; }

    /** "Description: " and the documentation comment, then "\nParameters: " and the names. */
    juce::AttributedString getHelpRecord() const override;

    /** A new function object made by parsing the source text again (outside the script's
        declaration tables, so its names are looked up when it runs). May allocate. */
    juce::DynamicObject::Ptr clone() override;

    /** "function " followed by the source text. */
    void writeAsJSON (juce::OutputStream& out, int indentLevel, bool allOnOneLine, int maximumDecimalPlaces) override;

    /** Runs the body in a fresh scope object whose "this" is t and whose parameters are the
        arguments (undefined where fewer were given); the result is what "return" gave, else
        void. [thread of the calling script; allocates the scope object unless the last call
        left one to reuse] */
    juce::var invoke (const EvaluationScope& s, const juce::var& t, const juce::var* args, int numArgs) const;

    /** As invoke, with each parameter's value set by setArgument (slot, index) for the indices
        below numArgs; a number argument is set in place over the number the last call left.
        "this" takes t by move: no reference counted for a copy. */
    template <typename SetArgument>
    juce::var invokeWith (const EvaluationScope& s, juce::var&& t, int numArgs, SetArgument&& setArgument) const;

    /** The source text, from the parameter list to the end of the body (what a clone parses). */
    juce::String functionCode;
    juce::Array<juce::Identifier> parameters;
    std::unique_ptr<BlockStatement> body;
    juce::String description;
    juce::var scopeValue;

    /** Most slots a frame holds: "this" and the parameters. */
    static constexpr int maxFrameSlots = 16;

    /** Set by the parser when nothing in the body can reach or add to a scope object (no call,
        no declaration, no function inside it, parameters all different and fewer than
        maxFrameSlots): the body's names of "this" and the parameters are bound to frame slots,
        and a call makes no scope object. */
    bool runsInFrame = false;

    /** The frame's body reads or writes "this"; else a caller need not pass it. */
    bool frameUsesThis = false;

    /** The frame's body assigns nothing but its parameters: it cannot drop the last reference to any
        value, so a caller that holds the function by a variable its arguments do not write
        need not hold it by a count of its own. */
    bool frameWritesOnlySlots = false;

private:
    /** The scope object a call left as it found it (only "this" and the parameters, emptied, and
        held by nothing else): the next call takes it instead of allocating one. A function value
        may be shared between engines on different threads, so it is taken and put back
        atomically; it holds one reference. */
    mutable std::atomic<juce::DynamicObject*> spareScope { nullptr };

    struct CallScope;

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

    /** Ends a call: the default call's parameters become undefined, every local void, and no call
        is current. */
    void reset() const;

    juce::Identifier getObjectName() const override { return name; }
    juce::String getDataTypeText() const override { return "InlineFunction"; }
    int getKindNumber() const override { return 3; }
    Location getSourceLocation() const override { return { location.fileName, location.charNumber }; }

    /** "Description: " and the documentation comment, then "\nParameters: " and the names. */
    juce::AttributedString getHelpRecord() const override;

    juce::Identifier name;
    juce::Array<juce::Identifier> parameters;
    juce::String signature;
    DeclarationLocation location;
    juce::String description;
    std::unique_ptr<BlockStatement> body;
    mutable juce::var lastReturnValue;
    mutable juce::NamedValueSet localProperties;
    mutable InlineFunction::FunctionCall* currentCall = nullptr;

    /** Bodies replaced while the function ran (a definition run by exec inside it): they live
        until the outermost call ends. */
    std::vector<std::unique_ptr<BlockStatement>> replacedBodies;
    mutable int numRunning = 0;

    /** The call used when the function is reached through a value; it holds no reference back. */
    std::unique_ptr<InlineFunction::FunctionCall> defaultCallHolder;

    JUCE_DECLARE_NON_COPYABLE (Object)
};

/** A call of an inline function bound at parse time; it keeps the parameter values of its call. */
struct TovelJavascriptEngine::RootObject::InlineFunction::FunctionCall : public Expression
{
    /** Every call holds a reference to its function, except the function's own default call. */
    FunctionCall (const CodeLocation& l, Object& f, bool holdReference);

    /** Binds the arguments to the parameter slots and runs the body in the caller's scope; the
        value is what "return" gave, else undefined. Allocates nothing of its own. */
    juce::var getResult (const EvaluationScope& s) const override;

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

    juce::var getResult (const EvaluationScope& s) const override;
    const juce::var* getValuePointer (const EvaluationScope& s) const override;
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;

    Object* function;
    int index;
};

/** f (args): picks the callee when it runs; a call of a native API method through a const
    variable binds once, at its first evaluation. */
struct TovelJavascriptEngine::RootObject::FunctionCall : public Expression
{
    FunctionCall (const CodeLocation& l, ExpPtr callee) noexcept : Expression (l), object (std::move (callee)) {}
    ~FunctionCall() override { destroyOperands(); }

    void releaseOperands (std::vector<ExpPtr>& list) override;

    /** A bare error message raised inside the call leaves it as an error located here. */
    juce::var getResult (const EvaluationScope& s) const override;

    /** Calls the callee value f with this = t and the node's arguments (at most 16 evaluated);
        a script function's scope takes t by move. */
    juce::var invoke (const EvaluationScope& s, const juce::var& f, juce::var t) const;

    /** The call's value as a number when it is one (see Expression::getNumber). */
    bool getNumber (const EvaluationScope& s, ScriptValues::Number& number, OtherValue& other) const override;

    /** Calls a native API method with the first five arguments; later ones are evaluated and
        dropped. */
    juce::var callApiMethod (const EvaluationScope& s, ApiClass& api, int index, int count) const;

    /** Calls an inline function reached through a value with the first five arguments. */
    juce::var callInlineFunction (const EvaluationScope& s, InlineFunction::Object& f) const;

    ExpPtr object;
    std::vector<ExpPtr> arguments;
    mutable const DotOperator* dotCallee = nullptr;
    mutable bool initialised = false;
    mutable bool isBound = false;
    mutable ApiClass* boundClass = nullptr;
    mutable const ConstReference* boundConstant = nullptr;
    mutable int functionIndex = -1;
    mutable int numArgs = -1;

    /** Every argument only reads (a name, a literal, an operator tree that only reads numbers):
        evaluating them writes nothing. */
    mutable bool argumentsOnlyRead = false;

private:
    /** invoke for a value that is exactly a script function. */
    juce::var invokeFunctionObject (const EvaluationScope& s, FunctionObject& function, juce::var&& t) const;

    /** invoke for a script function, with its arguments as numbers where they are. */
    juce::var invokeScriptFunction (const EvaluationScope& s, const FunctionObject& function, juce::var&& t, int numArguments) const;
};

/** The scope a breakpoint shows: "args", an object of the names to the values (count of each),
    and "locals", an object of the local variables. */
juce::DynamicObject::Ptr createLocalScope (const juce::Identifier* names, const juce::var* values, int count, const juce::NamedValueSet& locals);

/** Runs an inline function reached through a value: its default call holds the argument values
    (those beyond its parameters are dropped). The value is what "return" gave, else undefined. */
juce::var callInlineFunction (TovelJavascriptEngine::RootObject::InlineFunction::Object& f,
                              const TovelJavascriptEngine::RootObject::EvaluationScope& s,
                              const juce::var* args,
                              int numArgs);

} // namespace tovel
