/*
 * Compiles small programs to x86-64 machine code and checks them by calling the code, reading its
 * listing or disassembling its bytes. Whole programs go through the front end, with the calling
 * convention set before the compile; emitters and register records are driven directly through
 * asmjit. The differential tests run generated code beside a C++ twin on edge values and random
 * input. Win64 code is called on the same host through ms_abi pointers, so the cast at a call has
 * to match the convention of the compile. An entry point may be used while the object or runtime
 * that holds its code is alive.
 */
#include "jit/AsmCodeGenerator.h"
#include "jit/Compiler.h"
#include "jit/Operations.h"
#include "jit/SpanType.h"
#include "support/AllocationGuard.h"
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <thread>

using namespace xova;
using namespace xova::jit;

namespace
{
/** One compile through the front end, in the chosen calling convention. */
struct CodeGenCompile
{
    explicit CodeGenCompile (const juce::String& code, CallingConvention convention = hostCallingConvention())
    {
        // Has to come before the compile: the convention shapes the code while it is generated, so
        // a later change wouldn't reach the object.
        front.getClassCompiler().callingConvention = convention;
        object = front.compileJitObject (code);
    }

    // A function that got no code comes back with a null function pointer, and call() on it
    // returns zero, as AFailedCompileLeavesNoHalfBuiltCode checks. Tests that cast the raw pointer
    // have to look at it first.
    FunctionInfo function (const char* name) const { return object.findFunction (name); }
    juce::String error() { return front.getErrorMessage(); }
    juce::String listing() { return front.getClassCompiler().getAssembly(); }

    /** objdump's reading of the function's bytes (instructions only). */
    juce::String disassemble (int index);

    // Stands before front, whose constructor takes a reference to the scope. Members are destroyed
    // in reverse order, so object and front go before this handle.
    GlobalScope::Ptr global { new GlobalScope() };
    Compiler front { *global };
    JitObject object;
};

// Writes the bytes to a temporary file and returns objdump's text for them. The random name keeps
// test processes that run side by side apart. If objdump can't be started the text is empty, so
// tests ask codeGenHasObjdump() first. Constants stored behind the instructions are decoded as if
// they were instructions too.
juce::String codeGenObjdump (const void* data, size_t size)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-jit-" + juce::Uuid().toString() + ".bin");
    file.replaceWithData (data, size);
    juce::ChildProcess objdump;
    juce::String text;

    // A raw binary has no section marked as code, hence -D and the explicit machine. Without a
    // syntax option objdump prints AT&T syntax, and the expected strings rely on it: immediates
    // carry a '$' and the source operand comes first.
    if (objdump.start (juce::StringArray { "objdump", "-D", "-b", "binary", "-m", "i386:x86-64", file.getFullPathName() }))
        text = objdump.readAllProcessOutput();

    // readAllProcessOutput() waits for the end of the output, so objdump is done with the file by
    // now.
    file.deleteFile();
    return text;
}

/** One function built straight through the code generator's emitters. */
struct CodeGenRawFunction
{
    // Opens the function right away, so that arguments and emitters have something to add to. The
    // order from here is argument(), the body with its return, then finish() once. code needs the
    // runtime's environment before the compiler is attached to it.
    template <typename... Args>
    explicit CodeGenRawFunction (asmjit::FuncSignatureT<Args...> signature)
    {
        code.init (runtime.environment());
        code.attach (&cc);
        node = cc.addFunc (signature);
    }

    // Ends the function, lets asmjit assign the machine registers and places the code in the
    // runtime. bytes is copied from the placed code, after its addresses have been resolved, so a
    // disassembly shows what really runs. The entry is usable while this struct lives, because
    // runtime owns the memory.
    void* finish()
    {
        cc.endFunc();
        cc.finalize();
        void* entry = nullptr;
        runtime.add (&entry, &code);
        bytes = juce::MemoryBlock (entry, code.codeSize());
        return entry;
    }

    // Binds argument number index to a register record from the pool, in the form the emitters
    // take. The virtual register has to be allocated before setArg() can name it. The type has to
    // agree with the signature given to the constructor: for void (float, float*) index 0 is a
    // Float and index 1 a Pointer.
    AssemblyRegister::Ptr argument (int index, Types::ID type)
    {
        auto r = compiler.registerPool.takeFreeRegister (&functionScope, TypeDescriptor (type));
        r->allocateRegister (cc);
        node->setArg ((size_t) index, r->reg);
        return r;
    }

    // The order of the members matters. runtime comes first and is destroyed last, since it holds
    // the finished code; cc is attached to code; and the compiler, the scopes and the generator
    // refer to members above them.
    asmjit::JitRuntime runtime;
    asmjit::CodeHolder code;
    asmjit::x86::Compiler cc;
    asmjit::FuncNode* node = nullptr;
    GlobalScope::Ptr global { new GlobalScope() };
    NamespaceHandler handler;
    ClassCompiler compiler { *global, handler };
    ClassScope classScope { global.get(), {}, nullptr, &handler };
    FunctionScope functionScope { &classScope, NamespacedIdentifier ("f") };
    AsmCodeGenerator generator { compiler, cc };
    juce::MemoryBlock bytes;
};

// The tests that read a disassembly skip when the tool isn't at this path, instead of failing on
// an empty text.
bool codeGenHasObjdump()
{
    return juce::File ("/usr/bin/objdump").existsAsFile();
}

// The search goes on one character after a match, so overlapping matches count: "aa" is found
// twice in "aaa".
int codeGenCount (const juce::String& text, const juce::String& part)
{
    int n = 0;

    for (auto i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
        ++n;

    return n;
}
} // namespace

juce::String CodeGenCompile::disassemble (int index)
{
    auto& bytes = front.getClassCompiler().getMachineCode (index);
    return codeGenObjdump (bytes.getData(), bytes.getSize());
}

TEST (CodeGeneration, ArgumentsComeBackAndTheListingHasOneHeaderPerFunctionInOrder)
{
    CodeGenCompile c ("int main(int input){ return input; }\ndouble twice(double x){ return x + x; }\nfloat third(float x){ return x / 3.0f; }");
    ASSERT_EQ (c.error(), "");
    EXPECT_EQ (c.function ("main").call<int> (12), 12);
    EXPECT_EQ (c.function ("twice").call<double> (2.25), 4.5);
    EXPECT_EQ (c.function ("third").call<float> (1.5f), 0.5f);

    auto listing = c.listing();
    EXPECT_EQ (codeGenCount (listing, "; function "), 3);
    // The header prints the signature, with the parameter names qualified by the function. The
    // first header opens the listing, hence index 0 below.
    auto a = listing.indexOf ("; function int main(int main::input)\n");
    auto b = listing.indexOf ("; function double twice(double twice::x)\n");
    auto d = listing.indexOf ("; function float third(float third::x)\n");
    EXPECT_TRUE (a == 0 && a < b && b < d) << listing;
}

TEST (CodeGeneration, ClassVariablesAreWrittenBackAtEveryReturn)
{
    CodeGenCompile c ("int c = 0;\nint inc(){ c += 1; return c; }");
    ASSERT_EQ (c.error(), "");
    // The variable's slot in the class data. Comparing it after each call shows that the new value
    // was stored there and not merely returned from a register; the next call starts from it.
    auto* data = static_cast<int*> (c.object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier ("c")));
    ASSERT_NE (data, nullptr);
    auto inc = c.function ("inc");

    for (int expected = 1; expected <= 3; ++expected)
    {
        EXPECT_EQ (inc.call<int>(), expected);
        EXPECT_EQ (*data, expected);
    }

    EXPECT_TRUE (c.listing().contains ("Write class variable ")) << c.listing();

    // A class variable written inside a branch is loaded before it, so both paths store a value.
    CodeGenCompile b ("int x = 1;\nint f(int a){ if (a > 2) { x = a; } return x; }");
    ASSERT_EQ (b.error(), "");
    EXPECT_EQ (b.function ("f").call<int> (1), 1);
    EXPECT_EQ (b.function ("f").call<int> (5), 5);
    // The order of these calls matters: a = 0 takes the path without the write, and has to return
    // the 5 that the previous call stored.
    EXPECT_EQ (b.function ("f").call<int> (0), 5);

    // A class variable whose record comes from a released temporary reads its own slot, in
    // straight code and before a branch, not the temporary's value.
    CodeGenCompile t ("int c = -1;\nint k = 3;\n"
                      "int f(int a){ int x = a + 1; return x / c; }\n"
                      "int g(int a){ int x = a + 1; if (a > 0) { x = x * k; } return x; }");
    ASSERT_EQ (t.error(), "");
    // With a = 5, x is 6, so f gives 6 / -1 = -6 and g gives 6 * 3 = 18. With INT_MAX, a + 1 wraps
    // to INT_MIN, and dividing that by -1 has to wrap to INT_MIN again.
    EXPECT_EQ (t.function ("f").call<int> (5), -6);
    EXPECT_EQ (t.function ("f").call<int> (INT_MAX), INT_MIN) << "INT_MIN / -1";
    EXPECT_EQ (t.function ("g").call<int> (5), 18);

    // A call inside one branch writes the class variables back and reads them again after it:
    // the other path must still store its value, and code after the branch reads the current
    // value on both paths.
    CodeGenCompile p ("int c = 0;\nint k = 1;\nint g(){ return 0; }\nint bump(){ k += 10; return 0; }\n"
                      "int f(int a){ c = 5; if (a > 0) { g(); } return c; }\n"
                      "int m(int a){ int t = 0; if (a > 0) { bump(); } else { t = k; } return k * 100 + t; }");
    ASSERT_EQ (p.error(), "");
    auto* pc = static_cast<int*> (p.object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier ("c")));
    EXPECT_EQ (p.function ("f").call<int> (0), 5);
    EXPECT_EQ (*pc, 5);
    // m(1) calls bump(), which raises k from 1 to 11, and leaves t at 0: 1100. m(0) then finds k
    // still at 11 and copies it to t: 1100 + 11 = 1111. Called first, m(0) would give 101.
    EXPECT_EQ (p.function ("m").call<int> (1), 1100);
    EXPECT_EQ (p.function ("m").call<int> (0), 1111);
}

