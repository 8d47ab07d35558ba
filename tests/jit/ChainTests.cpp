/*
 * Compiles small programs that declare a container::chain, runs them and compares the raw bytes of
 * the chain object with offsets worked out by hand. A ChainCompile holds the scope, the compiler
 * and the compiled object together, so that a test can call functions, read memory by variable
 * name and count nodes in the syntax tree. Programs are compiled with the Inlining optimisation
 * off and on where both matter, since a chain call is expanded in the generated code in one case
 * and in the tree in the other, and both must leave the same state. The error text has to be
 * checked before a function is called or memory is read.
 */
#include "jit/ChainType.h"
#include "jit/ClassCompiler.h"
#include "jit/Compiler.h"
#include "jit/GlobalScope.h"
#include "jit/NamespaceHandler.h"
#include "jit/Operations.h"
#include "jit/RootClassData.h"
#include "jit/SpanType.h"
#include "jit/StructType.h"
#include "jit/VariadicType.h"
#include "jit/XovaObjectDatabase.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>

using namespace xova::jit;

namespace
{
/** A class compiled with the built-in types known. */
struct ChainCompile
{
    // A program that fails to compile does not stop the constructor: the object is kept as it came
    // back and error() tells the caller what happened. The built-in types have to be registered
    // before the code is compiled, as the programs use names such as PrepareSpecs and
    // container::chain without declaring them.
    ChainCompile (const juce::String& code, bool inlining)
    {
        if (inlining)
            global->addOptimization ("Inlining");

        front = std::make_unique<Compiler> (*global);
        XovaObjectDatabase::registerObjects (*front);
        object = front->compileJitObject (code);
    }

    // Empty after a successful compile, which is what the tests compare it with before they go on.
    juce::String error() { return front->getErrorMessage(); }
    FunctionInfo function (const char* name) const { return object.findFunction (name); }

    // Gives the address of the variable's first byte in the root class data, or null if the
    // compile left no class. Offsets into a chain are added to this by the callers.
    const char* data (const char* name) const
    {
        auto* root = object.getClass() != nullptr ? object.getClass()->getRootData() : nullptr;
        return root != nullptr ? static_cast<const char*> (root->getDataPointer (NamespacedIdentifier (name))) : nullptr;
    }

    // Copies the bytes instead of casting the pointer, because a child need not lie at an address
    // aligned for its members: the second child of threeChildren starts at 28 with a double. The
    // result of data() is not checked here, so the class must have compiled and the variable must
    // exist.
    template <typename T>
    T read (const char* name, int offset) const
    {
        T value {};
        std::memcpy (&value, data (name) + offset, sizeof (T));
        return value;
    }

    /** The nodes in the named function's body: calls on a chain, calls on a child in a
        chain, and references into an object. */
    struct Nodes
    {
        // The counts overlap. A call on a chain that is itself reached through a memory reference
        // adds to both chainCalls and childCalls, and its reference also adds to memoryReferences.
        int chainCalls = 0, childCalls = 0, memoryReferences = 0;
    };

    // Looks through the top-level statements of the class for functions of this name and walks
    // their bodies. All counts stay 0 if there is no tree or no such function, so a test that
    // expects 0 should also expect something that is not 0, or know that the function exists.
    Nodes nodesOf (const juce::String& name) const
    {
        Nodes n;
        auto* tree = front->getClassCompiler().getSyntaxTree();

        for (int i = 0; tree != nullptr && i < tree->getNumChildStatements(); ++i)
        {
            auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i));

            if (f == nullptr || f->data.id.getIdentifier().toString() != name || f->body == nullptr)
                continue;

            f->body->forEachRecursive ([&n] (Operations::Statement* s) {
                n.memoryReferences += dynamic_cast<Operations::MemoryReference*> (s) != nullptr ? 1 : 0;

                if (auto* call = dynamic_cast<Operations::FunctionCall*> (s); call != nullptr && call->objectExpression != nullptr)
                {
                    n.chainCalls += dynamic_cast<VariadicTypeBase*> (call->objectExpression->getTypeDescriptor().complexType.get()) != nullptr ? 1 : 0;
                    n.childCalls += dynamic_cast<Operations::MemoryReference*> (call->objectExpression.get()) != nullptr ? 1 : 0;
                }

                // False lets the walk go on to the next node; the expected counts need the whole
                // body to be visited.
                return false;
            });
        }

