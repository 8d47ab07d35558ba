// Sound generator block rendering: sample-accurate stretches between events, the event copy,
// the output mix through gain, balance and the routing matrix, synth timers, the root's clock
// and transport events, the kill state, and a render of 256 voices that allocates nothing.

#include "core/threading/KillStateHandler.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/RenderSetups.h"
#include "support/SoundGeneratorFixture.h"
#include "support/TestModulators.h"
#include "tools/IdentifierTables.h"

#include <array>
#include <cmath>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Adds two readers over what the test synth records: the stretches a voice rendered and the events
// the synth handled. Both records are counted rather than cleared, so a test sets the count back
// to 0 before a render it wants to look at alone.
struct SoundGeneratorRender : public SoundGeneratorFixture
{
    // The expected numbers in these tests rest on this setup: a block of 512 samples at 44100 Hz,
    // where 1 ms is 44.1 samples.
    void SetUp() override { make (8, 44100.0, 512); }

    // Each pair is a start sample and a length, in the order rendered.
    std::vector<std::pair<int, int>> stretchesOf (int voiceIndex) const
    {
        const auto* v = voice (voiceIndex);
        // Entries past numStretches are leftovers or unused, so only the counted ones are copied.
        return { v->stretches.begin(), v->stretches.begin() + v->numStretches };
    }

    /** The timestamps of the handled events of one type. */
    std::vector<int> handledTimeStamps (TovelEvent::Type type) const
    {
        std::vector<int> stamps;

        // The counter is capped by the size of the record, so a count beyond the stored events
        // can't index past its end.
        for (int i = 0; i < juce::jmin (synth->numHandled, (int) synth->handled.size()); ++i)
            if (synth->handled[(size_t) i].getType() == type)
                stamps.push_back (synth->handled[(size_t) i].getTimeStamp());

        return stamps;
    }
};

using Stretches = std::vector<std::pair<int, int>>;
} // namespace

TEST_F (SoundGeneratorRender, NoteOnStartsAtItsTimestamp)
{
    noteOn (60, 1, 256);
    render();

    EXPECT_EQ (out.getMagnitude (0, 0, 256), 0.0f) << "silence before the event";
    EXPECT_EQ (out.getMagnitude (1, 0, 256), 0.0f);
    EXPECT_EQ (out.getSample (0, 256), 1.0f) << "signal from the event's sample on";
    // A sounding voice puts out a constant 1.0 here, so a sample's value tells how many voices
    // sound at that point.
    EXPECT_EQ (out.findMinMax (0, 256, 256), juce::Range<float> (1.0f, 1.0f));

    // An event at timestamp 0 is handled before anything renders.
    noteOn (62, 2, 0);
    render();
    // 2.0 is the first note, still held from the block before, plus the new one from its first
    // sample.
    EXPECT_EQ (out.getSample (0, 0), 2.0f);
}

TEST_F (SoundGeneratorRender, VoicesRenderInStretchesBetweenEvents)
{
    noteOn (60, 1, 0);
    render();
    EXPECT_EQ (stretchesOf (0), (Stretches { { 0, 512 } })) << "no further event: one stretch";

    // Drops the stretch of the first render, so the comparison below sees only the second block.
    voice (0)->numStretches = 0;

    // Three events at 128 (two controllers and a fade) and one at 384.
    events.insertSorted (makeEvent (TovelEvent::Type::Controller, 1, 10, 0, 128));
    events.insertSorted (makeEvent (TovelEvent::Type::Controller, 2, 20, 0, 128));
    events.insertSorted (makeEvent (TovelEvent::Type::VolumeFade, 0, 0, 1, 128));
    events.insertSorted (makeEvent (TovelEvent::Type::Controller, 3, 30, 0, 384));
    render();

    // Four events make only three stretches, because three of them share a timestamp: 0 + 128 =
    // 128, 128 + 256 = 384 and 384 + 128 = 512, which covers the block without a gap.
    EXPECT_EQ (stretchesOf (0), (Stretches { { 0, 128 }, { 128, 256 }, { 384, 128 } })) << "events at one timestamp are handled back to back";
}

