/*
 * Exercises the routing matrix that a routable processor carries: which destination each source
 * channel feeds, the first and last connected channels the processor reports, the tree form, the
 * meters and the change callbacks. The tests build processors on the fixture's controller, change
 * a matrix and compare whole snapshots, taken by connections() and range(), with expected lists.
 * Within a test the order of steps matters, because each step starts from the matrix that the one
 * before left, and the result of adding or removing a connection depends on the channel counts and
 * the allowed number of connections set earlier.
 */
#include "core/processors/RoutableProcessor.h"
#include "support/ChangeCounter.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"
#include "support/XmlFixtures.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A routable module that records its matrix callbacks and whether the audio lock was held. */
struct RoutableTestProcessor : public TestProcessor,
                               public RoutableProcessor
{
    // The owner is set in the constructor body, when calls already exists, so a callback made from
    // there can be recorded. The list is then cleared so that tests start empty, but
    // numConnectionChanges keeps whatever the set-up added.
    RoutableTestProcessor (MainController* mc, const juce::String& id, bool setOwner = true) : TestProcessor (mc, id)
    {
        if (setOwner)
            getMatrix().setOwnerProcessor (this);

        calls.clear();
    }

    // The lock state becomes part of the entry, so one list comparison checks the number, the
    // order and the locking of the callbacks.
    void numSourceChannelsChanged() override { calls.add (juce::String ("source") + (heldLock() ? " locked" : "")); }
    void numDestinationChannelsChanged() override { calls.add (juce::String ("destination") + (heldLock() ? " locked" : "")); }
    void connectionChanged() override { ++numConnectionChanges; }

    bool heldLock() { return getMainController()->getLock().isHeldByCurrentThread(); }

    // The index is the source and the value its destination, with -1 for none: { 0, 1, 0, 3 }
    // means that sources 0 and 2 both feed destination 0.
    std::vector<int> connections() const
    {
        std::vector<int> c;

        for (int i = 0; i < getMatrix().getNumSourceChannels(); ++i)
            c.push_back (getMatrix().getConnectionForSourceChannel (i));

        return c;
    }

    // The last two values are the destinations of the first and last connected sources, not the
    // lowest and highest ones. Connections { -1, 1, 0, -1 } give { 1, 2, 1, 0 }: source 1 feeds 1
    // and source 2 feeds 0.
    std::vector<int> range() const
    {
        return { getFirstConnectedSource(), getLastConnectedSource(), getFirstConnectedDestination(), getLastConnectedDestination() };
    }

    juce::StringArray calls;
    int numConnectionChanges = 0;
};

struct RoutingMatrixFixture : public ::testing::Test
{
    // As a fixture member it is built before the test body and outlives the processors there,
    // which are constructed with a pointer to it.
    TestMainController mc;
};
} // namespace

TEST_F (RoutingMatrixFixture, StartsAsAStereoPairAndReportsItsRangeOnlyOnceOwned)
{
    RoutableTestProcessor bare (&mc, "bare", false);
    // The connections are the same with and without an owner, but the range stays at -1 until
    // setOwnerProcessor() has been called.
    EXPECT_EQ (bare.range(), (std::vector<int> { -1, -1, -1, -1 }));
    EXPECT_EQ (bare.connections(), (std::vector<int> { 0, 1 }));

    RoutableTestProcessor owned (&mc, "owned");
    EXPECT_EQ (owned.getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (owned.getMatrix().getNumDestinationChannels(), 2);
    EXPECT_EQ (owned.range(), (std::vector<int> { 0, 1, 0, 1 }));
    EXPECT_EQ (owned.getMatrix().getSendForSourceChannel (0), -1);
    // Zero means no limit, not that no connection is allowed.
    EXPECT_EQ (owned.getMatrix().getNumAllowedConnections(), 0);
}

TEST_F (RoutingMatrixFixture, ExportsTheDefaultMatrixExactly)
{
    RoutableTestProcessor p (&mc, "p");
    const auto v = p.getMatrix().exportAsValueTree();

    EXPECT_EQ (v.getType().toString(), "RoutingMatrix");
    ASSERT_EQ (v.getNumProperties(), 5);

    // Property order is part of the format: the source count, then a channel and a send entry for
    // each source. The number of destinations is not stored.
    const std::pair<const char*, int> expected[] = {
        { "NumSourceChannels", 2 }, { "Channel0", 0 }, { "Send0", -1 }, { "Channel1", 1 }, { "Send1", -1 }
    };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (v.getPropertyName (i).toString(), expected[i].first);
        // The cast below would also accept a numeric string or a double, so the stored type is
        // checked on its own.
        EXPECT_TRUE (v.getProperty (v.getPropertyName (i)).isInt());
        EXPECT_EQ ((int) v.getProperty (v.getPropertyName (i)), expected[i].second);
    }

    EXPECT_EQ (v.getNumChildren(), 0);
}

