/*
 * Checks the scoped engine lock together with the kill state handler: a thread can nest lock types
 * in one order, a request against that order is refused, and the handler reports which kind of
 * thread owns a lock. runAs registers a new thread under a kind, runs the body on it and joins,
 * while code outside runAs runs on the test's own thread, which the handler identifies as the
 * message thread. A refused guard still exists as an object, so the tests ask holdsLock() instead
 * of assuming success.
 */
#include "core/threading/KillStateHandler.h"
#include "support/TestProcessors.h"

#include <atomic>
#include <thread>

using namespace tovel;
using Lock = LockHelpers::ScopedEngineLock;
using LockType = LockHelpers::Type;
using Kind = MainController::KillStateHandler::TargetThread;

namespace
{
struct LockFixture : public ::testing::Test
{
    velmora::test::TestMainController mc;
    MainController::KillStateHandler& ksh = mc.getKillStateHandler();

    // Runs f on a thread the engine knows as the given kind.
    void runAs (Kind kind, const std::function<void()>& f)
    {
        // Registration has to happen on the new thread itself, since it uses the calling thread's
        // id. The join below keeps locals that f captured by reference alive until f is done.
        std::thread t ([&] {
            if (kind == Kind::SampleLoadingThread)
                ksh.setSampleLoadingThreadId (juce::Thread::getCurrentThreadId());
            else if (kind == Kind::ScriptingThread)
                ksh.setScriptingThreadId (juce::Thread::getCurrentThreadId());
            else if (kind == Kind::AudioThread)
                ksh.addCurrentThreadAsAudioThread();

            EXPECT_EQ (ksh.identifyCallingThread(), kind);
            f();
        });
        t.join();
    }
};
} // namespace

TEST_F (LockFixture, LowerTypeInsideHigherIsRefusedAndReported)
{
    // Compared as a difference, because the count is read without naming a controller and may
    // already include refusals from elsewhere.
    const int refusedBefore = LockHelpers::getNumRefusedRequests();

    runAs (Kind::SampleLoadingThread, [&] {
        {
            Lock audio (&mc, LockType::AudioLock);
            EXPECT_TRUE (audio.holdsLock());
            EXPECT_EQ (ksh.getLockOwner (LockType::AudioLock), Kind::SampleLoadingThread);

            // Audio is already held, so script comes too late in the order. This guard is
            // destroyed before audio and must release nothing.
            Lock script (&mc, LockType::ScriptLock);
            EXPECT_FALSE (script.holdsLock());
            EXPECT_FALSE (ksh.currentThreadHoldsLock (LockType::ScriptLock));
        }

        EXPECT_EQ (ksh.getLockOwner (LockType::AudioLock), MainController::KillStateHandler::noOwner);
        EXPECT_FALSE (mc.getLock().isLocked());
    });

    EXPECT_EQ (LockHelpers::getNumRefusedRequests(), refusedBefore + 1);
}

TEST_F (LockFixture, OrderedLocksNestAndReleaseInReverse)
{
    runAs (Kind::ScriptingThread, [&] {
        {
            // Script, sample, audio is an accepted order. C++ destroys the guards in reverse, so
            // audio is released first.
            Lock script (&mc, LockType::ScriptLock);
            Lock sample (&mc, LockType::SampleLock);
            Lock audio (&mc, LockType::AudioLock);
            EXPECT_TRUE (script.holdsLock() && sample.holdsLock() && audio.holdsLock());
            EXPECT_EQ (ksh.getLockOwner (LockType::ScriptLock), Kind::ScriptingThread);
            EXPECT_EQ (ksh.getLockOwner (LockType::AudioLock), Kind::ScriptingThread);
        }

        EXPECT_EQ (ksh.getLockOwner (LockType::ScriptLock), MainController::KillStateHandler::noOwner);
        EXPECT_EQ (ksh.getLockOwner (LockType::AudioLock), MainController::KillStateHandler::noOwner);
    });
}

TEST_F (LockFixture, IteratorLockIsRefusedWhileHoldingTheSampleLock)
{
    Lock sample (&mc, LockType::SampleLock);
    Lock iterator (&mc, LockType::IteratorLock);
    EXPECT_TRUE (sample.holdsLock());
    EXPECT_FALSE (iterator.holdsLock());
    EXPECT_FALSE (mc.getIteratorLock().isLocked());
}

TEST_F (LockFixture, NestedSameTypeTakesNothingAndMessageTypeNeverLocks)
{
    {
        Lock outer (&mc, LockType::IteratorLock);
        {
            // The outer guard took the lock, so the destructor of this one must not unlock it.
            Lock inner (&mc, LockType::IteratorLock);
            EXPECT_FALSE (inner.holdsLock());
        }
        EXPECT_TRUE (ksh.currentThreadHoldsLock (LockType::IteratorLock)) << "the inner guard leaves the outer hold alone";
        EXPECT_EQ (ksh.getLockOwner (LockType::IteratorLock), Kind::MessageThread);
    }

    Lock message (&mc, LockType::MessageThread);
    EXPECT_FALSE (message.holdsLock());
    EXPECT_EQ (mc.getLockForType (LockType::MessageThread), nullptr);
}

TEST_F (LockFixture, TwoThreadsOfTheSameKindNeverShareALock)
{
    // Both threads are of the "other" kind; ownership is per thread, so they must still exclude
    // each other.
    std::atomic<int> inside { 0 }, overlaps { 0 };
    // A plain int on purpose: the lock alone protects it, so 2 threads with 2000 rounds each give
    // 4000 only if no increment is lost.
    int guarded = 0;

    auto work = [&] {
        for (int i = 0; i < 2000; ++i)
        {
            Lock audio (&mc, LockType::AudioLock);
            // A failed ASSERT returns from the lambda only, which ends this thread's rounds and
            // leaves guarded below 4000.
            ASSERT_TRUE (audio.holdsLock());

            if (++inside != 1)
                ++overlaps;

            ++guarded;
            --inside;
        }
    };

    std::thread a (work), b (work);
    a.join();
    b.join();

    EXPECT_EQ (overlaps.load(), 0);
    EXPECT_EQ (guarded, 4000);
}

TEST_F (LockFixture, ThreadKindsAreIdentified)
{
    EXPECT_EQ (ksh.identifyCallingThread(), Kind::MessageThread);

    runAs (Kind::AudioThread, [&] {
        ksh.addCurrentThreadAsAudioThread(); // registering twice keeps one entry
        EXPECT_EQ (ksh.identifyCallingThread(), Kind::AudioThread);
    });
}
