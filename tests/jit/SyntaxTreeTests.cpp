/*
 * Builds syntax tree nodes by hand, without parsing, and checks how they describe, clone, replace,
 * scope, size and convert themselves. Program supplies source locations, and small helpers make
 * symbols and variable nodes. Tests that need passes or messages set up a ClassCompiler over a
 * GlobalScope and a NamespaceHandler, and enter a pass through a PassScope object that lasts until
 * the end of its block. Elsewhere they set currentCompiler on a node directly, standing in for
 * what a pass would have done. Nodes are reference counted, so a test keeps a Ptr to each one it
 * wants to look at after removal.
 */
#include "CompilerFixtures.h"
#include "jit/NamespaceHandler.h"
#include "jit/SpanType.h"
#include <gtest/gtest.h>

using namespace xova;
using namespace xova::jit;
using namespace xova::jit::Operations;
using namespace velmora::test;

namespace
{
/** Locations on the lines of a program of twenty lines. */
struct Program
{
    ParserHelpers::CodeLocation line (int n) const
    {
        ParserHelpers::CodeLocation l (text);
        l.location = text.toRawUTF8() + 2 * (n - 1);
        return l;
    }

    // The factor 2 in line() depends on each line being one letter and a line break.
    juce::String text = juce::String::repeatedString ("x\n", 20);
};

Symbol symbolOf (const char* name, Types::ID type)
{
    return Symbol (NamespacedIdentifier (name), TypeDescriptor (type));
}

// Every call makes a new node for the same variable x, so tests can place several references to
// one symbol in a tree.
Expression::Ptr intVariable (const ParserHelpers::CodeLocation& l)
{
    return new VariableReference (l, symbolOf ("x", Types::Integer));
}

// Keeps the order of the properties, so the comparisons below fail on a changed order as well as
// on a missing name.
juce::StringArray propertyNames (const juce::ValueTree& v)
{
    juce::StringArray names;

    for (int i = 0; i < v.getNumProperties(); ++i)
        names.add (v.getPropertyName (i).toString());

    return names;
}
} // namespace

