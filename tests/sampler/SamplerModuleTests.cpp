// The sampler as a module: its attributes, chains, tables and voices; voice amount, channel count
// and group amount limits; the exported state and its restore; where structural work runs
// (the loading thread with the engine suspended, or at once); preloading whole samples, held-back
// preloads, purging and reversing; preload failures; the microphone-position purger.

#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "core/controller/SampleManager.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "support/AllocationGuard.h"
#include "support/BlockingJob.h"
#include "support/DebugLoggerFixture.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestSynths.h"
#include "support/XmlFixtures.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#if ! defined(VELMORA_ASAN) && ! defined(VELMORA_TSAN)
#include <sys/resource.h>
#endif

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

using State = MainController::KillStateHandler::State;
using Target = MainController::KillStateHandler::TargetThread;

namespace
{
/** Writes a monolith of numSamples stereo samples of the given length (one file per microphone
    position) and returns its "samplemap" tree. */
juce::ValueTree writeSamplerMap (SamplerContext& ctx, const juce::String& id, int numSamples, int length, int numMics = 1)
{
    // One inner vector per microphone position, each holding that position's take of every sample.
    // The writer turns each inner vector into one file, so all of them must hold the same number
    // of takes.
    std::vector<std::vector<juce::AudioBuffer<float>>> takes ((size_t) numMics);

    // The last argument is 3 + 10 * m + i, so the first sample of the first position is made from
    // 3, the number ReversingLoadsWholeReversedSamplesAndBack uses to make the same material
    // again. Numbers repeat across positions once a map has more than ten samples: sample 10 of
    // position 0 and sample 0 of position 1 both get 13.
    for (int m = 0; m < numMics; ++m)
        for (int i = 0; i < numSamples; ++i)
            takes[(size_t) m].push_back (streaming::makeExactMaterial (2, length, (uint32_t) (3 + 10 * m + i)));

    return velmora::test::writeMonolithMap (ctx.samples.getFolder(), id, takes);
}

/** The first streaming sound of every sound of the sampler. */
std::vector<StreamingSamplerSound::Ptr> firstStreamingSounds (SamplerContext& ctx, ModulatorSampler* s = nullptr)
{
    std::vector<StreamingSamplerSound::Ptr> result;

    // The result keeps the order of the sampler's sounds, so index i here and index i of getSounds
    // name the same sound. Tests rely on that when they tell which sound a preload stopped at.
    for (auto& sound : ctx.getSounds (s))
        result.push_back (sound->getFirstStreamingSound());

    return result;
}

/** The engine's state step on a simulated host callback, noting whether it saw the engine
    suspended. */
struct SuspensionWatch
{
    // The callback runs on the simulated audio thread as soon as the loop starts, so it touches
    // nothing but the atomic flag and the engine state.
    explicit SuspensionWatch (MainController& mc)
        : loop (mc, [this, &mc] (bool) {
              // The flag is set here and never cleared. A test that watches several changes in
              // turn sets it back to false before each one, or an earlier suspension would count
              // for the next.
              if (mc.getKillStateHandler().getCurrentState() == State::Suspended)
                  sawSuspended = true;
          })
    {
    }

    // Declared before the loop as well as destroyed after it: members are constructed in order of
    // declaration, and the loop's first callback may come while this constructor is still running.
    std::atomic<bool> sawSuspended { false };
    SimulatedEngineLoop loop; // last: it stops before the flag goes
};

/** A sampler that records which thread reads the attributes its deferred work reads (voice
    rebuild: the kill fade; preload refresh: the preload size and the reverse flag), and the
    engine state at that moment. */
struct ProbeSampler : public ModulatorSampler
{
    // One recorded call of getAttribute: the thread it came from and the engine state at that
    // moment. Both are stored as values, since the engine has long moved on when the test checks
    // them.
    struct Read
    {
        juce::Thread::ThreadID thread;
        State state;
    };

    using ModulatorSampler::ModulatorSampler;

    float getAttribute (int index) const override
    {
        // Calls on the message thread are left out because the tests read the same attributes
        // there themselves. What remains comes from deferred work, so one entry from an unexpected
        // thread is enough to fail a check.
        if ((index == KillFadeTime || index == PreloadSize || index == Reversed) && ! isMessageThread())
        {
            // The loading thread appends while the message thread takes the list, so both hold
            // this lock. It is released before the base class is asked for the value.
            const std::lock_guard<std::mutex> lg (lock);
            reads.push_back ({ juce::Thread::getCurrentThreadId(), const_cast<ProbeSampler*> (this)->getMainController()->getKillStateHandler().getCurrentState() });
        }

        // The value is the base class's own, so the probe watches the work without changing its
        // outcome.
        return ModulatorSampler::getAttribute (index);
    }

    // Copies and empties the list under one lock, so a read recorded at the same time lands either
    // in this result or in the next one and is never lost. Calling it before a change throws away
    // what earlier work left behind.
    std::vector<Read> takeReads()
    {
        const std::lock_guard<std::mutex> lg (lock);
        auto result = reads;
        reads.clear();
        return result;
    }

    // Mutable, like the list below it, because getAttribute is const and still has to record.
    mutable std::mutex lock;
    mutable std::vector<Read> reads;
};

/** A job on the "Sample Loading Thread" that runs a function once. */
struct FunctionJob : public SampleThreadPool::Job
{
    // The function is moved into the job, but what it captures by reference stays with the test:
    // those variables must outlive the run, which the tests ensure by waiting for done.
    explicit FunctionJob (std::function<void()> f) : Job ("test job"), function (std::move (f)) {}
    // Detaching belongs in this destructor and not in a base class's: function and done are
    // destroyed right after this body, before a base destructor runs, and the loading thread must
    // not be using them by then.
    ~FunctionJob() override { detachFromPool(); }

    JobStatus execute() override
    {
        // The flag goes up only after the function has returned, so a thread that sees done as
        // true can also read everything the function wrote.
        function();
        done = true;
        return jobHasFinished;
    }

    // Declared before done and run on the loading thread, while done is polled from the message
    // thread, which is why only the flag is atomic.
    std::function<void()> function;
    std::atomic<bool> done { false };
};

/** The exported property names from "PreloadSize" on. */
juce::StringArray samplerPropertyNames (const juce::ValueTree& v)
{
    juce::StringArray names;
    // A latch: once "PreloadSize" has been met, every later property is taken too. What the sound
    // generator writes in front is skipped, and a tree without "PreloadSize" gives an empty list.
    bool started = false;

    for (int i = 0; i < v.getNumProperties(); ++i)
    {
        const auto name = v.getPropertyName (i).toString();
        started = started || name == "PreloadSize";

        if (started)
            names.add (name);
    }

    return names;
}
} // namespace

//==============================================================================
TEST (SamplerModule, ConstructionGivesAttributesChainsTablesVoicesAndEditorStates)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;

    EXPECT_EQ (s.getTypeId().toString(), "StreamingSampler");
    EXPECT_EQ (s.getName(), "Sampler");
    EXPECT_TRUE (s.getDescription().isNotEmpty()) << "the module browser shows it";

    struct AttributeCase
    {
        int index;
        const char* id;
        float value;
    };

    // The indices and ids are written out instead of taken from the enum. They are what saved
    // states and scripts refer to, and a renumbered enum would go unnoticed if the test used its
    // names.
    for (const auto& c : { AttributeCase { 4, "PreloadSize", 8192.0f }, AttributeCase { 5, "BufferSize", 4096.0f }, AttributeCase { 6, "VoiceAmount", 8.0f },
                           AttributeCase { 7, "RRGroupAmount", 1.0f }, AttributeCase { 8, "SamplerRepeatMode", 3.0f }, AttributeCase { 9, "PitchTracking", 1.0f },
                           AttributeCase { 10, "OneShot", 0.0f }, AttributeCase { 11, "CrossfadeGroups", 0.0f }, AttributeCase { 12, "Purged", 0.0f },
                           AttributeCase { 13, "Reversed", 0.0f }, AttributeCase { 14, "UseStaticMatrix", 0.0f } })
    {
        EXPECT_EQ (s.getAttribute (c.index), c.value) << c.id;
        EXPECT_EQ (s.getParameterId (c.index).toString(), c.id);
    }

    // Index 15 is the first one past the last parameter. Reading an unknown index gives -1, and
    // setting it is ignored, so it still reads -1 after the 5.0 below.
    EXPECT_EQ (s.getAttribute (15), -1.0f);
    EXPECT_EQ (s.getAttribute (1000), -1.0f);
    s.setAttribute (15, 5.0f, juce::dontSendNotification);
    EXPECT_EQ (s.getAttribute (15), -1.0f);

    // Chains 4 and 5 after the sound generator's four.
    EXPECT_EQ (s.getNumInternalChains(), 6);
    // The children are exactly the six internal chains, numbered 0 to 5, which is why child 6 is
    // null further down.
    EXPECT_EQ (s.getNumChildProcessors(), 6);
    auto* start = dynamic_cast<ModulatorChain*> (s.getChildProcessor (ModulatorSampler::SampleStartModulation));
    auto* fade = dynamic_cast<ModulatorChain*> (s.getChildProcessor (ModulatorSampler::CrossFadeModulation));
    ASSERT_NE (start, nullptr);
    ASSERT_NE (fade, nullptr);
    EXPECT_EQ (start, s.getSampleStartChain());
    EXPECT_EQ (fade, s.getCrossfadeChain());
    EXPECT_EQ (start->getId(), "Sample Start");
    EXPECT_EQ (fade->getId(), "Group Fade");
    EXPECT_TRUE (start->isVoiceStartOnly());
    EXPECT_FALSE (fade->isVoiceStartOnly());
    EXPECT_NE (start->getColour(), fade->getColour()) << "the editor tells the two chains apart";
    EXPECT_EQ (start->getParentProcessor(), &s);
    EXPECT_EQ (s.getChildProcessor (6), nullptr);
    EXPECT_NE (s.getChildProcessor (ModulatorSynth::GainModulation), nullptr);

    // One plain sampler voice per voice of the constructor.
    ASSERT_EQ (s.getNumVoices(), 8);

    // Both casts are needed. With one microphone position the voices must be of the plain kind,
    // and the second check would catch a multi-microphone voice that the first one alone might let
    // through.
    for (int i = 0; i < s.getNumVoices(); ++i)
    {
        EXPECT_NE (dynamic_cast<ModulatorSamplerVoice*> (s.getVoice (i)), nullptr);
        EXPECT_EQ (dynamic_cast<MultiMicModulatorSamplerVoice*> (s.getVoice (i)), nullptr);
    }

    // Eight crossfade tables that show decibels.
    for (int i = 0; i < ModulatorSampler::numCrossfadeTables; ++i)
        ASSERT_NE (s.getTable (i), nullptr);

    EXPECT_EQ (s.getTable (8), nullptr);
    EXPECT_EQ (s.getTable (-1), nullptr);
    // The label is 20 * log10 of the value: 0.5 gives -6.02, shown as -6.0, and 1.0e-6 gives -120.
    // Zero has no logarithm and reads -100, so it is a fixed label and not a floor that small
    // values are held to.
    EXPECT_EQ (s.getTable (3)->yConverter (0.5f), "-6.0 dB");
    EXPECT_EQ (s.getTable (3)->yConverter (1.0f), "0.0 dB");
    EXPECT_EQ (s.getTable (3)->yConverter (0.0f), "-100.0 dB");
    EXPECT_EQ (s.getTable (3)->yConverter (1.0e-6f), "-120.0 dB");

    // Editor states after the sound generator's, 12 and 16 on.
    EXPECT_EQ (s.getEditorStateForIndex (9).toString(), "SampleStartChainShown");
    EXPECT_EQ (s.getEditorStateForIndex (17).toString(), "ChannelShown");

    // Of the sampler's own states only 12 and 16 start switched on; the loop checks that all
    // others from 9 on start off.
    for (int i = 9; i < ModulatorSampler::numEditorStates; ++i)
        EXPECT_EQ (s.getEditorState (i), i == 12 || i == 16) << i;

    // The documentation.
    std::unique_ptr<ProcessorDocumentation> doc (s.createDocumentation());
    EXPECT_EQ (doc->title, "Sampler");
    EXPECT_TRUE (doc->description.startsWith ("A Sampler is a synthesiser which allows playback of samples.\nFeatures:\n- Disk Streaming"));
    // Fifteen entries: four of the sound generator, then the sampler's eleven from index 4 to 14.
    // A position in this list is the attribute index, so entry 6 is the voice amount under its
    // display name.
    ASSERT_EQ (doc->attributes.size(), 15);
    EXPECT_EQ (doc->attributes[6].displayName, "Soft Limit");
    EXPECT_EQ (doc->attributes[14].id.toString(), "UseStaticMatrix");
    ASSERT_EQ (doc->chains.size(), 6);
    EXPECT_EQ (doc->chains[4].id.toString(), "SampleStartModulation");
    EXPECT_EQ (doc->chains[5].displayName, "Group Fade");
}