        return n;
    }

    // The compiler is built from the scope, so the scope is declared first. Destruction runs the
    // other way round: the compiled object goes first, then the compiler, then this reference to
    // the scope.
    GlobalScope::Ptr global { new GlobalScope() };
    std::unique_ptr<Compiler> front;
    JitObject object;
};

/** A child that records what its functions were called with in its first 28 bytes; the tail
    members after them make the sizes differ and must stay 0. */
juce::String recorder (const juce::String& name, const juce::String& tail, bool withReset = true)
{
    // The fixed members give the offsets used throughout the tests: rate 0, calls 8, channels 12,
    // blockSize 16, left 20, right 24, and the tail from 28 on. Changing their order or types
    // means changing expectRecorded and the literal offsets too. Without withReset the struct has
    // no reset at all, for the test of a missing method.
    return "struct " + name + " {\n" + "double rate = 0.0; int calls = 0; int channels = 0; int blockSize = 0; float left = 0.0f; float right = 0.0f; " + tail + "\n" + "void prepare (PrepareSpecs p) { rate = p.sampleRate; channels = p.numChannels; blockSize = p.blockSize; }\n" + "void processSingle (span<float, 2>& d) { left = d[0]; right = d[1]; }\n" + (withReset ? "void reset() { calls = calls + 1; }\n" : "") + "};\n";
}

// Must stay above threeChildren, which appends it: globals in one source file are initialised in
// the order they are defined. Both frame values are exact in binary, so they can be compared
// without a tolerance.
const juce::String data = "PrepareSpecs ps = { 2, 512, 44100.0 };\nspan<float, 2> frame = { 0.25f, -0.5f };\n";

/** The first child's sizes: 28, 40 (three tail ints) and 32 (one tail float). */
const juce::String threeChildren = recorder ("A", "") + recorder ("B", "int t1 = 0; int t2 = 0; int t3 = 0;") + recorder ("D", "float t1 = 0.0f;") + "using C = container::chain<A, B, D>;\nC c;\n" + data;

// Checks one recorder that starts at the given offset in the variable c, where calls is the number
// of resets it should have seen. The specs and the frame must be those of the data text above.
void expectRecorded (const ChainCompile& c, int offset, int size, int calls, const juce::String& what)
{
    EXPECT_EQ (c.read<double> ("c", offset), 44100.0) << what;
    EXPECT_EQ (c.read<int> ("c", offset + 8), calls) << what;
    EXPECT_EQ (c.read<int> ("c", offset + 12), 2) << what;
    EXPECT_EQ (c.read<int> ("c", offset + 16), 512) << what;
    EXPECT_EQ (c.read<float> ("c", offset + 20), 0.25f) << what;
    EXPECT_EQ (c.read<float> ("c", offset + 24), -0.5f) << what;

    // A size of 28 checks nothing here, 40 checks the three ints at 28, 32 and 36. A float tail
    // can be read as int because 0.0f has all bits clear. A child placed too early would have
    // written into these bytes of the one before it.
    for (int i = 28; i < size; i += 4)
        EXPECT_EQ (c.read<int> ("c", offset + i), 0) << what << " tail " << i;
}

const char* levelName (bool inlining)
{
    return inlining ? "tree level" : "machine-code level";
}
} // namespace

// The children lie at 0, 28 and 28 + 40 = 68. Three different sizes make a wrong sum visible, and
// the two resets show that a child is called once for each call on the chain.
TEST (JitChain, EveryMethodCallsEachChildAtTheSumOfTheSizesBeforeIt)
{
    const auto run = juce::String ("void run() { c.prepare (ps); c.processSingle (frame); c.reset(); c.reset(); }");

    for (auto inlining : { false, true })
    {
        ChainCompile c (threeChildren + run, inlining);
        // Ends the test on a failed compile, since read() would otherwise copy from a null
        // address.
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        c.function ("run").call<void>();

        expectRecorded (c, 0, 28, 2, juce::String ("A, ") + levelName (inlining));
        expectRecorded (c, 28, 40, 2, juce::String ("B, ") + levelName (inlining));
        expectRecorded (c, 68, 32, 2, juce::String ("D, ") + levelName (inlining));

        // In the tree each chain call became one call per child; else the code expands it.
        auto nodes = c.nodesOf ("run");
        // The function run holds four calls on the chain, which has three children: either the 4
        // calls are still in the tree, or they have been replaced by 4 * 3 = 12 calls on children.
        EXPECT_EQ (nodes.chainCalls, inlining ? 0 : 4);
        EXPECT_EQ (nodes.childCalls, inlining ? 12 : 0);

        // A chain inside a chain is a child like any other: the same bytes, the same calls.
        ChainCompile nested (recorder ("A", "") + recorder ("B", "int t1 = 0; int t2 = 0; int t3 = 0;") + recorder ("D", "float t1 = 0.0f;") + "using C = container::chain<A, container::chain<B, D>>;\nC c;\n" + data + run,
                             inlining);
        ASSERT_EQ (nested.error(), "") << levelName (inlining);
        nested.function ("run").call<void>();

        expectRecorded (nested, 0, 28, 2, juce::String ("nested A, ") + levelName (inlining));
        expectRecorded (nested, 28, 40, 2, juce::String ("nested B, ") + levelName (inlining));
        expectRecorded (nested, 68, 32, 2, juce::String ("nested D, ") + levelName (inlining));
    }
}

