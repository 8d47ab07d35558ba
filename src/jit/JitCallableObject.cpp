/*
 * Describes the native functions of one object class and takes the object out of its global scope
 * on destruction. Both steps rely on the class name: it is the parent of each function's id and
 * the key handed to deleteObject.
 */
#include "jit/JitCallableObject.h"

#include "jit/GlobalScope.h"

namespace xova::jit
{

JitCallableObject::JitCallableObject (GlobalScope* scope, const NamespacedIdentifier& classId)
    : FunctionClass (classId), scope (scope)
{
}

JitCallableObject::~JitCallableObject()
{
    if (auto* s = scope.get())
        s->deleteObject (getClassName());
}

GlobalScope* JitCallableObject::getScope() const noexcept
{
    return scope.get();
}

FunctionInfo* JitCallableObject::createMemberFunction (Types::ID returnType, const juce::Identifier& name,
                                                       const juce::Array<Types::ID>& argumentTypes)
{
    auto* f = new FunctionInfo();
    f->id = getClassName().getChildId (name);
    f->objectPtr = this;
    f->returnType = TypeDescriptor (returnType);
    f->label = "." + name.toString() + "()";

    // Two argument types give "Param0" and "Param1"; the hidden object is not counted.
    for (int i = 0; i < argumentTypes.size(); ++i)
        f->addArgument ("Param" + juce::String (i), TypeDescriptor (argumentTypes[i]));

    appendFunction (f);
    return f;
}

} // namespace xova::jit
