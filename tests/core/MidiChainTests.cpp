/*
 * Drives a MIDI processor chain block by block through processEventBuffer and checks what becomes
 * of the events. Those inside the block are moved to a raster of eight samples and shown to the
 * child processors in order; those beyond it wait in the chain's future buffer with the block
 * length subtracted. Events that a processor adds reach that chain through its owner synth, so the
 * owner has to be set first. The test processors write to one shared log, which lets a test
 * compare both the buffer after the pass and the order in which the processors saw things.
 */
#include "core/controller/CompilableScript.h"
#include "support/AllocationGuard.h"
#include "support/RenderSetups.h"
#include "support/TestSoundGenerator.h"

#include <array>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// For timer events the channel carries the timer slot: makeChannelEvent (TimerEvent, 0, 2) is
// meant for the processor with setTimerSlot (2).
TovelEvent makeChannelEvent (TovelEvent::Type type, int timeStamp, int channel = 1, int number = 60)
{
    TovelEvent e (type, channel, number, 100);
    e.setTimeStamp (timeStamp);
    return e;
}

/** Which processor saw which event, in order; fixed storage so the pass stays allocation-free. */
struct SeenLog
{
    // Type and time are copied when the event is seen, so the log keeps the time stamp of that
    // moment even if the chain shifts the event later.
    struct Entry
    {
        char who;
        TovelEvent::Type type;
        int timeStamp;
    };

    void add (char who, const TovelEvent& e) noexcept
    {
        // Entries beyond the 512 places are left out, so a long run has to reset numEntries to go
        // on recording.
        if (numEntries < (int) entries.size())
            entries[(size_t) numEntries++] = { who, e.getType(), e.getTimeStamp() };
    }

    // Builds strings and therefore allocates, so it belongs outside a measured pass. The temporary
    // event below serves only to turn the stored type into text.
    juce::StringArray get() const
    {
        juce::StringArray s;

        for (int i = 0; i < numEntries; ++i)
            s.add (juce::String::charToString ((juce::juce_wchar) entries[(size_t) i].who) + " " + TovelEvent (entries[(size_t) i].type, 0, 0, 0).getTypeAsText() + " " + juce::String (entries[(size_t) i].timeStamp));

        return s;
    }

    std::array<Entry, 512> entries {};
    int numEntries = 0;
};

/** Records what it sees; can stop note-offs and add events through the chain. */
struct TestMidiProcessor : public MidiProcessor
{
    static inline const juce::Identifier typeId { "TestMidiProcessor" };

    TestMidiProcessor (MainController* mc, const juce::String& id, SeenLog* l = nullptr) : MidiProcessor (mc, id), log (l) {}

    const juce::Identifier getTypeId() const override { return typeId; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    juce::String getDescription() const override { return "test midi processor"; }

    void processEvent (TovelEvent& e) override
    {
        // Logged before the event can be ignored, so a processor that stops an event still appears
        // in the log with it. Only the first letter of the id is kept: "s1" and "s2" both show up
        // as "s".
        if (log != nullptr)
            log->add ((char) getId()[0], e);

        if (ignoreNoteOffs && e.isNoteOff())
            e.setIgnored (true);

        // Only note-ons trigger additions, and the added events are note-offs and controllers, so
        // they could not set off further ones. With numFutureEvents = 3 and futureTimeStamp = 600
        // the note-offs lie at 600, 601 and 602.
        if (e.isNoteOn())
        {
            for (int i = 0; i < numFutureEvents; ++i)
                addEventToBuffer (makeChannelEvent (TovelEvent::Type::NoteOff, futureTimeStamp + i));

            // A negative time stamp switches this off, because 0 is a valid position in the block.
            if (sameBlockTimeStamp >= 0)
                addEventToBuffer (makeChannelEvent (TovelEvent::Type::Controller, sameBlockTimeStamp));
        }
    }

    SeenLog* log;
    bool ignoreNoteOffs = false;
    int numFutureEvents = 0, futureTimeStamp = 0, sameBlockTimeStamp = -1;
};

/** Fills the buffer before the pass, like a MIDI player. */
struct TestPreprocessor : public TestMidiProcessor
{
    using TestMidiProcessor::TestMidiProcessor;

    bool isBufferPreprocessor() const override { return true; }

