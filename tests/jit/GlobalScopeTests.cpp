#include "jit/ConsoleFunctions.h"
#include "jit/GlobalScope.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace xova;
using namespace xova::jit;
using namespace velmora::test;

namespace
{
NamespacedIdentifier globalName (const char* text)
{
    return NamespacedIdentifier::fromString (text);
}

struct LogReceiver : public DebugHandler
{
    void logMessage (const juce::String& text) override { lines.add (text); }
    juce::StringArray lines;
};

const FunctionInfo& consoleFunction (ConsoleFunctions& console, int index)
{
    return *console.getFunction (index);
}

template <typename T>
T callPrint (ConsoleFunctions& console, int index, T value)
{
    auto& f = consoleFunction (console, index);
    return reinterpret_cast<T (*) (void*, T)> (f.function) (f.objectPtr, value);
}

void callStop (ConsoleFunctions& console, int condition)
{
    auto& f = consoleFunction (console, 3);
    reinterpret_cast<void (*) (void*, int)> (f.function) (f.objectPtr, condition);
}

/** Registers one block per refresh under a name of its own. */
struct CountingBuffers : public BufferHandler
{
    void registerExternalItems() override
    {
        registerBlock (juce::Identifier ("Table" + juce::String (numRefreshes++)), TypedValue::makeBlock (table, 512));
    }

    float table[512] {};
    int numRefreshes = 0;
};
} // namespace

TEST (JitGlobalScope, HoldsConsoleMathBuffersAndOptimisations)
{
    GlobalScope scope;

    ASSERT_EQ (scope.getNumNamedObjects(), 1);
    EXPECT_EQ (scope.getNamedObject (0)->getClassName().toString(), "Console");
    ASSERT_NE (scope.getConsole(), nullptr);
    EXPECT_TRUE (scope.hasFunction (globalName ("Console::print")));
    EXPECT_TRUE (scope.hasFunction (globalName ("Math::sin")));
    EXPECT_FALSE (scope.hasFunction (globalName ("Math::nothing")));

    juce::Array<FunctionInfo> matches;
    scope.collectMatches (matches, globalName ("Math::min"));
    EXPECT_EQ (matches.size(), 3);
    matches.clear();
    scope.collectMatches (matches, globalName ("Console::print"));
    EXPECT_EQ (matches.size(), 3);

    // Optimisations are listed once; none at construction.
    EXPECT_TRUE (scope.getOptimizationPassList().isEmpty());
    scope.addOptimization ("Constant folding");
    scope.addOptimization ("Binary Op Optimisation");
    scope.addOptimization ("Constant folding");
    EXPECT_EQ (scope.getOptimizationPassList(), juce::StringArray ({ "Constant folding", "Binary Op Optimisation" }));

    // A name keeps its first block.
    float first[4] {}, second[8] {};
    auto& buffers = scope.getBufferHandler();
    auto& held = buffers.registerBlock ("AudioFile0", TypedValue::makeBlock (first, 4));
    auto& again = buffers.registerBlock ("AudioFile0", TypedValue::makeBlock (second, 8));
    EXPECT_EQ (&held, &again);
    EXPECT_EQ (again.getNumElements(), 4);

    // Every new class refreshes the buffers: marked entries go, the host registers its own.
    buffers.registerBlock ("AudioFile1", TypedValue::makeBlock (second, 8));
    EXPECT_TRUE (buffers.markForRemoval ("AudioFile0"));
    EXPECT_FALSE (buffers.markForRemoval ("Missing"));
    {
        ClassScope c (&scope, globalName ("C"));
    }
    EXPECT_EQ (buffers.getBlock ("AudioFile0"), nullptr);
    ASSERT_NE (buffers.getBlock ("AudioFile1"), nullptr);

    auto* host = new CountingBuffers();
    scope.setBufferHandler (host);
    ClassScope c (&scope, globalName ("D"));
    EXPECT_EQ (&scope.getBufferHandler(), host);
    EXPECT_EQ (host->numRefreshes, 1);
    ASSERT_NE (host->getBlock ("Table0"), nullptr);
    EXPECT_EQ (host->getBlock ("Table0")->getNumElements(), 512);
    EXPECT_EQ (scope.getCurrentClassScope(), &c);

    // Installing the installed handler again keeps it alive.
    scope.setBufferHandler (host);
    EXPECT_EQ (&scope.getBufferHandler(), host);
    EXPECT_NE (host->getBlock ("Table0"), nullptr);
}

