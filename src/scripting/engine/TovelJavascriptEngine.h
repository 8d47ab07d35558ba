#pragma once

#include "scripting/api/DebugableObjectBase.h"
#include "scripting/engine/CodeLocation.h"
#include "scripting/engine/CyclicReferenceCheckBase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

class JavascriptProcessor;
class ApiClass;

// Least form until the interpreter engine is built: the root object with its declaration
// tables, and the registration of native objects and API classes that the parser binds names to.
/** The interpreter of one script processor: it owns the root object of the script (the root
    variables, the registered objects and the declaration tables) and the tree the parser builds.
    A fresh engine is made for every compilation, so nothing declared survives a recompile, and
    anything holding the engine weakly (callback holders) sees it vanish.
    [scripting thread] An engine is used by one thread at a time; it takes no lock of its own.
*/
class TovelJavascriptEngine
{
public:
    struct RootObject;
    using CyclicReferenceCheckBase = tovel::CyclicReferenceCheckBase;

    // Least form until the interpreter engine is built: a function value whose body is native code.
    /** A function value with a native body, run by callScriptFunction. */
    class FunctionObject : public juce::ReferenceCountedObject,
                           public DebugableObjectBase
    {
    public:
        using Body = std::function<juce::var (const juce::var::NativeFunctionArgs&)>;

        explicit FunctionObject (Body b) : body (std::move (b)) {}

        juce::Identifier getObjectName() const override { return "function"; }

        /** Runs the body on the calling thread; may throw a juce::String. */
        juce::var invoke (const juce::var::NativeFunctionArgs& args) const { return body != nullptr ? body (args) : juce::var(); }

    private:
        Body body;
    };

    /** [scripting thread] Allocates. The owner may be null (texts evaluated outside a processor). */
    explicit TovelJavascriptEngine (JavascriptProcessor* owner = nullptr);
    ~TovelJavascriptEngine();

    /** [scripting thread] Runs a script function, an inline function or a native function value
        with the this object and the arguments of args, in a scope over the root object. The
        result becomes ok, or a failure with the thrown text, located for script errors (the
        call then gives void). */
    juce::var callScriptFunction (const juce::var& function, const juce::var::NativeFunctionArgs& args, juce::Result* result);

    /** [scripting thread] Sets a property of the root object. May allocate. */
    void registerNativeObject (const juce::Identifier& name, const juce::var& object);

    /** [scripting thread] Appends the class and its name to the root data's API classes, so
        that the parser binds "Name.member" to it. May allocate. */
    void registerApiClass (ApiClass* apiClass);

    RootObject* getRootObject() const noexcept { return root.get(); }

    /** [any thread, wait-free] The time a call may run, in seconds; the owner sets it before each
        call (0.03 s for a MIDI callback on the audio thread, 0.5 s deferred, ...). */
    void setTimeout (double seconds) noexcept;

    /** [any thread, wait-free] Starts the clock of a call: its deadline is now plus the time-out.
        Until a call starts there is no deadline. */
    void startTimeout() noexcept;

    /** [any thread, wait-free] Moves the deadline of the running call later, by the time a script
        call spent waiting for the engine. */
    void extendTimeout (double milliseconds) noexcept;

private:
    juce::ReferenceCountedObjectPtr<RootObject> root;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TovelJavascriptEngine)
    JUCE_DECLARE_NON_COPYABLE (TovelJavascriptEngine)
};

/** The function object a script value holds (a script function, an inline function or a native
    function value), or null. */
DebugableObjectBase* isCallableScriptObject (const juce::var& value);

