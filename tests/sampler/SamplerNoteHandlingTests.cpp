/*
 * Drives a real sampler with short note sequences and checks which sounds are collected, which
 * voices play on and which gains they get. NoteFixture carries the shared state: it loads a
 * generated sample map, queues note events in a buffer and hands that buffer to the sampler on
 * each render, which also moves the engine time forward. Most tests therefore follow the same
 * path: set attributes, queue a note, render one block, then read the sampler's state. Tests that
 * install a sound collector must first pump messages until its lists are built, because it
 * collects nothing before that. Some checks need a modulation chain and skip the rest of their
 * test when the sampler lacks it.
 */
#include "SamplerTestHelpers.h"
#include "StreamingTestHelpers.h"

#include "core/modulation/VoiceStartModulator.h"
#include "sampler/GroupedRoundRobinCollector.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tools/IdentifierTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using namespace tovel;
using namespace velmora::test;
using namespace velmora::test::sampler;

namespace ids = tovel::SamplePropertyIds;

namespace
{
/** One "sample" of a test map: its ranges and its group. */
struct SampleSpec
{
    // The defaults cover every key and velocity, so a spec only limits what its test is about.
    // Bounds are inclusive at both ends: loKey 10 and hiKey 20 accept both 10 and 20.
    int loKey = 0, hiKey = 127, loVel = 0, hiVel = 127, group = 1;
};

// Long enough that voices survive the short tests: six blocks of 512 at the root key use 3072 of
// the 30000 samples. A voice that ran out would vanish from soundingVoices() and clear its entry
// in the velocity table.
constexpr int sampleLength = 30000;

/** A sampler with a single-file map of the given samples (one WAV each), a gain envelope so
    voices start, and a render call that advances the engine uptime like the engine block. */
struct NoteFixture
{
    // The steps depend on each other: the map is loaded before its sounds are fetched, the voices
    // exist before the envelope is sized by the voice count, and prepare() comes last so that it
    // covers the envelope too.
    explicit NoteFixture (const std::vector<SampleSpec>& specs, int numGroups)
        : sampler (*ctx.sampler)
    {
        auto map = makeSampleMap ("NoteHandling", SampleMapSaveMode::undefined);
        // Set before the load, so that the sampler takes over the group count together with the
        // samples.
        map.setProperty ("RRGroupAmount", numGroups, nullptr);

        for (size_t i = 0; i < specs.size(); ++i)
        {
            // The index keeps the file names apart even for identical specs, and the material's
            // last argument differs per file as well.
            const auto file = ctx.samples.getChildFile ("s" + juce::String ((int) i) + ".wav");
            streaming::writeFloatWav (file, streaming::makeExactMaterial (2, sampleLength, (uint32_t) i + 1));

            map.appendChild (makeFileSample (file, { { ids::Root, 60 },
                                                     { ids::LoKey, specs[i].loKey },
                                                     { ids::HiKey, specs[i].hiKey },
                                                     { ids::LoVel, specs[i].loVel },
                                                     { ids::HiVel, specs[i].hiVel },
                                                     { ids::RRGroup, specs[i].group } }),
                             nullptr);
        }

        sampler.getSampleMap()->load (map);
        // The tests address sounds by spec index, such as sounds.at (3) for the fourth spec, so
        // this list has to keep the order in which the samples were appended.
        sounds = ctx.getSounds();

        // The sampler's own voices once the module builds them; plain sampler voices until then.
        if (sampler.getNumVoices() == 0)
            for (int i = 0; i < 8; ++i)
                sampler.addVoice (new ModulatorSamplerVoice (&sampler));

        sampler.getGainChain()->getHandler()->add (new LinearTestEnvelope (&ctx.mc, "env", sampler.getVoiceAmount(), 0, 0), nullptr);
        sampler.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        prepare (44100.0, 512);
    }

    // Must be called again after a test adds a modulator that needs preparing. It also sets the
    // length that render() uses by default, and keeps the rate for converting samples into
    // seconds.
    void prepare (double rate, int blockSize)
    {
        sampleRate = rate;
        sampler.prepareToPlay (rate, blockSize);
        out.setSize (2, blockSize);
    }

    // Only queues the event; nothing starts until render(). Keep the returned event if the note is
    // to be released, because noteOff() takes the id from it. The transpose is set before the
    // insert, so the queued and the returned event agree.
    TovelEvent noteOn (int note, int velocity = 100, int transpose = 0)
    {
        auto e = makeEvent (TovelEvent::Type::NoteOn, note, velocity, nextId++, 0);
        e.setTransposeAmount (transpose);
        events.insertSorted (e);
        return e;
    }

    // Expects the event that noteOn() returned. Key, id and transpose are all copied, so that the
    // note-off refers to the same transposed note as its note-on.
    void noteOff (const TovelEvent& on)
    {
        auto e = makeEvent (TovelEvent::Type::NoteOff, on.getNoteNumber(), 0, on.getEventId(), 0);
        e.setTransposeAmount (on.getTransposeAmount());
        events.insertSorted (e);
    }

    // A negative count means the current length of the output buffer. An explicit count resizes
    // that buffer, so later calls without an argument use the new length too.
    void render (int numSamples = -1)
    {
        if (numSamples < 0)
            numSamples = out.getNumSamples();

        // The last argument lets JUCE keep the existing memory when it is large enough. That
        // matters in the allocation test, which counts allocations during this call.
        out.setSize (2, numSamples, false, false, true);
        out.clear();
        sampler.renderNextBlock (out, events);
        // Without this the next block would play the same events again.
        events.clear();
        // Advances after the block, so that notes of successive blocks see different times: 512
        // samples at 44100 Hz add about 11.6 ms. The repeat mode test tells older voices from
        // newer ones by this.
        ctx.mc.addToUptime ((double) numSamples / sampleRate);
    }