// Removing an object class tells the listeners once; the object's own destructor, which asks
// the scope to drop it too, finds nothing left to remove.
TEST (JitGlobalScope, DeletedObjectsAreAnnounced)
{
    struct Listener : public GlobalScope::ObjectDeleteListener
    {
        void objectWasDeleted (const NamespacedIdentifier& id) override { ids.add (id.toString()); }
        juce::StringArray ids;
    };

    GlobalScope scope;
    Listener listener;
    scope.addObjectDeleteListener (&listener);

    scope.deleteObject (globalName ("Math"));
    EXPECT_TRUE (listener.ids.isEmpty());
    EXPECT_EQ (scope.getNumNamedObjects(), 1);

    scope.deleteObject (globalName ("Console"));
    EXPECT_EQ (listener.ids, juce::StringArray ({ "Console" }));
    EXPECT_EQ (scope.getNumNamedObjects(), 0);
    EXPECT_EQ (scope.getConsole(), nullptr);
    EXPECT_FALSE (scope.hasFunction (globalName ("Console::print")));
    EXPECT_TRUE (scope.hasFunction (globalName ("Math::sin")));
}

TEST (JitGlobalScope, ConsoleTable)
{
    GlobalScope scope;
    auto& console = *scope.getConsole();

    struct Row
    {
        const char* signature;
        const char* description;
    };

    const Row rows[] = {
        { "float Console::print(float Console::print::value)", "prints a float value to the console" },
        { "double Console::print(double Console::print::value)", "prints a double value to the console" },
        { "int Console::print(int Console::print::value)", "prints a integer value to the console" },
        { "void Console::stop(int Console::stop::condition)", "Breaks the execution if condition is true and dumps all variables" },
        { "void Console::dump()", "Dumps the current state of the class data" },
    };

    ASSERT_EQ (console.getNumFunctions(), 5);

    for (int i = 0; i < 5; ++i)
    {
        auto& f = consoleFunction (console, i);
        EXPECT_EQ (f.getSignature(), rows[i].signature);
        EXPECT_EQ (f.description, rows[i].description);
        EXPECT_EQ (f.label, "." + f.id.getIdentifier().toString() + "()");
        EXPECT_NE (f.function, nullptr);
        EXPECT_NE (f.objectPtr, nullptr);
    }
}

TEST (JitGlobalScope, PrintReturnsAtOnceAndReachesEveryLiveHandler)
{
    GlobalScope scope;
    auto& console = *scope.getConsole();
    LogReceiver a, b;
    auto gone = std::make_unique<LogReceiver>();

    scope.addDebugHandler (&a);
    scope.addDebugHandler (&a);
    scope.addDebugHandler (gone.get());
    scope.addDebugHandler (&b);

    EXPECT_EQ (callPrint (console, 2, 3), 3);
    EXPECT_EQ (callPrint (console, 0, 0.5f), 0.5f);
    EXPECT_EQ (callPrint (console, 1, -2.25), -2.25);

    // Nothing is written on the calling thread.
    EXPECT_TRUE (a.lines.isEmpty());
    gone.reset();

    ASSERT_TRUE (pumpUntil ([&] { return b.lines.size() == 3; }));
    const juce::StringArray expected { "3\n", "0.5\n", "-2.25\n" };
    EXPECT_EQ (a.lines, expected);
    EXPECT_EQ (b.lines, expected);
}

TEST (JitGlobalScope, OutputOfAGoneScopeIsDropped)
{
    LogReceiver receiver;

    // The scope goes with its queued output.
    {
        auto scope = std::make_unique<GlobalScope>();
        scope->addDebugHandler (&receiver);
        callPrint (*scope->getConsole(), 2, 1);
    }

    // A console kept alive past its scope prints into nothing.
    FunctionClass::Ptr kept;
    {
        auto scope = std::make_unique<GlobalScope>();
        scope->addDebugHandler (&receiver);
        kept = scope->getConsole();
        callPrint (*scope->getConsole(), 2, 2);
    }

    auto& console = dynamic_cast<ConsoleFunctions&> (*kept);
    EXPECT_EQ (console.getScope(), nullptr);
    callPrint (console, 2, 3);
    callStop (console, 1);
    console.dump();
    pumpFor (100);
    console.deliverPendingMessages();
    EXPECT_TRUE (receiver.lines.isEmpty());
}

