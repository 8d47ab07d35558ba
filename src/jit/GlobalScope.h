#pragma once

#include "jit/ClassScope.h"
#include "jit/FunctionClass.h"

namespace xova::jit
{

// Least form until the global scope is built: the scope part, the function-class part and the
// latest class scope.
/** The root of every compilation: the scope above every class scope and the function class of
    what all code reaches without declaring it. [the compiling thread] */
class GlobalScope : public BaseScope,
                    public FunctionClass
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<GlobalScope>;

    GlobalScope() : BaseScope ({}, nullptr), FunctionClass ({}) {}

    /** The class scope constructed last under this scope, or null. */
    ClassScope* getCurrentClassScope() const noexcept { return dynamic_cast<ClassScope*> (currentClassScope.get()); }
    void setCurrentClassScope (ClassScope* scope) { currentClassScope = scope; }

private:
    juce::WeakReference<BaseScope> currentClassScope;
};

} // namespace xova::jit