TEST_F (RoutingMatrixFixture, ChannelCountsAreClampedAndReportedToTheOwner)
{
    RoutableTestProcessor p (&mc, "p");
    auto& m = p.getMatrix();

    // Counts are held within 1 to 16, so 0 and -3 both give 1 and 20 gives 16. The last case
    // leaves 16 channels, which the no-change check below relies on.
    const std::pair<int, int> sourceCases[] = { { 0, 1 }, { 20, 16 }, { -3, 1 }, { 5, 5 }, { 16, 16 } };

    for (const auto& [requested, expected] : sourceCases)
    {
        m.setNumSourceChannels (requested);
        EXPECT_EQ (m.getNumSourceChannels(), expected) << requested;
    }

    // The source callback runs inside the audio lock, and only on a change.
    p.calls.clear();
    m.setNumSourceChannels (16);
    EXPECT_TRUE (p.calls.isEmpty());
    m.setNumSourceChannels (4);
    EXPECT_EQ (p.calls, juce::StringArray ({ "source locked" }));

    // The destination callback runs outside the lock, and also when nothing changes.
    p.calls.clear();
    // Two is already the count here, so this is the call without a change; the second one is cut
    // from 40 to 16. Each adds one entry.
    m.setNumDestinationChannels (2);
    m.setNumDestinationChannels (40);
    EXPECT_EQ (m.getNumDestinationChannels(), 16);
    EXPECT_EQ (p.calls, juce::StringArray ({ "destination", "destination" }));
}

TEST_F (RoutingMatrixFixture, OutOfRangeConnectionsAreRefusedWithoutChange)
{
    RoutableTestProcessor p (&mc, "p");
    auto& m = p.getMatrix();
    const auto before = m.exportAsValueTree();
    p.numConnectionChanges = 0;

    // The matrix is two by two, so valid indices are 0 and 1. Each pair has just one bad argument,
    // which shows that both sides are checked.
    const std::pair<int, int> badArguments[] = { { 3, 1 }, { 2, 0 }, { -1, 0 }, { 0, -1 }, { 0, 2 }, { 0, 99 } };

    for (const auto& [source, destination] : badArguments)
    {
        EXPECT_FALSE (m.addConnection (source, destination)) << source << " → " << destination;
        EXPECT_FALSE (m.removeConnection (source, destination)) << source << " → " << destination;
    }

    EXPECT_TRUE (treesEquivalent (before, m.exportAsValueTree()));
    EXPECT_EQ (p.numConnectionChanges, 0);
}

TEST_F (RoutingMatrixFixture, FreeRoutingKeepsEveryConnection)
{
    RoutableTestProcessor p (&mc, "p");
    auto& m = p.getMatrix();
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);

    EXPECT_TRUE (m.addConnection (2, 0));
    EXPECT_TRUE (m.addConnection (3, 3));
    EXPECT_EQ (p.connections(), (std::vector<int> { 0, 1, 0, 3 }));
    EXPECT_EQ (p.range(), (std::vector<int> { 0, 3, 0, 3 }));

    EXPECT_TRUE (m.removeConnection (0, 1)); // the destination argument only has to be valid
    EXPECT_TRUE (m.removeConnection (1, 1));
    EXPECT_EQ (p.connections(), (std::vector<int> { -1, -1, 0, 3 }));
    EXPECT_EQ (p.range(), (std::vector<int> { 2, 3, 0, 3 }));
}

