#pragma once

#include <juce_core/juce_core.h>

namespace xova::jit
{

/** The identity of every symbol, type and function of the language: an ordered list of
    namespaces (outermost first) and the last part, printed as "a::b::name". A name without
    namespaces prints as its last part alone; the empty name (the root) prints as nothing.
    A value type. [any thread] May allocate. */
class NamespacedIdentifier
{
public:
    /** The empty name. */
    NamespacedIdentifier() = default;

    /** A name without namespaces. */
    explicit NamespacedIdentifier (const juce::Identifier& id);

    /** A name read from its text form ("a::b::c"). */
    static NamespacedIdentifier fromString (const juce::String& text);

    /** A name from its parts, outermost first, the last one its last part; built at once, so
        a deep name costs its length and not its depth times its length. */
    static NamespacedIdentifier fromParts (const juce::Array<juce::Identifier>& parts);

    /** The null name, "null" (not valid). */
    static NamespacedIdentifier null();

    /** This name's last part becomes a namespace (unless it is empty) and id the new last part. */
    NamespacedIdentifier getChildId (const juce::Identifier& id) const;

    /** The last namespace becomes the last part; a name without namespaces has the empty name
        as its parent. */
    NamespacedIdentifier getParent() const;

    /** Not the null name, and a last part that is not empty. */
    bool isValid() const;

    /** True when the name has at least one namespace. */
    bool isExplicit() const noexcept { return ! namespaces.isEmpty(); }

    const juce::Identifier& getIdentifier() const noexcept { return id; }
    const juce::Array<juce::Identifier>& getNamespaces() const noexcept { return namespaces; }

    const juce::String& toString() const noexcept { return text; }

    bool operator== (const NamespacedIdentifier& other) const noexcept { return id == other.id && namespaces == other.namespaces; }
    bool operator!= (const NamespacedIdentifier& other) const noexcept { return ! (*this == other); }

private:
    void updateText();

    juce::String text;
    juce::Array<juce::Identifier> namespaces;
    juce::Identifier id;
};

} // namespace xova::jit
