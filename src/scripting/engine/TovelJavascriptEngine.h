#pragma once

#include "scripting/engine/CodeLocation.h"
#include "scripting/engine/CyclicReferenceCheckBase.h"
#include "tools/ApiProviderBase.h"
#include "tools/DebugableObjectBase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

class JavascriptProcessor;
class ApiClass;

/** The interpreter of one script processor: it owns the root object of the script (the root
    variables, the built-in objects, the registered objects and the declaration tables), parses
    and runs code, runs the engine callbacks the processor dispatches (onNoteOn, onTimer, ...) and
    turns what running code throws into error texts with their location.

    A fresh engine is made for every compilation, so nothing declared survives a recompile, and
    anything holding the engine weakly (callback holders) sees it vanish.

    Errors never leave runCallback or executeInlineFunction: they become the error text and the
    call gives void. execute and evaluate pass them on to the compile entry.

    [scripting thread] or [audio thread] for MIDI callbacks: an engine is used by one thread at a
    time (its callers see to that); it takes no lock of its own.
*/
class TovelJavascriptEngine : public ApiProviderBase
{
public:
    struct RootObject;
    using CyclicReferenceCheckBase = tovel::CyclicReferenceCheckBase;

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

    /** Thrown when running code reaches a breakpoint: where it is, its 0-based index and the
        scope of the callback or inline function it stopped in (filled while it unwinds). */
    struct Breakpoint
    {
        /** Told the index of every breakpoint that a run stopped at. */
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** [thread of the stopped run] */
            virtual void breakpointWasHit (int index) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        int lineNumber = 1;
        int colNumber = 1;
        int charIndex = 0;
        int index = 0;
        juce::String externalLocation;

        /** "args" (parameter names to values) and "locals" (local names to values), or null. */
        juce::DynamicObject::Ptr localScope;
    };

    /** [scripting thread] Builds the root object with the native functions (exec, eval, trace,
        charToInt, parseInt, typeof) and the built-in objects (Object, Array, String, Math, JSON,
        Integer). Allocates. The owner may be null (texts evaluated outside a processor). */
    explicit TovelJavascriptEngine (JavascriptProcessor* owner = nullptr);

    /** Releases everything the script declared (callbacks, namespaces, inline functions, API
        classes, root variables) before the root object, whose values may refer back to it. */
    ~TovelJavascriptEngine();

    /** [scripting thread] Parses the code as statements and runs them with the root as scope;
        with scanDeclarations the declaration pre-pass runs over it first. Allocates; throws what
        the code throws (a RootObject::Error, a juce::String or a Breakpoint). */
    void execute (const juce::String& code, bool scanDeclarations = false);

    /** [scripting thread] Runs the declaration pre-pass over the code, parses it as one expression
        and returns its value. Allocates; throws what the code throws. */
    juce::var evaluate (const juce::String& code);

    /** [thread the processor dispatches the callback on] Runs the callback at that index of the
        root data's list. An undefined callback gives void at once. Whatever the run throws becomes
        the error text in result (ok when it ran through) and the call gives void. Allocates
        nothing of its own beyond what the body and an error need. */
    juce::var runCallback (int callbackIndex, juce::Result* result);

    /** [any thread, wait-free] Stores the value in that parameter slot of the callback; an index
        outside the list or the slots is ignored. */
    void setCallbackParameter (int callbackIndex, int parameterIndex, const juce::var& value) noexcept;

    /** [scripting or message thread] Calls an inline function value from outside the script.
        result is "No valid function" for any other value, "Argument amount mismatch." when
        expectedNumArgs is not -1 and differs from the function's parameter count, else ok or the
        error text of what the run threw (then the function's call state is reset). Void on
        failure. */
    juce::var executeInlineFunction (const juce::var& inlineFunction, const juce::var* args, int numArgs, juce::Result* result, int expectedNumArgs = -1);

    /** [scripting thread] Calls a script function (this = args' this value) or an inline function
        value with the arguments; any other value gives void. Exceptions pass through. */
    juce::var callExternalFunctionRaw (const juce::var& function, const juce::var::NativeFunctionArgs& args);

    /** [any non-audio thread] The listener is held weakly and told every breakpoint hit. */
    void addBreakpointListener (Breakpoint::Listener* listener);
    void removeBreakpointListener (Breakpoint::Listener* listener);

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

    /** [any thread, wait-free] The engine whose run (an execute, evaluate or call from outside)
        is the innermost on the calling thread; null outside every run. Native code that keeps
        a script function learns from it which engine's declarations the function refers to. */
    static TovelJavascriptEngine* getRunningEngine() noexcept;

    /** [any thread, wait-free] The time a call may run, in seconds; the owner sets it before each
        call (0.03 s for a MIDI callback on the audio thread, 0.5 s deferred, ...). */
    void setTimeout (double seconds) noexcept;

    /** [any thread, wait-free] Starts the clock of a call: its deadline is now plus the time-out.
        Until a call starts there is no deadline. */
    void startTimeout() noexcept;

    /** [any thread, wait-free] Moves the deadline of the running call later, by the time a script
        call spent waiting for the engine. */
    void extendTimeout (double milliseconds) noexcept;

    /** [thread of the runs] The loop rounds and calls that the runs from now on may take
        together, counted where the deadline is checked; past it they raise "Execution
        timed-out" as at the deadline. 0 (the default) sets no budget. For runs that must end
        after the same work on every machine (fuzzing), where a clock would not. */
    void setStepBudget (juce::int64 steps) noexcept;

