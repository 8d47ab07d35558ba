/*
 * Runs source text through the parser at two depths and compares the resulting trees as short
 * strings. Expressions go straight to a FunctionParser with a namespace handler filled by hand,
 * while whole functions pass through the Compiler and are read back from its syntax tree. One
 * helper prints the nodes and their grouping, another reduces a grouping to a number, and errors
 * are compared as text with their line. Details the strings leave out, such as types, function ids
 * and scopes, are checked on the nodes themselves.
 */
#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/FunctionParser.h"
#include "jit/Operations.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;

namespace
{
/** A compact form of a tree: the kind (or operator, value, name) and the children in parens. */
juce::String shapeOf (Operations::Statement* s)
{
    if (s == nullptr)
        return "null";

    auto v = s->toValueTree();
    auto kind = s->getKindId().toString();
    juce::String text;

    if (kind == "Immediate")
        return v["Value"].toString();

    // Only the last part of the id is printed, so the constant f::k shows as k and the expected
    // strings need no scopes.
    if (auto* ref = dynamic_cast<Operations::VariableReference*> (s))
        return ref->id.id.getIdentifier().toString();

    // Operators replace the kind where the kind alone would hide a difference: 1 + 2 * 3 gives
    // +(1, *(2, 3)). Kinds without a branch, such as Negation or Loop, print as they are.
    if (kind == "BinaryOp" || kind == "Comparison")
        text = v["OpType"].toString();
    else if (auto* inc = dynamic_cast<Operations::Increment*> (s))
        text = juce::String (inc->isPre ? "pre" : "post") + (inc->isDecrement ? "--" : "++");
    else if (kind == "Cast")
        text = "Cast:" + v["Target"].toString();
    else if (kind == "Assignment")
        text = "Assignment" + v["AssignmentType"].toString();
    else
        text = kind;

    if (s->getNumChildStatements() == 0)
        return text;

    juce::StringArray children;

    // Children come in the node's own order, not the source's: x = 1 prints as Assignment=(1, x),
    // value first.
    for (int i = 0; i < s->getNumChildStatements(); ++i)
        children.add (shapeOf (s->getChildStatement (i)));

    return text + "(" + children.joinIntoString (", ") + ")";
}

/** The value of a tree of int immediates and arithmetic, as the parser grouped it. */
int evaluate (Operations::Statement* s)
{
    // Ends the recursion. The remaining nodes must have two children and an OpType, so a tree with
    // a variable or a unary node can't be evaluated.
    if (s->isConstant())
        return s->getConstantValue().toInt();

    auto op = s->toValueTree()["OpType"].toString();
    auto a = evaluate (s->getChildStatement (0));
    auto b = evaluate (s->getChildStatement (1));

    if (op == "+")
        return a + b;
    if (op == "-")
        return a - b;
    if (op == "*")
        return a * b;
    if (op == "/")
        return a / b;
    if (op == "%")
        return a % b;
    if (op == "&&")
        return a && b;
    // Whatever was not matched above counts as ||, so a new operator needs a branch of its own
    // before this line.
    return a || b;
}

struct ExpressionParserTest : public ::testing::Test
{
    ExpressionParserTest()
    {
        handler.addSymbol (NamespacedIdentifier ("x"), TypeDescriptor (Types::Integer), NamespaceHandler::Variable);
        handler.addSymbol (NamespacedIdentifier ("f"), TypeDescriptor (Types::Integer), NamespaceHandler::Function);
        handler.addSymbol (NamespacedIdentifier ("s"), TypeDescriptor (span.get()), NamespaceHandler::Variable);
        handler.addSymbol (NamespacedIdentifier ("P"), TypeDescriptor (point.get()), NamespaceHandler::Struct);
        // Math is registered as a static function class, so in Math.sin (x) it becomes part of the
        // id, Math::sin, and no object argument; in s.size() the variable s is the call's first
        // child.
        handler.addSymbol (NamespacedIdentifier ("Math"), TypeDescriptor (Types::Pointer, true), NamespaceHandler::StaticFunctionClass);
        handler.registerComplexType (point.get());
    }

