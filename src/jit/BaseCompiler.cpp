/*
 * Drives a syntax tree through the numbered passes. The current pass number is shared state that
 * statements read while they process themselves, so it is set before the tree is walked. Ordinary
 * passes walk the tree once; optimisation passes take one top-level statement at a time and start
 * again whenever an optimisation reports a change by throwing. Constant expressions use the same
 * machinery on a small temporary tree, after which the caller's pass number is back in place.
 */
#include "jit/BaseCompiler.h"

#include "jit/FunctionInliner.h"
#include "jit/NamespaceHandler.h"
#include "jit/Operations.h"
#include "jit/Optimizations.h"
#include "tools/IdentifierTables.h"

namespace xova::jit
{

// The old pass is captured in the initialiser list, before the body overwrites it. Scopes can
// therefore nest, and each restores its predecessor even when an exception ends it.
BaseCompiler::PassScope::PassScope (BaseCompiler& c, int pass) : compiler (c), previousPass (c.passId)
{
    compiler.passId = pass;
}

BaseCompiler::PassScope::~PassScope()
{
    compiler.passId = previousPass;
}

BaseCompiler::~BaseCompiler()
{
    // Turns weak references to this compiler null before its members are destroyed.
    masterReference.clear();
}

bool BaseCompiler::isOptimizationPass (int pass) noexcept
{
    return pass == PreSymbolOptimization || pass == PostSymbolOptimization || pass == PreCodeGenOptimization;
}

juce::String BaseCompiler::getPassName (int pass)
{
    switch (pass)
    {
        case ClassParsing: return "Parsing class statements";
        case PreSymbolOptimization: return "Optimization Stage 1";
        case ResolvingSymbols: return "Resolving symbols";
        case TypeCheck: return "Checking Types";
        case PostSymbolOptimization: return "Optimization Stage 2";
        case FunctionParsing: return "Parsing Functions";
        case FunctionCompilation: return "Compiling Functions";
        case PreCodeGenOptimization: return "Optimization Stage 3";
        case RegisterAllocation: return "Allocating Registers";
        case CodeGeneration: return "Generating assembly code";
        default: return {};
    }
}

void BaseCompiler::enterPass (int pass)
{
    passId = pass;

    if (auto name = getPassName (pass); name.isNotEmpty())
        logMessage (PassMessage, name);
}

void BaseCompiler::logMessage (int level, const juce::String& text)
{
    auto* handler = debugHandler.get();

    // Smaller numbers are more severe: a limit of 1 lets errors (0) and warnings (1) through and
    // stops level 4.
    if (handler == nullptr || logLevelLimit < level)
        return;

    // Pass announcements and process messages are kept out of the log.
    juce::String prefix;

    switch (level)
    {
        case Error: prefix = "ERROR: "; break;
        case Warning: prefix = "WARNING: "; break;
        case VerboseProcessMessage: prefix = "-- "; break;
        default: return;
    }

    handler->logMessage (prefix + text + "\n");
}

void BaseCompiler::runPass (int pass, BaseScope* scope, Operations::Statement* tree)
{
    // Returning before enterPass means that a skipped pass also leaves passId at the previous
    // pass.
    if (isOptimizationPass (pass) && optimisationPasses.isEmpty())
        return;

    enterPass (pass);

    if (! isOptimizationPass (pass))
    {
        tree->process (this, scope);
        return;
    }

    // Optimisations may replace statements: walk a copy, each statement held while it runs.
    juce::ReferenceCountedArray<Operations::Statement> statements;

    for (int i = 0; i < tree->getNumChildStatements(); ++i)
        statements.add (tree->getChildStatement (i));

    for (auto* s : statements)
    {
        // Every optimisation is reset before the first one runs, because runOptimisations may go
        // through the list several times for this statement and does not reset anything itself.
        for (auto* o : optimisationPasses)
            o->reset (s);

        runOptimisations (s, scope, true);
    }
}

void BaseCompiler::runOptimisations (Operations::Statement* statement, BaseScope* scope, bool reportRepeat)
{
    juce::OwnedArray<OptimizationPassBase> constantPasses;

    if (! reportRepeat)
    {
        constantPasses.add (OptimisationPassFactory::create (tovel::JitOptimizationIds::BinaryOpOptimisation));
        constantPasses.add (OptimisationPassFactory::create (tovel::JitOptimizationIds::ConstantFolding));
    }

    // Both operands are lvalues of the same type, so this binds to one of the lists and copies no
    // owned passes.
    auto& passes = reportRepeat ? optimisationPasses : constantPasses;
    // Keeps the statement alive if an optimisation replaces it in its parent while it is still
    // processing.
    Operations::Statement::Ptr held (statement);

    // Restored also when an error leaves the loop: the fixed list's passes go with this call.
    juce::ScopedValueSetter<OptimizationPassBase*> restoreActive (activeOptimisation, activeOptimisation);

    // The index moves on only when a pass finishes without throwing. With two passes, a change
    // made by the second sends the index back to 0, and both must then finish without a change
    // before the loop ends. An optimisation must therefore stop reporting changes at some point,
    // or the loop would not end.
    for (int i = 0; i < passes.size();)
    {
        activeOptimisation = passes[i];

        try
        {
            statement->process (this, scope);
            ++i;
        }
        catch (OptimisationSucess&)
        {
            if (reportRepeat)
                logMessage (VerboseProcessMessage, "Repeat optimizations");

            i = 0;
        }
    }
}

TypedValue BaseCompiler::evaluateConstantExpression (BaseScope* scope, Operations::Expression::Ptr expression)
{
    auto line = expression->getLine();
    SyntaxTree::Ptr tree (new SyntaxTree (expression->location, NamespaceHandler::anonymousScopeName ({}, line)));
    tree->addStatement (expression.get());

    // The optimisations replace the expression in the tree: the result is whatever stands there.
    auto result = [&]() {
        return tree->getChildStatement (0);
    };

    {
        // The block limits the pass change to this walk. An expression may be evaluated while
        // another pass is running, so passId has to return to the caller's value.
        PassScope ps (*this, AllocatingData);
        tree->process (this, scope);
    }

    // The constant passes run on both sides of symbol resolution, so an operand that turns
    // constant only once its symbol is resolved can still be folded.
    for (auto pass : { (int) PreSymbolOptimization, (int) ResolvingSymbols, (int) PostSymbolOptimization })
    {
        PassScope ps (*this, pass);

        // Calls runOptimisations directly, since runPass would skip these steps when the
        // compiler's own optimisation list is empty. The statement is fetched anew for each pass
        // because the previous one may have replaced it.
        if (isOptimizationPass (pass))
            runOptimisations (result(), scope, false);
        else
            tree->process (this, scope);
    }

    if (! result()->isConstant())
        expression->throwError ("Can't assign static constant to a dynamic expression");

    return result()->getConstantValue();
}

// The caller owns the new object; both pass lists are OwnedArrays and delete their entries. Check
// for null before adding to the compiler's list, as runPass calls reset on each entry.
BaseCompiler::OptimizationPassBase* OptimisationPassFactory::create (const juce::Identifier& id)
{
    if (id == tovel::JitOptimizationIds::Inlining)
        return new FunctionInliner();

    if (id == tovel::JitOptimizationIds::DeadCodeElimination)
        return new DeadcodeEliminator();

    if (id == tovel::JitOptimizationIds::BinaryOpOptimisation)
        return new BinaryOpOptimizer();

    if (id == tovel::JitOptimizationIds::ConstantFolding)
        return new ConstExprEvaluator();

    return nullptr;
}

} // namespace xova::jit
