#include "CompilerFixtures.h"
#include "jit/FunctionInfo.h"

#include <gtest/gtest.h>

namespace
{
using Compiled = velmora::test::CompiledObject;

struct ResultCase
{
    const char* code;
    int expected;
};

/** Each program compiles and its f() returns the expected value. */
void expectResults (std::initializer_list<ResultCase> cases)
{
    for (auto& c : cases)
    {
        Compiled compile (c.code);
        ASSERT_EQ (compile.error(), "") << c.code;
        auto f = compile.function ("f");
        ASSERT_NE (f.function, nullptr) << c.code;
        EXPECT_EQ (f.call<int>(), c.expected) << c.code;
    }
}

struct ErrorCase
{
    const char* code;
    const char* error;
};

void expectErrors (std::initializer_list<ErrorCase> cases)
{
    for (auto& c : cases)
    {
        Compiled compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}
} // namespace

TEST (JitBodies, AVoidFunctionMayEndInAnIfWithoutElse)
{
    expectResults ({
        { "int x = 0;\nvoid g(int v){ if (v > 2) return; x = v; }\nint f(){ g(1); g(5); return x; }", 1 },
        { "int x = 0;\nvoid g(int v){ x = 1; if (v > 2) { x = v; return; } }\nint f(){ g(7); return x; }", 7 },
        { "int x = 0;\nvoid g(int v){ if (v > 2) { x += v; } }\nint f(){ g(3); g(1); g(4); return x; }", 7 },
    });

    // A function with a value still needs every path to return one.
    expectErrors ({
        { "int f(){\n  if (true) return 1;\n}", "Line 2: Not all paths return a value" },
    });
}
