/*
 * Feeds class-level source text to the parser and looks at what comes out: the error text, the
 * syntax tree, the names and types in the namespace handler, and the bytes of the root data.
 * Nearly everything goes through a fixture that holds one Compiler, so what a test reads belongs
 * to its latest compile. One test runs the parser on its own, to see function bodies as they were
 * recorded. Expected errors are compared whole, line number included.
 */
#include "jit/ClassParser.h"
#include "jit/Compiler.h"
#include "jit/Operations.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/VariadicType.h"
#include <climits>
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
// One compiler serves a whole test, so each compile() replaces the object, the tree and the names
// found by the one before; read them before compiling again. global has to stay above front, whose
// constructor takes a reference to the scope that global owns.
struct ClassParserTest : public ::testing::Test
{
    /** The error of compiling the text (empty on success). */
    juce::String compile (const juce::String& code)
    {
        // Kept in the fixture because the tests reach the class data through it after compile()
        // has returned.
        object = front.compileJitObject (code);
        return front.getErrorMessage();
    }

    SyntaxTree* tree() { return front.getClassCompiler().getSyntaxTree(); }

    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    JitObject object;
};

TEST_F (ClassParserTest, StructMembersAreLaidOutInDeclarationOrderWithTheirDefaults)
{
    ASSERT_EQ (compile ("struct P { int a = 1; double b = 2.0; };\nP p;"), "");
    auto type = front.getNamespaceHandler().complexTypeNamed (NamespacedIdentifier ("P"));
    auto* p = dynamic_cast<StructType*> (type.get());
    ASSERT_NE (p, nullptr);
    // The int fills bytes 0 to 3 and the double has to start at a multiple of 8, so 4 bytes of
    // padding follow the int: 8 + 8 = 16.
    EXPECT_EQ (p->byteSize(), 16u);
    EXPECT_EQ (p->getMemberOffset ("a"), 0u);
    EXPECT_EQ (p->getMemberOffset ("b"), 8u);

    // An object without values takes the members' defaults.
    auto* data = static_cast<const char*> (object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier ("p")));
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (*reinterpret_cast<const int*> (data), 1);
    EXPECT_EQ (*reinterpret_cast<const double*> (data + 8), 2.0);

    auto* statement = tree()->getChildStatement (0);
    EXPECT_EQ (statement->getKindId().toString(), "ClassStatement");
    EXPECT_EQ (statement->toValueTree()["Type"].toString(), "P");
    // A class statement can't be cloned and answers with null, so code that copies statements has
    // to expect that.
    EXPECT_EQ (statement->clone (statement->location), nullptr);
}

TEST_F (ClassParserTest, DeclarationErrorsAreLocated)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    const Case cases[] = {
        { "int a;", "Line 1: Found ';' when expecting '='" },
        { "\n\nfloat y;", "Line 3: Found ';' when expecting '='" },
        { "\nstruct S\n{\n  auto x = 1;\n};", "Line 2: Can't use auto on member variables" },
        { "struct P { int a = 1; P p1; };\nP p;", "Line 1: Can't use a struct as a member of itself" },
        { "struct P { span<P, 2> p1; };", "Line 1: Can't use a struct as a member of itself" },
        { "\nstruct P { struct Q { P p; }; Q q; };", "Line 2: Can't use a struct as a member of itself" },
        { "x = 1;", "Line 1: Can't parse statement" },
        { "+", "Line 1: Can't parse statement" },
        { "static int M = 4;", "Line 1: Can't define non-const static variables" },
        { "static x = 4;", "Line 1: Expected type" },
        { "static const span<float, 2> k = 1;", "Line 1: Can't define static const complex types" },
        { "span<float, 1048577> x;", "Line 1: Span size can't exceed 1M" },
        { "wrap<2000000> w;", "Line 1: Span size can't exceed 1M" },
        { "span<float, 0> x;", "Line 1: Span size must be at least 1" },
        { "wrap<0> w;", "Line 1: Span size must be at least 1" },
        { "wrap<-3> w;", "Line 1: Span size must be at least 1" },
        { "span<float, 1.5> x;", "Line 1: Can't use non-integers as template argument" },
        { "span<x, 2> y;", "Line 1: Expected type for span element" },
        { "dyn<4> d;", "Line 1: Expected type" },
        { "using namespace x::y;", "Line 1: Can't find namespace x::y" },
        { "using f = 4;", "Line 1: Expected type" },
        { "int f (x) { return 1; }", "Line 1: Parsing error: Expected: TypeActual: identifier" },
        { "span<float, 2> s = { };", "Line 1: Parsing error" },
        { "span<float, 2> s = { 1.0f, };", "Line 1: Parsing error" },
        { "int y = 2;\nspan<int, 2> s = { y, 1 };", "Line 2: Can't assign static constant to a dynamic expression" },
        { "int x = 1;\nstatic const int k = x;", "Line 2: Can't assign static constant to a dynamic expression" },
        { "namespace n { int a = 1;", "Line 1: Found eof when expecting '}'" },
        { "struct S { int a = 1; }", "Line 1: Found eof when expecting ';'" },
    };

    // The same compiler takes one failing text after another, so an error must leave it fit for
    // the next compile.
    for (auto& c : cases)
        EXPECT_EQ (compile (c.code), c.error) << c.code;
}