TEST (SamplerModule, TheSoundGeneratorRegistryCreatesIt)
{
    SamplerContext ctx;
    // The factory hands its voice count to what it creates, so the 16 must show up both as built
    // voices and as the attribute.
    ModulatorSynthChainFactoryType factory (16, ctx.sampler.get());
    std::unique_ptr<Processor> p (factory.createProcessorByType ("StreamingSampler", "made"));

    auto* s = dynamic_cast<ModulatorSampler*> (p.get());
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getNumVoices(), 16);
    EXPECT_EQ (s->getAttribute (ModulatorSampler::VoiceAmount), 16.0f);
}

TEST (SamplerModule, ASamplerRestoredWithItsContainerBuildsItsVoicesOnce)
{
    // A preset or a host's state makes the sampler with the container's voice count and then
    // sets its own amount, positions and buffer size: the voices are built once, for those. A
    // state beyond the streaming capacity still keeps what the sampler had, and a sampler the
    // restore cannot find again by its id (no id) is built with its voices at once, as from the
    // module menu.
    struct Case
    {
        // Held as var so that a case can leave a value void, which removes the property from the
        // state instead of setting it.
        juce::var voices, positions, buffer;
        bool withId;
        int expectedVoices, expectedPositions, expectedBuffer;
    };

    // The void case shows the defaults of a new sampler: 8 voices, 1 position, 4096. The case of
    // 256 voices at 8 positions falls back to the same three numbers because its streaming buffers
    // are beyond the limit, and the case without an id because its stored values never reach the
    // sampler.
    for (const auto& c : { Case { 3, 1, 4096, true, 3, 1, 4096 }, Case { 3, 2, 4096, true, 3, 2, 4096 }, Case { 200, 1, 8192, true, 200, 1, 8192 },
                           Case { {}, {}, {}, true, 8, 1, 4096 }, Case { 256, 8, 4096, true, 8, 1, 4096 }, Case { 3, 2, 4096, false, 8, 1, 4096 } })
    {
        SamplerContext ctx;
        // The chain is made the controller's root for the length of one case. Each round has its
        // own context, so voices, log and pools of one case cannot reach the next.
        auto root = std::make_unique<TestRootChain> (&ctx.mc);
        ctx.mc.root = root.get();
        root->getHandler()->add (ctx.makeSampler ("Piano").release(), nullptr);

        // The state is exported from a real chain and then edited, so apart from the three
        // properties under test it is exactly what the restore expects.
        auto state = root->exportAsValueTree();
        // A ValueTree is a handle to shared data: the edits made through samplerState below change
        // the child inside state, and no copy has to be written back.
        auto samplerState = state.getChildWithName ("ChildProcessors").getChildWithProperty ("ID", "Piano");
        ASSERT_TRUE (samplerState.isValid());

        for (const auto& [id, value] : { std::pair { "VoiceAmount", c.voices }, std::pair { "NumChannels", c.positions }, std::pair { "BufferSize", c.buffer } })
        {
            if (value.isVoid())
                samplerState.removeProperty (id, nullptr);
            else
                samplerState.setProperty (id, value, nullptr);
        }

        if (! c.withId)
            samplerState.removeProperty ("ID", nullptr);

        // Empties the log first, so the count of the refusal message below covers this restore and
        // nothing from the set-up.
        flushDebugLog (ctx.mc);
        root->restoreFromValueTree (state);

        const auto what = c.voices.toString() + " voices at " + c.positions.toString() + " positions, " + c.buffer.toString() + (c.withId ? "" : ", no id");
        ASSERT_EQ (root->getHandler()->getNumProcessors(), 1) << what;
        // The sampler is looked up again after the restore, since the restore builds a new one and
        // a pointer kept from before would name a deleted object.
        auto* s = dynamic_cast<ModulatorSampler*> (root->getHandler()->getProcessor (0));
        ASSERT_NE (s, nullptr) << what;

        // The final numbers alone would also be right if the voices had been built for the
        // defaults and then a second time. This counter is what shows that the work was done once.
        EXPECT_EQ (s->getNumVoiceBuilds(), 1) << what;
        EXPECT_EQ (s->getNumVoices(), c.expectedVoices) << what;
        EXPECT_EQ (s->getAttribute (ModulatorSampler::VoiceAmount), (float) c.expectedVoices) << what;
        EXPECT_EQ (s->getNumMicPositions(), c.expectedPositions) << what;
        EXPECT_EQ (s->getBufferSize(), c.expectedBuffer) << what;

        for (int i = 0; i < s->getNumVoices(); ++i)
        {
            auto* multiMic = dynamic_cast<MultiMicModulatorSamplerVoice*> (s->getVoice (i));
            // A plain voice is counted as one position, so the same comparison serves both kinds
            // of voice.
            ASSERT_EQ (multiMic != nullptr ? multiMic->getNumWrappedVoices() : 1, c.expectedPositions) << what << ", voice " << i;
        }

        // Only the case with 256 voices exceeds the limit, so its voice count is enough to tell
        // whether the message is expected once or not at all.
        const bool refused = c.voices == juce::var (256);
        EXPECT_EQ (countOccurrences (flushDebugLog (ctx.mc), "it keeps 8 voices at 1 mic position with 4096-sample buffers"), refused ? 1 : 0) << what;

        // The chain and its samplers go while the context they were built with still exists. The
        // controller's root is then set to null, so that it does not keep naming a deleted chain.
        root.reset();
        ctx.mc.root = nullptr;
    }
}

TEST (SamplerModule, ASamplerRestoredWhileTheEngineRunsBuildsItsVoicesOnceOnTheLoadingThread)
{
    // A state restored on the message thread while the engine plays: the new sampler's own state
    // waits for the loading thread, and so do its voices. (The container is no main chain the
    // engine walks meanwhile.)
    SamplerContext ctx;
    // The sampler is added and its state exported before the simulated engine starts, so this part
    // runs without any deferred work.
    auto root = std::make_unique<TestRootChain> (&ctx.mc);
    root->getHandler()->add (ctx.makeSampler ("Piano").release(), nullptr);

    auto state = root->exportAsValueTree();
    auto samplerState = state.getChildWithName ("ChildProcessors").getChildWithProperty ("ID", "Piano");
    samplerState.setProperty ("VoiceAmount", 3, nullptr);
    samplerState.setProperty ("NumChannels", 2, nullptr);

    auto& sm = ctx.mc.getSampleManager();
    auto& ksh = ctx.mc.getKillStateHandler();
    {
        // The watch lives in its own block: the simulated callbacks have ended before the voices
        // are counted, and the checks below read a sampler nobody else is using.
        SuspensionWatch audio (ctx.mc);
        ASSERT_TRUE (pumpUntil ([&] { return ksh.isAudioRunning(); }, 5000));
        root->restoreFromValueTree (state);
        // Both conditions are needed. An empty queue alone can be seen while the engine is still
        // suspended for the last job, and a running engine alone can be seen before the first job
        // has begun.
        ASSERT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ksh.isRunningUnsuspended(); }, 20000));
    }

    auto* s = dynamic_cast<ModulatorSampler*> (root->getHandler()->getProcessor (0));
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->getNumVoiceBuilds(), 1);
    EXPECT_EQ (s->getNumVoices(), 3);
    EXPECT_EQ (s->getNumMicPositions(), 2);
}

TEST (SamplerModule, VoiceAmountIsLimitedAndLowersTheVoiceLimit)
{
    struct Case
    {
        float requested;
        int voices;
        int voiceLimit; // the limit was 64 before
    };

    // The request is held to 256 voices, and the voice limit then becomes the smaller of itself
    // and the voice amount. 300 gives 256 voices and leaves the limit at 64; 12 gives 12 voices
    // and pulls the limit down to 12.
    for (const auto& c : { Case { 300.0f, 256, 64 }, Case { 256.0f, 256, 64 }, Case { 12.0f, 12, 12 }, Case { 64.0f, 64, 64 } })
    {
        SamplerContext ctx;
        auto& s = *ctx.sampler;
        s.setAttribute (ModulatorSynth::VoiceLimit, 64.0f, juce::dontSendNotification);

        s.setAttribute (ModulatorSampler::VoiceAmount, c.requested, juce::dontSendNotification);

        EXPECT_EQ (s.getAttribute (ModulatorSampler::VoiceAmount), (float) c.voices) << c.requested;
        EXPECT_EQ (s.getNumVoices(), c.voices) << c.requested;
        EXPECT_EQ (s.getVoiceLimit(), c.voiceLimit) << c.requested;
    }
}

