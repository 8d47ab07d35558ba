/*
 * Converts between value trees and nested script objects by recursion in both directions. Towards
 * objects, toDynamicObject and copyTreeToObject call each other for each child. Towards trees, a
 * helper carries the chain of objects it is inside, which stops cycles. The copy methods write
 * into the given target without clearing it first.
 */
#include "ValueTreeConverter.h"

namespace tovel
{

namespace
{
void copyObjectToTreeInternal (juce::ValueTree& tree, const juce::var& obj, juce::Array<const juce::DynamicObject*>& path)
{
    auto* object = obj.getDynamicObject();

    // Only containing objects are on the path, so one object used by two siblings is copied twice,
    // while a.self = a gives an empty child named self.
    if (object == nullptr || path.contains (object))
        return;

    path.add (object);

    for (const auto& property : object->getProperties())
    {
        if (property.value.isObject())
        {
            juce::ValueTree child (property.name);
            copyObjectToTreeInternal (child, property.value, path);
            tree.appendChild (child, nullptr);
        }
        else
        {
            tree.setProperty (property.name, property.value, nullptr);
        }
    }

    path.removeLast();
}
} // namespace

juce::var ValueTreeConverter::toDynamicObject (const juce::ValueTree& tree)
{
    juce::var obj (new juce::DynamicObject());
    copyTreeToObject (obj, tree);
    return obj;
}

void ValueTreeConverter::copyTreeToObject (juce::var& obj, const juce::ValueTree& tree)
{
    auto* object = obj.getDynamicObject();

    if (object == nullptr)
        return;

    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto id = tree.getPropertyName (i);
        object->setProperty (id, tree[id]);
    }

    // Runs after the properties, so a child whose type equals a property's name replaces that
    // value.
    for (const auto& child : tree)
        object->setProperty (child.getType(), toDynamicObject (child));
}

juce::ValueTree ValueTreeConverter::fromDynamicObject (const juce::var& obj, const juce::Identifier& rootType)
{
    juce::ValueTree tree (rootType);
    copyObjectToTree (tree, obj);
    return tree;
}

void ValueTreeConverter::copyObjectToTree (juce::ValueTree& tree, const juce::var& obj)
{
    juce::Array<const juce::DynamicObject*> path;
    copyObjectToTreeInternal (tree, obj, path);
}

} // namespace tovel