    void preprocessBuffer (TovelEventBuffer& buffer, int numSamples) override
    {
        ++numPreprocessed;
        lastNumSamples = numSamples;

        // Inserted with its raw time stamp. The chain aligns it afterwards, before the processors
        // see it.
        if (insertTimeStamp >= 0)
            buffer.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, insertTimeStamp));
    }

    int numPreprocessed = 0, lastNumSamples = 0, insertTimeStamp = -1;
};

/** Holds events back like a script whose engine is busy, with a store that is full. */
struct FullStoreProcessor : public TestMidiProcessor
{
    using TestMidiProcessor::TestMidiProcessor;

    // While this returns true the chain does not call processEvent for this processor; it carries
    // the events itself and retries in a later block.
    bool isHeldEventStoreFull() const noexcept override { return full; }

    bool full = true;
};

struct TestScriptMidiProcessor : public TestMidiProcessor,
                                 public CompilableScript
{
    using TestMidiProcessor::TestMidiProcessor;
    // Only counts; the result function is never called.
    void compileScript (const ResultFunction&) override { ++numCompilations; }
    int numCompilations = 0;
};

struct MidiChainFixture : public ::testing::Test
{
    TestMainController mc;
    // The order of these members matters: the synth is built with the address of mc, and chain
    // refers to an object inside the synth.
    TestSoundGenerator synth { &mc };
    MidiProcessorChain& chain = *synth.midiChain;
    SeenLog log;

    template <typename T = TestMidiProcessor>
    T* add (const juce::String& id, Processor* sibling = nullptr)
    {
        // The owner is set before the processor enters the chain. With a null sibling the
        // processor goes to the end, otherwise in front of the sibling: add ("b", a) gives b, a.
        // Buffer preprocessors are sorted to the front regardless.
        auto* p = new T (&mc, id, &log);
        p->setOwnerSynth (&synth);
        chain.getHandler()->add (p, sibling);
        return p;
    }

    juce::StringArray childIds() const
    {
        juce::StringArray ids;

        for (int i = 0; i < chain.getNumChildProcessors(); ++i)
            ids.add (chain.getChildProcessor (i)->getId());

        return ids;
    }

    static juce::StringArray contents (const TovelEventBuffer& b)
    {
        juce::StringArray s;

        // Ignored events are listed too, with a suffix, since the chain marks them and leaves them
        // in the buffer.
        for (const auto& e : b)
            s.add (e.getTypeAsText() + " " + juce::String (e.getTimeStamp()) + (e.isIgnored() ? " ignored" : ""));

        return s;
    }
};
} // namespace

//==============================================================================
TEST_F (MidiChainFixture, AlignsTimestampsToTheControlRateRaster)
{
    // Stamps go to the nearest multiple of 8, and a tie goes down: 13 becomes 16, but 12 lies
    // halfway between 8 and 16 and becomes 8. The result has to stay inside the block, so 510,
    // which is nearest to 512, ends at 504, the last raster position of a 512 block.
    const std::pair<int, int> cases[] = {
        { 13, 16 },
        { 12, 8 },
        { 510, 504 },
        { 511, 504 },
        { 508, 504 },
        { 503, 504 },
        { 500, 496 },
        { 0, 0 },
        { 4, 0 },
        { 5, 8 },
        { 88, 88 },
    };

    for (const auto& [timeStamp, expected] : cases)
    {
        TovelEventBuffer b;
        b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, timeStamp));
        chain.processEventBuffer (b, 512);

        ASSERT_EQ (b.getNumUsed(), 1);
        EXPECT_EQ (b.getEvent (0).getTimeStamp(), expected) << timeStamp;
    }

    // Nothing in, nothing out.
    TovelEventBuffer empty;
    chain.processEventBuffer (empty, 512);
    EXPECT_TRUE (empty.isEmpty());
}

TEST_F (MidiChainFixture, AddedEventsWaitForTheirBlockAndSkipTheProcessors)
{
    auto* a = add ("a");
    a->numFutureEvents = 1;
    a->futureTimeStamp = 600;
    // 100 lies inside the block, halfway between 96 and 104, so the controller comes out at 96 in
    // the same pass. The note-off at 600 belongs to the next block, at 600 - 512 = 88.
    a->sameBlockTimeStamp = 100;

    TovelEventBuffer b;
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 0));
    chain.processEventBuffer (b, 512);

    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOn 0", "Controller 96" }));
    EXPECT_EQ (contents (chain.getFutureEventBuffer()), juce::StringArray ({ "NoteOff 88" }));

    // An empty input buffer is enough to release what waits. The note-off does not show up in the
    // log, since added events bypass the processors.
    b.clear();
    chain.processEventBuffer (b, 512);
    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOff 88" }));
    EXPECT_TRUE (chain.getFutureEventBuffer().isEmpty());

    // Only the event that came in passed through the processor.
    EXPECT_EQ (log.get(), juce::StringArray ({ "a NoteOn 0" }));
}