TEST (CodeGeneration, CompileErrorsAreLocated)
{
    struct Case
    {
        const char* code;
        const char* error;
    };

    for (auto c : { Case { "int f(){ return y; }", "Line 1: y can't be resolved" },
                    { "void f(){\n auto x = f(); }", "Line 2: Can't deduce auto type" },
                    { "void f(){ const int x = 2;\n x = 3; }", "Line 2: Can't change constant variable" },
                    { "void f(float x){ x++; }", "Line 1: Can't increment non integer variables." },
                    { "void f(double x){ --x; }", "Line 1: Can't increment non integer variables." } })
    {
        CodeGenCompile compile (c.code);
        EXPECT_EQ (compile.error(), c.error) << c.code;
    }

    // A class variable the namespace knows without a type yet.
    {
        GlobalScope::Ptr global (new GlobalScope());
        Compiler front (*global);
        // Added by hand before the compile, so the name u resolves and its missing type is what
        // fails. Without the symbol the error would be that u can't be resolved.
        front.getNamespaceHandler().addSymbol (NamespacedIdentifier ("u"), {}, NamespaceHandler::Variable);
        front.compileJitObject ("int f(){\n return u; }");
        EXPECT_EQ (front.getErrorMessage(), "Line 2: Use of undefined variable u");
    }

    // The defining assignment of a constant is allowed.
    EXPECT_EQ (CodeGenCompile ("int f(){ const int x = 2; return x; }").error(), "");
}

TEST (CodeGeneration, TypeChecksOfIncrementsAndClassVariables)
{
    GlobalScope::Ptr global (new GlobalScope());
    NamespaceHandler handler;
    ClassCompiler compiler (*global, handler);
    ClassScope scope (global.get(), {}, nullptr, &handler);
    ParserHelpers::CodeLocation location ("x");
    // The nodes below are built by hand and processed one pass at a time. A PassScope sets the
    // pass that process() carries out; those opened further down take over for the rest of their
    // block.
    BaseCompiler::PassScope typeCheck (compiler, BaseCompiler::TypeCheck);

    // Returns a bare new node, so the caller has to hand it to a Ptr or to a parent node at once.
    auto x = [&] (const TypeDescriptor& t) { return new Operations::VariableReference (location, Symbol (NamespacedIdentifier ("x"), t)); };

    Operations::Statement::Ptr twice (new Operations::Increment (location, new Operations::Increment (location, x (Types::Integer), true, false), false, false));
    SyntaxTree::Ptr root (new SyntaxTree (location, {}));
    root->addStatement (twice);

    try
    {
        twice->process (&compiler, &scope);
        // FAIL() returns from the test and doesn't throw, so the catch below can't swallow it.
        FAIL() << "an increment of an increment passed";
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 1: Can't combine incrementors");
    }

    // A name nobody declared, and a class variable referenced while its type is still unknown.
    {
        BaseCompiler::PassScope allocating (compiler, BaseCompiler::AllocatingData);
        Operations::Statement::Ptr unknown (new Operations::VariableReference (location, Symbol (NamespacedIdentifier ("nowhere"), {})));
        root->addStatement (unknown);

        try
        {
            unknown->process (&compiler, &scope);
            FAIL() << "an unknown name passed";
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            EXPECT_EQ (e.toString(), "Line 1: Can't find symbolnowhere");
        }

        // From here on the handler knows x, though without a type, so a reference to it fails in a
        // different way from the undeclared name above.
        handler.addSymbol (NamespacedIdentifier ("x"), {}, NamespaceHandler::Variable);
        Operations::Statement::Ptr reference (x ({}));
        root->addStatement (reference);
        // Shows that the node throws at all. The try block below processes it a second time to
        // read the message, and would pass silently if nothing were thrown.
        EXPECT_THROW (reference->process (&compiler, &scope), ParserHelpers::CodeLocation::Error);

        try
        {
            reference->process (&compiler, &scope);
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            EXPECT_EQ (e.toString(), "Line 1: Use of undefined variable x");
        }

        // A class-level definition whose value has no type either.
        BaseCompiler::PassScope sizing (compiler, BaseCompiler::CalculatingDataSize);
        Operations::Statement::Ptr definition (new Operations::Assignment (location, x ({}), JitTokens::assign_, x ({}), true));
        root->addStatement (definition);

        try
        {
            definition->process (&compiler, &scope);
            FAIL() << "an undeducible class variable passed";
        }
        catch (ParserHelpers::CodeLocation::Error& e)
        {
            EXPECT_EQ (e.toString(), "Line 1: Can't deduce type");
        }
    }
}

TEST (CodeGeneration, CastsIncrementsNegationTemporariesAutoAndReferences)
{
    CodeGenCompile c ("auto e = 2.0;\n"
                      "int toInt(double x){ return (int)x; }\n"
                      "int same(int x){ return (int)x; }\n"
                      "int post(int x){ int y = x++; return y * 100 + x; }\n"
                      "int pre(int x){ int y = ++x; return y * 100 + x; }\n"
                      "int negI(int x){ return -x; }\n"
                      "float negF(float x){ return -x; }\n"
                      "double negD(double x){ return -x; }\n"
                      "int sum(int a, int b, int c){ return a + b + c; }\n"
                      "double readE(){ return e; }\n"
                      "int ref(int a){ int& r = a; r = 4; return a; }");
    ASSERT_EQ (c.error(), "");

    // Casts to int cut towards zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ (c.function ("toInt").call<int> (2.9), 2);
    EXPECT_EQ (c.function ("toInt").call<int> (-2.9), -2);
    // The result holds both values: post copies 5 to y before x becomes 6, so 5 * 100 + 6 = 506,
    // while pre copies the 6 and gives 606.
    EXPECT_EQ (c.function ("post").call<int> (5), 506);
    EXPECT_EQ (c.function ("pre").call<int> (5), 606);
    EXPECT_EQ (c.function ("negI").call<int> (7), -7);
    EXPECT_EQ (c.function ("negF").call<float> (1.5f), -1.5f);
    EXPECT_EQ (c.function ("negD").call<double> (-2.5), 2.5);
    EXPECT_EQ (c.function ("sum").call<int> (1, 20, 300), 321);
    EXPECT_EQ (c.function ("readE").call<double>(), 2.0);
    // r stands for a itself, so the assignment replaces the 9 that was passed in.
    EXPECT_EQ (c.function ("ref").call<int> (9), 4);

    // The auto class variable is a double in the class data.
    auto* root = c.object.getClass()->getRootData();
    // e is the one class variable; the functions take no entries in the table.
    ASSERT_EQ (root->getNumTableEntries(), 1);
    EXPECT_EQ (root->getTableEntry (0)->symbol.typeInfo.getType(), Types::Double);

    // The int-to-int cast left the tree: "same" returns its argument without a conversion.
    auto* tree = c.front.getClassCompiler().getSyntaxTree();
    // This stays false as well if no function named same is found. The call after the loop covers
    // that case, since a function without code returns 0 and not -17.
    bool sameHasCast = false;

    for (int i = 0; i < tree->getNumChildStatements(); ++i)
        if (auto* f = dynamic_cast<Operations::Function*> (tree->getChildStatement (i)); f != nullptr && f->data.id.toString() == "same")
            sameHasCast = f->body->forEachRecursive ([] (Operations::Statement* s) { return dynamic_cast<Operations::Cast*> (s) != nullptr; });

    EXPECT_FALSE (sameHasCast);
    EXPECT_EQ (c.function ("same").call<int> (-17), -17);

    auto listing = c.listing();
    // Cuts out one function's part of the listing, from its header to the next header or, for the
    // last function, to the end.
    auto sumListing = listing.fromFirstOccurrenceOf ("; function int sum", false, false).upToFirstOccurrenceOf ("; function", false, false);
    // Two additions, one temporary: the register that holds a + b is used again to add c.
    EXPECT_EQ (codeGenCount (sumListing, "temp register for binary op"), 1) << sumListing;

    auto section = [&listing] (const char* name) { return listing.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("; function", false, false); };
    // An int is negated by one instruction. A float or double is multiplied by a constant -1
    // instead; 0xBF800000 is the bit pattern of -1.0f.
    EXPECT_TRUE (section ("negI(").contains ("neg ")) << listing;
    EXPECT_TRUE (section ("negF(").contains ("mulss")) << listing;
    EXPECT_TRUE (section ("negD(").contains ("mulsd")) << listing;
    EXPECT_TRUE (listing.contains (".dd 0xBF800000")) << listing;
}