TEST (SamplerModule, ChannelCountIsClampedRoutesPairsAndRebuildsTheVoices)
{
    struct Case
    {
        int requested, channels;
    };

    // Requests are clamped to 1 to 8: 0 and -4 give one position, 9 gives eight.
    for (const auto& c : { Case { 0, 1 }, Case { -4, 1 }, Case { 1, 1 }, Case { 3, 3 }, Case { 8, 8 }, Case { 9, 8 } })
    {
        SamplerContext ctx;
        auto& s = *ctx.sampler;
        s.setAttribute (ModulatorSynth::VoiceLimit, 6.0f, juce::dontSendNotification);
        // A leftover name is planted so that the check below can tell a cleared suffix from one
        // that was never set.
        s.getChannelData (0).suffix = "old";

        s.setChannelCount (c.requested);

        ASSERT_EQ (s.getNumMicPositions(), c.channels) << c.requested;

        auto& matrix = s.getMatrix();
        // Each position brings a stereo pair, and source i goes to output i % 2. With three
        // positions there are six sources, and source 5, the right side of the third, lands on
        // output 1.
        EXPECT_EQ (matrix.getNumSourceChannels(), 2 * c.channels);
        ASSERT_EQ (matrix.getNumDestinationChannels(), 2);

        for (int i = 0; i < matrix.getNumSourceChannels(); ++i)
            EXPECT_EQ (matrix.getConnectionForSourceChannel (i), i % 2) << c.requested << " source " << i;

        // Runs over all eight entries and not only those in use: the entries beyond the count must
        // be disabled at level 0, or a position no longer in use would still look active.
        for (int i = 0; i < ModulatorSampler::maxNumChannels; ++i)
        {
            const auto& entry = s.getChannelData (i);
            EXPECT_EQ (entry.enabled, i < c.channels) << i;
            EXPECT_EQ (entry.level, i < c.channels ? 1.0f : 0.0f) << i;
            EXPECT_TRUE (entry.suffix.isEmpty());
        }

        // The same voice amount, of the kind the positions need; the limit is kept.
        ASSERT_EQ (s.getNumVoices(), 8);
        EXPECT_EQ (s.getVoiceLimit(), 6);

        for (int i = 0; i < s.getNumVoices(); ++i)
        {
            // The cast gives null for a plain voice. One position must use plain voices, and two
            // or more must use voices that wrap one per position.
            auto* multiMic = dynamic_cast<MultiMicModulatorSamplerVoice*> (s.getVoice (i));

            if (c.channels == 1)
                EXPECT_EQ (multiMic, nullptr);
            else
                ASSERT_TRUE (multiMic != nullptr && multiMic->getNumWrappedVoices() == c.channels) << c.requested;
        }
    }
}

TEST (SamplerModule, AStateBeyondTheStreamingCapacityKeepsTheVoicesItHadAndSaysWhy)
{
    // A state from outside sets voices, positions and buffer size; their streaming buffers are
    // bounded per sampler (256 voices at eight positions asked for 256 MB, a 64k buffer a
    // gigabyte). Shrinking goes first, so a state within the bound restores exactly.
    struct Case
    {
        int voices, positions, buffer;
        bool fits;
    };

    // The last case has few voices, the most positions and the largest buffer. It fits, which
    // shows that the bound is on the product of the three and not on any single value.
    for (const auto& c : { Case { 128, 8, 4096, true }, Case { 256, 4, 4096, true }, Case { 256, 8, 4096, false }, Case { 16, 2, 65536, true }, Case { 256, 1, 65536, false },
                           Case { 8, 8, 65536, true } })
    {
        SamplerContext ctx;
        auto& s = *ctx.sampler;
        // Starting at 200 voices makes the order of the restore matter. On the scale above, 200
        // voices at eight positions would need 200 MB, while the first case needs 128 MB. It
        // passes only if the voices shrink before the positions grow. The 200 also tells a refusal
        // apart from the default of 8.
        s.setAttribute (ModulatorSampler::VoiceAmount, 200.0f, juce::dontSendNotification);
        ASSERT_EQ (s.getNumVoices(), 200);

        auto state = s.exportAsValueTree();
        state.setProperty ("VoiceAmount", c.voices, nullptr);
        state.setProperty ("NumChannels", c.positions, nullptr);
        state.setProperty ("BufferSize", c.buffer, nullptr);
        // The group amount takes no streaming memory. It must be restored even in the refused
        // cases, which shows that a refusal concerns these three values and not the whole state.
        state.setProperty ("RRGroupAmount", 3, nullptr);
        s.restoreFromValueTree (state);

        const auto log = flushDebugLog (ctx.mc);
        const auto what = juce::String (c.voices) + " voices at " + juce::String (c.positions) + " positions, " + juce::String (c.buffer);
        EXPECT_EQ (s.getAttribute (ModulatorSampler::RRGroupAmount), 3.0f) << what << ": the rest of the state is restored";
        // Asked of the sampler as it is now, whatever was restored, so the bound is checked for
        // the accepted states and for the ones that kept their old voices.
        EXPECT_LE (s.getStreamingBytes (s.getNumVoices(), s.getNumMicPositions(), s.getBufferSize()), EngineCapacities::maxSamplerStreamingBytes) << what;

        if (c.fits)
        {
            EXPECT_EQ (s.getNumVoices(), c.voices) << what;
            EXPECT_EQ (s.getNumMicPositions(), c.positions) << what;
            EXPECT_EQ (s.getBufferSize(), c.buffer) << what;
            EXPECT_FALSE (log.contains ("streaming buffers")) << what;
        }
        else
        {
            // The message must come exactly once, although three separate values of the state lead
            // to the refusal, and it must name the numbers that were kept.
            EXPECT_EQ (countOccurrences (log, "of streaming buffers (at most 128 MB per sampler); it keeps 200 voices at 1 mic position with 4096-sample buffers"), 1) << what << "\n"
                                                                                                                                                                       << log;
            EXPECT_EQ (s.getNumVoices(), 200) << what;
            EXPECT_EQ (s.getNumMicPositions(), 1) << what;
            EXPECT_EQ (s.getBufferSize(), 4096) << what;
        }
    }
}

TEST (SamplerModule, NewPositionsNeverLoseTheVoicesOfASamplerAtItsStreamingCapacity)
{
    // Hard-disk mode doubles the loader buffers of a sampler already at the capacity; a map
    // load then sets the positions (the same count, or fewer) and rebuilds the voices: the
    // rebuild is no growth, so it is never refused, and the voice amount (saved in the state)
    // stays what it was.
    struct Case
    {
        int voices, positions;
        juce::StringArray names;
    };

    // The first case keeps its two positions; the second goes from four to three. Neither asks for
    // more than the sampler already had, so neither rebuild may be treated as growth.
    for (const auto& c : { Case { 64, 2, { "Close", "Room" } }, Case { 32, 4, { "Close", "Room", "Far" } } })
    {
        SamplerContext ctx;
        auto& s = *ctx.sampler;
        const auto& names = c.names;
        // Positions and buffer size are set while the sampler still has its 8 voices. The voice
        // amount comes last and takes it up to the capacity in one step, and the assertion below
        // makes sure that step was accepted.
        s.setChannelCount (c.positions);
        s.setAttribute (ModulatorSampler::BufferSize, 65536.0f, juce::dontSendNotification);
        s.setAttribute (ModulatorSampler::VoiceAmount, (float) c.voices, juce::dontSendNotification);
        ASSERT_EQ (s.getNumVoices(), c.voices);

        // From here on the sampler is above the limit without having asked for a voice, a position
        // or a larger buffer. The names set next force the rebuild that has to succeed in that
        // condition.
        s.setPreloadMultiplier (2);
        s.setMicPositionNames (names);

        const auto what = juce::String (names.size()) + " positions";
        EXPECT_EQ (s.getNumMicPositions(), names.size()) << what;
        EXPECT_EQ (s.getAttribute (ModulatorSampler::VoiceAmount), (float) c.voices) << what;
        EXPECT_EQ (s.getNumVoices(), c.voices) << what;
        // The exported amount is checked as well: if a refused rebuild had changed it, the loss
        // would be written into the user's saved state and outlast the session.
        EXPECT_EQ ((int) s.exportAsValueTree().getProperty ("VoiceAmount"), c.voices) << what;

        // Mismatches are counted and reported once, instead of one failure for each of up to 64
        // voices. A plain voice counts as a mismatch, because both cases end with more than one
        // position.
        int builtForOtherPositions = 0;

        for (int i = 0; i < s.getNumVoices(); ++i)
            if (auto* v = dynamic_cast<MultiMicModulatorSamplerVoice*> (s.getVoice (i)); v == nullptr || v->getNumWrappedVoices() != names.size())
                ++builtForOtherPositions;

        EXPECT_EQ (builtForOtherPositions, 0) << what;
    }
}

TEST (SamplerModule, TheCapacityCheckReadsTheOtherSamplersWhileTheirMapsLoadElsewhere)
{
    // One sampler's map load sets its positions on the loading thread (and the hard-disk mode
    // its buffer multiplier) while the message thread changes another's voices, whose check
    // sums up the streaming buffers of every sampler (the thread sanitizer sees both).
    SamplerContext ctx;
    auto root = std::make_unique<TestRootChain> (&ctx.mc);
    ctx.mc.root = root.get();

    // The chain owns both samplers from the moment they are added. The raw pointers stay valid
    // until root is reset at the end.
    auto* a = ctx.makeSampler ("A").release();
    auto* b = ctx.makeSampler ("B").release();
    root->getHandler()->add (a, nullptr);
    root->getHandler()->add (b, nullptr);

    constexpr int rounds = 40;
    // Even rounds set two positions, odd rounds one, with the multiplier changing along. The last
    // round is 39, so the sampler ends with a single position, which is the count checked after
    // the join.
    std::thread loader ([b] {
        for (int i = 0; i < rounds; ++i)
        {
            b->setMicPositionNames (i % 2 == 0 ? juce::StringArray { "Close", "Room" } : juce::StringArray { "Close" });
            b->setPreloadMultiplier (1 + i % 2);
        }
    });

    // The amount alternates between 8 and 9 so that each round after the first is a real change
    // and runs the capacity check. Round 39 leaves 9 voices.
    for (int i = 0; i < rounds; ++i)
        a->setAttribute (ModulatorSampler::VoiceAmount, (float) (8 + i % 2), juce::dontSendNotification);

    // The thread must be finished before the results are read, and before the chain that owns both
    // samplers is deleted.
    loader.join();
    EXPECT_EQ (b->getNumMicPositions(), 1);
    EXPECT_EQ (a->getNumVoices(), 9);

    root.reset();
    ctx.mc.root = nullptr;
}

TEST (SamplerModule, PositionsInUseKeepTheirStateAndNewOnesPlay)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    // All three positions start enabled; switching off the middle one stands for a position the
    // user has purged.
    s.setChannelCount (3);
    s.getChannelData (1).enabled = false;

    // The same count again, as a reload of the map would set it. The call keeps the switched-off
    // position off and brings its level to 0, though only the enabled flag was changed above.
    s.setChannelCount (3);
    EXPECT_FALSE (s.getChannelData (1).enabled) << "a purged position stays purged";
    EXPECT_EQ (s.getChannelData (1).level, 0.0f);
    EXPECT_TRUE (s.getChannelData (2).enabled);

    // Going down to one position puts the others out of use, and with that their state is
    // forgotten. Growing to four enables position 1 again at full level, although it was switched
    // off before.
    s.setChannelCount (1);
    s.setChannelCount (4);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (s.getChannelData (i).enabled && s.getChannelData (i).level == 1.0f) << i;
}

