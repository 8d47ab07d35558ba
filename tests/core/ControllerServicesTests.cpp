/*
 * Tests services of the main controller: overlay messages, the lock-free dispatcher, tempo
 * listeners, the sample manager's deferred work, and preset loading. Several of them deliver
 * results later or on another thread, so the tests pump the message loop until a condition holds
 * or a time limit passes. Values shared between threads are atomics, and callbacks capture locals
 * by reference, so a test waits for outstanding work before those locals go. The threaded tests
 * repeat many rounds because the orderings they look for are rare.
 */
#include "core/controller/SampleManager.h"
#include "core/controller/TempoListener.h"
#include "core/controller/UserPresetHandler.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "support/FakeEngineServices.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"

#include <atomic>
#include <thread>

using namespace tovel;
using namespace velmora::test;

TEST (Overlay, CriticalStateIsFinal)
{
    TestMainController mc;

    struct Recorder : public OverlayMessageBroadcaster::Listener
    {
        void overlayStateChanged (int s, const juce::String& m) override
        {
            state = s;
            message = m;
        }
        int state = -1;
        juce::String message;
    } recorder;

    mc.addOverlayListener (&recorder);
    mc.postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, "broken");
    mc.postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "later");

    // The critical message is expected as state 8. Pumping for a while afterwards gives a
    // notification for the later message time to arrive, which would show up in the recorder.
    EXPECT_TRUE (pumpUntil ([&] { return recorder.state == 8; }));
    pumpFor (20);
    EXPECT_EQ (recorder.state, 8);
    EXPECT_EQ (recorder.message, "broken");
    EXPECT_EQ (mc.getOverlayState(), 8);
}

TEST (Overlay, CriticalStateStaysFinalWhenOtherThreadsPostAtTheSameTime)
{
    for (int round = 0; round < 2000; ++round)
    {
        OverlayMessageBroadcaster b;
        std::atomic<bool> go { false };
        std::thread other ([&] {
            // Both threads wait for the same flag, so the single critical post falls somewhere
            // among the 200 others. Whichever order results, the critical one must win: it
            // replaces an earlier information message and blocks a later one.
            while (! go.load())
                ;
            for (int i = 0; i < 200; ++i)
                b.postOverlayMessage (OverlayMessageBroadcaster::CustomInformation, "later");
        });

        go.store (true);
        b.postOverlayMessage (OverlayMessageBroadcaster::CustomErrorMessage, "broken");
        // Joined before the state is read, so no further post can change it.
        other.join();

        ASSERT_EQ (b.getOverlayState(), 8) << "round " << round;
        ASSERT_EQ (b.getOverlayMessage(), "broken") << "round " << round;
    }
}

TEST (Dispatcher, JobsWaitWhileTheEngineIsSuspended)
{
    TestMainController mc;
    auto& ksh = mc.getKillStateHandler();
    TestProcessor target (&mc, "target");

    // The kill state moves on only when a block is handled, so the test plays the audio callback
    // itself, step by step.
    ksh.handleKillState(); // first block: running
    const auto ticket = ksh.requestNewTicket();
    ksh.handleKillState(); // no voices: suspended at once
    ASSERT_EQ (ksh.getCurrentState(), MainController::KillStateHandler::State::Suspended);

    int calls = 0;
    // False means the job was queued instead of run. The timer callback is called by hand and must
    // leave the job in the queue as long as the engine is suspended.
    EXPECT_FALSE (mc.getLockFreeDispatcher().callOrQueue (&target, [&] (Dispatchable*) {
        ++calls;
        return SafeFunctionCall::OK;
    }));

    mc.getLockFreeDispatcher().timerCallback();
    EXPECT_EQ (calls, 0);

    // Giving the ticket back isn't enough by itself; the next handled block resumes the engine,
    // and then the timer runs the job exactly once.
    ksh.invalidateTicket (ticket);
    ksh.handleKillState();
    mc.getLockFreeDispatcher().timerCallback();
    EXPECT_EQ (calls, 1);
}