TEST (JitChain, TheMethodsTakeTheSpecsAndAFrameOfTwoFloats)
{
    // Any program that compiles will do, as the chain template comes from the registration and not
    // from the code.
    ChainCompile c ("int x = 1;", false);
    auto& handler = c.front->getNamespaceHandler();
    auto* chain = handler.getVariadicTemplate (NamespacedIdentifier::fromString ("container::chain"));
    ASSERT_NE (chain, nullptr);

    juce::StringArray signatures;

    // Writes each function as its name and arguments, so that one comparison covers names, types
    // and order. Arguments are joined without a separator, which is enough while no function takes
    // more than one.
    for (auto& f : chain->functions)
    {
        juce::String text = f.id.toString() + "(";

        for (auto& a : f.args)
            text << a.id.getIdentifier().toString() << ": " << a.typeInfo.toString();

        signatures.add (text + ")");
    }

    EXPECT_EQ (signatures.joinIntoString (" "), "container::chain::reset() container::chain::processSingle(frameData: span<float, 2>) "
                                                "container::chain::prepare(ps: PrepareSpecs) container::chain::get()");

    // The frame's span is the compiler's own, and a second registration keeps the first template.
    ComplexType::Ptr frame (new SpanType (TypeDescriptor (Types::Float), 2));
    // Index 1 is processSingle by the order checked above. Comparing the pointers shows that
    // registering an equal span gives back the existing type instead of the new one.
    EXPECT_EQ (handler.registerComplexType (frame.get()).get(), chain->functions[1].args[0].typeInfo.complexType.get());
    ChainType::registerChain (*c.front);
    EXPECT_EQ (handler.getVariadicTemplate (NamespacedIdentifier::fromString ("container::chain")), chain);
}

// B is built without reset while A has it, so the error must name the child that lacks the method
// and not the chain.
TEST (JitChain, AChildWithoutTheMethodNamesItself)
{
    const auto code = recorder ("A", "") + recorder ("B", "int t1 = 0;", false) + "using C = container::chain<A, B>;\nC c;\n" + data + "void run() { c.reset(); }";
    // The call stands on the last line of the program, so the number of lines is also the line
    // number in the message.
    const auto line = juce::String ("Line ") + juce::String (juce::StringArray::fromLines (code).size()) + ": ";

    // The two levels word the error differently, "have method" here and "have a method" in the
    // tree, so each check also tells which level found it.
    ChainCompile inCode (code, false);
    EXPECT_EQ (inCode.error(), line + "B does not have method reset");

    ChainCompile inTree (code, true);
    EXPECT_EQ (inTree.error(), line + "B does not have a method reset");
}

