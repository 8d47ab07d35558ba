#pragma once

#include "jit/FunctionClass.h"

namespace xova::jit
{

class GlobalScope;

/** An object class whose native functions receive the object itself as a hidden first argument
    (the console). It keeps a weak reference to its global scope; when it goes while the scope
    still exists, the scope drops it from its named objects. [message thread] */
class JitCallableObject : public FunctionClass
{
public:
    JitCallableObject (GlobalScope* scope, const NamespacedIdentifier& classId);
    ~JitCallableObject() override;

    /** Null once the scope is gone. */
    GlobalScope* getScope() const noexcept;

protected:
    /** A description of a function of this object: the class's child of the name, the object as
        its hidden argument, arguments "Param" + index of the given types and the label "." + the
        name + "()". The native pointer is set afterwards. */
    FunctionInfo* createMemberFunction (Types::ID returnType, const juce::Identifier& name,
                                        const juce::Array<Types::ID>& argumentTypes);

private:
    juce::WeakReference<GlobalScope> scope;
};

} // namespace xova::jit
