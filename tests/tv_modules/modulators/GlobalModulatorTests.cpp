// The global modulators and their container: unconnected and broken connections give 1.0, the
// time-variant copy with table and inversion, the voice-start value per note, the static sample
// of a running source, a deleted source, a bypassed source, the container's silence, source
// values outside 0..1, and the render loop without heap allocations.

#include "core/modulation/ModulatorChain.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tv_modules/modulators/GlobalStaticTimeVariantModulator.h"
#include "tv_modules/modulators/GlobalTimeVariantModulator.h"
#include "tv_modules/modulators/GlobalVoiceStartModulator.h"
#include "tv_modules/modulators/VelocityModulator.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A container below a root chain with a time-variant source "tv" (a ramp over each 8 values)
    and a velocity source "vel"; the global modulators are made after it, as in a restored tree. */
struct GlobalFixture : public ::testing::Test
{
    // Default rate and block size; a test that needs others, or a fresh set of modulators, calls
    // build() again itself.
    void SetUp() override { build (44100.0, 512); }

    // Replaces the whole tree and the three global modulators, so connections and attributes set
    // before the call are gone and must be set again. The block size also fixes numValues() and
    // the length of the scratch buffers.
    void build (double rate, int block)
    {
        sampleRate = rate;
        blockSize = block;
        root = std::make_unique<TestRootChain> (&mc);
        // Only the address is handed over; the chain stays owned by the fixture, and TearDown()
        // clears this pointer.
        mc.root = root.get();

        // The container and its two sources are kept as plain pointers that the fixture does not
        // delete. They live in the handlers they are added to, so they go away with the root or
        // when a handler removes them.
        container = new GlobalModulatorContainer (&mc, "GMC", 4);
        root->getHandler()->add (container, nullptr);

        source = new TestTimeVariantModulator (&mc, "tv", Modulation::GainMode);
        // The ramp runs 0.25, 0.3125 up to 0.6875 and then repeats. These values are exact in
        // binary, stay inside 0..1 and differ from the 1.0 that a missing source gives.
        source->valueAt = [] (int i) { return 0.25f + 0.0625f * (float) (i % 8); };
        container->getGainChain()->getHandler()->add (source, nullptr);

        velocity = new VelocityModulator (&mc, "vel", 4, Modulation::GainMode);
        container->getGainChain()->getHandler()->add (velocity, nullptr);

        root->prepareToPlay (rate, block);

        // The global modulators are not added to the tree, so preparing the root does not reach
        // them; the time-variant one is prepared separately for that reason.
        timeVariant = std::make_unique<GlobalTimeVariantModulator> (&mc, "gtv", Modulation::GainMode);
        timeVariant->prepareToPlay (rate, block);
        voiceStart = std::make_unique<GlobalVoiceStartModulator> (&mc, "gvs", 4, Modulation::GainMode);
        staticTimeVariant = std::make_unique<GlobalStaticTimeVariantModulator> (&mc, "gstv", 4, Modulation::GainMode);
        // -100 cannot come from a modulator here, so a slot that still holds it was not written.
        // There is one slot per sample, more than the control-rate values need, which leaves room
        // to detect writes past the end.
        values.assign ((size_t) block, -100.0f);
        out.setSize (2, block);
    }

    void TearDown() override
    {
        // The global modulators go before the root, so they are destroyed while the container and
        // the sources they may be connected to still exist.
        timeVariant.reset();
        voiceStart.reset();
        staticTimeVariant.reset();
        root.reset();
        mc.root = nullptr;
    }

