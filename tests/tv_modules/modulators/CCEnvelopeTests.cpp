// The MIDI CC attack envelope: each controller source reacts only to its own events, the hold
// and decay stages with their lengths (counted at the audio rate), the frozen value after the
// note-off, the default value restored without MIDI, hostile attribute values and the render
// loop without heap allocations.

#include "core/events/TovelEvent.h"
#include "support/AllocationGuard.h"
#include "support/ChangeCounter.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "tv_modules/modulators/CCEnvelope.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Owns one envelope with its main controller and plays voices by hand: set the attributes, start()
// a voice, then render() its values. mc is declared before env, so the envelope is destroyed first
// and its pointer to mc stays valid until then.
struct CCEnvelopeDriver
{
    explicit CCEnvelopeDriver (double rate = 44100.0, int block = 512) : sampleRate (rate), blockSize (block)
    {
        // The tests below use voice indices 0 to 3, within the 4 given here.
        env = std::make_unique<CCEnvelope> (&mc, "cc", 4, Modulation::GainMode);
        env->prepareToPlay (rate, block);
        values.assign ((size_t) block, 0.0f);
    }

    void set (int index, float v) { env->setAttribute (index, v, juce::dontSendNotification); }

    /** Levels 0 dB → start silent, end at full level, no smoothing. */
    void plainRamp (float holdMs, float decayMs)
    {
        // -100 dB has to come out as exactly 0.0 and 0 dB as 1.0, so a ramp's value at step i of n
        // is simply i / n.
        set (CCEnvelope::StartLevel, -100.0f);
        set (CCEnvelope::EndLevel, 0.0f);
        set (CCEnvelope::HoldTime, holdMs);
        set (CCEnvelope::DecayTime, decayMs);
        set (CCEnvelope::SmoothTime, 0.0f);
    }

    void start (int voice = 0)
    {
        env->startVoice (voice);
        env->setLastStartedVoice (voice);
    }

    /** numValues control-rate values of the voice. */
    const std::vector<float>& render (int numValues, int voice = 0)
    {
        // -1 lies outside the output range, so an entry the envelope did not write stands out. The
        // result is a reference to the one shared vector: the next render() overwrites it, so
        // check or copy the values first.
        values.assign ((size_t) numValues, -1.0f);
        env->setCurrentVoice (voice);
        env->setScratchBuffer (values.data(), numValues);
        env->calculateBlock (0, numValues);
        // The voice is current only during the calculation; -1 means that none is.
        env->setCurrentVoice (-1);
        return values;
    }

    TestMainController mc;
    std::unique_ptr<CCEnvelope> env;
    std::vector<float> values;
    double sampleRate;
    int blockSize;
};

TovelEvent ccEvent (int number, int value) { return TovelEvent (TovelEvent::Type::Controller, 1, number, value); }
TovelEvent ccAftertouch (int value) { return TovelEvent (juce::MidiMessage::channelPressureChange (1, value)); }
// Low seven bits go in the number byte, the high seven in the value byte: 12288 gives 0 and 96.
TovelEvent ccPitchWheel (int position) { return TovelEvent (TovelEvent::Type::PitchBend, 1, position % 128, position / 128); }

TEST (CCEnvelope, WheelBytesAbove127AndLearningOnTheAudioThreadStaySafe)
{
    CCEnvelopeDriver d;
    d.set (CCEnvelope::ControllerNumber, (float) CCEnvelope::pitchWheelController);

    // An event from inside the engine (a script) skips the door: 14 bits of 0xff read 32895.
    d.env->handleEvent (TovelEvent (TovelEvent::Type::PitchBend, 1, 0xff, 0xff));
    // 255 + 255 * 128 = 32895, about twice the full scale of 16383, so the input has to be limited
    // to 1.
    EXPECT_EQ (d.env->getInputValue(), 1.0f);

    // Returns here so that the wheel check above still counts on platforms without the guard.
    if (! AllocationGuard::isSupported())
        return;

    ChangeCounter listener;
    d.env->addChangeListener (&listener);
    d.env->enableLearnMode();
    int64_t lockWaits = 0;

    {
        AllocationGuard guard;
        d.env->handleEvent (ccEvent (21, 64));
        // Read before the guard's scope ends; the checks that follow run outside it.
        lockWaits = guard.getNumLockWaits();
    }

    EXPECT_EQ (d.env->getAttribute (CCEnvelope::ControllerNumber), 21.0f);
    EXPECT_EQ (lockWaits, 0) << "learning posts no message from the audio thread";
    EXPECT_TRUE (pumpUntil ([&] { return listener.count > 0; }));
    // The listener is declared after the driver and so destroyed before it: it has to be taken off
    // first.
    d.env->removeChangeListener (&listener);
}

