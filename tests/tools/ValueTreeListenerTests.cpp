/*
 * Drives the tree listeners with real juce::ValueTree changes and records the callbacks.
 * Synchronous tests look at the record straight after a change; tests of the deferred modes run
 * the message loop until the expected calls are there, and often a little longer so that a surplus
 * call shows up too. Listeners are declared after the trees and records that their lambdas capture
 * by reference, so they are destroyed first. The update watcher at the end is tested through its
 * call counts, including delays, changes made inside its callback and objects that die in an
 * unusual order.
 */
#include "support/MessageThread.h"
#include "tools/ValueTreeChildListener.h"
#include "tools/ValueTreePropertyListener.h"
#include "tools/ValueTreeRemoveListener.h"
#include "tools/ValueTreeUpdateWatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tovel;
using namespace tovel::valuetree;
using velmora::test::pumpFor;
using velmora::test::pumpUntil;

namespace
{
// Tests listen to gain, alone or together with pan; other stands for a property that was not asked
// for, whose changes must not be reported.
const juce::Identifier gain ("Gain"), pan ("Pan"), other ("Other");

struct PropertyCall
{
    // Id and value are kept as delivered, so a later change of the tree does not alter what was
    // recorded.
    juce::Identifier id;
    juce::var value;
};

// A juce::ValueTree is a handle to shared data, and comparing two with == asks whether they are
// the same node, not whether their content is alike. That is how the tests tell siblings of one
// type apart.
struct ChildCall
{
    juce::ValueTree child;
    bool wasAdded;
};

// Long enough for a posted message or async update to have been delivered if one was due.
constexpr int settleMs = 40;
} // namespace

//==============================================================================
TEST (PropertyListener, SynchronousReportsEveryListedIdBeforeReturningThenEachChange)
{
    juce::ValueTree tree ("Node");
    // Only gain exists before the registration, so the first report covers a present property and
    // an absent one, in the order of the id list.
    tree.setProperty (gain, 0.5, nullptr);

    std::vector<PropertyCall> calls;
    PropertyListener l;
    l.setCallback (tree, { gain, pan }, AsyncMode::Synchronously, [&] (juce::Identifier id, juce::var v) { calls.push_back ({ id, v }); });

    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].id, gain);
    EXPECT_EQ (calls[0].value, juce::var (0.5));
    EXPECT_EQ (calls[1].id, pan);
    EXPECT_TRUE (calls[1].value.isVoid()) << "a property the tree lacks reports void";

    tree.setProperty (pan, -1, nullptr);
    tree.setProperty (other, 3, nullptr);

    ASSERT_EQ (calls.size(), 3u) << "unlisted properties are ignored";
    EXPECT_EQ (calls[2].id, pan);
    EXPECT_EQ (calls[2].value, juce::var (-1));
}

TEST (PropertyListener, ChangesOnChildrenOfTheWatchedTreeAreIgnored)
{
    for (auto mode : { AsyncMode::Synchronously, AsyncMode::Asynchronously, AsyncMode::Coalesced })
    {
        // The child has the same type as its parent, so the listener can tell the two apart only
        // by identity.
        juce::ValueTree tree ("Node"), child ("Node");
        tree.appendChild (child, nullptr);

        int calls = 0;
        PropertyListener l;
        l.setCallback (tree, { gain }, mode, [&] (juce::Identifier, juce::var) { ++calls; });
        // Lets the initial report arrive in the two deferred modes. The count taken next then
        // includes it, and a later increase can only come from the child's change.
        pumpFor (settleMs);
        const int afterReport = calls;

        child.setProperty (gain, 1.0, nullptr);
        pumpFor (settleMs);

        EXPECT_EQ (calls, afterReport) << "mode " << (int) mode;
    }
}