TEST_F (RoutingMatrixFixture, AStereoPairMatrixKeepsOneConnectionPerParity)
{
    RoutableTestProcessor p (&mc, "p");
    auto& m = p.getMatrix();
    // The limit turns on the parity rule: even sources compete with even ones and odd with odd.
    m.setNumAllowedConnections (2);
    m.setNumSourceChannels (4);
    m.setNumDestinationChannels (4);

    // A third connected source disconnects the others of its parity.
    EXPECT_TRUE (m.addConnection (2, 0));
    // Source 2 is even, so source 0 gives way, while source 1 is odd and stays.
    EXPECT_EQ (p.connections(), (std::vector<int> { -1, 1, 0, -1 }));
    EXPECT_EQ (p.range(), (std::vector<int> { 1, 2, 1, 0 }));

    // Re-pointing a connected source keeps the pair.
    EXPECT_TRUE (m.addConnection (1, 3));
    // Source 1 was connected already, so the number of connections stays at two and nothing has to
    // give way.
    EXPECT_EQ (p.connections(), (std::vector<int> { -1, 3, 0, -1 }));

    // Down to one connection: the removed source's parity channel comes back on itself.
    EXPECT_TRUE (m.removeConnection (2, 0));
    // Removing source 2 leaves only source 1, so source 0, the first of the same parity, returns
    // on destination 0.
    EXPECT_EQ (p.connections(), (std::vector<int> { 0, 3, -1, -1 }));

    m.resetToDefault();
    // The removed source is itself the first odd channel, so it comes straight back on destination
    // 1 and the matrix looks untouched.
    m.removeConnection (1, 1);
    EXPECT_EQ (p.connections(), (std::vector<int> { 0, 1, -1, -1 }));

    // With only channel 0 connected, removing it connects it again.
    RoutableTestProcessor mono (&mc, "mono");
    mono.getMatrix().setNumAllowedConnections (2);
    mono.getMatrix().removeConnection (1, 0);
    ASSERT_EQ (mono.connections(), (std::vector<int> { 0, 1 })); // channel 1 came back at once

    // The limit is lifted so that the removal of channel 1 lasts. Setting it to 2 again does not
    // reconnect the channel by itself.
    mono.getMatrix().setNumAllowedConnections (0);
    mono.getMatrix().removeConnection (1, 0);
    mono.getMatrix().setNumAllowedConnections (2);
    EXPECT_EQ (mono.connections(), (std::vector<int> { 0, -1 }));
    EXPECT_TRUE (mono.getMatrix().removeConnection (0, 0));
    EXPECT_EQ (mono.connections(), (std::vector<int> { 0, -1 }));
}

TEST_F (RoutingMatrixFixture, ConnectionsBeyondTheDestinationCountAreHiddenNotLost)
{
    RoutableTestProcessor p (&mc, "p");
    auto& m = p.getMatrix();
    m.setNumDestinationChannels (4);
    m.addConnection (1, 3);

    m.setNumDestinationChannels (2);
    // The stored 3 is outside the two destinations and reads as -1. The sources 2 and -1 below do
    // not exist and give the same value, so -1 alone does not tell these cases apart.
    EXPECT_EQ (m.getConnectionForSourceChannel (1), -1);
    EXPECT_EQ (m.getConnectionForSourceChannel (2), -1);
    EXPECT_EQ (m.getConnectionForSourceChannel (-1), -1);

    m.setNumDestinationChannels (4);
    EXPECT_EQ (m.getConnectionForSourceChannel (1), 3);
}

