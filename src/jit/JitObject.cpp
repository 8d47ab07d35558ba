#include "jit/JitObject.h"

namespace xova::jit
{

FunctionInfo JitObject::findFunction (const juce::Identifier& name) const
{
    if (compiledClass == nullptr)
        return {};

    auto* data = compiledClass->getRootData();
    auto id = compiledClass->getClassScope().getScopeSymbol().getChildId (name);

    if (data == nullptr || ! data->hasFunction (id))
        return {};

    juce::Array<FunctionInfo> matches;
    data->collectMatches (matches, id);
    return matches.isEmpty() ? FunctionInfo() : matches.getFirst();
}

int JitObject::getNumDebugObjects() const
{
    return compiledClass != nullptr ? compiledClass->debugItems.size() : 0;
}

tovel::DebugInformationBase::Ptr JitObject::getDebugInformation (int index)
{
    if (compiledClass == nullptr)
        return nullptr;

    return compiledClass->debugItems[index];
}

void JitObject::getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const
{
    if (type >= 255)
    {
        switch (type)
        {
            case 9000:
                colour = juce::Colour (0xff1e90ff);
                letter = 'F';
                break;
            case 9001:
                colour = juce::Colour (0xff00ffff);
                letter = 'A';
                break;
            case 9002:
                colour = juce::Colour (0xffffff00).withAlpha (0.3f);
                letter = 'T';
                break;
            case 9003:
                colour = juce::Colour (0xffffebcd);
                letter = 'C';
                break;
            case 9004:
                colour = juce::Colour (0xffffffff);
                letter = 'T';
                break;
            default: break;
        }

        return;
    }

    switch (type)
    {
        case Types::Void: colour = juce::Colour (0xffffffff); break;
        case Types::Float:
        case Types::Double:
        case Types::Block: colour = juce::Colour (0xff7559a4); break;
        case Types::Integer: colour = juce::Colour (0xffbe952c); break;
        case Types::Pointer: colour = juce::Colour (0xff00ffff); break;
        default: colour = juce::Colour (0x00000000); break;
    }

    auto known = type == Types::Void || type == Types::Float || type == Types::Double || type == Types::Block || type == Types::Integer || type == Types::Pointer;
    letter = known ? (char) Types::getTypeName (type).toLowerCase()[0] : 'u';
}

juce::String JitObject::getHoverString (const juce::String& token)
{
    if (compiledClass != nullptr)
        for (auto* item : compiledClass->debugItems)
            if (item->getNameText() == token)
                return item->getDataTypeText() + " " + item->getNameText() + ": " + item->getValueText();

    return {};
}

} // namespace xova::jit