/** The root object of a script: its dynamic properties are the root variables and the registered
    objects; it owns the root data (the root namespace with the declaration tables, the namespaces,
    callbacks and API classes). The node classes of the script tree are nested here; each group
    is defined in its own header (ExpressionNodes.h, StatementNodes.h, FunctionNodes.h,
    ApiNodes.h, JavascriptNamespace.h, TovelSpecialData.h).
*/
struct TovelJavascriptEngine::RootObject : public juce::DynamicObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<RootObject>;

    explicit RootObject (JavascriptProcessor* owner);
    ~RootObject() override;

    /** How a statement ended. */
    enum class StatementResult
    {
        Normal = 0,
        Return = 1,
        Break = 2,
        Continue = 3
    };

    struct Error;
    struct EvaluationScope;

    // Node bases and the nodes of values and operators.
    struct Statement;
    struct Expression;
    using StatementPtr = std::unique_ptr<Statement>;
    using ExpPtr = std::unique_ptr<Expression>;
    struct BinaryOperatorBase;
    struct BinaryOperator;
    struct AdditionOp;
    struct SubtractionOp;
    struct MultiplyOp;
    struct DivideOp;
    struct ModuloOp;
    struct BitwiseAndOp;
    struct BitwiseOrOp;
    struct BitwiseXorOp;
    struct LeftShiftOp;
    struct RightShiftOp;
    struct RightShiftUnsignedOp;
    struct EqualsOp;
    struct NotEqualsOp;
    struct LessThanOp;
    struct LessThanOrEqualOp;
    struct GreaterThanOp;
    struct GreaterThanOrEqualOp;
    struct LogicalAndOp;
    struct LogicalOrOp;
    struct TypeEqualsOp;
    struct TypeNotEqualsOp;
    struct ConditionalOp;
    struct IsDefinedTest;
    struct Assignment;
    struct SelfAssignment;
    struct PostAssignment;
    struct DotOperator;
    struct ArraySubscript;
    struct ArrayDeclaration;
    struct ObjectDeclaration;
    struct LiteralValue;

    // Statements, and the reference nodes of the six kinds of variable.
    struct BlockStatement;
    struct IfStatement;
    struct LoopStatement;
    struct ReturnStatement;
    struct SwitchStatement;
    struct CaseStatement;
    struct BreakStatement;
    struct ContinueStatement;
    struct VarStatement;
    struct ConstVarStatement;
    struct RegisterVarStatement;
    struct GlobalVarStatement;
    struct LocalVarStatement;
    struct CallbackLocalStatement;
    struct LockStatement;
    struct UnqualifiedName;
    struct ConstReference;
    struct RegisterName;
    struct GlobalReference;
    struct LocalReference;
    struct CallbackLocalReference;
    struct CallbackParameterReference;

    // Functions and calls.
    struct FunctionObject;
    struct FunctionCall;

    struct InlineFunction
    {
        struct Object;
        struct FunctionCall;
        struct ParameterReference;
    };

    // Native API calls.
    struct ApiCall;
    struct ApiConstant;

    // Declarations.
    struct RegisterTable;
    struct JavascriptNamespace;
    struct TovelSpecialData;
    struct Callback;

    /** One entry of the call stack: the function's name and where it was called. */
    struct CallStackEntry
    {
        juce::Identifier functionName;
        CodeLocation location;
    };

    // Least form until the built-in Math, String and Array objects are built: the class objects
    // whose native functions a call on a string, an array or any object finds by name.
    struct StringClass;
    struct ArrayClass;
    struct ObjectClass;

    TovelSpecialData& getSpecialData() const noexcept { return *tovelSpecialData; }

    /** [any thread] Raises the located error "Execution timed-out" once the running call's
        deadline has passed. Wait-free: one clock read. */
    void checkTimeOut (const CodeLocation& where) const;

    /** The deadline of the running call, in the toolkit's high-resolution millisecond counter;
        0 while no call has started one. */
    std::atomic<double> deadline { 0.0 };
    std::atomic<double> timeoutSeconds { 0.0 };

    juce::ReferenceCountedObjectPtr<TovelSpecialData> tovelSpecialData;
    juce::Array<CallStackEntry> callStack;
    bool callStackEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (RootObject)
};

/** A located script error: thrown by the parser for text it cannot read, and by the nodes of
    running code. The message of a parse error starts with its location text. */
struct TovelJavascriptEngine::RootObject::Error
{
    /** Line and column are counted by walking the text up to the location. */
    static Error fromLocation (const CodeLocation& location, const juce::String& message);

    /** "Line " line ", column " column; for an included file (an external location that does not
        contain "()") the file name, " (", the line and ")". */
    juce::String getLocationText() const;

    int charIndex = 0;
    int lineNumber = 1;
    int columnNumber = 1;
    juce::String errorMessage;
    juce::String externalLocation;
};

} // namespace tovel
