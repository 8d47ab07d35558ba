// Attribute setters from another thread while an audio thread renders: none of them locks, and
// the audio thread picks the new values up at its next read. Run under ThreadSanitizer in CI.

#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestModulators.h"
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

// Pitch modulators added, removed and bypassed and their intensities changed on another thread
// while the audio thread renders under the audio lock: which chains may be set to their constant
// without a calculation is judged anew each stretch, and that judgement and the voices' values
// take no lock and allocate nothing. The chain's own bypass is not switched here: setBypassed
// clears the display values the render writes, a race of its own.
TEST (SoundGeneratorConcurrency, PitchModulatorsChangeWhileVoicesRender)
{
    TestMainController mc;
    TestSynth synth (&mc, 32);
    synth.addEnvelope (300);
    auto* pitch = synth.getPitchChain();
    pitch->setLive (true);
    auto* envelope = new TestEnvelope (&mc, "env", 32, Modulation::PitchMode, 0.5f);
    auto* lfo = new TestTimeVariantModulator (&mc, "lfo", Modulation::PitchMode, 0.25f);
    pitch->getHandler()->add (envelope, nullptr);
    pitch->getHandler()->add (lfo, nullptr);
    synth.prepareToPlay (44100.0, 64);

    bool finite = true;
    int64_t numAllocations = 0, numLockWaits = 0;
    juce::AudioSampleBuffer out (2, 64);
    TovelEventBuffer events;
    uint16_t id = 1;
    int block = 0;

    SimulatedAudioThread audio (
        mc, [&] {
            events.clear();
            const int at = (block * 5) % 64;
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 40 + block % 48, 100, id, at));

            if (id > 8)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 40 + (block - 8) % 48, 0, (uint16_t) (id - 8), (at * 3) % 64));

            ++id;
            out.clear();

            {
                AllocationGuard guard;
                synth.renderNextBlock (out, events);
                numAllocations += guard.getNumAllocations();
                numLockWaits += guard.getNumLockWaits();
            }

            finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
            ++block;
        },
        SimulatedAudioThread::locked());

    juce::Random random (11);

    for (int round = 0; round < 600; ++round)
    {
        switch (round % 5)
        {
            case 0: envelope->setBypassed (! envelope->isBypassed()); break;
            case 1: lfo->setBypassed (! lfo->isBypassed()); break;
            case 2: lfo->setIntensity (random.nextFloat()); break;
            case 3: envelope->setIntensity (random.nextFloat()); break;
            default:
            {
                auto* velocity = new TestVoiceStartModulator (&mc, "velocity", 32, Modulation::PitchMode, random.nextFloat());
                pitch->getHandler()->add (velocity, nullptr);
                std::this_thread::yield();
                pitch->getHandler()->remove (velocity);
                break;
            }
        }

        std::this_thread::yield();
    }

    audio.waitForBlocks (audio.getNumBlocks() + 3);
    audio.stop();

    EXPECT_TRUE (finite);

    if (AllocationGuard::isSupported())
    {
        EXPECT_EQ (numAllocations, 0);
        EXPECT_EQ (numLockWaits, 0);
    }
}