// Sends the same four events in the same order to each case. An event from a foreign source has to
// leave the input as it was, so an expected value repeats until the own source speaks: number 128
// stays at 0 after CC 7, takes 90/127 from the aftertouch and keeps it through the wheel.
TEST (CCEnvelope, EachControllerNumberReactsOnlyToItsOwnSource)
{
    struct Case
    {
        int controllerNumber;
        float afterCC7, afterAftertouch, afterPitchWheel;
    };

    for (const Case c : { Case { 7, 100.0f / 127.0f, 100.0f / 127.0f, 100.0f / 127.0f },
                          Case { 128, 0.0f, 90.0f / 127.0f, 90.0f / 127.0f },
                          Case { 129, 0.0f, 0.0f, 12288.0f / 16383.0f } })
    {
        SCOPED_TRACE (c.controllerNumber);
        CCEnvelopeDriver d;
        d.set (CCEnvelope::ControllerNumber, (float) c.controllerNumber);
        d.env->handleEvent (ccEvent (1, 30)); // another controller: never
        EXPECT_EQ (d.env->getInputValue(), 0.0f);
        d.env->handleEvent (ccEvent (7, 100));
        EXPECT_FLOAT_EQ (d.env->getInputValue(), c.afterCC7);
        d.env->handleEvent (ccAftertouch (90));
        EXPECT_FLOAT_EQ (d.env->getInputValue(), c.afterAftertouch);
        d.env->handleEvent (ccPitchWheel (12288));
        EXPECT_FLOAT_EQ (d.env->getInputValue(), c.afterPitchWheel);
    }
}

TEST (CCEnvelope, StagesLastTheirLengthsCountedAtTheAudioRate)
{
    CCEnvelopeDriver d (44100.0);
    // 1 ms at 44.1 kHz is 44.1 samples, cut to 44: the hold fills entries 0 to 43, the decay 44 to
    // 87, and entry 88 is the first one past both.
    d.plainRamp (1.0f, 1.0f); // 44 steps each
    d.env->handleEvent (ccEvent (1, 127));
    d.start();

    const auto& v = d.render (100);

    EXPECT_EQ (v[0], 0.0f);
    EXPECT_NEAR (v[22], 0.5f, 1.0e-6f);
    EXPECT_NEAR (v[43], 43.0f / 44.0f, 1.0e-6f);

    // The decay crossfades from the end level (1.0) to the controller value (1.0 too here).
    d.set (CCEnvelope::EndLevel, -100.0f);
    // A fresh voice runs through both stages with the new end level. Its hold stays silent, so the
    // decay rises from 0 to the controller's 1.0 and is half way at 44 + 22.
    d.start (1);
    // v refers to the same vector and is overwritten here; its checks are done by now.
    const auto& w = d.render (100, 1);
    EXPECT_NEAR (w[44 + 22], 0.5f, 1.0e-6f);
    EXPECT_EQ (w[88], 1.0f);
    EXPECT_EQ (w[99], 1.0f);
}

TEST (CCEnvelope, ZeroHoldGoesToTheDecayAndZeroBothGiveTheControllerAtOnce)
{
    CCEnvelopeDriver d;
    d.plainRamp (0.0f, 1.0f);
    // With the controller at 0, a first value of 1.0 can only be the end level.
    d.set (CCEnvelope::DefaultValue, 0.0f);
    d.start();
    EXPECT_EQ (d.render (4)[0], 1.0f); // the decay's start: the end level, not the start level

    d.plainRamp (0.0f, 0.0f);
    d.set (CCEnvelope::DefaultValue, 64.0f);
    d.env->resetVoice (0); // the next voice drives the shared smoother
    d.start (1);
    EXPECT_FLOAT_EQ (d.render (4, 1)[0], 64.0f / 127.0f);
}

TEST (CCEnvelope, NoteOffFreezesTheValueAndEndsTheVoice)
{
    CCEnvelopeDriver d;
    d.plainRamp (0.0f, 0.0f);
    d.set (CCEnvelope::DefaultValue, 100.0f);
    d.start();
    // Copied as a float, because the later render() reuses the vector.
    const float before = d.render (8)[7];
    EXPECT_TRUE (d.env->isPlaying (0));

    d.env->stopVoice (0);
    EXPECT_FALSE (d.env->isPlaying (0));

    // A voice that still followed the controller would move from 100/127 to 10/127.
    d.env->handleEvent (ccEvent (1, 10));
    for (const float v : d.render (8))
        EXPECT_EQ (v, before);
}

