/*
 * Answers look-ups on a shared compiled class: functions through its root data, debug items
 * through its item list. The methods that read the class test for an empty handle first, since a
 * default-constructed one has no class.
 */
#include "jit/JitObject.h"

#include "jit/DebugTypeColours.h"

namespace xova::jit
{

FunctionInfo JitObject::findFunction (const juce::Identifier& name) const
{
    if (compiledClass == nullptr)
        return {};

    auto* data = compiledClass->getRootData();
    // The name is qualified with the class scope's symbol, so the look-up asks for a function of
    // that one namespace.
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
    getDebugTypeColourAndLetter (type, colour, letter);
}

// The token must equal the item's name exactly, case included; the first matching item wins.
juce::String JitObject::getHoverString (const juce::String& token)
{
    if (compiledClass != nullptr)
        for (auto* item : compiledClass->debugItems)
            if (item->getNameText() == token)
                return item->getDataTypeText() + " " + item->getNameText() + ": " + item->getValueText();

    return {};
}

} // namespace xova::jit