TEST (JitSyntaxTree, EveryKindNamesItselfClonesAndExportsItsProperties)
{
    Program p;
    auto l = p.line (2);
    // A fresh literal per use, because a node has a single parent and can't sit in two trees.
    auto imm = [&] { return Expression::Ptr (new Immediate (l, TypedValue (1))); };
    FunctionInfo info;
    info.id = NamespacedIdentifier ("f");
    info.returnType = TypeDescriptor (Types::Float);

    struct Case
    {
        Statement::Ptr node;
        const char* kind;
        juce::StringArray properties;
        // Counts only real children: an IfStatement without else has two, a FunctionCall without
        // an object has none, and an InlinedParameter does not count the expression it is given.
        int numChildren;
    };

    // The order matters: entries 10 and 18 and the last one are looked up by position after the
    // loop. Add new kinds between them only together with those indices.
    std::vector<Case> cases {
        { new Noop (l), "Noop", {}, 0 },
        { new StatementBlock (l, {}), "StatementBlock", {}, 0 },
        { new SyntaxTree (l, {}), "SyntaxTree", {}, 0 },
        { new BinaryOp (l, imm(), imm(), JitTokens::plus), "BinaryOp", { "OpType", "UseTempRegister" }, 2 },
        { new Compare (l, imm(), imm(), JitTokens::plus), "Comparison", { "OpType" }, 2 },
        { new LogicalNot (l, imm()), "LogicalNot", {}, 1 },
        { new Negation (l, imm()), "Negation", {}, 1 },
        { new Increment (l, intVariable (l), true, false), "Increment", { "IsPre", "IsDec" }, 1 },
        { new TernaryOp (l, imm(), imm(), imm()), "TernaryOp", {}, 3 },
        { new IfStatement (l, imm(), new Noop (l), nullptr), "IfStatement", {}, 2 },
        { new Loop (l, symbolOf ("i", Types::Float), intVariable (l), new Noop (l)), "Loop", { "LoopType", "LoadIterator", "Iterator" }, 2 },
        { new ControlFlowStatement (l, true), "break", {}, 0 },
        { new ControlFlowStatement (l, false), "continue", {}, 0 },
        { new ReturnStatement (l, imm()), "ReturnStatement", { "Type" }, 1 },
        { new Subscript (l, intVariable (l), imm()), "Subscript", { "Write", "ElementType", "ParentType" }, 2 },
        { new DotOperator (l, intVariable (l), intVariable (l)), "Dot", {}, 2 },
        { new MemoryReference (l, intVariable (l), TypeDescriptor (Types::Float), 8), "MemoryReference", { "Offset" }, 1 },
        { new CastedSimd (l, intVariable (l)), "CastedSimd", {}, 1 },
        { new Immediate (l, TypedValue (2.5f)), "Immediate", { "Value" }, 0 },
        { new VariableReference (l, symbolOf ("x", Types::Integer)), "VariableReference", { "Symbol" }, 0 },
        { new InlinedArgument (l, 1, symbolOf ("a", Types::Integer), imm()), "InlinedArgument", { "Arg", "ParameterName" }, 1 },
        { new InlinedParameter (l, symbolOf ("a", Types::Integer), imm()), "InlinedParameter", { "Symbol" }, 0 },
        { new Cast (l, intVariable (l), Types::Double), "Cast", { "Source", "Target" }, 1 },
        { new Assignment (l, intVariable (l), JitTokens::assign_, imm(), true), "Assignment", { "First", "AssignmentType" }, 2 },
        { new FunctionCall (l, nullptr, Symbol (info.id, info.returnType)), "FunctionCall", { "Signature", "CallType" }, 0 },
        { new Function (l, info), "Function", { "Signature" }, 0 },
        { new ComplexTypeDefinition (l, { NamespacedIdentifier ("a"), NamespacedIdentifier ("b") }, TypeDescriptor (new SpanType (TypeDescriptor (Types::Float), 2))),
          "ComplexTypeDefinition",
          { "Type", "Ids" },
          0 },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (c.node->getKindId().toString(), c.kind);
        EXPECT_EQ (c.node->getNumChildStatements(), c.numChildren) << c.kind;

        auto v = c.node->toValueTree();
        EXPECT_EQ (v.getType().toString(), c.kind);
        EXPECT_EQ ((int) v["Line"], 2) << c.kind;
        auto expected = c.properties;
        // Every node exports its line first, so it is added here instead of in each row of the
        // table.
        expected.insert (0, "Line");
        EXPECT_EQ (propertyNames (v), expected) << c.kind;
        EXPECT_EQ (v.getNumChildren(), c.numChildren) << c.kind;

        auto copy = c.node->clone (p.line (9));
        // A function body is cloned into the block that an inlined call becomes.
        EXPECT_EQ (copy->getKindId().toString(), juce::String (c.kind) == "SyntaxTree" ? "InlinedFunction" : c.kind);
        EXPECT_EQ (copy->getNumChildStatements(), c.numChildren) << c.kind;
        EXPECT_EQ (copy->getTypeDescriptor(), c.node->getTypeDescriptor()) << c.kind;
        EXPECT_EQ (propertyNames (copy->toValueTree()), propertyNames (v)) << c.kind;
        EXPECT_EQ ((int) copy->toValueTree()["Line"], 9) << c.kind;
    }

    auto ids = cases.back().node->toValueTree();
    // Each id is followed by a comma, the last one too.
    EXPECT_EQ (ids["Ids"].toString(), "a,b,");
    EXPECT_EQ (cases[18].node->toValueTree()["Value"].toString(), "2.5f");
    // No pass has looked at the loop's target yet, so its type is still open.
    EXPECT_EQ (cases[10].node->toValueTree()["LoopType"].toString(), "Undefined");
}

TEST (JitSyntaxTree, DumpsLineAndDepthOfEveryNode)
{
    Program p;
    SyntaxTree::Ptr tree (new SyntaxTree (p.line (3), {}));
    tree->addStatement (new ReturnStatement (p.line (12), new Immediate (p.line (5), TypedValue (1))));
    tree->returnType = TypeDescriptor (Types::Integer);

    EXPECT_EQ (tree->toText (0), "03 -SyntaxTree: \n"
                                 "12 --ReturnStatement: Type=int\n"
                                 "05 ---Immediate: Value=1\n");
    EXPECT_EQ (tree->toText (1), "{;\n}");
    EXPECT_EQ (tree->toText (2), "");

    ParserHelpers::CodeLocation start ("a\nb");
    EXPECT_EQ (Noop (start).getLine(), 1);
}