    /** The groups of the sounds the last note-on collected, in ascending order. */
    std::vector<int> collectedGroups() const
    {
        std::vector<int> groups;

        // The cast is unchecked and relies on this sampler holding sampler sounds only.
        for (auto* s : sampler.getSoundsToStart())
            groups.push_back (static_cast<ModulatorSamplerSound*> (s)->getRRGroup());

        // Sorted so that the comparisons don't depend on the order of collection.
        std::sort (groups.begin(), groups.end());
        return groups;
    }

    /** Voices that play on: active, neither killed nor released. */
    std::vector<ModulatorSynthVoice*> soundingVoices() const
    {
        // A released voice may still be active while it fades out, so activity alone would count
        // voices that a repeat or a note-off has already ended.
        std::vector<ModulatorSynthVoice*> result;

        for (int i = 0; i < sampler.getNumVoices(); ++i)
            if (auto* v = sampler.getVoiceForIndex (i); v->isActive() && ! v->isKilled() && ! v->isReleased())
                result.push_back (v);

        return result;
    }

    // Asks the sampler directly, without starting a voice or moving the group. The velocity is a
    // float here, unlike the 0 to 127 of the events.
    bool canPlay (ModulatorSamplerSound* s, int note = 60, float velocity = 0.8f)
    {
        return sampler.soundCanBePlayed (s, 1, note, velocity);
    }

    // The sampler gets the collector through setSoundCollector() and the tests never delete it.
    // Use the returned pointer only while it stays installed. Its lists are filled later by an
    // asynchronous update, so wait for isBuilt() before expecting any sounds.
    ModulatorSampler::GroupedRoundRobinCollector* installCollector()
    {
        auto* c = new ModulatorSampler::GroupedRoundRobinCollector (&sampler);
        sampler.setSoundCollector (c);
        return c;
    }

    // Declared before the reference below, because members are initialised in this order and the
    // reference is taken from the context.
    SamplerContext ctx;
    ModulatorSampler& sampler;
    std::vector<ModulatorSamplerSound::Ptr> sounds;
    TovelEventBuffer events;
    juce::AudioSampleBuffer out { 2, 512 };
    double sampleRate = 44100.0;
    // Every note-on takes a new id, so overlapping notes on the same key can be told apart by
    // their note-offs.
    uint16_t nextId = 1;
};

// All three sounds cover every key and velocity, so the group alone decides which of them is
// collected.
const std::vector<SampleSpec> threeGroups { { 0, 127, 0, 127, 1 }, { 0, 127, 0, 127, 2 }, { 0, 127, 0, 127, 3 } };

// Callers index chain 3 and write into the tables, hence more than three chains and an existing
// first table.
bool hasCrossfadeChain (ModulatorSampler& s)
{
    return s.getModulationChains().size() > 3 && s.getTable (0) != nullptr;
}
} // namespace

//==============================================================================
TEST (SamplerNoteHandling, CyclingPlaysTheGroupsInTurnWithAndWithoutTheCollector)
{
    for (const bool useCollector : { false, true })
    {
        SCOPED_TRACE (useCollector ? "collector" : "default search");
        NoteFixture f (threeGroups, 3);
        ASSERT_EQ (f.sampler.getRRGroupAmount(), 3);

        if (useCollector)
        {
            auto* collector = f.installCollector();
            // A note before the lists are built would collect nothing and still move the group,
            // which would shift the expected sequence.
            ASSERT_TRUE (pumpUntil ([&] { return collector->isBuilt(); }));
        }

        std::vector<std::vector<int>> played;

        for (int i = 0; i < 6; ++i)
        {
            f.noteOn (60);
            f.render();
            played.push_back (f.collectedGroups());
        }

        // The sampler starts at group 1 and a note-on advances the group before it collects, so
        // the first note plays group 2 and the third wraps from 3 to 1.
        const std::vector<std::vector<int>> expected { { 2 }, { 3 }, { 1 }, { 2 }, { 3 }, { 1 } };
        EXPECT_EQ (played, expected);

        // Only note-ons move the group.
        const auto last = f.noteOn (61);
        // The six notes ended on group 1, so this one moves to 2. The note-off that follows must
        // leave it there.
        f.render();
        const int group = f.sampler.getCurrentRRGroup();
        f.noteOff (last);
        f.render();
        EXPECT_EQ (f.sampler.getCurrentRRGroup(), group);
    }
}

TEST (SamplerNoteHandling, WithoutCyclingTheScriptSetGroupStays)
{
    NoteFixture f (threeGroups, 3);

    EXPECT_FALSE (f.sampler.setActiveGroup (2)); // refused while cycling
    EXPECT_EQ (f.sampler.getCurrentRRGroup(), 1);

    f.sampler.setRRGroupCycling (false);
    EXPECT_TRUE (f.sampler.setActiveGroup (2));

    struct Case
    {
        int group;
        bool accepted;
    };

    // Groups count from 1, so with three groups only 1 to 3 are accepted and a refused value keeps
    // the previous group. The last case has to be 2, because the loop below expects that group to
    // be active.
    for (const auto& c : { Case { 4, false }, Case { 0, false }, Case { -1, false }, Case { 3, true }, Case { 2, true } })
    {
        const int before = f.sampler.getCurrentRRGroup();
        EXPECT_EQ (f.sampler.setActiveGroup (c.group), c.accepted) << c.group;
        EXPECT_EQ (f.sampler.getCurrentRRGroup(), c.accepted ? c.group : before) << c.group;
    }

    // Several notes are needed: with cycling still on, the second or third would collect another
    // group.
    for (int i = 0; i < 3; ++i)
    {
        f.noteOn (60);
        f.render();
        EXPECT_EQ (f.collectedGroups(), std::vector<int> { 2 });
        EXPECT_EQ (f.sampler.getCurrentRRGroup(), 2);
    }
}