TEST_F (SoundGeneratorRender, EventsAtOneTimestampAreHandledWithNothingRenderedBetween)
{
    // Start and end at the same sample: the voice never renders a sample.
    noteOn (60, 1, 256);
    // Inserted after the note-on with the same timestamp. The buffer must keep that order, or the
    // note-off would come before its note and the voice would stay on.
    noteOff (60, 1, 256);
    render();

    EXPECT_EQ (voice (0)->numStarts, 1);
    EXPECT_FALSE (voice (0)->isActive());
    EXPECT_EQ (voice (0)->numStretches, 0);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);

    // Two note-ons at one timestamp both sound from that sample.
    noteOn (60, 2, 64);
    noteOn (64, 3, 64);
    render();
    EXPECT_EQ (out.getSample (0, 63), 0.0f);
    EXPECT_EQ (out.getSample (0, 64), 2.0f);
}

TEST_F (SoundGeneratorRender, SeesAtMostTheFirst256EventsOfItsParent)
{
    TovelEventBuffer parent;

    // The timestamps rise by one, so the 256 events that are kept are those at 0 to 255 and the
    // last 44 inserts are dropped.
    for (int i = 0; i < 300; ++i)
        parent.insertSorted (makeEvent (TovelEvent::Type::Controller, 1, i % 128, 0, i));

    EXPECT_EQ (parent.getNumUsed(), 256);

    out.clear();
    synth->renderNextBlock (out, parent);

    EXPECT_EQ (synth->numHandled, 256);
    EXPECT_EQ (parent.getNumUsed(), 256) << "the parent's buffer is left alone";
    // 255 is not a multiple of 8, so aligning the events in the parent's buffer instead of in the
    // copy would show here.
    EXPECT_EQ (parent.getEvent (255).getTimeStamp(), 255) << "not aligned or changed by the sound generator";
}

TEST_F (SoundGeneratorRender, OutputGoesThroughGainBalanceAndRouting)
{
    synth->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    // Full left raises the left channel by the square root of 2 and silences the right one. With
    // the gain of 0.5 the left sample is about 0.707.
    synth->setAttribute (ModulatorSynth::Balance, -1.0f, juce::dontSendNotification);

    noteOn (60, 1);
    render();
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.5f * 1.4142135f);
    EXPECT_EQ (out.getSample (1, 10), 0.0f);

    synth->setAttribute (ModulatorSynth::Balance, 0.0f, juce::dontSendNotification);

    // The output adds to what the parent's buffer already holds.
    out.clear();
    out.applyGain (0.0f);
    juce::AudioSampleBuffer parentBuffer (2, 512);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (parentBuffer.getWritePointer (ch), 0.25f, 512);

    // Calls the synth directly so that it renders into the prefilled buffer. The held note adds
    // 1.0 * 0.5 to the 0.25 already there, which gives 0.75.
    synth->renderNextBlock (parentBuffer, events);
    EXPECT_FLOAT_EQ (parentBuffer.getSample (0, 0), 0.75f);
    EXPECT_FLOAT_EQ (parentBuffer.getSample (1, 511), 0.75f);

    // A disconnected source channel reaches nothing; a destination beyond the output is skipped.
    synth->getMatrix().removeConnection (1, 1);
    render();
    EXPECT_FLOAT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);

    juce::AudioSampleBuffer mono (1, 512);
    mono.clear();
    // Source 0 now goes to channel 1, which a mono buffer lacks, and source 1 is still
    // disconnected. Channel 0 staying silent also shows that the new connection replaced the one
    // from 0 to 0 instead of joining it.
    synth->getMatrix().addConnection (0, 1);
    synth->renderNextBlock (mono, events);
    EXPECT_EQ (mono.getMagnitude (0, 0, 512), 0.0f);
}