TEST (Tempo, ListenersHearTheCurrentTempoAtOnceAndOnlyChanges)
{
    TestMainController mc;
    EXPECT_EQ (mc.getCurrentBpm(), 120.0);

    struct Recorder : public TempoListener
    {
        void tempoChanged (double t) override { tempos.push_back (t); }
        std::vector<double> tempos;
    } recorder;

    // Adding the listener reports 120 at once. The update to the same tempo is silent, 90 is
    // reported once, and 100 comes after the removal, which leaves 120 and 90.
    mc.addTempoListener (&recorder);
    mc.updateTempo (120.0);
    mc.updateTempo (90.0);
    mc.updateTempo (90.0);
    mc.removeTempoListener (&recorder);
    mc.updateTempo (100.0);

    EXPECT_EQ (recorder.tempos, (std::vector<double> { 120.0, 90.0 }));
}

TEST (SampleManager, DiskModeAndPreloadListeners)
{
    TestMainController mc;
    auto& sm = mc.getSampleManager();

    EXPECT_FALSE (sm.isHardDiskMode());
    sm.setDiskMode (1);
    EXPECT_TRUE (sm.isHardDiskMode());
    EXPECT_TRUE (mc.isAllNotesOffPending());
    sm.setDiskMode (1);
    EXPECT_TRUE (sm.isHardDiskMode());
    sm.setDiskMode (0);
    EXPECT_FALSE (sm.isHardDiskMode());

    struct Listener : public MainController::SampleManager::PreloadListener
    {
        void preloadStateChanged (bool p) override { states.push_back (p); }
        std::vector<bool> states;
    };

    auto listener = std::make_unique<Listener>();
    sm.addPreloadListener (listener.get());

    TestProcessor target (&mc, "p");
    std::atomic<bool> ran { false };
    EXPECT_FALSE (sm.hasPreloadFinishedOnce());
    // A value other than zero is set first, so the check at the end can tell that the finished job
    // has reset it.
    sm.setPreloadProgress (0.5);
    sm.addDeferredFunction (&target, [&] (Processor*) {
        ran = true;
        return SafeFunctionCall::OK;
    });

    // The function sets its flag while the preload is still going on, so the flag alone isn't
    // enough: the last state the listener heard must also be false.
    EXPECT_TRUE (pumpUntil ([&] { return ran.load() && ! sm.isPreloading() && ! listener->states.empty() && ! listener->states.back(); }, 3000));
    EXPECT_TRUE (sm.hasPreloadFinishedOnce());
    EXPECT_EQ (sm.getPreloadProgress(), 0.0) << "the ended preload job sets the progress back";
    listener.reset(); // removes itself
}

TEST (SampleManager, WorkDeferredJustAsTheLoadingThreadFinishesRunsAndCountsAsPending)
{
    // Each function is deferred the moment the one before has run, so it arrives while the
    // loading thread decides it has nothing left: it was left waiting, unrun and reported as not
    // pending, until some later work came.
    TestMainController mc;
    auto& sm = mc.getSampleManager();
    TestProcessor target (&mc, "p");
    std::atomic<int> ran { 0 };
    int lost = 0, unreported = 0, notPreloading = 0;

    // One function is deferred per round, so ran <= round means this round's function hasn't run
    // yet. In round 0 the counter is 0 before it runs and 1 afterwards.
    for (int round = 0; round < 4000 && lost == 0; ++round)
    {
        sm.addDeferredFunction (&target, [&] (Processor*) {
            ++ran;
            return SafeFunctionCall::OK;
        });

        // The manager is asked first and the counter read second. If the function runs between the
        // two, the counter has already moved on and nothing is counted by mistake.
        if (! sm.hasPendingFunctions() && ran.load() <= round)
            ++unreported;

        if (! sm.isPreloading() && ran.load() <= round)
            ++notPreloading;

        const auto deadline = juce::Time::getMillisecondCounter() + 2000;

        // The spin length changes with the round, from 0 to 300 turns, to shift the moment of the
        // next deferral against the loading thread. The signal fence keeps the compiler from
        // removing the empty loop.
        while (ran.load() <= round && juce::Time::getMillisecondCounter() < deadline)
            for (int spin = 0; spin < (round % 7) * 50; ++spin)
                std::atomic_signal_fence (std::memory_order_seq_cst);

        lost += ran.load() <= round ? 1 : 0;
    }

    EXPECT_EQ (lost, 0) << "deferred work never ran";
    EXPECT_EQ (unreported, 0) << "work waiting to run was reported as not pending";
    EXPECT_EQ (notPreloading, 0) << "work waiting to run was reported as a finished preload";
    // Lets the loading thread come to rest before the counter and the target it refers to are
    // destroyed.
    EXPECT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading(); }, 3000));
}