TEST_F (ClassParserTest, StaticConstantsSizeTemplatesAndTakeNoMemory)
{
    // N gets its value from L, so a constant may be defined by another one and still size a
    // template. k is given an int, to see it converted.
    ASSERT_EQ (compile ("static const int L = 4;\nstatic const int N = L;\nstatic const float k = 2;\nspan<float, N> x = { 1.0f, 2.0f, 3.0f, 4.0f };"), "");
    auto& names = front.getNamespaceHandler();
    auto type = names.valueTypeOf (NamespacedIdentifier ("x"));
    auto* span = dynamic_cast<SpanType*> (type.complexType.get());
    ASSERT_NE (span, nullptr);
    EXPECT_EQ (span->getNumElements(), 4);
    // Four floats of 4 bytes make 16; the three constants add nothing.
    EXPECT_EQ (object.getClass()->getRootData()->getAllocatedSize(), 16);

    // Converted to the constant's own type.
    auto k = names.constantValue (NamespacedIdentifier ("k"));
    EXPECT_EQ (k.getType(), Types::Float);
    EXPECT_EQ (k.toFloat(), 2.0f);

    EXPECT_EQ (compile ("span<float, 1048576> big;"), "");

    // A value beyond the constant's type saturates, as every conversion of values does.
    struct OutOfRange
    {
        const char* code;
        const char* name;
        int value;
    };

    // 1.0e400 is beyond the range of a double too, so here the literal itself is out of range
    // before it becomes an int.
    const OutOfRange outOfRange[] = {
        { "static const int B1 = 1e10;", "B1", INT_MAX },
        { "static const int B2 = -1e300;", "B2", INT_MIN },
        { "static const int B3 = 1.0e400;", "B3", INT_MAX },
    };

    for (auto& c : outOfRange)
    {
        ASSERT_EQ (compile (c.code), "") << c.code;
        EXPECT_EQ (front.getNamespaceHandler().constantValue (NamespacedIdentifier (c.name)).toInt(), c.value) << c.code;
    }

    // B4 becomes INT_MAX instead of wrapping to some small or negative number, so the size check
    // still refuses it.
    EXPECT_EQ (compile ("static const int B4 = 1e10;\nspan<float, B4> x;"), "Line 2: Span size can't exceed 1M");
}

TEST_F (ClassParserTest, ListsKeepTheirValuesTypesAndNesting)
{
    ASSERT_EQ (compile ("static const int N = 5;\nspan<float, 2> x, y = { 1.0f, 2.0f };\n"
                        "span<span<int, 2>, 2> n = { { -3, N }, { 7, 8 } };"),
               "");
    // The constant N is statement 0. The definition of x and y is a single statement with two ids,
    // so n follows as statement 2.
    auto* xy = dynamic_cast<Operations::ComplexTypeDefinition*> (tree()->getChildStatement (1));
    ASSERT_NE (xy, nullptr);
    EXPECT_EQ (xy->toValueTree()["Ids"].toString(), "x,y,");
    EXPECT_EQ (xy->initValues->toString(), "{ 1.f2.f}");

    auto* data = object.getClass()->getRootData();

    // The one list after y initialises both names.
    for (auto* name : { "x", "y" })
    {
        auto* values = static_cast<const float*> (data->getDataPointer (NamespacedIdentifier (name)));
        ASSERT_NE (values, nullptr) << name;
        EXPECT_EQ (values[0], 1.0f);
        EXPECT_EQ (values[1], 2.0f);
    }

    auto* n = dynamic_cast<Operations::ComplexTypeDefinition*> (tree()->getChildStatement (2));
    ASSERT_NE (n, nullptr);
    // N has already been replaced by its value, and the text puts nothing between two values, so {
    // -3, N } prints as { -35}.
    EXPECT_EQ (n->initValues->toString(), "{ { -35}{ 78}}");
    auto* ints = static_cast<const int*> (data->getDataPointer (NamespacedIdentifier ("n")));
    ASSERT_NE (ints, nullptr);
    // Nested spans lie flat in memory, one inner span after the other: n[1][0] is the third int.
    EXPECT_EQ (std::vector<int> (ints, ints + 4), (std::vector<int> { -3, 5, 7, 8 }));
}

