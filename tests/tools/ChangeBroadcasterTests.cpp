/*
 * Checks how change notifications travel from the thread that sends them to listeners on the
 * message thread. There are several routes: postChange marks the broadcaster as pending until the
 * updater's next tick, sendChangeMessage goes through the message loop, and
 * sendSynchronousChangeMessage calls listeners at once when used on the message thread. Posts made
 * while one is pending collapse into one delivery. The fixture stops the updater's timer and calls
 * its callback by hand, while tests that need a running loop pump it for a bounded time.
 */
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TimeBounds.h"
#include "tools/SafeChangeBroadcaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using velmora::test::pumpUntil;

namespace
{
// A plain int is enough for the count, because callbacks run on the message thread, which is also
// the thread that reads it.
struct CountingListener : public SafeChangeListener
{
    void changeListenerCallback (SafeChangeBroadcaster* b) override
    {
        ++calls;
        last = b;
    }

    int calls = 0;
    SafeChangeBroadcaster* last = nullptr;
};

struct CountingPooledListener : public PooledUIUpdater::Listener
{
    void onPooledChange (PooledUIUpdater::Broadcaster*) override { ++calls; }
    int calls = 0;
};

// Ticks are driven by hand so the tests do not depend on timer timing.
struct PooledFixture : public ::testing::Test
{
    PooledUIUpdater updater;

    // Otherwise the timer could tick whenever a test pumps the message loop, and the counts would
    // no longer follow tick().
    void SetUp() override { updater.stop(); }
    void tick() { updater.timerCallback(); }
};
} // namespace

TEST (LockFreeUpdater, WithoutAPooledUpdaterItIsStillItsOwnListener)
{
    LockFreeUpdater u (nullptr);
    EXPECT_EQ (u.getNumChangeListeners(), 1);

    int calls = 0;
    u.setFunction ([&] { ++calls; });
    // The function is reached through the updater's own entry in its listener list, which is why
    // the count above is 1 and not 0.
    u.sendSynchronousChangeMessage();
    EXPECT_EQ (calls, 1);

    // Registering itself again adds no second entry.
    u.addChangeListener (&u);
    EXPECT_EQ (u.getNumChangeListeners(), 1);
}

TEST_F (PooledFixture, ManyPostsBetweenTicksGiveOneDelivery)
{
    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);
    CountingListener first, second;
    b.addChangeListener (&first);
    b.addChangeListener (&second);
    b.addChangeListener (&first); // added once only

    for (int i = 0; i < 1000; ++i)
        b.postChange();

    EXPECT_TRUE (b.isPending());
    EXPECT_EQ (first.calls, 0);

    tick();

    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 1);
    EXPECT_EQ (first.last, &b);
    EXPECT_FALSE (b.isPending());

    tick();
    EXPECT_EQ (first.calls, 1);
}

TEST_F (PooledFixture, DestroyedBroadcasterAndListenerAreSkipped)
{
    CountingListener survivor;

    {
        // Destroyed with its post still waiting: the tick after the block must skip it and not
        // follow a dangling pointer.
        SafeChangeBroadcaster doomed;
        doomed.setPooledUpdater (&updater);
        doomed.addChangeListener (&survivor);
        doomed.postChange();
    }

    tick();
    EXPECT_EQ (survivor.calls, 0);

    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);
    b.addChangeListener (&survivor);

    {
        // Deleted without being removed from b, so b is left with an entry whose listener no
        // longer exists.
        auto gone = std::make_unique<CountingListener>();
        b.addChangeListener (gone.get());
    }

    b.postChange();
    tick();
    EXPECT_EQ (survivor.calls, 1);

    // Delivery by a tick skips the dead entry but leaves it in the list, so the count is still 2
    // here.
    EXPECT_EQ (b.getNumChangeListeners(), 2);
    b.sendSynchronousChangeMessage(); // the synchronous walk removes the dead entry
    EXPECT_EQ (b.getNumChangeListeners(), 1);
    EXPECT_EQ (survivor.calls, 2);
}