TEST (SamplerNoteHandling, GroupCrossfadeLetsEveryGroupSoundThroughItsTable)
{
    NoteFixture f (threeGroups, 3);
    f.sampler.setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
    ASSERT_TRUE (f.sampler.isUsingCrossfadeGroups());

    f.noteOn (60);
    f.render();
    // With the crossfade on, one note collects the sounds of all groups instead of the current
    // one, and the tables decide how loud each group is.
    EXPECT_EQ (f.collectedGroups(), (std::vector<int> { 1, 2, 3 }));

    for (auto& s : f.sounds)
        EXPECT_TRUE (f.canPlay (s.get()));

    // Groups without a table get no fade values and leave the stored constant alone.
    const float before = f.sampler.getConstantCrossfadeModulationValue();

    // The last argument is a zero-based table index, not the 1-based group number used by
    // setActiveGroup().
    for (const int g : { 8, 9, 100, -1 })
    {
        EXPECT_EQ (f.sampler.calculateGroupFadeValues (0, 0, 512, g), nullptr) << g;
        EXPECT_EQ (f.sampler.getConstantCrossfadeModulationValue(), before) << g;
    }

    if (! hasCrossfadeChain (f.sampler))
        GTEST_SKIP() << "the sampler has no Group Fade chain and tables yet";

    // Table g rises linearly from 0 to (g + 1) / 10, so every group fades differently.
    for (int g = 0; g < ModulatorSampler::numCrossfadeTables; ++g)
    {
        auto* values = f.sampler.getTable (g)->getWritePointer();

        // For g = 1 the table ends at 0.2 and gives about 0.1 in the middle. Different slopes
        // reveal a lookup in the wrong table.
        for (int i = 0; i < SampleLookupTable::tableSize; ++i)
            values[i] = (float) (g + 1) * 0.1f * (float) i / (float) (SampleLookupTable::tableSize - 1);
    }

    for (int g = 0; g < ModulatorSampler::numCrossfadeTables; ++g)
    {
        EXPECT_NEAR (f.sampler.getGroupFadeValue (g, 1.0f), (float) (g + 1) * 0.1f, 1.0e-6f) << g;
        EXPECT_NEAR (f.sampler.getGroupFadeValue (g, 7.0f), (float) (g + 1) * 0.1f, 1.0e-6f) << g; // clamped
        EXPECT_NEAR (f.sampler.getGroupFadeValue (g, -3.0f), 0.0f, 1.0e-6f) << g;
        // The tolerance is wider here because 0.5 need not fall exactly on a table entry.
        EXPECT_NEAR (f.sampler.getGroupFadeValue (g, 0.5f), (float) (g + 1) * 0.05f, 0.001f) << g;
    }

    // Entry 3 is the Group Fade chain. The steps below write its control values by hand, one value
    // for 8 samples, to reach each branch of calculateGroupFadeValues().
    auto& entry = f.sampler.getModulationChains()[3];
    float* control = entry.getVoiceValueBuffer();
    ASSERT_NE (control, nullptr);

    // Without per-block values the chain's constant goes through the table.
    entry.setCurrentValues (nullptr);
    entry.setConstantValue (0.5f);
    // A null result doesn't mean "no fade": the caller then has to use the stored constant. Here
    // 0.5 goes through table 1, which ends at 0.2, and gives 0.1.
    EXPECT_EQ (f.sampler.calculateGroupFadeValues (0, 0, 512, 1), nullptr);
    EXPECT_NEAR (f.sampler.getConstantCrossfadeModulationValue(), 0.1f, 0.001f);

    // A flat block (within 0.001) collapses to one constant.
    std::fill (control, control + 64, 0.25f);
    // Differs from the other 63 values by 0.0005, which is inside the limit. Table 2 ends at 0.3,
    // so the constant becomes 0.25 * 0.3 = 0.075.
    control[63] = 0.2505f;
    entry.setCurrentValues (control);
    EXPECT_EQ (f.sampler.calculateGroupFadeValues (0, 0, 512, 2), nullptr);
    EXPECT_NEAR (f.sampler.getConstantCrossfadeModulationValue(), 0.075f, 0.001f);

    // A moving block becomes per-sample values through the table, from startSample on.
    constexpr int start = 64;
    // 32 control values cover 256 samples. With a start at sample 64 they lie at control indexes 8
    // to 39.
    constexpr int numValues = 32;

    for (int i = 0; i < numValues; ++i)
        control[start / 8 + i] = (float) i / (float) (numValues - 1);

    entry.setCurrentValues (control);
    // The returned pointer is indexed from the start of the block, not from startSample, so the
    // first value of this range is values[64]. For i = 9, sample 136 holds control value 8 of the
    // ramp: 0.4 * 8 / 31, about 0.103.
    const float* values = f.sampler.calculateGroupFadeValues (0, start, numValues * 8, 3);
    ASSERT_NE (values, nullptr);
    // With per-sample values the constant goes back to 1, so the 0.075 of the step before can't
    // linger as an extra gain.
    EXPECT_EQ (f.sampler.getConstantCrossfadeModulationValue(), 1.0f);

    // Each group of 8 samples ramps from the previous control value, through table 3 (0.4 at x = 1).
    for (int i = 1; i < numValues; ++i)
        EXPECT_NEAR (values[start + 8 * i], 0.4f * (float) (i - 1) / (float) (numValues - 1), 0.002f) << i;
}

