#pragma once

#include "jit/ComplexType.h"
#include "jit/Symbol.h"
#include "jit/VariadicType.h"

namespace xova::jit
{

/** The names of one compiler: a tree of namespaces, each with the symbols declared in it
    (variables, constants, types, aliases, functions, function classes) and the namespaces made
    visible in it by "using namespace", plus the registry of complex types. Parsers resolve names
    against it; the type system registers its types in it. Failures are results with a message,
    which the caller raises as a compile error at its position. [the compiling thread] May
    allocate; one thread at a time. */
class NamespaceHandler
{
public:
    /** Symbol kinds. */
    enum SymbolType
    {
        Unknown = 0,
        Struct = 1,
        Function = 2,
        Variable = 3,
        TypeAlias = 4,
        Constant = 5,
        StaticFunctionClass = 6
    };

    /** One namespace: its full name, its symbols in declaration order, its children, its parent
        and the namespaces it uses. */
    struct Namespace : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<Namespace>;

        struct Entry
        {
            NamespacedIdentifier id;
            TypeDescriptor typeInfo;
            int kind = Unknown;
            TypedValue constantValue;
        };

        explicit Namespace (const NamespacedIdentifier& id) : id (id) {}
        ~Namespace() override { masterReference.clear(); }

        /** True when this namespace declares exactly that name (the name's parent is this
            namespace). */
        bool holds (const NamespacedIdentifier& name) const;

        /** True when this namespace or one below it declares exactly that name. */
        bool contains (const NamespacedIdentifier& name) const;

        /** The entry of exactly that name declared here, or null. */
        Entry* findEntry (const NamespacedIdentifier& name);

        NamespacedIdentifier id;
        juce::Array<Entry> entries;
        juce::ReferenceCountedArray<Namespace> children;
        juce::WeakReference<Namespace> parent;
        juce::Array<juce::WeakReference<Namespace>> usedNamespaces;

        JUCE_DECLARE_WEAK_REFERENCEABLE (Namespace)
    };

    /** Makes a namespace current while it lives (a full name, or the child of the current one
        with the given part) and switches back to the namespace that was current before. */
    class NamespaceSetter
    {
    public:
        NamespaceSetter (NamespaceHandler& handler, const NamespacedIdentifier& fullName);
        NamespaceSetter (NamespaceHandler& handler, const juce::Identifier& childOfCurrent);
        ~NamespaceSetter();

    private:
        NamespaceHandler& handler;
        NamespacedIdentifier previous;
    };

    NamespaceHandler() = default;
    ~NamespaceHandler() { masterReference.clear(); }

    /** Enters a namespace: the root with an empty name (created first when there is none), else
        the child of the current one with that name, re-entered when it exists and created
        (below the current one) when it does not. */
    void pushNamespace (const juce::Identifier& name);

    /** Makes the namespace of that full name current, creating the missing levels outside in. */
    void switchTo (const NamespacedIdentifier& fullName);

    /** The current namespace's full name, or the empty name when there is none. */
    NamespacedIdentifier currentNamespaceName() const;

    /** Declares a symbol in the current namespace (nothing when it already declares the name). */
    void addSymbol (const NamespacedIdentifier& name, const TypeDescriptor& typeInfo, SymbolType kind);

    /** Declares a constant (kind 5) with its value in the current namespace. */
    void addConstant (const NamespacedIdentifier& name, const TypedValue& value);

    /** Makes a namespace visible in the current one ("using namespace"): "Can't find namespace "
        and the name when it does not exist. */
    juce::Result addUsedNamespace (const NamespacedIdentifier& name);

    /** The kind of the name declared in the namespace of its parent, or 0. */
    SymbolType symbolKind (const NamespacedIdentifier& name) const;
    bool isFunctionClass (const NamespacedIdentifier& name) const { return symbolKind (name) == StaticFunctionClass; }

    /** The value of a constant (kind 5), else the empty value. */
    TypedValue constantValue (const NamespacedIdentifier& name) const;

    /** The type of the entry of that name among the kinds, dynamic when there is none. */
    TypeDescriptor typeOf (const NamespacedIdentifier& name, const juce::Array<SymbolType>& kinds) const;

    /** The type of a variable or constant. */
    TypeDescriptor valueTypeOf (const NamespacedIdentifier& name) const { return typeOf (name, { Variable, Constant }); }

    /** Sets the type of a declared symbol: "Can't find namespace", "Can't find symbol" or
        "Symbol type mismatch" (another kind) when it can't. */
    juce::Result setTypeOf (const NamespacedIdentifier& name, SymbolType kind, const TypeDescriptor& typeInfo);

    /** Finds the symbol a name means from the current namespace and rewrites the name to it:
        the name as it stands, else the same last part in the enclosing namespaces (nearest
        first), else in the namespace the name names or those it uses. Fails with "no namespace
        available", "<id> is ambiguous" (several in used namespaces) or "<id> can't be resolved"
        (none, unless allowUnresolved). */
    juce::Result resolve (NamespacedIdentifier& name, bool allowUnresolved = false) const;

    /** Interns a complex type: the first registered type with the same own name, or the same
        non-empty alias, is returned instead; a new one registers its symbols and is kept. */
    ComplexType::Ptr registerComplexType (ComplexType* type);

    /** The registered complex type the (resolved) name stands for, or null. */
    ComplexType::Ptr complexTypeNamed (const NamespacedIdentifier& name) const;

    /** Makes a variadic template known under its id (a later one of the same id is ignored). */
    void registerVariadicTemplate (VariadicSubType* variadicTemplate);

    /** The variadic template of that (resolved) name, or null. */
    VariadicSubType* getVariadicTemplate (const NamespacedIdentifier& name) const;

    /** "AnonymousScopeLine" + line, as the child of the parent name when that is valid. */
    static NamespacedIdentifier anonymousScopeName (const NamespacedIdentifier& parent, int lineNumber);

    /** The namespace of that full name (the first one made), or null. */
    Namespace::Ptr getNamespace (const NamespacedIdentifier& fullName) const;

    /** What is declared at one moment, to go back to with rollBack. */
    struct Mark
    {
        struct Space
        {
            juce::WeakReference<Namespace> space;
            juce::Array<Namespace::Entry> entries;
            int numChildren = 0;
            int numUsed = 0;
        };

        juce::Array<Space> spaces;
        juce::Array<NamespacedIdentifier> aliases;
        int numNamespaces = 0;
        int numComplexTypes = 0;
        NamespacedIdentifier current;
        bool isValid = false;
    };

    Mark mark() const;

    /** Drops every namespace, symbol, used namespace and complex type declared after the mark
        and undoes changes to the symbols and type aliases before it; variadic templates stay. */
    void rollBack (const Mark& m);

private:
    Namespace* createNamespace (const NamespacedIdentifier& fullName, Namespace* parentNamespace);

    juce::ReferenceCountedArray<ComplexType> complexTypes;
    juce::ReferenceCountedArray<VariadicSubType> variadicTemplates;
    juce::ReferenceCountedArray<Namespace> namespaces;
    juce::WeakReference<Namespace> current;
    juce::WeakReference<Namespace> parent;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NamespaceHandler)
};

} // namespace xova::jit