// B starts at 28 and its calls at 28 + 8. The assignment makes it 5 and the reset 6; had r been a
// copy, the member in the chain would still be 0.
TEST (JitChain, ALocalReferenceToAChildWritesTheChild)
{
    for (auto inlining : { false, true })
    {
        ChainCompile c (threeChildren + "void set() { B& r = c.get<1>(); r.calls = 5; r.reset(); }", inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        c.function ("set").call<void>();
        EXPECT_EQ (c.read<int> ("c", 28 + 8), 6) << levelName (inlining);
    }
}

TEST (JitChain, GetIsTheChildsMemoryWithoutCode)
{
    for (auto inlining : { false, true })
    {
        ChainCompile c (threeChildren + "void set() { c.get<1>().calls = 7; c.get<2>().left = 1.5f; }\nint read() { return c.get<1>().calls + c.get<2>().blockSize; }",
                        inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        c.function ("set").call<void>();

        EXPECT_EQ (c.read<int> ("c", 28 + 8), 7) << levelName (inlining);
        EXPECT_EQ (c.read<float> ("c", 68 + 20), 1.5f) << levelName (inlining);
        // The same members in the neighbouring children, calls in A and left in B, must still be
        // 0: a get with a wrong index or offset would have written there.
        EXPECT_EQ (c.read<int> ("c", 8), 0) << levelName (inlining);
        EXPECT_EQ (c.read<float> ("c", 28 + 20), 0.0f) << levelName (inlining);

        // Sets one byte, the lowest of D's blockSize on a little-endian machine. The other three
        // are still 0, so the int becomes 5 and read() returns 7 + 5 = 12. Writing from outside
        // the compiled code shows that read() really loads from the object.
        const_cast<char*> (c.data ("c"))[68 + 16] = 5;
        EXPECT_EQ (c.function ("read").call<int>(), 12) << levelName (inlining);

        // Nothing is called: get<N> is an address.
        auto nodes = c.nodesOf ("read");
        // One reference for each of the two gets in read(). This also proves that the function was
        // found, which the 0 below would not.
        EXPECT_EQ (nodes.memoryReferences, 2) << levelName (inlining);
        EXPECT_EQ (nodes.chainCalls, 0) << levelName (inlining);
        EXPECT_FALSE (c.front->getClassCompiler().getAssembly().contains ("call ")) << levelName (inlining);

        // A member read before a call that changes it is read again after it.
        ChainCompile change (threeChildren + "int change() { int before = c.get<0>().calls; c.reset(); return c.get<0>().calls - before; }", inlining);
        ASSERT_EQ (change.error(), "") << levelName (inlining);
        // The member is 0 before the reset and 1 after it. Reusing the value loaded first would
        // give a difference of 0.
        EXPECT_EQ (change.function ("change").call<int>(), 1) << levelName (inlining);
    }
}

TEST (JitChain, TemplateArgumentsOfGetAreChecked)
{
    struct Case
    {
        const char* call;
        const char* error;
    };

    // The chain has three children, so 0 to 2 are valid and 3 is the first index past the end. The
    // other cases give too many arguments, none, and a type in place of a number.
    const Case cases[] = {
        { "c.get<1, 2>()", "template amount mismatch. Expected 1" },
        { "c.get()", "template amount mismatch. Expected 1" },
        { "c.get<float>()", "template type mismatch. Expected integer value" },
        { "c.get<3>()", "Can't find subtype with index 3" },
    };

    for (auto inlining : { false, true })
    {
        for (auto& k : cases)
        {
            // The bad call is put on the last line, which makes the line count the expected line
            // number. Each case needs its own compile.
            const auto code = threeChildren + "int read() { return " + k.call + ".calls; }";
            ChainCompile c (code, inlining);
            EXPECT_EQ (c.error(), "Line " + juce::String (juce::StringArray::fromLines (code).size()) + ": " + k.error) << k.call << ", " << levelName (inlining);
        }
    }
}

// Calls the inliner of get directly with hand-made data for its three stages, return type, tree
// and machine code, to reach errors that a program would hardly get to.
TEST (JitChain, GetOnAnythingButAChainFails)
{
    ChainCompile c ("int x = 1;", false);
    auto* chain = c.front->getNamespaceHandler().getVariadicTemplate (NamespacedIdentifier::fromString ("container::chain"));
    ASSERT_NE (chain, nullptr);

    // A copy that must outlive returnType, which keeps its address. If the loop finds no get, the
    // inliner is still unset and the assertion below ends the test.
    FunctionInfo get;

    for (auto& f : chain->functions)
        if (f.id.getIdentifier() == juce::Identifier ("get"))
            get = f;

    ASSERT_NE (get.inliner, nullptr);

    // The template argument 0 is supplied so that the object is the one thing wrong: PrepareSpecs
    // is a struct, not a chain. The tree data below gets the same argument for the same reason.
    ReturnTypeInlineData returnType;
    returnType.templateParameters.add (TemplateParameter (0));
    returnType.objectType = TypeDescriptor (c.front->getNamespaceHandler().complexTypeNamed (NamespacedIdentifier ("PrepareSpecs")).get());
    returnType.function = &get;
    EXPECT_EQ (get.inliner->process (&returnType).getErrorMessage(), "Can't call get on non-variadic templates");

    const juce::String text ("x");
    ParserHelpers::CodeLocation l (text);
    // A call built around the constant 1, so no chain can be found from it. The Ptr holds the node
    // while tree.call refers to it by plain pointer.
    Operations::Statement::Ptr call (new Operations::FunctionCall (l, new Operations::Immediate (l, xova::TypedValue (1)), Symbol (NamespacedIdentifier ("get"), {})));
    SyntaxTreeInlineData tree;
    tree.call = call.get();
    tree.templateParameters.add (TemplateParameter (0));
    EXPECT_EQ (get.inliner->process (&tree).getErrorMessage(), "Can't find variadic type");

    // Empty data is enough, because at this stage get is refused whatever it is used on: it must
    // have become an address before code is generated.
    AsmInlineData code;
    EXPECT_EQ (get.inliner->process (&code).getErrorMessage(), "must be inlined on higher level");
}

TEST (JitChain, AChildWithSeveralFunctionsOfTheNameIsResolvedByTheArgumentTypes)
{
    // M's wrong prepare comes first; M is 16 bytes, so A lies at 16.
    const auto code = juce::String ("struct M {\nint which = 0; int blockSize = 0; int channels = 0; int calls = 0;\n") + "void prepare (int size) { which = 1; blockSize = size; }\n" + "void prepare (PrepareSpecs p) { which = 2; blockSize = p.blockSize; }\n" + "void processSingle (float x) { which = 3; }\n" + "void processSingle (span<float, 2>& d) { channels = 2; }\n" + "void reset() { calls = calls + 1; }\n};\n" + recorder ("A", "") + "using C = container::chain<M, A>;\nC c;\n" + data + "void run() { c.prepare (ps); c.processSingle (frame); c.reset(); c.reset(); }";

    for (auto inlining : { false, true })
    {
        ChainCompile c (code, inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        c.function ("run").call<void>();

        // The members of M lie at 0, 4, 8 and 12. The int version of prepare would leave which at
        // 1 and the float version of processSingle would set it to 3, so 2 proves that neither
        // ran. The 2 at offset 8 shows that the span version did run.
        EXPECT_EQ (c.read<int> ("c", 0), 2) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("c", 4), 512) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("c", 8), 2) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("c", 12), 2) << levelName (inlining);
        expectRecorded (c, 16, 28, 2, juce::String ("A, ") + levelName (inlining));
    }
}