/** A voice-start modulator that gives the note-on's velocity / 127. */
struct VelocityStartModulator : public VoiceStartModulator
{
    // Modulation is a virtual base, so this most derived class has to construct it itself. The
    // mode is therefore passed twice, and both must agree.
    VelocityStartModulator (MainController* mc, int numVoices)
        : Modulation (GainMode),
          VoiceStartModulator (mc, "velocity", numVoices, GainMode)
    {
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("VelocityStartModulator");
        return typeId;
    }

    juce::String getDescription() const override { return "velocity"; }
    float calculateVoiceStartValue (const TovelEvent& e) override { return (float) e.getVelocity() / 127.0f; }
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

TEST (SamplerNoteHandling, NewVoicesGetTheSampleStartValue)
{
    NoteFixture f ({ { 0, 127, 0, 127, 1 } }, 1);

    // Plays one note and returns the start value its voice received. The display position is first
    // set to 0.7, so the check for 0 proves that the note-on reset it.
    auto startValueOfNote = [&] (int velocity, int startOffset) {
        f.sampler.setDisplaySampleStart (0.7);
        // Built by hand because the fixture's noteOn() has no start offset.
        auto e = makeEvent (TovelEvent::Type::NoteOn, 60, velocity, f.nextId++, 0);
        e.setStartOffset (startOffset);
        f.events.insertSorted (e);
        f.render();

        EXPECT_EQ (f.sampler.getDisplaySampleStart(), 0.0);
        auto* voice = dynamic_cast<ModulatorSamplerVoice*> (f.sampler.getLastStartedVoice());
        // NaN compares unequal to everything, so a note that started no sampler voice fails the
        // caller's check instead of passing as 0.
        return voice != nullptr ? voice->getSampleStartModValue() : std::nanf ("");
    };

    // Without start modulators: minus the event's start offset in samples.
    EXPECT_EQ (startValueOfNote (64, 300), -300.0f);
    EXPECT_EQ (startValueOfNote (64, 0), 0.0f);

    // The Sample Start chain is entry 2, so at least three chains are needed.
    if (f.sampler.getModulationChains().size() < 3)
        GTEST_SKIP() << "the sampler has no Sample Start chain yet";

    // With one: the chain's start value for the voice (0 .. 1), whatever the offset.
    auto* chain = f.sampler.getModulationChains()[2].getChain();
    chain->getHandler()->add (new VelocityStartModulator (&f.ctx.mc, f.sampler.getVoiceAmount()), nullptr);
    ASSERT_TRUE (chain->shouldBeProcessed());

    // The result changes its meaning with the chain: without modulators it is a negative number of
    // samples, here a fraction from 0 to 1. Velocity 64 gives about 0.504, and the offset of 300
    // has no effect.
    EXPECT_NEAR (startValueOfNote (64, 300), 64.0f / 127.0f, 1.0e-6f);
    EXPECT_NEAR (startValueOfNote (127, 0), 1.0f, 1.0e-6f);
}

TEST (SamplerNoteHandling, VelocityCrossfadeGainFollowsTheHalfOpenFadeRanges)
{
    NoteFixture f ({ { 0, 127, 0, 100, 1 } }, 1);
    auto sound = f.sounds.at (0);
    // Copies of a ValueTree share their data, so properties set on this one reach the sound.
    auto tree = sound->getData();

    struct Case
    {
        int upper, lower, velocity;
        float gain;
    };

    // The sound covers velocities 0 to 100. An upper fade of 10 acts on 90 up to but not including
    // 100, with gain (100 - velocity) / 10: 95 gives 0.5 and 99 gives 0.1, while 100 lies outside
    // the fade and gives 1. A lower fade of 10 acts on 0 to 9 with velocity / 10.
    const Case cases[] {
        { 10, 0, 89, 1.0f },
        { 10, 0, 90, 1.0f },
        { 10, 0, 95, 0.5f },
        { 10, 0, 99, 0.1f },
        { 10, 0, 100, 1.0f },
        { 0, 10, 0, 0.0f },
        { 0, 10, 5, 0.5f },
        { 0, 10, 10, 1.0f },
        { 0, 0, 50, 1.0f },
        { 10, 10, 50, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Both fades are written for every case, since the sound keeps the values of the case
        // before.
        tree.setProperty (ids::UpperVelocityXFade, c.upper, nullptr);
        tree.setProperty (ids::LowerVelocityXFade, c.lower, nullptr);
        EXPECT_NEAR (ModulatorSampler::getVelocityFadeGain (sound.get(), c.velocity), c.gain, 1.0e-6f)
            << "upper " << c.upper << " lower " << c.lower << " velocity " << c.velocity;
    }

    EXPECT_EQ (ModulatorSampler::getVelocityFadeGain (nullptr, 64), 1.0f);
}

TEST (SamplerNoteHandling, RepeatModesTreatTheVoicesOfARepeatedNote)
{
    struct Case
    {
        int mode;
        int sounding; // after three repeats of one note
    };

    // 0 kills, 1 releases, 2 keeps; 3 kills only voices older than the retriggered one; an
    // unknown mode keeps.
    for (const auto& c : { Case { 0, 1 }, Case { 1, 1 }, Case { 2, 3 }, Case { 3, 2 }, Case { 7, 3 } })
    {
        SCOPED_TRACE ("mode " + std::to_string (c.mode));
        // A new fixture per mode, so that no voice of the previous mode is counted.
        NoteFixture f ({ { 0, 127, 0, 127, 1 } }, 1);
        f.sampler.setAttribute (ModulatorSampler::SamplerRepeatMode, (float) c.mode, juce::dontSendNotification);
        ASSERT_EQ (f.sampler.getRepeatMode(), c.mode);

        std::vector<double> noteTimes;

        for (int i = 0; i < 3; ++i)
        {
            // Taken before the render, so it is the earliest time at which this note's voice can
            // start.
            noteTimes.push_back (f.ctx.mc.getUptime());
            f.noteOn (60);
            f.render();
        }

        const auto sounding = f.soundingVoices();
        // In mode 3 the second note retriggers voice 1 and finds nothing older, and the third
        // retriggers voice 2 and kills voice 1, so two remain. This must stop the test on failure,
        // because the size picks the index below: with two voices left, both must have started at
        // noteTimes[1] or later.
        ASSERT_EQ ((int) sounding.size(), c.sounding);

        // The voices that play on are always the newest ones.
        for (auto* v : sounding)
            EXPECT_GE (v->getStartTime(), noteTimes[(size_t) (3 - c.sounding)]);
    }
}

TEST (SamplerNoteHandling, OneShotKeepsTheVoiceButClearsTheVelocityTable)
{
    for (const bool oneShot : { true, false })
    {
        SCOPED_TRACE (oneShot ? "one-shot" : "normal");
        NoteFixture f ({ { 0, 127, 0, 127, 1 } }, 1);
        f.sampler.setAttribute (ModulatorSampler::OneShot, oneShot ? 1.0f : 0.0f, juce::dontSendNotification);

        const auto on = f.noteOn (64, 90);
        f.render();
        ASSERT_EQ (f.soundingVoices().size(), 1u);
        // The table keeps the velocity of the held note per key, and 0 stands for no note.
        EXPECT_EQ (f.sampler.getNoteVelocity (64), 90);

        f.noteOff (on);
        f.render();
        // Holds in both runs: one-shot ignores the note-off for the voice, but not for this table.
        EXPECT_EQ (f.sampler.getNoteVelocity (64), 0);
        EXPECT_EQ (f.soundingVoices().size(), oneShot ? 1u : 0u);
    }
}

TEST (SamplerNoteHandling, VelocityTableIgnoresNotesOutsideTheKeyboard)
{
    NoteFixture f ({ { 0, 127, 0, 127, 1 } }, 1);

    // At the root's pitch every voice outlives its block (a voice that ends clears its note).
    f.sampler.setAttribute (ModulatorSampler::PitchTracking, 0.0f, juce::dontSendNotification);

    struct Case
    {
        int note, transpose, expectedNote;
    };

    // The table is indexed by note plus transpose: 120 + 7 = 127 is the last valid key, while 120
    // + 8 = 128 and 5 - 10 = -5 are dropped.
    for (const auto& c : { Case { 60, 2, 62 }, Case { 120, 7, 127 }, Case { 120, 8, -1 }, Case { 5, -10, -1 }, Case { 0, 0, 0 } })
    {
        // A snapshot before the note, so that the check covers all 128 entries. An expected note
        // of -1 matches no index, which means that nothing may change at all.
        std::array<int, 128> before {};

        for (int n = 0; n < 128; ++n)
            before[(size_t) n] = f.sampler.getNoteVelocity (n);

        const auto on = f.noteOn (c.note, 77, c.transpose);
        f.render();

        for (int n = 0; n < 128; ++n)
            EXPECT_EQ (f.sampler.getNoteVelocity (n), n == c.expectedNote ? 77 : before[(size_t) n]) << c.note << " + " << c.transpose;

        f.noteOff (on);
        f.render();

        if (c.expectedNote >= 0)
        {
            EXPECT_EQ (f.sampler.getNoteVelocity (c.expectedNote), 0);
        }
    }

    // A voice that stops clears its note from the display.
    f.noteOn (64, 50);
    f.render();
    ASSERT_EQ (f.sampler.getNoteVelocity (64), 50);
    // Called directly, without a note-off, so that only this call can have cleared the entry.
    f.sampler.clearNoteDisplay (64);
    EXPECT_EQ (f.sampler.getNoteVelocity (64), 0);
}

TEST (SamplerNoteHandling, GroupTableHoldsTheHighestGroupPerNoteAndVelocity)
{
    NoteFixture f ({ { 60, 59, 0, 127, 3 }, // an empty key range covers nothing
                     { 10, 20, 0, 63, 1 },
                     { 15, 15, 50, 127, 3 },
                     { 30, 31, 0, 127, 2 } }, // purged below
                   3);

    // Purging alone is not relied on to update the table, so each change here is followed by a
    // rebuild.
    f.sounds.at (3)->setPurged (true);
    f.sampler.buildGroupTable();

    struct Case
    {
        int note, velocity, group;
    };

    // Sounds 1 and 2 overlap on key 15: velocities up to 49 find group 1 only, and from 50 on the
    // higher group 3 wins. 0 means that no group covers the spot, which is also the answer for
    // keys and velocities outside 0 to 127.
    for (const auto& c : { Case { 10, 0, 1 }, Case { 20, 63, 1 }, Case { 20, 64, 0 }, Case { 21, 0, 0 }, Case { 15, 49, 1 }, Case { 15, 50, 3 },
                           Case { 15, 127, 3 }, Case { 59, 0, 0 }, Case { 60, 0, 0 }, Case { 60, 127, 0 }, Case { 30, 10, 0 },
                           Case { -1, 0, 0 }, Case { 128, 0, 0 }, Case { 15, 128, 0 } })
        EXPECT_EQ ((int) f.sampler.getGroupTableEntry (c.note, c.velocity), c.group) << c.note << "/" << c.velocity;

    // Rebuilding starts from a clear table.
    f.sounds.at (3)->setPurged (false);
    f.sounds.at (2)->setPurged (true);
    f.sampler.buildGroupTable();
    // The entry was 3 before. Since the highest group wins, it could not fall back to 1 if the old
    // table were kept.
    EXPECT_EQ ((int) f.sampler.getGroupTableEntry (15, 60), 1);
    EXPECT_EQ ((int) f.sampler.getGroupTableEntry (30, 10), 2);

    // A map load rebuilds it while holding the sound lock for writing.
    f.sounds.at (2)->setPurged (false);
    {
        // Passes only if the rebuild can run while its own thread holds the write lock. The braces
        // release the lock before the entry is read.
        const SpinReadWriteLock::ScopedWriteLock sl (f.sampler.getSoundLock());
        f.sampler.buildGroupTable();
    }
    EXPECT_EQ ((int) f.sampler.getGroupTableEntry (15, 60), 3);
}

TEST (SamplerNoteHandling, PurgedOrEmptySoundsStartNoVoices)
{
    NoteFixture f ({ { 0, 127, 0, 127, 1 } }, 1);
    auto sound = f.sounds.at (0);
    auto* streaming = sound->getReferenceToSound (0);
    ASSERT_NE (streaming, nullptr);
    ASSERT_TRUE (f.canPlay (sound.get()));

    struct Case
    {
        const char* name;
        // Each undo must restore a playable sound, because all cases share one sampler.
        std::function<void()> apply, undo;
    };

    const Case cases[] {
        { "sound purged", [&] { sound->setPurged (true); },
          [&] { sound->setPurged (false); } },
        { "streaming sound purged", [&] { streaming->setPurged (true); },
          [&] { streaming->setPurged (false); } },
        { "no preload", [&] { streaming->setPreloadSize (0, true); },
          [&] { streaming->setPreloadSize (8192, true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.apply();
        EXPECT_FALSE (f.canPlay (sound.get()));
        // Checked through a real note as well as through canPlay(). No voice is left over from an
        // earlier case, since canPlay() after the undo starts none.
        f.noteOn (60);
        f.render();
        EXPECT_TRUE (f.soundingVoices().empty());
        c.undo();
        EXPECT_TRUE (f.canPlay (sound.get()));
    }

    // A whole sample as preload (-1) plays.
    streaming->setPreloadSize (-1, true);
    EXPECT_TRUE (f.canPlay (sound.get()));
}

TEST (SamplerNoteHandling, PurgedSamplerStartsNoVoices)
{
    NoteFixture f ({ { 0, 127, 0, 127, 1 } }, 1);
    f.sampler.setAttribute (ModulatorSampler::Purged, 1.0f, juce::dontSendNotification);

    // The checks below depend on the attribute reaching the sounds.
    if (! f.sounds.at (0)->isPurged())
        GTEST_SKIP() << "the sampler does not purge its sounds yet";

    f.noteOn (60);
    f.render();
    EXPECT_TRUE (f.soundingVoices().empty());
    EXPECT_FALSE (f.canPlay (f.sounds.at (0).get()));
}

TEST (SamplerNoteHandling, CollectorCollectsOnlyTheCurrentGroupsPlayableSounds)
{
    // Group 2 gets three sounds that differ in one respect each: sound 1 covers all keys, sound 2
    // only keys 40 to 50, and sound 3 is purged below.
    NoteFixture f ({ { 0, 127, 0, 127, 1 }, { 0, 127, 0, 127, 2 }, { 40, 50, 0, 127, 2 }, { 0, 127, 0, 127, 2 }, { 70, 80, 0, 127, 3 } }, 3);
    f.sampler.setRRGroupCycling (false);
    ASSERT_TRUE (f.sampler.setActiveGroup (2));
    f.sounds.at (3)->setPurged (true);

    auto* collector = f.installCollector();

    // Nothing before the first rebuild.
    EXPECT_FALSE (collector->isBuilt());
    f.noteOn (45);
    f.render();
    EXPECT_TRUE (f.sampler.getSoundsToStart().isEmpty());

    ASSERT_TRUE (pumpUntil ([&] { return collector->isBuilt(); }));
    ASSERT_EQ (collector->getNumGroups(), 3);
    EXPECT_EQ (collector->getNumSoundsInGroup (0), 1);
    // The lists take zero-based indexes, so index 1 is group 2. The purged sound is still counted:
    // it is filtered out when a note collects, not when the lists are built.
    EXPECT_EQ (collector->getNumSoundsInGroup (1), 3);
    EXPECT_EQ (collector->getNumSoundsInGroup (2), 1);

    // Plays a note and returns the collected sounds. They are sorted by address, as in soundsOf(),
    // so the two can be compared whatever the order.
    auto collected = [&] (int note, int transpose = 0) {
        f.noteOn (note, 100, transpose);
        f.render();
        std::vector<ModulatorSynthSound*> result;

        for (auto* s : f.sampler.getSoundsToStart())
            result.push_back (s);

        std::sort (result.begin(), result.end());
        return result;
    };

    auto soundsOf = [&] (std::vector<int> indexes) {
        std::vector<ModulatorSynthSound*> result;

        for (auto i : indexes)
            result.push_back (f.sounds.at ((size_t) i).get());

        std::sort (result.begin(), result.end());
        return result;
    };

    EXPECT_EQ (collected (45), soundsOf ({ 1, 2 })); // purged sound 3 left out
    EXPECT_EQ (collected (60), soundsOf ({ 1 }));
    EXPECT_EQ (collected (40, 5), soundsOf ({ 1, 2 })); // the transposed key decides
    // Key 75 is outside sound 2, and sound 4 covers it but belongs to group 3, so sound 1 remains.
    EXPECT_EQ (collected (75), soundsOf ({ 1 }));

    ASSERT_TRUE (f.sampler.setActiveGroup (3));
    EXPECT_EQ (collected (75), soundsOf ({ 4 }));
    EXPECT_TRUE (collected (60).empty());

    // A change of the map's sounds rebuilds the lists.
    f.sampler.setAttribute (ModulatorSampler::RRGroupAmount, 2.0f, juce::dontSendNotification);
    // Only requests the rebuild. The new lists appear once messages are pumped, hence the wait
    // below.
    collector->onSampleCountChanged();
    ASSERT_TRUE (pumpUntil ([&] { return collector->getNumGroups() == 2; }));
    EXPECT_TRUE (collected (75).empty()); // group 3 has no list now

    // Removing the collector restores the default search.
    f.sampler.setSoundCollector (nullptr);
    f.sampler.setAttribute (ModulatorSampler::RRGroupAmount, 3.0f, juce::dontSendNotification);
    // Only the count is checked, and it holds for any current group: key 75 matches exactly one
    // unpurged sound in each of the three.
    EXPECT_EQ (collected (75).size(), 1u);
}

TEST (SamplerNoteHandling, CollectorRebuildsWhileTheAudioThreadCollects)
{
    NoteFixture f (threeGroups, 3);
    auto* collector = f.installCollector();
    ASSERT_TRUE (pumpUntil ([&] { return collector->isBuilt(); }));

    // Passed straight to the collector, so no note-on is processed and the current group stays put
    // during the test.
    const TovelEvent noteOn (TovelEvent::Type::NoteOn, 1, 60, 100);
    ModulatorSynth::SoundList list;
    int wrongCounts = 0;

    // Each group holds one sound, so any count other than 1 means that the collector was caught
    // between its old and new lists.
    SimulatedAudioThread audio (f.ctx.mc, [&] {
        list.clear();
        collector->collectSounds (noteOn, list);

        if (list.size() != 1)
            ++wrongCounts; });

    // Called directly to rebuild at once on this thread, 200 times against the running audio
    // callback, instead of waiting for messages.
    for (int i = 0; i < 200; ++i)
        collector->handleAsyncUpdate();

    // The counter is a plain int written by the audio callback, so it is read only after the
    // thread has stopped.
    audio.stop();
    EXPECT_EQ (wrongCounts, 0);
}

TEST (SamplerNoteHandling, AudioThreadNoteHandlingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    for (const bool useCollector : { false, true })
    {
        NoteFixture f (threeGroups, 3);
        // The two runs take different paths: group crossfade with the default search, or cycling
        // with the collector.
        f.sampler.setAttribute (ModulatorSampler::CrossfadeGroups, useCollector ? 0.0f : 1.0f, juce::dontSendNotification);
        f.sampler.setAttribute (ModulatorSampler::SamplerRepeatMode, 3.0f, juce::dontSendNotification);

        if (useCollector)
        {
            auto* collector = f.installCollector();
            ASSERT_TRUE (pumpUntil ([&] { return collector->isBuilt(); }));
        }

        for (const double rate : renderSampleRates)
        {
            for (const int blockSize : renderBlockSizes)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize) + " samples" + (useCollector ? ", collector" : ", group crossfade"));
                f.prepare (rate, blockSize);

                // Warm-up outside the guard: first posts create their weak-reference holders.
                f.noteOn (60);
                f.render();

                int64_t allocations = 0, lockWaits = 0;
                // Gives the first pass of the loop a note to release, and is rendered before
                // anything is counted.
                auto previous = f.noteOn (59);
                f.render();

                for (int i = 0; i < 8; ++i)
                {
                    // Each block: a note-on (alternating notes, so repeats and new notes both
                    // occur) and the note-off of the block before.
                    f.noteOff (previous);
                    previous = f.noteOn (60 + i % 2, 20 + i * 10);

                    // Created after the events are queued, so only the render and the two fade
                    // calls are measured. The counts are read before the messages are dispatched,
                    // which may allocate.
                    AllocationGuard guard;
                    f.render();
                    f.sampler.calculateGroupFadeValues (0, 0, blockSize, i % 3);
                    ModulatorSampler::getVelocityFadeGain (f.sounds[0].get(), 90);
                    allocations += guard.getNumAllocations();
                    lockWaits += guard.getNumLockWaits();
                    dispatchPendingMessages();

                    for (int c = 0; c < 2; ++c)
                    {
                        for (int s = 0; s < blockSize; ++s)
                        {
                            const float x = f.out.getSample (c, s);
                            // Accepts zero and normal numbers only, so denormals, infinities and
                            // NaN all fail.
                            ASSERT_TRUE (x == 0.0f || std::fpclassify (x) == FP_NORMAL) << x;
                        }
                    }
                }

                EXPECT_EQ (allocations, 0);
                EXPECT_EQ (lockWaits, 0);
                // Shows that notes were really handled: the last note-on, key 61 with velocity 90,
                // has had no note-off yet.
                EXPECT_GT (f.sampler.getNoteVelocity (60) + f.sampler.getNoteVelocity (61), 0);
            }
        }
    }
}

TEST (SamplerNoteHandling, CollectorFollowsAGroupChangeOfTheMap)
{
    NoteFixture f (threeGroups, 3);
    auto* collector = f.installCollector();
    ASSERT_TRUE (pumpUntil ([&] { return collector->isBuilt(); }));
    ASSERT_EQ (collector->getNumSoundsInGroup (1), 1);

    // Sound 0 moves from group 1 to group 2; the map announces it and the lists follow.
    auto tree = f.sounds.at (0)->getData();
    // Unlike the test of the group count, nothing calls the collector here. The property change
    // alone has to trigger the rebuild.
    tree.setProperty (ids::RRGroup, 2, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return collector->getNumSoundsInGroup (1) == 2; }));
    EXPECT_EQ (collector->getNumSoundsInGroup (0), 0);

