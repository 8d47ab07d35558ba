#pragma once

#include "jit/GlobalScope.h"
#include "jit/SyntaxTree.h"

namespace xova::jit
{

/** The pass state of one compile: the pass now running, the optimisation passes and the one
    now active, and the log that reaches a debug handler. Every statement looks at the current
    pass and does that pass's share of the work. [the compiling thread] One thread at a time. */
class BaseCompiler
{
public:
    /** The numbered passes, in id order (the order they run in is compileClass's). */
    enum Pass
    {
        ClassParsing = 0,
        FinalisingComplexTypes = 1,
        CalculatingDataSize = 2,
        PreSymbolOptimization = 3,
        AllocatingData = 4,
        InitialisingData = 5,
        ResolvingSymbols = 6,
        TypeCheck = 7,
        PostSymbolOptimization = 8,
        RewritingStep = 9,
        FunctionParsing = 10,
        FunctionCompilation = 11,
        PreCodeGenOptimization = 12,
        RegisterAllocation = 13,
        CodeGeneration = 14
    };

    enum MessageType
    {
        Error = 0,
        Warning = 1,
        PassMessage = 2,
        ProcessMessage = 3,
        VerboseProcessMessage = 4,
        AsmJitMessage = 5
    };

    /** Thrown by an optimisation after it changed the tree. */
    struct OptimisationSucess
    {
    };

    /** One optimisation: every statement offers itself in the optimisation passes. */
    class OptimizationPassBase
    {
    public:
        virtual ~OptimizationPassBase() = default;

        virtual juce::Identifier getName() const = 0;

        /** Clears the state kept for one top-level statement. */
        virtual void reset (Operations::Statement* statement) { juce::ignoreUnused (statement); }

        /** True when the pass changed the tree at the statement. */
        virtual bool processStatementInternal (BaseCompiler* compiler, BaseScope* scope, Operations::Statement::Ptr statement) = 0;
    };

    /** Runs another pass's work while it lives and restores the pass before. */
    class PassScope
    {
    public:
        PassScope (BaseCompiler& compiler, int pass);
        ~PassScope();

    private:
        BaseCompiler& compiler;
        int previousPass;
    };

    BaseCompiler() = default;
    virtual ~BaseCompiler();

    static bool isOptimizationPass (int pass) noexcept;

    /** The pass's display name; empty for the passes that have none. */
    static juce::String getPassName (int pass);

    /** Stores the pass and announces its name. */
    void enterPass (int pass);
    int getCurrentPass() const noexcept { return passId; }

    /** Writes "ERROR: ", "WARNING: " or "-- " + text + "\n" for levels 0, 1 and 4 up to the limit;
        nothing without a handler (or one that is gone), nothing for the other levels. */
    void logMessage (int level, const juce::String& text);

    void setDebugHandler (DebugHandler* handler) { debugHandler = handler; }
    bool hasLogger() const noexcept { return debugHandler != nullptr; }

    void addOptimisationPass (OptimizationPassBase* pass) { optimisationPasses.add (pass); }

    /** An optimisation pass without optimisations is skipped, unannounced. Any other pass is
        announced and the tree processes itself; in an optimisation pass every top-level
        statement in turn is reset for every optimisation and optimised. */
    void runPass (int pass, BaseScope* scope, Operations::Statement* tree);

    /** Runs every optimisation on the statement, starting over from the first after each
        change, until a round changes nothing. reportRepeat: the compiler's own list, each
        restart logged; without it a fresh list of the two constant-expression passes. */
    void runOptimisations (Operations::Statement* statement, BaseScope* scope, bool reportRepeat);

    /** The value of an expression that must be constant: in a temporary tree it runs data
        allocation, the constant-expression optimisations before and after symbol resolution.
        Raises "Can't assign static constant to a dynamic expression" at the expression when the
        result is not constant. */
    TypedValue evaluateConstantExpression (BaseScope* scope, Operations::Expression::Ptr expression);

    /** The records of the values of the function being compiled; cleared for each function. */
    RegisterPool registerPool;
    OptimizationPassBase* activeOptimisation = nullptr;
    juce::OwnedArray<OptimizationPassBase> optimisationPasses;
    int logLevelLimit = 6;
    int passId = ClassParsing;

private:
    juce::WeakReference<DebugHandler> debugHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BaseCompiler)
};

/** Creates the optimisation of an identifier of the JIT optimisation table. */
struct OptimisationPassFactory
{
    /** Null for an identifier it does not know. */
    static BaseCompiler::OptimizationPassBase* create (const juce::Identifier& id);
};

} // namespace xova::jit