    // Only queues the event; the container sees it in the next renderBlock(). Each note takes a
    // new id, so repeating a note number is still a separate note.
    void noteOn (int note, int velocityValue)
    {
        events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, note, velocityValue, nextId++, 0));
    }

    /** One block of the container (with the events added so far), then the time-variant global
        modulator's values for it. */
    void renderBlock()
    {
        // The output starts from zero, so any signal found afterwards came from the container. The
        // container has to render before the global modulator calculates, because the latter reads
        // the source values of this block. The events are cleared so that the next block does not
        // play the same notes again.
        out.clear();
        container->renderNextBlock (out, events);
        events.clear();

        const int n = blockSize / TimeModulation::controlRateDivider;
        timeVariant->setScratchBuffer (values.data(), n);
        timeVariant->calculateBlock (0, n);
    }

    // Modulation runs at the control rate: with a divider of 8, a block of 512 samples has 64
    // values.
    int numValues() const { return blockSize / TimeModulation::controlRateDivider; }

    // The expected raw value at index i of a block. As the ramp repeats every 8 values, a block of
    // 64 starts at 0.25 again. It reads the source itself, so it may only be called while the
    // source exists.
    float sourceValue (int i) const { return source->valueAt (i); }

    TestMainController mc;
    std::unique_ptr<TestRootChain> root;
    GlobalModulatorContainer* container = nullptr;
    TestTimeVariantModulator* source = nullptr;
    VelocityModulator* velocity = nullptr;
    std::unique_ptr<GlobalTimeVariantModulator> timeVariant;
    std::unique_ptr<GlobalVoiceStartModulator> voiceStart;
    std::unique_ptr<GlobalStaticTimeVariantModulator> staticTimeVariant;
    std::vector<float> values;
    juce::AudioSampleBuffer out;
    TovelEventBuffer events;
    double sampleRate = 44100.0;
    int blockSize = 512;
    uint16_t nextId = 1;
};

TEST_F (GlobalFixture, UnconnectedAndBrokenConnectionsGiveOne)
{
    // Unknown container, unknown source, a text without ":" (container found, no source).
    for (const char* connection : { "", "Nowhere:tv", "GMC:nothing", "GMC" })
    {
        SCOPED_TRACE (connection);
        // A new tree for each text, so a connection from the previous round cannot influence this
        // one.
        build (44100.0, 512);
        timeVariant->connectToGlobalModulator (connection);
        // The voice-start modulator looks for the velocity source instead; only "Nowhere:tv" is
        // changed by this, to "Nowhere:vel".
        voiceStart->connectToGlobalModulator (juce::String (connection).replace ("tv", "vel"));
        staticTimeVariant->connectToGlobalModulator (connection);
        noteOn (60, 64);
        renderBlock();

        EXPECT_FALSE (timeVariant->isConnected());

        for (int i = 0; i < numValues(); ++i)
            ASSERT_EQ (values[(size_t) i], 1.0f) << i;

        // Unconnected gives the neutral gain 1.0, unlike a connected modulator whose note has not
        // been played, which gives 0.
        EXPECT_EQ (voiceStart->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 64, 9, 0)), 1.0f);
        EXPECT_EQ (staticTimeVariant->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 64, 9, 0)), 1.0f);
    }

    // A container alone does not count as connected: the container is set here while the source
    // stays null.
    timeVariant->connectToGlobalModulator ("GMC");
    EXPECT_EQ (timeVariant->getConnectedContainer(), container);
    EXPECT_EQ (timeVariant->getOriginalModulator(), nullptr);
}

TEST_F (GlobalFixture, TimeVariantCopiesTheSourceThroughTableAndInversion)
{
    timeVariant->connectToGlobalModulator ("GMC:tv");
    ASSERT_TRUE (timeVariant->isConnected());
    EXPECT_EQ (timeVariant->getConnection(), "GMC:tv");

    struct Case
    {
        bool useTable, inverted;
    };

    // The expected values below are read straight from the table's own data, so the test does not
    // depend on the shape of the curve.
    auto* table = timeVariant->getTable (0)->getReadPointer();

    for (const Case c : { Case { false, false }, Case { false, true }, Case { true, false }, Case { true, true } })
    {
        SCOPED_TRACE (juce::String (c.useTable ? "table " : "") + (c.inverted ? "inverted" : ""));
        timeVariant->setAttribute (GlobalModulator::UseTable, c.useTable ? 1.0f : 0.0f, juce::dontSendNotification);
        timeVariant->setAttribute (GlobalModulator::Inverted, c.inverted ? 1.0f : 0.0f, juce::dontSendNotification);
        // Clears the previous case's results, so a block that wrote nothing could not pass on old
        // values.
        std::fill (values.begin(), values.end(), -100.0f);
        renderBlock();

        for (int i = 0; i < numValues(); ++i)
        {
            const float raw = sourceValue (i);
            // The index is truncated, with no interpolation between entries: 0.25 gives 31.75 and
            // reads entry 31, 0.6875 gives 87.3125 and reads entry 87.
            const float mapped = c.useTable ? table[(int) (127.0f * raw)] : raw;
            // Inversion comes after the table, on the mapped value: without the table, 0.25
            // becomes 0.75.
            ASSERT_NEAR (values[(size_t) i], c.inverted ? 1.0f - mapped : mapped, 1.0e-6f) << i;
        }

        // Nothing past the block changes.
        EXPECT_EQ (values[(size_t) numValues()], -100.0f);
    }
}