// A single candidate is still compared with the arguments: one program has a reset that wants an
// int where the chain passes nothing, the other a processSingle that wants a float where it passes
// a span.
TEST (JitChain, AChildWhoseOnlyFunctionOfTheNameTakesOtherArgumentsIsRefused)
{
    // Called with the chain's arguments, such a function would read them as what they are not.
    const char* programs[] = {
        "struct R { int x = 0; void reset (int v) { x = v; } };\nusing C = container::chain<R>;\nC c;\nvoid f() { c.reset(); }",
        "struct R { int x = 0; void processSingle (float v) { x = 1; } };\nusing C = container::chain<R>;\nC c;\nspan<float, 2> frame = { 0.25f, -0.5f };\nvoid f() { c.processSingle (frame); }",
    };

    for (auto inlining : { false, true })
    {
        for (auto* p : programs)
        {
            ChainCompile c (p, inlining);
            EXPECT_EQ (c.error(), "Line " + juce::String (juce::StringArray::fromLines (p).size()) + ": Wrong argument types for function call") << p << ", " << levelName (inlining);
        }
    }
}

TEST (JitChain, GetIsTypedBeforeTheLoopsAndSubscriptsAroundItNeedIt)
{
    // Loops and subscripts take their kinds before the type check: get<N> has its type by then,
    // else the function would get no code.
    const auto code = juce::String ("struct S { span<float, 2> d = { 1.0f, 1.0f }; void reset() { d[1] = 5.0f; } };\n") + "using C = container::chain<S>;\nC c;\n" + "float element() { return c.get<0>().d[1]; }\n" + "float sum() { float s = 0.0f; for (auto& v : c.get<0>().d) { c.reset(); s += v; } return s; }";

    for (auto inlining : { false, true })
    {
        ChainCompile c (code, inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        // The error text alone would not show a function that was left without code, so the
        // pointer is checked before it is called.
        ASSERT_NE (c.function ("element").function, nullptr) << levelName (inlining);
        ASSERT_NE (c.function ("sum").function, nullptr) << levelName (inlining);

        EXPECT_EQ (c.function ("element").call<float>(), 1.0f) << levelName (inlining);
        // The loop variable refers to the element instead of holding an early copy. The first pass
        // resets, which sets d[1] to 5, and adds d[0] = 1; the second adds the new 5, giving 6.
        // With the old value the sum would be 2.
        EXPECT_EQ (c.function ("sum").call<float>(), 6.0f) << levelName (inlining);
        EXPECT_EQ (c.function ("element").call<float>(), 5.0f) << levelName (inlining);
    }
}

TEST (JitChain, AGetOnAGetReachesTheChildOfTheInnerChain)
{
    // The inner get's result is a chain itself: the outer get needs its type as it is read.
    const auto code = recorder ("A", "") + recorder ("B", "int t1 = 0; int t2 = 0; int t3 = 0;") + recorder ("D", "float t1 = 0.0f;") + "using C = container::chain<A, container::chain<B, D> >;\nC c;\n" + "void set() { c.get<1>().get<1>().calls = 7; }\n" + "int read() { return c.get<1>().get<1>().blockSize; }";

    for (auto inlining : { false, true })
    {
        ChainCompile fine (code, inlining);
        ASSERT_EQ (fine.error(), "") << levelName (inlining);
        fine.function ("set").call<void>();
        // The inner chain starts at 28 and its first child takes 40 bytes, so D lies at 68 and its
        // calls at 76. The check after this one makes sure that the inner chain's first child was
        // left alone.
        EXPECT_EQ (fine.read<int> ("c", 68 + 8), 7) << levelName (inlining);
        EXPECT_EQ (fine.read<int> ("c", 28 + 8), 0) << levelName (inlining);

        // One byte is enough again: the rest of this int is still 0, so it reads as 9 on a
        // little-endian machine.
        const_cast<char*> (fine.data ("c"))[68 + 16] = 9;
        EXPECT_EQ (fine.function ("read").call<int>(), 9) << levelName (inlining);
    }
}

TEST (JitChain, BothLevelsLeaveTheSameBytesAfterRandomCallSequences)
{
    // Children of random members (sizes and alignments differ), some of them chains, each
    // method folding what it is given into the child's state, processSingle also writing the
    // frame the later children read.
    const char* memberTypes[] = { "int", "float", "double" };
    const char* zeros[] = { "0", "0.0f", "0.0" };

    // Fixed seeds make each program the same on every run, so a failure can be repeated. The
    // program text is printed with it.
    for (int seed = 1; seed <= 30; ++seed)
    {
        juce::Random random (seed);
        juce::String code;
        juce::StringArray structs;

        for (int s = 0; s < 4; ++s)
        {
            const auto name = "S" + juce::String (s);
            // The upper end of the range is not included, so k is 2 to 8. It differs between
            // structs, which makes calls on the wrong child likely to show.
            const auto k = juce::String (random.nextInt ({ 2, 9 }));
            code << "struct " << name << " {\n";

            // Counts down from 0 to 3 inclusive, which gives one to four members. The type index
            // picks from memberTypes and zeros together, so the two arrays must keep the same
            // order.
            for (int m = random.nextInt (4); m >= 0; --m)
            {
                const auto type = random.nextInt (3);
                code << memberTypes[type] << " pad" << m << " = " << zeros[type] << ";\n";
            }

            // Multiplying before adding makes the result depend on the order of the calls. With k
            // = 2 and calls at 1, reset then prepare gives 7 and then 7 * 3 + 512 + 2 = 535, while
            // prepare then reset gives 517 and then 2587.
            code << "int calls = 1; float acc = 0.5f;\n"
                 << "void prepare (PrepareSpecs p) { calls = calls * 3 + p.blockSize + " << k << "; acc = acc + (float) p.numChannels; }\n"
                 << "void processSingle (span<float, 2>& d) { acc = acc * 0.5f + d[0] * " << k << ".0f - d[1]; d[0] = d[0] + 1.0f; }\n"
                 << "void reset() { calls = calls * 5 + " << k << "; }\n};\n";
            structs.add (name);
        }

        juce::StringArray children;
        juce::Array<bool> isChain;

        // One to five children, drawn with repetition, about a quarter of them chains of two.
        // isChain grows in step with children, so that the steps below know where a second get is
        // needed.
        for (int n = random.nextInt ({ 1, 6 }); --n >= 0;)
        {
            const bool nested = random.nextInt (4) == 0;
            children.add (nested ? "container::chain<" + structs[random.nextInt (4)] + ", " + structs[random.nextInt (4)] + " >" : structs[random.nextInt (4)]);
            isChain.add (nested);
        }

        // endOfChain is declared straight after c so that its address marks where the chain ends;
        // the two must stay next to each other.
        code << "using C = container::chain<" << children.joinIntoString (", ") << " >;\nC c;\nint endOfChain = 0;\n"
             << data << "void run() {\n";

        for (int step = 0; step < 12; ++step)
        {
            const auto index = random.nextInt (children.size());

            switch (random.nextInt (4))
            {
                case 0: code << "c.prepare (ps);\n"; break;
                case 1: code << "c.processSingle (frame);\n"; break;
                case 2: code << "c.reset();\n"; break;
                default:
                    // Adds 1 to the member through the address that get yields. On a nested chain
                    // a further get<1>() picks its second child, which exists because nested
                    // chains are built with two.
                    code << "c.get<" << index << ">()" << (isChain[index] ? ".get<1>()" : "") << ".calls = c.get<" << index << ">()" << (isChain[index] ? ".get<1>()" : "") << ".calls + 1;\n";
                    break;
            }
        }

        code << "}";

        juce::MemoryBlock bytes[2];
        juce::MemoryBlock frames[2];

        for (auto inlining : { false, true })
        {
            ChainCompile c (code, inlining);
            ASSERT_EQ (c.error(), "") << code << "\n"
                                      << levelName (inlining);
            c.function ("run").call<void>();

            // The distance between the two variables may include padding before the int. Without
            // the check for 0 below, two empty blocks would compare as equal and the test would
            // prove nothing.
            const auto size = (size_t) (c.data ("endOfChain") - c.data ("c"));
            ASSERT_GT (size, 0u);
            // Copied out because c and its object go at the end of this pass, while the comparison
            // needs the bytes of both compiles.
            bytes[inlining ? 1 : 0].append (c.data ("c"), size);
            frames[inlining ? 1 : 0].append (c.data ("frame"), 2 * sizeof (float));
        }

        // Compares bit for bit, so the floating-point results of the two levels must agree
        // exactly, without a tolerance.
        EXPECT_EQ (bytes[0], bytes[1]) << code;
        EXPECT_EQ (frames[0], frames[1]) << code;
    }
}

TEST (JitChain, GetOnAChainThatIsAMemberOrAnElementReachesItsChild)
{
    // Whose type is known only once the member or element is: the template arguments must parse
    // all the same. Each A or B is 28 bytes, so the chain is 56, and B's calls lie at 28 + 8.
    const auto code = recorder ("A", "") + recorder ("B", "") + "using C = container::chain<A, B>;\nstruct H { C c; };\nH h;\nspan<C, 3> cs;\n" + "using D = container::chain<H, H>;\nD d;\n" + "void set() { h.c.get<1>().calls = 3; cs[2].get<1>().calls = 4; d.get<1>().c.get<1>().calls = 5; }\n" + "int read() { return h.c.get<1>().calls * 100 + cs[2].get<1>().calls * 10 + d.get<1>().c.get<1>().calls; }";

    for (auto inlining : { false, true })
    {
        ChainCompile c (code, inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        c.function ("set").call<void>();

        // B's calls lie at 28 + 8 = 36 in a chain. For the last element of cs that is 112 + 36,
        // and for the second H in d it is 56 + 36. The middle element of cs must stay 0.
        EXPECT_EQ (c.read<int> ("h", 36), 3) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("cs", 2 * 56 + 36), 4) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("cs", 56 + 36), 0) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("d", 56 + 36), 5) << levelName (inlining);
        // Each value has its own decimal digit, 3 * 100 + 4 * 10 + 5, so a wrong digit tells which
        // of the three paths was read wrongly.
        EXPECT_EQ (c.function ("read").call<int>(), 345) << levelName (inlining);
    }

    // Comparisons on members and elements, with a ">" and "(" further on, stay comparisons.
    ChainCompile compare ("struct P { int x = 1; };\nspan<P, 2> s;\nP p;\nint a = 2;\nint b = 3;\nint two (int u, int v) { return u * 10 + v; }\n"
                          "int f() { return two (s[1].x < a, b > (a)) + two (s[0].x < 1, b > (a)) * 100; }",
                          false);
    ASSERT_EQ (compare.error(), "");
    // The first call compares 1 < 2 and 3 > 2, giving two (1, 1) = 11. The second compares 1 < 1
    // and 3 > 2, giving two (0, 1) = 1, times 100. Read as template arguments, the text between
    // "<" and ">" would leave no two arguments to pass.
    EXPECT_EQ (compare.function ("f").call<int>(), 111);
}