TEST (CodeGeneration, ReferenceParametersReadAndWriteThroughTheirPointer)
{
    // In both conventions a reference parameter arrives as the address of the caller's variable,
    // so the C++ side passes pointers.
    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        auto win64 = convention == CallingConvention::Win64;
        CodeGenCompile c ("int readRef(int& x){ return x + 1; }\n"
                          "void setIfPositive(int a, int& x){ if (a > 0) { x = a; } return; }\n"
                          "double twice(double& d, float& f){ d *= 2.0; f = f + 1.0f; return d; }\n"
                          "int callsReadRef(){ int y = 1; return readRef(y); }",
                          convention);
        ASSERT_EQ (c.error(), "") << win64;

        int x = 41;
        double d = 1.25;
        float f = 0.5f;
        auto readRef = c.function ("readRef").function;
        auto setIfPositive = c.function ("setIfPositive").function;
        auto twice = c.function ("twice").function;
        ASSERT_TRUE (readRef != nullptr && setIfPositive != nullptr && twice != nullptr) << win64;

        // The first integer or pointer argument travels in RCX for Win64 and in RDI for System V.
        // A call through the wrong pointer type would have the function read its address from an
        // unrelated register.
        if (win64)
        {
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int*)> (readRef) (&x), 42);
            reinterpret_cast<void (__attribute__ ((ms_abi))*) (int, int*)> (setIfPositive) (-3, &x);
            EXPECT_EQ (x, 41) << "the path without the write keeps the caller's value";
            reinterpret_cast<void (__attribute__ ((ms_abi))*) (int, int*)> (setIfPositive) (7, &x);
            EXPECT_EQ (reinterpret_cast<double (__attribute__ ((ms_abi))*) (double*, float*)> (twice) (&d, &f), 2.5);
        }
        else
        {
            EXPECT_EQ (reinterpret_cast<int (*) (int*)> (readRef) (&x), 42);
            reinterpret_cast<void (*) (int, int*)> (setIfPositive) (-3, &x);
            EXPECT_EQ (x, 41) << "the path without the write keeps the caller's value";
            reinterpret_cast<void (*) (int, int*)> (setIfPositive) (7, &x);
            EXPECT_EQ (reinterpret_cast<double (*) (double*, float*)> (twice) (&d, &f), 2.5);
        }

        // The variables are checked besides the return values, to see that the writes went through
        // the pointers: x was set to 7, d doubled from 1.25, and f raised by 1.
        EXPECT_EQ (x, 7);
        EXPECT_EQ (d, 2.5);
        EXPECT_EQ (f, 1.5f);

        // A caller hands over its variable's address, in either convention.
        ASSERT_NE (c.function ("callsReadRef").function, nullptr) << win64;

        // call() serves the host's own convention here, so Win64 code needs the cast. readRef gets
        // the address of y, which is 1, and returns 2.
        if (win64)
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*)()> (c.function ("callsReadRef").function)(), 2);
        else
            EXPECT_EQ (c.function ("callsReadRef").call<int>(), 2);
    }
}

TEST (CodeGeneration, IntegerDivisionNeverTraps)
{
    CodeGenCompile c ("int div(int a, int b){ return a / b; }\n"
                      "int mod(int a, int b){ return a % b; }\n"
                      "int divZero(int a){ return a / 0; }\n"
                      "int divMinusOne(int a){ return a / -1; }\n"
                      "int modMinusOne(int a){ return a % -1; }\n"
                      "int modThree(int a){ a %= 3; return a; }");
    ASSERT_EQ (c.error(), "");

    struct Case
    {
        int a, b, quotient, remainder;
    };

    // A division by 0 gives 0 and so does its remainder, and INT_MIN / -1 wraps to INT_MIN; a bare
    // idiv would trap on these inputs. Other results are cut towards zero: -7 / 2 is -3 with
    // remainder -1, since -3 * 2 - 1 = -7.
    for (auto k : { Case { 7, 0, 0, 0 }, { INT_MIN, -1, INT_MIN, 0 }, { INT_MIN, 0, 0, 0 }, { -7, 2, -3, -1 }, { 7, -1, -7, 0 }, { INT_MAX, -1, -INT_MAX, 0 } })
    {
        EXPECT_EQ (c.function ("div").call<int> (k.a, k.b), k.quotient) << k.a << " / " << k.b;
        EXPECT_EQ (c.function ("mod").call<int> (k.a, k.b), k.remainder) << k.a << " % " << k.b;
    }

    // The same edges with a constant divisor, which is known during the compile. The results have
    // to agree with those for a divisor passed as an argument. The remainder takes the sign of the
    // dividend: -8 % 3 is -2.
    EXPECT_EQ (c.function ("divZero").call<int> (5), 0);
    EXPECT_EQ (c.function ("divMinusOne").call<int> (INT_MIN), INT_MIN);
    EXPECT_EQ (c.function ("modMinusOne").call<int> (INT_MIN), 0);
    EXPECT_EQ (c.function ("modThree").call<int> (-8), -2);
}

TEST (CodeGeneration, EmittersDisassembled)
{
    if (! codeGenHasObjdump())
        GTEST_SKIP() << "objdump is not installed";

    CodeGenCompile c ("int zeroI(){ int x = 0; return x; }\n"
                      "float zeroF(){ float x = 0.0f; return x; }\n"
                      "int modThree(int a){ a %= 3; return a; }");
    ASSERT_EQ (c.error(), "");
    // disassemble() picks a function by its index in source order, so the count is checked before
    // the indices are used.
    ASSERT_EQ (c.front.getClassCompiler().getNumCompiledFunctions(), 3);

    auto zeroI = c.disassemble (0);
    // Zero is made by one xor of a register with itself and no move, so it is built right where it
    // is returned. The tab before and the space after the name match the whole mnemonic; "xorps"
    // isn't counted.
    EXPECT_EQ (codeGenCount (zeroI, "\txor "), 1) << zeroI;
    EXPECT_FALSE (zeroI.contains ("\tmov ")) << zeroI;

    auto zeroF = c.disassemble (1);
    EXPECT_EQ (codeGenCount (zeroF, "\txorps "), 1) << zeroF;
    EXPECT_FALSE (zeroF.contains ("movss")) << zeroF;

    // The divisor comes from the constant pool, RIP-relative, and holds 3.
    auto mod = c.disassemble (2);
    // Two names for one instruction, which extends the sign of EAX into EDX ahead of the division.
    EXPECT_TRUE (mod.contains ("\tcltd") || mod.contains ("\tcdq")) << mod;
    EXPECT_TRUE (mod.contains ("idivl  0x") && mod.contains ("(%rip)")) << mod;
    auto& bytes = c.front.getClassCompiler().getMachineCode (2);
    int three = 3;
    // Both sides become hex text without gaps. The int 3 is stored with its low byte first, as
    // 03000000, and has to turn up in the function's own bytes, because the constant pool is part
    // of them.
    EXPECT_NE (juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0).indexOf (juce::String::toHexString (&three, 4, 0)), -1);
}