TEST_F (GlobalFixture, VoiceStartGivesTheContainersValueForTheNote)
{
    voiceStart->connectToGlobalModulator ("GMC:vel");
    ASSERT_TRUE (voiceStart->isConnected());

    // The asking event has velocity 1, so a result of 1.0 or 64/127 can only come from the value
    // the container stored for that note, not from this event.
    const auto note = [] (int n) { return makeEvent (TovelEvent::Type::NoteOn, n, 1, 20, 0); };

    // Before any note the stored values are 0.
    EXPECT_EQ (voiceStart->calculateVoiceStartValue (note (60)), 0.0f);

    // The value is stored when the container renders the note, so a block has to run between
    // queuing the note and reading it.
    noteOn (60, 127);
    renderBlock();
    EXPECT_FLOAT_EQ (*container->getConstantVoiceValue (velocity, 60), 1.0f);
    EXPECT_FLOAT_EQ (voiceStart->calculateVoiceStartValue (note (60)), 1.0f);

    // The same note again with a lower velocity: the newer value, about 0.504, replaces the stored
    // 1.0.
    noteOn (60, 64);
    renderBlock();
    EXPECT_FLOAT_EQ (voiceStart->calculateVoiceStartValue (note (60)), 64.0f / 127.0f);
    EXPECT_EQ (voiceStart->calculateVoiceStartValue (note (61)), 0.0f); // other notes keep theirs

    // Inversion is applied when the value is read; the stored one is unchanged and no new block is
    // needed. About 0.504 becomes 0.496.
    voiceStart->setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (voiceStart->calculateVoiceStartValue (note (60)), 1.0f - 64.0f / 127.0f);

    // A note number with the top bit set reads nothing stored.
    EXPECT_FALSE (container->getConstantVoiceValue (velocity, 200).has_value());
}

TEST_F (GlobalFixture, StaticVariantSamplesTheSourcesCurrentValue)
{
    staticTimeVariant->connectToGlobalModulator ("GMC:tv");
    // The source must have rendered a block before there is a current value to sample.
    renderBlock();

    // The sample is the first value of the block, 0.25, not the last one, 0.6875; inverted below
    // it is 0.75.
    EXPECT_FLOAT_EQ (staticTimeVariant->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 5, 0)), sourceValue (0));

    staticTimeVariant->setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (staticTimeVariant->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 5, 0)), 1.0f - sourceValue (0));
}

TEST_F (GlobalFixture, ReconnectingWhileTheAudioThreadReadsTheConnectionIsSafe)
{
    timeVariant->connectToGlobalModulator ("GMC:tv");
    // A buffer of its own, sized before the thread starts, so the audio callback neither resizes
    // it nor shares the fixture's values.
    std::vector<float> audioValues ((size_t) numValues(), 0.0f);
    std::atomic<bool> finite { true };

    // Blocks under the audio lock, as the engine's own do.
    SimulatedAudioThread audio (
        mc, [&] {
            timeVariant->setScratchBuffer (audioValues.data(), numValues());
            timeVariant->calculateBlock (0, numValues());
            const float v = voiceStart->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));

            if (! std::isfinite (v) || ! std::isfinite (audioValues[0]))
                finite = false;
        },
        SimulatedAudioThread::locked());

    for (int i = 0; i < 300; ++i)
    {
        // Even rounds give each modulator the other one's kind of source, odd rounds the matching
        // kind. The last round is 299, so both end on the matching source, which the final
        // connection text confirms.
        timeVariant->connectToGlobalModulator (i % 2 == 0 ? "GMC:vel" : "GMC:tv");
        voiceStart->connectToGlobalModulator (i % 2 == 0 ? "GMC:tv" : "GMC:vel");
    }

    // The thread is stopped before the results are read, so no callback can still change them.
    audio.stop();
    EXPECT_TRUE (finite.load());
    EXPECT_EQ (timeVariant->getConnection(), "GMC:tv");
}

