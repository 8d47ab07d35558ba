/*
 * Builds a small chain of nested scopes and checks that each can find its function, class and
 * global scope, and that a symbol's namespace decides which scope owns it.
 */
#include "jit/GlobalScope.h"
#include <gtest/gtest.h>

using namespace xova::jit;

TEST (JitScopes, WalksOutwards)
{
    auto id = [] (const char* text) { return NamespacedIdentifier::fromString (text); };
    GlobalScope global;

    {
        // The extra braces destroy these scopes before the last check. Locals go in reverse order,
        // so children go before their parents.
        ClassScope root (&global, id ("C"));
        ClassScope inner (&root, id ("C::Inner"));
        FunctionScope function (&root, id ("C::f"));
        RegisterScope block (&function, id ("C::f::AnonymousScopeLine3"));

        EXPECT_EQ (root.getScopeType(), BaseScope::Class);
        EXPECT_EQ (function.getScopeType(), BaseScope::Function);
        EXPECT_EQ (block.getScopeType(), BaseScope::Anonymous);

        EXPECT_EQ (block.getParentFunctionScope(), &function);
        EXPECT_EQ (root.getParentFunctionScope(), nullptr);
        EXPECT_EQ (block.getRootClassScope(), &root);
        EXPECT_EQ (block.getGlobalScope(), &global);

        // Only the class right under the global scope holds the data and the compiled code.
        EXPECT_NE (root.getRootData(), nullptr);
        EXPECT_TRUE (root.hasRuntime());
        EXPECT_EQ (inner.getRootData(), nullptr);

        // The search starts in the block, but the prefix C::f belongs to the function.
        EXPECT_EQ (block.getScopeForSymbol (id ("C::f::x")), &function);
        EXPECT_EQ (block.getScopeForSymbol (id ("C::Inner::y")), &inner);
        // The block counts under the function, not here.
        EXPECT_EQ (root.getNumChildScopes(), 2);
        EXPECT_EQ (global.getNumChildScopes(), 1);
    }

    // Scopes leave their parent when they go.
    EXPECT_EQ (global.getNumChildScopes(), 0);
}