TEST_F (PooledFixture, PostWithoutUpdaterDoesNothing)
{
    SafeChangeBroadcaster b;
    b.postChange();
    // With no updater to deliver it, the post must not leave the flag set, or isPending would
    // report a delivery that never comes.
    EXPECT_FALSE (b.isPending());

    auto temporary = std::make_unique<PooledUIUpdater>();
    b.setPooledUpdater (temporary.get());
    temporary.reset();
    b.postChange();
    EXPECT_FALSE (b.isPending());
}

TEST_F (PooledFixture, SuspendedUpdaterDeliversAfterResumption)
{
    std::vector<std::unique_ptr<SafeChangeBroadcaster>> broadcasters;
    CountingListener listener;

    for (int i = 0; i < 3; ++i)
    {
        broadcasters.push_back (std::make_unique<SafeChangeBroadcaster>());
        broadcasters.back()->setPooledUpdater (&updater);
        broadcasters.back()->addChangeListener (&listener);
    }

    updater.startTimer (5);
    updater.suspendTimer (true);

    // Ten rounds over three broadcasters make 30 posts, held back as 3 pending deliveries.
    for (int round = 0; round < 10; ++round)
        for (auto& b : broadcasters)
            b->postChange();

    velmora::test::pumpFor (60);
    EXPECT_EQ (listener.calls, 0);

    updater.suspendTimer (false);
    EXPECT_TRUE (pumpUntil ([&] { return listener.calls >= 3; }));
    velmora::test::pumpFor (30);
    EXPECT_EQ (listener.calls, 3);
}

TEST_F (PooledFixture, RemoveAllStopsSyncAndAsyncButNotPooled)
{
    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);
    CountingListener listener;
    b.addChangeListener (&listener);

    // Sent before the removal but not yet delivered: the removal has to stop a message that is
    // already on its way.
    b.sendChangeMessage();
    b.removeAllChangeListeners();
    b.sendSynchronousChangeMessage();
    velmora::test::pumpFor (30);
    EXPECT_EQ (listener.calls, 0);

    // The pooled route still reaches the listener after removeAllChangeListeners, so that call
    // alone doesn't silence later posts.
    b.postChange();
    tick();
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (PooledFixture, SynchronousSendFromBackgroundThreadIsDeliveredOnceLater)
{
    SafeChangeBroadcaster b;
    CountingListener listener;
    b.addChangeListener (&listener);

    // Away from the message thread the synchronous send must not call listeners directly; the 50
    // sends become one message, delivered when the loop runs.
    std::thread worker ([&] {
        for (int i = 0; i < 50; ++i)
            b.sendSynchronousChangeMessage();
    });
    worker.join();

    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (pumpUntil ([&] { return listener.calls > 0; }));
    velmora::test::pumpFor (20);
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (PooledFixture, BroadcastersFreedOnAnotherThreadWithAMessagePendingAreNeverCalled)
{
    // A script frees its data objects on its own thread right after changing them, while the
    // message thread delivers their change messages.
    SafeChangeBroadcaster last;
    CountingListener listener;
    last.addChangeListener (&listener);

    std::thread worker ([&] {
        for (int i = 0; i < 2000; ++i)
        {
            auto b = std::make_unique<SafeChangeBroadcaster>();
            b->sendChangeMessage();
        }

        last.sendChangeMessage();
    });

    // Messages arrive in order: once the last one came, every freed broadcaster's did.
    EXPECT_TRUE (pumpUntil ([&] { return listener.calls > 0; }, (int) (20000 * velmora::test::timeBoundScale)));
    // Joined after the pump, not before it: otherwise all the broadcasters would be freed first
    // and deletion could never overlap with delivery.
    worker.join();
}

TEST_F (PooledFixture, ListenerMayRemoveItselfDuringSynchronousWalk)
{
    SafeChangeBroadcaster b;

    struct SelfRemover : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster* source) override
        {
            ++calls;
            source->removeChangeListener (this);
        }
        int calls = 0;
    };

    SelfRemover remover;
    CountingListener after;
    b.addChangeListener (&remover);
    b.addChangeListener (&after);

    b.sendSynchronousChangeMessage();
    b.sendSynchronousChangeMessage();

    EXPECT_EQ (remover.calls, 1);
    // One call in two walks is enough, so the first walk may pass over the entry that follows a
    // removed one.
    EXPECT_GE (after.calls, 1);
}

