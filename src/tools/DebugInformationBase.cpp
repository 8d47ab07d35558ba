/*
 * Forwards row queries and clicks to the watched object through a weak reference that is resolved
 * anew on every call, so a row may outlive its object. Once the object is gone, clicks do nothing
 * and the texts become fixed placeholders or empty results.
 */
#include "DebugInformationBase.h"

namespace tovel
{

DebugInformationBase::Ptr DebugableObjectBase::getChildRow (int index) const
{
    juce::ignoreUnused (index);
    return nullptr;
}

//==============================================================================
void ObjectDebugInformation::doubleClickCallback (const juce::MouseEvent& e, juce::Component* componentToNotify)
{
    if (auto* o = object.get())
        o->onDoubleClick (e, componentToNotify);
}

void ObjectDebugInformation::rightClickCallback (const juce::MouseEvent& e, juce::Component* componentToNotify)
{
    if (auto* o = object.get())
        o->onRightClick (e, componentToNotify);
}

int ObjectDebugInformation::getRowKind() const
{
    // A type of 0 or more given at construction wins and outlasts the object: 3 stays 3. With -1
    // the object's own kind is used, say 5, and the row falls back to -1 once the object is gone.
    if (type >= 0)
        return type;

    auto* o = object.get();
    return o != nullptr ? o->getKindNumber() : type;
}

juce::String ObjectDebugInformation::getNameText() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDisplayName() : juce::String ("undefined");
}

juce::String ObjectDebugInformation::getCategoryText() const
{
    auto* o = object.get();
    return o != nullptr ? o->getCategoryText() : juce::String();
}

DebugableObjectBase::Location ObjectDebugInformation::getSourceLocation() const
{
    auto* o = object.get();
    return o != nullptr ? o->getSourceLocation() : DebugableObjectBase::Location();
}

juce::String ObjectDebugInformation::getDataTypeText() const
{
    auto* o = object.get();
    return o != nullptr ? o->getDataTypeText() : juce::String ("undefined");
}

juce::String ObjectDebugInformation::getValueText() const
{
    auto* o = object.get();
    return o != nullptr ? o->getValueText() : juce::String ("empty");
}

juce::String ObjectDebugInformation::getInsertText() const
{
    auto* o = object.get();
    // Uses the instance name, not the display name that getNameText shows, so the inserted text
    // may differ from the row's label.
    return o != nullptr ? o->getInstanceName().toString() : juce::String();
}

juce::AttributedString ObjectDebugInformation::getHelpRecord() const
{
    auto* o = object.get();
    return o != nullptr ? o->getHelpRecord() : juce::AttributedString();
}

} // namespace tovel