TEST (CodeGeneration, SimdAndIndexEmittersDisassembled)
{
    if (! codeGenHasObjdump())
        GTEST_SKIP() << "objdump is not installed";

    using namespace asmjit;

    // A float into a float4: shufps 0 spreads it over the four lanes.
    {
        CodeGenRawFunction f { FuncSignatureT<void, float, float*> (CallConvId::kHost) };
        auto value = f.argument (0, Types::Float);
        auto out = f.argument (1, Types::Pointer);
        auto vector = f.compiler.registerPool.takeFreeRegister (&f.functionScope, TypeDescriptor (Types::Float));
        // The record was taken for a plain float. It gets an XMM register for four lanes by hand,
        // and its state is set to match, so that the emitter treats it as already in a register.
        vector->reg = f.cc.newXmmPs();
        vector->state = AssemblyRegister::InRegister;
        f.generator.emitFloatToVector4 (*vector, *value);
        // An unaligned store, because the float array it writes to is sure of 4-byte alignment
        // only.
        f.cc.movups (x86::ptr (out->reg.as<x86::Gp>()), vector->reg.as<x86::Xmm>());
        auto entry = reinterpret_cast<void (*) (float, float*)> (f.finish());

        float lanes[4] = {};
        entry (2.5f, lanes);
        EXPECT_TRUE (lanes[0] == 2.5f && lanes[1] == 2.5f && lanes[2] == 2.5f && lanes[3] == 2.5f);
        EXPECT_TRUE (codeGenObjdump (f.bytes.getData(), f.bytes.getSize()).contains ("shufps $0x0,"));
    }

    // Lanes 1, 2 and 3 of a float4.
    const char* laneInstructions[] = { nullptr, "shufps $0xe5,", "unpckhpd", "shufps $0xe7," };

    // A float is read from lane 0, so for that lane no shuffle is asked for and the entry in the
    // table is null. For shufps the low two bits of the control byte choose the lane that lands
    // there: 0xe5 ends in 01 and picks lane 1, 0xe7 ends in 11 and picks lane 3. unpckhpd moves
    // the upper half down, with lane 2 first.
    for (int lane = 0; lane < 4; ++lane)
    {
        CodeGenRawFunction f { FuncSignatureT<float, const float*> (CallConvId::kHost) };
        auto in = f.argument (0, Types::Pointer);
        auto vector = f.compiler.registerPool.takeFreeRegister (&f.functionScope, TypeDescriptor (Types::Float));
        vector->reg = f.cc.newXmmPs();
        vector->state = AssemblyRegister::InRegister;
        f.cc.movups (vector->reg.as<x86::Xmm>(), x86::ptr (in->reg.as<x86::Gp>()));
        auto result = f.compiler.registerPool.takeFreeRegister (&f.functionScope, TypeDescriptor (Types::Float));
        f.generator.emitVector4Lane (*result, *vector, lane);
        f.cc.ret (result->reg);
        auto entry = reinterpret_cast<float (*) (const float*)> (f.finish());

        const float values[4] = { 1.0f, 2.0f, 3.0f, 4.0f };
        EXPECT_EQ (entry (values), values[lane]) << lane;

        if (laneInstructions[lane] != nullptr)
        {
            EXPECT_TRUE (codeGenObjdump (f.bytes.getData(), f.bytes.getSize()).contains (laneInstructions[lane])) << lane;
        }
    }

    // Element addresses: x 12 multiplies a copy of the index, x 16 shifts it by 4, x 8 scales.
    struct Case
    {
        int size;
        const char* instruction;
    };

    // An x86 address can scale its index by 1, 2, 4 or 8. Size 8 therefore fits into the address
    // itself, while 12 and 16 need an instruction of their own.
    for (auto c : { Case { 12, "imul " }, { 16, "shl    $0x4," }, { 8, ",8)" } })
    {
        CodeGenRawFunction f { FuncSignatureT<int, const char*, int> (CallConvId::kHost) };
        auto base = f.argument (0, Types::Pointer);
        auto index = f.argument (1, Types::Integer);
        auto element = f.generator.emitElementAddress (base->reg.as<x86::Gp>(), *index, c.size);
        element.setSize (4);
        auto result = f.cc.newInt32();
        f.cc.mov (result, element);
        // Adding the index after the address was formed shows that its register is unchanged. If
        // the multiplication by 12 had been done in place, the result would be 1000 + 60 instead
        // of 1000 + 5.
        f.cc.add (result, index->reg.as<x86::Gp>());
        f.cc.ret (result);
        auto entry = reinterpret_cast<int (*) (const char*, int)> (f.finish());

        // Element 5 of the largest size takes bytes 80 to 83, so 128 bytes are enough for all
        // three. The marker is copied with memcpy because a char array needn't be aligned for an
        // int.
        char memory[16 * 8] = {};
        int marker = 1000;
        std::memcpy (memory + 5 * c.size, &marker, 4);
        EXPECT_EQ (entry (memory, 5), 1005) << c.size;

        auto text = codeGenObjdump (f.bytes.getData(), f.bytes.getSize());
        EXPECT_TRUE (text.contains (c.instruction)) << c.size << "\n"
                                                    << text;
    }
}

TEST (CodeGeneration, Float4MovesReadMemoryAtAnyMultipleOfFour)
{
    using namespace asmjit;

    // Class data and spans place a float4 at offset 4 as readily as at 16: a load into a
    // register and a store from a value in memory both read it there without faulting.
    ComplexType::Ptr float4 (new SpanType (TypeDescriptor (Types::Float), 4));
    float4->setAlias (NamespacedIdentifier ("float4"));

    for (auto viaStore : { false, true })
    {
        CodeGenRawFunction f { FuncSignatureT<float, const float*> (CallConvId::kHost) };
        auto in = f.argument (0, Types::Pointer);
        auto memory = f.compiler.registerPool.takeFreeRegister (&f.functionScope, TypeDescriptor (float4.get(), false, false));
        ASSERT_TRUE (memory->isVector4Register());
        memory->bindMemory (x86::ptr (in->reg.as<x86::Gp>(), 4, 16), false);
        auto vector = memory;

        // emitStore copies the value into a second record and leaves the first one in memory. The
        // other path turns the first record itself into a register, so vector goes on naming it.
        if (viaStore)
        {
            vector = f.compiler.registerPool.takeFreeRegister (&f.functionScope, TypeDescriptor (float4.get(), false, false));
            f.generator.emitStore (*vector, *memory);
        }
        else
            memory->loadIntoRegister (f.cc);

        auto result = f.compiler.registerPool.takeFreeRegister (&f.functionScope, TypeDescriptor (Types::Float));
        f.generator.emitVector4Lane (*result, *vector, 3);
        f.cc.ret (result->reg);
        auto entry = reinterpret_cast<float (*) (const float*)> (f.finish());

        // The array is aligned to 16, so the float4 that starts 4 bytes in is certainly not, and a
        // move that demands alignment would fault. The value read is 1, 2, 3, 4, which makes lane
        // 3 equal to 4.
        alignas (16) const float values[8] = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
        EXPECT_EQ (entry (values), 4.0f) << viaStore;
    }
}

TEST (CodeGeneration, RegisterRecordsAndThePool)
{
    asmjit::JitRuntime runtime;
    asmjit::CodeHolder code;
    code.init (runtime.environment());
    asmjit::x86::Compiler cc (&code);
    // The function is closed at the end but not finalized or run: the test looks at the register
    // records alone.
    cc.addFunc (asmjit::FuncSignatureT<int> (asmjit::CallConvId::kHost));

    GlobalScope::Ptr global (new GlobalScope());
    NamespaceHandler handler;
    ClassScope classScope (global.get(), {}, nullptr, &handler);
    FunctionScope function (&classScope, NamespacedIdentifier ("f"));
    RegisterPool pool;

    // A released record serves the next request of its type with its machine register.
    auto first = pool.takeFreeRegister (&function, TypeDescriptor (Types::Float));
    first->allocateRegister (cc);
    auto machineRegister = first->reg.id();
    first->releaseForReuse (false);
    // The free record belongs to a float, so a request for an int has to be served by another one.
    EXPECT_EQ (pool.takeFreeRegister (&function, TypeDescriptor (Types::Integer)).get() == first.get(), false);
    auto second = pool.takeFreeRegister (&function, TypeDescriptor (Types::Float));
    // first still holds the record, so an equal pointer can't be a new record that happens to sit
    // at a freed address.
    EXPECT_EQ (second.get(), first.get());
    second->allocateRegister (cc);
    EXPECT_EQ (second->reg.id(), machineRegister);

    // Iterators and dirty records survive a release that isn't forced.
    auto iterator = pool.takeFreeRegister (&function, TypeDescriptor (Types::Integer));
    iterator->allocateRegister (cc);
    iterator->isIterator = true;
    iterator->releaseForReuse (false);
    EXPECT_FALSE (iterator->reusable);
    auto dirty = pool.takeFreeRegister (&function, TypeDescriptor (Types::Integer));
    dirty->allocateRegister (cc);
    dirty->dirty = true;
    dirty->releaseForReuse (false);
    EXPECT_FALSE (dirty->reusable);
    dirty->releaseForReuse (true);
    EXPECT_TRUE (dirty->reusable);
    // This is the one record marked dirty above. Its forced release made it reusable but didn't
    // take it off this list.
    EXPECT_EQ (pool.collectDirtyRegisters().size(), 1);

    // int 0 stays an immediate; float 0 is a pool constant marked zero.
    TypedValue zeroInt (0), zeroFloat (0.0f);
    auto i = pool.takeFreeRegister (&function, TypeDescriptor (Types::Integer, true));
    // The record points at the value instead of copying it, so zeroInt and zeroFloat have to
    // outlive the records that use them. The state says that the constant hasn't been given a
    // place yet, which is what placeImmediate() acts on.
    i->dataPointer = zeroInt.getDataPointer();
    i->state = AssemblyRegister::UnplacedImmediate;
    i->placeImmediate (cc);
    EXPECT_FALSE (i->hasMemory);
    EXPECT_TRUE (i->isZero);
    // An immediate counts as in memory too, since it is read without a register. hasMemory is what
    // tells it from a constant that has an address.
    EXPECT_EQ (i->state, AssemblyRegister::InMemory);
    EXPECT_TRUE (i->readOperand().isImm());

    auto f = pool.takeFreeRegister (&function, TypeDescriptor (Types::Float, true));
    f->dataPointer = zeroFloat.getDataPointer();
    f->state = AssemblyRegister::UnplacedImmediate;
    f->placeImmediate (cc);
    EXPECT_TRUE (f->hasMemory);
    EXPECT_TRUE (f->isZero);
    EXPECT_TRUE (f->readOperand().isMem());

    // Two reads of one class member share one record.
    auto memory = asmjit::x86::ptr (cc.newIntPtr(), 8, 4);
    auto readA = pool.takeFreeRegister (&function, TypeDescriptor (Types::Float));
    readA->bindMemory (memory, true);
    auto readB = pool.takeFreeRegister (&function, TypeDescriptor (Types::Float));
    readB->bindMemory (memory, true);
    // The record bound first wins, so a caller has to go on with the returned record and not with
    // the one it passed in.
    EXPECT_EQ (pool.shareMemoryRegister (readB).get(), readA.get());

    // A variable of the global scope refuses writes.
    auto globalVariable = pool.takeFreeRegister (global.get(), TypeDescriptor (Types::Integer));
    globalVariable->bindSymbol (global.get(), Symbol (NamespacedIdentifier ("g"), TypeDescriptor (Types::Integer)));
    // The record throws a bare message without a line. A full compile adds the location, as the
    // next test shows.
    EXPECT_THROW (globalVariable->prepareWrite(), juce::String);
    cc.endFunc();
}