TEST (JitSyntaxTree, ClonedBodiesBecomeInlinedBlocksAtTheCloneLocation)
{
    Program p;
    // The body carries a scope id and a return type. The clone keeps the first and drops the
    // second, as the checks below show.
    SyntaxTree::Ptr body (new SyntaxTree (p.line (1), NamespacedIdentifier ("f")));
    body->returnType = TypeDescriptor (Types::Integer);
    body->addStatement (new ReturnStatement (p.line (2), new BinaryOp (p.line (3), intVariable (p.line (3)), new Immediate (p.line (4), TypedValue (1)), JitTokens::plus)));

    auto copy = body->clone (p.line (7));
    auto* block = dynamic_cast<StatementBlock*> (copy.get());
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (block->getKindId().toString(), "InlinedFunction");
    EXPECT_EQ (block->scopeId, NamespacedIdentifier ("f"));
    EXPECT_FALSE (block->hasReturnType());

    int visited = 0;
    copy->forEachRecursive ([&] (Statement* s) {
        EXPECT_EQ (s->getLine(), 7) << s->getKindId().toString();
        ++visited;
        return false;
    });
    EXPECT_EQ (visited, 5);

    // A braced block stays one; inside an inlined body a return is the inlined value.
    StatementBlock plain (p.line (1), {});
    EXPECT_EQ (plain.clone (p.line (2))->getKindId().toString(), "StatementBlock");
    // Set by hand because the clone came without a return type. The return node inside is not
    // touched.
    block->returnType = TypeDescriptor (Types::Integer);
    EXPECT_EQ (block->getChildStatement (0)->getKindId().toString(), "InlinedReturnValue");
}

TEST (JitSyntaxTree, TreeSurgeryKeepsParentsRight)
{
    Program p;
    StatementBlock::Ptr root (new StatementBlock (p.line (1), {}));
    Statement::Ptr child (new Noop (p.line (2)));
    root->addStatement (child);

    // The root has no parent to be replaced in, so the call does nothing and returns null.
    EXPECT_EQ (root->replaceInParent (new Noop (p.line (3))), nullptr);

    Statement::Ptr replacement (new Noop (p.line (4)));
    // The node that was taken out is returned. Its parent link must be cleared and the new node's
    // set, or a detached node would still seem to be part of the tree.
    EXPECT_EQ (child->replaceInParent (replacement), child);
    EXPECT_EQ (root->getChildStatement (0), replacement.get());
    EXPECT_EQ (replacement->getParent(), root.get());
    EXPECT_EQ (child->getParent(), nullptr);
    // An index past the end is refused with null and leaves the children as they are.
    EXPECT_EQ (root->replaceChildStatement (5, child), nullptr);

    // A node put back where it stands (an optimisation that found nothing better) stays in the
    // tree and keeps meeting the passes.
    EXPECT_EQ (replacement->replaceInParent (replacement), replacement);
    // Replacing a node by itself is the case where clearing the old parent after setting the new
    // one would detach a node that is still a child.
    EXPECT_EQ (replacement->getParent(), root.get());

    // The argument goes in front of the statements already there, so its value is ready before the
    // body that uses it.
    root->addInlinedArgument (0, symbolOf ("a", Types::Integer), new Immediate (p.line (1), TypedValue (3)));
    EXPECT_EQ (root->getChildStatement (0)->getKindId().toString(), "InlinedArgument");
    EXPECT_EQ (root->getChildStatement (0)->getParent(), root.get());
}