TEST (JitChain, ABuiltInTypeIsAChildLikeAnyOther)
{
    // sdouble's reset is a native, its set and get are inlined: the chain calls it at 0 and the
    // recorder after its 40 bytes.
    const auto code = recorder ("A", "") + "using C = container::chain<sdouble, A>;\nC c;\n" + data + "void run() { c.get<0>().prepare (1000.0, 4.0); c.get<0>().set (2.0); c.reset(); }\n" + "double value() { return c.get<0>().get(); }";

    for (auto inlining : { false, true })
    {
        ChainCompile c (code, inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);
        c.function ("run").call<void>();

        // The value given to set shows in both doubles after the reset, and the int at 36 is 0.
        // The recorder behind it starts at 40, so its calls lie at 48, and 1 means that the
        // chain's reset reached it as well.
        EXPECT_EQ (c.function ("value").call<double>(), 2.0) << levelName (inlining);
        EXPECT_EQ (c.read<double> ("c", 0), 2.0) << levelName (inlining);
        EXPECT_EQ (c.read<double> ("c", 8), 2.0) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("c", 32), 4) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("c", 36), 0) << levelName (inlining);
        EXPECT_EQ (c.read<int> ("c", 40 + 8), 1) << levelName (inlining);
        // This text in the listing is how the test knows that set was expanded in place and not
        // called.
        EXPECT_TRUE (c.front->getClassCompiler().getAssembly().contains ("Inlined sfloat::set")) << levelName (inlining);
    }
}