TEST_F (SoundGeneratorRender, MetersGetThePeaksWhenWanted)
{
    synth->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    synth->getMatrix().setMetersWanted (true);

    noteOn (60, 1);
    render();

    // With true the meter reads the source side before the gain, 1.0; with false it reads the
    // output side after it, 0.5.
    EXPECT_FLOAT_EQ (synth->getMatrix().getGainValue (0, true), 1.0f);
    EXPECT_FLOAT_EQ (synth->getMatrix().getGainValue (1, true), 1.0f);
    EXPECT_FLOAT_EQ (synth->getMatrix().getGainValue (0, false), 0.5f);
}

TEST_F (SoundGeneratorRender, SynthTimersAddTimerEventsOnTheControlRaster)
{
    // 1 ms at 44100 Hz: the first call 1 ms after now.
    synth->setSynthTimer (2, 0.001, mc.getUptime() + 0.001);
    render();

    const auto stamps = handledTimeStamps (TovelEvent::Type::TimerEvent);
    // Calls fall due every 44.1 samples and each is rounded down to a multiple of 8: 44.1 gives
    // 40, 88.2 gives 88, 132.3 gives 128. The eleventh, at 485.1, gives 480; the twelfth, at
    // 529.2, belongs to the next block.
    EXPECT_EQ (stamps, (std::vector<int> { 40, 88, 128, 176, 216, 264, 304, 352, 392, 440, 480 }));

    for (int i = 0; i < synth->numHandled; ++i)
    {
        const auto& e = synth->handled[(size_t) i];
        EXPECT_EQ (e.getChannel(), 2) << "the slot index";
        EXPECT_TRUE (e.isArtificial());
    }

    // The next block continues where this one ended.
    synth->numHandled = 0;
    render();
    const auto next = handledTimeStamps (TovelEvent::Type::TimerEvent);
    // 512 / 44.1 is about 11.6, so a block holds eleven or twelve calls. The limit of 10 leaves
    // room for where the first one falls.
    ASSERT_GE (next.size(), 10u);

    for (const int t : next)
        EXPECT_EQ (t % 8, 0) << t;

    // The middle and tolerance together span -0.1 ms to 1.1 ms around now: the next call must be
    // pending and at most about one interval away.
    EXPECT_NEAR (synth->getNextTimerCallbackTime (2), mc.getUptime() + 0.0005, 0.0006);

    // An all-notes-off stops every slot.
    for (int k = 0; k < ModulatorSynth::numTimerSlots; ++k)
        synth->setSynthTimer (k, 0.5, mc.getUptime() + 1.0);

    events.insertSorted (makeEvent (TovelEvent::Type::AllNotesOff, 0, 0, 0, 0));
    render();

    for (int k = 0; k < ModulatorSynth::numTimerSlots; ++k)
    {
        EXPECT_EQ (synth->getTimerInterval (k), 0.0) << k;
        EXPECT_EQ (synth->getNextTimerCallbackTime (k), 0.0) << k;
    }

    EXPECT_EQ (synth->getFreeTimerSlot(), 0);
}

TEST_F (SoundGeneratorRender, AbsurdlyShortTimersAreBoundedPerBlock)
{
    // An interval of one nanosecond would ask for more than eleven million calls in a block of
    // 11.6 ms. The upper bound matches the 256 events a buffer holds, and the lower one shows that
    // the timer still fires.
    synth->setSynthTimer (0, 1.0e-9, mc.getUptime() + 1.0e-9);
    render();

    EXPECT_LE (synth->numHandled, 256);
    EXPECT_GT (synth->numHandled, 0);
}

