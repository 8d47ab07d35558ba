// The MPE modulator: the gesture table (press, slide, glide, lift) per channel, the stroke's
// start with and without smoothing, the monophonic glide across channels, a gesture change,
// the bypass that follows the MPE data, hostile attribute values and the render loop without
// heap allocations.

#include "core/events/TovelEvent.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestMainController.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"
#include "tv_modules/modulators/MPEModulator.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Plays the modulator voice by voice without a synth, doing by hand the calls a synth would make.
// mc is declared before mpe so that the modulator is destroyed first.
struct MpeDriver
{
    explicit MpeDriver (double rate = 44100.0, int block = 512)
    {
        mpe = std::make_unique<MPEModulator> (&mc, "mpe", 4, Modulation::GainMode);
        mpe->prepareToPlay (rate, block);
        // Without smoothing a gesture shows in the very next values; tests of the smoother set
        // their own time.
        set (MPEModulator::SmoothingTime, 0.0f);
    }

    void set (int index, float v) { mpe->setAttribute (index, v, juce::dontSendNotification); }

    void noteOn (int voice, int channel, int velocity = 100)
    {
        // startVoice() gets only the voice index, so the event with the channel and velocity has
        // to be handled before it. Each voice has its own note, 60 + voice.
        mpe->handleEvent (TovelEvent (TovelEvent::Type::NoteOn, channel, 60 + voice, velocity));
        mpe->startVoice (voice);
        mpe->setLastStartedVoice (voice);
    }

    // Renders one voice into the values member and returns a reference to it, so the next render
    // overwrites what an earlier result refers to.
    const std::vector<float>& render (int voice, int numValues = 16)
    {
        // -1 lies outside the modulator's 0..1 range, so a value the render did not write stands
        // out. The vector must not change its size after this, as the scratch buffer points into
        // it.
        values.assign ((size_t) numValues, -1.0f);
        mpe->setCurrentVoice (voice);
        mpe->setScratchBuffer (values.data(), numValues);
        mpe->calculateBlock (0, numValues);
        // The voice is current only during its own calculation, so -1 is put back afterwards.
        mpe->setCurrentVoice (-1);
        return values;
    }

    float last (int voice) { return render (voice).back(); }

    TestMainController mc;
    std::unique_ptr<MPEModulator> mpe;
    std::vector<float> values;
};

// Splits a 14-bit position into its low and high 7 bits: the centre 8192 becomes 0 and 64, and the
// maximum 16383 becomes 127 and 127.
TovelEvent mpeBend (int channel, int position) { return TovelEvent (TovelEvent::Type::PitchBend, channel, position % 128, position / 128); }

TEST (MPEModulator, GesturesReadTheirOwnEventsOnTheVoicesChannel)
{
    struct Case
    {
        MPEModulator::Gesture gesture;
        TovelEvent event;
        float expected;
    };

    // A glide covers 2048 steps to each side of the centre: the value is 0.5 + offset / 4096,
    // limited to 0..1. An offset of 2048 gives 1, and 5000 would give 1.72 but stays at 1.
    const Case cases[] = {
        { MPEModulator::Glide, mpeBend (2, 8192), 0.5f },
        { MPEModulator::Glide, mpeBend (2, 8192 + 2048), 1.0f },
        { MPEModulator::Glide, mpeBend (2, 8192 + 5000), 1.0f },
        { MPEModulator::Glide, mpeBend (2, 8192 - 2048), 0.0f },
        { MPEModulator::Glide, mpeBend (2, 0), 0.0f },
        { MPEModulator::Press, TovelEvent (TovelEvent::Type::Aftertouch, 2, 127, 0), 1.0f },
        { MPEModulator::Slide, TovelEvent (TovelEvent::Type::Controller, 2, 74, 127), 1.0f },
        { MPEModulator::Lift, TovelEvent (TovelEvent::Type::NoteOff, 2, 60, 127), 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.gesture) + " " + juce::String (c.expected));
        MpeDriver d;
        d.set (MPEModulator::GestureCC, (float) c.gesture);
        // Set after the gesture, because a gesture change replaces the default value.
        d.set (MPEModulator::DefaultValue, 0.25f);
        d.noteOn (0, 2);
        // The second voice is on channel 3, while the events come on channel 2, so it must keep
        // its starting value.
        d.noteOn (1, 3);

        d.mpe->handleEvent (c.event);
        EXPECT_NEAR (d.last (0), c.expected, 0.003f);
        // Press scales the default by the note's velocity: 0.25 * 100 / 127 is about 0.197. The
        // other gestures start at the plain 0.25.
        EXPECT_NEAR (d.last (1), c.gesture == MPEModulator::Press ? 0.25f * 100.0f / 127.0f : 0.25f, 1.0e-6f) << "another channel";
    }

    // Other events and an unset gesture change nothing.
    MpeDriver d;
    d.set (MPEModulator::GestureCC, 0.0f);
    d.set (MPEModulator::DefaultValue, 0.25f);
    d.noteOn (0, 2);
    d.mpe->handleEvent (mpeBend (2, 16383));
    d.mpe->handleEvent (TovelEvent (TovelEvent::Type::Controller, 2, 74, 127));
    EXPECT_EQ (d.last (0), 0.25f);
}

