#include "CompilerFixtures.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "jit/NamespaceHandler.h"
#include "jit/StructType.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
using MemberCompile = velmora::test::CompiledObject;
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

TEST (JitMembers, ObjectArgumentsAreCopiesOfTheCallersObjects)
{
    MemberCompile c ("struct P4 { int a = 1; };\n"
                     "struct P8 { int a = 1; int b = 2; };\n"
                     "struct P16 { float a = 1.0f; float b = 2.0f; float c = 3.0f; float d = 4.0f; };\n"
                     "struct P256 { span<float, 64> data; };\n"
                     "P4 p4;\nP8 p8;\nP16 p16;\nP256 p256;\n"
                     "int take4(P4 q){ q.a = 7; return q.a; }\n"
                     "int call4(){ return take4(p4) * 10 + p4.a; }\n"
                     "int take8(P8 q){ q.b = 9; return q.a + q.b; }\n"
                     "int call8(){ return take8(p8) * 10 + p8.b; }\n"
                     "float take16(P16 q){ q.a = 10.0f; return q.a + q.d; }\n"
                     "float call16(){ return take16(p16) * 10.0f + p16.a; }\n"
                     "float take256(P256 q){ q.data[3] = 1.0f; return q.data[3] + q.data[0]; }\n"
                     "float call256(){ return take256(p256) * 10.0f + p256.data[3]; }\n"
                     "void fill(){ p256.data[0] = 5.0f; }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("call4").call<int>(), 71);
    EXPECT_EQ (c.function ("call8").call<int>(), 102);
    EXPECT_EQ (c.function ("call16").call<float>(), 141.0f);
    c.function ("fill").call<void>();
    EXPECT_EQ (c.function ("call256").call<float>(), 60.0f);

    // The copy of each caller: one load and one store of the object's width, a loop for 256.
    struct Copy
    {
        const char* caller;
        const char* move;
        bool loops;
    };

    auto listing = c.listing();

    for (auto copy : { Copy { "call4", "dword ptr [", false }, Copy { "call8", "qword ptr [", false }, Copy { "call16", "movups", false }, Copy { "call256", "movups", true } })
    {
        auto function = listing.fromFirstOccurrenceOf (juce::String (" ") + copy.caller + "()", false, false)
                            .upToFirstOccurrenceOf ("; function", false, false);
        auto section = function.fromFirstOccurrenceOf ("Copy complex type argument", false, false).upToFirstOccurrenceOf ("call ", false, false);
        ASSERT_TRUE (function.contains ("Copy complex type argument")) << copy.caller;

        int moves = 0;

        for (auto line : juce::StringArray::fromLines (section))
            moves += line.contains (copy.move) ? 1 : 0;

        EXPECT_EQ (moves, 2) << copy.caller << "\n"
                             << section;
        EXPECT_EQ (section.contains ("jne"), copy.loops) << copy.caller << "\n"
                                                         << section;
    }
}

TEST (JitMembers, StructFunctionsWorkOnTheirObject)
{
    MemberCompile c ("struct C { int v = 2; float w = 0.5f; int get(){ return v; } void set(int x){ v = x; w += 1.0f; } float getW(){ return w; } };\n"
                     "struct O { int k = 1; C c; };\n"
                     "C a;\nC b;\nO o;\n"
                     "int f(){ a.set(5); return a.get() * 10 + b.get(); }\n"
                     "float g(){ o.c.set(7); return (float) (o.c.get() + o.k) + o.c.getW(); }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("f").call<int>(), 52);
    EXPECT_EQ (c.function ("g").call<float>(), 9.5f);

    // The compiled function takes the object's address as its first argument.
    auto* type = dynamic_cast<StructType*> (c.front.getNamespaceHandler().complexTypeNamed (NamespacedIdentifier ("C")).get());
    ASSERT_NE (type, nullptr);
    FunctionInfo get;
    get.id = NamespacedIdentifier ("C").getChildId ("get");
    get.returnType = TypeDescriptor (Types::Integer);
    auto* code = type->findFunctionPointer (get);
    ASSERT_NE (code, nullptr);

    struct
    {
        int v = 41;
        float w = 0.0f;
    } object;

    EXPECT_EQ (reinterpret_cast<int (*) (void*)> (code) (&object), 41);

    // Compiled code finds its slot only in a struct that declares that very function.
    FunctionInfo other = get;
    other.id = NamespacedIdentifier ("C").getChildId ("missing");
    other.function = code;
    EXPECT_FALSE (type->injectFunctionPointer (other));
    other.id = get.id;
    other.returnType = TypeDescriptor (Types::Float);
    EXPECT_FALSE (type->injectFunctionPointer (other));
    get.function = code;
    EXPECT_TRUE (type->injectFunctionPointer (get));
}

TEST (JitMembers, ObjectReferenceArgumentsReachTheCallersObject)
{
    MemberCompile c ("struct P { int a = 1; };\n"
                     "struct Q { span<float, 64> data; int last = 2; };\n"
                     "P p;\nQ q;\n"
                     "void bump(P& o){ o.a = 7; }\n"
                     "int callP(){ bump(p); return p.a; }\n"
                     "void bumpQ(Q& o){ o.data[63] = 3.0f; o.last += 1; }\n"
                     "float callQ(){ bumpQ(q); return q.data[63] * 10.0f + (float) q.last; }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("callP").call<int>(), 7);
    EXPECT_EQ (c.function ("callQ").call<float>(), 33.0f);
}

TEST (JitMembers, StructFunctionsReachObjectMembersOfTheirObject)
{
    MemberCompile c ("struct C { int v = 2; int get(){ return v; } void set(int x){ v = x; } };\n"
                     "struct O { int k = 1; C c; int inner(){ return c.v + k; } void setInner(int x){ c.set(x); } };\n"
                     "O o1;\nO o2;\nC a;\n"
                     "int viaArg(C q){ q.set(8); return q.get(); }\n"
                     "int f(){ return viaArg(a) * 10 + a.get(); }\n"
                     "int g(){ o2.setInner(5); return o1.inner() * 10 + o2.inner(); }\n");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("f").call<int>(), 82);
    EXPECT_EQ (c.function ("g").call<int>(), 36);
}