TEST (JitSyntaxTree, DetachedNodesMeetNoPassAndTemporariesHaveNoAddress)
{
    GlobalScope::Ptr global (new GlobalScope());
    NamespaceHandler handler;
    ClassCompiler compiler (*global, handler);
    // A raw pointer is kept so that the test can read the call counter after handing the pass to
    // the compiler.
    auto* optimisation = new ChangingOptimisation ("Counting", 0);
    compiler.addOptimisationPass (optimisation);
    // Selected by hand, since no full compile runs here that would do it.
    compiler.activeOptimisation = optimisation;
    BaseCompiler::PassScope pass (compiler, BaseCompiler::PostSymbolOptimization);

    Program p;
    StatementBlock::Ptr root (new StatementBlock (p.line (1), {}));
    Statement::Ptr attached (new Noop (p.line (2)));
    Statement::Ptr detached (new Noop (p.line (3)));
    root->addStatement (attached);
    root->addStatement (detached);
    // Pushes detached out of the tree. The test's own Ptr keeps it alive, as an outdated reference
    // held by a pass would.
    root->replaceChildStatement (1, new Noop (p.line (4)));

    // A node without a parent returns early: the optimisation is not called and the node does not
    // even take on the compiler.
    detached->process (&compiler, nullptr);
    EXPECT_EQ (optimisation->calls, 0);
    EXPECT_EQ (detached->currentCompiler, nullptr);

    attached->process (&compiler, nullptr);
    EXPECT_EQ (optimisation->calls, 1);
    EXPECT_EQ (attached->currentPass, BaseCompiler::PostSymbolOptimization);

    // A Noop has no register or memory behind it, so asking for its address must throw. FAIL is
    // reached only if nothing was thrown.
    try
    {
        attached->getAddressOperand();
        FAIL();
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 2: Can't use address of temporary register");
    }
}

TEST (JitSyntaxTree, BlocksAreConstantWhenAllTheirStatementsAre)
{
    Program p;
    StatementBlock block (p.line (1), {});
    // An empty block counts as constant and gives an empty Block value. With one literal it takes
    // that literal's value, and a single variable reference is enough to make it not constant.
    EXPECT_TRUE (block.isConstant());
    EXPECT_EQ (block.getConstantValue().getType(), Types::Block);
    EXPECT_EQ (block.getConstantValue().getNumElements(), 0);

    block.addStatement (new Immediate (p.line (1), TypedValue (4.0)));
    EXPECT_EQ (block.getConstantValue().toDouble(), 4.0);

    block.addStatement (intVariable (p.line (2)));
    EXPECT_FALSE (block.isConstant());
}

TEST (JitSyntaxTree, NestedBlocksKeepOneRegisterScopeAndClassBlocksNone)
{
    GlobalScope::Ptr global (new GlobalScope());
    NamespaceHandler handler;
    ClassCompiler compiler (*global, handler);
    JitCompiledFunctionClass compiled (global.get(), {}, nullptr);
    // The function scope hangs under the compiled class and is declared after it, so it is
    // destroyed first.
    FunctionScope function (&compiled.getClassScope(), NamespacedIdentifier ("f"));
    Program p;

    StatementBlock classBlock (p.line (1), {});
    StatementBlock::Ptr nested (new StatementBlock (p.line (2), NamespacedIdentifier ("inner")));
    auto* reference = new VariableReference (p.line (2), symbolOf ("x", Types::Integer));
    nested->addStatement (reference);

    // Processed in a class scope, a block has no registers to manage and gets no scope of its own.
    classBlock.process (&compiler, &compiled.getClassScope());
    EXPECT_EQ (classBlock.getRegisterScope(), nullptr);

    // The first pass in a function scope creates the block's register scope, and its children are
    // then processed in that scope, not in the function's.
    nested->process (&compiler, &function);
    auto* own = nested->getRegisterScope();
    ASSERT_NE (own, nullptr);
    EXPECT_EQ (own->getParent(), &function);
    EXPECT_EQ (reference->currentScope, own);

    for (int pass : { BaseCompiler::ResolvingSymbols, BaseCompiler::TypeCheck })
    {
        BaseCompiler::PassScope ps (compiler, pass);
        // Later passes are given another scope on purpose. The block must keep the register scope
        // it already has, because the symbols in it are shared between passes; the child count
        // below shows that no second one was added to the function.
        nested->process (&compiler, &compiled.getClassScope());
    }

    EXPECT_EQ (nested->getRegisterScope(), own);
    EXPECT_EQ (function.getNumChildScopes(), 1);
}