TEST (MPEModulator, StrokeStartsAtTheTableValueOrGlidesToIt)
{
    MpeDriver d;
    d.set (MPEModulator::GestureCC, (float) MPEModulator::Stroke);
    // Velocity 127 is the top of the range, so the expected value is read at the upper end of the
    // table.
    const float tableValue = static_cast<SampleLookupTable*> (d.mpe->getTable (0))->getInterpolatedValue ((double) SampleLookupTable::tableSize);
    d.noteOn (0, 1, 127);
    EXPECT_EQ (d.render (0)[0], tableValue);

    d.set (MPEModulator::SmoothingTime, 50.0f);
    d.noteOn (1, 1, 127);
    const auto& v = d.render (1, 64);
    EXPECT_LT (v[0], 0.5f);
    EXPECT_GT (v[63], v[0]);

    // 12800 values are more than two seconds at 44.1 kHz, far beyond the 50 ms of smoothing, so
    // the voice has settled. v refers to the same vector, which these renders overwrite.
    for (int i = 0; i < 200; ++i)
        d.render (1, 64);

    EXPECT_NEAR (d.values.back(), tableValue, 1.0e-4f);
}

TEST (MPEModulator, MonophonicGlideFollowsTheLargerDeviation)
{
    MpeDriver d;
    d.set (MPEModulator::GestureCC, (float) MPEModulator::Glide);
    d.set (EnvelopeModulator::Monophonic, 1.0f);
    d.noteOn (0, 2);
    d.noteOn (1, 3);

    // The deviations are +1000 on channel 2 and -1500 on channel 3. The larger one wins whatever
    // its sign, so voice 0 follows channel 3 although it was started on channel 2: 0.5 - 1500 /
    // 4096 is about 0.134.
    d.mpe->handleEvent (mpeBend (2, 8192 + 1000));
    d.mpe->handleEvent (mpeBend (3, 8192 - 1500));
    EXPECT_NEAR (d.last (0), 0.5f - 1500.0f / 4096.0f, 0.003f);

    // +2000 now outweighs -1500, and the value moves to about 0.988.
    d.mpe->handleEvent (mpeBend (2, 8192 + 2000));
    EXPECT_NEAR (d.last (0), 0.5f + 2000.0f / 4096.0f, 0.003f);
}

TEST (MPEModulator, GestureChangeResetsTheVoicesAndTheDefault)
{
    MpeDriver d;
    d.set (MPEModulator::GestureCC, (float) MPEModulator::Press);
    EXPECT_EQ (d.mpe->getAttribute (MPEModulator::DefaultValue), 0.0f);
    // The voice starts while the gesture is Press, so the change below meets a running voice.
    d.noteOn (0, 2);

    d.set (MPEModulator::GestureCC, (float) MPEModulator::Slide);
    EXPECT_EQ (d.mpe->getAttribute (MPEModulator::DefaultValue), 0.5f);

    // The reset voice no longer listens.
    const float before = d.last (0);
    // A full slide on the voice's own channel, which would move it if it had been started again
    // after the change.
    d.mpe->handleEvent (TovelEvent (TovelEvent::Type::Controller, 2, 74, 127));
    EXPECT_EQ (d.last (0), before);
}

TEST (MPEModulator, BypassFollowsEnabledAndConnected)
{
    MpeDriver d;
    auto& data = d.mc.getMidiControlAutomationHandler().getMPEData();

    data.connectModulator (d.mpe.get(), juce::dontSendNotification);
    data.setEnabled (true);
    EXPECT_FALSE (d.mpe->isBypassed());

    data.setEnabled (false);
    EXPECT_TRUE (d.mpe->isBypassed());

    // Leaves the mode switch and the connection apart, as either one alone must not lift the
    // bypass.
    data.removeConnection (d.mpe.get(), juce::dontSendNotification);
    data.setEnabled (true);
    EXPECT_TRUE (d.mpe->isBypassed()) << "enabled but not connected";

    // The callback is called directly, with the connection still removed from the data: the
    // modulator goes by what it is told here, together with the enabled mode.
    d.mpe->onMpeModulatorAssigned (d.mpe.get(), true);
    EXPECT_FALSE (d.mpe->isBypassed());
    data.setEnabled (false);
}

TEST (MPEModulator, StateRoundTrip)
{
    MpeDriver d;
    // The gesture is set first, because it would otherwise overwrite the 0.75 given to
    // DefaultValue.
    d.set (MPEModulator::GestureCC, (float) MPEModulator::Glide);
    d.set (MPEModulator::SmoothingTime, 33.0f);
    d.set (MPEModulator::DefaultValue, 0.75f);
    const auto state = d.mpe->exportAsValueTree();

    MpeDriver other;
    other.mpe->restoreFromValueTree (state);

    for (int i : { (int) MPEModulator::GestureCC, (int) MPEModulator::SmoothingTime, (int) MPEModulator::DefaultValue, (int) MPEModulator::SmoothedIntensity })
        EXPECT_EQ (other.mpe->getAttribute (i), d.mpe->getAttribute (i)) << i;
}