    /** The expression of the text; the parser must end at its end. */
    Operations::Expression::Ptr parse (const juce::String& text)
    {
        ParserHelpers::CodeLocation location (text);
        FunctionParser parser (nullptr, handler, location, -1);
        auto e = parser.parseExpression();
        // Without this a valid beginning would pass: x < 1 < 2 stops after x < 1 and leaves the
        // second '<' unread.
        parser.match (JitTokens::eof);
        return e;
    }

    juce::String errorOf (const juce::String& text)
    {
        try
        {
            parse (text);
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            return e.toString();
        }

        return {};
    }

    NamespaceHandler handler;
    // Built from the handler, so it has to be declared after it. Members are destroyed in reverse
    // order, which ends the setter before its handler goes.
    NamespaceHandler::NamespaceSetter root { handler, NamespacedIdentifier() };
    ComplexType::Ptr span { new SpanType (TypeDescriptor (Types::Float), 2) };
    ComplexType::Ptr point { new StructType (NamespacedIdentifier ("P")) };
};

TEST_F (ExpressionParserTest, ConstructsBecomeTheirNodes)
{
    // A minus before a literal folds into the immediate, before a name it makes a Negation, and
    // true and false become 1 and 0. After a member, '<' opens template arguments in s.get<1,
    // float>() but stays a comparison in s.x < 3 && s.y < x.
    const std::pair<const char*, const char*> cases[] = {
        { "(float)x", "Cast:float(x)" },
        { "(double)(x + 1)", "Cast:double(+(x, 1))" },
        { "-2.5f", "-2.5f" },
        { "-3", "-3" },
        { "-x", "Negation(x)" },
        { "true + 1", "+(1, 1)" },
        { "false", "0" },
        { "x++", "post++(x)" },
        { "++x", "pre++(x)" },
        { "x--", "post--(x)" },
        { "--x", "pre--(x)" },
        { "1 + 2 * 3", "+(1, *(2, 3))" },
        { "(1 + 2) * 3", "*(+(1, 2), 3)" },
        { "x < 1", "<(x, 1)" },
        { "x + 1 >= 2 && x != 3", "&&(>=(+(x, 1), 2), !=(x, 3))" },
        { "!x && x", "LogicalNot(&&(x, x))" },
        { "x < 1 ? 2 : x ? 3 : 4", "TernaryOp(<(x, 1), 2, TernaryOp(x, 3, 4))" },
        { "s[x + 1]", "Subscript(s, +(x, 1))" },
        { "f (1, x)", "FunctionCall(1, x)" },
        { "s.size()", "FunctionCall(s)" },
        { "Math.sin (x)", "FunctionCall(x)" },
        { "f (x) + s[0]", "+(FunctionCall(x), Subscript(s, 0))" },
        { "s.get<1, float>()", "FunctionCall(s)" },
        { "s.x < 3", "<(Dot(s, x), 3)" },
        { "s.x < 3 && s.y < x", "&&(<(Dot(s, x), 3), <(Dot(s, y), x))" },
    };

    for (auto& c : cases)
        EXPECT_EQ (shapeOf (parse (c.first).get()), c.second) << c.first;

    auto immediate = parse ("-2.5f");
    EXPECT_EQ (immediate->getType(), Types::Float);
    EXPECT_EQ (immediate->getConstantValue().toFloat(), -2.5f);
    EXPECT_EQ (parse ("-3")->getType(), Types::Integer);

    // A call prints only its children, so the function's id and template arguments have to be read
    // from the node.
    auto math = parse ("Math.sin (x)");
    EXPECT_EQ (dynamic_cast<Operations::FunctionCall*> (math.get())->function.id.toString(), "Math::sin");

    auto call = parse ("s.get<1, float>()");
    auto* c = dynamic_cast<Operations::FunctionCall*> (call.get());
    ASSERT_NE (c, nullptr);
    ASSERT_EQ (c->function.templateParameters.size(), 2);
    EXPECT_EQ (c->function.templateParameters[0].constant, 1);
    EXPECT_EQ (c->function.templateParameters[1].type.getType(), Types::Float);
}

TEST_F (ExpressionParserTest, ChainsGroupToTheLeft)
{
    // Each row gives another number when grouped to the right: 10 - (5 - 2) is 7 instead of 3, and
    // 100 % (7 % 3) is 0 instead of 2.
    const std::pair<const char*, int> cases[] = {
        { "10 - 5 - 2", 3 },
        { "8 / 4 / 2", 1 },
        { "2 - 3 + 4", 3 },
        { "100 % 7 % 3", 2 },
        { "2 * 3 / 2", 3 },
        { "20 / 2 * 5", 50 },
    };

    for (auto& c : cases)
        EXPECT_EQ (evaluate (parse (c.first).get()), c.second) << c.first;

    // && and || have the same rank here and group from the left, so x || x && x becomes (x || x)
    // && x.
    EXPECT_EQ (shapeOf (parse ("x && x || x").get()), "||(&&(x, x), x)");
    EXPECT_EQ (shapeOf (parse ("x || x && x").get()), "&&(||(x, x), x)");
}

TEST_F (ExpressionParserTest, BadExpressionsFailAtTheirToken)
{
    const std::pair<const char*, const char*> cases[] = {
        { "(P)x", "Line 1: Can't cast to P" },
        { "x < 1 < 2", "Line 1: Found '<' when expecting eof" },
        { "-(x)", "Line 1: Found '(' when expecting identifier" },
        { ")", "Line 1: Parsing error" },
        { "1 +", "Line 1: Parsing error" },
        { "s.get<1.5>()", "Line 1: Can't use non-integers as template argument" },
        { "s.get<+>()", "Line 1: Invalid template parameter: " },
        { "(x + 1", "Line 1: Found eof when expecting ')'" },
        { "f (1", "Line 1: Found eof when expecting ')'" },
        { "\n s[1", "Line 2: Found eof when expecting ']'" },
    };

    for (auto& c : cases)
        EXPECT_EQ (errorOf (c.first), c.second) << c.first;

    // Nested constructs are parsed by recursion, so without a limit 100000 levels would use up the
    // stack. The three texts reach the limit by different ways: parens, the ! prefix and the last
    // operand of ?:.
    juce::String deep;

    for (int i = 0; i < 100000; ++i)
        deep << "(";

    EXPECT_EQ (errorOf (deep), "Line 1: Nesting is too deep");
    EXPECT_EQ (errorOf (juce::String::repeatedString ("!", 100000) + "x"), "Line 1: Nesting is too deep");
    EXPECT_EQ (errorOf (juce::String::repeatedString ("x ? x : ", 100000) + "x"), "Line 1: Nesting is too deep");
}

//==============================================================================
struct FunctionBodyTest : public ::testing::Test
{
    // Replaces the object of the previous call, so the tests fetch their nodes anew after
    // compiling. An empty string means success.
    juce::String compile (const juce::String& code)
    {
        object = front.compileJitObject (code);
        return front.getErrorMessage();
    }

