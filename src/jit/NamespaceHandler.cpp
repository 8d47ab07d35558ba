#include "jit/NamespaceHandler.h"

namespace xova::jit
{

bool NamespaceHandler::Namespace::holds (const NamespacedIdentifier& name) const
{
    if (name.getParent() == id)
        for (auto& e : entries)
            if (e.id == name)
                return true;

    return false;
}

bool NamespaceHandler::Namespace::contains (const NamespacedIdentifier& name) const
{
    if (holds (name))
        return true;

    for (auto* c : children)
        if (c->contains (name))
            return true;

    return false;
}

NamespaceHandler::Namespace::Entry* NamespaceHandler::Namespace::findEntry (const NamespacedIdentifier& name)
{
    for (auto& e : entries)
        if (e.id == name)
            return &e;

    return nullptr;
}

//==============================================================================
NamespaceHandler::NamespaceSetter::NamespaceSetter (NamespaceHandler& handler, const NamespacedIdentifier& fullName)
    : handler (handler), previous (handler.currentNamespaceName())
{
    handler.switchTo (fullName);
}

NamespaceHandler::NamespaceSetter::NamespaceSetter (NamespaceHandler& handler, const juce::Identifier& childOfCurrent)
    : handler (handler), previous (handler.currentNamespaceName())
{
    handler.switchTo (previous.getChildId (childOfCurrent));
}

NamespaceHandler::NamespaceSetter::~NamespaceSetter()
{
    handler.switchTo (previous);
}

//==============================================================================
NamespaceHandler::Namespace* NamespaceHandler::createNamespace (const NamespacedIdentifier& fullName, Namespace* parentNamespace)
{
    auto* n = new Namespace (fullName);
    n->parent = parentNamespace;
    namespaces.add (n);

    if (parentNamespace != nullptr)
        parentNamespace->children.add (n);

    return n;
}

NamespaceHandler::Namespace::Ptr NamespaceHandler::getNamespace (const NamespacedIdentifier& fullName) const
{
    for (auto* n : namespaces)
        if (n->id == fullName)
            return n;

    return nullptr;
}

NamespaceHandler::Mark NamespaceHandler::mark() const
{
    Mark m;

    for (auto* n : namespaces)
        m.spaces.add ({ n, n->entries, n->children.size(), n->usedNamespaces.size() });

    for (auto* t : complexTypes)
        m.aliases.add (t->getAlias());

    m.numNamespaces = namespaces.size();
    m.numComplexTypes = complexTypes.size();
    m.current = currentNamespaceName();
    m.isValid = true;
    return m;
}

void NamespaceHandler::rollBack (const Mark& m)
{
    // Namespaces and types are only ever appended, so what came later is at the ends.
    for (auto& s : m.spaces)
    {
        if (auto* n = s.space.get())
        {
            n->entries = s.entries;
            n->children.removeRange (s.numChildren, n->children.size());
            n->usedNamespaces.removeRange (s.numUsed, n->usedNamespaces.size());
        }
    }

    namespaces.removeRange (m.numNamespaces, namespaces.size());
    complexTypes.removeRange (m.numComplexTypes, complexTypes.size());

    // "using" names a registered type in place.
    for (int i = 0; i < complexTypes.size(); ++i)
        complexTypes[i]->setAlias (m.aliases[i]);

    current = nullptr;
    parent = nullptr;

    if (m.numNamespaces > 0)
        switchTo (m.current);
}

void NamespaceHandler::pushNamespace (const juce::Identifier& name)
{
    if (current == nullptr)
    {
        // The root comes first; a name given here is entered below it at once.
        auto root = getNamespace ({});
        current = root != nullptr ? root.get() : createNamespace ({}, nullptr);

        if (name.isNull())
            return;
    }

    if (name.isNull())
    {
        parent = current;
        current = getNamespace ({}).get();
        return;
    }

    parent = current;
    auto fullName = current->id.getChildId (name);

    if (auto existing = getNamespace (fullName))
        current = existing.get();
    else
        current = createNamespace (fullName, parent.get());
}

void NamespaceHandler::switchTo (const NamespacedIdentifier& fullName)
{
    if (auto existing = getNamespace (fullName))
    {
        current = existing.get();
        parent = existing->parent;
        return;
    }

    if (fullName.getIdentifier().isNull())
    {
        pushNamespace ({});
        return;
    }

    switchTo (fullName.getParent());
    pushNamespace (fullName.getIdentifier());
}

NamespacedIdentifier NamespaceHandler::currentNamespaceName() const
{
    return current != nullptr ? current->id : NamespacedIdentifier();
}

void NamespaceHandler::addSymbol (const NamespacedIdentifier& name, const TypeDescriptor& typeInfo, SymbolType kind)
{
    if (current == nullptr)
        pushNamespace ({});

    if (current->holds (name))
        return;

    current->entries.add ({ name, typeInfo, kind, {} });
}

void NamespaceHandler::addConstant (const NamespacedIdentifier& name, const TypedValue& value)
{
    if (current == nullptr)
        pushNamespace ({});

    if (current->holds (name))
        return;

    current->entries.add ({ name, TypeDescriptor (value.getType(), true), Constant, value });
}

juce::Result NamespaceHandler::addUsedNamespace (const NamespacedIdentifier& name)
{
    auto used = getNamespace (name);

    if (used == nullptr)
        return juce::Result::fail ("Can't find namespace " + name.toString());

    if (current == nullptr)
        pushNamespace ({});

    if (! current->usedNamespaces.contains (used.get()))
        current->usedNamespaces.add (used.get());
    return juce::Result::ok();
}

NamespaceHandler::SymbolType NamespaceHandler::symbolKind (const NamespacedIdentifier& name) const
{
    if (auto n = getNamespace (name.getParent()))
        if (auto* e = n->findEntry (name))
            return (SymbolType) e->kind;

    return Unknown;
}

TypedValue NamespaceHandler::constantValue (const NamespacedIdentifier& name) const
{
    if (auto n = getNamespace (name.getParent()))
        if (auto* e = n->findEntry (name))
            if (e->kind == Constant)
                return e->constantValue;

    return {};
}

TypeDescriptor NamespaceHandler::typeOf (const NamespacedIdentifier& name, const juce::Array<SymbolType>& kinds) const
{
    if (auto n = getNamespace (name.getParent()))
        for (auto& e : n->entries)
            if (e.id == name && kinds.contains ((SymbolType) e.kind))
                return e.typeInfo;

    return {};
}

juce::Result NamespaceHandler::setTypeOf (const NamespacedIdentifier& name, SymbolType kind, const TypeDescriptor& typeInfo)
{
    auto n = getNamespace (name.getParent());

    if (n == nullptr)
        return juce::Result::fail ("Can't find namespace");

    auto* e = n->findEntry (name);

    if (e == nullptr)
        return juce::Result::fail ("Can't find symbol");

    if (e->kind != kind)
        return juce::Result::fail ("Symbol type mismatch");

    e->typeInfo = typeInfo;
    return juce::Result::ok();
}

juce::Result NamespaceHandler::resolve (NamespacedIdentifier& name, bool allowUnresolved) const
{
    if (current == nullptr)
        return juce::Result::fail ("no namespace available");

    if (current->contains (name))
        return juce::Result::ok();

    auto id = name.getIdentifier();
    auto parentName = name.getParent();

    if (! parentName.isValid() || parentName == current->id)
    {
        for (auto* ancestor = current->parent.get(); ancestor != nullptr; ancestor = ancestor->parent.get())
        {
            auto candidate = ancestor->id.getChildId (id);

            if (ancestor->findEntry (candidate) != nullptr)
            {
                name = candidate;
                return juce::Result::ok();
            }
        }
    }

    juce::Array<NamespacedIdentifier> candidates;

    if (auto n = getNamespace (parentName))
    {
        auto candidate = n->id.getChildId (id);

        if (n->findEntry (candidate) != nullptr)
        {
            candidates.add (candidate);
        }
        else
        {
            for (auto& usedRef : n->usedNamespaces)
            {
                auto* used = usedRef.get();

                if (used == nullptr)
                    continue;

                auto usedCandidate = used->id.getChildId (id);

                if (used->findEntry (usedCandidate) != nullptr)
                    candidates.addIfNotAlreadyThere (usedCandidate);
            }
        }
    }

    if (candidates.isEmpty())
    {
        if (allowUnresolved)
            return juce::Result::ok();

        return juce::Result::fail (id.toString() + " can't be resolved");
    }

    if (candidates.size() > 1)
        return juce::Result::fail (id.toString() + " is ambiguous");

    name = candidates.getFirst();
    return juce::Result::ok();
}

ComplexType::Ptr NamespaceHandler::registerComplexType (ComplexType* type)
{
    ComplexType::Ptr newType (type);

    if (newType == nullptr)
        return nullptr;

    for (auto* existing : complexTypes)
    {
        if (existing->ownName() == newType->ownName())
            return existing;

        if (! newType->getAlias().getIdentifier().isNull() && existing->getAlias() == newType->getAlias())
            return existing;
    }

    if (current == nullptr)
        pushNamespace ({});

    complexTypes.add (newType.get());
    newType->registerSymbols (*this);
    return newType;
}

ComplexType::Ptr NamespaceHandler::complexTypeNamed (const NamespacedIdentifier& name) const
{
    auto resolved = name;

    if (resolve (resolved, true).failed())
        return nullptr;

    for (auto* t : complexTypes)
        if (t->toString() == resolved.toString() || t->ownName() == resolved.toString())
            return t;

    return nullptr;
}

NamespacedIdentifier NamespaceHandler::anonymousScopeName (const NamespacedIdentifier& parentName, int lineNumber)
{
    juce::Identifier id ("AnonymousScopeLine" + juce::String (lineNumber));
    return parentName.isValid() ? parentName.getChildId (id) : NamespacedIdentifier (id);
}

void NamespaceHandler::registerVariadicTemplate (VariadicSubType* variadicTemplate)
{
    if (variadicTemplate != nullptr && getVariadicTemplate (variadicTemplate->variadicId) == nullptr)
        variadicTemplates.add (variadicTemplate);
}

VariadicSubType* NamespaceHandler::getVariadicTemplate (const NamespacedIdentifier& name) const
{
    for (auto* t : variadicTemplates)
        if (t->variadicId == name)
            return t;

    return nullptr;
}

} // namespace xova::jit