TEST_F (MidiChainFixture, IncomingEventsBeyondTheBlockAreHeldBack)
{
    add ("a");

    TovelEventBuffer b;
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 40));
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 700));
    // A 512 block covers 0 to 511, so 512 is already the first sample of the next one and is held
    // back as 0.
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOff, 512));
    chain.processEventBuffer (b, 512);

    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOn 40" }));
    // Held events keep their exact distance: 700 - 512 = 188. Alignment follows on release, where
    // 188 is a tie between 184 and 192 and goes down to 184.
    EXPECT_EQ (contents (chain.getFutureEventBuffer()), juce::StringArray ({ "NoteOff 0", "NoteOn 188" }));

    b.clear();
    chain.processEventBuffer (b, 512);
    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOff 0", "NoteOn 184" }));
    // The processors see late events in the block they arrive in, with their original stamps 512
    // and 700, and are not shown them again on release.
    EXPECT_EQ (log.get(), juce::StringArray ({ "a NoteOn 40", "a NoteOff 512", "a NoteOn 700" }));
}

TEST_F (MidiChainFixture, BufferPreprocessorsMoveInFrontAndFillTheBufferFirst)
{
    auto* s1 = add<TestScriptMidiProcessor> ("s1");
    add<TestScriptMidiProcessor> ("s2");
    auto* player = add<TestPreprocessor> ("player");
    // The player was added last but has to run first, as it fills the buffer that the others then
    // read.
    EXPECT_EQ (childIds(), juce::StringArray ({ "player", "s1", "s2" }));
    EXPECT_EQ (s1->numCompilations, 1);

    // A second preprocessor goes behind the first, in front of all others.
    add<TestPreprocessor> ("queue", s1);
    add ("tail");
    EXPECT_EQ (childIds(), juce::StringArray ({ "player", "queue", "s1", "s2", "tail" }));

    // 13 is off the raster. The log below shows 16 for each processor, so alignment comes after
    // the preprocessors and before the event pass.
    player->insertTimeStamp = 13;
    TovelEventBuffer b;
    chain.processEventBuffer (b, 256);

    EXPECT_EQ (player->numPreprocessed, 1);
    EXPECT_EQ (player->lastNumSamples, 256);
    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOn 16" }));
    EXPECT_EQ (log.get(), juce::StringArray ({ "p NoteOn 16", "q NoteOn 16", "s NoteOn 16", "s NoteOn 16", "t NoteOn 16" }));

    // A removed preprocessor no longer fills the buffer.
    chain.getHandler()->remove (player, true);
    b.clear();
    chain.processEventBuffer (b, 256);
    EXPECT_TRUE (b.isEmpty());
}

TEST_F (MidiChainFixture, AnIgnoredEventReachesNoLaterProcessor)
{
    add ("a")->ignoreNoteOffs = true;
    add ("b");

    TovelEventBuffer b;
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 0));
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOff, 8));
    // Ignored before it enters the chain, so not even the first processor may see it.
    auto alreadyIgnored = makeChannelEvent (TovelEvent::Type::Controller, 16);
    alreadyIgnored.setIgnored (true);
    b.insertSorted (alreadyIgnored);

    chain.processEventBuffer (b, 512);

    // a sees the note-off because it is the one that stops it; b does not.
    EXPECT_EQ (log.get(), juce::StringArray ({ "a NoteOn 0", "b NoteOn 0", "a NoteOff 8" }));
    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOn 0", "NoteOff 8 ignored", "Controller 16 ignored" }));
}

