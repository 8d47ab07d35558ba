#include "jit/FunctionInliner.h"

#include "jit/NamespaceHandler.h"
#include "jit/Operations.h"
#include "tools/IdentifierTables.h"

namespace xova::jit
{

juce::Identifier FunctionInliner::getName() const
{
    return tovel::JitOptimizationIds::Inlining;
}

bool FunctionInliner::processStatementInternal (BaseCompiler* compiler, BaseScope* scope, Operations::Statement::Ptr statement)
{
    juce::ignoreUnused (compiler, scope);
    auto* branch = dynamic_cast<Operations::IfStatement*> (statement.get());

    if (branch == nullptr || branch->getNumChildStatements() != 2)
        return false;

    // Only a branch that returns on every path may take what follows: a return on one path of
    // it (inside a nested if or loop) would leave the other paths without the rest.
    auto* trueBranch = branch->getChildStatement (1);

    if (auto* block = dynamic_cast<Operations::StatementBlock*> (trueBranch); block != nullptr && block->getNumChildStatements() > 0)
        trueBranch = block->getChildStatement (block->getNumChildStatements() - 1);

    auto returns = dynamic_cast<Operations::ReturnStatement*> (trueBranch) != nullptr;

    auto* parent = branch->getParent();
    auto* parentScope = dynamic_cast<Operations::ScopeStatementBase*> (parent);

    if (! returns || parentScope == nullptr)
        return false;

    // Inside a loop the return leaves the loop too: such a function is not inlined, and the
    // loop's body keeps its shape (which loops nest over one span depends on it).
    for (auto* p = parent; p != nullptr; p = p->getParent())
        if (dynamic_cast<Operations::Loop*> (p) != nullptr)
            return false;

    const auto index = parent->indexOfChild (branch);

    if (index < 0 || index + 1 >= parent->getNumChildStatements())
        return false;

    auto* first = parent->getChildStatement (index + 1);
    auto line = first->getLine();
    Operations::Statement::Ptr rest (new Operations::StatementBlock (first->location, NamespaceHandler::anonymousScopeName (parentScope->scopeId, line)));

    for (int i = index + 1; i < parent->getNumChildStatements(); ++i)
    {
        Operations::Statement::Ptr moved (parent->getChildStatement (i));
        parent->replaceChildStatement (i, new Operations::Noop (moved->location));
        rest->addStatement (moved);
    }

    branch->addStatement (rest);
    return true;
}

} // namespace xova::jit
