/*
 * Tests a JIT compiler along two routes. Some tests drive RecordingClassCompiler, whose parseClass
 * ignores the source text and builds a tree around a RecordingStatement, so the visits, actions
 * and optimisation counters show how the passes run. Others hand source text to the front-end
 * Compiler and inspect the error, the log and the JitObject that comes back. The fixture gives
 * each test its own scope, handler, compiler and log, but within a test the visits, program
 * statements and registered optimisations carry over from one compile to the next.
 */
#include "CompilerFixtures.h"
#include "jit/ClassParser.h"
#include "jit/Compiler.h"
#include "jit/SpanType.h"
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace xova;
using namespace xova::jit;
using namespace velmora::test;

namespace
{
using Visit = RecordingStatement::Visit;

// The member order matters: the compiler is built from the scope and the handler, so both must be
// declared above it, and they are destroyed after it.
struct CompilerTest : public ::testing::Test
{
    GlobalScope::Ptr global { new GlobalScope() };
    NamespaceHandler handler;
    RecordingClassCompiler compiler { *global, handler };
    CompileLog log;
};

int firstOverloadInt (int x)
{
    return x * 2;
}

int firstOverloadFloat (float x)
{
    return (int) x + 100;
}
} // namespace

TEST_F (CompilerTest, ClassPassesRunInTheirFixedOrderAndOptimisationStagesOnlyWithOptimisations)
{
    compiler.compileClass ("x");
    // Pass 0 is pushed by parseClass itself, the others by the statement's process(). Passes 3 and
    // 8 are missing because no optimisation is registered yet.
    EXPECT_EQ (compiler.passes(), (std::vector<int> { 0, 1, 2, 4, 5, 6, 7, 9, 10, 11 }));
    EXPECT_TRUE (compiler.getLastError().isEmpty());

    // Skipped optimisation stages are not even entered.
    compiler.runPass (BaseCompiler::PostSymbolOptimization, nullptr, compiler.getSyntaxTree());
    EXPECT_EQ (compiler.getCurrentPass(), BaseCompiler::FunctionCompilation);

    // Visits pile up across compiles, so the first run has to be dropped before the second list is
    // compared.
    compiler.visits.clear();
    compiler.addOptimisationPass (OptimisationPassFactory::create ("ConstantFolding"));
    compiler.compileClass ("x");
    // The order is not numeric: stage 3 runs after pass 5, and stage 8 after pass 9.
    EXPECT_EQ (compiler.passes(), (std::vector<int> { 0, 1, 2, 4, 5, 3, 6, 7, 9, 8, 10, 11 }));
    EXPECT_EQ (compiler.visits[5], (Visit { 3, "ConstantFolding" }));
    // The empty name right after stage 3 shows that the active optimisation is reset before the
    // next ordinary pass starts.
    EXPECT_EQ (compiler.visits[6], (Visit { 6, "" }));
}