    /** The parsed body of the class's first function. */
    SyntaxTree* body()
    {
        auto* f = dynamic_cast<Operations::Function*> (front.getClassCompiler().getSyntaxTree()->getChildStatement (0));
        return f != nullptr ? f->body.get() : nullptr;
    }

    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    JitObject object;
};

TEST_F (FunctionBodyTest, EveryPathEndsInAReturn)
{
    // A missing return is added at the end of the path that lacks it, not behind the whole
    // function: with if (x) x = 1; else return; only the first branch gets one, and a block is put
    // around it to hold both statements. A body whose nested block already returns gets none. A
    // static const leaves no statement behind, and one declaration of two spans makes one node.
    const std::pair<const char*, const char*> cases[] = {
        { "void f() {}", "SyntaxTree(ReturnStatement)" },
        { "int f (int x) { return x; }", "SyntaxTree(ReturnStatement(x))" },
        { "int f (int x) { { return x; } }", "SyntaxTree(StatementBlock(ReturnStatement(x)))" },
        // The appended returns have no value: an int function would fail its type check there
        // ("function must return a value"), so the shapes are those of void functions.
        { "void f (int x) { if (x) { x = 1; } else { return; } }",
          "SyntaxTree(IfStatement(x, StatementBlock(Assignment=(1, x), ReturnStatement), StatementBlock(ReturnStatement)))" },
        { "void f (int x) { if (x) x = 1; else return; }",
          "SyntaxTree(IfStatement(x, StatementBlock(Assignment=(1, x), ReturnStatement), ReturnStatement))" },
        { "void f (int x) { x += 2; x -= 1; x *= 3; x /= 2; x %= 2; x++; }",
          "SyntaxTree(Assignment+(2, x), Assignment-(1, x), Assignment*(3, x), Assignment/(2, x), Assignment%(2, x), post++(x), "
          "ReturnStatement)" },
        { "void f() { static const float k = 0.5f; float y = k; }", "SyntaxTree(Assignment=(k, y), ReturnStatement)" },
        { "void f() { using f2 = span<float, 2>; f2 a = { 1.0f, 2.0f }; }", "SyntaxTree(ComplexTypeDefinition, ReturnStatement)" },
        { "void f() { span<float, 2> x, y = { 1.0f }; }", "SyntaxTree(ComplexTypeDefinition, ReturnStatement)" },
        { "void f (int x) { for (float v : s) { break; } for (float w : s) continue; }",
          "SyntaxTree(Loop(s, StatementBlock(break)), Loop(s, StatementBlock(continue)), ReturnStatement)" },
    };

    for (auto& c : cases)
    {
        // The span comes first in the class, so it is child 0 and the function child 1. It also
        // gives the loops something to run over.
        auto code = juce::String ("span<float, 2> s = { 1.0f, 2.0f };\n") + c.first;
        ASSERT_EQ (compile (code), "") << c.first;
        auto* f = dynamic_cast<Operations::Function*> (front.getClassCompiler().getSyntaxTree()->getChildStatement (1));
        ASSERT_NE (f, nullptr) << c.first;
        EXPECT_EQ (shapeOf (f->body.get()), c.second) << c.first;
    }

    // The constant is known under the function's name.
    compile ("void f() { static const float k = 0.5f; }");
    // The constant is no statement of the body, so its value is read from the namespace handler,
    // with the declared type float.
    auto k = front.getNamespaceHandler().constantValue (NamespacedIdentifier::fromString ("f::k"));
    EXPECT_EQ (k.getType(), Types::Float);
    EXPECT_EQ (k.toFloat(), 0.5f);

    compile ("void f() { span<float, 2> x, y = { 1.0f }; }");
    auto* definition = dynamic_cast<Operations::ComplexTypeDefinition*> (body()->getChildStatement (0));
    ASSERT_NE (definition, nullptr);
    EXPECT_EQ (definition->ids.size(), 2);
    EXPECT_EQ (definition->initValues->toString(), "{ 1.f}");
}

TEST_F (FunctionBodyTest, BodyErrorsAreLocated)
{
    const std::pair<const char*, const char*> cases[] = {
        { "int f (int x)\n{\n  if (x) return 1;\n}", "Line 3: Not all paths return a value" },
        { "void f() { static const span<float, 2> k = 1; }", "Line 1: Can't define static const complex types" },
        { "void f() { static float k = 1; }", "Line 1: Found 'float' when expecting 'const'" },
        { "void f() { static const k = 1; }", "Line 1: Expected type" },
        { "void f() {\n int y;\n}", "Line 2: Found ';' when expecting '='" },
        { "void f() {\n return 1 +; }", "Line 2: Parsing error" },
        { "void f() { {", "Line 1: Found eof when expecting '}'" },
        { "void f() { for (x : s) {} }", "Line 1: Parsing error: Expected: TypeActual: identifier" },
    };

    for (auto& c : cases)
        EXPECT_EQ (compile (c.first), c.second) << c.first;
}

TEST_F (FunctionBodyTest, DeepNestingIsALocatedError)
{
    auto repeated = [] (const char* text) {
        return juce::String::repeatedString (text, 100000);
    };

    for (auto& code : { "int f (int x) { return " + repeated ("(") + " }", "void f (int x) { " + repeated ("{"),
                        "void f (int x) { " + repeated ("if (x) ") + "}", "int f (int x) { return " + repeated ("x ? ") + "}",
                        "int f (int x) { return " + repeated ("-(") + "}", "int f (int x) { return " + repeated ("!") + "x; }",
                        "void f (int x) { " + repeated ("for (int i : x) ") + "}" })
    {
        // The text with -( stops at its first paren, since a minus takes none, and so gives the
        // second message; the others run into the depth limit.
        auto error = compile (code);
        EXPECT_TRUE (error == "Line 1: Nesting is too deep" || error == "Line 1: Found '(' when expecting identifier")
            << code.substring (0, 30) << ": " << error;
    }

    EXPECT_EQ (compile ("int f (int x) { return " + repeated ("(") + " }"), "Line 1: Nesting is too deep");

    // A chain groups to the left, so its tree is as deep as it is long: on one line it must not
    // take the passes that walk the tree down with the stack.
    for (auto& code : { "int f (int x) { return " + repeated ("x + ") + "x; }", "int f (int x) { return " + repeated ("x * ") + "x; }",
                        "int f (int x) { return " + repeated ("x && ") + "x; }", "int f (int x) { return s" + repeated ("[0]") + "; }",
                        "int f (int x) { return x" + repeated (".a") + "; }", "int f (int x) { return " + repeated ("x - ") + "x; }" })
        EXPECT_EQ (compile ("span<int, 2> s = { 1, 2 };\n" + code), "Line 2: Nesting is too deep") << code.substring (0, 30);

    // A long expression of the kind people write still compiles.
    EXPECT_EQ (compile ("int f (int x) { return " + juce::String::repeatedString ("x + ", 400) + "x; }"), "");
}

TEST_F (FunctionBodyTest, FunctionsGetTheirOwnScopeAndOnlyInClasses)
{
    ASSERT_EQ (compile ("void f() { { float y = 1.0f; } }"), "");
    auto* f = dynamic_cast<Operations::Function*> (front.getClassCompiler().getSyntaxTree()->getChildStatement (0));
    ASSERT_NE (f->functionScope, nullptr);
    EXPECT_EQ (f->functionScope->getScopeType(), BaseScope::Function);
    auto* block = dynamic_cast<Operations::StatementBlock*> (f->body->getChildStatement (0));
    ASSERT_NE (block, nullptr);
    ASSERT_NE (block->getRegisterScope(), nullptr);
    EXPECT_EQ (block->getRegisterScope()->getScopeType(), BaseScope::Anonymous);
    EXPECT_EQ (object.getClass()->getRootData()->getNumFunctions(), 1);

    // A namespace is no scope of its own.
    ASSERT_EQ (compile ("namespace n { void f() {} }"), "");
    EXPECT_EQ (object.getClass()->getRootData()->getNumFunctions(), 1);

    // Member functions enter their struct.
    ASSERT_EQ (compile ("struct P { int a = 1; int get() { return a; } };"), "");
    auto type = front.getNamespaceHandler().complexTypeNamed (NamespacedIdentifier ("P"));
    EXPECT_EQ (dynamic_cast<StructType*> (type.get())->getNumMemberFunctions(), 1);

    // Outside a class or struct, and after a body that failed.
    NamespaceHandler handler;
    ClassCompiler compiler (*global, handler);
    ParserHelpers::CodeLocation location ("void f() { return 1 +; }");
    FunctionInfo info;
    info.id = NamespacedIdentifier ("f");
    info.returnType = TypeDescriptor (Types::Void);

    ClassScope root (global.get(), {}, nullptr, &handler);
    FunctionScope functionScope (&root, info.id);

    // Of the three parents only the class scope takes a function. There the body is parsed and
    // fails at the missing operand; the other two are refused before that.
    for (BaseScope* scope : { (BaseScope*) global.get(), (BaseScope*) &functionScope, (BaseScope*) &root })
    {
        Operations::Statement::Ptr held (new Operations::Function (location, info));
        auto* function = dynamic_cast<Operations::Function*> (held.get());
        // The text before the opening brace has 9 characters, so code points at the brace and the
        // length covers the remaining 15 of 24. The pointer runs into location's text, which must
        // outlive its use by the node.
        function->code = location.location + 9;
        function->codeLength = location.program.length() - 9;
        compiler.enterPass (BaseCompiler::FunctionParsing);

        juce::String error;

        try
        {
            function->process (&compiler, scope);
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            error = e.toString();
        }

        EXPECT_EQ (error, scope == &root ? "Line 1: Parsing error" : "Line 1: Can't define function at this location");
        // A refused or failed function is left without scope and body, so it can't be mistaken for
        // a finished one.
        EXPECT_EQ (function->functionScope, nullptr);
        EXPECT_EQ (function->body, nullptr);
    }

    // The failure does not stick: the same front compiles the next text and reports an empty
    // error.
    EXPECT_EQ (compile ("void f() { return 1 +; }"), "Line 1: Parsing error");
    EXPECT_EQ (compile ("void f() { }"), "");
}

} // namespace