TEST (PropertyListener, AsynchronousFoldsAHundredChangesIntoOneCallWithTheLastValue)
{
    juce::ValueTree tree ("Node");
    std::vector<PropertyCall> calls;

    PropertyListener l;
    l.setCallback (tree, { gain, pan }, AsyncMode::Asynchronously, [&] (juce::Identifier id, juce::var v) { calls.push_back ({ id, v }); });

    EXPECT_TRUE (calls.empty()) << "the report waits for the message thread";
    // The initial report makes one call for each of the two listed ids, even though the tree has
    // neither property yet.
    ASSERT_TRUE (pumpUntil ([&] { return calls.size() == 2; }));
    calls.clear();

    // The message loop does not run between these changes, so they all fall into one delivery. It
    // carries the value set last, 99, and pan gets no call because it did not change.
    for (int i = 0; i < 100; ++i)
        tree.setProperty (gain, i, nullptr);

    EXPECT_TRUE (calls.empty());
    ASSERT_TRUE (pumpUntil ([&] { return ! calls.empty(); }));
    // The wait above ends at the first call; this gives a second one time to arrive before the
    // count is pinned to 1.
    pumpFor (settleMs);

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].id, gain);
    EXPECT_EQ (calls[0].value, juce::var (99));
}

TEST (PropertyListener, CoalescedCallsOnceWithTheMarkerWhateverChanged)
{
    juce::ValueTree tree ("Node");
    std::vector<PropertyCall> calls;

    PropertyListener l;
    l.setCallback (tree, { gain, pan }, AsyncMode::Coalesced, [&] (juce::Identifier id, juce::var v) { calls.push_back ({ id, v }); });

    ASSERT_TRUE (pumpUntil ([&] { return ! calls.empty(); }));
    pumpFor (settleMs);
    ASSERT_EQ (calls.size(), 1u) << "the report is one marker call too";
    calls.clear();

    // Forty changes over two listed properties fold into a single call. Such a call cannot name
    // one property or value, so it carries a fixed marker id and void instead.
    for (int i = 0; i < 20; ++i)
    {
        tree.setProperty (gain, i, nullptr);
        tree.setProperty (pan, -i, nullptr);
    }

    ASSERT_TRUE (pumpUntil ([&] { return ! calls.empty(); }));
    pumpFor (settleMs);

    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].id.toString(), "Coallescated");
    EXPECT_TRUE (calls[0].value.isVoid());
}

TEST (PropertyListener, ChangeMadeByTheDeliveryIsDeliveredLater)
{
    juce::ValueTree tree ("Node");
    std::vector<juce::var> values;

    PropertyListener l;
    l.setCallback (tree, { gain }, AsyncMode::Asynchronously, [&] (juce::Identifier, juce::var v) {
                       values.push_back (v);

                       // The initial report finds no gain and delivers void, which makes the size
                       // 1 and sets gain to 1. Delivering 1 makes the size 2 and sets gain to 2.
                       // Delivering 2 makes the size 3, nothing more is set, and the chain ends.
                       if (values.size() < 3)
                           tree.setProperty (gain, (int) values.size(), nullptr); });

    // A listener that lost changes made while it was delivering would stop at one value, and this
    // wait would fail.
    ASSERT_TRUE (pumpUntil ([&] { return values.size() == 3; }));
    EXPECT_TRUE (values[0].isVoid());
    EXPECT_EQ (values[1], juce::var (1));
    EXPECT_EQ (values[2], juce::var (2));
}

TEST (PropertyListener, DestroyedWhilePendingCallsNothing)
{
    juce::ValueTree tree ("Node");
    int calls = 0;

    {
        // The scope ends with both the initial report and the change to 1 undelivered. Destruction
        // has to cancel them, or the callback would run for a listener that is gone.
        PropertyListener l;
        l.setCallback (tree, { gain }, AsyncMode::Asynchronously, [&] (juce::Identifier, juce::var) { ++calls; });
        tree.setProperty (gain, 1, nullptr);
    }

    // This change comes after the listener's end, so it also shows that the listener was taken off
    // the tree.
    tree.setProperty (gain, 2, nullptr);
    pumpFor (settleMs);
    EXPECT_EQ (calls, 0);
}

