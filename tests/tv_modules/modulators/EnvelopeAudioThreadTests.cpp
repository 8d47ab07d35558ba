// The envelopes' audio-thread paths driven directly in every mode (polyphonic, monophonic with
// and without retrigger): events, voice starts and stops, blocks, resets and attribute writes
// allocate nothing at several rates and block sizes; attribute writes from another thread while
// the audio thread renders stay race-free. The output stays finite and free of denormals.

#include "EnvelopeTestHelpers.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/SimpleEnvelope.h"
#include "tv_modules/modulators/TableEnvelope.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
constexpr int numVoices = 4;

std::unique_ptr<EnvelopeModulator> makeEnvelope (MainController* mc, const juce::String& type)
{
    if (type == "AHDSR")
        return std::make_unique<AhdsrEnvelope> (mc, "env", numVoices, Modulation::GainMode);

    if (type == "SimpleEnvelope")
        return std::make_unique<SimpleEnvelope> (mc, "env", numVoices, Modulation::GainMode);

    return std::make_unique<TableEnvelope> (mc, "env", numVoices, Modulation::GainMode, 20.0f, 20.0f);
}

/** One envelope played the way a sound generator's chain plays it, on the calling thread. */
struct Player
{
    EnvelopeModulator& env;
    std::array<float, 1024> scratch {};
    /** No value so far was infinite, not a number or denormal. */
    bool clean = true;

    void event (TovelEvent::Type type, int note)
    {
        env.handleEvent (TovelEvent (type, 1, note, type == TovelEvent::Type::NoteOn ? 100 : 0));
    }

    void start (int voice, int note)
    {
        event (TovelEvent::Type::NoteOn, note);
        env.startVoice (voice);
        env.setLastStartedVoice (voice);
    }

    void stop (int voice, int note)
    {
        event (TovelEvent::Type::NoteOff, note);
        env.stopVoice (voice);
    }

    /** One block for every voice; the voices that ended are reset, as the voice renderer does. */
    void block (int numValues)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            env.setCurrentVoice (v);
            env.setScratchBuffer (scratch.data(), numValues);
            env.calculateBlock (0, numValues);

            for (int i = 0; i < numValues; ++i)
                clean = clean && std::isfinite (scratch[(size_t) i]) && std::fpclassify (scratch[(size_t) i]) != FP_SUBNORMAL;

            if (! env.isPlaying (v))
                env.resetVoice (v);
        }

        env.setCurrentVoice (-1);
    }

    /** Overlapping notes, a retriggered note, releases, a sustain change and all-notes-off. */
    void playPhrase (int numValues, int blocksPerStage)
    {
        auto blocks = [&] {
            for (int i = 0; i < blocksPerStage; ++i)
                block (numValues);
        };

        start (0, 60);
        blocks();
        start (1, 64);
        blocks();

        // An audio-thread script callback may write attributes.
        env.setAttribute (2, 8.0f, juce::dontSendNotification);

        if (dynamic_cast<AhdsrEnvelope*> (&env) != nullptr)
            env.setAttribute (AhdsrEnvelope::Sustain, -12.0f, juce::dontSendNotification);

        blocks();
        stop (0, 60);
        blocks();
        start (2, 67);
        start (3, 60);
        blocks();
        stop (1, 64);
        stop (2, 67);
        blocks();
        event (TovelEvent::Type::AllNotesOff, 0);
        blocks();
        env.resetVoice (3);
    }
};

struct EnvelopeAudioThread : public ::testing::TestWithParam<std::tuple<const char*, RenderSetup>>
{
};
} // namespace

TEST_P (EnvelopeAudioThread, EveryModeAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto [type, setup] = GetParam();
    TestMainController mc;
    auto env = makeEnvelope (&mc, type);
    env->prepareToPlay (setup.sampleRate, setup.blockSize);

    const int numValues = setup.blockSize / TimeModulation::controlRateDivider;
    const int blocksPerStage = juce::jmax (1, (int) (0.03 * setup.sampleRate / setup.blockSize));

    struct Mode
    {
        float monophonic, retrigger;
    };

    for (auto mode : { Mode { 0.0f, 1.0f }, Mode { 1.0f, 1.0f }, Mode { 1.0f, 0.0f } })
    {
        SCOPED_TRACE (juce::String (mode.monophonic) + " " + juce::String (mode.retrigger));
        env->setAttribute (EnvelopeModulator::Monophonic, mode.monophonic, juce::dontSendNotification);
        env->setAttribute (EnvelopeModulator::Retrigger, mode.retrigger, juce::dontSendNotification);

        Player player { *env };
        int64_t numAllocations = 0, numLockWaits = 0;

        {
            AllocationGuard guard;
            player.playPhrase (numValues, blocksPerStage);
            numAllocations = guard.getNumAllocations();
            numLockWaits = guard.getNumLockWaits();
        }

        dispatchPendingMessages();
        EXPECT_EQ (numAllocations, 0);
        EXPECT_EQ (numLockWaits, 0);
        EXPECT_TRUE (player.clean);
    }
}

INSTANTIATE_TEST_SUITE_P (TypesRatesAndBlocks, EnvelopeAudioThread,
                          ::testing::Combine (::testing::Values ("AHDSR", "SimpleEnvelope", "TableEnvelope"), ::testing::ValuesIn (renderSetups())),
                          [] (const auto& info) { return std::string (std::get<0> (info.param)) + "_" + toString (std::get<1> (info.param)); });

TEST (EnvelopeThreads, AttributeWritesFromAnotherThreadWhileRenderingStayClean)
{
    TestMainController mc;

    for (const char* type : { "AHDSR", "SimpleEnvelope", "TableEnvelope" })
    {
        SCOPED_TRACE (type);
        auto env = makeEnvelope (&mc, type);
        env->prepareToPlay (48000.0, 256);

        std::atomic<bool> done { false };

        // The setters store plain values without locks; the audio thread picks them up at
        // their next use.
        std::thread writer ([&] {
            int i = 0;

            while (! done.load())
            {
                for (int index = 2; index < env->getNumAttributes(); ++index)
                    env->setAttribute (index, (float) ((i * 7 + index * 13) % 200) - 20.0f, juce::dontSendNotification);

                ++i;
            }
        });

        Player player { *env };

        for (int round = 0; round < 40; ++round)
            player.playPhrase (32, 3);

        done = true;
        writer.join();

        EXPECT_TRUE (player.clean);
    }
}