TEST (SampleManager, ThreadsDeferringAtOnceForAFreshModuleLoseNothingAndSayItWaits)
{
    // The message thread, a script-like thread and a third producer defer for a module none of
    // them has referred to yet, all at the moment the loading thread ends its last run; some of
    // the work defers once more from the loading thread, some of it cancels the rest of its run.
    TestMainController mc;
    auto& sm = mc.getSampleManager();
    constexpr int numProducers = 3, numRounds = 150;
    std::atomic<int> ran { 0 }, nestedRan { 0 }, unreported { 0 }, notPreloading { 0 };

    for (int round = 0; round < numRounds; ++round)
    {
        // A new processor each round, so the manager meets it for the first time while three
        // threads defer for it at once.
        auto target = std::make_unique<TestProcessor> (&mc, "p" + juce::String (round));
        std::atomic<int> ready { 0 }, ranThisRound { 0 };
        std::vector<std::thread> producers;

        for (int i = 0; i < numProducers; ++i)
        {
            producers.emplace_back ([&, i] {
                std::atomic<bool> mine { false };
                ++ready;

                // A start barrier: no producer defers before the three of them are running.
                while (ready.load() < numProducers)
                    std::this_thread::yield();

                // The loop index is captured by value because the function may run after the loop
                // has moved on. The flag is a local of the producer, which therefore waits for it
                // before returning.
                sm.addDeferredFunction (target.get(), [&, i] (Processor* p) {
                    if (i == 0)
                    {
                        sm.addDeferredFunction (p, [&] (Processor*) {
                            ++nestedRan;
                            return SafeFunctionCall::OK;
                        });
                    }

                    // Counted before the flag its producer waits for, which ends the round.
                    ++ranThisRound;
                    mine = true;
                    // Producer 1 cancels, yet the functions of the other two must still run; the
                    // count of three after the join depends on it.
                    return i == 1 ? SafeFunctionCall::cancelled : SafeFunctionCall::OK;
                });

                // The state first: the work may run between the two looks.
                if (! sm.hasPendingFunctions() && ! mine.load())
                    ++unreported;

                if (! sm.isPreloading() && ! mine.load())
                    ++notPreloading;

                const auto deadline = juce::Time::getMillisecondCounter() + 3000;

                // Sleeps rather than spins: spinning producers starved the lower-priority
                // loading thread on a loaded machine.
                while (! mine.load() && juce::Time::getMillisecondCounter() < deadline)
                    juce::Thread::sleep (1);
            });
        }

        for (auto& t : producers)
            t.join();

        ran += ranThisRound.load();
        ASSERT_EQ (ranThisRound.load(), numProducers) << "deferred work never ran (round " << round << ")";
        // The nested function runs once per round, so its counter must reach round + 1. Waiting
        // for it here also keeps the target alive until no work refers to it.
        ASSERT_TRUE (pumpUntil ([&] { return nestedRan.load() == round + 1 && ! sm.hasPendingFunctions() && ! sm.isPreloading(); }, 3000))
            << "round " << round << ": nested " << nestedRan.load() << ", pending " << sm.hasPendingFunctions();
    }

    EXPECT_EQ (ran.load(), numProducers * numRounds);
    EXPECT_EQ (unreported.load(), 0) << "work waiting to run was reported as not pending";
    EXPECT_EQ (notPreloading.load(), 0) << "work waiting to run was reported as a finished preload";
}

