// Voices, sounds and voice allocation: starting and releasing by event id, retriggered notes,
// the voice limit and stealing order, the kill fade, volume and pitch fades, 256 voices at once
// and bad input at the edges.

#include "support/SoundGeneratorFixture.h"

#include <cmath>
#include <cstring>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct VoiceAllocation : public SoundGeneratorFixture
{
};

int countActive (const TestSynth& s)
{
    int n = 0;

    for (int i = 0; i < s.getNumVoices(); ++i)
        n += s.voice (i)->isActive() ? 1 : 0;

    return n;
}

bool isSameVoiceEvent (const TovelEvent& a, const TovelEvent& b)
{
    return std::memcmp (&a, &b, sizeof (TovelEvent)) == 0;
}
} // namespace

TEST_F (VoiceAllocation, NoVoiceStartsWithoutAGainEnvelope)
{
    make (8, 44100.0, 512, -1);

    noteOn (60, 1);
    render();

    EXPECT_EQ (countActive (*synth), 0);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);

    // A bypassed envelope counts as none.
    auto* env = synth->addEnvelope();
    env->setBypassed (true);
    noteOn (60, 2);
    render();
    EXPECT_EQ (countActive (*synth), 0);

    env->setBypassed (false);
    noteOn (60, 3);
    render();
    EXPECT_EQ (countActive (*synth), 1);
    EXPECT_EQ (voice (0)->getCurrentEventId(), 3);
}

TEST_F (VoiceAllocation, NoteOffReleasesOnlyTheVoicesOfItsNoteOn)
{
    struct Case
    {
        bool killRetriggered;
        uint16_t releasedId;
    };

    for (const auto c : { Case { true, 2 }, Case { false, 1 }, Case { false, 2 } })
    {
        SCOPED_TRACE (c.killRetriggered ? "kill retriggered" : "keep retriggered");
        make (8, 44100.0, 512, 44100);
        synth->setShouldKillRetriggeredNote (c.killRetriggered);

        noteOn (60, 1);
        render();
        noteOn (60, 2);
        render();

        ASSERT_TRUE (voice (0)->isActive());
        ASSERT_TRUE (voice (1)->isActive());
        EXPECT_EQ (voice (0)->isKilled(), c.killRetriggered) << "the earlier voice of the note fades out";
        EXPECT_FALSE (voice (1)->isKilled());

        noteOff (60, c.releasedId);
        render (64);

        const int releasedVoice = c.releasedId - 1;
        EXPECT_TRUE (voice (releasedVoice)->isReleased());
        EXPECT_FALSE (voice (1 - releasedVoice)->isReleased()) << "same note number, other event id";

        // A note-off whose id no voice plays does nothing.
        noteOff (60, 77);
        render (64);
        EXPECT_FALSE (voice (1 - releasedVoice)->isReleased());
    }
}

TEST_F (VoiceAllocation, VoiceLimitCutsTheOldestReleasedVoiceAndFadesTheNextOldest)
{
    for (const bool withReleasedVoice : { true, false })
    {
        SCOPED_TRACE (withReleasedVoice ? "one voice released" : "none released");
        make (8, 44100.0, 512, 1000000);
        synth->setAttribute (ModulatorSynth::VoiceLimit, 4.0f, juce::dontSendNotification);
        synth->setAttribute (ModulatorSynth::KillFadeTime, 60000.0f, juce::dontSendNotification);

        for (int i = 0; i < 4; ++i)
        {
            noteOn (60 + i, (uint16_t) (i + 1));
            render(); // each voice starts at a later uptime
        }

        // Starting the fourth voice left no spare slot, so the oldest began to fade.
        ASSERT_TRUE (voice (0)->isKilled());
        ASSERT_FALSE (voice (1)->isKilled());

        if (withReleasedVoice)
        {
            noteOff (62, 3);
            render();
            ASSERT_TRUE (voice (2)->isReleased());
            ASSERT_TRUE (voice (2)->isActive()) << "a long release keeps it sounding";
        }

        ASSERT_EQ (synth->getNumActiveVoices(), 4);

        noteOn (70, 5);
        render();

        // No slot was free: the oldest released voice (else the fading one) is cut at once and
        // takes the new note; the oldest voice not yet fading starts its kill fade.
        const int cut = withReleasedVoice ? 2 : 0;

        EXPECT_EQ (voice (cut)->getCurrentEventId(), 5);
        EXPECT_FALSE (voice (cut)->isKilled());
        EXPECT_TRUE (voice (1)->isKilled());
        EXPECT_FALSE (voice (3)->isKilled());
        EXPECT_EQ (voice (0)->isKilled(), withReleasedVoice) << "still fading unless it was cut";
        EXPECT_EQ (synth->getNumActiveVoices(), 4);
        EXPECT_FALSE (voice (4)->isActive()) << "the limit, not the voice count, decides";
    }
}

