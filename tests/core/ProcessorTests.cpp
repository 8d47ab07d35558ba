/*
 * Checks how modules save and restore their state, report changes, get walked as a tree and are
 * deleted. Most tests build small trees of TestProcessor and TestChain on the fixture's
 * controller, act on them, and then pump the message loop until the asynchronous result shows.
 * Listeners write into a shared log, so the order of calls can be compared as a list of strings.
 * Where a test expects that nothing more happens, it pumps for a short fixed time before it looks,
 * as an immediate check would pass even if a late message were on its way.
 */
#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/controller/ProcessorChangeHandler.h"
#include "core/processors/ProcessorIterator.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "support/LogCapture.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"
#include "support/XmlFixtures.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// The controller is a fixture member, so it outlives the processors that a test body creates as
// locals and that hold a pointer to it.
struct ProcessorFixture : public ::testing::Test
{
    TestMainController mc;

    // Builds the saved form of one module by hand. Gain comes back as attribute 0 after a restore,
    // which is how the tests tell which tree a module was restored from.
    juce::ValueTree childTree (const juce::Identifier& type, const juce::String& id, float gain = 0.0f)
    {
        juce::ValueTree v ("Processor");
        v.setProperty ("Type", type.toString(), nullptr);
        v.setProperty ("ID", id, nullptr);
        v.setProperty ("Bypassed", false, nullptr);
        v.setProperty ("Gain", gain, nullptr);
        v.addChild (juce::ValueTree ("ChildProcessors"), -1, nullptr);
        return v;
    }

    // The chain is saved as bypassed, so a restore that drops the chain's own state is noticed.
    // Index -1 appends, which keeps the children in the order of the list.
    juce::ValueTree chainTree (std::initializer_list<juce::ValueTree> children)
    {
        juce::ValueTree v ("Processor");
        v.setProperty ("Type", "TestChain", nullptr);
        v.setProperty ("ID", "chain", nullptr);
        v.setProperty ("Bypassed", true, nullptr);
        juce::ValueTree c ("ChildProcessors");

        for (const auto& child : children)
            c.addChild (child, -1, nullptr);

        v.addChild (c, -1, nullptr);
        return v;
    }

    static juce::StringArray childIds (TestChain& chain)
    {
        juce::StringArray ids;

        for (auto* p : chain.children)
            ids.add (p->getId());

        return ids;
    }
};

// Holds the log by reference, so several listeners can write into one array and their relative
// order is kept. The array has to outlive the listener.
struct RecordingDeleteListener : public Processor::DeleteListener
{
    RecordingDeleteListener (juce::StringArray& log, const juce::String& n) : events (log), name (n) {}

    void onProcessorDeleted (Processor* p) override { events.add (name + " deleted " + p->getId()); }
    void onRebuildRequested (bool) override { events.add (name + " rebuild"); }

    juce::StringArray& events;
    juce::String name;
};
} // namespace

TEST_F (ProcessorFixture, ExportsTheModuleStateTree)
{
    TestProcessor p (&mc, "gain1");
    p.setBypassed (true);
    const auto v = p.exportAsValueTree();

    auto expected = parseXmlOrFail (R"(<Processor Type="TestProcessor" ID="gain1" Bypassed="1" Gain="0.0" Delay="0.0" Width="0.0">
                                          <EditorStates BodyShown="1" Visible="1" Solo="0"/>
                                          <ChildProcessors/>
                                        </Processor>)");
    ASSERT_NE (expected, nullptr);
    EXPECT_TRUE (xmlEquivalent (*expected, *v.createXml()));

    // Positions are pinned as well as content: Type, ID and Bypassed take indices 0 to 2, and
    // EditorStates is the first child. Folded must be absent rather than written as 0.
    EXPECT_EQ (v.getPropertyName (0).toString(), "Type");
    EXPECT_EQ (v.getPropertyName (1).toString(), "ID");
    EXPECT_EQ (v.getPropertyName (2).toString(), "Bypassed");
    EXPECT_EQ (v.getChild (0).getType().toString(), "EditorStates");
    EXPECT_FALSE (v.getChild (0).hasProperty ("Folded"));
}