//==============================================================================
TEST (RecursivePropertyListener, HearsTheWholeSubtreeAndQueuesEveryChangeInOrder)
{
    // Three levels, with the listener on the top one. The listed property is changed at the top
    // and at the bottom, so both ends of the subtree are covered.
    juce::ValueTree root ("Network"), node ("Node"), param ("Parameter");
    root.appendChild (node, nullptr);
    node.appendChild (param, nullptr);

    // The callback gets the changed tree rather than the new value, since a listener on a whole
    // subtree has to say where the change happened.
    std::vector<std::pair<juce::ValueTree, juce::Identifier>> calls;
    RecursivePropertyListener l;
    l.setCallback (root, { gain }, AsyncMode::Asynchronously, [&] (juce::ValueTree t, juce::Identifier id) { calls.emplace_back (t, id); });

    pumpFor (settleMs);
    EXPECT_TRUE (calls.empty()) << "nothing is reported at setCallback";

    param.setProperty (gain, 1, nullptr);
    root.setProperty (gain, 2, nullptr);
    // The second change of the same property on the same tree gets an entry of its own, unlike in
    // PropertyListener's asynchronous mode, where repeated changes fold into one call.
    param.setProperty (gain, 3, nullptr);
    node.setProperty (other, 4, nullptr);

    // Waiting for at least 3 lets a surplus call, such as one for the unlisted property, get
    // through to the exact count below.
    ASSERT_TRUE (pumpUntil ([&] { return calls.size() >= 3; }));
    pumpFor (settleMs);

    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].first, param);
    EXPECT_EQ (calls[1].first, root);
    EXPECT_EQ (calls[2].first, param);
}

TEST (RecursivePropertyListener, SynchronousCallsAtOnce)
{
    juce::ValueTree root ("Network"), node ("Node");
    root.appendChild (node, nullptr);

    // Invalid until the callback assigns it, so a missing call makes the comparison with node
    // fail.
    juce::ValueTree changed;
    RecursivePropertyListener l;
    l.setCallback (root, { gain }, AsyncMode::Synchronously, [&] (juce::ValueTree t, juce::Identifier) { changed = t; });

    node.setProperty (gain, 1, nullptr);
    EXPECT_EQ (changed, node);
}

//==============================================================================
TEST (ChildListener, SynchronousReportsExistingChildrenThenChangesBeforeTheCallReturns)
{
    juce::ValueTree parent ("Nodes"), a ("Node"), b ("Node"), c ("Node");
    parent.appendChild (a, nullptr);
    parent.appendChild (b, nullptr);

    std::vector<ChildCall> calls;
    ChildListener l;
    l.setCallback (parent, AsyncMode::Synchronously, [&] (juce::ValueTree child, bool added) { calls.push_back ({ child, added }); });

    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].child, a);
    EXPECT_EQ (calls[1].child, b);

    parent.appendChild (c, nullptr);
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[2].child, c);
    EXPECT_TRUE (calls[2].wasAdded);

    parent.removeChild (a, nullptr);
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[3].child, a);
    EXPECT_FALSE (calls[3].wasAdded);

    // juce::ValueTree passes a child's notifications on to the listeners of its ancestors, so this
    // one reaches the listener as well. It has to compare the reported parent with the tree it
    // watches.
    c.appendChild (juce::ValueTree ("Grandchild"), nullptr);
    EXPECT_EQ (calls.size(), 4u) << "only the watched parent's own children count";
}

TEST (ChildListener, AsynchronousReportsExistingChildrenAndChangesInOrderOnTheMessageThread)
{
    juce::ValueTree parent ("Nodes"), a ("Node"), b ("Node"), c ("Node");
    parent.appendChild (a, nullptr);
    parent.appendChild (b, nullptr);

    std::vector<ChildCall> calls;
    ChildListener l;
    l.setCallback (parent, AsyncMode::Asynchronously, [&] (juce::ValueTree child, bool added) { calls.push_back ({ child, added }); });

    // Both changes are made before the initial report has been delivered, so they queue up behind
    // it. The result is four entries: a and b as existing children, c as added, a as removed. a is
    // still reported as existing although it has left the parent by then.
    parent.appendChild (c, nullptr);
    parent.removeChild (a, nullptr);
    EXPECT_TRUE (calls.empty());

    ASSERT_TRUE (pumpUntil ([&] { return calls.size() == 4; }));
    EXPECT_EQ (calls[0].child, a);
    EXPECT_EQ (calls[1].child, b);
    EXPECT_EQ (calls[2].child, c);
    EXPECT_TRUE (calls[2].wasAdded);
    EXPECT_EQ (calls[3].child, a);
    EXPECT_FALSE (calls[3].wasAdded);
}