    f.noteOn (60); // cycles to group 2
    f.render();
    EXPECT_EQ (f.collectedGroups(), (std::vector<int> { 2, 2 }));
}

TEST (SamplerNoteHandling, GroupCrossfadeScalesTheRenderedVoiceByItsGroupsTable)
{
    // Renders one note with group 1 silent and group 2 at the given level, and returns the RMS of
    // the first channel. A new fixture each time starts the same material from the beginning, so
    // the results can be compared.
    auto renderWithTableLevel = [] (float level) {
        NoteFixture f ({ { 0, 127, 0, 127, 1 }, { 0, 127, 0, 127, 2 } }, 2);
        f.sampler.setAttribute (ModulatorSampler::CrossfadeGroups, 1.0f, juce::dontSendNotification);
        f.sampler.setAttribute (ModulatorSampler::PitchTracking, 0.0f, juce::dontSendNotification);

        // An envelope at 1 makes the Group Fade chain active; group 1 is silent, group 2 at level.
        f.sampler.getCrossfadeChain()->getHandler()->add (new LinearTestEnvelope (&f.ctx.mc, "fade", f.sampler.getVoiceAmount(), 0, 0), nullptr);
        // The constructor prepared the sampler before this envelope was added, so it has to be
        // done again.
        f.prepare (44100.0, 512);

        for (int g = 0; g < 2; ++g)
        {
            auto* values = f.sampler.getTable (g)->getWritePointer();
            // A flat table gives the same level for every control value, so the result doesn't
            // depend on the envelope.
            std::fill (values, values + SampleLookupTable::tableSize, g == 0 ? 0.0f : level);
        }

        f.noteOn (60);
        f.render();
        EXPECT_EQ (f.collectedGroups(), (std::vector<int> { 1, 2 }));
        return f.out.getRMSLevel (0, 0, 512);
    };

    const float full = renderWithTableLevel (1.0f);
    // Guards the division below and shows that group 2 is audible at all.
    ASSERT_GT (full, 0.01f);
    EXPECT_NEAR (renderWithTableLevel (0.5f) / full, 0.5f, 0.01f);
    EXPECT_NEAR (renderWithTableLevel (0.0f), 0.0f, 1.0e-6f);
}