TEST_F (PooledFixture, RepostFromCallbackIsDeliveredInSameTick)
{
    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);

    struct Reposter : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster* source) override
        {
            // Reposts just once: a tick also delivers what is posted during it, so reposting on
            // every call could keep it from ending.
            if (++calls == 1)
                source->postChange();
        }
        int calls = 0;
    };

    Reposter reposter;
    b.addChangeListener (&reposter);
    b.postChange();
    tick();
    EXPECT_EQ (reposter.calls, 2);
}

TEST_F (PooledFixture, SimpleTimerStartedTwiceIsCalledOncePerTick)
{
    struct Ticker : public PooledUIUpdater::SimpleTimer
    {
        using SimpleTimer::SimpleTimer;
        void timerCallback() override { ++calls; }
        int calls = 0;
    };

    Ticker t (&updater);
    // The constructor has already started the timer, so this second start must not register it
    // twice; otherwise two ticks would give 4 calls.
    t.start();
    tick();
    tick();
    EXPECT_EQ (t.calls, 2);

    t.stop();
    EXPECT_FALSE (t.isTimerRunning());
    tick();
    EXPECT_EQ (t.calls, 2);

    // A timer without an updater may be started and stopped harmlessly.
    Ticker orphan (nullptr);
    orphan.start();
    orphan.stop();
    EXPECT_FALSE (orphan.isTimerRunning());
}

TEST_F (PooledFixture, SimpleTimersStartAndStopFromCallbacksAndFromOtherThreads)
{
    struct Ticker : public PooledUIUpdater::SimpleTimer
    {
        using SimpleTimer::SimpleTimer;

        // Stopped before its members go: a tick on the message thread may be calling it.
        ~Ticker() override { stop(); }

        void timerCallback() override
        {
            ++calls;

            if (onTick)
                onTick();
        }

        std::function<void()> onTick;
        int calls = 0;
    };

    // The tick holds the timer lock while it calls: a callback that stops or starts timers,
    // itself included, must get through.
    Ticker a (&updater), b (&updater), c (&updater);
    // Timers are made running unless told otherwise, so c is stopped here to let a start it during
    // the tick.
    c.stop();
    a.onTick = [&] {
        b.stop();
        c.start();
    };
    c.onTick = [&] { c.stop(); };

    tick();
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (b.calls, 0) << "stopped before its turn";
    EXPECT_EQ (c.calls, 1) << "started during the tick, called in it";
    EXPECT_FALSE (b.isTimerRunning());
    EXPECT_FALSE (c.isTimerRunning());
    a.onTick = nullptr;

    // Stopped on another thread while its callback runs, stop returns once the callback ended.
    std::atomic<bool> inCallback { false }, callbackEnded { false }, endedWhenStopReturned { false };
    Ticker slow (&updater);
    // The 50 ms sleep is the window in which a stop that didn't wait would return with
    // callbackEnded still false.
    slow.onTick = [&] {
        inCallback = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        callbackEnded = true;
    };

    std::thread stopper ([&] {
        // Waits until the callback is running, so that stop can't return before the call has even
        // begun.
        while (! inCallback)
            std::this_thread::yield();

        slow.stop();
        // The flag is taken right when stop returns; read after the join it would prove nothing,
        // as the callback could have ended in between.
        endedWhenStopReturned = callbackEnded.load();
    });

    tick();
    stopper.join();
    EXPECT_TRUE (endedWhenStopReturned.load());
    EXPECT_FALSE (slow.isTimerRunning());

    // Timers made, started and deleted on another thread while the ticks run (made stopped,
    // started once whole).
    std::atomic<bool> quit { false };
    std::thread churn ([&] {
        while (! quit)
        {
            // Made stopped because a tick could otherwise call the virtual timerCallback while the
            // derived part is still being built.
            Ticker t (&updater, false);
            EXPECT_FALSE (t.isTimerRunning());
            t.start();
        }
    });

    for (int i = 0; i < 2000; ++i)
        tick();

    quit = true;
    churn.join();
    // One call from the first tick, one from the tick that ran slow and 2000 from the loop: a must
    // not miss a tick while other timers come and go.
    EXPECT_EQ (a.calls, 2002);
}

