// Attribute setters from another thread while an audio thread renders: none of them locks, and
// the audio thread picks the new values up at its next read. Run under ThreadSanitizer in CI.

#include "support/AudioFixtures.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"

#include <thread>

using namespace tovel;
using namespace velmora::test;

TEST (SoundGeneratorConcurrency, AttributesChangeWhileTheAudioThreadRenders)
{
    TestMainController mc;
    TestSynth synth (&mc, 32);
    synth.addEnvelope (2000);
    synth.prepareToPlay (44100.0, 256);

    constexpr int numBlocks = 400;
    bool finite = true;
    juce::AudioSampleBuffer out (2, 256);
    TovelEventBuffer events;
    uint16_t id = 1;
    int block = 0;

    SimulatedAudioThread audio (
        mc, [&] {
            events.clear();

            for (int i = 0; i < 6; ++i)
            {
                auto e = makeEvent (TovelEvent::Type::NoteOn, 40 + (block * 7 + i) % 48, 100, id, i * 40);
                events.insertSorted (e);

                if (block > 2)
                    events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 0, 0, (uint16_t) (id - 12), i * 40 + 8));

                ++id;
            }

            out.clear();
            synth.renderNextBlock (out, events);
            finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
            ++block;
        },
        SimulatedAudioThread::blocks (numBlocks));

    juce::Random random (7);
    int numChanges = 0;

    while (! audio.isFinished())
    {
        synth.setAttribute (ModulatorSynth::Gain, random.nextFloat(), juce::dontSendNotification);
        synth.setAttribute (ModulatorSynth::Balance, random.nextFloat() * 2.0f - 1.0f, juce::dontSendNotification);
        synth.setAttribute (ModulatorSynth::VoiceLimit, (float) (2 + random.nextInt (40)), juce::dontSendNotification);
        synth.setAttribute (ModulatorSynth::KillFadeTime, random.nextFloat() * 30.0f, juce::dontSendNotification);
        synth.setShouldKillRetriggeredNote (random.nextBool());
        ++numChanges;
        std::this_thread::yield();
    }

    audio.stop();

    EXPECT_EQ (audio.getNumBlocks(), numBlocks);
    EXPECT_TRUE (finite);
    EXPECT_GT (numChanges, 0);
    EXPECT_LE (synth.getNumActiveVoices(), 32);
}