TEST_F (ProcessorFixture, ChainRestoresItsChildrenInTreeOrder)
{
    TestChain chain (&mc, "chain");
    // This child is there before the restore and must be gone afterwards: a restore replaces the
    // children and does not append to them.
    chain.handler.add (new TestProcessor (&mc, "old"), nullptr);

    chain.restoreFromValueTree (chainTree ({ childTree (TestProcessor::typeId, "a", 0.1f),
                                             childTree (TestProcessor::typeId, "b", 0.2f),
                                             childTree (TestProcessor::typeId, "c", 0.3f) }));

    EXPECT_EQ (childIds (chain), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_TRUE (chain.isBypassed());
    EXPECT_FLOAT_EQ (chain.children[1]->getAttribute (0), 0.2f);
    EXPECT_EQ (chain.children[2]->getParentProcessor (false), &chain);

    // The export of the restored chain restores to the same tree.
    TestChain copy (&mc, "chain");
    // The copy is created with the same id, so the two exports can be compared as whole trees.
    copy.restoreFromValueTree (chain.exportAsValueTree());
    EXPECT_TRUE (treesEquivalent (chain.exportAsValueTree(), copy.exportAsValueTree()));
}

TEST_F (ProcessorFixture, UnknownChildTypesAreReportedAndTheRestStillRestores)
{
    TestChain chain (&mc, "chain");
    // The capture has to exist before the restore, or the message about the skipped module would
    // not be in it.
    ScopedLogCapture log;

    chain.restoreFromValueTree (chainTree ({ childTree (TestProcessor::typeId, "a", 0.1f),
                                             childTree ("NoSuchModule", "ghost"),
                                             childTree (TestProcessor::typeId, "c", 0.3f) }));

    // The ghost leaves no gap: c is the third tree but becomes child 1, and it must still receive
    // its own gain of 0.3 and not the state of the tree at index 1.
    EXPECT_EQ (childIds (chain), juce::StringArray ({ "a", "c" }));
    EXPECT_FLOAT_EQ (chain.children[0]->getAttribute (0), 0.1f);
    EXPECT_FLOAT_EQ (chain.children[1]->getAttribute (0), 0.3f);
    EXPECT_TRUE (log.lines.contains ("The Processor (NoSuchModule) ghostcould not be generated. Skipping!"));

    // A child tree of another type creates nothing; the modules still get their state.
    auto withForeignChild = chainTree ({ childTree (TestProcessor::typeId, "x", 0.7f) });
    // Inserted at index 0, the foreign tree pushes x to tree index 1 while x becomes module 0.
    // Matching state to modules by position would miss the 0.7.
    withForeignChild.getChildWithName ("ChildProcessors").addChild (juce::ValueTree ("Whatever"), 0, nullptr);
    chain.restoreFromValueTree (withForeignChild);
    EXPECT_EQ (childIds (chain), juce::StringArray ({ "x" }));
    EXPECT_FLOAT_EQ (chain.children[0]->getAttribute (0), 0.7f);
}

// State is found by ID and not by position. Both modules look for "twin" and stop at the first
// tree, so both read 0.25 and the 0.75 is not used. Separate states need separate IDs.
TEST_F (ProcessorFixture, ChildrenWithTheSameIdRestoreFromTheFirstTree)
{
    TestChain chain (&mc, "chain");
    chain.restoreFromValueTree (chainTree ({ childTree (TestProcessor::typeId, "twin", 0.25f),
                                             childTree (TestProcessor::typeId, "twin", 0.75f) }));

    ASSERT_EQ (chain.children.size(), 2);
    EXPECT_FLOAT_EQ (chain.children[0]->getAttribute (0), 0.25f);
    EXPECT_FLOAT_EQ (chain.children[1]->getAttribute (0), 0.25f);
}

TEST_F (ProcessorFixture, AttributesAndNotifications)
{
    TestProcessor p (&mc, "p");

    struct Counter : public SafeChangeListener
    {
        void changeListenerCallback (SafeChangeBroadcaster*) override { ++calls; }
        int calls = 0;
    } counter;

    p.addChangeListener (&counter);

    p.setAttribute (1, 0.5f, juce::dontSendNotification);
    // Gives a wrongly sent notification time to arrive, so the zero count below means something.
    pumpFor (20);
    EXPECT_FLOAT_EQ (p.getAttribute (1), 0.5f);
    EXPECT_EQ (counter.calls, 0);

    // The change message is delivered asynchronously, so the count is reached only while the
    // message loop is pumped.
    p.setAttribute (2, 0.25f, juce::sendNotification);
    EXPECT_TRUE (pumpUntil ([&] { return counter.calls == 1; }));

    EXPECT_EQ (p.getNumAttributes(), 3);
    EXPECT_EQ (p.getParameterId (1).toString(), "Delay");
    // With three attributes the valid indices are 0 to 2. One past the end and one below the start
    // both give a null identifier.
    EXPECT_TRUE (p.getParameterId (3).isNull());
    EXPECT_TRUE (p.getParameterId (-1).isNull());
    EXPECT_EQ (p.getName(), "TestProcessor");
    EXPECT_EQ (p.getColour(), juce::Colour (0xff808080));
}

TEST_F (ProcessorFixture, BypassTellsListenersAndTheChangeHandler)
{
    TestProcessor p (&mc, "p");

    struct BypassRecorder : public Processor::BypassListener
    {
        void onBypassChanged (Processor*, bool b) override { states.push_back (b); }
        std::vector<bool> states;
    } bypassRecorder;

    struct TreeRecorder : public MainController::ProcessorChangeHandler::Listener
    {
        void processorTreeChanged (Processor* changed, MainController::ProcessorChangeHandler::EventType t) override
        {
            last = changed;
            type = t;
        }

        Processor* last = nullptr;
        MainController::ProcessorChangeHandler::EventType type {};
    } treeRecorder;

    p.addBypassListener (&bypassRecorder);
    mc.getProcessorChangeHandler().addProcessorChangeListener (&treeRecorder);

    p.getDisplayValues().outL = 0.5f;
    p.setBypassed (true, juce::sendNotification);
    p.setBypassed (false, juce::dontSendNotification);

    // No pumping comes before this check, so bypass listeners are called directly inside
    // setBypassed. They get the second change too, although it was made with dontSendNotification.
    // The tree listener below is told later, through the message loop.
    EXPECT_EQ (bypassRecorder.states, (std::vector<bool> { true, false }));
    EXPECT_EQ (p.getDisplayValues().outL, 0.0f);
    EXPECT_TRUE (pumpUntil ([&] { return treeRecorder.last == &p; }));
    EXPECT_EQ (treeRecorder.type, MainController::ProcessorChangeHandler::EventType::ProcessorBypassed);

    // A processor deleted while its change is pending is not handed to anyone.
    treeRecorder.last = nullptr;
    // The notification is queued and the processor destroyed before the loop runs again, so the
    // queued entry refers to an object that no longer exists by the time it is handled.
    auto doomed = std::make_unique<TestProcessor> (&mc, "doomed");
    doomed->setBypassed (true, juce::sendNotification);
    doomed.reset();
    pumpFor (30);
    EXPECT_EQ (treeRecorder.last, nullptr);
}

TEST_F (ProcessorFixture, RebuildMessagesAreFoldedIntoOneJob)
{
    TestChain chain (&mc, "chain");
    auto* child = new TestProcessor (&mc, "child");
    chain.handler.add (child, nullptr);

    juce::StringArray events;
    RecordingDeleteListener listener (events, "chain"), other (events, "other");
    chain.addDeleteListener (&listener);
    chain.addDeleteListener (&other);

    // The messages come from another thread, and this one does not pump until the join. No job can
    // run in between, so the three requests are sure to be pending together.
    std::thread worker ([&] {
        chain.sendRebuildMessage();
        chain.sendRebuildMessage();
        child->sendRebuildMessage(); // an ancestor is pending: folded into its job
    });
    worker.join();

    EXPECT_TRUE (chain.isRebuildPending());
    // The child's own request was folded into the chain's job, yet the child still counts as
    // pending until that job has run.
    EXPECT_TRUE (child->isRebuildPending());
    EXPECT_TRUE (pumpUntil ([&] { return ! chain.isRebuildPending(); }));
    // A second job would show up in this time and add further lines to the log.
    pumpFor (40);
    EXPECT_EQ (events, juce::StringArray ({ "chain rebuild", "other rebuild" }));
}

TEST_F (ProcessorFixture, AListenerThatLeavesDuringItsRebuildNoticeCostsTheOthersNothing)
{
    TestChain chain (&mc, "chain");
    juce::StringArray events;

    // A panel that rebuilds itself stops listening, as a panel destroyed by the rebuild does.
    struct LeavingListener : public RecordingDeleteListener
    {
        LeavingListener (juce::StringArray& log, Processor& p) : RecordingDeleteListener (log, "L1"), processor (p) {}

        // Records first and leaves afterwards, while the notice is still going round. Once L1's
        // entry is gone, L2 moves into its place, so a plain forward loop by index would step over
        // L2.
        void onRebuildRequested (bool f) override
        {
            RecordingDeleteListener::onRebuildRequested (f);
            processor.removeDeleteListener (this);
        }

        Processor& processor;
    };

    LeavingListener l1 (events, chain);
    RecordingDeleteListener l2 (events, "L2"), l3 (events, "L3");
    chain.addDeleteListener (&l1);
    chain.addDeleteListener (&l2);
    chain.addDeleteListener (&l3);

    chain.sendRebuildMessage();
    EXPECT_TRUE (pumpUntil ([&] { return ! chain.isRebuildPending(); }));
    pumpFor (40);
    EXPECT_EQ (events, juce::StringArray ({ "L1 rebuild", "L2 rebuild", "L3 rebuild" }));
}

// Stresses the pending flags with two posting threads while the message thread keeps running jobs.
// A flag that stayed set would make a module fold its later requests into a job that does not
// exist, and its listeners would hear nothing more.
TEST_F (ProcessorFixture, RebuildsFromTheScriptingAndLoadingThreadsDuringJobsLeaveNoFlagSet)
{
    TestChain chain (&mc, "chain");
    auto* inner = new TestChain (&mc, "inner");
    auto* leaf = new TestProcessor (&mc, "leaf");
    inner->handler.add (leaf, nullptr);
    chain.handler.add (inner, nullptr);
    Processor* const modules[] = { &chain, inner, leaf };

    struct CountingListener : public Processor::DeleteListener
    {
        void onProcessorDeleted (Processor*) override {}
        void onRebuildRequested (bool) override { ++notices; }
        int notices = 0; // message thread only
    };

    CountingListener listeners[3];

    for (int i = 0; i < 3; ++i)
        modules[i]->addDeleteListener (&listeners[i]);

    // Each thread posts from every module in turn while the message thread runs the jobs.
    std::atomic<int> running { 2 };
    // Each thread sends 600 messages, 200 per module. The offset lets them start at different
    // modules: one goes chain, inner, leaf, the other inner, leaf, chain. Every fourth round
    // sleeps 300 microseconds, 150 times in all, which spreads the posts over at least 45 ms so
    // that jobs can run among them.
    const auto poster = [&] (int offset) {
        for (int i = 0; i < 600; ++i)
        {
            modules[(i + offset) % 3]->sendRebuildMessage (i % 2 == 0);

            if (i % 4 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (300));
        }

        --running;
    };

    std::thread scripting (poster, 0), loading (poster, 1);
    // The message thread has to pump while the posters run, or the jobs would not overlap with the
    // posts. Joining first would turn this into a test of one large batch.
    EXPECT_TRUE (pumpUntil ([&] { return running.load() == 0; }, 20000));
    scripting.join();
    loading.join();

    EXPECT_TRUE (pumpUntil ([&] { return ! leaf->isRebuildPending(); }));
    pumpFor (40);

    for (auto* m : modules)
        EXPECT_FALSE (m->isRebuildPending()) << m->getId();

    // No flag was left behind to swallow later messages: each module's next one reaches its
    // own listeners.
    for (int i = 3; --i >= 0;)
    {
        const auto before = listeners[i].notices;
        modules[i]->sendRebuildMessage();
        EXPECT_TRUE (pumpUntil ([&] { return listeners[i].notices == before + 1; })) << modules[i]->getId();
    }

    // The loop above accounts for one notice, so a count above 1 needs at least one from the
    // threads.
    EXPECT_GT (listeners[0].notices, 1) << "the threads' messages reached the top listener too";
}

TEST_F (ProcessorFixture, DeletionTellsTheLiveListenersLastFirstThenRebuildsTheParent)
{
    TestChain chain (&mc, "chain");
    auto* child = new TestProcessor (&mc, "child");
    chain.handler.add (child, nullptr);

    juce::StringArray events;
    RecordingDeleteListener l1 (events, "L1"), l3 (events, "L3"), parent (events, "parent");
    auto l2 = std::make_unique<RecordingDeleteListener> (events, "L2");
    child->addDeleteListener (&l1);
    child->addDeleteListener (l2.get());
    child->addDeleteListener (&l3);
    chain.addDeleteListener (&parent);

    // The weak reference turns null once the child is destroyed, which lets the test wait for the
    // deletion without touching a dangling pointer.
    juce::WeakReference<Processor> watch (child);
    // With false the child is taken out of the chain but not destroyed. It has no owner until
    // removeAsync takes it over below.
    chain.handler.remove (child, false);

    // Destroyed before the job runs: skipped, and the others are still told.
    l2.reset();
    mc.getGlobalAsyncModuleHandler().removeAsync (child, {});

    EXPECT_TRUE (pumpUntil ([&] { return watch.get() == nullptr && ! chain.isRebuildPending(); }));
    pumpFor (40);
    // The order is the reverse of registration with L2 left out, and the parent's rebuild comes
    // after the child's listeners were told.
    EXPECT_EQ (events, juce::StringArray ({ "L3 deleted child", "L1 deleted child", "parent rebuild" }));
}

namespace
{
/** A module whose child slots may be empty. */
struct SlotModule : public TestProcessor
{
    SlotModule (MainController* mc, const juce::String& id) : TestProcessor (mc, id) {}

    // The slots hold plain pointers to modules owned elsewhere, and an entry may be null. Callers
    // keep i below getNumChildProcessors.
    Processor* getChildProcessor (int i) override { return slots[(size_t) i]; }
    const Processor* getChildProcessor (int i) const override { return slots[(size_t) i]; }
    int getNumChildProcessors() const override { return (int) slots.size(); }

    std::vector<Processor*> slots;
};

/** A module of its own class, for the typed walks. */
struct MarkedModule : public SlotModule
{
    using SlotModule::SlotModule;
};

// Collects the ids in the order the iterator yields them; a null from getNext ends the walk.
template <class T>
juce::StringArray walk (Processor* root)
{
    juce::StringArray ids;
    ProcessorIterator<T> iter (root);

    while (auto* p = iter.getNext())
        ids.add (p->getId());

    return ids;
}
} // namespace

TEST_F (ProcessorFixture, TreeWalksArePreOrderSkipEmptySlotsAndLookBelowOtherClasses)
{
    // R(A(B), empty, C), with B and C of the marked class.
    SlotModule r (&mc, "R"), a (&mc, "A");
    MarkedModule b (&mc, "B"), c (&mc, "C");
    a.slots = { &b };
    r.slots = { &a, nullptr, &c };

    EXPECT_EQ (walk<Processor> (&r), juce::StringArray ({ "R", "A", "B", "C" }));
    EXPECT_EQ (walk<MarkedModule> (&r), juce::StringArray ({ "B", "C" })) << "B is found below A, which is not of the class";
    EXPECT_EQ (walk<MarkedModule> (&a), juce::StringArray ({ "B" }));
    // The depths follow the same order: R is 0, A is 1, B below it is 2, and C is back at 1. The
    // empty slot adds no entry.
    EXPECT_EQ (ProcessorIterator<Processor> (&r).getDepths(), juce::Array<int> ({ 0, 1, 2, 1 }));
}

TEST_F (ProcessorFixture, AsynchronousDeletionTellsListenersInReverseOrder)
{
    TestChain chain (&mc, "chain");
    auto* child = new TestProcessor (&mc, "child");
    chain.handler.add (child, nullptr);

    juce::StringArray events;
    RecordingDeleteListener first (events, "first"), second (events, "second");
    child->addDeleteListener (&first);
    child->addDeleteListener (&second);
    // Adding the same listener again must not change its place. Kept as a second entry it would be
    // told first, as the last one registered, but the log has to begin with "second".
    child->addDeleteListener (&first);

    juce::WeakReference<Processor> watch (child);
    // Emptying the handler and destroying the modules are two steps: the count is 0 on return,
    // while the child lives on until the message loop runs the deletion.
    chain.handler.clearAsync (nullptr);
    EXPECT_EQ (chain.handler.getNumProcessors(), 0) << "the handler is empty at once";

    EXPECT_TRUE (pumpUntil ([&] { return watch.get() == nullptr; }));
    ASSERT_GE (events.size(), 2);
    EXPECT_EQ (events[0], "second deleted child");
    EXPECT_EQ (events[1], "first deleted child");
}

TEST_F (ProcessorFixture, ParentsLiveFlagsAndIteration)
{
    TestChain root (&mc, "root");
    auto* inner = new TestChain (&mc, "inner");
    auto* leaf = new TestProcessor (&mc, "leaf");
    inner->handler.add (leaf, nullptr);
    root.handler.add (new TestProcessor (&mc, "first"), nullptr);
    root.handler.add (inner, nullptr);

    EXPECT_EQ (leaf->getParentProcessor (false), inner);
    EXPECT_EQ (static_cast<Processor*> (inner)->getParentProcessor (false), &root);

    // Set on the root alone, the flag has to reach the leaf two levels further down.
    root.setLive (true);
    EXPECT_TRUE (leaf->isLive());

    EXPECT_EQ (findProcessorWithId (&root, "leaf"), leaf);
    EXPECT_EQ (findProcessorWithId (&root, "nope"), nullptr);

    ProcessorIterator<Processor> all (&root);
    // The root counts as well: root, first, inner and leaf.
    EXPECT_EQ (all.getNumProcessors(), 4);
    EXPECT_EQ (all.getNext(), &root);
    EXPECT_EQ (all.getNext()->getId(), "first");

    // A collected processor that is deleted before it is reached is skipped.
    ProcessorIterator<TestProcessor> leaves (&root);
    inner->handler.remove (leaf, true);
    EXPECT_EQ (leaves.getNext()->getId(), "first");
    EXPECT_EQ (leaves.getNext(), nullptr);
}

TEST_F (ProcessorFixture, EditorStatesAndIds)
{
    TestProcessor p (&mc, "p");
    EXPECT_FALSE (p.getEditorState (Processor::Folded));
    EXPECT_TRUE (p.getEditorState (Processor::BodyShown));
    p.setEditorState (Processor::Folded, true);
    EXPECT_TRUE (p.getEditorState (Processor::Folded));
    // An index for which no state was set reads as false.
    EXPECT_FALSE (p.getEditorState (17));

    p.assignId ("renamed");
    EXPECT_EQ (p.getId(), "renamed");
    EXPECT_EQ (p.getIDAsIdentifier().toString(), "renamed");
}

#include "core/processors/ProcessorState.h"

TEST_F (ProcessorFixture, StateTextRoundTripsAndKeepsTheModuleId)
{
    TestProcessor source (&mc, "source");
    source.setAttribute (0, 0.6f, juce::dontSendNotification);
    const auto text = exportProcessorState (&source, false, false);
    EXPECT_TRUE (text.isNotEmpty());
    // With the last argument true the export yields no text.
    EXPECT_TRUE (exportProcessorState (&source, false, true).isEmpty());

    TestProcessor target (&mc, "target");
    restoreProcessorState (&target, text, false);
    EXPECT_FLOAT_EQ (target.getAttribute (0), 0.6f);
    // The text was taken from "source", but a restore brings over the attribute values and leaves
    // the target's own id.
    EXPECT_EQ (target.getId(), "target");

    restoreProcessorState (&target, "garbage", false);
    EXPECT_FLOAT_EQ (target.getAttribute (0), 0.6f) << "text that does not decode changes nothing";
}

TEST_F (ProcessorFixture, ARemovedTreeIsMarkedWholeBeforeItsDeletionIsHandedOn)
{
    TestChain root (&mc, "root");
    auto* sibling = new TestProcessor (&mc, "sibling");
    auto* removed = new TestChain (&mc, "removed");
    auto* leaf = new TestProcessor (&mc, "leaf");
    auto* deep = new TestChain (&mc, "deep");
    auto* deepLeaf = new TestProcessor (&mc, "deepLeaf");
    deep->handler.add (deepLeaf, nullptr);
    removed->handler.add (leaf, nullptr);
    removed->handler.add (deep, nullptr);
    root.handler.add (sibling, nullptr);
    root.handler.add (removed, nullptr);

    // The tree is root(sibling, removed(leaf, deep(deepLeaf))). The lists hold plain pointers, so
    // they may be followed only until the deletion job has destroyed the modules.
    const std::vector<Processor*> tree { removed, leaf, deep, deepLeaf };
    const std::vector<Processor*> others { &root, sibling };

    // Read when the deletion job tells the removed module's listeners, before anything goes.
    struct MarkReader : public Processor::DeleteListener
    {
        std::function<void()> onDeleted;
        void onProcessorDeleted (Processor*) override { onDeleted(); }
        void onRebuildRequested (bool) override {}
    } reader;

    juce::StringArray marked;
    // Has to be assigned before the job runs, since calling an empty std::function throws. The
    // marks are read inside the notice because the modules still exist then. Anything marked
    // outside the removed tree is logged with "also", which makes the comparison below fail.
    reader.onDeleted = [&] {
        for (auto* p : tree)
            if (p->isWaitingForDeletion())
                marked.add (p->getId());

        for (auto* p : others)
            if (p->isWaitingForDeletion())
                marked.add ("also " + p->getId());
    };

    // The starting state: without this check, marks that were set from the beginning would pass as
    // the result of the removal.
    for (auto* p : tree)
        EXPECT_FALSE (p->isWaitingForDeletion()) << p->getId();

    removed->addDeleteListener (&reader);
    juce::WeakReference<Processor> watch (removed);
    root.handler.remove (removed, false);
    mc.getGlobalAsyncModuleHandler().removeAsync (removed, {});

    EXPECT_TRUE (pumpUntil ([&] { return watch.get() == nullptr; }));
    // The listener sits on the top module alone, yet the modules below it must be marked by then
    // too, down to deepLeaf two levels beneath.
    EXPECT_EQ (marked, juce::StringArray ({ "removed", "leaf", "deep", "deepLeaf" }));
}
