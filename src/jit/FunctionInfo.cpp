/*
 * Compares, prints and translates the description of a single function. Matching works on type
 * descriptors, with void and dynamic declarations acting as wildcards for arguments, while
 * fillSignature maps the same types to machine types for asmjit. The argument list drives all of
 * these, so its order must be that of the actual call.
 */
#include "jit/FunctionInfo.h"

namespace xova::jit
{

// The argument's id is built from the function's id as it stands now, so the id has to be set
// first; changing it later does not rename the arguments.
void FunctionInfo::addArgument (const juce::Identifier& name, const TypeDescriptor& type)
{
    args.add (Symbol (id.getChildId (name), type));
}

bool FunctionInfo::matchesArgumentTypes (const juce::Array<TypeDescriptor>& types) const
{
    if (types.size() != args.size())
        return false;

    for (int i = 0; i < args.size(); ++i)
    {
        auto& declared = args.getReference (i).typeInfo;
        auto t = declared.getType();

        // The wildcard works one way: a declared dynamic argument takes an Integer, but a declared
        // Integer does not take a given dynamic type.
        if (t == Types::Void || t == Types::Dynamic)
            continue;

        if (declared != types.getReference (i))
            return false;
    }

    return true;
}

bool FunctionInfo::matchesSignature (Types::ID returnTypeId, const juce::Array<Types::ID>& argumentTypeIds) const
{
    // The return type has no wildcard: a description left at the dynamic return type does not
    // match a request for Integer.
    if (returnType != TypeDescriptor (returnTypeId))
        return false;

    juce::Array<TypeDescriptor> types;

    for (auto t : argumentTypeIds)
        types.add (TypeDescriptor (t));

    return matchesArgumentTypes (types);
}

juce::String FunctionInfo::getSignature (const juce::StringArray& parameterNames) const
{
    juce::String s;
    s << returnType.toString() << " " << id.toString();

    if (! templateParameters.isEmpty())
    {
        juce::StringArray parameters;

        for (auto& tp : templateParameters)
            parameters.add (tp.toString());

        s << "<" << parameters.joinIntoString (", ") << ">";
    }

    juce::StringArray arguments;

    for (int i = 0; i < args.size(); ++i)
    {
        auto& a = args.getReference (i);
        auto text = a.typeInfo.toString();

        // Reading a StringArray past its end gives an empty string, so a short or missing list of
        // names falls back to the arguments' own ids.
        if (parameterNames[i].isNotEmpty())
            text << " " << parameterNames[i];
        else if (a.id.isValid())
            text << " " << a.id.toString();

        arguments.add (text);
    }

    s << "(" << arguments.joinIntoString (", ") << ")";
    return s;
}

juce::Result FunctionInfo::inlineFunction (InlineData* data) const
{
    if (inliner == nullptr)
        return juce::Result::fail ("Can't inline");

    return inliner->process (data);
}

} // namespace xova::jit

namespace xova::jit
{

namespace
{
// Complex types, pointers and blocks all travel as one address. Void passes only where allowVoid
// is set, which is for the return type; as an argument it makes the whole signature fail.
bool functionInfoMachineType (const TypeDescriptor& t, asmjit::TypeId& result, bool allowVoid)
{
    if (t.isComplexType())
    {
        result = asmjit::TypeId::kIntPtr;
        return true;
    }

    switch (t.getType())
    {
        case Types::Integer: result = asmjit::TypeId::kInt32; return true;
        case Types::Float: result = asmjit::TypeId::kFloat32; return true;
        case Types::Double: result = asmjit::TypeId::kFloat64; return true;
        case Types::Pointer:
        case Types::Block: result = asmjit::TypeId::kIntPtr; return true;
        case Types::Void: result = asmjit::TypeId::kVoid; return allowVoid;
        default: return false;
    }
}
} // namespace

bool FunctionInfo::fillSignature (asmjit::FuncSignatureBuilder& signature, CallingConvention convention, bool leadingObject) const
{
    // Checked before anything is written: the builder's argument list lives inside it, so it
    // is filled in place rather than copied from another builder.
    asmjit::TypeId ret, id;

    if (! functionInfoMachineType (returnType, ret, true))
        return false;

    for (auto& a : args)
        if (! functionInfoMachineType (a.typeInfo, id, false))
            return false;

    signature.setCallConvId (toAsmjitCallConv (convention));
    signature.setRet (ret);

    // The hidden object address takes the first slot, and only one is added even when both
    // conditions hold. With an object, a function of (Integer, Float) gets kIntPtr, kInt32,
    // kFloat32.
    if (objectPtr != nullptr || leadingObject)
        signature.addArg (asmjit::TypeId::kIntPtr);

    for (auto& a : args)
    {
        // The result can be ignored because the loop above has already accepted each of these
        // types. An Integer passed by reference becomes kIntPtr instead of kInt32.
        functionInfoMachineType (a.typeInfo, id, false);

        // A reference argument is the address of the caller's variable.
        signature.addArg (a.typeInfo.isRef ? asmjit::TypeId::kIntPtr : id);
    }

    return true;
}

} // namespace xova::jit