TEST (SoundGeneratorClock, RootAddsTransportAndSongPositionEvents)
{
    TestMainController mc;
    TestRootChain root (&mc);
    // The main controller keeps a plain pointer to a root that lives on this stack, and it
    // outlives that root. The pointer is therefore set back to null at the end of the test.
    mc.root = &root;

    // The root hands its events to its children, which handle every one of them.
    auto* listener = new TestSynth (&mc, 2, "listener");
    root.getHandler()->add (listener, nullptr);

    root.prepareToPlay (48000.0, 512);
    root.setClockSpeed (4); // a clock event on every quarter note
    ASSERT_EQ (root.getClockExponent(), 0);

    auto& info = mc.getHostInfoObject();
    info.setProperty (HostTransportIds::isPlaying, true);
    info.setProperty (HostTransportIds::ppqPosition, 0.99);

    TovelEventBuffer none;
    juce::AudioSampleBuffer out (2, 512);
    out.clear();
    root.renderNextBlock (out, none);

    // 0.01 quarter notes at 120 bpm and 48 kHz: 240 samples ahead.
    ASSERT_EQ (listener->numHandled, 2);
    EXPECT_EQ (listener->handled[0].getType(), TovelEvent::Type::MidiStart);
    EXPECT_EQ (listener->handled[0].getTimeStamp(), 0);
    EXPECT_EQ (listener->handled[1].getType(), TovelEvent::Type::SongPosition);
    EXPECT_EQ (listener->handled[1].getTimeStamp(), 240);
    EXPECT_EQ (listener->handled[1].getNumber(), 112);
    EXPECT_EQ (listener->handled[1].getValue(), 1);
    EXPECT_EQ (listener->handled[1].getChannel(), 1);

    // Within one quarter note nothing is due; stopping the transport sends MidiStop once.
    listener->numHandled = 0;
    // At 120 bpm and 48 kHz a block of 512 samples is about 0.021 quarter notes, so this one runs
    // from 1.2 to roughly 1.221 and crosses no quarter.
    info.setProperty (HostTransportIds::ppqPosition, 1.2);
    root.renderNextBlock (out, none);
    EXPECT_EQ (listener->numHandled, 0);

    info.setProperty (HostTransportIds::isPlaying, false);
    root.renderNextBlock (out, none);
    // The second block with the transport stopped must add nothing. The counter is not reset in
    // between, so the single event expected below covers both blocks.
    root.renderNextBlock (out, none);
    ASSERT_EQ (listener->numHandled, 1);
    EXPECT_EQ (listener->handled[0].getType(), TovelEvent::Type::MidiStop);

    // A sound generator that is not the root adds none of these.
    TestSynth child (&mc, 2, "child");
    child.prepareToPlay (48000.0, 512);
    child.setClockSpeed (4);
    // Repeats the change to playing and the position that made the root add two events, so only
    // the missing root role can explain the count of 0.
    info.setProperty (HostTransportIds::isPlaying, true);
    info.setProperty (HostTransportIds::ppqPosition, 0.99);
    child.renderNextBlock (out, none);
    EXPECT_EQ (child.numHandled, 0);

    mc.root = nullptr;
}

TEST_F (SoundGeneratorRender, WhileTheEngineIsKilledOnlyAllNotesOffGetsThrough)
{
    noteOn (60, 1);
    render();
    ASSERT_TRUE (voice (0)->isActive());

    // The first call is 10 seconds away, so no timer event adds to the counts below, yet the slot
    // has an interval that the all-notes-off can clear.
    synth->setSynthTimer (1, 0.5, mc.getUptime() + 10.0);

    auto& killState = mc.getKillStateHandler();
    killState.setCurrentState (MainController::KillStateHandler::State::FadingOut);

    synth->numHandled = 0;
    noteOn (62, 2);
    noteOff (60, 1);
    render();

    EXPECT_EQ (synth->numHandled, 0);
    EXPECT_FALSE (voice (1)->isActive()) << "no note starts";
    EXPECT_TRUE (voice (0)->isActive()) << "no note-off reaches the voices either";

    events.insertSorted (makeEvent (TovelEvent::Type::AllNotesOff, 0, 0, 0, 0));
    render();

    EXPECT_EQ (synth->numHandled, 1);
    EXPECT_FALSE (voice (0)->isActive()) << "all notes off still releases";
    EXPECT_EQ (synth->getTimerInterval (1), 0.0) << "and stops the timers";

    // Puts the running state back before the fixture is torn down.
    killState.setCurrentState (MainController::KillStateHandler::State::Running);
}