TEST (SamplerModule, AStaticMatrixKeepsItsSizeAndConnections)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    // Must be set before the positions change, as setChannelCount looks at it when it comes to the
    // routing. The sampler then has four positions while the matrix stays at the two sources it
    // had.
    s.setAttribute (ModulatorSampler::UseStaticMatrix, 1.0f, juce::dontSendNotification);

    s.setChannelCount (4);

    EXPECT_EQ (s.getNumMicPositions(), 4);
    EXPECT_EQ (s.getMatrix().getNumSourceChannels(), 2);
    EXPECT_EQ (s.getMatrix().getConnectionForSourceChannel (1), 1);
}

TEST (SamplerModule, MicPositionNamesSetTheCountAndTheSuffixes)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;

    s.setMicPositionNames ({});
    EXPECT_EQ (s.getNumMicPositions(), 1);

    // Names go to the positions in order, and the number of names is the number of positions.
    s.setMicPositionNames (juce::StringArray { "Close", "Room", "Far" });
    EXPECT_EQ (s.getNumMicPositions(), 3);
    EXPECT_EQ (s.getChannelData (1).suffix, "Room");
    EXPECT_EQ (s.getChannelData (2).suffix, "Far");
    EXPECT_TRUE (s.getChannelData (3).suffix.isEmpty());
}

TEST (SamplerModule, GroupAmountIsAtLeastOneAndLimitsTheSoundsGroups)
{
    SamplerContext ctx;
    // The group amount is written into the map next to the groups, so that the group 3 of the
    // first sound is within the range when the map loads.
    auto map = writeSamplerMap (ctx, "Groups", 2, 3000);
    map.setProperty ("RRGroupAmount", 3, nullptr);
    map.getChild (0).setProperty ("RRGroup", 3, nullptr);
    map.getChild (1).setProperty ("RRGroup", 1, nullptr);
    ctx.sampler->getSampleMap()->load (map);

    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 2u);
    ASSERT_EQ (sounds[0]->getRRGroup(), 3);

    struct Case
    {
        float amount;
        int expected, firstSoundGroup;
    };

    // The cases run in order on one sampler. The first sound reads group 1 while the amount is 1,
    // group 2 while it is 2, and 3 again once it is 5. The amount therefore only limits what is
    // read, and the sound's own group is not overwritten.
    for (const auto& c : { Case { 0.0f, 1, 1 }, Case { -3.0f, 1, 1 }, Case { 2.0f, 2, 2 }, Case { 5.0f, 5, 3 } })
    {
        ctx.sampler->setAttribute (ModulatorSampler::RRGroupAmount, c.amount, juce::dontSendNotification);
        EXPECT_EQ (ctx.sampler->getAttribute (ModulatorSampler::RRGroupAmount), (float) c.expected) << c.amount;
        EXPECT_EQ (sounds[0]->getRRGroup(), c.firstSoundGroup) << c.amount;
        EXPECT_EQ (sounds[1]->getRRGroup(), 1) << c.amount;
        // The upper end of the property's range follows the amount, so an editor that asks for the
        // range cannot offer a group that does not exist.
        EXPECT_EQ (sounds[0]->getPropertyRange (juce::Identifier ("RRGroup")).getEnd(), c.expected);
    }
}

//==============================================================================
TEST (SamplerModule, ExportWritesThePropertiesInOrderAndRestoreRoundTrips)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;

    // Each value set here differs from the default. A property that the export leaves out or the
    // restore ignores would otherwise go unnoticed, as the second sampler has the defaults
    // already.
    s.setAttribute (ModulatorSampler::BufferSize, 8192.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::VoiceAmount, 12.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::SamplerRepeatMode, 1.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::PitchTracking, 0.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::OneShot, 1.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::RRGroupAmount, 3.0f, juce::dontSendNotification);
    s.setMicPositionNames (juce::StringArray { "Close", "Room" });
    // Switched off but with a level of its own: the two are stored separately, and a disabled
    // position must not come back with its level lost.
    s.getChannelData (1).enabled = false;
    s.getChannelData (1).level = 0.5f;

    juce::Array<Table::GraphPoint> points;
    points.add ({ 0.0f, 1.0f, 0.5f });
    points.add ({ 0.5f, 0.25f, 0.5f });
    points.add ({ 1.0f, 0.0f, 0.5f });
    s.getTable (2)->setGraphPoints (points, points.size());
    // Setting the points changes the graph only; filling computes the look-up values from it,
    // which are compared between the two samplers below.
    s.getTable (2)->fillLookUpTable();

    const auto v = s.exportAsValueTree();

    // The order is part of the format, so both the export and the export of the restored sampler
    // are compared against this list, and not merely against each other.
    const juce::StringArray expectedOrder { "PreloadSize", "BufferSize", "VoiceAmount", "SamplerRepeatMode", "RRGroupAmount", "PitchTracking", "OneShot",
                                            "CrossfadeGroups", "Purged", "Reversed", "NumChannels", "UseStaticMatrix", "Group0Table", "Group1Table",
                                            "Group2Table", "Group3Table", "Group4Table", "Group5Table", "Group6Table", "Group7Table",
                                            "SampleMapID" };
    EXPECT_EQ (samplerPropertyNames (v), expectedOrder);
    // Attributes are written as floating-point numbers, while the channel count is an integer. The
    // types matter because the two trees are compared as a whole further down.
    EXPECT_TRUE (v.getProperty ("BufferSize").isDouble());
    EXPECT_TRUE (v.getProperty ("NumChannels").isInt());
    EXPECT_EQ ((int) v["NumChannels"], 2);
    EXPECT_EQ ((double) v["SamplerRepeatMode"], 1.0);
    EXPECT_TRUE (v["Group0Table"].toString().isEmpty()) << "the default graph";
    EXPECT_FALSE (v["Group2Table"].toString().isEmpty());
    EXPECT_TRUE (v.hasProperty ("Gain")) << "the sound generator's export comes first";

    const auto channels = v.getChildWithName ("channels");
    ASSERT_EQ (channels.getNumChildren(), 2);
    EXPECT_TRUE (channels.getChild (0).hasType ("channelData"));
    EXPECT_EQ (channels.getChild (0)["suffix"].toString(), "Close");
    EXPECT_FALSE ((bool) channels.getChild (1)["enabled"]);
    // The level is a gain in the sampler and decibels in the state: 0.5 becomes 20 * log10 (0.5) =
    // -6.02. The way back goes through the power function, so the restored level is compared with
    // a small tolerance and not for equality.
    EXPECT_NEAR ((double) channels.getChild (1)["level"], -6.02, 0.01);

    // An empty map without a pool entry adds an empty reference and no tree.
    EXPECT_EQ (v["SampleMapID"].toString(), juce::String());
    EXPECT_FALSE (v.getChildWithName ("samplemap").isValid());

    auto other = ctx.makeSampler ("Other");
    other->restoreFromValueTree (v);

    // Starts at the sampler's first own parameter; the ones below it belong to the sound
    // generator.
    for (int i = ModulatorSampler::PreloadSize; i < ModulatorSampler::numModulatorSamplerParameters; ++i)
        EXPECT_EQ (other->getAttribute (i), s.getAttribute (i)) << s.getParameterId (i).toString();

    EXPECT_EQ (other->getNumVoices(), 12);
    EXPECT_EQ (other->getNumMicPositions(), 2);
    EXPECT_EQ (other->getChannelData (1).suffix, "Room");
    EXPECT_FALSE (other->getChannelData (1).enabled);
    EXPECT_NEAR (other->getChannelData (1).level, 0.5f, 1.0e-4f);
    EXPECT_EQ (other->getTable (2)->exportData(), s.getTable (2)->exportData());
    // One value of the filled look-up table is compared besides the graph, since a restore could
    // bring the points back without computing the table from them.
    EXPECT_EQ (other->getTable (2)->getReadPointer()[256], s.getTable (2)->getReadPointer()[256]);

    auto again = other->exportAsValueTree();
    // The id is the one thing that should differ between the two samplers, so it is made equal
    // before the trees are compared.
    again.setProperty ("ID", v["ID"], nullptr);
    EXPECT_TRUE (treesEquivalent (v, again));
    EXPECT_EQ (samplerPropertyNames (again), expectedOrder);
}

TEST (SamplerModule, RestoreReadsMissingOrOutOfRangeValuesAsTheDefaults)
{
    SamplerContext ctx;
    const auto full = ctx.sampler->exportAsValueTree();

    struct Case
    {
        const char* property;
        juce::var value; // void: removed
        int attribute;
        float expected;
    };

    // A property that is left out does not always give what a new sampler has: SamplerRepeatMode
    // and PitchTracking read 0, though both the constructor's values differ (3 and 1). The voice
    // amount, buffer size and preload size do give the constructor's values, and so does a preload
    // size of 0.
    for (const auto& c : { Case { "SamplerRepeatMode", {}, ModulatorSampler::SamplerRepeatMode, 0.0f }, Case { "VoiceAmount", 300, ModulatorSampler::VoiceAmount, 256.0f },
                           Case { "VoiceAmount", {}, ModulatorSampler::VoiceAmount, 8.0f }, Case { "RRGroupAmount", {}, ModulatorSampler::RRGroupAmount, 1.0f },
                           Case { "BufferSize", {}, ModulatorSampler::BufferSize, 4096.0f }, Case { "PreloadSize", {}, ModulatorSampler::PreloadSize, 8192.0f },
                           Case { "PreloadSize", 0, ModulatorSampler::PreloadSize, 8192.0f }, Case { "PitchTracking", {}, ModulatorSampler::PitchTracking, 0.0f },
                           // Beyond int from a hostile state: saturates instead of an undefined cast.
                           Case { "VoiceAmount", 1e300, ModulatorSampler::VoiceAmount, 256.0f } })
    {
        // A deep copy for every case, because removing a property from the shared tree would carry
        // over into the next one.
        auto tree = full.createCopy();

        if (c.value.isVoid())
            tree.removeProperty (c.property, nullptr);
        else
            tree.setProperty (c.property, c.value, nullptr);

        auto s = ctx.makeSampler ("Restored");
        s->restoreFromValueTree (tree);
        EXPECT_EQ (s->getAttribute (c.attribute), c.expected) << c.property << " " << c.value.toString();
    }

    // No "NumChannels" is one position; a "channels" child with fewer entries keeps the others.
    auto s = ctx.makeSampler ("Restored");
    // Starts from three positions, so that ending with one shows a value read from the state and
    // not merely the sampler's initial count.
    s->setChannelCount (3);
    auto tree = full.createCopy();
    tree.removeProperty ("NumChannels", nullptr);
    s->restoreFromValueTree (tree);
    EXPECT_EQ (s->getNumMicPositions(), 1);

    // The tree was exported with one position and so has a single channel entry, yet it now asks
    // for three. The positions without an entry are set up by the count alone and must be enabled.
    tree.setProperty ("NumChannels", 3, nullptr);
    s->restoreFromValueTree (tree);
    EXPECT_EQ (s->getNumMicPositions(), 3);
    EXPECT_TRUE (s->getChannelData (2).enabled);
}

