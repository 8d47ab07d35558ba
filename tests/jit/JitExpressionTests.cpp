#include "CompilerFixtures.h"
#include "jit/JitExpression.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TimeBounds.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace xova;
using velmora::test::AllocationGuard;

TEST (JitExpression, AFormulaOverInputBecomesAFunctionOfOneDouble)
{
    struct Case
    {
        const char* text;
        double input, expected;
    };

    for (auto& c : { Case { "input * 2.0", 0.25, 0.5 },
                     Case { "Math.sin(input) * 0.5 + 0.5", 1.0, std::sin (1.0) * 0.5 + 0.5 },
                     Case { "input > 0.5 ? 1.0 - input : input", 0.75, 0.25 } })
    {
        JitExpression::Ptr e (new JitExpression (c.text, nullptr));
        ASSERT_TRUE (e->isCompiled()) << c.text << ": " << e->getErrorText();
        EXPECT_EQ (e->getErrorText(), "") << c.text;
        EXPECT_NEAR (e->evaluate (c.input), c.expected, 1e-12) << c.text;
    }
}

TEST (JitExpression, ABrokenFormulaIsAnErrorOnLineOneAndEvaluatesToZero)
{
    for (auto* text : { "input * ", "input; input", "unknownName * 2.0", "input) + (input" })
    {
        JitExpression::Ptr e (new JitExpression (text, nullptr));
        EXPECT_FALSE (e->isCompiled()) << text;
        EXPECT_TRUE (e->getErrorText().startsWith ("Line 1: ")) << text << ": " << e->getErrorText();
        EXPECT_GT (e->getErrorText().length(), 8) << text;
        EXPECT_EQ (e->evaluate (0.25), 0.0) << text;
    }
}

// A text the compiler takes without a word but gives no code for is still refused with a
// message: a node showing no error would silently give 0.
TEST (JitExpression, AFormulaIsEitherCompiledOrRefusedWithAMessage)
{
    for (auto* text : { "Math(input) * 5", "Math(input)", "Console(input) + 1.0", "unknown(input)", "Math", "Math.sin" })
    {
        JitExpression::Ptr e (new JitExpression (text, nullptr));
        EXPECT_NE (e->isCompiled(), e->getErrorText().isNotEmpty()) << text << ": '" << e->getErrorText() << "'";
    }
}

// The text is pasted into a return statement: one that ends the statement or the function and
// goes on would compile code of its own (more functions, statements that allocate on the audio
// thread), and a call of the wrapping function recurses until the stack is gone.
TEST (JitExpression, ATextThatIsMoreThanOneExpressionIsRefused)
{
    for (auto* text : { "0;} double evil(double x){ return x", "1.0;}\ndouble evil(double x){ return x",
                        "0.0;} double get(double input, double x){ return 1.0", "input; Console.dump(); return input",
                        "input; double y = 2.0; return y", "get(input)", "get(input - 1.0) * 0.5" })
    {
        JitExpression::Ptr e (new JitExpression (text, nullptr));
        EXPECT_FALSE (e->isCompiled()) << text;
        EXPECT_TRUE (e->getErrorText().startsWith ("Line 1: ")) << text << ": " << e->getErrorText();
    }

    // What only looks like it in a comment stays a comment.
    JitExpression::Ptr commented (new JitExpression ("input /* ;} double evil(double x){ return x */ * 2.0", nullptr));
    ASSERT_TRUE (commented->isCompiled()) << commented->getErrorText();
    EXPECT_EQ (commented->evaluate (0.25), 0.5);
}

// The handler is the node's console: it shows what the formula prints, and compile problems
// come back as the error text instead.
TEST (JitExpression, PrintsReachTheHandlerAndTheCompileLogDoesNot)
{
    velmora::test::CompileLog log;

    // Both formulas have a compile log: an error, and a warning of the implicit cast.
    for (auto* text : { "input * ", "input * 2" })
    {
        velmora::test::CompileLog compileLog;
        xova::jit::GlobalScope scope;
        xova::jit::Compiler compiler (scope);
        compiler.attachDebugHandler (&compileLog);
        compiler.compileJitObject ("double get(double input){ return " + juce::String (text) + ";}");
        ASSERT_GT (compileLog.lines.size(), 0) << text;

        JitExpression::Ptr e (new JitExpression (text, &log));
        EXPECT_EQ (e->isCompiled(), e->getErrorText().isEmpty()) << text;
    }

    velmora::test::dispatchPendingMessages();
    EXPECT_TRUE (log.lines.isEmpty()) << log.lines.joinIntoString ("");

    JitExpression::Ptr printing (new JitExpression ("Console.print(input) * 2.0", &log));
    ASSERT_TRUE (printing->isCompiled()) << printing->getErrorText();
    EXPECT_EQ (printing->evaluate (1.5), 3.0);

    const auto bound = (int) (2000 * velmora::test::timeBoundScale);
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return log.lines.size() > 0; }, bound));
    velmora::test::dispatchPendingMessages();
    EXPECT_EQ (log.lines, juce::StringArray ({ "1.5\n" }));
}

