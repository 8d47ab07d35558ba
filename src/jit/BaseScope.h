#pragma once

#include "jit/NamespacedIdentifier.h"

namespace xova::jit
{

class ClassScope;
class FunctionScope;
class GlobalScope;

/** A scope of a program as it is compiled: the global scope, a class, a function, a block inside
    a function. Scopes own what exists at run time (the machine-code runtime, the class data,
    registers) and are walked outwards to find the function or class that code belongs to.
    A scope adds itself to its parent's children and removes itself again when it goes; parent
    and children are weak references, so every walk stops where a scope is gone.
    [the compiling thread] */
class BaseScope
{
public:
    /** The kind of a scope, by its depth below the global scope. */
    enum ScopeType
    {
        Global = 0,
        Class = 1,
        Function = 2,
        Anonymous = 3
    };

    BaseScope (const NamespacedIdentifier& scopeId, BaseScope* parent = nullptr);
    virtual ~BaseScope();

    const NamespacedIdentifier& getScopeSymbol() const noexcept { return scopeId; }
    BaseScope* getParent() const noexcept { return parent.get(); }
    int getScopeType() const noexcept { return scopeType; }

    int getNumChildScopes() const noexcept { return children.size(); }
    BaseScope* getChildScope (int index) const noexcept { return children[index].get(); }

    /** This scope or the nearest enclosing one that is a function's, or null. */
    FunctionScope* getParentFunctionScope();

    /** The class scope directly below the global scope that holds this one, or null. */
    ClassScope* getRootClassScope();

    /** The global scope above this one, or null when a parent is gone on the way. */
    GlobalScope* getGlobalScope();

    /** The scope a symbol belongs to: the global scope for what it (or the names of the current
        class) knows when asked there, else the scope below the root class scope named by the
        symbol's parent, else the root class scope itself for a parent the names don't know or
        that names a struct type; null otherwise. */
    BaseScope* getScopeForSymbol (const NamespacedIdentifier& symbol);

protected:
    int scopeType = Global;

private:
    BaseScope* findChildScope (const NamespacedIdentifier& id);

    NamespacedIdentifier scopeId;
    juce::WeakReference<BaseScope> parent;
    juce::Array<juce::WeakReference<BaseScope>> children;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BaseScope)
};

} // namespace xova::jit
