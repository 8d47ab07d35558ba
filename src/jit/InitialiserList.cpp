/*
 * Builds and reads the tree of a brace list. Values and nested lists answer the same two
 * questions, what single value they stand for and what list they make, so callers need not tell
 * them apart. Lists made from others copy the pointers and not the children: adding to one leaves
 * the other's length alone, but both see the same child objects.
 */
#include "jit/InitialiserList.h"

namespace xova
{

bool InitialiserList::ImmediateChild::getValue (TypedValue& result) const
{
    result = value;
    return true;
}

InitialiserList::Ptr InitialiserList::ImmediateChild::createChildList() const
{
    return makeSingleList (value);
}

bool InitialiserList::ListChild::getValue (TypedValue& result) const
{
    // Recursive: { { 5 } } resolves to 5, while an empty list or { 1, 2 } fails and leaves the
    // result untouched.
    return children.size() == 1 && children.getFirst()->getValue (result);
}

InitialiserList::Ptr InitialiserList::ListChild::createChildList() const
{
    InitialiserList::Ptr list (new InitialiserList());
    list->children.addArray (children);
    return list;
}

static juce::String textOf (const juce::ReferenceCountedArray<InitialiserList::ChildBase>& children)
{
    juce::String text ("{ ");

    // No separator is written, so { 1, { 2, 3 } } reads "{ 1{ 23}}" and an empty list "{ }".
    for (auto* c : children)
        text << c->toString();

    return text + "}";
}

juce::String InitialiserList::ListChild::toString() const
{
    return textOf (children);
}

//==============================================================================
InitialiserList::Ptr InitialiserList::makeSingleList (const TypedValue& value)
{
    Ptr list (new InitialiserList());
    list->addImmediateValue (value);
    return list;
}

void InitialiserList::addImmediateValue (const TypedValue& value)
{
    children.add (new ImmediateChild (value));
}

void InitialiserList::addChildList (const InitialiserList& list)
{
    auto* child = new ListChild();
    // Filled before it is appended, so a list added to itself nests its former children and does
    // not contain itself.
    child->children.addArray (list.children);
    children.add (child);
}

bool InitialiserList::isChildList (int index) const
{
    return dynamic_cast<ListChild*> (children[index].get()) != nullptr;
}

InitialiserList::Ptr InitialiserList::getChildList (int index) const
{
    // An index out of range gives a null child, here and in the methods around it.
    if (auto* c = children[index].get())
        return c->createChildList();

    return nullptr;
}

juce::Result InitialiserList::getValue (int index, TypedValue& result) const
{
    auto* c = children[index].get();

    if (c == nullptr)
        return juce::Result::fail ("Can't find item at index " + juce::String (index));

    if (! c->getValue (result))
        return juce::Result::fail ("Can't resolve value at index " + juce::String (index));

    return juce::Result::ok();
}

juce::String InitialiserList::toString() const
{
    return textOf (children);
}

} // namespace xova