TEST_F (PooledFixture, FourThreadsPostingLoseNothing)
{
    constexpr int numThreads = 4, perThread = 500;
    std::vector<std::unique_ptr<SafeChangeBroadcaster>> broadcasters;
    std::vector<std::unique_ptr<CountingListener>> listeners;

    for (int i = 0; i < numThreads * perThread; ++i)
    {
        broadcasters.push_back (std::make_unique<SafeChangeBroadcaster>());
        listeners.push_back (std::make_unique<CountingListener>());
        broadcasters.back()->setPooledUpdater (&updater);
        broadcasters.back()->addChangeListener (listeners.back().get());
    }

    std::vector<std::thread> threads;

    // In rounds 0 and 1 a thread posts its own share, i % 4 == t; in round 2 all four post
    // everything. Each broadcaster is thus posted 2 + 4 = 6 times and still has to be delivered
    // exactly once.
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] {
            // Every thread posts every broadcaster of its share several times, so threads also
            // race on the same pending flags.
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < numThreads * perThread; ++i)
                    if (i % numThreads == t || round == 2)
                        broadcasters[(size_t) i]->postChange();
        });

    for (auto& t : threads)
        t.join();

    tick();

    for (size_t i = 0; i < listeners.size(); ++i)
        ASSERT_EQ (listeners[i]->calls, 1) << "broadcaster " << i;
}

TEST_F (PooledFixture, FullQueueDropsPostAndAllowsLaterPost)
{
    std::vector<std::unique_ptr<PooledUIUpdater::Broadcaster>> broadcasters;

    for (int i = 0; i < PooledUIUpdater::queueCapacity + 1; ++i)
    {
        broadcasters.push_back (std::make_unique<PooledUIUpdater::Broadcaster>());
        broadcasters.back()->setPooledUpdater (&updater);
        broadcasters.back()->postChange();
    }

    auto& last = *broadcasters.back();
    // A flag left set would make the broadcaster look queued with nothing in the queue to deliver
    // it.
    EXPECT_FALSE (last.isPending()) << "the post that found the queue full must not stay pending";

    CountingPooledListener listener;
    last.addPooledChangeListener (&listener);

    // Empties the queue. The dropped post is not made up for, so the listener's single call comes
    // from the post after this tick.
    tick();
    last.postChange();
    EXPECT_TRUE (last.isPending());
    tick();
    EXPECT_EQ (listener.calls, 1);
}

TEST_F (PooledFixture, PostingAfterFirstPostAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);
    b.postChange(); // creates the weak-reference holder
    tick();

    // The guard is made inside the thread, so what starting the thread allocates is not counted.
    std::thread audio ([&] {
        velmora::test::AllocationGuard guard;

        for (int i = 0; i < 100; ++i)
            b.postChange();

        EXPECT_EQ (guard.getNumAllocations(), 0);
        EXPECT_EQ (guard.getNumDeallocations(), 0);
    });
    audio.join();
    tick();
}

TEST_F (PooledFixture, TheFirstPostFromTheAudioThreadAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // A module's first change may well come from the audio thread (MIDI learn, automation).
    SafeChangeBroadcaster b;
    b.setPooledUpdater (&updater);

    std::thread audio ([&] {
        velmora::test::AllocationGuard guard;
        b.postChange();
        EXPECT_EQ (guard.getNumAllocations(), 0);
    });
    audio.join();
    tick();
}

TEST (LockFreeUpdater, RunsItsFunctionOnTheMessageThreadAfterAPost)
{
    // This updater is not stopped, so its own timer does the delivery once the loop is pumped.
    PooledUIUpdater updater;
    LockFreeUpdater lfu (&updater);
    bool ranOnMessageThread = false;
    int calls = 0;

    lfu.setFunction ([&] {
        ++calls;
        ranOnMessageThread = velmora::test::isMessageThread();
    });

    // Posted from another thread so that the place where the function runs can be told: run
    // directly by the post, it would record false.
    std::thread worker ([&] { lfu.postChange(); });
    worker.join();

    EXPECT_TRUE (pumpUntil ([&] { return calls > 0; }));
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (ranOnMessageThread);
}
