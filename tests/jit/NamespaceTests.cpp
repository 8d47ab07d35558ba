#include "jit/NamespaceHandler.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
NamespacedIdentifier name (const char* text)
{
    return NamespacedIdentifier::fromString (text);
}

/** A named complex type of a given size, for the registry. */
struct TestType : public ComplexType
{
    TestType (const juce::String& name, size_t size) : name (name), size (size) {}

    size_t byteSize() const override { return size; }
    size_t alignment() const override { return size; }
    juce::String ownName() const override { return name; }

    juce::String name;
    size_t size;
};

/** A handler with these variables declared, each in the namespace of its parent (created on
    the way), and the namespace current afterwards. */
void declare (NamespaceHandler& handler, std::initializer_list<const char*> variables, const char* current)
{
    handler.pushNamespace ({});

    for (auto v : variables)
    {
        auto id = name (v);
        NamespaceHandler::NamespaceSetter setter (handler, id.getParent());
        handler.addSymbol (id, TypeDescriptor (Types::Double), NamespaceHandler::Variable);
    }

    handler.switchTo (name (current));
}
} // namespace

//==============================================================================
TEST (JitNames, ParentChildAndText)
{
    EXPECT_EQ (name ("a::b::c").getParent(), name ("a::b"));
    EXPECT_EQ (name ("a::b::c").getParent().toString(), "a::b");
    EXPECT_EQ (name ("x").getParent(), NamespacedIdentifier());
    EXPECT_EQ (NamespacedIdentifier().getChildId (juce::Identifier ("x")).toString(), "x");
    EXPECT_EQ (name ("a::b").getChildId (juce::Identifier ("c")).toString(), "a::b::c");
    EXPECT_EQ (name ("a::b::c").getNamespaces().size(), 2);

    EXPECT_TRUE (name ("x").isValid());
    EXPECT_FALSE (NamespacedIdentifier().isValid());
    EXPECT_FALSE (NamespacedIdentifier::null().isValid());
    EXPECT_NE (name ("a::x"), name ("b::x"));
    EXPECT_NE (name ("a::x"), name ("x"));
}

TEST (JitNames, Resolution)
{
    struct Case
    {
        std::initializer_list<const char*> variables;
        std::initializer_list<const char*> used;
        const char* current;
        const char* wanted;
        const char* result; // the resolved name, or the failure
    };

    const Case cases[] = {
        { { "a::x" }, {}, "a::b", "a::b::x", "a::x" },
        { { "a::x", "c::x" }, { "a", "c" }, "", "x", "x is ambiguous" },
        { { "a::x", "c::x", "x" }, { "a", "c" }, "", "x", "x" },
        { { "a::x" }, { "a" }, "", "x", "a::x" },
        { { "a::x" }, {}, "a", "a::y", "y can't be resolved" },
        { { "n::gain", "n::inner::gain" }, {}, "n::inner", "n::inner::gain", "n::inner::gain" },
        { { "n::gain", "n::inner::gain" }, {}, "n", "n::gain", "n::gain" },
        { { "n::gain" }, {}, "n::inner", "n::inner::gain", "n::gain" },
        { { "m::gain", "n::gain" }, {}, "n", "m::gain", "m::gain" },
    };

    for (auto& c : cases)
    {
        NamespaceHandler handler;
        declare (handler, c.variables, "");

        for (auto u : c.used)
            EXPECT_TRUE (handler.addUsedNamespace (name (u)).wasOk());

        handler.switchTo (name (c.current));

        auto n = name (c.wanted);
        auto result = handler.resolve (n);
        EXPECT_EQ (result.wasOk() ? n.toString() : result.getErrorMessage(), c.result) << c.wanted << " in " << c.current;
    }

    NamespaceHandler empty;
    auto x = name ("x");
    EXPECT_EQ (empty.resolve (x).getErrorMessage(), "no namespace available");

    NamespaceHandler handler;
    declare (handler, { "a::x" }, "a");
    auto unknown = name ("a::y");
    EXPECT_TRUE (handler.resolve (unknown, true).wasOk());
    EXPECT_EQ (unknown, name ("a::y"));
    EXPECT_EQ (handler.addUsedNamespace (name ("q")).getErrorMessage(), "Can't find namespace q");
}