TEST_F (MidiChainFixture, BypassStopsTimerEventsOfTheBypassedScriptOnly)
{
    auto* a = add ("a");
    add ("b");
    a->setTimerSlot (2);
    a->setBypassed (true);

    TovelEventBuffer b;
    // Slot 2 belongs to the bypassed a, so this event is marked ignored and b does not get it
    // either. Slot 1 is not a's and goes on to b, as does the note-on.
    b.insertSorted (makeChannelEvent (TovelEvent::Type::TimerEvent, 0, 2));
    b.insertSorted (makeChannelEvent (TovelEvent::Type::TimerEvent, 8, 1));
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 16));
    chain.processEventBuffer (b, 512);

    EXPECT_EQ (log.get(), juce::StringArray ({ "b TimerEvent 8", "b NoteOn 16" }));
    EXPECT_EQ (contents (b), juce::StringArray ({ "TimerEvent 0 ignored", "TimerEvent 8", "NoteOn 16" }));

    // A bypassed chain shows nothing to its processors and stops every timer.
    a->setBypassed (false);
    chain.setBypassed (true);
    // Resetting the count is enough to empty the log; old entries behind it are not read.
    log.numEntries = 0;

    TovelEventBuffer c;
    c.insertSorted (makeChannelEvent (TovelEvent::Type::TimerEvent, 0, 1));
    c.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 8));
    chain.processEventBuffer (c, 512);

    EXPECT_TRUE (log.get().isEmpty());
    // Bypassing the chain does not swallow notes: the note-on stays valid in the buffer although
    // no processor saw it, while the timer event is ignored.
    EXPECT_EQ (contents (c), juce::StringArray ({ "TimerEvent 0 ignored", "NoteOn 8" }));
}

TEST_F (MidiChainFixture, AFloodOfFutureEventsKeepsTheFirst256)
{
    auto* a = add ("a");
    // Note-offs at 600 to 899, which is 300 events for a future buffer with 256 places. The last
    // 44 are lost, so the entry at index 255 is the one from 855, held as 343.
    a->numFutureEvents = 300;
    a->futureTimeStamp = 600;

    TovelEventBuffer b;
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 0));
    chain.processEventBuffer (b, 512);

    EXPECT_EQ (chain.getFutureEventBuffer().getNumUsed(), TovelEventBuffer::capacity);
    EXPECT_EQ (chain.getFutureEventBuffer().getEvent (255).getTimeStamp(), 600 + 255 - 512);

    // Released next block into a buffer that already holds an event: one more is dropped there.
    b.clear();
    // The 256 waiting events and this one make 257 for a buffer of 256. The future buffer must
    // still end up empty instead of keeping the surplus.
    b.insertSorted (makeChannelEvent (TovelEvent::Type::Controller, 500));
    chain.processEventBuffer (b, 512);

    EXPECT_EQ (b.getNumUsed(), TovelEventBuffer::capacity);
    EXPECT_TRUE (chain.getFutureEventBuffer().isEmpty());

    for (int i = 1; i < b.getNumUsed(); ++i)
        EXPECT_LE (b.getEvent (i - 1).getTimeStamp(), b.getEvent (i).getTimeStamp());
}

TEST_F (MidiChainFixture, EventsThatMeetAFullStoreGoOnFromThereInALaterBlockAheadOfNewOnes)
{
    add ("a");
    auto* stuck = add<FullStoreProcessor> ("s");
    add ("b");

    TovelEventBuffer b;
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOn, 0));
    b.insertSorted (makeChannelEvent (TovelEvent::Type::Controller, 8));
    // a sees both events, then they meet the full store. The chain marks them ignored in the
    // buffer, so nothing after the chain plays them now, and keeps them to go on later.
    chain.processEventBuffer (b, 512);

    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOn 0 ignored", "Controller 8 ignored" }));
    EXPECT_EQ (chain.getNumCarriedEvents(), 2);

    // Still full: a new event waits behind them, without passing the store either.
    b.clear();
    b.insertSorted (makeChannelEvent (TovelEvent::Type::PitchBend, 24));
    chain.processEventBuffer (b, 512);
    // The pitch bend passes a and then joins the queue behind the two older events, so three are
    // carried.
    EXPECT_EQ (chain.getNumCarriedEvents(), 3);

    stuck->full = false;
    b.clear();
    b.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOff, 16));
    chain.processEventBuffer (b, 512);

    // The carried events are late by now, so they all come out at 0, in the order they arrived and
    // ahead of the new note-off at 16.
    EXPECT_EQ (contents (b), juce::StringArray ({ "NoteOn 0", "Controller 0", "PitchBend 0", "NoteOff 16" }));
    // a is not called a second time for carried events: they resume at s, the processor that held
    // them up. All three pass s and b before the new note-off starts at a.
    EXPECT_EQ (log.get(), juce::StringArray ({ "a NoteOn 0", "a Controller 8", "a PitchBend 24", "s NoteOn 0", "b NoteOn 0", "s Controller 0", "b Controller 0",
                                               "s PitchBend 0", "b PitchBend 0", "a NoteOff 16", "s NoteOff 16", "b NoteOff 16" }))
        << "each goes on from the full store, none passes another";
    EXPECT_EQ (chain.getNumDroppedEvents(), 0);
}

