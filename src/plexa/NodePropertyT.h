#pragma once

#include "tools/IdentifierTables.h"
#include "tools/ValueTreePropertyListener.h"

#include <functional>

namespace plexa
{

// Least form until the node graph is built: the stored value and its change handler.
/** A typed node property: an id, the value of its tree's "Value" property (kept as a double)
    and an optional change callback. [the thread that changes the tree] */
template <typename T>
class NodePropertyT
{
public:
    using ChangeCallback = std::function<void (juce::Identifier, juce::var)>;

    NodePropertyT (const juce::Identifier& id, T defaultValue) : id (id), value ((double) defaultValue) {}

    /** Watches the tree's "Value" property synchronously; the current value is read at once. */
    void initialise (juce::ValueTree propertyTree)
    {
        tree = propertyTree;

        if (! tree.hasProperty (tovel::GraphPropertyIds::Value))
            tree.setProperty (tovel::GraphPropertyIds::Value, value, nullptr);

        listener.setCallback (tree, { tovel::GraphPropertyIds::Value }, tovel::valuetree::AsyncMode::Synchronously,
                              [this] (juce::Identifier, juce::var newValue) { storeValue (newValue); });
    }

    /** Called after every change with the property's id and the new value. */
    void setAdditionalCallback (ChangeCallback c) { callback = std::move (c); }

    T getValue() const noexcept { return (T) value; }
    const juce::Identifier& getId() const noexcept { return id; }

    /** Writes the tree's "Value" (which calls the handler). */
    void setValue (T newValue) { tree.setProperty (tovel::GraphPropertyIds::Value, newValue, nullptr); }

private:
    /** The change handler: the value as a double, then the callback when one is set. */
    void storeValue (const juce::var& newValue)
    {
        value = (double) newValue;

        if (callback)
            callback (id, newValue);
    }

    juce::Identifier id;
    double value;
    juce::ValueTree tree;
    ChangeCallback callback;
    tovel::valuetree::PropertyListener listener;
};

} // namespace plexa