TEST (JitExpression, EvaluateAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (auto* text : { "Math.sin(input) * 0.5 + 0.5", "input > 0.5 ? Math.pow(input, 2.0) : -input" })
    {
        JitExpression::Ptr e (new JitExpression (text, nullptr));
        ASSERT_TRUE (e->isCompiled()) << text << ": " << e->getErrorText();

        double sum = 0.0;
        AllocationGuard guard;

        for (int i = 0; i < 512; ++i)
            sum += e->evaluate (i / 512.0);

        EXPECT_EQ (guard.getNumAllocations(), 0) << text;
        EXPECT_EQ (guard.getNumLockWaits(), 0) << text;
        EXPECT_TRUE (std::isfinite (sum)) << text;
    }

    velmora::test::dispatchPendingMessages();
}

// As a node runs it: evaluate on the audio thread, the prints delivered on the message thread.
TEST (JitExpression, PrintsFromTheAudioThreadReachTheHandlerOnTheMessageThreadInOrder)
{
    struct ThreadCheckingLog : public xova::jit::DebugHandler
    {
        void logMessage (const juce::String& text) override
        {
            onMessageThread = onMessageThread && velmora::test::isMessageThread();
            lines.add (text.trim());
        }

        bool onMessageThread = true;
        juce::StringArray lines;
    };

    ThreadCheckingLog log;
    JitExpression::Ptr e (new JitExpression ("Console.print(input) + 1.0", &log));
    ASSERT_TRUE (e->isCompiled()) << e->getErrorText();

    constexpr int numValues = 200;
    std::atomic<bool> finished { false };
    int64_t allocations = 0;
    double sum = 0.0;

    std::thread audio ([&] {
        {
            AllocationGuard guard;

            for (int i = 0; i < numValues; ++i)
                sum += e->evaluate ((double) i);

            allocations = guard.getNumAllocations();
        }

        finished = true;
    });

    const auto bound = (int) (5000 * velmora::test::timeBoundScale);
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return finished.load() && log.lines.size() == numValues; }, bound))
        << log.lines.size();
    audio.join();

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations, 0);
    }

    EXPECT_EQ (sum, numValues * (numValues - 1) / 2.0 + numValues);
    EXPECT_TRUE (log.onMessageThread);

    for (int i = 0; i < numValues; ++i)
        EXPECT_EQ (log.lines[i], juce::String ((double) i)) << i;
}

// The node replaces its expression whenever the text changes, also while prints of the old one
// wait for the message thread, and its console may be what replaces it.
TEST (JitExpression, PrintsOfAnExpressionThatIsGoneAreDropped)
{
    struct Log : public xova::jit::DebugHandler
    {
        void logMessage (const juce::String&) override
        {
            ++numLines;
            expressionToDrop = nullptr;
        }

        int numLines = 0;
        JitExpression::Ptr expressionToDrop;
    };

    for (auto dropInHandler : { false, true })
    {
        Log log;
        JitExpression::Ptr e (new JitExpression ("Console.print(input) + 1.0", &log));
        ASSERT_TRUE (e->isCompiled()) << e->getErrorText();

        std::thread audio ([e] {
            for (int i = 0; i < 100; ++i)
                e->evaluate ((double) i);
        });
        audio.join();

        // Gone before its prints are delivered: only a later expression's print arrives.
        JitExpression::Ptr witness;

        if (dropInHandler)
        {
            log.expressionToDrop = std::move (e);
        }
        else
        {
            e = nullptr;
            witness = new JitExpression ("Console.print(input) + 1.0", &log);
            witness->evaluate (-1.0);
        }

        const auto bound = (int) (2000 * velmora::test::timeBoundScale);
        ASSERT_TRUE (velmora::test::pumpUntil ([&] { return log.numLines > 0; }, bound)) << dropInHandler;
        velmora::test::dispatchPendingMessages();
        EXPECT_EQ (log.numLines, 1) << dropInHandler;
        EXPECT_EQ (log.expressionToDrop, nullptr);
    }
}