TEST (SamplerNoteHandling, GroupFadeValuesOfOneVoiceLeaveTheNextVoicesValuesAlone)
{
    NoteFixture f (threeGroups, 3);

    // A monophonic ramp in the Group Fade chain: every voice reads the same control values.
    auto* ramp = new TestTimeVariantModulator (&f.ctx.mc, "ramp", Modulation::GainMode);
    // 512 samples take 64 control values, so the ramp runs from 0 to exactly 1 within the block.
    ramp->valueAt = [] (int i) { return (float) i / 63.0f; };
    f.sampler.getCrossfadeChain()->getHandler()->add (ramp, nullptr);
    f.prepare (44100.0, 512);

    // Both tables pass their input through unchanged, and two are enough because the voices below
    // alternate between groups 0 and 1. All voices must therefore get the same values.
    for (int g = 0; g < 2; ++g)
    {
        auto* values = f.sampler.getTable (g)->getWritePointer();

        for (int i = 0; i < SampleLookupTable::tableSize; ++i)
            values[i] = (float) i / (float) (SampleLookupTable::tableSize - 1);
    }

    // The sound generator's per-voice pass: the chain's values for the voice, then the voice asks.
    auto& entry = f.sampler.getModulationChains()[3];
    // Has to run before the voice loop, which combines these shared values into those of each
    // voice.
    entry.calculateMonophonicValues (0, 512);

    std::vector<std::vector<float>> perVoice;

    for (int voice = 0; voice < 3; ++voice)
    {
        entry.calculateVoiceValues (voice, 0, 512);
        const float* values = f.sampler.calculateGroupFadeValues (voice, 0, 512, voice % 2);
        ASSERT_NE (values, nullptr) << "voice " << voice;
        // Copied at once, because the next voice's call may write into the same buffer.
        perVoice.emplace_back (values, values + 512);
    }

    // If one voice's per-sample output overwrote the shared control values, the next voice would
    // read those instead of the ramp and differ here. The comparison uses every eighth sample,
    // where a new control step begins, and leaves out sample 0, which has no earlier step in this
    // block.
    for (int voice = 1; voice < 3; ++voice)
        for (int i = 8; i < 512; i += 8)
            ASSERT_NEAR (perVoice[(size_t) voice][(size_t) i], perVoice[0][(size_t) i], 1.0e-5f) << "voice " << voice << ", sample " << i;

    // The ramp through the linear tables: sample 8k starts at control value k - 1.
    EXPECT_NEAR (perVoice[0][8 * 32], 31.0f / 63.0f, 0.002f);
}