TEST_F (CompilerTest, ConstantExpressionsRunTheirPassesWithTheTwoConstantOptimisationsAlone)
{
    // This registered optimisation must not show up in the visits below, although it belongs to
    // the same compiler.
    compiler.addOptimisationPass (new ChangingOptimisation ("Mine", 0));
    std::vector<Visit> visits;
    ParserHelpers::CodeLocation location ("1 + 4");
    auto* expression = new RecordingStatement (location, visits);
    // The flag makes the statement report itself as constant with the value 5. The text "1 + 4"
    // just backs the location and is not evaluated.
    expression->constant = true;

    EXPECT_EQ (compiler.evaluateConstantExpression (nullptr, expression).toInt(), 5);
    // Both optimisation stages visit the statement once per optimisation, BinaryOpOptimisation
    // first, while passes 4 and 6 run with none active.
    EXPECT_EQ (visits, (std::vector<Visit> { { 4, "" }, { 3, "BinaryOpOptimisation" }, { 3, "ConstantFolding" }, { 6, "" }, { 8, "BinaryOpOptimisation" }, { 8, "ConstantFolding" } }));
    EXPECT_EQ (compiler.activeOptimisation, nullptr);

    try
    {
        compiler.evaluateConstantExpression (nullptr, new RecordingStatement (location, visits));
        // FAIL() returns from the test, so the catch block is reached only through a thrown error,
        // whose message can then be compared.
        FAIL() << "a dynamic expression was accepted";
    }
    catch (ParserHelpers::CodeLocation::Error& e)
    {
        EXPECT_EQ (e.errorMessage, "Can't assign static constant to a dynamic expression");
    }

    // An error raised while an optimisation runs leaves none active: the constant form's passes
    // are gone with it.
    auto* failing = new RecordingStatement (location, visits, [location] (BaseCompiler&, BaseScope*, int pass) {
        // Throwing in this pass matters because an optimisation is active then, as the two visits
        // with pass 3 above show. An error from pass 4 would not exercise the reset.
        if (pass == BaseCompiler::PreSymbolOptimization)
            location.throwError ("Division by zero");
    });

    EXPECT_THROW (compiler.evaluateConstantExpression (nullptr, failing), ParserHelpers::CodeLocation::Error);
    EXPECT_EQ (compiler.activeOptimisation, nullptr);
}

TEST_F (CompilerTest, ClassDataIsRoundedUpToSixteenBytesAndZeroFilled)
{
    // 20 bytes are five ints and grow to 32, the next multiple of sixteen. 32 is already a
    // multiple and stays, and an empty class allocates nothing.
    for (auto [bytes, allocated] : { std::pair { 0, 0 }, { 20, 32 }, { 32, 32 } })
    {
        // The init capture copies the value because a C++17 lambda can't capture a structured
        // binding directly. Replacing the action each round keeps the sizes from adding up.
        compiler.action = [bytes = bytes] (BaseCompiler&, BaseScope* scope, int pass) {
            if (pass == BaseCompiler::CalculatingDataSize)
                for (int i = 0; i < bytes / 4; ++i)
                    dynamic_cast<ClassScope*> (scope)->getRootData()->enlargeRequiredSize (TypeDescriptor (Types::Integer));
        };

        auto compiled = compiler.compileClass ("x");
        auto* data = compiled->getRootData();
        // This must be fatal, since the check below reads that many bytes from the start of the
        // data. With 0 bytes the range is empty and the check passes trivially.
        ASSERT_EQ (data->getAllocatedSize(), allocated) << bytes;
        auto* bytesStart = static_cast<const char*> (data->getDataStart());
        EXPECT_TRUE (std::all_of (bytesStart, bytesStart + allocated, [] (char c) { return c == 0; }));
    }
}