TEST (SamplerModule, AnEmbeddedMapIsExportedAsATreeAndRestoredOnTheSpot)
{
    SamplerContext ctx;
    ctx.sampler->getSampleMap()->load (writeSamplerMap (ctx, "Embedded", 2, 3000));
    ASSERT_EQ (ctx.getSounds().size(), 2u);

    auto v = ctx.sampler->exportAsValueTree();
    const auto mapTree = v.getChildWithName ("samplemap");
    ASSERT_TRUE (mapTree.isValid());
    EXPECT_EQ (mapTree.getNumChildren(), 2);
    // A map is stored either as a whole tree or as a reference, never as both; the test for
    // references below checks the opposite half.
    EXPECT_FALSE (v.hasProperty ("SampleMapID"));

    // The engine does not run, so the load runs at once; a "SampleMapID" beside it is not used.
    v.setProperty ("SampleMapID", "{PROJECT_FOLDER}Elsewhere", nullptr);
    auto other = ctx.makeSampler ("Other");
    other->restoreFromValueTree (v);

    const auto sounds = ctx.getSounds (other.get());
    ASSERT_EQ (sounds.size(), 2u);
    // The preload size arrived with the same state as the map, so the loaded sounds must already
    // have it.
    EXPECT_EQ (sounds[0]->getFirstStreamingSound()->getPreloadSize(), 8192);
    EXPECT_EQ (other->getSampleMap()->getValueTree().getNumChildren(), 2);
    EXPECT_EQ (other->getSampleMap()->getValueTree()["ID"].toString(), "Embedded");
}

TEST (SamplerModule, AMapReferenceIsExportedAsItsIdAndRestoredFromThePool)
{
    SamplerContext ctx;
    const auto file = ctx.samples.getChildFile ("Pooled.xml");
    // The file has to exist before the reference is made and loaded, as the pool reads the map
    // from it.
    ASSERT_TRUE (writeSamplerMap (ctx, "Pooled", 3, 3000).createXml()->writeTo (file));
    const PoolHelpers::Reference ref (&ctx.mc, file.getFullPathName(), FileHandlerBase::SampleMaps);

    ctx.sampler->loadSampleMapReference (ref);
    ASSERT_EQ (ctx.getSounds().size(), 3u);

    const auto v = ctx.sampler->exportAsValueTree();
    EXPECT_EQ (v["SampleMapID"].toString(), ref.getReferenceText());
    // A pooled map is not copied into the state: whoever restores it needs the file the reference
    // names.
    EXPECT_FALSE (v.getChildWithName ("samplemap").isValid());

    auto other = ctx.makeSampler ("Other");
    other->restoreFromValueTree (v);

    EXPECT_EQ (ctx.getSounds (other.get()).size(), 3u);
    EXPECT_TRUE (other->getSampleMap()->isUsingPooledMap());
    EXPECT_EQ (other->getSampleMap()->getId(), "Pooled");
    // Exporting the restored sampler gives the same reference again, so saving and loading
    // repeatedly does not turn a reference into an embedded copy.
    EXPECT_EQ (other->exportAsValueTree()["SampleMapID"].toString(), ref.getReferenceText());

    // A reference that names nothing loads nothing.
    auto third = ctx.makeSampler ("Third");
    auto missing = v.createCopy();
    missing.setProperty ("SampleMapID", "", nullptr);
    third->restoreFromValueTree (missing);
    EXPECT_EQ (third->getNumSounds(), 0);
}

TEST (SamplerModule, SuspendingTheSamplerSuspendsTheMapsCollector)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Suspend", 1, 30000));
    auto first = firstStreamingSounds (ctx).at (0);
    auto& notifier = s.getSampleMap()->getNotifier();

    // While suspended, changes to the map are collected but not applied. The change below is still
    // recorded and must not be dropped, since the second half of the test expects it to arrive.
    s.onSuspendStateChange (true);
    s.getSampleMap()->getValueTree().getChild (0).setProperty ("SampleStart", 100, nullptr);
    // Gives the message loop ample time for a pass that must not happen. The pending change and
    // the untouched sample start together show that it was held, not lost.
    pumpFor (150);
    EXPECT_TRUE (notifier.hasPendingHeavyweightChanges()) << "no pass while suspended";
    EXPECT_EQ (first->getSampleStart(), 0);

    s.onSuspendStateChange (false);
    ASSERT_TRUE (pumpUntil ([&] { return ! notifier.hasPendingHeavyweightChanges(); }, 2000));
    EXPECT_EQ (first->getSampleStart(), 100);
}

//==============================================================================
TEST (SamplerModule, StructuralChangesFromTheMessageThreadRunOnTheLoadingThreadWhileSuspended)
{
    SamplerContext ctx;
    // The map is loaded before the sampler is live and before the engine runs, so that its load
    // happens at once and leaves no job behind that the first case could mistake for its own.
    auto probe = std::make_unique<ProbeSampler> (&ctx.mc, "Probe", 8);
    probe->getSampleMap()->load (writeSamplerMap (ctx, "Live", 2, 30000));
    ASSERT_EQ (ctx.getSounds (probe.get()).size(), 2u);
    probe->setLive (true);

    auto& sm = ctx.mc.getSampleManager();
    // Taken once at the start: every recorded read is compared with this id.
    const auto loadingThread = sm.getGlobalSampleThreadPool()->getThreadId();
    SuspensionWatch audio (ctx.mc);
    ASSERT_TRUE (ctx.mc.getKillStateHandler().isRunningUnsuspended());

    struct Case
    {
        int attribute;
        float value;
        bool readsAttributes;
    };

    // The cases build on each other: reversing and purging are each switched on and off again, so
    // the final state checked after the loop is 12 voices, a preload of 4096, neither reversed nor
    // purged. For Reversed a read is not demanded, but one that does occur must still obey the
    // rule.
    for (const auto& c : { Case { ModulatorSampler::VoiceAmount, 12.0f, true }, Case { ModulatorSampler::PreloadSize, 4096.0f, true },
                           Case { ModulatorSampler::Reversed, 1.0f, false }, Case { ModulatorSampler::Reversed, 0.0f, false },
                           Case { ModulatorSampler::Purged, 1.0f, true }, Case { ModulatorSampler::Purged, 0.0f, true } })
    {
        const auto label = probe->getParameterId (c.attribute).toString() + " " + juce::String (c.value);
        // The run counter, the recorded reads and the suspension flag are all brought to a known
        // start before the attribute changes, because the loading thread may begin as soon as
        // setAttribute is called.
        const int runsBefore = sm.getNumFinishedPreloadRuns();
        probe->takeReads();
        audio.sawSuspended = false;

        probe->setAttribute (c.attribute, c.value, juce::dontSendNotification);

        // A finished run is waited for by count and not by an empty queue, which could be seen
        // before the work was even posted.
        ASSERT_TRUE (pumpUntil ([&] { return sm.getNumFinishedPreloadRuns() > runsBefore && ctx.mc.getKillStateHandler().isRunningUnsuspended(); }, 5000)) << label;
        EXPECT_TRUE (audio.sawSuspended.load()) << label;
        EXPECT_EQ (probe->getAttribute (c.attribute), c.value) << label;

        const auto reads = probe->takeReads();

        if (c.readsAttributes)
        {
            EXPECT_FALSE (reads.empty()) << label;
        }

        for (const auto& r : reads)
        {
            EXPECT_EQ (r.thread, loadingThread) << label;
            EXPECT_EQ (r.state, State::Suspended) << label;
        }
    }

    EXPECT_EQ (probe->getNumVoices(), 12);

    for (auto& first : firstStreamingSounds (ctx, probe.get()))
    {
        EXPECT_EQ (first->getPreloadSize(), 4096);
        EXPECT_FALSE (first->isReversed());
        EXPECT_FALSE (first->isPurged());
    }

    // The same purge state again starts no work.
    const int runsBefore = sm.getNumFinishedPreloadRuns();
    probe->setAttribute (ModulatorSampler::Purged, 0.0f, juce::dontSendNotification);
    probe->setAttribute (ModulatorSampler::Reversed, 0.0f, juce::dontSendNotification);
    // Checked right after the calls, and once more by run count after a pause: the first would
    // show a waiting job, the second one that had already run by then.
    EXPECT_FALSE (sm.hasPendingFunctions());
    pumpFor (50);
    EXPECT_EQ (sm.getNumFinishedPreloadRuns(), runsBefore);

    probe->setLive (false);
}

TEST (SamplerModule, AStateRestoredMidPlayLoadsItsMapOnTheLoadingThreadAfterTheVoices)
{
    // A host restores a state on the message thread while the engine runs: the new voice amount
    // is rebuilt on the loading thread, so the map of the same state waits its turn there. Loaded
    // at once instead, the end of its load walks the voices (a monolith map switches them to
    // 16-bit buffers) while the loading thread deletes and rebuilds them: a use after free.
    SamplerContext ctx;
    const auto monolithFile = ctx.samples.getChildFile ("Monolith.xml");
    const auto plainFile = ctx.samples.getChildFile ("Plain.xml");
    ASSERT_TRUE (writeSamplerMap (ctx, "Monolith", 20, 3000).createXml()->writeTo (monolithFile));
    ASSERT_TRUE (velmora::test::makeSampleMap ("Plain", SampleMapSaveMode::singleFiles).createXml()->writeTo (plainFile));
    const PoolHelpers::Reference monolith (&ctx.mc, monolithFile.getFullPathName(), FileHandlerBase::SampleMaps);
    const PoolHelpers::Reference plain (&ctx.mc, plainFile.getFullPathName(), FileHandlerBase::SampleMaps);

    auto& s = *ctx.sampler;
    s.setLive (true);
    // One exported state serves as the template. The lambda below copies it each time, so a
    // restore never receives a tree that a later one modifies.
    const auto state = s.exportAsValueTree();
    const auto stateWith = [&state] (int voices, const PoolHelpers::Reference& map) {
        auto v = state.createCopy();
        v.setProperty ("VoiceAmount", voices, nullptr);
        v.setProperty ("SampleMapID", map.getReferenceText(), nullptr);
        // Three differs from the map's own amount, so the check further down can tell whether the
        // state or the map had the last word once both have been applied in their deferred order.
        v.setProperty ("RRGroupAmount", 3.0, nullptr);
        return v;
    };

    auto& sm = ctx.mc.getSampleManager();
    auto& ksh = ctx.mc.getKillStateHandler();
    SuspensionWatch audio (ctx.mc);
    // Three conditions, because a map load passes through all of them: the functions waiting for
    // the loading thread, the preload that follows, and the engine taking up its work again.
    const auto waitForTheLoadingThread = [&] { return pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading() && ksh.isRunningUnsuspended(); }, 20000); };

    // With the loading thread busy the restore leaves the map to it, behind the voices.
    {
        BlockingJob busy;
        // This job occupies the loading thread until released, so whatever the restore posts stays
        // queued and the state in between can be looked at without a race.
        ASSERT_TRUE (sm.getGlobalSampleThreadPool()->addJob (&busy));
        ASSERT_TRUE (pumpUntil ([&] { return busy.started.load(); }, 5000));

        s.restoreFromValueTree (stateWith (40, monolith));
        EXPECT_EQ (s.getNumSounds(), 0) << "the map loaded on the message thread";
        // Neither the map nor the new voices have arrived when the restore returns: the old 8 are
        // still there. That both wait in the same queue is what keeps their order.
        EXPECT_EQ (s.getNumVoices(), 8);
        busy.release = true;
    }

    ASSERT_TRUE (waitForTheLoadingThread());
    EXPECT_EQ (s.getNumVoices(), 40);
    EXPECT_EQ (s.getNumSounds(), 20);
    EXPECT_EQ (s.getSampleMap()->getId(), "Monolith");
    EXPECT_EQ (s.getAttribute (ModulatorSampler::RRGroupAmount), 3.0f) << "the stored amount, not the map's";

    // Restores back to back, as a host may send them: the two kinds of map and two voice amounts
    // in turn, the engine running.
    for (int round = 0; round < 60; ++round)
    {
        s.restoreFromValueTree (round % 2 == 0 ? stateWith (64, plain) : stateWith (48, monolith));
        // The pause goes through 0, 7, 14, 21, 28, 5 and so on, in milliseconds. Each restore
        // therefore meets the loading thread at another point of its work, sometimes with several
        // restores queued.
        pumpFor ((round * 7) % 30);
    }

    // The last round is 59, an odd one, so the sampler must settle at 48 voices with the monolith
    // map, however many restores overlapped before.
    ASSERT_TRUE (waitForTheLoadingThread());
    EXPECT_EQ (s.getNumVoices(), 48);
    EXPECT_EQ (s.getNumSounds(), 20);
    ASSERT_FALSE (s.getTemporaryVoiceBuffer().isFloatingPoint());

    for (int i = 0; i < s.getNumVoices(); ++i)
    {
        // Reaching every voice's loader checks the switch to 16-bit data as well: voices built
        // after the load must have the same kind of buffer as the sampler's shared one.
        if (auto* v = dynamic_cast<ModulatorSamplerVoice*> (s.getVoice (i)))
        {
            EXPECT_FALSE (v->getWrappedVoice().getLoader().isUsingFloatBuffers()) << "voice " << i;
        }
    }

    s.setLive (false);
}

