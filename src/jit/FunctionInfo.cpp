#include "jit/FunctionInfo.h"

namespace xova::jit
{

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

        if (t == Types::Void || t == Types::Dynamic)
            continue;

        if (declared != types.getReference (i))
            return false;
    }

    return true;
}

bool FunctionInfo::matchesSignature (Types::ID returnTypeId, const juce::Array<Types::ID>& argumentTypeIds) const
{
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