TEST (MPEModulator, GestureAndMonophonicChangesFromAnotherThreadLeaveTheVoicesToTheAudioThread)
{
    MpeDriver d;
    d.set (MPEModulator::SmoothingTime, 20.0f);
    std::vector<float> values (16, 0.0f);
    // Written on the audio thread and read on this one, hence atomic. block and values are used by
    // the audio callback alone.
    std::atomic<bool> finite { true };
    int block = 0;

    // The audio thread starts, moves and ends voices on four channels while the message thread
    // switches the gesture and the monophonic mode, which reset the voices.
    SimulatedAudioThread audio (d.mc, [&] {
        // The voices rotate so that starts, stops and resets overlap: in block 5 voice 1 starts
        // and renders, voice 3 is stopped and voice 0 is reset.
        const int voice = block % 4;
        d.mpe->handleEvent (TovelEvent (TovelEvent::Type::NoteOn, 1 + voice, 60 + voice, 100));
        d.mpe->startVoice (voice);
        d.mpe->handleEvent (TovelEvent (TovelEvent::Type::Aftertouch, 1 + voice, block % 128, 0));
        d.mpe->handleEvent (mpeBend (1 + voice, (block * 97) % 16384));
        d.mpe->setCurrentVoice (voice);
        d.mpe->setScratchBuffer (values.data(), (int) values.size());
        d.mpe->calculateBlock (0, (int) values.size());
        d.mpe->setCurrentVoice (-1);
        d.mpe->stopVoice ((block + 2) % 4);
        d.mpe->resetVoice ((block + 3) % 4);

        for (const float v : values)
            if (! std::isfinite (v))
                finite = false;

        ++block;
    });

    for (int i = 0; i < 400; ++i)
    {
        // The gesture runs through 1 to 5 and the monophonic mode flips every third pass, so both
        // change against each other in many combinations.
        d.set (MPEModulator::GestureCC, (float) (1 + i % 5));
        d.set (EnvelopeModulator::Monophonic, (float) ((i / 3) % 2));
    }

    // Four more blocks let each of the four voices render once after the last change. The thread
    // is then stopped before the result is read.
    audio.waitForBlocks (audio.getNumBlocks() + 4);
    audio.stop();
    EXPECT_TRUE (finite.load());
}

TEST (MPEModulator, HostileAttributeValuesKeepTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Besides NaN, infinities and huge values, the list has 1.0e-40f, a subnormal float. Each
    // value gets a fresh driver, so no state is carried over.
    for (const float bad : { nan, inf, -inf, 1.0e9f, -1.0e9f, 1.0e-40f })
    {
        SCOPED_TRACE (bad);
        MpeDriver d;

        // All parameters hold the bad value at the same time, the gesture and the smoothing time
        // included.
        for (int i = 0; i < MPEModulator::numSpecialParameters; ++i)
            d.set (i, bad);

        d.noteOn (0, 1);
        d.mpe->handleEvent (mpeBend (1, 16383));
        d.mpe->handleEvent (TovelEvent (TovelEvent::Type::Aftertouch, 1, 127, 0));

        for (const float v : d.render (0, 64))
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (MPEModulator, RenderingMakesNoHeapAllocations)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const auto& setup : renderSetups())
    {
        MpeDriver d (setup.sampleRate, setup.blockSize);
        d.set (MPEModulator::SmoothingTime, 20.0f);
        // Control-rate values per block: 512 samples give 64. A block shorter than the divider
        // would give 0, so at least one is rendered.
        const int n = juce::jmax (1, setup.blockSize / TimeModulation::controlRateDivider);
        d.noteOn (0, 1);
        // One render before counting starts gives the values vector its size; later calls with the
        // same n reuse that memory.
        d.render (0, n);

        AllocationGuard guard;

        for (int block = 0; block < 16; ++block)
        {
            d.noteOn (block % 4, 1 + block % 3);
            d.mpe->handleEvent (TovelEvent (TovelEvent::Type::Aftertouch, 1 + block % 3, block * 8, 0));
            d.render (block % 4, n);
            // The voice started two blocks earlier ends here, so stopping and resetting are
            // counted along with the rendering.
            d.mpe->stopVoice ((block + 2) % 4);
            d.mpe->resetVoice ((block + 2) % 4);
            // The guard is still in place, so handling the messages the block left behind falls
            // within the counted stretch too.
            dispatchPendingMessages();
        }

        EXPECT_EQ (guard.getNumAllocations(), 0) << setup.sampleRate << " Hz, " << setup.blockSize;
        EXPECT_EQ (guard.getNumLockWaits(), 0) << setup.sampleRate << " Hz, " << setup.blockSize;
    }
}
} // namespace
