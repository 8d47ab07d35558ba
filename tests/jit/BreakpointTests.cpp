#include "CompilerFixtures.h"
#include "jit/GlobalScope.h"
#include "jit/JitObject.h"
#include "support/MessageThread.h"
#include "support/TimeBounds.h"
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using namespace xova;
using namespace xova::jit;

namespace
{
/** Counts the notifications a held stop sends to the message thread. */
struct StopListener : public BreakpointHandler::Listener
{
    void breakpointReached (bool) override { ++numStops; }
    int numStops = 0;
};

/** The recorded entries by variable name. */
std::map<juce::String, TypedValue> recordedValues (GlobalScope& scope)
{
    std::map<juce::String, TypedValue> values;

    for (int i = 0; i < BreakpointHandler::numEntries; ++i)
        if (auto& e = scope.getEntry (i); e.isUsed)
            values[e.symbol.id.getIdentifier().toString()] = e.value;

    return values;
}
} // namespace

TEST (JitBreakpoints, StopRecordsTheVariablesAndTheLineAndASecondStopReusesTheEntries)
{
    velmora::test::CompiledObject c ("int f(int a, float x){\n"
                                     " int b = a * 2;\n"
                                     " double d = 1.5 + (double)a;\n"
                                     " Console.stop(a);\n"
                                     " b = b + 5;\n"
                                     " x = x * 2.0f;\n"
                                     " Console.stop(1);\n"
                                     " return b + (int)x + (int)d; }");
    ASSERT_EQ (c.error(), "");

    auto& scope = *c.global;

    // The four variables each take one entry, and the second stop writes into the same ones.
    EXPECT_EQ (scope.entryCount.load(), 4);
    EXPECT_TRUE (c.listing().contains ("Line 4 Breakpoint")) << c.listing();
    EXPECT_TRUE (c.listing().contains ("Line 7 Breakpoint")) << c.listing();

    // Without a debugger, or with a false condition, the function runs through.
    auto f = c.function ("f");
    EXPECT_EQ (f.call<int> (0, 1.0f), 0 + 5 + 2 + 1);
    EXPECT_EQ (f.call<int> (3, 1.0f), 6 + 5 + 2 + 4);

    StopListener listener;
    scope.addBreakpointListener (&listener);
    scope.active = true;

    std::atomic<int> result { -1 };
    std::thread worker ([&] { result = f.call<int> (3, 1.25f); });

    // A failed check must not leave the worker held.
    struct Release
    {
        ~Release()
        {
            scope.continueFlag = true;

            if (worker.joinable())
                worker.join();
        }

        GlobalScope& scope;
        std::thread& worker;
    } release { scope, worker };

    // The first stop: the values before it, on its line.
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return listener.numStops == 1; }, (int) (2000 * velmora::test::timeBoundScale)));
    EXPECT_EQ (scope.line.load(), 4);
    auto values = recordedValues (scope);
    ASSERT_EQ (values.size(), 4u);
    EXPECT_EQ (values["a"].toInt(), 3);
    EXPECT_EQ (values["b"].toInt(), 6);
    EXPECT_FLOAT_EQ (values["x"].toFloat(), 1.25f);
    EXPECT_DOUBLE_EQ (values["d"].toDouble(), 4.5);
    EXPECT_EQ (result.load(), -1);

    // Resumed, it runs into the second stop, which shows the changed values in the same entries.
    scope.resumeFlag = true;
    ASSERT_TRUE (velmora::test::pumpUntil ([&] { return listener.numStops == 2; }, (int) (2000 * velmora::test::timeBoundScale)));
    EXPECT_EQ (scope.line.load(), 7);
    values = recordedValues (scope);
    EXPECT_EQ (values.size(), 4u);
    EXPECT_EQ (scope.entryCount.load(), 4);
    EXPECT_EQ (values["b"].toInt(), 11);
    EXPECT_FLOAT_EQ (values["x"].toFloat(), 2.5f);
    EXPECT_EQ (result.load(), -1);

    scope.resumeFlag = true;
    worker.join();
    EXPECT_EQ (result.load(), 11 + 2 + 4);
}

TEST (JitBreakpoints, AFullTableLeavesFurtherVariablesUnrecorded)
{
    GlobalScope scope;

    for (int i = 0; i < BreakpointHandler::numEntries; ++i)
        ASSERT_NE (scope.recordEntry (Symbol (NamespacedIdentifier ("v" + juce::String (i)), TypeDescriptor (Types::Integer)), TypedValue (0)), nullptr);

    EXPECT_EQ (scope.entryCount.load(), BreakpointHandler::numEntries);
    EXPECT_EQ (scope.recordEntry (Symbol (NamespacedIdentifier ("other"), TypeDescriptor (Types::Integer)), TypedValue (0)), nullptr);

    // A symbol already held keeps its entry.
    EXPECT_EQ (scope.recordEntry (Symbol (NamespacedIdentifier ("v7"), TypeDescriptor (Types::Float)), TypedValue (0.0f)), &scope.getEntry (7));
    EXPECT_EQ (scope.entryCount.load(), BreakpointHandler::numEntries);
}
