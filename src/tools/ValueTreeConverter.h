#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

/** A value tree as a nested script object (a juce::DynamicObject inside a var) and back, for the
    scripting API and the pool data providers.

    Tree to object: properties first, then one object per child, stored under the child's type
    (children of the same type overwrite each other: the last wins, at the place of the first).
    Object to tree: object values (dynamic objects, arrays, buffers) become child trees named
    after their property, everything else becomes a property.
    [any thread] May allocate.
*/
struct ValueTreeConverter
{
    /** A new DynamicObject filled by copyTreeToObject. */
    static juce::var toDynamicObject (const juce::ValueTree& tree);

    /** Copies the tree into the object held by obj; nothing when obj holds no DynamicObject. */
    static void copyTreeToObject (juce::var& obj, const juce::ValueTree& tree);

    /** A new tree of the root type filled by copyObjectToTree; an empty tree of that type when obj
        holds no DynamicObject. */
    static juce::ValueTree fromDynamicObject (const juce::var& obj, const juce::Identifier& rootType);

    /** Copies the object held by obj into the tree; nothing when obj holds no DynamicObject.
        Values without a DynamicObject inside (arrays, buffers) give empty child trees, and so does
        an object that refers back to one of its own containers: script objects may form cycles,
        which a tree cannot hold. */
    static void copyObjectToTree (juce::ValueTree& tree, const juce::var& obj);
};

} // namespace tovel