TEST_F (ClassParserTest, AliasesRenameTheSharedTypeAndNamespacesOpen)
{
    ASSERT_EQ (compile ("using float8 = span<float, 8>;\nspan<float, 8> a;"), "");
    // Statement 1 was written as span<float, 8>, but it shares its type with the alias defined
    // before it, so it prints the alias's name.
    EXPECT_EQ (tree()->getChildStatement (1)->toValueTree()["Type"].toString(), "float8");
    auto type = front.getNamespaceHandler().complexTypeNamed (NamespacedIdentifier ("float8"));
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->toString(), "float8");

    EXPECT_EQ (compile ("namespace a { namespace b { static const int size = 3; } }\nusing namespace a::b;\n"
                        "span<int, size> s = { 1, 2, 3 };"),
               "");
    // This is the tree of the second compile; its first statement is the block of the outer
    // namespace.
    auto* block = tree()->getChildStatement (0);
    EXPECT_EQ (block->getKindId().toString(), "StatementBlock");
}

TEST (ClassParser, FunctionsRecordTheirBodyTextAndUnbalancedBodiesRunToTheEnd)
{
    NamespaceHandler handler;
    NamespaceHandler::NamespaceSetter root (handler, NamespacedIdentifier());
    ParserHelpers::CodeLocation location ("int twice (int x, float& y) { if (x) { return x; } return 2; };\nfloat f() { {");
    // No Compiler is involved here, so the functions are seen just as the parser left them.
    NewClassParser parser (nullptr, handler, location, -1);
    auto tree = parser.parseStatementList ({});

    auto* twice = dynamic_cast<Operations::Function*> (tree->getChildStatement (0));
    ASSERT_NE (twice, nullptr);
    // The closing brace is found by matching the inner ones of the if. codeLength stops there and
    // leaves out the ';' after the body; code alone marks just the start.
    EXPECT_EQ (juce::String (twice->code, (size_t) twice->codeLength), "{ if (x) { return x; } return 2; }");
    EXPECT_EQ (twice->data.args.size(), 2);
    EXPECT_TRUE (twice->data.args[1].typeInfo.isRef);
    EXPECT_EQ (twice->data.returnType.getType(), Types::Integer);
    EXPECT_EQ (handler.symbolKind (NamespacedIdentifier ("twice")), NamespaceHandler::Function);

    auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (1));
    ASSERT_NE (f, nullptr);
    // With two braces open at the end of the text, the body is the rest of the source. The parser
    // raises no error for that, while a full compile reports the missing '}', as
    // HostileTextGivesALocatedError checks.
    EXPECT_EQ (juce::String (f->code), "{ {");
}

TEST_F (ClassParserTest, NestedVariadicListsCloseOnOneDoubleAngle)
{
    auto& names = front.getNamespaceHandler();
    // The registration outlasts a compile: the second one below still gets as far as the list of
    // chain's arguments.
    names.registerVariadicTemplate (new VariadicSubType (NamespacedIdentifier::fromString ("container::chain")));

    ASSERT_EQ (compile ("struct A { int a = 1; };\nusing C = container::chain<A, container::chain<A, A>>;\nC c;"), "");
    auto type = names.complexTypeNamed (NamespacedIdentifier ("C"));
    auto* outer = dynamic_cast<VariadicTypeBase*> (type.get());
    ASSERT_NE (outer, nullptr);
    // The single ">>" has to close both lists; A and the inner chain are the two elements.
    ASSERT_EQ (outer->getNumSubTypes(), 2);
    auto* inner = dynamic_cast<VariadicTypeBase*> (outer->getSubType (1));
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getNumSubTypes(), 2);
    // Three objects of struct A with 4 bytes each: one in the outer chain and two in the inner
    // one.
    EXPECT_EQ (outer->byteSize(), 12u);

    // A plain int isn't taken as an element, so the parser looks for the end of the list at that
    // point.
    EXPECT_EQ (compile ("using C = container::chain<int>;"), "Line 1: Found 'int' when expecting '>'");
}

TEST_F (ClassParserTest, NestedTemplateTypesCloseOnShiftTokens)
{
    // Two or three closing angles in a row reach the parser as one shift token that has to be
    // split, whether a space, a name, a comma or a further angle comes next. The last snippet does
    // it inside a function body. Each f() returns 3, so one check serves the whole table.
    const char* closedByShifts[] = {
        "span<span<int, 2>, 3> s = {{1, 2}, {3, 4}, {5, 6}};\ndyn<span<int, 2>> d = s;\nint f(){ return d.size(); }",
        "span<span<int, 2>, 3> s = {{1, 2}, {3, 4}, {5, 6}};\ndyn<span<int, 2>>d = s;\nint f(){ return d.size(); }",
        "dyn<dyn<wrap<3>>> d;\nint f(){ return 3; }",
        "span<dyn<dyn<int>>, 2> s;\nint f(){ return 3; }",
        "span<span<span<int, 2>, 2>, 2> s;\nint f(){ return 3; }",
        "int f(){ span<dyn<wrap<3>>, 3> s; return s.size(); }",
    };

    for (auto* code : closedByShifts)
    {
        ASSERT_EQ (compile (code), "") << code;
        auto f = object.findFunction ("f");
        ASSERT_NE (f.function, nullptr) << code;
        EXPECT_EQ (f.call<int>(), 3) << code;
    }

    // One ">" too many is still an error at the one left over.
    EXPECT_EQ (compile ("dyn<wrap<3>>> d;"), "Line 1: Found '>' when expecting identifier");
}