TEST (CodeGeneration, WritesToGlobalVariablesAreLocatedCompileErrors)
{
    // A name the global scope's namespace knows, with no storage in the class.
    GlobalScope::Ptr global (new GlobalScope());
    Compiler front (*global);
    front.getNamespaceHandler().addSymbol (NamespacedIdentifier ("g"), TypeDescriptor (Types::Integer), NamespaceHandler::Variable);
    auto object = front.compileJitObject ("int ok(){ return 1; }\nvoid f(){\n g = 3; }");
    EXPECT_EQ (front.getErrorMessage(), "Line 3: can't write to global variables");
    EXPECT_EQ (object.findFunction ("f").function, nullptr);
}

TEST (CodeGeneration, AFailedCompileLeavesNoHalfBuiltCode)
{
    // The error comes while the functions are parsed: none of them gets code.
    CodeGenCompile c ("int a(){ return 1; }\nint b(){ return y; }");
    EXPECT_EQ (c.error(), "Line 2: y can't be resolved");
    // a() is valid by itself and would return 1; the 0 shows that it got no code either, because
    // b() failed.
    EXPECT_EQ (c.function ("a").call<int>(), 0);
    EXPECT_EQ (c.function ("b").call<int>(), 0);

    // A body the code generator can't build yet gets no code at all (a warning says why); the
    // other functions are complete.
    CodeGenCompile d ("span<wrap<4>, 2> s;\nint a(){ return 7; }\nfloat b(){ float sum = 0.0f; for (auto& w : s) sum += 1.0f; return sum; }");
    EXPECT_EQ (d.error(), "");
    EXPECT_EQ (d.function ("a").call<int>(), 7);
    EXPECT_EQ (d.function ("b").function, nullptr);
    EXPECT_EQ (d.function ("b").call<float>(), 0.0f);

    // An assembler error reaches the function as a located compile error.
    Operations::Function f (ParserHelpers::CodeLocation ("\n\nx"), FunctionInfo());
    f.location.location = f.location.program.getCharPointer() + 2;

    try
    {
        f.handleError (asmjit::kErrorInvalidInstruction, "InvalidInstruction", nullptr);
        FAIL();
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        EXPECT_EQ (e.toString(), "Line 3: InvalidInstruction");
    }
}

//==============================================================================
namespace
{
// Keeps the low 32 bits of a 64-bit result, which is how the generated int arithmetic overflows:
// INT_MAX + 1 = 2147483648 becomes INT_MIN. Callers have to widen an operand before they
// calculate; a signed overflow in plain int would be undefined in C++ and prove nothing.
int codeGenWrap (juce::int64 v)
{
    return (int) (juce::uint32) (juce::uint64) v;
}

// The rules of the compiled language for a division. Dividing by -1 is done as a 64-bit negation,
// because INT_MIN / -1 is undefined in C++: 2147483648 wraps back to INT_MIN.
int codeGenDiv (int a, int b)
{
    if (b == 0)
        return 0;
    if (b == -1)
        return codeGenWrap (-(juce::int64) a);
    return a / b;
}

// Any number has remainder 0 when divided by -1. The case is kept away from the C++ operator, for
// which INT_MIN % -1 is undefined.
int codeGenMod (int a, int b)
{
    return (b == 0 || b == -1) ? 0 : a % b;
}

// body is the inside of a function of a and b in the compiled language; twin calculates the same
// in C++ and has to match it to the bit.
template <typename T>
struct CodeGenProgram
{
    const char* body;
    std::function<T (T, T)> twin;
};

// Compares bits and not values, so 0.0 and -0.0 count as different, while two NaNs with the same
// bits count as equal.
template <typename T>
bool codeGenSameBits (T a, T b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

// Compiles each body in both conventions and compares it with its twin, first on all pairs from
// the grid (14 * 14 = 196 for ints), then on 10000 random pairs. The ASSERT macros leave the
// function, so the first mismatch on the grid ends the run, and its message holds the source and
// both inputs. They also require the void return type.
template <typename T>
void codeGenRunDifferential (const char* typeName, const std::vector<CodeGenProgram<T>>& programs, const std::vector<T>& grid, const std::function<T (juce::Random&)>& random)
{
    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        for (auto& p : programs)
        {
            auto source = juce::String (typeName) + " f(" + typeName + " a, " + typeName + " b){ " + p.body + " }";
            CodeGenCompile c (source, convention);
            ASSERT_EQ (c.error(), "") << source;
            auto entry = c.function ("f").function;
            ASSERT_NE (entry, nullptr) << source;

            auto call = [&] (T a, T b) {
                if (convention == CallingConvention::Win64)
                    return reinterpret_cast<T (__attribute__ ((ms_abi))*) (T, T)> (entry) (a, b);
                return reinterpret_cast<T (*) (T, T)> (entry) (a, b);
            };

            for (auto a : grid)
            {
                for (auto b : grid)
                {
                    ASSERT_TRUE (codeGenSameBits (call (a, b), p.twin (a, b))) << source << " a=" << a << " b=" << b << " win64=" << (convention == CallingConvention::Win64);
                }
            }

            // The fixed seed makes a failure repeatable. The inputs are drawn before the guard
            // below exists, because filling the vector allocates.
            juce::Random r (0x5eed);
            std::vector<std::pair<T, T>> inputs;

            for (int i = 0; i < 10000; ++i)
                inputs.push_back ({ random (r), random (r) });

            // Mismatches are counted and reported after the guarded block. A test macro that built
            // its message inside the block would allocate and spoil the count.
            int mismatches = 0;
            juce::int64 allocations = 0;
            T sink {};

            {
                velmora::test::AllocationGuard guard;

                for (auto& in : inputs)
                {
                    auto result = call (in.first, in.second);
                    sink = result;
                    mismatches += codeGenSameBits (result, p.twin (in.first, in.second)) ? 0 : 1;
                }

                allocations = guard.getNumAllocations();
            }

            // Where the guard isn't supported its count means nothing, so the check is left out.
            if (velmora::test::AllocationGuard::isSupported())
            {
                EXPECT_EQ (allocations, 0) << source;
            }

            EXPECT_EQ (mismatches, 0) << source << " win64=" << (convention == CallingConvention::Win64) << " last=" << sink;
        }
    }
}
} // namespace

TEST (CodeGenerationDifferential, IntProgramsAgreeWithTheirTwins)
{
    // The twins work in 64 bits and wrap. Sums and products may be wrapped once at the end, since
    // just the low 32 bits count, but a value has to be wrapped before it is divided: the one with
    // x -= b wraps the difference before it takes % 5. Half of an int always fits an int, so the
    // cast in the last program is defined.
    std::vector<CodeGenProgram<int>> programs = {
        { "return a + b * 3 - a % 7;", [] (int a, int b) { return codeGenWrap ((juce::int64) a + (juce::int64) b * 3 - codeGenMod (a, 7)); } },
        { "return a / b;", codeGenDiv },
        { "return a % b;", codeGenMod },
        { "return -a + (b - a);", [] (int a, int b) { return codeGenWrap (-(juce::int64) a + ((juce::int64) b - a)); } },
        { "int x = a; x++; ++x; return x * b;", [] (int a, int b) { return codeGenWrap ((juce::int64) codeGenWrap ((juce::int64) a + 2) * b); } },
        { "if (a > b) { return a - b; } return b - a;", [] (int a, int b) { return codeGenWrap (a > b ? (juce::int64) a - b : (juce::int64) b - a); } },
        { "int x = a; x /= 3; x -= b; x %= 5; return x;", [] (int a, int b) { return codeGenMod (codeGenWrap ((juce::int64) (a / 3) - b), 5); } },
        { "return (int)((float)a * 0.5f);", [] (int a, int) { return (int) ((float) a * 0.5f); } },
    };

    // Small numbers of both signs, zero, and both ends of the int range with their neighbours, so
    // that overflow and the special divisors meet in the pairs.
    std::vector<int> grid = { 0, 1, -1, 2, -2, 3, 7, -7, 12345, -999, INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1 };
    codeGenRunDifferential<int> ("int", programs, grid, [] (juce::Random& r) { return r.nextInt(); });
}

namespace
{
/** A random int program over the arguments a and b, up to four locals and the class variables
    c0 and c1 (definitions, plain and compound assignments, increments, a branch that writes a
    class variable or calls a class function that does, a return), written as text and
    evaluated beside it with the language's rules. The text depends on the seed only, so each input replays the same program. */
struct CodeGenRandomProgram
{
    // Writes and evaluates the program in one go: 1 to 8 statements, then a return whose value
    // ends up in result. No random draw may depend on a, b or the class data, or the same seed
    // would give another text for another input. data refers to the caller's array, which is left
    // holding what the program would leave in its class variables.
    CodeGenRandomProgram (juce::int64 seed, int a, int b, int (&classData)[2]) : random (seed), values { a, b }, data (classData)
    {
        auto numStatements = 1 + random.nextInt (8);

        for (int i = 0; i < numStatements; ++i)
            statement();

        body << "return " << expression (0, result) << ";";
    }