TEST_F (CompilerTest, ComplexDefinitionsTakeTheirPlaceAndValuesInTheClassData)
{
    ParserHelpers::CodeLocation location ("span<int, 3> a = { 1, 2, 3 }, b;");
    TypeDescriptor span (new SpanType (TypeDescriptor (Types::Integer), 3));
    // One definition carries two names and a single initialiser list, so both a and b must receive
    // the values.
    auto* defined = new Operations::ComplexTypeDefinition (location, { NamespacedIdentifier ("a"), NamespacedIdentifier ("b") }, span);
    defined->initValues = new InitialiserList();

    for (int i : { 1, 2, 3 })
        defined->initValues->addImmediateValue (TypedValue (i));

    // parseClass clones these statements into each new tree, which lets the same program be
    // compiled again further down.
    compiler.program.add (defined);
    compiler.program.add (new Operations::ComplexTypeDefinition (location, { NamespacedIdentifier ("c") }, span));

    auto compiled = compiler.compileClass (location.program);
    ASSERT_TRUE (compiler.getLastError().isEmpty()) << compiler.getLastError();
    auto* data = compiled->getRootData();
    // Nine 4-byte ints take 36 bytes, and the next multiple of sixteen is 48.
    EXPECT_EQ (data->getAllocatedSize(), 48);

    // A name without data gives an empty vector, so the comparison fails cleanly instead of
    // reading through a null pointer.
    auto valuesOf = [data] (const char* name) {
        auto* ints = static_cast<const int*> (data->getDataPointer (NamespacedIdentifier (name)));
        return ints != nullptr ? std::vector<int> (ints, ints + 3) : std::vector<int>();
    };

    EXPECT_EQ (valuesOf ("a"), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (valuesOf ("b"), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (valuesOf ("c"), (std::vector<int> { 0, 0, 0 }));

    // A name defined twice is a located error.
    compiler.program.add (new Operations::ComplexTypeDefinition (location, { NamespacedIdentifier ("c") }, span));
    // The program still holds the first definition of c, so this compile meets the name a second
    // time.
    compiler.compileClass (location.program);
    EXPECT_TRUE (compiler.getLastError().startsWith ("Line 1: ")) << compiler.getLastError();
    EXPECT_TRUE (compiler.getLastError().endsWith ("already exists")) << compiler.getLastError();
}

TEST_F (CompilerTest, ErrorsAreLocatedLoggedOnceAndStillReturnAnObject)
{
    GlobalScope::Ptr scope (new GlobalScope());
    Compiler front (*scope);
    front.attachDebugHandler (&log);

    struct Case
    {
        const char* code;
        const char* error;
    };

    for (auto c : { Case { "", "" }, { " \n\t\n ", "" }, { "// nothing\n/* at all */", "" }, { "x = 2;", "Line 1: Can't parse statement" }, { "\n\n   float y;", "Line 3: Found ';' when expecting '='" }, { "{ }", "" }, { "}\nint x = 2;", "Line 2: Found 'int' when expecting eof" }, { "{\n}\n}", "Line 3: Found '}' when expecting eof" } })
    {
        // One log stays attached for all cases, so lines of an earlier case would spoil the
        // comparison.
        log.lines.clear();
        JitObject object;
        EXPECT_NO_THROW (object = front.compileJitObject (c.code));
        EXPECT_EQ (front.getErrorMessage(), c.error) << c.code;
        EXPECT_TRUE ((bool) object);
        EXPECT_EQ (object.getClass()->getRootData()->getNumFunctions(), 0);
        // The syntax tree is null exactly when the case expects an error.
        EXPECT_EQ (front.getClassCompiler().getSyntaxTree() == nullptr, juce::String (c.error).isNotEmpty());

        juce::StringArray expected;

        if (juce::String (c.error).isNotEmpty())
            expected.add ("ERROR: " + juce::String (c.error) + "\n");

        EXPECT_EQ (log.lines, expected);
    }

    // Nothing of the failed class has code: every call through it returns zero.
    auto missing = front.compileJitObject ("\n\nfloat x;").findFunction ("x");
    // The requested return type decides which zero comes back, whatever arguments are passed.
    EXPECT_EQ (missing.call<int> (3), 0);
    EXPECT_EQ (missing.call<float> (1.0f), 0.0f);
    EXPECT_EQ (missing.call<double>(), 0.0);
    EXPECT_EQ (missing.call<void*>(), nullptr);
}

TEST_F (CompilerTest, ChangingOptimisationsRestartUntilARoundChangesNothing)
{
    compiler.setDebugHandler (&log);
    auto* first = new ChangingOptimisation ("First", 1);
    auto* second = new ChangingOptimisation ("Second", 1);
    compiler.addOptimisationPass (first);
    compiler.addOptimisationPass (second);
    compiler.compileClass ("x");

    // Three rounds in the first stage, where both change once; one in the second.
    EXPECT_EQ (first->calls, 3 + 1);
    // Round one stops at First's change, so Second isn't reached. In round two First is quiet and
    // Second changes, and in round three neither does. That makes three calls against two, plus
    // one each in the later stage.
    EXPECT_EQ (second->calls, 2 + 1);
    EXPECT_EQ (log.linesStartingWith ("-- "), juce::StringArray ({ "-- Repeat optimizations\n", "-- Repeat optimizations\n" }));
    EXPECT_EQ (compiler.activeOptimisation, nullptr);
}

TEST_F (CompilerTest, TheLogLevelLimitAndAVanishedHandlerSilenceTheLog)
{
    compiler.setDebugHandler (&log);
    compiler.logLevelLimit = 3;
    // The change forces a repeat, which would log a "-- Repeat optimizations" line if the limit
    // let it through.
    compiler.addOptimisationPass (new ChangingOptimisation ("First", 1));
    compiler.compileClass ("x");
    compiler.logMessage (BaseCompiler::Warning, "kept");
    EXPECT_EQ (log.lines, juce::StringArray ({ "WARNING: kept\n" }));

    auto gone = std::make_unique<CompileLog>();
    compiler.setDebugHandler (gone.get());
    // The handler is destroyed in the middle of a compile, while the compiler still has it set.
    compiler.action = [&gone] (BaseCompiler&, BaseScope*, int pass) {
        if (pass == BaseCompiler::ResolvingSymbols)
            gone.reset();
    };
    // The init capture copies the old action before the assignment replaces it. Capturing it by
    // reference would make the new action call itself without end.
    compiler.action = [&gone, previous = compiler.action] (BaseCompiler& c, BaseScope* s, int pass) {
        previous (c, s, pass);

        if (pass == BaseCompiler::TypeCheck)
            c.logMessage (BaseCompiler::Error, "after the handler went");
    };

    compiler.compileClass ("x");
    EXPECT_EQ (gone, nullptr);
    EXPECT_FALSE (compiler.hasLogger());
}

TEST_F (CompilerTest, FrontEndRegistersItsTypesSymbolsAndOptimisations)
{
    // The unknown name must be skipped without leaving an entry, so the list below holds one pass,
    // not two.
    global->addOptimization ("NoSuchPass");
    global->addOptimization ("ConstantFolding");
    Compiler front (*global);
    auto& names = front.getNamespaceHandler();

    auto float4 = names.typeOf (NamespacedIdentifier ("float4"), { NamespaceHandler::TypeAlias });
    ASSERT_TRUE (float4.isComplexType());
    EXPECT_EQ (float4.complexType->ownName(), "span<float, 4>");

    EXPECT_EQ (names.symbolKind (NamespacedIdentifier ("Console")), NamespaceHandler::StaticFunctionClass);
    EXPECT_EQ (names.symbolKind (NamespacedIdentifier ("Math")), NamespaceHandler::StaticFunctionClass);

    auto& passes = front.getClassCompiler().optimisationPasses;
    ASSERT_EQ (passes.size(), 1);
    EXPECT_EQ (passes[0]->getName().toString(), "ConstantFolding");
    EXPECT_EQ (front.getClassCompiler().logLevelLimit, 6);
}

TEST (CompilerTokeniser, TheFirstCharacterChoosesTheTokenAndEveryTokenConsumesText)
{
    Compiler::Tokeniser tokeniser;

    for (auto [text, token, consumed] : { std::tuple { "E", 0, 1 }, { "W", 1, 1 }, { "P", 2, 1 }, { "-", 4, 1 }, { "x", 3, 1 }, { "Line 3\nE", 3, 7 } })
    {
        juce::CodeDocument document;
        document.replaceAllContent (text);
        juce::CodeDocument::Iterator source (document);
        EXPECT_EQ (tokeniser.readNextToken (source), token) << text;
        EXPECT_EQ (source.getPosition(), consumed) << text;
    }

    auto scheme = tokeniser.getDefaultColourScheme();
    ASSERT_GE (scheme.types.size(), 3);
    // Token numbers index this list, so its order must match them: 0 is Error, 1 Warning and 2
    // Pass.
    EXPECT_EQ (scheme.types[0].name, "Error");
    EXPECT_EQ (scheme.types[0].colour, juce::Colour (0xFFCC6666));
    EXPECT_EQ (scheme.types[1].name, "Warning");
    EXPECT_EQ (scheme.types[1].colour, juce::Colour (0xFFFFFF66));
    EXPECT_EQ (scheme.types[2].name, "Pass");
    EXPECT_EQ (scheme.types[2].colour, juce::Colour (0xFF66AA66));
}

TEST_F (CompilerTest, ObjectsFindTheFirstRegisteredOverloadAndEmptyOnesNothing)
{
    EXPECT_EQ (JitObject().findFunction ("anything").call<int> (7), 0);
    EXPECT_EQ (JitObject().findFunction ("anything").call<double> (7.0), 0.0);

    JitCompiledFunctionClass::Ptr compiled (new JitCompiledFunctionClass (global.get(), {}, nullptr));
    auto* data = compiled->getRootData();

    // Both entries get the same id and differ in argument type and native function, so the order
    // of the calls decides which one a lookup by name finds.
    auto add = [data] (void* native, Types::ID argumentType) {
        auto* f = new FunctionInfo();
        f->id = NamespacedIdentifier ("twice");
        f->returnType = TypeDescriptor (Types::Integer);
        f->addArgument ("x", TypeDescriptor (argumentType));
        f->function = native;
        data->appendFunction (f);
    };

    add (nativePointer (firstOverloadInt), Types::Integer);
    add (nativePointer (firstOverloadFloat), Types::Float);

    JitObject object (compiled.get());
    auto found = object.findFunction ("twice");
    EXPECT_EQ (found.function, nativePointer (firstOverloadInt));
    // The int overload doubles 21 to 42, while the float one would give 121.
    EXPECT_EQ (found.call<int> (21), 42);
    EXPECT_EQ (object.findFunction ("thrice").function, nullptr);
}

TEST_F (CompilerTest, ObjectsOutliveTheCompilerThatMadeThem)
{
    // Declared outside the block so that it survives the front end, which is destroyed at the
    // closing brace.
    JitObject object;

    {
        Compiler front (*global);
        object = front.compileJitObject ("");
    }

    // The global scope still knows the object's class scope as its current one: a name looked
    // up there must not reach the names of the compiler that is gone.
    EXPECT_EQ (object.getClass()->getClassScope().getNamespaceHandler(), nullptr);
    EXPECT_EQ (global->getScopeForSymbol (NamespacedIdentifier ("Console")), global.get());
    EXPECT_EQ (object.findFunction ("process").call<int>(), 0);
}

TEST (CompilerThreads, CompilersOnSeveralThreadsAttachOneLogAtOnce)
{
    // The lock is needed because several compilers append to the same array from their own
    // threads.
    struct LockedLog : public DebugHandler
    {
        void logMessage (const juce::String& text) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lines.add (text);
        }

        std::mutex mutex;
        juce::StringArray lines;
    };

    constexpr int numThreads = 4;
    // Each thread gets its own global scope, so the log is what the compilers share here.
    std::vector<GlobalScope::Ptr> scopes;

    for (int i = 0; i < numThreads; ++i)
        scopes.push_back (new GlobalScope());

    // A fresh log each round: what its first attachments set up is what they share.
    for (int round = 0; round < 20; ++round)
    {
        LockedLog log;
        // Serves as a start gate: each thread counts down and spins until the count is 0, so the
        // attachments happen as close together as possible. The compilers are built before the
        // gate to keep that work out of the race.
        std::atomic<int> waiting { numThreads };
        std::vector<std::thread> threads;

        for (auto& scope : scopes)
        {
            // The references stay valid because the threads are joined before the round ends, and
            // scope refers to the vector's element rather than a loop copy.
            threads.emplace_back ([&log, &waiting, &scope] {
                Compiler compiler (*scope);

                if (--waiting > 0)
                    while (waiting.load() > 0)
                        std::this_thread::yield();

                compiler.attachDebugHandler (&log);
                EXPECT_EQ (compiler.compileJitObject ("\nfloat x;").findFunction ("x").call<float>(), 0.0f);
            });
        }

        for (auto& t : threads)
            t.join();

        // Each compile fails with one logged error, so four threads leave four lines. Reading
        // without the lock is fine after the joins.
        EXPECT_EQ (log.lines.size(), numThreads);
    }
}