TEST (JitGlobalScope, AFullQueueDropsAndCounts)
{
    GlobalScope scope;
    auto& console = *scope.getConsole();
    LogReceiver receiver;
    scope.addDebugHandler (&receiver);

    const int extra = 10;

    for (int i = 0; i < ConsoleFunctions::queueCapacity + extra; ++i)
        callPrint (console, 2, i);

    EXPECT_EQ (console.getNumDropped(), extra);
    console.deliverPendingMessages();
    ASSERT_EQ (receiver.lines.size(), ConsoleFunctions::queueCapacity);
    EXPECT_EQ (receiver.lines[0], "0\n");
    EXPECT_EQ (receiver.lines[ConsoleFunctions::queueCapacity - 1], juce::String (ConsoleFunctions::queueCapacity - 1) + "\n");

    // Room again once delivered.
    callPrint (console, 2, 7);
    console.deliverPendingMessages();
    EXPECT_EQ (receiver.lines.size(), ConsoleFunctions::queueCapacity + 1);
    EXPECT_EQ (console.getNumDropped(), extra);
}

// The audio thread prints while the message thread delivers: no allocation, no lock, and every
// value is either delivered in order or counted as dropped.
TEST (JitGlobalScope, PrintsFromAGuardedThreadNeverAllocate)
{
    GlobalScope scope;
    auto& console = *scope.getConsole();
    LogReceiver receiver;
    scope.addDebugHandler (&receiver);

    const int numPrints = 10000;
    std::atomic<bool> finished { false };
    int64_t allocations = -1, lockWaits = -1, postAllocations = -1;

    std::thread audio ([&] {
        {
            AllocationGuard guard;

            for (int i = 0; i < numPrints; ++i)
            {
                callPrint (console, 2, i);
                callPrint (console, 1, (double) i);

                if (i % 100 == 0)
                    std::this_thread::yield();
            }

            allocations = guard.getNumAllocations();
            lockWaits = guard.getNumLockWaits();
        }

        {
            // The toolkit's own way across allocates and locks: the guard sees it here.
            AllocationGuard guard;
            juce::MessageManager::callAsync ([] {});
            postAllocations = guard.getNumAllocations();
        }

        finished = true;
    });

    const int total = numPrints * 2;
    pumpUntil ([&] { return finished.load() && receiver.lines.size() + console.getNumDropped() == total; }, 5000);
    audio.join();
    console.deliverPendingMessages();

    // Sanitizer builds count nothing; they check the crossing itself.
    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (lockWaits, 0);
        EXPECT_GT (postAllocations, 0);
    }

    EXPECT_EQ (receiver.lines.size() + console.getNumDropped(), total);

    // Ints and doubles alternate and rise.
    int last = -1;

    for (auto& line : receiver.lines)
    {
        auto v = line.trim().getIntValue();
        EXPECT_GE (v, last);
        last = v;
    }
}

TEST (JitGlobalScope, StopHoldsOnlyAnActiveHandlerUntilReleased)
{
    struct Listener : public BreakpointHandler::Listener
    {
        void breakpointReached (bool notify) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            lastNotify = notify;
            ++numCalls;
        }

        int numCalls = 0;
        bool lastNotify = true;
    };

    GlobalScope scope;
    auto& console = *scope.getConsole();
    Listener listener;
    scope.addBreakpointListener (&listener);

    EXPECT_FALSE (scope.active.load());
    EXPECT_TRUE (scope.notifyFlag.load());
    EXPECT_FALSE (scope.continueFlag.load());
    EXPECT_FALSE (scope.resumeFlag.load());

    // Neither blocks: a false condition, or no debugger.
    callStop (console, 1);
    scope.active = true;
    callStop (console, 0);
    pumpFor (50);
    EXPECT_EQ (listener.numCalls, 0);

    for (auto* release : { &scope.resumeFlag, &scope.continueFlag })
    {
        scope.continueFlag = false;
        std::atomic<bool> returned { false };
        std::thread worker ([&] {
            callStop (console, 1);
            returned = true;
        });

        const int callsBefore = listener.numCalls;
        EXPECT_TRUE (pumpUntil ([&] { return listener.numCalls > callsBefore; }));
        EXPECT_FALSE (listener.lastNotify);
        pumpFor (150);
        EXPECT_FALSE (returned.load());

        *release = true;
        EXPECT_TRUE (pumpUntil ([&] { return returned.load(); }, 2000));
        worker.join();
    }
}