TEST_F (SoundGeneratorRender, UnpreparedOrOversizedBlocksRenderNothing)
{
    TestSynth unprepared (&mc, 2, "unprepared");
    unprepared.addEnvelope();

    juce::AudioSampleBuffer buffer (2, 256);
    buffer.clear();
    events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));
    unprepared.renderNextBlock (buffer, events);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f);

    juce::AudioSampleBuffer tooLong (2, 1024);
    tooLong.clear();
    // The block is twice the prepared 512 samples. The events still hold the note-on from above,
    // so the voice count of 0 shows that an oversized block isn't even searched for notes.
    synth->renderNextBlock (tooLong, events);
    EXPECT_EQ (tooLong.getMagnitude (0, 0, 1024), 0.0f);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
}

//==============================================================================
namespace
{
/** A voice effect that scales each voice and counts what its sound generator tells it. */
struct CountingVoiceEffect : public VoiceEffectProcessor
{
    // The voice count must not exceed 256, because the counters below are indexed by voice without
    // a check.
    CountingVoiceEffect (MainController* mc, int numVoices) : VoiceEffectProcessor (mc, "voiceFx", numVoices) {}

    const juce::Identifier getTypeId() const override { return "CountingVoiceEffect"; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "counting voice effect"; }
    bool hasTail() const override { return withTail; }
    // Leaves the audio alone, so any change in level a test measures comes from applyEffect.
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override { ++numMonophonicPasses; }

    // Called once per voice and stretch, so the lengths add up to the samples a voice was rendered
    // for over all blocks until a test resets them.
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& b, int start, int length) override
    {
        samplesPerVoice[(size_t) voiceIndex] += length;

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.applyGain (ch, start, length, gain);
    }

    void startVoice (int voiceIndex, const TovelEvent& e) override
    {
        // The base class runs first in this and the next two overrides, so its own handling of the
        // voice stays in force and the counters only observe.
        VoiceEffectProcessor::startVoice (voiceIndex, e);
        ++starts[(size_t) voiceIndex];
    }

    void stopVoice (int voiceIndex) override
    {
        VoiceEffectProcessor::stopVoice (voiceIndex);
        ++stops[(size_t) voiceIndex];
    }

    void resetVoice (int voiceIndex) override
    {
        VoiceEffectProcessor::resetVoice (voiceIndex);
        ++resets[(size_t) voiceIndex];
    }

    float gain = 0.5f;
    bool withTail = false;
    int numMonophonicPasses = 0;
    // Fixed arrays, so counting allocates nothing while the allocation guard is active.
    std::array<int, 256> starts {}, stops {}, resets {}, samplesPerVoice {};
};
} // namespace

TEST_F (SoundGeneratorRender, VoiceEffectsFollowTheVoices)
{
    auto* fx = new CountingVoiceEffect (&mc, 8);
    synth->getEffectChain()->getHandler()->add (fx, nullptr);

    noteOn (60, 1, 64);
    render();

    EXPECT_EQ (fx->starts[0], 1);
    EXPECT_EQ (fx->samplesPerVoice[0], 448) << "rendered per voice from the note-on";
    EXPECT_EQ (out.getSample (0, 64), 0.5f);
    // The note-on at 64 splits the block into 0 to 64 and 64 to 512. The chain's pass runs in the
    // first stretch too, although no voice sounds there.
    EXPECT_EQ (fx->numMonophonicPasses, 2) << "the effect chain runs after every stretch";

    noteOff (60, 1, 128);
    render();

    EXPECT_EQ (fx->stops[0], 1);
    EXPECT_EQ (fx->resets[0], 1) << "no envelope or tail keeps the voice";
    EXPECT_EQ (fx->samplesPerVoice[0], 448 + 128) << "nothing rendered after the note-off";
    EXPECT_FALSE (voice (0)->isActive());

    // A sounding tail keeps the voice past its note-off until the effect's output is silent.
    fx->withTail = true;
    fx->samplesPerVoice[0] = 0;
    noteOn (60, 2);
    render (64);
    noteOff (60, 2, 32);
    render (64);
    // 64 samples from the first block, then 32 before and 32 after the note-off. Without a tail
    // the count would stop at 96.
    EXPECT_EQ (fx->samplesPerVoice[0], 128) << "the stretch after the note-off still rendered";
    EXPECT_FALSE (voice (0)->isActive()) << "the envelope is done and the tail went quiet";
    EXPECT_EQ (fx->resets[0], 2);

    // A bypassed chain is told nothing.
    synth->getEffectChain()->setBypassed (true);
    noteOn (60, 3);
    render();
    // The count stays at the two earlier notes, and the output below is back at 1.0 because the
    // effect's gain of 0.5 is no longer applied.
    EXPECT_EQ (fx->starts[0], 2);
    EXPECT_EQ (out.getSample (0, 0), 1.0f);
    synth->getEffectChain()->setBypassed (false);
}

