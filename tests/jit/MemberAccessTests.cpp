#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
struct MemberCompile
{
    explicit MemberCompile (const juce::String& code) { object = front.compileJitObject (code); }

    FunctionInfo function (const char* name) const { return object.findFunction (name); }
    juce::String error() { return front.getErrorMessage(); }
    juce::String listing() { return front.getClassCompiler().getAssembly(); }

    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    JitObject object;
};
} // namespace

TEST (JitMembers, NestedMembersAreReadAndWritten)
{
    MemberCompile c ("struct Inner { int x = 3; float y = 1.5f; };\n"
                     "struct Outer { float a = 2.0f; Inner inner; };\n"
                     "Outer obj;\n"
                     "int readX(){ return obj.inner.x; }\n"
                     "float readA(){ return obj.a; }\n"
                     "int writeX(int v){ obj.inner.x = v; obj.inner.y += 1.0f; return obj.inner.x; }\n"
                     "float readY(){ return obj.inner.y; }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("readX").call<int>(), 3);
    EXPECT_EQ (c.function ("readA").call<float>(), 2.0f);
    EXPECT_EQ (c.function ("writeX").call<int> (9), 9);
    EXPECT_EQ (c.function ("readX").call<int>(), 9);
    EXPECT_EQ (c.function ("readY").call<float>(), 2.5f);
    EXPECT_EQ (c.function ("readA").call<float>(), 2.0f);
}

TEST (JitMembers, AccessNeedsAnObjectAndWritesNeedAMutableOne)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    for (auto c : { Case { "int x = 0;\nint f(){\n return x.y; }", "Line 3: expression must have class type" },
                    Case { "struct P { int v = 1; };\nconst P p;\nvoid f(){\n p.v = 2; }", "Line 4: Can't modify const object" },
                    Case { "struct P { int v = 1; };\nconst P p;\nint f(){\n return p.v; }", "" },
                    Case { "struct P { int v = 1; };\nP p;\nvoid f(){\n p.v = 2; }", "" } })
    {
        MemberCompile compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }
}