    /** Reports a stopped breakpoint: copies its scope into the root, tells the listeners,
        rebuilds the debug rows and gives the error text of "Breakpoint N was hit" for the
        callback or function. */
    juce::String handleBreakpoint (Breakpoint& breakpoint, const juce::Identifier& functionName);

    //==============================================================================
    /** [scripting thread] Rebuilds the debug rows (after every compilation and breakpoint) or
        empties them. Allocates; takes the debug lock. */
    void rebuildDebugInformation();
    void clearDebugInformation();

    int getNumDebugObjects() const override;
    DebugInformationBase::Ptr getDebugInformation (int index) override;
    void getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const override;

    /** [scripting thread] The text evaluated as an expression: "text: result" when the result
        reads differently from the text, else (and when it throws) empty. */
    juce::String getHoverString (const juce::String& token) override;

    /** [scripting thread] The object the text evaluates to: an array gives the "Array" class
        object, a string the "String" one, an object with a debug face itself; else null. */
    DebugableObjectBase* getDebugObject (const juce::String& token) override;

    /** [non-audio thread] Walks the constants, registers and inline functions of every
        namespace and the root variables, looking for a value that refers back to an object on
        its own path. Progress texts and the stop request go through data. Allocates. */
    void checkCyclicReferences (CyclicReferenceCheckBase::ThreadData& data);

private:
    juce::ReferenceCountedObjectPtr<RootObject> root;
    juce::Array<juce::WeakReference<Breakpoint::Listener>> breakpointListeners;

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
    struct NumberAssignment;
    struct DoubleChainAssignment;
    struct SelfAssignment;
    struct NumberSelfAssignment;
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

    /** One entry of the call stack that an error records while it leaves the calls (call-stack
        mode): the function's name and the place inside it where the error went through. */
    struct CallStackEntry
    {
        juce::Identifier functionName;
        CodeLocation location;
    };

    // The built-in objects: class objects whose native functions a call on a string, an array
    // or any object finds by name, and the native API class Math.
    struct StringClass;
    struct ArrayClass;
    struct ObjectClass;
    struct MathClass;
    struct JSONClass;
    struct IntegerClass;

    /** Parses the code as statements (after the declaration pre-pass when asked) and runs them
        with this object as scope. Throws what the code throws. */
    void execute (const juce::String& code, bool scanDeclarations);

    /** Runs the pre-pass over the code and returns the value of the code as one expression. */
    juce::var evaluate (const juce::String& code);

    TovelSpecialData& getSpecialData() const noexcept { return *tovelSpecialData; }

    /** [thread of the runs] Raises the located error "Execution timed-out" once the running
        call's deadline has passed or the step budget is used up. Every check counts a step; the
        clock is read on the first check of a run and then, while the checks between two reads
        took less than quickStretchMilliseconds, on every second, fourth and at most every
        clockReadInterval-th: a read costs as much as a short loop round. A stretch that took
        longer (rounds with costly native calls) has the clock read on every check again, so
        such a loop stops about one round past its deadline. Wait-free. */
    void checkTimeOut (const CodeLocation& where) const
    {
        // Inline for a check that neither counts a budget nor reads the clock: a loop round
        // makes one, and the call cost as much as the check.
        if (stepsLeft < 0)
        {
            if (checksUntilClockRead > 0)
            {
                --checksUntilClockRead;
                return;
            }

            if (deadline.load (std::memory_order_relaxed) <= 0.0)
                return;
        }

        checkTimeOutFully (where);
    }

    /** checkTimeOut with the budget and the clock. */
    void checkTimeOutFully (const CodeLocation& where) const;

    static constexpr unsigned int clockReadInterval = 8;
    static constexpr double quickStretchMilliseconds = 0.05;

    /** The checks left before the next clock read; 0 reads it at the next check. */
    mutable unsigned int checksUntilClockRead = 0;

    /** The checks from one clock read to the next, and the time of the last read (negative when
        the run has not read it yet). */
    mutable unsigned int clockReadStride = 1;
    mutable double lastClockRead = -1.0;

    /** The deadline of the running call, in the toolkit's high-resolution millisecond counter;
        0 while no call has started one. */
    std::atomic<double> deadline { 0.0 };
    std::atomic<double> timeoutSeconds { 0.0 };

    /** The steps left of the budget; negative while there is none. */
    mutable juce::int64 stepsLeft = -1;

    juce::ReferenceCountedObjectPtr<TovelSpecialData> tovelSpecialData;
    juce::Array<CallStackEntry> callStack;
    bool callStackEnabled = false;

    JUCE_DECLARE_NON_COPYABLE (RootObject)
};

/** A located script error: thrown by the parser for text it cannot read, and by the nodes of
    running code. The message of a parse error starts with its location text. */
struct TovelJavascriptEngine::RootObject::Error
{
    /** The message of a run or parse that ran out of memory. */
    static constexpr const char* outOfMemoryMessage = "Out of memory";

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

    /** In call-stack mode: the place inside the function that the next call-stack entry names.
        It starts where the error was raised; each call the error leaves records it and moves it
        to that call. */
    CodeLocation unwindLocation;
};

/** The text a script processor reports for an error of the callback or function of that name:
    "Line 2, column 3: message " (or "file.js (4): message " for an included file), prefixed with
    "onNoteOn() - " for a callback other than onInit (whose debug name then becomes the error's
    external location); in call-stack mode the message and one line per call-stack entry,
    innermost first. [any non-audio thread] Allocates. */
juce::String getProcessorErrorText (const TovelJavascriptEngine::RootObject& root, TovelJavascriptEngine::RootObject::Error& error, const juce::Identifier& functionName);

} // namespace tovel