TEST_F (VoiceAllocation, WithoutAnInactiveVoiceTheNoteSilentlyDoesNotStart)
{
    make (4, 44100.0, 512, 1000000);
    synth->setAttribute (ModulatorSynth::VoiceLimit, 16.0f, juce::dontSendNotification);

    for (int i = 0; i < 4; ++i)
        noteOn (60 + i, (uint16_t) (i + 1));

    render();
    ASSERT_EQ (synth->getNumActiveVoices(), 4);

    noteOn (80, 9);
    render();

    EXPECT_EQ (synth->getNumActiveVoices(), 4);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (voice (i)->getCurrentEventId(), i + 1) << "nothing was overwritten";
        EXPECT_FALSE (voice (i)->isKilled());
        EXPECT_EQ (voice (i)->numStarts, 1);
    }

    EXPECT_NEAR (out.getSample (0, 511), 4.0f, 1.0e-5f);
}

TEST_F (VoiceAllocation, KillFadeFactorFollowsTimeAndRate)
{
    make (2, 44100.0, 512);
    EXPECT_FLOAT_EQ (voice (0)->getKillFadeFactor(), std::pow (0.001f, 1.0f / 882.0f)) << "20 ms at 44100 Hz";

    synth->setAttribute (ModulatorSynth::KillFadeTime, 10.0f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (voice (1)->getKillFadeFactor(), std::pow (0.001f, 1.0f / 441.0f));

    for (const float tiny : { 0.0f, 0.01f, -5.0f })
    {
        synth->setAttribute (ModulatorSynth::KillFadeTime, tiny, juce::dontSendNotification);
        EXPECT_EQ (voice (0)->getKillFadeFactor(), 0.0f) << tiny;
    }

    // Before the rate is known the fade is shorter than a sample: factor 0, no division.
    TestSynth unprepared (&mc, 2, "unprepared");
    unprepared.setKillFadeTime (20.0);
    EXPECT_EQ (unprepared.voice (0)->getKillFadeFactor(), 0.0f);
}

TEST_F (VoiceAllocation, KilledVoiceFadesAndIsResetBelowTheEndLevel)
{
    make (2, 44100.0, 512);

    noteOn (60, 1);
    render();
    ASSERT_TRUE (voice (0)->isActive());

    synth->killAllVoices();
    render();

    // 512 of 882 fade samples: the level is 0.001^(512/882), still audible.
    EXPECT_TRUE (voice (0)->isActive());
    EXPECT_NEAR (out.getSample (0, 511), std::pow (0.001f, 512.0f / 882.0f), 1.0e-4f);
    EXPECT_LT (out.getSample (0, 511), out.getSample (0, 0));

    render();
    EXPECT_FALSE (voice (0)->isActive()) << "reset at the first check below 0.001";
    EXPECT_LT (out.getMagnitude (0, 500, 12), 0.001f);
    EXPECT_EQ (synth->getNumActiveVoices(), 0);

    // A kill fade time of 0 silences the voice at its next sample and resets it at once.
    synth->setAttribute (ModulatorSynth::KillFadeTime, 0.0f, juce::dontSendNotification);
    noteOn (60, 2);
    render (64);
    ASSERT_TRUE (voice (0)->isActive());

    synth->killAllVoices();
    render (64);
    EXPECT_EQ (out.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_FALSE (voice (0)->isActive());
    EXPECT_TRUE (std::isfinite (out.getSample (0, 0)));
}

TEST_F (VoiceAllocation, VolumeFadeReachesItsTargetAfterExactlyTheFadeTime)
{
    make (2, 48000.0, 512);

    noteOn (60, 1);
    render();

    // -6 dB over 100 ms: value * 128 + number = 100.
    auto fade = makeEvent (TovelEvent::Type::VolumeFade, 100, 0, 1, 0);
    fade.setGain (-6);
    events.insertSorted (fade);

    const float target = std::pow (10.0f, -6.0f / 20.0f);
    const auto samples = renderBlocks (10);

    EXPECT_NE (samples[4798], target);
    EXPECT_EQ (samples[4799], target) << "the 4800th sample lands on the target";
    EXPECT_EQ (samples[4800], target);
    EXPECT_NEAR (samples[2399], 1.0f + (target - 1.0f) * 0.5f, 1.0e-4f) << "linear";
    EXPECT_EQ (voice (0)->getEventGain(), target);

    // A fade time of 0 jumps at once.
    auto jump = makeEvent (TovelEvent::Type::VolumeFade, 0, 0, 1, 0);
    jump.setGain (-20);
    events.insertSorted (jump);
    render();
    EXPECT_NEAR (out.getSample (0, 0), 0.1f, 1.0e-6f);

    // -100 dB is silence: the voice is killed and ends after its kill fade.
    auto mute = makeEvent (TovelEvent::Type::VolumeFade, 0, 0, 1, 0);
    mute.setGain (-100);
    events.insertSorted (mute);
    render();
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
    render();
    render();
    EXPECT_FALSE (voice (0)->isActive());
}

TEST_F (VoiceAllocation, PitchFadeChangesThePlaybackRate)
{
    make (2, 48000.0, 512);

    noteOn (60, 1);
    render();
    EXPECT_DOUBLE_EQ (voice (0)->getUptime(), 512.0);

    // An id no voice plays changes nothing.
    auto stray = makeEvent (TovelEvent::Type::PitchFade, 0, 0, 42, 0);
    stray.setCoarseDetune (12);
    events.insertSorted (stray);
    render();
    EXPECT_DOUBLE_EQ (voice (0)->getUptimeDelta(), 1.0);

    // 12 semitones over 0 ms: the rate doubles at once.
    auto octave = makeEvent (TovelEvent::Type::PitchFade, 0, 0, 1, 0);
    octave.setCoarseDetune (12);
    events.insertSorted (octave);
    render();
    EXPECT_DOUBLE_EQ (voice (0)->getUptimeDelta(), 2.0);
    EXPECT_DOUBLE_EQ (voice (0)->getUptime(), 1024.0 + 1024.0);

    // Back down over 10 ms (480 samples): per-sample ratios while it runs, then the constant.
    auto down = makeEvent (TovelEvent::Type::PitchFade, 10, 0, 1, 0);
    events.insertSorted (down);
    render();
    EXPECT_TRUE (voice (0)->getPitchFade().isRunning() == false);
    EXPECT_DOUBLE_EQ (voice (0)->getEventPitchFactor(), 1.0);

    const double rampedSamples = voice (0)->getUptime() - 2048.0;
    EXPECT_GT (rampedSamples, 512.0);
    EXPECT_LT (rampedSamples, 1024.0);
    EXPECT_NEAR (rampedSamples, 480.0 * 1.5 + 32.0, 2.0) << "the mean of the ramp, then 32 at the base rate";

    render();
    EXPECT_DOUBLE_EQ (voice (0)->getUptimeDelta(), 1.0);
}

TEST_F (VoiceAllocation, TwoHundredFiftySixVoicesAllRenderAndAllEnd)
{
    make (256, 44100.0, 512);
    ASSERT_EQ (synth->getEffectiveVoiceLimit(), 256);

    for (int i = 0; i < 256; ++i)
        noteOn (i % 128, (uint16_t) (i + 1), 0, 1 + i / 128);

    ASSERT_EQ (events.getNumUsed(), 256);
    render();

    // Every voice started and is counted; starting the last one faded the oldest (one spare).
    EXPECT_EQ (synth->getActiveVoices().size(), 256);
    EXPECT_EQ (synth->getNumActiveVoices(), 256);
    EXPECT_EQ (countActive (*synth), 256);

    int numKilled = 0;

    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ (voice (i)->numStarts, 1) << i;
        numKilled += voice (i)->isKilled() ? 1 : 0;
    }

    EXPECT_EQ (numKilled, 1);
    EXPECT_NEAR (out.getSample (0, 100), 255.0f + std::pow (voice (1)->getKillFadeFactor(), 101.0f), 1.0e-2f);

    // One more note on a full sound generator: the fading voice is cut and takes the note.
    noteOn (100, 999, 0, 3);
    render();
    EXPECT_EQ (synth->getNumActiveVoices(), 256);
    EXPECT_EQ (voice (0)->getCurrentEventId(), 999);

    // Every note-off of the first 256 (the cut voice's id matches nothing any more).
    for (int i = 0; i < 256; ++i)
        noteOff (i % 128, (uint16_t) (i + 1), 0, 1 + i / 128);

    render();
    noteOff (100, 999, 0, 3);
    render();
    render();

    EXPECT_EQ (synth->getNumActiveVoices(), 0);
    EXPECT_EQ (synth->getActiveVoices().size(), 0);
    EXPECT_EQ (countActive (*synth), 0);
    EXPECT_EQ (out.getMagnitude (0, 0, 512), 0.0f);
}

TEST_F (VoiceAllocation, BadInputAtTheEdges)
{
    make (256, 44100.0, 512);

    // A voice beyond the 256 the tables hold is never started or prepared into a voice slot.
    auto* extra = new DcTestVoice (synth.get());
    synth->addVoice (extra);
    ASSERT_EQ (extra->getVoiceIndex(), 256);

    synth->preStartVoice (256, makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));
    EXPECT_EQ (synth->getLastStartedVoice(), nullptr);
    EXPECT_EQ (synth->getVoiceForIndex (257), nullptr);
    EXPECT_EQ (synth->getVoiceForIndex (-1), nullptr);

    for (int i = 0; i < 256; ++i)
        noteOn (i % 128, (uint16_t) (i + 1), 0, 1 + i / 128);

    render();
    noteOn (5, 600, 0, 4);
    render();
    EXPECT_FALSE (extra->isActive());
    EXPECT_EQ (synth->getNumActiveVoices(), 256);

    // Channels outside 1..16 neither start notes nor reach the toolkit's channel tables.
    make (4, 44100.0, 512);

    for (const int channel : { 0, 17, 255 })
    {
        noteOn (60, 5, 0, channel);
        auto pedal = makeEvent (TovelEvent::Type::Controller, 64, 127, 0, 0);
        pedal.setChannel (channel);
        events.insertSorted (pedal);
        render();
    }

    EXPECT_EQ (synth->getNumActiveVoices(), 0);

    // The velocity range of a sound decides whether it plays.
    make (4, 44100.0, 512);
    auto* sound = dynamic_cast<TestSound*> (synth->getSound (0).get());
    sound->minVelocity = 64;

    events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 63, 1, 0));
    render();
    EXPECT_EQ (synth->getNumActiveVoices(), 0);

    events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 64, 2, 0));
    render();
    EXPECT_EQ (synth->getNumActiveVoices(), 1);
}