TEST_F (MidiChainFixture, WhenEvenTheChainsStoreIsFullNoteOffsAreKept)
{
    auto* stuck = add<FullStoreProcessor> ("s");
    TovelEventBuffer b;

    // All of these are carried, which leaves 256 - 200 = 56 places in the chain's store for the
    // next block.
    for (int i = 0; i < 200; ++i)
        b.insertSorted (makeChannelEvent (TovelEvent::Type::Controller, 0));

    chain.processEventBuffer (b, 512);

    // 100 more, every second one a note-off: 44 do not fit.
    b.clear();

    // Even i gives a controller, odd i a note-off, 50 of each. i / 2 gives the note-offs the
    // distinct numbers 0 to 49.
    for (int i = 0; i < 100; ++i)
        b.insertSorted (makeChannelEvent (i % 2 == 0 ? TovelEvent::Type::Controller : TovelEvent::Type::NoteOff, 0, 1, i / 2));

    chain.processEventBuffer (b, 512);
    EXPECT_EQ (chain.getNumCarriedEvents(), TovelEventBuffer::capacity);
    // The first 56 events fill the store with 28 controllers and 28 note-offs. Of the remaining
    // 44, the 22 controllers are dropped, and each of the 22 note-offs pushes out a controller,
    // which counts as a drop as well.
    EXPECT_EQ (chain.getNumDroppedEvents(), 44) << "22 controllers that came last and 22 that made room for note-offs";

    stuck->full = false;
    int noteOffs = 0, controllers = 0;

    // Summed over several blocks, so the totals do not depend on how many blocks the release
    // takes.
    for (int block = 0; block < 3; ++block)
    {
        b.clear();
        chain.processEventBuffer (b, 512);

        for (const auto& e : b)
        {
            noteOffs += e.isNoteOff() ? 1 : 0;
            controllers += e.isController() ? 1 : 0;
        }
    }

    EXPECT_EQ (noteOffs, 50);
    // 200 from the first block and 28 from the second, less the 22 that gave way to note-offs,
    // leaves 206.
    EXPECT_EQ (controllers, 206);
}

TEST_F (MidiChainFixture, AddingAndRemovingKeepTheChainConsistent)
{
    struct Recorder : public Chain::Handler::Listener
    {
        explicit Recorder (MidiProcessorChain& c) : chain (c) {}

        void processorChanged (Chain::Handler::EventType t, Processor* p) override
        {
            // Records the number of children at the time of the call, which shows whether a
            // notification comes before or after the change. The processor can be null, written as
            // "-".
            events.add (juce::String ((int) t) + " " + (p != nullptr ? p->getId() : "-") + " " + juce::String (chain.getNumChildProcessors()));
        }

        MidiProcessorChain& chain;
        juce::StringArray events;
    };

    Recorder recorder (chain);
    chain.getHandler()->addListener (&recorder);
    // Prepared and set live before anything is added, so the checks below show that a new child
    // takes over the sample rate and the live state on being added.
    chain.prepareToPlay (44100.0, 512);
    chain.setLive (true);

    auto* a = add ("a");
    auto* b = add ("b", a);
    EXPECT_EQ (childIds(), juce::StringArray ({ "b", "a" }));
    EXPECT_EQ (a->getSampleRate(), 44100.0);
    EXPECT_EQ (a->getParentProcessor (false), &chain);
    EXPECT_TRUE (a->isLive());
    // Two processors occupy 0 and 1; an index past the end gives null.
    EXPECT_EQ (chain.getHandler()->getProcessor (2), nullptr);

    chain.getHandler()->moveProcessor (a, -1); // does nothing
    EXPECT_EQ (childIds(), juce::StringArray ({ "b", "a" }));

    chain.getHandler()->remove (b, true);
    chain.getHandler()->clear();
    // Adding notifies after the change: a is counted as 1 and b as 2. Removing and clearing notify
    // before it: b is still counted when it goes, and clear() reports 1 child with no processor
    // named.
    EXPECT_EQ (recorder.events, juce::StringArray ({ "0 a 1", "0 b 2", "1 b 2", "3 - 1" }));
    EXPECT_EQ (chain.getNumChildProcessors(), 0);
    // clear() leaves a for the test to delete, whereas b was handed over for deletion by the true
    // passed to remove().
    delete a;

    EXPECT_EQ (chain.getTypeId().toString(), "MidiProcessorChain");
    EXPECT_EQ (chain.getName(), "Midi Processor Chain");
    EXPECT_EQ (chain.getOwnerSynth(), &synth);
    chain.getHandler()->removeListener (&recorder);
}