    // Applies one operator by the rules of the compiled language: wrapping sums and products, and
    // divisions that don't trap. The default case is '%'.
    static int apply (char op, int a, int b)
    {
        switch (op)
        {
            case '+': return codeGenWrap ((juce::int64) a + b);
            case '-': return codeGenWrap ((juce::int64) a - b);
            case '*': return codeGenWrap ((juce::int64) a * b);
            case '/': return codeGenDiv (a, b);
            default: return codeGenMod (a, b);
        }
    }

    // Variables share one numbering: 0 and 1 are the arguments, then come the locals, and the two
    // class variables are last. With one local, values holds 3 entries, so 2 is x0, 3 is c0 and 4
    // is c1. A new local shifts the class variables up by one, so a number mustn't be kept across
    // a definition.
    juce::String name (int variable) const
    {
        if (variable < 2)
            return variable == 0 ? "a" : "b";

        if (variable < (int) values.size())
            return "x" + juce::String (variable - 2);

        return "c" + juce::String (variable - (int) values.size());
    }

    // Finds the storage for the same numbering as name(). Use the reference at once: a new local
    // may move the contents of values.
    int& slot (int variable) { return variable < (int) values.size() ? values[(size_t) variable] : data[variable - (int) values.size()]; }

    // Returns the text of a random expression and puts its result into value. Beyond depth 3 the
    // draw leaves just constants and variables, which ends the recursion. Each operation is
    // written in brackets, so the text groups exactly as it was evaluated here.
    juce::String expression (int depth, int& value)
    {
        switch (random.nextInt (depth > 3 ? 3 : 5))
        {
            case 0:
            {
                // -1 and 0 often, to reach the divisions' edges; negative numbers are written
                // as a subtraction.
                auto c = random.nextInt (4) == 0 ? random.nextInt (2) - 1 : random.nextInt (19) - 9;
                // c lies between -9 and 9; -4, for instance, is written as (0 - 4).
                value = c;
                return c < 0 ? "(0 - " + juce::String (-c) + ")" : juce::String (c);
            }
            case 1:
            case 2:
            {
                auto v = random.nextInt ((int) values.size() + 2);
                value = slot (v);
                return name (v);
            }
            default:
            {
                auto op = "+-*/%"[random.nextInt (5)];
                int left, right;
                // Built in two separate statements, left side first. Within one expression C++
                // could call them in either order, and the order of the draws decides the text.
                auto l = expression (depth + 1, left);
                auto r = expression (depth + 1, right);
                value = apply (op, left, right);
                return "(" + l + " " + juce::String::charToString (op) + " " + r + ")";
            }
        }
    }

    // Appends one statement to the text and applies its effect to values and data in the same
    // step, so the next expression already works with the new state.
    void statement()
    {
        int value;

        switch (random.nextInt (4))
        {
            case 0:
                // Six values are the two arguments and four locals. When these are used up the
                // case falls through to an assignment, so the draw still gives a statement.
                if (values.size() < 6)
                {
                    // The local's number is the size before it is added: with the two arguments
                    // alone it becomes x0. Its expression is built before the push too, so a local
                    // can't refer to itself.
                    body << "int x" << (int) values.size() - 2 << " = " << expression (0, value) << "; ";
                    values.push_back (value);
                    break;
                }
                [[fallthrough]];
            case 1:
            {
                auto target = random.nextInt ((int) values.size() + 2);
                auto op = random.nextInt (6);
                auto text = expression (0, value);
                body << name (target) << " " << juce::StringArray ({ "=", "+=", "-=", "*=", "/=", "%=" })[op] << " " << text << "; ";
                // The blank at the start of the operator string keeps its indices in step with the
                // list in the line above: 2 is "-=" there and '-' here. Index 0 is the plain
                // assignment and replaces the value.
                slot (target) = op == 0 ? value : apply (" +-*/%"[op], slot (target), value);
                break;
            }
            case 2:
            {
                // Both sides of the condition, the target and the value are drawn whether or not
                // the branch will be taken. That keeps the text the same for all inputs; the
                // condition decides just the effect on data.
                int left, right;
                auto l = expression (1, left);
                auto r = expression (1, right);
                auto target = random.nextInt (2);
                auto text = expression (1, value);
                auto callsBump = random.nextBool();

                // bump() is a function of the class that changes c0 behind the caller's back.
                if (callsBump)
                    body << "if (" << l << " > " << r << ") { bump(" << text << "); } ";
                else
                    body << "if (" << l << " > " << r << ") { c" << target << " = " << text << "; } ";

                if (left > right)
                {
                    if (callsBump)
                        data[0] = codeGenWrap ((juce::int64) data[0] + value);
                    else
                        data[target] = value;
                }
                break;
            }
            default:
            {
                // The range stops before the two class variables, so increments go to arguments
                // and locals.
                auto target = random.nextInt ((int) values.size());
                body << (random.nextBool() ? "++" + name (target) : name (target) + "++") << "; ";
                slot (target) = codeGenWrap ((juce::int64) slot (target) + 1);
                break;
            }
        }
    }

    juce::Random random;
    std::vector<int> values;
    int (&data)[2];
    juce::String body;
    int result = 0;
};
} // namespace

TEST (CodeGenerationDifferential, RandomIntProgramsAgreeWithTheirEvaluation)
{
    for (int p = 0; p < 400; ++p)
    {
        // The seed follows from the program's number, so a failing program comes back in the next
        // run.
        juce::Random r (0x5eed + p);
        // One ordinary pair with b between -3 and 3, then INT_MIN with -1, then a zero b: the last
        // two aim at the edges of the divisions.
        const int inputs[][2] = { { r.nextInt(), r.nextInt (7) - 3 }, { INT_MIN, -1 }, { r.nextInt (100), 0 } };
        int classData[2] = { r.nextInt (11) - 5, r.nextBool() ? -1 : 7 };
        const auto programSeed = r.nextInt64();
        // Making the text also runs the program, which changes the array it is given. This one
        // takes those changes, so classData still holds the initial values when the first twin
        // starts.
        int textOnly[2] = {};
        const auto source = "int c0 = " + juce::String (classData[0]) + ";\nint c1 = " + juce::String (classData[1]) + ";\nint bump(int v){ c0 += v; return c0; }\nint f(int a, int b){ " + CodeGenRandomProgram (programSeed, 0, 0, textOnly).body + " }";

        CodeGenCompile c (source);
        ASSERT_EQ (c.error(), "") << source;
        auto f = c.function ("f");
        ASSERT_NE (f.function, nullptr) << source;
        auto* root = c.object.getClass()->getRootData();
        auto* c0 = static_cast<int*> (root->getDataPointer (NamespacedIdentifier ("c0")));
        auto* c1 = static_cast<int*> (root->getDataPointer (NamespacedIdentifier ("c1")));

        // The class variables keep their values from call to call, in the code and the twin.
        for (auto& in : inputs)
        {
            // The constructor is the whole run: when it returns, result and classData hold what
            // the compiled function has to produce from the same starting state.
            CodeGenRandomProgram twin (programSeed, in[0], in[1], classData);
            ASSERT_EQ (f.call<int> (in[0], in[1]), twin.result) << source << "\na=" << in[0] << " b=" << in[1];
            ASSERT_TRUE (*c0 == classData[0] && *c1 == classData[1]) << source << "\na=" << in[0] << " b=" << in[1];
        }
    }
}

TEST (CodeGenerationDifferential, FloatAndDoubleProgramsAgreeBitForBit)
{
    // Since the bits are compared, each twin has to use the same types and the same order of
    // operations as its text. In a * b - 1.5f, for example, a fused multiply-add on one side alone
    // would round once instead of twice.
    std::vector<CodeGenProgram<float>> floats = {
        { "return a + b * 2.0f;", [] (float a, float b) { return a + b * 2.0f; } },
        { "float d = a - b; return -d / 3.0f;", [] (float a, float b) { return -(a - b) / 3.0f; } },
        { "float x = a; x *= b; x -= 1.5f; return x;", [] (float a, float b) { return a * b - 1.5f; } },
        { "return (float)(int)a + b;", [] (float a, float b) { return (float) (int) a + b; } },
    };

    // The values stay well within the int range, here and in the random draws of up to 10000 in
    // size, because a C++ cast of a larger float to int is undefined. The same holds for the
    // doubles below, with at most 1.0e9 in the grid and 1.0e6 in the draws.
    std::vector<float> floatGrid = { 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.0e-3f, 3.25f, -1.0e6f, 1.0e-30f, 123456.78f };
    codeGenRunDifferential<float> ("float", floats, floatGrid, [] (juce::Random& r) { return (r.nextFloat() - 0.5f) * 2.0e4f; });

    std::vector<CodeGenProgram<double>> doubles = {
        { "return a * b + 0.25;", [] (double a, double b) { return a * b + 0.25; } },
        { "return (double)(float)a - b / 7.0;", [] (double a, double b) { return (double) (float) a - b / 7.0; } },
        { "double x = -a; x += b; return x * x;", [] (double a, double b) {
             auto x = -a + b;
             return x * x;
         } },
        { "return (double)((int)a % 5) + b;", [] (double a, double b) { return (double) codeGenMod ((int) a, 5) + b; } },
    };

    std::vector<double> doubleGrid = { 0.0, -0.0, 1.0, -1.0, 0.5, 1.0e-300, 2.9, -2.9, 1.0e9, -123456.789 };
    codeGenRunDifferential<double> ("double", doubles, doubleGrid, [] (juce::Random& r) { return (r.nextDouble() - 0.5) * 2.0e6; });
}