TEST (JitChain, ChainsOfAliasedChainsCompileInWorkLinearInTheirChildren)
{
    // 8^4 children through four aliases. Its prepare changes its copy of the specs: each child
    // gets a fresh one all the same.
    juce::String code = "struct L0 { double rate = 0.0; int blockSize = 0; int calls = 0; float left = 0.0f;\n"
                        "void prepare (PrepareSpecs p) { p.blockSize = p.blockSize + 1; rate = p.sampleRate; blockSize = p.blockSize; }\n"
                        "void processSingle (span<float, 2>& d) { left = d[0]; }\n"
                        "void reset() { calls = calls + 1; } };\n";
    // These belong together: leaves is width to the power of depth, 8 * 8 * 8 * 8, and leafSize is
    // the size of L0, one double, two ints and a float. Changing one means working out the others
    // again.
    constexpr int depth = 4, width = 8, leaves = 4096, leafSize = 20;

    // Each level names the one below it eight times, so the source stays short while the number of
    // leaves grows eightfold per level.
    for (int level = 1; level <= depth; ++level)
    {
        code << "using L" << level << " = container::chain<";

        for (int i = 0; i < width; ++i)
            code << "L" << (level - 1) << (i == width - 1 ? ">;\n" : ", ");
    }

    code << "L" << depth << " c;\n"
         << data << "void run() { c.prepare (ps); c.processSingle (frame); c.reset(); }";

    for (auto inlining : { false, true })
    {
        ChainCompile c (code, inlining);
        ASSERT_EQ (c.error(), "") << levelName (inlining);

        // The register allocator's work is the registers times the instructions: the
        // registers must not grow with the children (a few thousand when they did).
        EXPECT_LT (c.front->getClassCompiler().getMostVirtualRegisters(), 40) << levelName (inlining);

        c.function ("run").call<void>();
        // Counts the wrong children instead of checking each on its own, so that a failure gives
        // one message and not thousands.
        int wrong = 0;

        for (int k = 0; k < leaves; ++k)
        {
            const auto at = k * leafSize;
            // The block size is the 512 of the specs plus the 1 that the child adds to its own
            // copy. If the children shared one copy, the second would already see 514.
            wrong += (c.read<double> ("c", at) != 44100.0 || c.read<int> ("c", at + 8) != 513 || c.read<int> ("c", at + 12) != 1 || c.read<float> ("c", at + 16) != 0.25f) ? 1 : 0;
        }

        EXPECT_EQ (wrong, 0) << levelName (inlining);
    }
}