TEST (ChildListener, ChildrenAddedByTheDeliveryArriveInALaterDelivery)
{
    juce::ValueTree parent ("Nodes");
    parent.appendChild (juce::ValueTree ("Node"), nullptr);

    int calls = 0;
    ChildListener l;
    l.setCallback (parent, AsyncMode::Asynchronously, [&] (juce::ValueTree, bool added) {
                       ++calls;

                       // The one existing child starts the chain, and each delivered addition
                       // appends another until the parent has five. That makes five calls, one for
                       // the existing child and four for the appended ones. Without the limit the
                       // chain would not end.
                       if (added && parent.getNumChildren() < 5)
                           parent.appendChild (juce::ValueTree ("Node"), nullptr); });

    ASSERT_TRUE (pumpUntil ([&] { return calls == 5; }));
    pumpFor (settleMs);
    EXPECT_EQ (calls, 5);
    EXPECT_EQ (parent.getNumChildren(), 5);
}

TEST (ChildListener, CoalescedAdditionsBecomeOneCallPerCurrentChild)
{
    juce::ValueTree parent ("Nodes");
    std::vector<ChildCall> calls;

    ChildListener l;
    l.setCallback (parent, AsyncMode::Coalesced, [&] (juce::ValueTree child, bool added) { calls.push_back ({ child, added }); });
    // Whatever the registration itself delivers is let through here and dropped, so that the
    // counts below concern the loop alone.
    pumpFor (settleMs);
    calls.clear();

    for (int i = 0; i < 10; ++i)
        parent.appendChild (juce::ValueTree ("Node"), nullptr);

    ASSERT_TRUE (pumpUntil ([&] { return calls.size() >= 10; }));
    pumpFor (settleMs);

    ASSERT_EQ (calls.size(), 10u) << "ten additions, one whole-parent entry, ten current children";

    // The calls follow the parent's child order, so call i belongs to child i.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (calls[(size_t) i].child, parent.getChild (i));
}

TEST (RecursiveTypedChildListener, ReportsOnlyChangesUnderParentsOfTheType)
{
    // nodes and params sit side by side and differ in type, so changes under each of them show
    // whether the filter works.
    juce::ValueTree root ("Network"), container ("Node"), nodes ("Nodes"), params ("Parameters");
    root.appendChild (container, nullptr);
    container.appendChild (nodes, nullptr);
    container.appendChild (params, nullptr);

    std::vector<ChildCall> calls;
    RecursiveTypedChildListener l;
    // The type names the parent whose children are reported, not the children themselves.
    l.setParentType ("Nodes");
    l.setCallback (root, AsyncMode::Synchronously, [&] (juce::ValueTree child, bool added) { calls.push_back ({ child, added }); });

    // The root is a "Network", not a "Nodes", and its child is reported all the same: the type
    // filter does not apply to this first report.
    EXPECT_EQ (calls.size(), 1u) << "setCallback reports the watched tree's own children";
    calls.clear();

    juce::ValueTree deepNode ("Node"), deeperNodes ("Nodes"), deepest ("Node");
    // Three of these five changes have a parent of type "Nodes": deepNode going into nodes,
    // deepest going into deeperNodes, and deepest being removed again. deeperNodes goes under a
    // "Node" and the parameter under "Parameters", so neither is reported. The subtree grows while
    // it is being watched, and the new levels count as well.
    nodes.appendChild (deepNode, nullptr);
    deepNode.appendChild (deeperNodes, nullptr);
    deeperNodes.appendChild (deepest, nullptr);
    params.appendChild (juce::ValueTree ("Parameter"), nullptr);
    deeperNodes.removeChild (deepest, nullptr);

    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].child, deepNode);
    EXPECT_EQ (calls[1].child, deepest);
    EXPECT_TRUE (calls[1].wasAdded);
    EXPECT_EQ (calls[2].child, deepest);
    EXPECT_FALSE (calls[2].wasAdded);
}

//==============================================================================
TEST (RemoveListener, FiresWhenTheWatchedTreeIsRemovedFromItsParent)
{
    juce::ValueTree parent ("Nodes"), watched ("Node"), sibling ("Node");
    parent.appendChild (watched, nullptr);
    parent.appendChild (sibling, nullptr);

    std::vector<juce::ValueTree> removed;
    RemoveListener l;
    // The third argument is false here; the nested test further down passes true to hear of
    // removed ancestors too.
    l.setCallback (watched, AsyncMode::Synchronously, false, [&] (juce::ValueTree t) { removed.push_back (t); });

    // The sibling shares type and parent with the watched tree, so its removal may only be ignored
    // on grounds of identity.
    parent.removeChild (sibling, nullptr);
    EXPECT_TRUE (removed.empty());

    parent.removeChild (watched, nullptr);
    ASSERT_EQ (removed.size(), 1u);
    EXPECT_EQ (removed[0], watched);
}