TEST_F (RoutingMatrixFixture, RestoresItsOwnTreesAndIgnoresOthers)
{
    RoutableTestProcessor original (&mc, "original");
    original.getMatrix().setNumSourceChannels (3);
    original.getMatrix().setNumDestinationChannels (3);
    original.getMatrix().addConnection (2, 2);
    const auto v = original.getMatrix().exportAsValueTree();

    RoutableTestProcessor copy (&mc, "copy");
    // The tree carries no destination count, so the copy needs its three destinations first;
    // otherwise source 2 on destination 2 would read as -1.
    copy.getMatrix().setNumDestinationChannels (3);
    copy.getMatrix().restoreFromValueTree (v);
    EXPECT_TRUE (treesEquivalent (v, copy.getMatrix().exportAsValueTree()));
    EXPECT_EQ (copy.connections(), (std::vector<int> { 0, 1, 2 }));

    // Another type changes nothing.
    auto foreign = v.createCopy();
    // ValueTree handles share their data, so the edit is made on a deep copy and v stays usable as
    // the expected value.
    foreign.setProperty ("Channel0", 2, nullptr);
    juce::ValueTree renamed ("Routing");
    renamed.copyPropertiesFrom (foreign, nullptr);
    copy.getMatrix().restoreFromValueTree (renamed);
    EXPECT_TRUE (treesEquivalent (v, copy.getMatrix().exportAsValueTree()));

    // Without "NumSourceChannels": two sources, only the given connections.
    juce::ValueTree sparse ("RoutingMatrix");
    sparse.setProperty ("Channel1", 0, nullptr);
    sparse.setProperty ("Send0", 1, nullptr);
    copy.getMatrix().restoreFromValueTree (sparse);
    EXPECT_EQ (copy.getMatrix().getNumSourceChannels(), 2);
    // A missing channel entry means no connection, not the default one: source 0 reads -1 instead
    // of 0.
    EXPECT_EQ (copy.connections(), (std::vector<int> { -1, 0 }));
    EXPECT_EQ (copy.getMatrix().getSendForSourceChannel (0), 1);
    EXPECT_EQ (copy.range(), (std::vector<int> { 1, 1, 0, 0 }));
}

TEST_F (RoutingMatrixFixture, AHostileTreeIsClampedAndCannotPointOutsideTheChannels)
{
    RoutableTestProcessor p (&mc, "p");

    juce::ValueTree hostile ("RoutingMatrix");
    hostile.setProperty ("NumSourceChannels", 999, nullptr);
    hostile.setProperty ("Channel0", -7, nullptr);
    hostile.setProperty ("Channel1", 123456, nullptr);
    // The value is text on purpose, the form property values have after a tree is read from XML.
    // Channel16 below is one past the last index, 15.
    hostile.setProperty ("Channel15", "-3", nullptr);
    hostile.setProperty ("Channel16", 1, nullptr);
    p.getMatrix().restoreFromValueTree (hostile);

    EXPECT_EQ (p.getMatrix().getNumSourceChannels(), 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (p.getMatrix().getConnectionForSourceChannel (i), -1) << i;
}

TEST_F (RoutingMatrixFixture, ChangesReachListenersAsynchronously)
{
    RoutableTestProcessor p (&mc, "p");
    ChangeCounter counter;
    p.getMatrix().addChangeListener (&counter);
    // Delivers change messages still waiting from the set-up, so that they are not counted below.
    pumpFor (10);
    counter.count = 0;

    p.getMatrix().setNumDestinationChannels (4);
    p.getMatrix().addConnection (1, 3);
    EXPECT_EQ (counter.count, 0);
    // Waits for at least one call instead of two, because a ChangeBroadcaster may merge several
    // changes into one message.
    EXPECT_TRUE (pumpUntil ([&] { return counter.count > 0; }));

    // The counter is destroyed before p, so it has to leave the listener list first.
    p.getMatrix().removeChangeListener (&counter);
}

TEST_F (RoutingMatrixFixture, MetersTakeOneValuePerChannelOfTheirSide)
{
    RoutableTestProcessor p (&mc, "p");
    auto& m = p.getMatrix();
    m.setNumSourceChannels (3);

    // The fourth value, 0.4, is not zero, so reading 0.0 for source 3 shows that it was not taken
    // for a channel that does not exist.
    const float values[16] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    m.setGainValues (values, true);
    // The flag picks the side: true for the three sources, false for the two destinations. That is
    // why index 2 holds a value on one side only.
    m.setGainValues (values, false);

    EXPECT_FLOAT_EQ (m.getGainValue (2, true), 0.3f);
    EXPECT_FLOAT_EQ (m.getGainValue (3, true), 0.0f);
    EXPECT_FLOAT_EQ (m.getGainValue (1, false), 0.2f);
    EXPECT_FLOAT_EQ (m.getGainValue (2, false), 0.0f);
    EXPECT_FLOAT_EQ (m.getGainValue (99, true), 0.0f);

    m.resetToDefault();
    EXPECT_FLOAT_EQ (m.getGainValue (0, true), 0.0f);
}