TEST_F (GlobalFixture, StateRoundTripRestoresTheConnection)
{
    timeVariant->connectToGlobalModulator ("GMC:tv");
    timeVariant->setAttribute (GlobalModulator::Inverted, 1.0f, juce::dontSendNotification);
    const auto state = timeVariant->exportAsValueTree();
    EXPECT_EQ (state.getProperty ("Connection").toString(), "GMC:tv");

    // Lives on the stack, so it is destroyed before TearDown() removes the container it connects
    // to. It is not prepared, since only its connection and attributes are read.
    GlobalTimeVariantModulator copy (&mc, "gtv", Modulation::GainMode);
    copy.restoreFromValueTree (state);
    EXPECT_TRUE (copy.isConnected());
    EXPECT_EQ (copy.getAttribute (GlobalModulator::Inverted), 1.0f);

    // An empty "Connection" leaves the existing one.
    auto empty = state.createCopy();
    // Edits a deep copy, so the exported state keeps its connection.
    empty.setProperty ("Connection", "", nullptr);
    copy.restoreFromValueTree (empty);
    EXPECT_TRUE (copy.isConnected());
}

TEST_F (GlobalFixture, DeletedSourceGivesOneFromTheNextBlock)
{
    timeVariant->connectToGlobalModulator ("GMC:tv");
    staticTimeVariant->connectToGlobalModulator ("GMC:tv");
    renderBlock();
    ASSERT_NEAR (values[0], sourceValue (0), 1.0e-6f);

    // This deletes the source, and the fixture's pointer is left as it was. From here on the test
    // compares with the literal 1.0 and must not call sourceValue().
    container->getGainChain()->getHandler()->remove (source);
    EXPECT_EQ (container->getNumTimeVariantSources(), 0);

    renderBlock();
    EXPECT_FALSE (timeVariant->isConnected());

    for (int i = 0; i < numValues(); ++i)
        ASSERT_EQ (values[(size_t) i], 1.0f);

    EXPECT_EQ (staticTimeVariant->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 5, 0)), 1.0f);
}

TEST_F (GlobalFixture, ADeletedGlobalModulatorLeavesTheSourcesValueTextsAMomentLater)
{
    auto* table = velocity->getTable (0);
    ASSERT_NE (table, nullptr);

    // The container's chain registered its texts with the source; a connected global modulator
    // registers its own, and with two registered the source shows its own texts.
    const auto chainText = table->yConverter (0.5f);
    // The added text ends in " st", which makes the registration visible: the source's text has to
    // change once this modulator connects.
    voiceStart->addYValueConverter ([] (float v) { return juce::String (v, 2) + " st"; }, root.get());
    voiceStart->connectToGlobalModulator ("GMC:vel");
    const auto connectedText = table->yConverter (0.5f);
    ASSERT_NE (connectedText, chainText);

    // Destroying the modulator only schedules the removal of its registration. The old text
    // therefore remains until messages are dispatched, which pumpUntil() does, up to its limit.
    voiceStart.reset();
    EXPECT_EQ (table->yConverter (0.5f), connectedText) << "not at once";
    EXPECT_TRUE (pumpUntil ([&] { return table->yConverter (0.5f) == chainText; }, 2000)) << table->yConverter (0.5f);
}

TEST_F (GlobalFixture, ConnectionsRestoredOnAnotherThreadChangeTheSourcesTextsOnTheMessageThread)
{
    // A preset load restores one global modulator's connection on the loading thread while the
    // interface connects another and paints the source's table: the texts are the message
    // thread's alone (the thread sanitizer saw both threads edit the registrations).
    auto* table = velocity->getTable (0);
    ASSERT_NE (table, nullptr);
    const auto chainText = table->yConverter (0.5f);

    // Plays the part of the loading thread, while the test's own thread acts as the message
    // thread.
    std::thread loading ([this] {
        for (int i = 0; i < 100; ++i)
            voiceStart->connectToGlobalModulator ("GMC:vel");
    });

    juce::String painted;

    for (int i = 0; i < 100; ++i)
    {
        staticTimeVariant->connectToGlobalModulator ("GMC:vel");
        // Reads the text between connects, as painting would, while the other thread is still
        // connecting.
        painted = table->yConverter (0.5f);
    }

    // Joining first means that whatever the loading thread posted is already queued when the
    // messages are dispatched; the other way round, late changes could be missed.
    loading.join();
    dispatchPendingMessages();

    // The container's chain and both global modulators are registered: the source shows its own.
    EXPECT_TRUE (voiceStart->isConnected());
    EXPECT_TRUE (staticTimeVariant->isConnected());
    EXPECT_NE (table->yConverter (0.5f), chainText);
    EXPECT_EQ (table->yConverter (0.5f), velocity->getYValueConverter() (0.5f));
    EXPECT_FALSE (painted.isEmpty());
}