TEST (CCEnvelope, RestoredDefaultValueSetsTheInput)
{
    CCEnvelopeDriver d;
    juce::ValueTree state ("Processor");
    state.setProperty ("Type", "CCEnvelope", nullptr);
    state.setProperty ("ID", "cc", nullptr);
    state.setProperty ("ControllerNumber", 11, nullptr);
    state.setProperty ("DefaultValue", 64, nullptr);
    d.env->restoreFromValueTree (state);

    // No event was sent: the input comes from the restored default alone.
    EXPECT_FLOAT_EQ (d.env->getInputValue(), 64.0f / 127.0f);
    EXPECT_EQ (d.env->getAttribute (CCEnvelope::ControllerNumber), 11.0f);

    // Missing properties read 0 and the round trip keeps what was set.
    const auto saved = d.env->exportAsValueTree();
    EXPECT_EQ ((double) saved.getProperty ("HoldTime"), 0.0);
    EXPECT_EQ ((double) saved.getProperty ("DefaultValue"), 64.0);
}

// A note-on must not end the learn mode. A plain controller teaches its own number, channel
// pressure 128 and the pitch wheel 129.
TEST (CCEnvelope, LearnModeTakesTheFirstControllerSource)
{
    for (const auto& [event, expected] : { std::pair { ccEvent (21, 5), 21 }, std::pair { ccAftertouch (3), 128 }, std::pair { ccPitchWheel (100), 129 } })
    {
        CCEnvelopeDriver d;
        d.env->enableLearnMode();
        d.env->handleEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
        EXPECT_TRUE (d.env->isLearnModeOn());
        d.env->handleEvent (event);
        EXPECT_FALSE (d.env->isLearnModeOn());
        EXPECT_EQ (d.env->getAttribute (CCEnvelope::ControllerNumber), (float) expected);
    }
}

TEST (CCEnvelope, HostileAttributeValuesKeepTheOutputFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    for (const float bad : { nan, inf, -inf, 1.0e9f, -1.0e9f, 1.0e-40f })
    {
        SCOPED_TRACE (bad);
        CCEnvelopeDriver d;

        // The bound runs past numSpecialParameters, so indices without a parameter get the bad
        // values too.
        for (int i = 0; i < CCEnvelope::numSpecialParameters + 2; ++i)
            d.set (i, bad);

        // The number is read back, since the bad value may have been stored as another one; this
        // way the event matches whatever is in use.
        d.env->handleEvent (ccEvent ((int) d.env->getAttribute (CCEnvelope::ControllerNumber), 127));

        for (int voice = 0; voice < 2; ++voice)
        {
            d.start (voice);

            for (const float v : d.render (64, voice))
                ASSERT_TRUE (std::isfinite (v));
        }
    }
}

TEST (CCEnvelope, RenderingMakesNoHeapAllocations)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const auto& setup : renderSetups())
    {
        CCEnvelopeDriver d (setup.sampleRate, setup.blockSize);
        d.set (CCEnvelope::UseTable, 1.0f);
        // A block shorter than the divider would give 0 values, so at least one is rendered.
        const int n = juce::jmax (1, setup.blockSize / TimeModulation::controlRateDivider);
        d.start();
        // One voice starts and renders before the guard exists, so first-use work is not counted.
        d.render (n);

        AllocationGuard guard;

        for (int block = 0; block < 16; ++block)
        {
            d.env->handleEvent (ccEvent (1, block * 8));
            // Each voice is stopped two blocks after its start and starts again two blocks later:
            // voice 0 starts in block 0, stops in block 2 and restarts in block 4. Blocks 0 and 1
            // stop voices 2 and 3, which have not played yet.
            d.start (block % 4);
            d.render (n, block % 4);
            d.env->stopVoice ((block + 2) % 4);
            dispatchPendingMessages();
        }

        EXPECT_EQ (guard.getNumAllocations(), 0) << setup.sampleRate << " Hz, " << setup.blockSize;
        EXPECT_EQ (guard.getNumLockWaits(), 0) << setup.sampleRate << " Hz, " << setup.blockSize;
    }
}
} // namespace