TEST (SamplerModule, VoicesResetOnTheLoadingThreadKeepTheirChainsFromChanging)
{
    // The voice rebuild a restore asks for runs on the loading thread and resets every voice,
    // which walks the gain chain's envelopes; the host's next restore changes that chain on the
    // message thread at the same time (a null envelope in the walked list, found by the
    // host-chunk fuzz target). The walk holds the lock a live chain changes under.
    struct WalkProbe : public AhdsrEnvelope
    {
        // Modulation is a virtual base, so the most derived class has to initialise it; the mode
        // that AhdsrEnvelope passes on is not used for it here.
        WalkProbe (MainController* mc, int numVoices) : Modulation (Modulation::GainMode), AhdsrEnvelope (mc, "Probe", numVoices, Modulation::GainMode) {}

        void resetVoice (int voiceIndex) override
        {
            // The first reset of an armed walk gives the message thread half a second to change
            // the chain under it.
            if (! isMessageThread() && armed.exchange (false))
            {
                // Tells the message thread that the walk has reached this envelope. From here
                // until the base call below, the loading thread is in the middle of the chain's
                // list.
                inWalk = true;
                // The wait has to end by itself. When the chain is protected, the message thread
                // is blocked until this walk is over and cannot set changed, so waiting without a
                // deadline would hang both threads.
                const auto deadline = juce::Time::getMillisecondCounter() + 500;

                while (! changed.load() && juce::Time::getMillisecondCounter() < deadline)
                    juce::Thread::sleep (1);

                // True only if the removal was completed while the walk stood still, which is the
                // very thing that must not happen.
                changedDuringWalk = changed.load();
            }

            AhdsrEnvelope::resetVoice (voiceIndex);
        }

        // All four are shared by the two threads. Taking armed with exchange makes one reset stop
        // and lets the many others of the same rebuild pass at full speed.
        std::atomic<bool> armed { false }, inWalk { false }, changed { false }, changedDuringWalk { false };
    };

    SamplerContext ctx;
    auto& s = *ctx.sampler;
    // Made for 256 voices, well above the 64 the test asks for, so every voice index of the
    // rebuilt sampler is within the envelopes' range.
    auto* probe = new WalkProbe (&ctx.mc, 256);
    auto* other = new AhdsrEnvelope (&ctx.mc, "Other", 256, Modulation::GainMode);
    s.getGainChain()->getHandler()->add (probe, nullptr);
    s.getGainChain()->getHandler()->add (other, nullptr);
    s.setLive (true);

    auto& sm = ctx.mc.getSampleManager();
    auto& ksh = ctx.mc.getKillStateHandler();
    SuspensionWatch audio (ctx.mc);

    // Armed only after the chain is complete and the engine runs, so the reset that stops is one
    // made by the voice rebuild that follows.
    probe->armed = true;
    s.setAttribute (ModulatorSampler::VoiceAmount, 64.0f, juce::dontSendNotification);
    ASSERT_TRUE (pumpUntil ([&] { return probe->inWalk.load(); }, 5000)) << "the rebuild resets the voices";

    // As a restore of the chain does.
    s.getGainChain()->getHandler()->remove (other, false);
    // Set after the removal has returned. If the removal had to wait for the walk, this comes too
    // late for the walk to see it, and changedDuringWalk stays false.
    probe->changed = true;
    ASSERT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading() && ksh.isRunningUnsuspended(); }, 10000));

    EXPECT_FALSE (probe->changedDuringWalk.load()) << "the chain changed while the loading thread walked it";
    EXPECT_EQ (s.getNumVoices(), 64);
    EXPECT_EQ (s.getGainChain()->getHandler()->getNumProcessors(), 1);
    s.setLive (false);
    // The removal above passed false, which leaves the envelope to the caller, so the test deletes
    // it. The other one still belongs to the chain and goes with the sampler.
    delete other;
}

TEST (SamplerModule, AGroupAmountSetWhileTheLoadingThreadRebuildsTheVoicesIsSafe)
{
    // A host's restore sets the voice amount (rebuilt on the loading thread) and then the group
    // amount, which ends the notes of every voice, on the message thread: the walk met voices
    // the rebuild had just deleted (found by the host-chunk fuzz target).
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.setLive (true);

    auto& sm = ctx.mc.getSampleManager();
    auto& ksh = ctx.mc.getKillStateHandler();
    SuspensionWatch audio (ctx.mc);

    // Counts across all rounds and is never reset, so the last amount set can be worked out at the
    // end.
    int k = 0;

    for (int round = 0; round < 40; ++round)
    {
        s.setAttribute (ModulatorSampler::VoiceAmount, round % 2 == 0 ? 256.0f : 128.0f, juce::dontSendNotification);
        const auto deadline = juce::Time::getMillisecondCounter() + 50;

        // The condition of pumpUntil does the work here: each poll sets the group amount 50 times
        // and ends after 50 ms. The message loop keeps turning in between, so the rebuild posted
        // above gets its chance to run against these calls.
        pumpUntil ([&] {
            for (int i = 0; i < 50; ++i)
                s.setAttribute (ModulatorSampler::RRGroupAmount, (float) (1 + k++ % 4), juce::dontSendNotification);

            return juce::Time::getMillisecondCounter() >= deadline;
        });
    }

    // A rebuild may still be queued when the loop ends. Round 39 is odd, so 128 voices are
    // expected after the last one.
    ASSERT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading() && ksh.isRunningUnsuspended(); }, 10000));
    EXPECT_EQ (s.getNumVoices(), 128);
    // The counter has moved one past the last value used, so the last amount is 1 + (k - 1) % 4.
    // After 50 calls, k is 50 and the amount 1 + 49 % 4 = 2.
    EXPECT_EQ (s.getAttribute (ModulatorSampler::RRGroupAmount), (float) (1 + (k - 1) % 4)) << "the last amount set";
    s.setLive (false);
}

TEST (SamplerModule, ASamplerDeletedBeforeItsRestoreRunsIsLeftAlone)
{
    // A host restores a state and the sampler is removed right after, while its restore still
    // waits for the loading thread: once the destructor let the loading thread go on, the job
    // rebuilt voices on a sampler halfway destroyed (a use after free AddressSanitizer reported).
    SamplerContext ctx;
    const auto map = writeSamplerMap (ctx, "Doomed", 40, 3000);
    auto& sm = ctx.mc.getSampleManager();
    SuspensionWatch audio (ctx.mc);

    for (int round = 0; round < 20; ++round)
    {
        // A sampler made while the engine runs builds its voices on the loading thread.
        auto doomed = ctx.makeSampler ("Doomed");
        // Maps load on the loading thread, as every caller of the engine loads them.
        doomed->runNowOrOnLoadingThread ([map] (Processor* p) {
            // The function works on the processor it is handed and captures the map alone, so it
            // keeps no pointer to the sampler of its own while it waits for its turn.
            dynamic_cast<ModulatorSampler*> (p)->getSampleMap()->load (map);
            return SafeFunctionCall::OK;
        },
                                         true);
        // The map must have been loaded completely before the state is exported, or the state
        // would describe a sampler without sounds and the restore would have little to do.
        ASSERT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading(); }, 10000));
        doomed->setLive (true);
        auto state = doomed->exportAsValueTree();
        state.setProperty ("VoiceAmount", 64.0, nullptr);

        // Holds the loading thread so that the restore below is certain to be still waiting when
        // the sampler is deleted.
        BlockingJob busy;
        ASSERT_TRUE (sm.getGlobalSampleThreadPool()->addJob (&busy));
        ASSERT_TRUE (pumpUntil ([&] { return busy.started.load(); }, 5000));
        doomed->restoreFromValueTree (state);

        // The loading thread goes on while the destructor waits for it or has just passed it.
        std::thread releaser ([&busy, round] {
            // Waits 0, 1 or 2 ms depending on the round. The loading thread is let go before,
            // during or after the destructor, and every one of these orders has to end well.
            juce::Thread::sleep (round % 3);
            busy.release = true;
        });

        doomed->setLive (false);
        doomed = nullptr;
        // The thread refers to busy and must be joined before busy goes out of scope at the end of
        // the round; a std::thread destroyed without a join would also end the whole program.
        releaser.join();
        // The abandoned restore has to leave the queue without running on the deleted sampler, so
        // each round ends with nothing waiting.
        ASSERT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading(); }, 10000));
    }
}

TEST (SamplerModule, ADeletedSamplerTakesItsMacroConnectionsWithIt)
{
    // The destructor made every weak reference to the sampler read null before the base
    // destructor dropped its macro connections, which found them through those references: the
    // connections stayed, naming nothing, and their listeners were never told.
    SamplerContext ctx;
    TestRootChain root (&ctx.mc);
    ctx.mc.root = &root;
    auto* macro = root.getMacroControlData (0);
    macro->addParameter (ctx.sampler.get(), ModulatorSampler::VoiceAmount, "Voices", { 1.0, 256.0 });
    ASSERT_EQ (macro->getNumParameters(), 1);

    // Deletes the sampler while the chain and its macro are still alive, the order in which a user
    // removes a module.
    ctx.sampler = nullptr;
    EXPECT_EQ (macro->getNumParameters(), 0) << "the deleted sampler's connection stayed";
    ctx.mc.root = nullptr;
}