TEST_F (VoiceAllocation, SustainPedalHoldsReleasedNotes)
{
    make (4, 44100.0, 512);

    noteOn (60, 1);
    events.insertSorted (makeEvent (TovelEvent::Type::Controller, 64, 127, 0, 0));
    render();

    noteOff (60, 1);
    render();
    EXPECT_TRUE (voice (0)->isActive());
    EXPECT_FALSE (voice (0)->isReleased());

    events.insertSorted (makeEvent (TovelEvent::Type::Controller, 64, 0, 0, 0));
    render();
    EXPECT_FALSE (voice (0)->isActive()) << "pedal up releases the held voice";
}

TEST_F (VoiceAllocation, SeveralSoundsOfOneNoteOnGoTogether)
{
    make (8, 44100.0, 512, 1000000);
    synth->addSound (new TestSound());
    synth->setAttribute (ModulatorSynth::VoiceLimit, 4.0f, juce::dontSendNotification);

    noteOn (60, 1);
    render();
    ASSERT_EQ (synth->getNumActiveVoices(), 2);
    EXPECT_TRUE (isSameVoiceEvent (voice (0)->getCurrentEvent(), voice (1)->getCurrentEvent()));

    noteOn (62, 2);
    render();
    ASSERT_EQ (synth->getNumActiveVoices(), 4);

    // Two more sounds need two slots: both voices of the oldest note-on go at once.
    noteOn (64, 3);
    render();

    EXPECT_EQ (voice (0)->getCurrentEventId(), 3);
    EXPECT_EQ (voice (1)->getCurrentEventId(), 3);
    EXPECT_TRUE (voice (2)->isKilled());
    EXPECT_TRUE (voice (3)->isKilled()) << "the second sound of the same note-on fades with it";

    noteOff (64, 3);
    render();
    EXPECT_TRUE (voice (0)->isReleased());
    EXPECT_TRUE (voice (1)->isReleased());
}