TEST (JitSyntaxTree, DefinitionsNameTheirIdsAndSizeClassMembers)
{
    GlobalScope::Ptr global (new GlobalScope());
    NamespaceHandler handler;
    ClassCompiler compiler (*global, handler);
    JitCompiledFunctionClass compiled (global.get(), {}, nullptr);
    FunctionScope function (&compiled.getClassScope(), NamespacedIdentifier ("f"));
    Program p;

    // Builds x = 1 with a literal of the given type; first marks the assignment that declares x.
    // The target is an int node in every case, so the sizes below follow the type of the value.
    auto declaration = [&] (bool first, Types::ID type) {
        return Statement::Ptr (new Assignment (p.line (1), intVariable (p.line (1)), JitTokens::assign_, new Immediate (p.line (1), TypedValue::fromVar (1, type)), first));
    };

    struct Case
    {
        Statement::Ptr node;
        BaseScope* scope;
        size_t size;
    };

    // Only a declaration at class level needs space in the class data: 8 bytes for a double and 4
    // for a float. A later assignment needs none, and neither does a variable inside a function.
    for (auto& c : { Case { declaration (true, Types::Double), &compiled.getClassScope(), 8 },
                     Case { declaration (true, Types::Float), &compiled.getClassScope(), 4 },
                     Case { declaration (false, Types::Double), &compiled.getClassScope(), 0 },
                     Case { declaration (true, Types::Double), &function, 0 } })
    {
        EXPECT_EQ (c.node->getDataSize (&compiler, c.scope), c.size);
        EXPECT_EQ (dynamic_cast<TypeDefinitionBase*> (c.node.get())->getDefinedIds(), juce::Array<NamespacedIdentifier> { NamespacedIdentifier ("x") });
    }

    SyntaxTree body (p.line (1), {});
    body.addStatement (declaration (true, Types::Double));
    body.addStatement (declaration (true, Types::Integer));
    // The sizes of the statements are added up: 8 for the double and 4 for the int.
    EXPECT_EQ (body.getDataSize (&compiler, &compiled.getClassScope()), 12u);

    // Optimisation notes reach the log at their own level, with the node's line.
    CompileLog log;
    compiler.setDebugHandler (&log);
    Noop note (p.line (12));
    // The message goes out through the node's compiler, which a pass would normally have set.
    note.currentCompiler = &compiler;
    note.logOptimisationMessage ("folded");
    EXPECT_EQ (log.lines, juce::StringArray ({ "-- Line 12: folded\n" }));
}

TEST (JitSyntaxTree, FirstReferencesAreTheEarliestInPreOrder)
{
    Program p;
    StatementBlock::Ptr root (new StatementBlock (p.line (1), {}));
    auto first = intVariable (p.line (2));
    auto second = intVariable (p.line (3));
    Expression::Ptr other (new VariableReference (p.line (4), symbolOf ("y", Types::Integer)));
    // Pre-order meets the left operand before the right one, so first precedes second although
    // both name x. The y in the next statement is the earliest of its own symbol.
    root->addStatement (new BinaryOp (p.line (2), first, second, JitTokens::plus));
    root->addStatement (other);

    EXPECT_TRUE (dynamic_cast<VariableReference*> (first.get())->isFirstReference());
    EXPECT_FALSE (dynamic_cast<VariableReference*> (second.get())->isFirstReference());
    EXPECT_TRUE (dynamic_cast<VariableReference*> (other.get())->isFirstReference());

    // The walk skips what went after it started.
    VariableReferenceWalk walk (second.get(), true);
    root->replaceChildStatement (1, new Noop (p.line (5)));
    // Together with the replacement above, this drops the last references the test holds to the y
    // node while the walk is under way. The walk must then end after the two x nodes instead of
    // touching it.
    other = nullptr;
    EXPECT_EQ (walk.next(), first.get());
    EXPECT_EQ (walk.next(), second.get());
    EXPECT_EQ (walk.next(), nullptr);
}