TEST (RemoveListener, SetOnAParentlessTreeStartsListeningAfterItsInsertion)
{
    juce::ValueTree parent ("Nodes"), watched ("Node");
    int calls = 0;

    RemoveListener l;
    l.setCallback (watched, AsyncMode::Synchronously, false, [&] (juce::ValueTree) { ++calls; });
    // Inserted before the message loop runs, so the postponed registration finds a parent when its
    // turn comes.
    parent.appendChild (watched, nullptr);

    pumpFor (settleMs);
    parent.removeChild (watched, nullptr);
    EXPECT_EQ (calls, 1);
}

TEST (RemoveListener, DestroyedBeforeItsPostedRegistrationDoesNothing)
{
    juce::ValueTree parent ("Nodes"), watched ("Node");
    int calls = 0;

    {
        // The listener dies while its registration is still posted. When the message loop runs
        // below, that message must not reach the destroyed object, and the removal afterwards has
        // to go unheard.
        auto l = std::make_unique<RemoveListener>();
        l->setCallback (watched, AsyncMode::Synchronously, false, [&] (juce::ValueTree) { ++calls; });
    }

    parent.appendChild (watched, nullptr);
    pumpFor (settleMs);
    parent.removeChild (watched, nullptr);
    EXPECT_EQ (calls, 0);
}

TEST (RemoveListener, AsynchronousDeliversTheWatchedTreeLater)
{
    juce::ValueTree parent ("Nodes"), watched ("Node");
    parent.appendChild (watched, nullptr);

    std::vector<juce::ValueTree> removed;
    RemoveListener l;
    l.setCallback (watched, AsyncMode::Asynchronously, false, [&] (juce::ValueTree t) { removed.push_back (t); });

    // By the time of the delivery the tree has no parent any more; the callback still gets the
    // watched tree itself.
    parent.removeChild (watched, nullptr);
    EXPECT_TRUE (removed.empty());
    ASSERT_TRUE (pumpUntil ([&] { return ! removed.empty(); }));
    EXPECT_EQ (removed[0], watched);
}

TEST (RemoveListener, NestedFiresWhenAnAncestorIsRemovedBelowTheRoot)
{
    juce::ValueTree root ("Network"), container ("Node"), watched ("Node");
    root.appendChild (container, nullptr);
    container.appendChild (watched, nullptr);

    std::vector<juce::ValueTree> removed;
    RemoveListener l;
    l.setCallback (watched, AsyncMode::Synchronously, true, [&] (juce::ValueTree t) { removed.push_back (t); });

    // Adds an unrelated child at index 1, next to container at index 0, and takes it out again. It
    // is no ancestor of the watched tree, so the listener stays silent.
    root.appendChild (juce::ValueTree ("Node"), nullptr);
    root.removeChild (1, nullptr);
    EXPECT_TRUE (removed.empty());

    // watched stays inside container throughout. The callback's argument can therefore be a
    // different tree from the one given to setCallback.
    root.removeChild (container, nullptr);
    ASSERT_EQ (removed.size(), 1u);
    EXPECT_EQ (removed[0], container) << "mode 1 reports the removed tree";
}

//==============================================================================
namespace
{
// Raises the count before running onChange, so code in onChange already finds the current call
// included. onChange may stay empty.
struct CountingWatcherListener : public ValueTreeUpdateWatcher::Listener
{
    void watchedTreeChanged() override
    {
        ++calls;

        if (onChange)
            onChange();
    }

    int calls = 0;
    std::function<void()> onChange;
};
} // namespace

