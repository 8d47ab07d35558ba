#include "jit/NamespacedIdentifier.h"

namespace xova::jit
{

NamespacedIdentifier::NamespacedIdentifier (const juce::Identifier& id) : id (id)
{
    updateText();
}

NamespacedIdentifier NamespacedIdentifier::fromString (const juce::String& text)
{
    auto parts = juce::StringArray::fromTokens (text, "::", "");
    parts.removeEmptyStrings();

    NamespacedIdentifier n;

    for (auto& p : parts)
        n = n.getChildId (juce::Identifier (p));

    return n;
}

NamespacedIdentifier NamespacedIdentifier::null()
{
    static const juce::Identifier nullId ("null");
    return NamespacedIdentifier (nullId);
}

NamespacedIdentifier NamespacedIdentifier::getChildId (const juce::Identifier& childId) const
{
    auto child = *this;

    if (! child.id.isNull())
        child.namespaces.add (child.id);

    child.id = childId;
    child.updateText();
    return child;
}

NamespacedIdentifier NamespacedIdentifier::getParent() const
{
    if (namespaces.isEmpty())
        return {};

    auto parent = *this;
    parent.id = parent.namespaces.getLast();
    parent.namespaces.removeLast();
    parent.updateText();
    return parent;
}

bool NamespacedIdentifier::isValid() const
{
    return ! id.isNull() && *this != null();
}

void NamespacedIdentifier::updateText()
{
    text = {};

    for (auto& n : namespaces)
        text << n.toString() << "::";

    text << id.toString();
}

} // namespace xova::jit