TEST_F (MidiChainFixture, EventsFromAProcessorWithoutOwnerAreDropped)
{
    TestMidiProcessor orphan (&mc, "orphan");
    orphan.addEventToBuffer (makeChannelEvent (TovelEvent::Type::NoteOn, 10));
    EXPECT_TRUE (chain.getFutureEventBuffer().isEmpty());

    orphan.setOwnerSynth (&synth);
    // The owner synth alone decides where the event goes; the orphan is never a child of the
    // chain. Added outside a pass, the event waits in the future buffer even at 10.
    orphan.addEventToBuffer (makeChannelEvent (TovelEvent::Type::NoteOn, 10));
    EXPECT_EQ (chain.getFutureEventBuffer().getNumUsed(), 1);
}

//==============================================================================
namespace
{
struct MidiAllocationTest : public ::testing::TestWithParam<RenderSetup>
{
};
} // namespace

TEST_P (MidiAllocationTest, TheEventPassAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto [sampleRate, blockSize] = GetParam();

    TestMainController mc;
    TestSoundGenerator synth (&mc);
    auto& chain = *synth.midiChain;
    SeenLog log;

    auto* script = new TestMidiProcessor (&mc, "script", &log);
    script->setOwnerSynth (&synth);
    script->numFutureEvents = 3;
    // Just past the end of the block, so the note-offs of one block have to travel through the
    // future buffer while allocations are counted.
    script->futureTimeStamp = blockSize + 17;
    script->sameBlockTimeStamp = 3;
    script->ignoreNoteOffs = true;
    auto* player = new TestPreprocessor (&mc, "player", nullptr);
    player->setOwnerSynth (&synth);
    player->insertTimeStamp = blockSize / 2 + 1;

    chain.getHandler()->add (script, nullptr);
    // Added second, but as a preprocessor it moves in front of the script, so its note-on reaches
    // the script and sets off the additions there.
    chain.getHandler()->add (player, nullptr);
    chain.prepareToPlay (sampleRate, blockSize);

    TovelEventBuffer buffer;
    // Starts at -1, so the check for 0 cannot pass unless the count was really read.
    int64_t numAllocations = -1;
    int total = 0;

    {
        AllocationGuard guard;

        for (int block = 0; block < 200; ++block)
        {
            buffer.clear();
            // The stamps run through two block lengths, so some note-offs are held back: with 512
            // samples, block 100 gives 700, which is due in the next block at 188.
            buffer.insertSorted (makeChannelEvent (TovelEvent::Type::NoteOff, (block * 7) % (2 * blockSize)));
            buffer.insertSorted (makeChannelEvent (TovelEvent::Type::TimerEvent, 0, 0));

            chain.processEventBuffer (buffer, blockSize);
            total += buffer.getNumUsed();
            // Without this the 512 entries would fill up after a while and later events would no
            // longer be recorded.
            log.numEntries = 0;
        }

        // Read inside the guard's scope and stored, so that nothing the expectations allocate is
        // counted.
        numAllocations = guard.getNumAllocations();
    }

    EXPECT_EQ (numAllocations, 0);
    // The loop itself inserts two events per block, 400 in all. A larger total proves that events
    // from the player or the script came through as well.
    EXPECT_GT (total, 400);

    for (const auto& e : buffer)
    {
        EXPECT_EQ (e.getTimeStamp() % 8, 0);
        EXPECT_LT (e.getTimeStamp(), blockSize);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, MidiAllocationTest, ::testing::ValuesIn (renderSetups()), RenderSetupName());