TEST (ValueTreeUpdateWatcher, ReactsToStructureAndToIdAndParentComponentOnly)
{
    juce::ValueTree content ("ContentProperties"), component ("Component");
    CountingWatcherListener listener;
    // Making the watcher sends no notice, as the first step below expects a count of exactly 1.
    ValueTreeUpdateWatcher watcher (content, &listener);

    struct Step
    {
        const char* name;
        std::function<void()> change;
        // A running total, not an increase, so the steps depend on their order.
        int callsAfter;
    };

    // "child moved" first appends a second child, because a move needs two. That gives two notices
    // and takes the total from 4 to 6. The move puts component at index 1, so the last step
    // removes the appended child, not component.
    const Step steps[] = {
        { "child added", [&] { content.appendChild (component, nullptr); },
          1 },
        { "grandchild added", [&] { component.appendChild (juce::ValueTree ("Component"), nullptr); },
          2 },
        { "id anywhere", [&] { component.setProperty ("id", "Knob1", nullptr); },
          3 },
        { "parentComponent anywhere", [&] { component.setProperty ("parentComponent", "Panel", nullptr); },
          4 },
        { "other property", [&] { component.setProperty ("x", 10, nullptr); },
          4 },
        { "child moved", [&] { content.appendChild (juce::ValueTree ("Component"), nullptr); content.moveChild (0, 1, nullptr); },
          6 },
        { "child removed", [&] { content.removeChild (0, nullptr); },
          7 },
    };

    for (const auto& step : steps)
    {
        step.change();
        EXPECT_EQ (listener.calls, step.callsAfter) << step.name;
    }
}

TEST (ValueTreeUpdateWatcher, DelayGuardGivesOneNoticeAfterFiftyChangesAndNoneForAQuietScope)
{
    juce::ValueTree content ("ContentProperties");
    CountingWatcherListener listener;
    ValueTreeUpdateWatcher watcher (content, &listener);

    {
        // Holds notices back until the end of the scope and then sends one for all fifty
        // additions.
        ValueTreeUpdateWatcher::ScopedUpdateDelay delay (&watcher);

        for (int i = 0; i < 50; ++i)
            content.appendChild (juce::ValueTree ("Component"), nullptr);

        EXPECT_EQ (listener.calls, 0);
    }

    EXPECT_EQ (listener.calls, 1);

    {
        // Nothing changes in this scope, so its end sends no notice. The delay has to depend on
        // whether a change was held back, not merely on having existed.
        ValueTreeUpdateWatcher::ScopedUpdateDelay delay (&watcher);
    }

    EXPECT_EQ (listener.calls, 1);
}

TEST (ValueTreeUpdateWatcher, ChangeFromInsideTheCallbackDoesNotCallAgain)
{
    juce::ValueTree content ("ContentProperties"), component ("Component");
    content.appendChild (component, nullptr);

    CountingWatcherListener listener;
    ValueTreeUpdateWatcher watcher (content, &listener);
    // Changes the id, to which the watcher reacts, from inside its own notice. The name contains
    // the count and so differs each time; without a guard against re-entry, every notice would set
    // off the next.
    listener.onChange = [&] { component.setProperty ("id", "Renamed" + juce::String (listener.calls), nullptr); };

    component.setProperty ("id", "Knob1", nullptr);
    EXPECT_EQ (listener.calls, 1);
    // The inner change does reach the tree, even though it causes no notice of its own.
    EXPECT_EQ (component["id"].toString(), "Renamed1");
}

TEST (ValueTreeUpdateWatcher, GuardOutlivingItsWatcherAndWatcherOutlivingItsListenerAreHarmless)
{
    // Also run under ASan, where a call into the destroyed watcher or listener fails the test.
    juce::ValueTree content ("ContentProperties");
    // Listener and watcher live on the heap so that the test can destroy them in an order of its
    // choosing.
    auto listener = std::make_unique<CountingWatcherListener>();
    // Kept outside the listener, so it can still be read once the listener is gone.
    int calls = 0;
    listener->onChange = [&calls] { ++calls; };
    auto watcher = std::make_unique<ValueTreeUpdateWatcher> (content, listener.get());

    {
        ValueTreeUpdateWatcher::ScopedUpdateDelay delay (watcher.get());
        content.appendChild (juce::ValueTree ("Component"), nullptr);
        EXPECT_EQ (calls, 0) << "held back by the delay";
        // The delay has a change held back at this point, and its destructor runs next, without a
        // watcher to report to.
        watcher.reset();
    }

    EXPECT_EQ (calls, 0) << "the delay that outlived its watcher reports nothing";

    watcher = std::make_unique<ValueTreeUpdateWatcher> (content, listener.get());
    content.appendChild (juce::ValueTree ("Component"), nullptr);
    EXPECT_EQ (calls, 1) << "a new watcher on the same listener reports";

    // The watcher stays alive and still receives the addition that follows, with no listener left
    // to pass it to.
    listener.reset();
    content.appendChild (juce::ValueTree ("Component"), nullptr);
    EXPECT_EQ (calls, 1) << "a listener that is gone hears nothing";
}
