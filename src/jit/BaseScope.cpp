/*
 * Links scopes into a tree and searches it outwards for the enclosing function, class or global
 * scope, and inwards for a scope by name. A scope's kind is its number of ancestors, counted once
 * at construction, and the outward searches for the class and global scope depend on it. Links are
 * weak in both directions, so a destroyed scope ends a walk instead of leaving a dangling pointer.
 */
#include "jit/BaseScope.h"

#include "jit/GlobalScope.h"
#include "jit/NamespaceHandler.h"

namespace xova::jit
{

BaseScope::BaseScope (const NamespacedIdentifier& scopeId, BaseScope* parentScope)
    : scopeId (scopeId), parent (parentScope)
{
    int depth = 0;

    // The count stops at Anonymous (3). A block inside a block of a function has four ancestors
    // (block, function, class, global) but still gets 3.
    for (auto* p = parentScope; p != nullptr && depth < Anonymous; p = p->getParent())
        ++depth;

    scopeType = depth;

    if (parentScope != nullptr)
        parentScope->children.add (this);
}

BaseScope::~BaseScope()
{
    if (auto* p = parent.get())
    {
        for (int i = p->children.size(); --i >= 0;)
        {
            if (p->children.getReference (i).get() == this)
            {
                p->children.remove (i);
                break;
            }
        }
    }

    // Has to follow the removal above, which finds this scope by comparing pointers read from weak
    // references; from here on those read null.
    masterReference.clear();
}

FunctionScope* BaseScope::getParentFunctionScope()
{
    for (auto* s = this; s != nullptr; s = s->getParent())
        if (auto* f = dynamic_cast<FunctionScope*> (s))
            return f;

    return nullptr;
}

ClassScope* BaseScope::getRootClassScope()
{
    auto* s = this;

    // Stops below the global scope, or at a scope without a living parent. The cast then decides
    // whether that scope counts as a class.
    while (s->getParent() != nullptr && s->getParent()->getScopeType() != Global)
        s = s->getParent();

    return dynamic_cast<ClassScope*> (s);
}

GlobalScope* BaseScope::getGlobalScope()
{
    auto* s = this;

    while (s != nullptr && s->getScopeType() != Global)
        s = s->getParent();

    return dynamic_cast<GlobalScope*> (s);
}

BaseScope* BaseScope::findChildScope (const NamespacedIdentifier& id)
{
    if (scopeId == id)
        return this;

    // Searches depth first in order of construction, so the first match wins when two scopes share
    // an id.
    for (auto& c : children)
        if (auto* child = c.get())
            if (auto* found = child->findChildScope (id))
                return found;

    return nullptr;
}

BaseScope* BaseScope::getScopeForSymbol (const NamespacedIdentifier& symbol)
{
    if (auto* global = dynamic_cast<GlobalScope*> (this))
    {
        auto* currentClass = global->getCurrentClassScope();
        auto* handler = currentClass != nullptr ? currentClass->getNamespaceHandler() : nullptr;

        if (global->hasFunction (symbol) || global->hasConstant (symbol) || (handler != nullptr && handler->symbolKind (symbol) != NamespaceHandler::Unknown))
            return global;
    }

    auto* root = getRootClassScope();

    if (root == nullptr)
        return nullptr;

    // The search is for the owner, not the symbol: for "Main::run::x" it looks for a scope called
    // "Main::run".
    auto parentId = symbol.getParent();

    if (auto* found = root->findChildScope (parentId))
        return found;

    auto* handler = root->getNamespaceHandler();
    auto kind = handler != nullptr ? handler->symbolKind (parentId) : NamespaceHandler::Unknown;

    // The handler is not null in the second half, because a missing handler gives Unknown and the
    // first half has already accepted it.
    if (kind == NamespaceHandler::Unknown || (kind == NamespaceHandler::Struct && handler->getNamespace (parentId) != nullptr))
        return root;

    return nullptr;
}

} // namespace xova::jit