namespace
{
// Natives are called by the generated code, so they have to follow its convention: the ms_abi
// functions serve code compiled for Win64, and the plain ones beside them do the same work for
// System V.
double __attribute__ ((ms_abi)) codeGenThunkScale (double x, int times) noexcept
{
    return x * times;
}

// The object pointer arrives ahead of the arguments written in the script. Reading through it
// shows that the right object was passed.
int __attribute__ ((ms_abi)) codeGenThunkWithObject (void* object, int x) noexcept
{
    return *static_cast<int*> (object) + x;
}

double codeGenSysVScale (double x, int times) noexcept
{
    return x * times;
}

int codeGenSysVWithObject (void* object, int x) noexcept
{
    return *static_cast<int*> (object) + x;
}

/** Seven mixed arguments after the object pointer: in Win64 the fifth slot on goes to the
    stack above the shadow space, in System V every value still has a register. */
double codeGenMixTwin (void* object, int a, double b, int c, float d, int e, double f, int g) noexcept
{
    // Each argument has its own power of ten as a weight, so one that is lost or swapped with a
    // different value changes the sum.
    return *static_cast<int*> (object) + a * 1.0 + b * 10.0 + c * 100.0 + d * 1000.0 + e * 1.0e4 + f * 1.0e5 + g * 1.0e6;
}

double __attribute__ ((ms_abi)) codeGenThunkMix (void* object, int a, double b, int c, float d, int e, double f, int g) noexcept
{
    return codeGenMixTwin (object, a, b, c, d, e, f, g);
}

double codeGenSysVMix (void* object, int a, double b, int c, float d, int e, double f, int g) noexcept
{
    return codeGenMixTwin (object, a, b, c, d, e, f, g);
}
} // namespace

TEST (CodeGeneration, CallsOfOwnFunctionsAndNativesInBothConventions)
{
    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        auto win64 = convention == CallingConvention::Win64;
        int objectValue = 1000;

        // Natives in the convention the code is compiled for: ms_abi thunks for Win64.
        GlobalScope::Ptr global (new GlobalScope());
        auto* natives = new FunctionClass (NamespacedIdentifier ("Native"));
        // The class has to be known before the compile below, which looks up Native.scale and the
        // others by name. The functions are appended afterwards through the same pointer.
        global->addSubClass (natives);

        auto* scale = new FunctionInfo();
        scale->id = NamespacedIdentifier ("Native").getChildId ("scale");
        scale->returnType = TypeDescriptor (Types::Double);
        scale->addArgument ("x", TypeDescriptor (Types::Double));
        scale->addArgument ("times", TypeDescriptor (Types::Integer));
        scale->function = win64 ? reinterpret_cast<void*> (codeGenThunkScale) : reinterpret_cast<void*> (codeGenSysVScale);
        natives->appendFunction (scale);

        auto* withObject = new FunctionInfo();
        withObject->id = NamespacedIdentifier ("Native").getChildId ("offset");
        withObject->returnType = TypeDescriptor (Types::Integer);
        withObject->addArgument ("x", TypeDescriptor (Types::Integer));
        // With an object set, the native gets its address as an extra first argument: the script
        // calls offset(x) and the function receives (object, x). It is the address of a local
        // here, valid for the calls further down.
        withObject->objectPtr = &objectValue;
        withObject->function = win64 ? reinterpret_cast<void*> (codeGenThunkWithObject) : reinterpret_cast<void*> (codeGenSysVWithObject);
        natives->appendFunction (withObject);

        auto* mix = new FunctionInfo();
        mix->id = NamespacedIdentifier ("Native").getChildId ("mix");
        mix->returnType = TypeDescriptor (Types::Double);

        for (auto t : { Types::Integer, Types::Double, Types::Integer, Types::Float, Types::Integer, Types::Double, Types::Integer })
            mix->addArgument ("p" + juce::String (mix->args.size()), TypeDescriptor (t));

        mix->objectPtr = &objectValue;
        mix->function = win64 ? reinterpret_cast<void*> (codeGenThunkMix) : reinterpret_cast<void*> (codeGenSysVMix);
        natives->appendFunction (mix);

        Compiler front (*global);
        front.getClassCompiler().callingConvention = convention;
        auto object = front.compileJitObject ("int c = 5;\n"
                                              "int twice(int x){ c += 1; return x * 2; }\n"
                                              "int f(int a){ int before = c; int t = twice(a); return t * 100 + c * 10 + before; }\n"
                                              "double g(double x, int n){ return Native.scale(x, n) + 0.5; }\n"
                                              "int h(int x){ return Native.offset(x) - 1; }\n"
                                              "double m(int a, double b, int c, float d, int e, double f, int g){ return Native.mix(a, b, c, d, e, f, g); }\n"
                                              "double n(int a, double b, int c, float d, int e, double f, int g){ return m(g, f, e, d, c, b, a) + 0.5; }");
        ASSERT_EQ (front.getErrorMessage(), "") << win64;

        auto f = object.findFunction ("f").function;
        auto g = object.findFunction ("g").function;
        auto h = object.findFunction ("h").function;
        auto n = object.findFunction ("n").function;
        ASSERT_TRUE (f != nullptr && g != nullptr && h != nullptr && n != nullptr) << front.getClassCompiler().getAssembly();

        if (win64)
        {
            // The object pointer takes RCX, the argument the second slot (EDX), with 32 bytes of
            // shadow space below the call.
            auto listing = front.getClassCompiler().getAssembly().fromFirstOccurrenceOf ("; function int h", false, false);
            EXPECT_TRUE (listing.contains ("mov rcx, ") && listing.contains ("mov edx, ")) << listing;
            // The 32 bytes of shadow space plus 8 or 24 more. Together with the 8-byte return
            // address that makes 48 or 64, so the stack stays aligned to 16 at the call.
            EXPECT_TRUE (listing.contains ("sub rsp, 40") || listing.contains ("sub rsp, 56")) << listing;
            // before takes 5, then twice() raises c to 6 and returns 8: 800 + 60 + 5. The 60 shows
            // that c is read again after the call, and the 5 that the local kept the old value
            // across it.
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int)> (f) (4), 800 + 60 + 5);
            EXPECT_EQ (reinterpret_cast<double (__attribute__ ((ms_abi))*) (double, int)> (g) (1.5, 3), 5.0);
            EXPECT_EQ (reinterpret_cast<int (__attribute__ ((ms_abi))*) (int)> (h) (7), 1006);
            // n passes its arguments on in reverse, so the native sees 7, 6.0, 5, 4.0f, 3, 2.0, 1.
            // A value left in the register or stack slot it came in would change the sum.
            EXPECT_EQ (reinterpret_cast<double (__attribute__ ((ms_abi))*) (int, double, int, float, int, double, int)> (n) (1, 2.0, 3, 4.0f, 5, 6.0, 7),
                       codeGenMixTwin (&objectValue, 7, 6.0, 5, 4.0f, 3, 2.0, 1) + 0.5);
        }
        else
        {
            EXPECT_EQ (reinterpret_cast<int (*) (int)> (f) (4), 800 + 60 + 5);
            EXPECT_EQ (reinterpret_cast<double (*) (double, int)> (g) (1.5, 3), 5.0);
            EXPECT_EQ (reinterpret_cast<int (*) (int)> (h) (7), 1006) << front.getClassCompiler().getAssembly();
            EXPECT_EQ (reinterpret_cast<double (*) (int, double, int, float, int, double, int)> (n) (1, 2.0, 3, 4.0f, 5, 6.0, 7),
                       codeGenMixTwin (&objectValue, 7, 6.0, 5, 4.0f, 3, 2.0, 1) + 0.5);
        }
    }
}

namespace
{
/** Calls a Win64 function of one float with XMM6 to XMM15 holding known values, and reads them
    back after the call: a callee that uses them without restoring them is caught whatever
    the calling compiler keeps there. */
float codeGenCallWithXmmCanaries (void* function, float argument, double (&after)[10])
{
    alignas (16) double canaries[10];

    // Ten different values, so a register restored from the wrong slot is noticed too.
    for (int i = 0; i < 10; ++i)
        canaries[i] = 1000.0 + i;

    float result = 0.0f;
    // These variables are sure to be in their registers just where the asm statement uses them as
    // operands. Keep function calls out of the lines between here and there, as a call could
    // overwrite the registers.
    register const double* in asm("rsi") = canaries;
    register double* out asm("rdi") = after;
    register void* target asm("r12") = function;
    register float* arg asm("r13") = &argument;
    register float* res asm("r14") = &result;

    // rbx keeps the stack pointer: below it the red zone is skipped, the stack aligned to 16
    // and the 32 bytes of shadow space reserved. rsi, rdi and r12 to r14 survive a Win64 call.
    asm volatile("mov %%rsp, %%rbx\n\t"
                 "sub $256, %%rsp\n\t"
                 "and $-16, %%rsp\n\t"
                 "movsd 0(%%rsi), %%xmm6\n\t"
                 "movsd 8(%%rsi), %%xmm7\n\t"
                 "movsd 16(%%rsi), %%xmm8\n\t"
                 "movsd 24(%%rsi), %%xmm9\n\t"
                 "movsd 32(%%rsi), %%xmm10\n\t"
                 "movsd 40(%%rsi), %%xmm11\n\t"
                 "movsd 48(%%rsi), %%xmm12\n\t"
                 "movsd 56(%%rsi), %%xmm13\n\t"
                 "movsd 64(%%rsi), %%xmm14\n\t"
                 "movsd 72(%%rsi), %%xmm15\n\t"
                 "movss (%%r13), %%xmm0\n\t"
                 "call *%%r12\n\t"
                 "movss %%xmm0, (%%r14)\n\t"
                 "movsd %%xmm6, 0(%%rdi)\n\t"
                 "movsd %%xmm7, 8(%%rdi)\n\t"
                 "movsd %%xmm8, 16(%%rdi)\n\t"
                 "movsd %%xmm9, 24(%%rdi)\n\t"
                 "movsd %%xmm10, 32(%%rdi)\n\t"
                 "movsd %%xmm11, 40(%%rdi)\n\t"
                 "movsd %%xmm12, 48(%%rdi)\n\t"
                 "movsd %%xmm13, 56(%%rdi)\n\t"
                 "movsd %%xmm14, 64(%%rdi)\n\t"
                 "movsd %%xmm15, 72(%%rdi)\n\t"
                 "mov %%rbx, %%rsp"
                 :
                 : "r"(in), "r"(out), "r"(target), "r"(arg), "r"(res)
                 : "rax", "rbx", "rcx", "rdx", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
                   "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");

    return result;
}
} // namespace