TEST_F (GlobalFixture, BypassedSourceReadsOneAndTheContainerIsSilent)
{
    timeVariant->connectToGlobalModulator ("GMC:tv");
    // Bypassing happens after connecting, so the 1.0 expected below replaces a ramp that would
    // otherwise start at 0.25.
    source->setBypassed (true);

    // Two notes that a sounding synth would play; the container has to take them without starting
    // a voice or writing to the output.
    noteOn (60, 127);
    noteOn (64, 100);
    renderBlock();

    for (int i = 0; i < numValues(); ++i)
        ASSERT_EQ (values[(size_t) i], 1.0f);

    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        EXPECT_EQ (out.getMagnitude (ch, 0, out.getNumSamples()), 0.0f);

    EXPECT_EQ (container->getNumActiveVoices(), 0);
}

TEST_F (GlobalFixture, SourceValuesOutsideTheRangeAreClampedForTheTable)
{
    timeVariant->connectToGlobalModulator ("GMC:tv");
    timeVariant->setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);
    staticTimeVariant->connectToGlobalModulator ("GMC:tv");
    staticTimeVariant->setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);

    // Exact comparison is possible below because a clamped value lands on the first or last entry
    // of the table.
    const auto* table = timeVariant->getTable (0)->getReadPointer();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const float raw : { -3.0f, 1.5f, 1.0e9f, -1.0e9f, nan, inf, -inf })
    {
        SCOPED_TRACE (raw);
        source->setConstant (raw);
        renderBlock();

        // Unclamped, 1.5 would give index 190, beyond the last entry, 127. NaN compares false with
        // 0.5 and so falls on the first entry, together with the negative values.
        const float expected = raw > 0.5f ? table[127] : table[0];

        for (int i = 0; i < numValues(); ++i)
            ASSERT_EQ (values[(size_t) i], expected) << i;

        // For the sampled value only finiteness is required, not a particular entry.
        const float v = staticTimeVariant->calculateVoiceStartValue (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 5, 0));
        EXPECT_TRUE (std::isfinite (v));
    }
}

TEST_F (GlobalFixture, RenderingMakesNoHeapAllocations)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const auto& setup : renderSetups())
    {
        SCOPED_TRACE (juce::String (setup.sampleRate) + " Hz, " + juce::String (setup.blockSize));
        build (setup.sampleRate, setup.blockSize);
        timeVariant->connectToGlobalModulator ("GMC:tv");
        timeVariant->setAttribute (GlobalModulator::UseTable, 1.0f, juce::dontSendNotification);
        voiceStart->connectToGlobalModulator ("GMC:vel");
        staticTimeVariant->connectToGlobalModulator ("GMC:tv");
        renderBlock(); // first block: the pooled roads attach

        int64_t allocations = 0, lockWaits = 0;

        for (int block = 0; block < 8; ++block)
        {
            // Queued before the guard exists, so allocations made while inserting the event are
            // not counted.
            noteOn (60 + block, 100);
            AllocationGuard guard;
            renderBlock();
            const auto e = makeEvent (TovelEvent::Type::NoteOn, 60, 100, 5, 0);
            const float a = voiceStart->calculateVoiceStartValue (e);
            const float b = staticTimeVariant->calculateVoiceStartValue (e);
            // The counts are taken before messages are dispatched and before the assertion, both
            // of which may allocate without being part of rendering. Results are summed over the
            // eight blocks and compared only after the last guard is gone.
            allocations += guard.getNumAllocations();
            lockWaits += guard.getNumLockWaits();
            dispatchPendingMessages();
            ASSERT_TRUE (std::isfinite (a) && std::isfinite (b));
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (lockWaits, 0);

        for (int i = 0; i < numValues(); ++i)
            ASSERT_TRUE (std::isfinite (values[(size_t) i]));
    }
}
} // namespace