TEST_F (ClassParserTest, ACompileSeesNothingOfTheCompilesBefore)
{
    // What a compile gives: its error, the type of x and the size of the class data.
    auto outcome = [] (Compiler& c, const juce::String& code) {
        auto o = c.compileJitObject (code);
        // -1 stands for a compile that left no class or no root data, which keeps it apart from a
        // class with 0 bytes.
        auto size = o.getClass() != nullptr && o.getClass()->getRootData() != nullptr ? o.getClass()->getRootData()->getAllocatedSize() : -1;
        return c.getErrorMessage() + " | " + c.getNamespaceHandler().valueTypeOf (NamespacedIdentifier ("x")).toString() + " | " + juce::String (size);
    };

    // The first program defines something that would change the outcome of the second if it were
    // still known: N would be 4 instead of 8, or v4 would rename the type of x. The second program
    // may also have to fail: namespace a must be gone when it is opened.
    const std::pair<const char*, const char*> cases[] = {
        { "static const int N = 4;", "static const int N = 8;\nspan<float, N> x;" },
        { "static const int N = 4;\n+", "static const int N = 8;\nspan<float, N> x;" },
        { "int x = 1;", "float x = 1.0f;" },
        { "using T = span<float, 2>;", "using T = span<float, 3>;\nT x;" },
        { "namespace a { static const int k = 1; }", "using namespace a;\nspan<float, k> x;" },
        { "span<float, 2> x;", "int y = 1;" },
        { "using v4 = span<float, 4>;", "span<float, 4> x;" },
    };

    for (auto& c : cases)
    {
        // The expected outcome comes from a compiler that has seen nothing but the second program.
        // front goes on from case to case and has to give the same.
        GlobalScope::Ptr freshScope (new GlobalScope());
        Compiler fresh (*freshScope);
        auto expected = outcome (fresh, c.second);

        // The outcome of the first program is dropped; it is compiled for the names it leaves
        // behind, or for its error.
        outcome (front, c.first);
        EXPECT_EQ (outcome (front, c.second), expected) << c.first << " then " << c.second;
    }
}

TEST_F (ClassParserTest, HostileTextGivesALocatedError)
{
    // 100000 open levels would use up the stack of a recursive parser without a depth limit, so
    // the error has to come before the recursion gets that far.
    auto nested = [] (const char* open, int count, const char* rest) {
        return juce::String::repeatedString (open, count) + rest;
    };

    struct Case
    {
        juce::String code;
        const char* error;
    };

    const Case cases[] = {
        { nested ("(", 100000, ""), "Line 1: Can't parse statement" },
        { "span<float, 2> x = " + nested ("{", 100000, ""), "Line 1: Nesting is too deep" },
        { nested ("namespace n { ", 100000, ""), "Line 1: Nesting is too deep" },
        { nested ("struct S { ", 100000, ""), "Line 1: Nesting is too deep" },
        { "using t = " + nested ("span<", 100000, ""), "Line 1: Nesting is too deep" },
        { juce::String ("int a = 1;\n\"open"), "Line 2: Unexpected end-of-input in string constant" },
        { juce::String ("int a = 1;\n/* open"), "Line 2: Unterminated '/*' comment" },
        { juce::String ("span<float, 2> x = { 1.0f"), "Line 1: Found eof when expecting '}'" },
        { juce::String ("int f() {"), "Line 1: Found eof when expecting '}'" },
        { juce::String ("int f() { return 1;\n"), "Line 2: Found eof when expecting '}'" },
    };

    for (auto& c : cases)
    {
        // The time limit catches a parser that reports the right error but gets slow on long text.
        // The longest case has 1.4 million characters, which is also why failure messages show
        // just the first 40.
        auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (compile (c.code), c.error) << c.code.substring (0, 40);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << c.code.substring (0, 40);
    }

    // A NUL ends the text.
    const char withNull[] = "int a = 1;\0garbage";
    // sizeof counts the NUL that ends the array, hence the - 1. The explicit length hands the
    // inner NUL and the text after it to fromUTF8 as well.
    EXPECT_EQ (compile (juce::String::fromUTF8 (withNull, (int) sizeof (withNull) - 1)), "");
}

} // namespace