// A host that shuts down while its worker sits in a stop must not hang, nor leave the worker
// polling the flags of a freed scope.
TEST (JitGlobalScope, DestroyingTheScopeReleasesAHeldStop)
{
    auto scope = std::make_unique<GlobalScope>();
    FunctionClass::Ptr console = scope->getConsole();
    scope->active = true;

    // Two workers stopped at once.
    std::atomic<int> returned { 0 };
    std::vector<std::thread> workers;

    for (int i = 0; i < 2; ++i)
        workers.emplace_back ([&] {
            callStop (dynamic_cast<ConsoleFunctions&> (*console), 1);
            ++returned;
        });

    pumpFor (150);
    ASSERT_EQ (returned.load(), 0);

    scope.reset();
    EXPECT_EQ (returned.load(), 2);

    for (auto& w : workers)
        w.join();
}

// The audio threads of several nodes print into the one queue while it is drained: each
// thread's values come out in order, and every value is delivered or counted as dropped.
TEST (JitGlobalScope, PrintsFromSeveralThreadsAtOnce)
{
    GlobalScope scope;
    auto& console = *scope.getConsole();
    LogReceiver receiver;
    scope.addDebugHandler (&receiver);

    const int numThreads = 4, numPrints = 5000, total = numThreads * numPrints;
    std::atomic<int> running { numThreads };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] {
            for (int i = 0; i < numPrints; ++i)
            {
                callPrint (console, 2, t * 1000000 + i);

                // Room for the drain to run between the bursts.
                if (i % 25 == 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }

            --running;
        });

    pumpUntil ([&] { return running.load() == 0 && receiver.lines.size() + console.getNumDropped() == total; }, 5000);

    for (auto& t : threads)
        t.join();

    console.deliverPendingMessages();
    EXPECT_EQ (receiver.lines.size() + console.getNumDropped(), total);

    int last[numThreads] = { -1, -1, -1, -1 };

    for (auto& line : receiver.lines)
    {
        const int v = line.getIntValue();
        const int t = v / 1000000, i = v % 1000000;
        ASSERT_TRUE (t >= 0 && t < numThreads) << line;
        EXPECT_GT (i, last[t]);
        last[t] = i;
    }
}

// A receiver that drops the scope while it is told (a node deleted from its console): the rest of
// the queued output goes nowhere.
TEST (JitGlobalScope, AReceiverMayDestroyTheScopeWhileItIsTold)
{
    struct DestroyingReceiver : public DebugHandler
    {
        void logMessage (const juce::String& text) override
        {
            lines.add (text);
            scope.reset();
        }

        std::unique_ptr<GlobalScope> scope = std::make_unique<GlobalScope>();
        juce::StringArray lines;
    };

    DestroyingReceiver receiver;
    receiver.scope->addDebugHandler (&receiver);
    auto& console = *receiver.scope->getConsole();

    for (int i = 0; i < 3; ++i)
        callPrint (console, 2, i);

    ASSERT_TRUE (pumpUntil ([&] { return receiver.scope == nullptr; }));
    pumpFor (100);
    EXPECT_EQ (receiver.lines, juce::StringArray ({ "0\n" }));
}

// Code printing in a tight loop on a worker refills the queue faster than it is delivered: the
// message thread must still come back between polls instead of draining for ever.
TEST (JitGlobalScope, ATightPrintLoopDoesNotHoldTheMessageThread)
{
    GlobalScope scope;
    auto& console = *scope.getConsole();
    LogReceiver receiver;
    scope.addDebugHandler (&receiver);

    std::atomic<bool> finished { false };
    std::thread worker ([&] {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 3000.0;

        for (int i = 0; ! finished.load() && juce::Time::getMillisecondCounterHiRes() < end; ++i)
            callPrint (console, 2, i);
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    pumpFor (100);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    finished = true;
    worker.join();

    EXPECT_LT (elapsed, 1000.0);
    EXPECT_GT (receiver.lines.size(), 0);
}