TEST (SamplerModule, WorkRunsAtOnceOnTheLoadingThreadWithTheSampleLockOrWhenNotLive)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    auto& ksh = ctx.mc.getKillStateHandler();
    auto* pool = ctx.mc.getSampleManager().getGlobalSampleThreadPool();
    SuspensionWatch audio (ctx.mc);

    std::atomic<int> calls { 0 };
    std::atomic<juce::Thread::ThreadID> ranOn { nullptr };
    std::atomic<State> stateWhileRunning { State::NotInitialised };

    // Records where and in which engine state it ran. The members it writes are atomic because it
    // runs on the loading thread or the scripting thread, depending on the case.
    auto f = [&] (Processor* p) {
        EXPECT_EQ (p, &s);
        ranOn = juce::Thread::getCurrentThreadId();
        stateWhileRunning = ksh.getCurrentState();
        ++calls;
        return SafeFunctionCall::OK;
    };

    // Waits for exactly one call. A function that ran at once and was queued as well would bring
    // the count to two, and the wait would most likely time out.
    auto waitForCall = [&] { return pumpUntil ([&] { return calls.load() == 1 && ksh.isRunningUnsuspended(); }, 5000); };

    struct Case
    {
        bool holdSampleLock, live, restrict, runsAtOnce;
    };

    // On the loading thread: at once while the engine keeps running, or once it is suspended.
    for (const auto& c : { Case { true, true, true, true }, Case { false, false, true, true }, Case { false, true, true, false }, Case { false, true, false, false } })
    {
        // On the loading thread the work may run directly if the sampler is not live or the caller
        // holds the sample lock. A live sampler without the lock is deferred until the engine is
        // suspended, restricted or not, as the last two cases show.
        calls = 0;
        s.setLive (c.live);
        // Starts as the opposite of what is expected, so a call that never delivers its result
        // cannot pass.
        std::atomic<bool> result { ! c.runsAtOnce };

        FunctionJob job ([&] {
            // An optional, so that the lock can be taken in some cases only and still lives to the
            // end of the function, covering the call below.
            std::optional<LockHelpers::ScopedEngineLock> sl;

            if (c.holdSampleLock)
                sl.emplace (&ctx.mc, LockHelpers::Type::SampleLock);

            result = s.runNowOrOnLoadingThread (f, c.restrict);
        });

        ASSERT_TRUE (pool->addJob (&job));
        ASSERT_TRUE (pumpUntil ([&] { return job.done.load(); }, 5000));
        ASSERT_TRUE (waitForCall());

        const auto label = juce::String ((int) c.holdSampleLock) + juce::String ((int) c.live) + juce::String ((int) c.restrict);
        EXPECT_EQ (result.load(), c.runsAtOnce) << label;
        EXPECT_EQ (ranOn.load(), pool->getThreadId()) << label;
        // Running means that the function was called directly inside the job. Suspended means that
        // it went through the engine's own suspension first.
        EXPECT_EQ (stateWhileRunning.load(), c.runsAtOnce ? State::Running : State::Suspended) << label;
    }

    // The message thread never runs it at once, not even holding the lock: the loading thread
    // does (it may already have done so by the time the call returns).
    s.setLive (false);
    // The count starts again from zero, since waitForCall looks for exactly one call.
    calls = 0;

    {
        // The block ends the lock before the wait below. Held any longer, it could keep the
        // loading thread from finishing the work the test is waiting for.
        const LockHelpers::ScopedEngineLock sl (&ctx.mc, LockHelpers::Type::SampleLock);
        EXPECT_FALSE (s.runNowOrOnLoadingThread (f, false));
    }

    ASSERT_TRUE (waitForCall());
    EXPECT_EQ (ranOn.load(), pool->getThreadId());
    EXPECT_EQ (stateWhileRunning.load(), State::Suspended);

    // The scripting thread runs it at once unless restricted to the loading thread.
    for (const bool restrict : { false, true })
    {
        calls = 0;
        // Again the opposite of the expected answer, which is true when the call is not
        // restricted.
        std::atomic<bool> result { restrict };
        std::atomic<juce::Thread::ThreadID> scriptingThread { nullptr };

        std::thread scripting ([&] {
            scriptingThread = juce::Thread::getCurrentThreadId();
            // The engine tells threads apart by their registered id, so this plain thread counts
            // as the scripting thread between the two calls. It is unregistered before it ends, as
            // the system may give the id to another thread later.
            ksh.setScriptingThreadId (scriptingThread.load());
            result = s.runNowOrOnLoadingThread (f, restrict);
            ksh.setScriptingThreadId (nullptr);
        });
        scripting.join();

        ASSERT_TRUE (waitForCall());
        EXPECT_EQ (result.load(), ! restrict);
        // The id was stored in an atomic outside the thread because the thread itself is gone by
        // the time of this check.
        EXPECT_EQ (ranOn.load(), restrict ? pool->getThreadId() : scriptingThread.load());
        EXPECT_EQ (stateWhileRunning.load(), restrict ? State::Suspended : State::Running);
    }
}

//==============================================================================
TEST (SamplerModule, PreloadSizesFollowTheAttributeAndTheBufferMultiplier)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Whole", 2, 30000));
    const auto firsts = firstStreamingSounds (ctx);
    ASSERT_EQ (firsts.size(), 2u);
    // The samples must be longer than the default preload, or the whole flag would be true from
    // the start and the table below would show nothing.
    ASSERT_FALSE (firsts[0]->isEntireSampleLoaded());

    struct Case
    {
        float preload;
        int multiplier;
        int expectedSize;
        bool whole;
    };

    // The size in the sounds is the attribute times the multiplier: 4096 x 2 gives 8192. The value
    // -1 stands for the whole sample and is not multiplied; it loads all 30000 samples with either
    // multiplier.
    for (const auto& c : { Case { -1.0f, 1, -1, true }, Case { 4096.0f, 1, 4096, false }, Case { 0.0f, 1, 4096, false }, Case { 4096.0f, 2, 8192, false },
                           Case { -1.0f, 2, -1, true }, Case { 5000.0f, 1, 5000, false } })
    {
        // Changing the multiplier refreshes the preloads by itself, so it is called only where a
        // case needs another one, and always before the size is set.
        if (s.getPreloadMultiplier() != c.multiplier)
            s.setPreloadMultiplier (c.multiplier);

        s.setAttribute (ModulatorSampler::PreloadSize, c.preload, juce::dontSendNotification);

        for (auto& first : firsts)
        {
            EXPECT_EQ (first->getPreloadSize(), c.expectedSize) << c.preload << " x " << c.multiplier;
            EXPECT_EQ (first->isEntireSampleLoaded(), c.whole) << c.preload << " x " << c.multiplier;

            if (c.whole)
            {
                EXPECT_EQ (first->getPreloadBuffer().getNumSamples(), 30000);
            }
        }
    }

    EXPECT_EQ (s.getAttribute (ModulatorSampler::PreloadSize), 5000.0f);
}

TEST (SamplerModule, AHeldBackPreloadWaitsUntilTheSampleManagerReleasesIt)
{
    SamplerContext ctx;
    auto root = std::make_unique<TestRootChain> (&ctx.mc);
    ctx.mc.root = root.get();

    auto* s = ctx.makeSampler ("Held").release();
    root->getHandler()->add (s, nullptr);
    s->getSampleMap()->load (writeSamplerMap (ctx, "Held", 2, 30000));
    const auto firsts = firstStreamingSounds (ctx, s);
    ASSERT_EQ (firsts.size(), 2u);

    auto& sm = ctx.mc.getSampleManager();
    sm.setPreloadHeldBack (true);

    s->setAttribute (ModulatorSampler::PreloadSize, 4096.0f, juce::dontSendNotification);
    // The attribute takes the new value at once while the sounds keep their old preload. The
    // pending flag is what connects the two until the manager lets the work go on.
    EXPECT_TRUE (s->isPreloadPending());
    EXPECT_EQ (s->getAttribute (ModulatorSampler::PreloadSize), 4096.0f);
    EXPECT_EQ (firsts[0]->getPreloadSize(), 8192);

    // Reaches the sampler through the controller's root, which is why this test puts it into a
    // chain instead of using the one of the context.
    sm.preloadEverything();
    EXPECT_FALSE (s->isPreloadPending());

    for (auto& first : firsts)
        EXPECT_EQ (first->getPreloadSize(), 4096);

    // A second call finds the manager's flag cleared and starts nothing, though the sampler
    // has a size waiting.
    sm.setPreloadHeldBack (true);
    s->setAttribute (ModulatorSampler::PreloadSize, 2048.0f, juce::dontSendNotification);
    sm.setPreloadHeldBack (false);
    sm.preloadEverything();
    // The size stays pending and is not lost: the sampler still knows that its sounds have 4096
    // samples while its attribute says 2048.
    EXPECT_TRUE (s->isPreloadPending());
    EXPECT_EQ (firsts[0]->getPreloadSize(), 4096);

    root.reset();
    ctx.mc.root = nullptr;
}

TEST (SamplerModule, PurgingFreesThePreloadsLogsOnceAndSilencesTheSampler)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Purge", 2, 30000));
    const auto firsts = firstStreamingSounds (ctx);
    ASSERT_GT (firsts[0]->getMemoryUsage(), 0);
    // Prepared before the purge so that the block below is rendered by a sampler ready to play;
    // its silence then comes from the purge alone.
    s.prepareToPlay (44100.0, 512);

    // Set twice on purpose: the second call finds the state unchanged and must neither work nor
    // log again, which the count at the end confirms.
    s.setAttribute (ModulatorSampler::Purged, 1.0f, juce::dontSendNotification);
    s.setAttribute (ModulatorSampler::Purged, 1.0f, juce::dontSendNotification);

    EXPECT_EQ (s.getAttribute (ModulatorSampler::Purged), 1.0f);

    for (auto& sound : ctx.getSounds())
    {
        EXPECT_TRUE (sound->isPurged());
        EXPECT_EQ (sound->getFirstStreamingSound()->getMemoryUsage(), 0);
        EXPECT_EQ (sound->getFirstStreamingSound()->getPreloadBuffer().getNumSamples(), 0);
        // A purged sound answers no note, so the note-on below finds nothing to start and no voice
        // reads a preload that has been freed.
        EXPECT_FALSE (sound->appliesToNote (60));
    }

    EXPECT_EQ (s.getNumActiveVoices(), 0);

    // Nothing at all reaches the output, not even the sound generator's clearing.
    TovelEventBuffer events;
    auto noteOn = makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0);
    events.insertSorted (noteOn);
    juce::AudioSampleBuffer out (2, 512);

    // The buffer is filled with a value that silence cannot produce. Cleared output would read 0,
    // and added output would move away from 0.25.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (out.getWritePointer (c), 0.25f, 512);

    {
        // The guard counts allocations for this block only. The event and the buffer were made
        // before it, so any allocation it sees comes from rendering.
        const AllocationGuard guard;
        s.renderNextBlock (out, events);

        if (AllocationGuard::isSupported())
        {
            EXPECT_EQ (guard.getNumAllocations(), 0);
        }
    }

    // The smallest and the largest sample are both 0.25, which proves that not a single sample was
    // touched.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (out.findMinMax (c, 0, 512), juce::Range<float> (0.25f, 0.25f));

    s.setAttribute (ModulatorSampler::Purged, 0.0f, juce::dontSendNotification);

    for (auto& first : firsts)
    {
        EXPECT_FALSE (first->isPurged());
        EXPECT_EQ (first->getPreloadSize(), 8192);
    }

    const auto log = flushDebugLog (ctx.mc);
    // The two texts do not contain each other, because the asterisks come directly before the
    // capital letter. Each count therefore sees its own message only.
    EXPECT_EQ (countOccurrences (log, "**Purging samples** from Sampler"), 1) << log;
    EXPECT_EQ (countOccurrences (log, "**Unpurging samples** from Sampler"), 1) << log;
}