//==============================================================================
namespace
{
// Runs the test once for each sample rate and block size in the render setups.
class SoundGeneratorAllocation : public ::testing::TestWithParam<RenderSetup>
{
};

void noteOnAt (TovelEventBuffer& b, int note, int channel, uint16_t id, int timeStamp)
{
    // makeEvent takes no channel, so it is set on the event before it goes into the buffer.
    auto e = makeEvent (TovelEvent::Type::NoteOn, note, 100, id, timeStamp);
    e.setChannel (channel);
    b.insertSorted (e);
}
} // namespace

TEST_P (SoundGeneratorAllocation, RenderingTwoHundredFiftySixVoicesAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto setup = GetParam();
    TestMainController mc;
    TestSynth synth (&mc, 256);
    // The length is given in samples and follows the rate, for example 441 at 44100 Hz, so the
    // envelope takes 10 ms in each setup.
    synth.addEnvelope ((int) (setup.sampleRate * 0.01));
    synth.getEffectChain()->getHandler()->add (new CountingVoiceEffect (&mc, 256), nullptr);
    synth.setSynthTimer (0, 0.002, 0.001);
    synth.prepareToPlay (setup.sampleRate, setup.blockSize);

    juce::AudioSampleBuffer out (2, setup.blockSize);
    TovelEventBuffer events;
    // The last multiple of 8 inside the block, provided the block size is one itself. With a block
    // of 8 it is 0.
    const int last = setup.blockSize - 8;
    int64_t numAllocations = 0;
    bool finite = true;

    // 48 blocks, and at least as long as 48 blocks of 64 samples, so the voices' releases and
    // kill fades end within the run at small blocks too.
    const int numBlocks = juce::jmax (48, 48 * 64 / setup.blockSize);

    for (int block = 0; block < numBlocks; ++block)
    {
        events.clear();

        if (block == 0)
            for (int i = 0; i < 256; ++i)
                noteOnAt (events, i % 128, 1 + i / 128, (uint16_t) (i + 1), (i * 8) % (last + 8));

        if (block == 3)
        {
            // Controller 64 is the MIDI sustain pedal. It goes down here and comes up in block 5,
            // after the note-offs at the same timestamp, so those notes are released by the pedal.
            events.insertSorted (makeEvent (TovelEvent::Type::Controller, 64, 127, 0, 0));
            auto fade = makeEvent (TovelEvent::Type::VolumeFade, 20, 0, 3, 8);
            fade.setGain (-12);
            events.insertSorted (fade);
            auto bend = makeEvent (TovelEvent::Type::PitchFade, 30, 0, 4, last);
            bend.setCoarseDetune (-7);
            events.insertSorted (bend);
        }

        if (block == 5)
        {
            // Ids 1 to 128 are the notes on channel 1. The ones on channel 2 never get a note-off
            // and end only through killAllVoices in block 10.
            for (int i = 0; i < 128; ++i)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, i, 0, (uint16_t) (i + 1), last));

            events.insertSorted (makeEvent (TovelEvent::Type::Controller, 64, 0, 0, last));
        }

        if (block == 8)
            noteOnAt (events, 3, 5, 700, 0); // beyond the limit: a voice is cut and one fades

        out.clear();

        {
            // The guard covers only the kill and the render. Building events, clearing the buffer
            // and checking samples stay outside, so their allocations don't count.
            AllocationGuard guard;

            if (block == 10)
                synth.killAllVoices();

            synth.renderNextBlock (out, events);
            numAllocations += guard.getNumAllocations();
        }

        finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
        // Nothing else moves the clock in this test, and the synth timer is scheduled against it.
        mc.addToUptime ((double) setup.blockSize / setup.sampleRate);
    }

    EXPECT_EQ (numAllocations, 0);
    EXPECT_TRUE (finite);
    EXPECT_EQ (synth.getNumActiveVoices(), 0) << "every voice ended";
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, SoundGeneratorAllocation, ::testing::ValuesIn (renderSetups()), RenderSetupName());