TEST (SampleManager, AModuleDeletedWhileItsDeferredWorkRunsWaitsForThatWork)
{
    // A soft bypass (or other work) is deferred to the loading thread for a sound generator or a
    // container of them; the module, removed, is deleted on the message thread while that work
    // runs: the work went on with a deleted generator, or with a container that had already
    // dropped its children.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<Processor> (MainController*)> make;
        std::function<int (Processor*)> probe;
        int expected;
    };

    const Case cases[] = {
        { "sound generator", [] (MainController* mc) { return std::make_unique<TestSynth> (mc, 2); },
          [] (Processor* p) { return static_cast<ModulatorSynth*> (p)->getNumVoices(); }, 2 },
        { "container",
          [] (MainController* mc) {
              auto group = std::make_unique<ModulatorSynthChain> (mc, "group", 8);
              group->getHandler()->add (new TestSynth (mc, 2, "a"), nullptr);
              group->getHandler()->add (new TestSynth (mc, 2, "b"), nullptr);
              return group;
          },
          [] (Processor* p) { return static_cast<ModulatorSynthChain*> (p)->getHandler()->getNumProcessors(); }, 2 },
    };

    TestMainController mc;
    auto& sm = mc.getSampleManager();

    for (const auto& c : cases)
    {
        auto module = c.make (&mc);
        juce::WaitableEvent started, deleting;
        // Stays at -1 until the probe has run, so a destructor that returns too early can't pass
        // for a correct result.
        std::atomic<int> seen { -1 };

        sm.addDeferredFunction (module.get(), [&] (Processor* p) {
            started.signal();
            // The wait has a time limit, so the loading thread goes on even if the test never
            // signals.
            deleting.wait (2000);
            juce::Thread::sleep (50); // an unguarded destructor has finished by now
            seen = c.probe (p);
            return SafeFunctionCall::OK;
        });

        ASSERT_TRUE (started.wait (5000)) << c.name;
        deleting.signal();
        // The destructor must block until the deferred function has returned. That is why the
        // probed value can be read directly after it: two voices for the generator, two children
        // for the container.
        module.reset();
        EXPECT_EQ (seen.load(), c.expected) << "the deferred work ran on a deleted " << c.name;
        EXPECT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading(); }, 3000)) << c.name;
    }
}

TEST (UserPreset, RestoreResetsMissingMpeDataAndKeepsMissingAutomation)
{
    TestMainController mc;
    auto& automation = mc.installService (std::make_unique<FakeMidiAutomationService>());
    automation.mpeEnabled = true;

    juce::ValueTree learned ("MidiAutomation");
    // A learned controller entry gives the table content that an accidental reset would visibly
    // remove.
    juce::ValueTree entry ("Controller");
    entry.setProperty ("Controller", 7, nullptr);
    learned.addChild (entry, -1, nullptr);
    automation.restoreFromValueTree (learned);

    std::atomic<bool> done { false };

    struct Listener : public MainController::UserPresetHandler::Listener
    {
        explicit Listener (std::atomic<bool>& d) : done (d) {}
        void onPresetLoaded (const juce::File&) override { done = true; }
        std::atomic<bool>& done;
    } listener (done);

    mc.getUserPresetHandler().addListener (&listener);
    // The preset has no children at all, so both the MPE data and the automation table are missing
    // from it. Loading finishes later, which is why the test waits for the listener before
    // checking either.
    mc.getUserPresetHandler().loadUserPreset (juce::ValueTree ("Preset"));

    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }));
    EXPECT_FALSE (automation.mpeEnabled) << "no MPEData child resets the MPE data";
    EXPECT_TRUE (automation.automation.isEquivalentTo (learned)) << "no MidiAutomation child leaves the table alone";
}