TEST (SamplerModule, ReversingLoadsWholeReversedSamplesAndBack)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Reverse", 1, 20000));
    auto first = firstStreamingSounds (ctx).at (0);
    // The same length and the same number, 3, as writeSamplerMap uses for sample 0 of position 0,
    // so this is the source of the map's only sample.
    const auto material = streaming::makeExactMaterial (2, 20000, 3); // the map's only sample

    s.setAttribute (ModulatorSampler::Reversed, 1.0f, juce::dontSendNotification);

    EXPECT_EQ (s.getAttribute (ModulatorSampler::Reversed), 1.0f);
    EXPECT_TRUE (ctx.getSounds().at (0)->isReversed());
    EXPECT_TRUE (first->isReversed());

    const auto reversed = preloadAsFloat (*first);
    ASSERT_EQ (reversed.getNumSamples(), 20000);
    // Sample i of the reversed preload is sample 19999 - i of the source: 0 gives 19999, and 1000
    // gives 18999. Exact comparison is possible because the material survives the 16-bit file
    // unchanged.
    EXPECT_EQ (reversed.getSample (0, 0), material.getSample (0, 19999));
    EXPECT_EQ (reversed.getSample (1, 1000), material.getSample (1, 18999));
    EXPECT_EQ (reversed.getSample (0, 19999), 0.0f) << "the end fades to silence";

    s.setAttribute (ModulatorSampler::Reversed, 0.0f, juce::dontSendNotification);

    EXPECT_FALSE (first->isReversed());
    // Read anew from the sound, since switching back replaces the preload instead of reversing the
    // one in memory.
    const auto restored = preloadAsFloat (*first);
    EXPECT_EQ (restored.getSample (0, 100), material.getSample (0, 100));
}

TEST (SamplerModule, APreloadFailureIsReportedAndTheSoundsBeforeItKeepTheirPreload)
{
#if defined(VELMORA_ASAN) || defined(VELMORA_TSAN)
    GTEST_SKIP() << "sanitizers reserve address space of their own";
#else
    constexpr int numSounds = 8;
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Fail", numSounds, 3000));
    const auto firsts = firstStreamingSounds (ctx);
    ASSERT_EQ (firsts.size(), (size_t) numSounds);

    // A 16-bit stereo preload of 2^23 samples takes 32 MB: room for the first, not for all eight
    // (how many fit depends on the address space the allocator keeps in reserve).
    constexpr int hugePreload = 1 << 23;
    // The limit applies to the address space of the whole process, so the old value is kept and
    // put back after a single call.
    rlimit old {};
    getrlimit (RLIMIT_AS, &old);
    // The first number in statm is the size of the process in pages, here taken as 4096 bytes
    // each. The new limit must be relative to it, as the process already uses some address space.
    const auto vm = juce::File ("/proc/self/statm").loadFileAsString().getLargeIntValue() * 4096;
    rlimit limited = old;
    // 48 MB above the present size: one preload of 32 MB fits, a second would need 64 MB. Memory
    // the allocator already holds may let a few more through, so the test does not fix the number.
    limited.rlim_cur = (rlim_t) (vm + (48 << 20));
    ASSERT_EQ (setrlimit (RLIMIT_AS, &limited), 0);

    s.setAttribute (ModulatorSampler::PreloadSize, (float) hugePreload, juce::dontSendNotification);

    // Put back before anything else is done. The checks and their messages allocate too and would
    // otherwise fail for the wrong reason.
    setrlimit (RLIMIT_AS, &old);

    int failed = 0;

    // Finds the first sound without the large preload. The sounds are refreshed in order, so those
    // before it must have theirs and those after it must be untouched.
    while (failed < numSounds && firsts[(size_t) failed]->getPreloadBuffer().getNumSamples() == hugePreload)
        ++failed;

    ASSERT_GT (failed, 0) << "the first preload fits";
    ASSERT_LT (failed, numSounds) << "one preload must fail";
    // The failing sound ends with an empty buffer: its old preload was given up before the new one
    // was allocated.
    EXPECT_EQ (firsts[(size_t) failed]->getPreloadBuffer().getNumSamples(), 0);

    for (int i = failed + 1; i < numSounds; ++i)
    {
        EXPECT_EQ (firsts[(size_t) i]->getPreloadSize(), 8192) << "the refresh stopped before sound " << i;
        EXPECT_EQ (firsts[(size_t) i]->getPreloadBuffer().getNumSamples(), 8192);
    }

    // The message is built from the sound found above, so the test holds no matter how many
    // preloads fitted.
    const juce::String text = "Error at preloading sample " + firsts[(size_t) failed]->getFileName (false) + ": Preload error (max memory exceeded).";
    EXPECT_EQ (ctx.mc.getOverlayState(), OverlayMessageBroadcaster::CustomInformation);
    EXPECT_EQ (ctx.mc.getOverlayMessage(), text);
    EXPECT_EQ (countOccurrences (flushDebugLog (ctx.mc), text), 1);

    // Release the big preloads.
    s.setAttribute (ModulatorSampler::PreloadSize, 4096.0f, juce::dontSendNotification);
    EXPECT_EQ (firsts[0]->getPreloadBuffer().getNumSamples(), 4096);
#endif
}

TEST (SamplerModule, ThePurgerFollowsTheMicPositionsEnabledStates)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Mics", 2, 30000, 2));
    ASSERT_EQ (s.getNumMicPositions(), 2);
    const auto sounds = ctx.getSounds();
    ASSERT_EQ (sounds.size(), 2u);

    s.getChannelData (1).enabled = false;
    // Changing the flag alone does nothing to the sounds; this call makes the purger compare them
    // with the flags.
    s.triggerChannelPurge();

    // The purge does not happen inside the trigger but some time later, so the message loop has to
    // run until the second position of the last sound has changed.
    ASSERT_TRUE (pumpUntil ([&] { return sounds[1]->getReferenceToSound (1)->isPurged(); }, 2000));

    for (auto& sound : sounds)
    {
        EXPECT_FALSE (sound->getReferenceToSound (0)->isPurged());
        // The position that stays enabled must keep its preload, which shows that the purge works
        // on single positions and not on whole sounds.
        EXPECT_EQ (sound->getReferenceToSound (0)->getPreloadSize(), 8192);
        EXPECT_TRUE (sound->getReferenceToSound (1)->isPurged());
        EXPECT_EQ (sound->getReferenceToSound (1)->getMemoryUsage(), 0) << "a purged position frees its preload";
    }

    s.getChannelData (1).enabled = true;
    s.triggerChannelPurge();

    ASSERT_TRUE (pumpUntil ([&] { return ! sounds[1]->getReferenceToSound (1)->isPurged(); }, 2000));

    // The preload must be loaded again in full, not merely the flag cleared, or the position would
    // have nothing to start its notes with.
    for (auto& sound : sounds)
        EXPECT_EQ (sound->getReferenceToSound (1)->getPreloadBuffer().getNumSamples(), 8192);
}

TEST (SamplerModule, PrepareGrowsTheSharedScratchBufferAndTheMapDecidesItsKind)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    EXPECT_TRUE (s.getTemporaryVoiceBuffer().isFloatingPoint());

    s.prepareToPlay (44100.0, 512);
    const int prepared = s.getTemporaryVoiceBuffer().getNumSamples();
    // Sixteen times the block size, 8192 samples here: a voice pitched far up reads many source
    // samples for each one it puts out.
    EXPECT_GE (prepared, 16 * 512);
    EXPECT_EQ (s.getTemporaryVoiceBuffer().getNumChannels(), 2);

    // A smaller block and a rate of -1 keep it.
    s.prepareToPlay (44100.0, 64);
    s.prepareToPlay (-1.0, 4096);
    EXPECT_EQ (s.getTemporaryVoiceBuffer().getNumSamples(), prepared);

    // A monolith map streams 16-bit data.
    auto* before = &s.getTemporaryVoiceBuffer();
    s.getSampleMap()->load (writeSamplerMap (ctx, "Kind", 1, 3000));
    EXPECT_FALSE (s.getTemporaryVoiceBuffer().isFloatingPoint());
    // Changing the kind of the data allocates the buffer anew, so the size may fall from 8192 to
    // what the block of 64 needs, 1024 samples.
    EXPECT_GE (s.getTemporaryVoiceBuffer().getNumSamples(), 16 * 64) << "the block size prepared last";
    // The buffer is changed in place. The voices hold its address, so a new object would leave
    // them pointing at a deleted one.
    EXPECT_EQ (&s.getTemporaryVoiceBuffer(), before) << "the voices keep pointing at it";

    s.setAttribute (ModulatorSampler::VoiceAmount, 4.0f, juce::dontSendNotification);
    EXPECT_EQ (s.getNumVoices(), 4);

    s.getSampleMap()->clear (juce::dontSendNotification);
    // Clearing the map does not by itself decide the kind of buffer; this call looks at the map
    // again and returns to floating point.
    s.updateStreamingState();
    EXPECT_TRUE (s.getTemporaryVoiceBuffer().isFloatingPoint());
}

TEST (SamplerModule, RemovingAllSoundsEmptiesTheSamplerAndTheSoundPool)
{
    SamplerContext ctx;
    auto& s = *ctx.sampler;
    s.getSampleMap()->load (writeSamplerMap (ctx, "Remove", 2, 3000));
    ASSERT_EQ (s.getNumSounds(), 2);
    // Both sounds read from the same monolith, so the pool holds one entry for the two.
    ASSERT_EQ (ctx.getPool().getNumMonolithInfos(), 1);

    s.removeAllSounds();

    EXPECT_EQ (s.getNumSounds(), 0);
    EXPECT_EQ (ctx.getPool().getNumMonolithInfos(), 1) << "the map still holds its info";

    // The map lets go of the monolith before the pool is asked to clean up. The pool drops only
    // entries nobody refers to, so the other order would leave the count at 1.
    s.getSampleMap()->clear (juce::dontSendNotification);
    s.removeAllSounds(); // nothing to do
    ctx.getPool().clearUnreferencedMonoliths();
    EXPECT_EQ (ctx.getPool().getNumMonolithInfos(), 0);
}
