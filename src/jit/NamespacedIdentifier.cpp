#include "jit/NamespacedIdentifier.h"

namespace xova::jit
{

NamespacedIdentifier::NamespacedIdentifier (const juce::Identifier& id) : id (id)
{
    updateText();
}

NamespacedIdentifier NamespacedIdentifier::fromString (const juce::String& text)
{
    // Every ':' splits, so "a::b" gives an empty part between the two; they are skipped here
    // (removing them from the array one at a time would move the rest each time).
    juce::Array<juce::Identifier> ids;

    for (auto& p : juce::StringArray::fromTokens (text, "::", ""))
        if (p.isNotEmpty())
            ids.add (juce::Identifier (p));

    return fromParts (ids);
}

NamespacedIdentifier NamespacedIdentifier::fromParts (const juce::Array<juce::Identifier>& parts)
{
    NamespacedIdentifier n;

    if (parts.isEmpty())
        return n;

    // Empty parts are skipped, as a child of the empty name keeps no namespace for it.
    for (int i = 0; i < parts.size() - 1; ++i)
        if (! parts.getReference (i).isNull())
            n.namespaces.add (parts.getReference (i));

    n.id = parts.getLast();
    n.updateText();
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
    // Gathered outside the toolkit's text: each append there measures the text so far, which
    // would walk a deep name once per level.
    std::string buffer;

    for (auto& n : namespaces)
        buffer.append (n.getCharPointer().getAddress()).append ("::");

    buffer.append (id.getCharPointer().getAddress());
    text = juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
}

} // namespace xova::jit