TEST (CodeGeneration, RecursionWithFloatsPassedOnTheStackInBothConventions)
{
    // Win64 passes the fifth argument on the stack: the recursion guard's entry hands it on.
    for (auto convention : { CallingConvention::SystemV, CallingConvention::Win64 })
    {
        auto win64 = convention == CallingConvention::Win64;
        CodeGenCompile c ("float f(int a, int b, int c, int x, float d, int n){ return n <= 0 ? d + (float) a : f(a, b, c, x, d, n - 1) + 1.0f; }\n"
                          "double g(int a, int b, int c, int x, double d, int n){ return n <= 0 ? d + (double) a : g(a, b, c, x, d, n - 1) + 1.0; }",
                          convention);
        ASSERT_EQ (c.error(), "") << win64;
        auto f = c.function ("f").function, g = c.function ("g").function;
        ASSERT_TRUE (f != nullptr && g != nullptr) << win64;

        if (win64)
        {
            // The innermost call has n = 0 and returns 0.5 + 1 = 1.5; the ten calls above it add 1
            // each, which makes 11.5. For the doubles it is 0.25 + 1 + 10 = 11.25. These sums are
            // exact in binary, so comparing with == is sound.
            EXPECT_EQ (reinterpret_cast<float (__attribute__ ((ms_abi))*) (int, int, int, int, float, int)> (f) (1, 2, 3, 4, 0.5f, 10), 11.5f);
            EXPECT_EQ (reinterpret_cast<double (__attribute__ ((ms_abi))*) (int, int, int, int, double, int)> (g) (1, 2, 3, 4, 0.25, 10), 11.25);
        }
        else
        {
            EXPECT_EQ (reinterpret_cast<float (*) (int, int, int, int, float, int)> (f) (1, 2, 3, 4, 0.5f, 10), 11.5f);
            EXPECT_EQ (reinterpret_cast<double (*) (int, int, int, int, double, int)> (g) (1, 2, 3, 4, 0.25, 10), 11.25);
        }
    }
}

TEST (CodeGeneration, Win64KeepsXmm6ToXmm15)
{
    // Ten values live at once need more than the six volatile XMM registers.
    juce::String body ("float f(float a){ ");

    // x1 is a * 1.5f and x10 is a * 10.5f. They are summed after the last one is defined, which
    // keeps them alive together.
    for (int i = 1; i <= 10; ++i)
        body << "float x" << i << " = a * " << i << ".5f; ";

    body << "return x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 + x9 + x10; }";

    CodeGenCompile win64 (body, CallingConvention::Win64);
    ASSERT_EQ (win64.error(), "");
    auto listing = win64.listing();
    // The text before the first multiplication is the entry of the function, where xmm6 has to be
    // saved before it is used.
    auto prologue = listing.upToFirstOccurrenceOf ("mulss", false, false);
    EXPECT_TRUE (prologue.contains ("xmm6")) << listing;

    auto expected = 0.0f;

    // The factors 1.5 to 10.5 add up to 60, so the result is 120. Every step is exact in a float,
    // so the order of the additions doesn't matter.
    for (int i = 1; i <= 10; ++i)
        expected += 2.0f * ((float) i + 0.5f);

    EXPECT_EQ (reinterpret_cast<float (__attribute__ ((ms_abi))*) (float)> (win64.function ("f").function) (2.0f), expected);

    double after[10] = {};
    EXPECT_EQ (codeGenCallWithXmmCanaries (win64.function ("f").function, 2.0f, after), expected);

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (after[i], 1000.0 + i) << "xmm" << (i + 6);
}

TEST (CodeGenerationThreads, CodeRunsOnAnotherThreadWhileTheSameGlobalScopeCompiles)
{
    // A jit node's audio thread runs the object it holds while the message thread compiles
    // the next program under the node's one global scope, and then drops the old object.
    GlobalScope::Ptr global (new GlobalScope());
    // Held by pointer so that it can be destroyed further down while its code is still being
    // called.
    auto running = std::make_unique<Compiler> (*global);
    auto object = running->compileJitObject ("int c = 0;\ndouble k = 0.5;\nint inc(int by){ c += by; return c; }\n"
                                             "double scale(double x){ return x * k + Math.sin(0.0); }");
    ASSERT_EQ (running->getErrorMessage(), "");
    auto inc = object.findFunction ("inc");
    auto scale = object.findFunction ("scale");
    auto* data = static_cast<int*> (object.getClass()->getRootData()->getDataPointer (NamespacedIdentifier ("c")));
    ASSERT_TRUE (inc.function != nullptr && scale.function != nullptr && data != nullptr);

    std::atomic<bool> started { false }, stop { false };
    // Plain variables, written by the audio thread and read after join(), which puts the accesses
    // in order. The two flags are used while both threads run, so they have to be atomic.
    int calls = 0, wrongResults = 0;
    juce::int64 allocations = 0, lockWaits = 0;

    std::thread audio ([&] {
        velmora::test::AllocationGuard guard;

        // Its own count decides, not the other thread's timing: at least one round of calls
        // runs whenever the compiles finish.
        do
        {
            for (int i = 0; i < 1000; ++i)
            {
                ++calls;
                // c starts at 0 and grows by 1 a call, so the result has to equal the number of
                // calls so far. The programs compiled meanwhile have a c and an inc of their own,
                // and any mix-up would break the count. scale gives 4 * 0.5 + 0 = 2.
                wrongResults += inc.call<int> (1) == calls ? 0 : 1;
                wrongResults += scale.call<double> (4.0) == 2.0 ? 0 : 1;
            }

            started = true;
        } while (! stop);

        // Read before the guard is destroyed at the end of the thread. The compiles on the other
        // thread allocate at the same time and mustn't count here.
        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    });

    // Waits for the first round of calls, so the compiles below start while the old code is in
    // use.
    while (! started)
        std::this_thread::yield();

    for (int i = 0; i < 20; ++i)
    {
        Compiler next (*global);
        auto other = next.compileJitObject ("int c = " + juce::String (i) + ";\nint inc(int by){ c += by * 2; return c / (by - 1); }");
        EXPECT_EQ (next.getErrorMessage(), "");
        // With by = 1 the divisor is 0, and a division by zero gives 0 whatever c holds.
        EXPECT_EQ (other.findFunction ("inc").call<int> (1), 0);
    }

    // The compiler that built the running object goes; its object stays with its holder.
    running.reset();
    stop = true;
    // calls, the counters and the slot behind data may be read after this and not sooner.
    audio.join();

    EXPECT_EQ (wrongResults, 0);
    // Each call added 1 to the slot, which belongs to the object and so is still there after its
    // compiler has gone.
    EXPECT_EQ (*data, calls);

    if (velmora::test::AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (lockWaits, 0);
    }
}

TEST (CodeGeneration, DebugEntriesOfTheCompiledClass)
{
    JitObject empty;
    EXPECT_EQ (empty.getNumDebugObjects(), 0) << "no compiled code, no entries";
    for (const int index : { -1, 0, 1 })
        EXPECT_EQ (empty.getDebugInformation (index), nullptr) << index;

    // The compiler lists no entries yet: the class gets two here.
    CodeGenCompile c ("int f(){ return 1; }");
    ASSERT_EQ (c.error(), "");
    ASSERT_NE (c.object.getClass(), nullptr);
    // A reference to the class's own list, so the entries added here are the ones the object
    // reports. It is emptied first, so that the new entries get the indices 0 and 1.
    auto& items = c.object.getClass()->debugItems;
    items.clear();
    items.add (new tovel::SettableDebugInfo());
    items.add (new tovel::SettableDebugInfo());
    EXPECT_EQ (c.object.getNumDebugObjects(), 2);
    EXPECT_EQ (c.object.getDebugInformation (1), items[1]);
    // The indices just outside 0 and 1: they give null and not the nearest entry.
    for (const int index : { -1, 2 })
        EXPECT_EQ (c.object.getDebugInformation (index), nullptr) << index;
}