TEST (JitNames, NamespacesAreEnteredAgain)
{
    NamespaceHandler handler;
    EXPECT_EQ (handler.currentNamespaceName(), NamespacedIdentifier());

    handler.pushNamespace ({});
    handler.pushNamespace (juce::Identifier ("a"));
    auto first = handler.getNamespace (name ("a"));
    handler.addSymbol (name ("a::x"), TypeDescriptor (Types::Integer), NamespaceHandler::Variable);

    handler.pushNamespace ({});
    EXPECT_EQ (handler.currentNamespaceName(), NamespacedIdentifier());

    handler.pushNamespace (juce::Identifier ("a"));
    EXPECT_EQ (handler.getNamespace (name ("a")), first);
    EXPECT_EQ (handler.currentNamespaceName(), name ("a"));
    EXPECT_EQ (handler.symbolKind (name ("a::x")), NamespaceHandler::Variable);

    // Declaring a name twice keeps the first declaration.
    handler.addSymbol (name ("a::x"), TypeDescriptor (Types::Float), NamespaceHandler::Variable);
    EXPECT_EQ (handler.valueTypeOf (name ("a::x")), TypeDescriptor (Types::Integer));
    EXPECT_EQ (first->entries.size(), 1);

    // Missing levels are created outside in; a setter puts the previous namespace back.
    {
        NamespaceHandler::NamespaceSetter setter (handler, name ("p::q::r"));
        EXPECT_EQ (handler.currentNamespaceName(), name ("p::q::r"));
        EXPECT_NE (handler.getNamespace (name ("p::q")), nullptr);
        EXPECT_EQ (handler.getNamespace (name ("p::q::r"))->parent.get(), handler.getNamespace (name ("p::q")).get());
    }

    EXPECT_EQ (handler.currentNamespaceName(), name ("a"));

    // A first push without the root enters the name below a new root.
    NamespaceHandler fresh;
    fresh.pushNamespace (juce::Identifier ("b"));
    EXPECT_EQ (fresh.currentNamespaceName(), name ("b"));
    EXPECT_NE (fresh.getNamespace ({}), nullptr);
}

TEST (JitNames, SymbolsKindsTypesAndConstants)
{
    NamespaceHandler handler;
    handler.pushNamespace ({});
    handler.pushNamespace (juce::Identifier ("n"));
    handler.addSymbol (name ("n::gain"), TypeDescriptor (Types::Dynamic), NamespaceHandler::Variable);
    handler.addSymbol (name ("n::Console"), {}, NamespaceHandler::StaticFunctionClass);
    handler.addConstant (name ("n::size"), TypedValue (16));

    EXPECT_EQ (handler.setTypeOf (name ("q::gain"), NamespaceHandler::Variable, TypeDescriptor (Types::Float)).getErrorMessage(), "Can't find namespace");
    EXPECT_EQ (handler.setTypeOf (name ("n::other"), NamespaceHandler::Variable, TypeDescriptor (Types::Float)).getErrorMessage(), "Can't find symbol");
    EXPECT_EQ (handler.setTypeOf (name ("n::gain"), NamespaceHandler::Constant, TypeDescriptor (Types::Float)).getErrorMessage(), "Symbol type mismatch");
    EXPECT_TRUE (handler.setTypeOf (name ("n::gain"), NamespaceHandler::Variable, TypeDescriptor (Types::Float)).wasOk());
    EXPECT_EQ (handler.valueTypeOf (name ("n::gain")), TypeDescriptor (Types::Float));

    EXPECT_TRUE (handler.isFunctionClass (name ("n::Console")));
    EXPECT_FALSE (handler.isFunctionClass (name ("n::gain")));
    EXPECT_EQ (handler.symbolKind (name ("n::nothing")), NamespaceHandler::Unknown);
    EXPECT_TRUE (handler.typeOf (name ("n::gain"), { NamespaceHandler::Struct }).isDynamic());

    EXPECT_EQ (handler.constantValue (name ("n::size")).toInt(), 16);
    EXPECT_TRUE (handler.constantValue (name ("n::gain")).isVoid());
    EXPECT_EQ (handler.valueTypeOf (name ("n::size")).getType(), Types::Integer);

    EXPECT_EQ (NamespaceHandler::anonymousScopeName (name ("C::f"), 12).toString(), "C::f::AnonymousScopeLine12");
    EXPECT_EQ (NamespaceHandler::anonymousScopeName ({}, 3).toString(), "AnonymousScopeLine3");
}

TEST (JitNames, ComplexTypesAreInterned)
{
    auto before = ComplexType::getNumLiveTypes();

    {
        NamespaceHandler handler;
        auto first = handler.registerComplexType (new TestType ("Voice", 8));
        auto second = handler.registerComplexType (new TestType ("Voice", 8));
        EXPECT_EQ (first, second);

        auto* aliased = new TestType ("span<float, 4>", 16);
        aliased->setAlias (name ("float4"));
        auto alias = handler.registerComplexType (aliased);
        EXPECT_EQ (handler.symbolKind (name ("float4")), NamespaceHandler::TypeAlias);
        EXPECT_EQ (handler.typeOf (name ("float4"), { NamespaceHandler::TypeAlias }).complexType, alias);

        EXPECT_EQ (handler.complexTypeNamed (name ("float4")), alias);
        EXPECT_EQ (handler.complexTypeNamed (name ("Voice")), first);
        EXPECT_EQ (handler.complexTypeNamed (name ("Other")), nullptr);
    }

    EXPECT_EQ (ComplexType::getNumLiveTypes(), before);
}