// The counterpart to the test above: a count of 0 means something only if the guard does count
// when memory is allocated.
TEST (SoundGeneratorAllocationControl, PreparingABiggerBlockAllocatesAndTheGuardSeesIt)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    TestSynth synth (&mc, 4);
    synth.prepareToPlay (44100.0, 64);

    // Created after the first prepareToPlay, so only the growth from 64 to 2048 samples is
    // counted.
    AllocationGuard guard;
    synth.prepareToPlay (44100.0, 2048);
    EXPECT_GT (guard.getNumAllocations(), 0);
}

//==============================================================================
// A chain without modulators is set to its constant without being calculated. Two synths get the
// same events and the same pitch modulators added, bypassed and removed between blocks; one of
// them also holds a voice-start modulator of intensity 0, which gives the same values but makes
// its chain calculate every stretch. Every change must reach the first one from the stretch it
// happens before, so the voices' uptimes (where the pitch shows) and the output stay equal.
TEST (SoundGeneratorNeutralChains, ModulatorChangesBetweenBlocksReachTheVoicesAsACalculatedChainDoes)
{
    // One raster step per block, a few steps, and many, so a change between blocks lands at
    // different distances from the next calculation.
    for (const int blockSize : { 8, 40, 512 })
    {
        SCOPED_TRACE (blockSize);
        TestMainController mc;
        std::array<std::unique_ptr<TestSynth>, 2> synths;

        for (auto& s : synths)
        {
            s = std::make_unique<TestSynth> (&mc, 16);
            s->addEnvelope (100);
        }

        auto* zero = new TestVoiceStartModulator (&mc, "zero", 16, Modulation::PitchMode, 0.3f);
        // The intensity has to be 0, so this modulator leaves the pitch alone and only forces the
        // calculation. Any other value would make the two synths differ by design.
        zero->setIntensity (0.0f);
        synths[1]->getPitchChain()->getHandler()->add (zero, nullptr);

        for (auto& s : synths)
            s->prepareToPlay (44100.0, blockSize);

        juce::AudioSampleBuffer outs[2] { { 2, blockSize }, { 2, blockSize } };
        TovelEventBuffer events;
        // Plain pointers, one per synth, set when the modulator is added. The entries in lfos must
        // not be used after the handler has removed them.
        std::array<TestTimeVariantModulator*, 2> lfos {};
        std::array<TestEnvelope*, 2> envelopes {};
        std::array<TestVoiceStartModulator*, 2> velocities {};
        uint16_t id = 1;
        // Small blocks get more rounds: 320 for 8 samples, 64 for 40 and 40 for 512.
        const int numBlocks = juce::jmax (40, 40 * 64 / blockSize);

        for (int block = 0; block < numBlocks; ++block)
        {
            // Only labels failures on the scale of 40 used by the schedule below. Both divisions
            // round down, so with 64 blocks the change for step 4 comes at block 6, which is
            // labelled step 3.
            const int step = block * 40 / numBlocks;

            for (int i = 0; i < 2; ++i)
            {
                auto* pitch = synths[(size_t) i]->getPitchChain();
                auto* handler = pitch->getHandler();

                // Each condition matches exactly one block and runs for both synths before either
                // renders. The schedule keeps returning to a chain with no active modulator, at
                // steps 8, 14, 19 and 26, so the switch to and from the constant is tested in both
                // directions.
                if (block == numBlocks * 4 / 40)
                    handler->add (lfos[(size_t) i] = new TestTimeVariantModulator (&mc, "lfo", Modulation::PitchMode, 0.75f), nullptr);

                if (block == numBlocks * 8 / 40)
                    lfos[(size_t) i]->setBypassed (true);

                if (block == numBlocks * 11 / 40)
                    handler->add (envelopes[(size_t) i] = new TestEnvelope (&mc, "env", 16, Modulation::PitchMode, 0.6f), nullptr);

                if (block == numBlocks * 14 / 40)
                    envelopes[(size_t) i]->setBypassed (true);

                // The envelope is still bypassed, so the chain goes from no active modulator to
                // one without anything being added.
                if (block == numBlocks * 16 / 40)
                    lfos[(size_t) i]->setBypassed (false);

                if (block == numBlocks * 19 / 40)
                    handler->remove (lfos[(size_t) i]);

                if (block == numBlocks * 22 / 40)
                {
                    handler->add (velocities[(size_t) i] = new TestVoiceStartModulator (&mc, "velocity", 16, Modulation::PitchMode, 0.9f), nullptr);
                    // Changes the intensity after the modulator has joined the chain, so the value
                    // set later is the one both synths must use.
                    velocities[(size_t) i]->setIntensity (0.5f);
                }

                if (block == numBlocks * 26 / 40)
                    velocities[(size_t) i]->setBypassed (true);

                // Bypasses the chain itself rather than a modulator. The modulators left in the
                // first synth are already bypassed by now.
                if (block == numBlocks * 29 / 40)
                    pitch->setBypassed (true);

                if (block == numBlocks * 33 / 40)
                    pitch->setBypassed (false);
            }

            // Notes start and stop at every offset, some in the same stretch.
            events.clear();

            for (int k = 0; k < 3; ++k)
            {
                // The offsets need not be multiples of 8: block 1 of 40 samples has notes at 7, 20
                // and 33.
                const int at = (block * 7 + k * 13) % blockSize;
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 40 + (block + k * 5) % 40, 100, id, at));

                // With three notes per block, id - 6 is the note with the same k two blocks
                // earlier, and the - 2 gives its note number: id 7 in block 2 ends id 1, note 40.
                // The condition keeps the first six from wrapping below 1.
                if (id > 6)
                    events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 40 + (block + k * 5 - 2) % 40, 0, (uint16_t) (id - 6), at));

                ++id;
            }

            for (int i = 0; i < 2; ++i)
            {
                outs[i].clear();
                // Both synths get the same buffer at the same uptime, which moves on only after
                // both have rendered.
                synths[(size_t) i]->renderNextBlock (outs[i], events);
            }

            mc.addToUptime ((double) blockSize / 44100.0);

            // Compared exactly, without a tolerance: the constant must equal the calculated value
            // bit for bit, since a small difference in pitch would add up in the uptime.
            for (int v = 0; v < 16; ++v)
                ASSERT_EQ (synths[0]->voice (v)->getUptime(), synths[1]->voice (v)->getUptime()) << "block " << block << " (step " << step << "), voice " << v;

            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < blockSize; ++s)
                    ASSERT_EQ (outs[0].getSample (ch, s), outs[1].getSample (ch, s)) << "block " << block << ", sample " << s;
        }

        // Equal uptimes would also hold if nothing had played, so this checks that a voice really
        // advanced.
        EXPECT_GT (synths[0]->voice (0)->getUptime(), 0.0);
    }
}