TEST (JitSyntaxTree, ImplicitCastsConvertWithOneWarning)
{
    GlobalScope::Ptr global (new GlobalScope());
    NamespaceHandler handler;
    ClassCompiler compiler (*global, handler);
    CompileLog log;
    compiler.setDebugHandler (&log);
    Program p;

    struct Case
    {
        const char* name;
        Expression::Ptr child;
        TypeDescriptor expected;
        const char* kindAfter;
        TypeDescriptor typeAfter;
        int warnings;
    };

    // A variable is wrapped in a Cast, while a literal is converted on the spot and stays an
    // Immediate, so no conversion is left for run time. An expected type that is open or already
    // matches changes nothing and gives no warning.
    for (auto& c : { Case { "variable to float", intVariable (p.line (3)), TypeDescriptor (Types::Float), "Cast", TypeDescriptor (Types::Float), 1 },
                     Case { "literal to float", new Immediate (p.line (3), TypedValue (2)), TypeDescriptor (Types::Float), "Immediate", TypeDescriptor (Types::Float, true), 1 },
                     Case { "anything to auto", intVariable (p.line (3)), TypeDescriptor(), "VariableReference", TypeDescriptor (Types::Integer), 0 },
                     Case { "same type", intVariable (p.line (3)), TypeDescriptor (Types::Integer), "VariableReference", TypeDescriptor (Types::Integer), 0 } })
    {
        // The log is shared by all cases, so it is emptied before each one to keep the warning
        // count its own.
        log.lines.clear();
        Negation parent (p.line (3), c.child);
        // The warning is sent through the parent's compiler, so it has to be set before the check.
        parent.currentCompiler = &compiler;

        auto result = parent.checkChildType (0, c.expected);
        auto* after = parent.getChildStatement (0);
        EXPECT_EQ (after->getKindId().toString(), c.kindAfter) << c.name;
        EXPECT_EQ (after->getTypeDescriptor(), c.typeAfter) << c.name;
        // With an open expected type the result is whatever the child has; otherwise it is the
        // type that was asked for.
        EXPECT_EQ (result, c.expected.isDynamic() ? c.typeAfter : c.expected) << c.name;
        EXPECT_EQ (log.lines.size(), c.warnings) << c.name;

        if (c.warnings > 0)
        {
            EXPECT_EQ (log.lines[0], "WARNING: Line 3: Implicit cast, possible lost of data\n");
        }

        if (auto* cast = dynamic_cast<Cast*> (after))
        {
            // The cast takes the child's place under the parent and adopts the child, so both
            // links have to change.
            EXPECT_EQ (cast->description, "Implicit cast");
            EXPECT_EQ (cast->getChildStatement (0), c.child.get());
            EXPECT_EQ (c.child->getParent(), cast);
        }
    }

    // Building the parent converts nothing; the literal stays an int until a check asks for
    // another type.
    EXPECT_EQ (dynamic_cast<Immediate*> (Negation (p.line (1), new Immediate (p.line (1), TypedValue (2))).getChildStatement (0))->value.getType(), Types::Integer);

    // The type check drops a cast that converts nothing; one that converts stays.
    StatementBlock::Ptr block (new StatementBlock (p.line (6), {}));
    auto same = intVariable (p.line (6));
    block->addStatement (new Cast (p.line (6), same, Types::Integer));
    block->addStatement (new Cast (p.line (6), intVariable (p.line (6)), Types::Double));
    {
        // The pass lasts only for these braces. The int to int cast is replaced by its operand,
        // which must then have the block as its parent.
        BaseCompiler::PassScope typeCheck (compiler, BaseCompiler::TypeCheck);
        block->process (&compiler, nullptr);
    }
    EXPECT_EQ (block->getChildStatement (0), same.get());
    EXPECT_EQ (same->getParent(), block.get());
    EXPECT_EQ (block->getChildStatement (1)->getKindId().toString(), "Cast");

    // With nothing expected the right-most primitive operand decides.
    BinaryOp sum (p.line (4), new Immediate (p.line (4), TypedValue (2)), new VariableReference (p.line (4), symbolOf ("f", Types::Float)), JitTokens::plus);
    sum.currentCompiler = &compiler;
    // The right operand is a float, so the sum becomes float and the int literal 2 on the left is
    // converted to match.
    EXPECT_EQ (sum.checkAndSetType (0, {}).getType(), Types::Float);
    EXPECT_EQ (sum.getSubExpr (0)->getConstantValue().getType(), Types::Float);

    // A complex type refuses what it can't take.
    ComplexType::Ptr float4 (new SpanType (TypeDescriptor (Types::Float), 4));
    TypeDescriptor other (new SpanType (TypeDescriptor (Types::Integer), 3));
    Negation refused (p.line (5), new VariableReference (p.line (5), Symbol (NamespacedIdentifier ("s"), TypeDescriptor (float4.get()))));

    try
    {
        refused.checkChildType (0, other);
        FAIL();
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        // errorMessage is the bare text, without the line prefix that toString adds.
        EXPECT_EQ (e.errorMessage, "Can't cast span<float, 4> to " + other.toString());
    }
}
