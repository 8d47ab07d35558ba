// The synth group: layering, the unison function, voice limits, FM sidebands, forced mono, the
// stored state, refused children, bad input and an allocation-free render loop.

#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TestEffects.h"
#include "support/TestSynths.h"
#include "tv_modules/synths/ModulatorSynthGroup.h"
#include "tv_modules/synths/SineSynth.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A voice that plays a constant level on each side (times the gain modulation) and, when
    given a length, ends by itself after that many samples. */
struct StereoTestVoice : public DcTestVoice
{
    // A length of 0 means that the voice doesn't end by itself.
    StereoTestVoice (ModulatorSynth* owner, float l, float r, int length) : DcTestVoice (owner), left (l), right (r), lengthInSamples (length) {}

    // Voices are reused, so the count has to start again with each note; otherwise the second note
    // of a voice with a length would end in its first block.
    void startNote (int note, float velocity, juce::SynthesiserSound* sound, int pitchWheel) override
    {
        DcTestVoice::startNote (note, velocity, sound, pitchWheel);
        played = 0;
    }

    // The base class fills the voice buffer first and the two levels then scale it in place, so
    // the order matters.
    void calculateBlock (int startSample, int numSamples) override
    {
        DcTestVoice::calculateBlock (startSample, numSamples);
        auto& b = getVoiceBuffer();
        b.applyGain (0, startSample, numSamples, left);
        b.applyGain (1, startSample, numSamples, right);
        played += numSamples;

        // The length is only checked after a whole chunk. 1024 samples in blocks of 512 end with
        // the second block, and a length of 600 would end there too.
        if (lengthInSamples > 0 && played >= lengthInSamples)
            resetVoice();
    }

    const float left, right;
    const int lengthInSamples;
    int played = 0;
};

struct StereoTestSynth : public ModulatorSynth
{
    StereoTestSynth (MainController* mc, const juce::String& id, int numVoices, float left, float right, int length = 0) : ModulatorSynth (mc, id, numVoices)
    {
        for (int i = 0; i < numVoices; ++i)
            addVoice (new StereoTestVoice (this, left, right, length));

        addSound (new TestSound());
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override { return "StereoTestSynth"; }
    juce::String getDescription() const override { return "stereo test synth"; }

    // Kept out of the constructor, so a test has to call it before playing the synth. The envelope
    // gets as many voices as the synth has.
    void addEnvelope() { getGainChain()->getHandler()->add (new LinearTestEnvelope (getMainController(), getId() + "env", getVoiceAmount(), 0, 0), nullptr); }
};

/** Stands in for a sampler as the group sees one: its type and its own repeated-note check. */
struct FakeSampler : public TestSynth
{
    FakeSampler (MainController* mc, const juce::String& id, int numVoices) : TestSynth (mc, numVoices, id) {}

    const juce::Identifier getTypeId() const override { return "StreamingSampler"; }

    // The voice amount matches the group's, so adding it asks nothing.
    float getAttribute (int index) const override { return index == 6 ? (float) getNumVoices() : TestSynth::getAttribute (index); }

    // Only counts and doesn't call the base class, so the earlier voice plays on. A test can thus
    // tell this check from the default one, which kills it.
    void handleRetriggeredNote (ModulatorSynthVoice*) override { ++repeatedNotes; }
    int repeatedNotes = 0;
};

// Holds a group with eight voices and an envelope without attack or release, and renders it into a
// buffer of the prepared length. Tests add children, set attributes, call prepare and then render.
// Event ids count up from 1 in each test, so the first note rendered can be released with id 1.
struct GroupFixture : public ::testing::Test
{
    TestMainController mc;
    std::unique_ptr<ModulatorSynthGroup> group;
    juce::AudioSampleBuffer out { 2, 512 };
    uint16_t nextEventId = 1;

    void SetUp() override
    {
        group = std::make_unique<ModulatorSynthGroup> (&mc, "group", 8);
        group->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "groupEnv", 8, 0, 0), nullptr);
    }

    // The group owns the sine; the pointer is only for further settings. The order of the calls
    // matters to the FM tests, which choose carrier and modulator by position, counted from 1.
    SineSynth* addSine (const juce::String& id, float semitones = 0.0f)
    {
        auto* sine = new SineSynth (&mc, id, 16);
        sine->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, id + "env", 16, 0, 0), nullptr);
        sine->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        sine->setAttribute (SineSynth::SemiTones, semitones, juce::dontSendNotification);
        group->getHandler()->add (sine, nullptr);
        return sine;
    }

    // The block size also sets how much one render call produces: 2048 here gives 2048 samples to
    // analyse.
    void prepare (double rate = 44100.0, int blockSize = 512)
    {
        group->prepareToPlay (rate, blockSize);
        out.setSize (2, blockSize);
    }

    void set (int index, float value) { group->setAttribute (index, value, juce::dontSendNotification); }

    // Starts the given notes at the first sample, each with a new id, and renders one block. It
    // sends no note-offs, so notes stay held over later calls, and an empty list just plays them
    // on.
    void render (std::initializer_list<int> notes = {})
    {
        TovelEventBuffer events;

        for (int n : notes)
            events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, n, 127, nextEventId++, 0));

        out.clear();
        group->renderNextBlock (out, events);
    }

    // Looks at the last rendered block only, as render clears the buffer each time.
    bool allFinite() const
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (! std::isfinite (out.getSample (ch, i)))
                    return false;

        return true;
    }
};
} // namespace

TEST_F (GroupFixture, ANotePlaysEveryChild)
{
    addSine ("a");
    addSine ("b", 7.0f);
    prepare();

    render ({ 60 });
    // The group counts child voices, not notes: one note with two children gives 2.
    EXPECT_EQ (group->getNumActiveVoices(), 2);
    EXPECT_GT (peakLevel (out, 0), 0.1f);

    // Without the second child the note plays one voice.
    group->getHandler()->remove (group->getChild (1));
    // The first note keeps its voice in the remaining child and the new note adds one. Had the
    // removed child's voice stayed, the count would be 3.
    render ({ 64 });
    EXPECT_EQ (group->getNumActiveVoices(), 2) << "the earlier note's voice and the new one";
    EXPECT_TRUE (allFinite());
}

TEST_F (GroupFixture, UnisonFunctionDetunesGainsAndPans)
{
    // x is the voice's place in the spread, from -1 for the first to 1 for the last: voice 1 of 4
    // sits at 2 * 1 / 3 - 1 = -1/3.
    struct Case
    {
        int u;
        float x, pan;
    };

    const Case cases[] = { { 0, -1.0f, -100.0f }, { 1, -1.0f / 3.0f, -33.333f }, { 2, 1.0f / 3.0f, 33.333f }, { 3, 1.0f, 100.0f } };

    for (const auto& c : cases)
    {
        const auto p = ModulatorSynthGroup::getUnisonParameters (c.u, 4, 1.0, 1.0f, 1.0f, 1.0f);
        // At full detune the outer voices are one semitone off: x = 1 gives 2^(1/12), about
        // 1.0595.
        EXPECT_NEAR (p.detuneFactor, std::pow (2.0f, c.x / 12.0f), 1e-6f) << c.u;
        // Four voices at 1 / sqrt (4) each keep the summed power of a single voice.
        EXPECT_NEAR (p.gain, 0.5f, 1e-6f);
        EXPECT_NEAR (p.pan, c.pan, 1e-3f);
    }

    // A single voice has no place in a spread, as 2 * u / (n - 1) would divide by zero. It has to
    // come out untouched, hence the exact comparisons.
    const auto one = ModulatorSynthGroup::getUnisonParameters (0, 1, 1.0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ (one.detuneFactor, 1.0f);
    EXPECT_EQ (one.gain, 1.0f);
    EXPECT_EQ (one.leftGain, 1.0f);
    EXPECT_EQ (one.rightGain, 1.0f);

    const auto hardLeft = ModulatorSynthGroup::getUnisonParameters (0, 4, 1.0, 1.0f, 1.0f, 1.0f);
    // Hard left gives sqrt (2) and 0, centre gives 1 and 1: the squares add up to 2 in both cases,
    // so panning keeps the power.
    EXPECT_NEAR (hardLeft.leftGain, std::sqrt (2.0f), 1e-5f);
    EXPECT_NEAR (hardLeft.rightGain, 0.0f, 1e-5f);
}

TEST_F (GroupFixture, UnisonAmountStartsFourVoicesPerChildAndSetsTheVoiceLimit)
{
    addSine ("a");
    addSine ("b");
    set (ModulatorSynthGroup::UnisonoVoiceAmount, 4.0f);
    set (ModulatorSynthGroup::UnisonoDetune, 1.0f);
    prepare();

    EXPECT_EQ (group->getVoiceLimit(), 64);
    render ({ 60 });
    EXPECT_EQ (group->getNumActiveVoices(), 8) << "four child voices per child";
    EXPECT_TRUE (allFinite());

    // Too large and unusable are different cases: 100 is clamped to 16, but 1.0e9 is treated like
    // NaN and stores 1.
    struct Case
    {
        float value;
        float stored;
    };

    // 0 stores 1; beyond the 16 unison slots is clamped; bad numbers count as none.
    for (const Case c : { Case { 0.0f, 1.0f }, Case { 100.0f, 16.0f }, Case { std::nanf (""), 1.0f }, Case { 1.0e9f, 1.0f }, Case { -5.0f, 1.0f } })
    {
        set (ModulatorSynthGroup::UnisonoVoiceAmount, c.value);
        EXPECT_EQ (group->getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), c.stored) << c.value;
    }

    EXPECT_EQ (group->getAttribute (12), -1.0f);
}

TEST_F (GroupFixture, FullSlotsRefuseFurtherVoices)
{
    // Ten children with 16 unison voices each ask for 160 child voices per note, far more than one
    // voice per slot.
    for (int i = 0; i < 10; ++i)
        addSine ("s" + juce::String (i));

    // Stored as 16, the largest unison amount.
    set (ModulatorSynthGroup::UnisonoVoiceAmount, 100.0f);
    prepare (44100.0, 256);

    // Notes 60 to 63 start one per block and none is released, so the demand grows with each
    // block.
    for (int block = 0; block < 4; ++block)
    {
        render ({ 60 + block });
        EXPECT_TRUE (allFinite());
    }

    // getVoice returns the base type. The cast holds because the group fills its voice list with
    // its own voice class.
    auto* v = static_cast<ModulatorSynthGroupVoice*> (group->getVoice (0));

    for (int s = 0; s < ModulatorSynthGroup::maxUnisonVoices; ++s)
        EXPECT_LE (v->getNumVoicesInSlot (s), ModulatorSynthGroup::maxVoicesPerSlot);
}

namespace
{
/** The magnitude of the block's DFT at the frequency (Goertzel). */
float magnitudeAt (const float* data, int n, double frequency, double rate)
{
    // The phase step per sample in radians. The frequency need not fall on a DFT bin.
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    double re = 0.0, im = 0.0;

    for (int i = 0; i < n; ++i)
    {
        // Correlates the block with a cosine and a negative sine, which is the DFT sum written out
        // for one frequency.
        re += data[i] * std::cos (w * i);
        im -= data[i] * std::sin (w * i);
    }

    // Dividing by the length makes results comparable between block sizes. A sine of amplitude A
    // gives about A / 2, so a limit of 0.2 stands for an amplitude of 0.4.
    return (float) (std::sqrt (re * re + im * im) / n);
}
} // namespace

TEST_F (GroupFixture, FmAddsSidebandsOnlyWithTwoDifferentChildren)
{
    addSine ("carrier");
    addSine ("modulator", 12.0f);
    set (ModulatorSynthGroup::EnableFM, 1.0f);
    // Positions count from 1, so this is the first child added. Both point at it at first.
    set (ModulatorSynthGroup::CarrierIndex, 1.0f);
    set (ModulatorSynthGroup::ModulatorIndex, 1.0f);
    EXPECT_FALSE (group->isFmSetUp()) << "carrier equal to modulator leaves FM off";

    set (ModulatorSynthGroup::ModulatorIndex, 2.0f);
    EXPECT_TRUE (group->isFmSetUp());
    // 2048 samples resolve about 21.5 Hz, which keeps 440 and 1320 Hz well apart.
    prepare (44100.0, 2048);

    const double f = 440.0;
    render ({ 69 });
    // The second block is the one measured, so the start of the note isn't in it.
    render();

    // Carrier 440 Hz, modulator 880 Hz: sidebands at 440 + 880 and |440 - 880|.
    const float* l = out.getReadPointer (0);
    // Only the upper sideband can prove anything: the lower one, |440 - 880| = 440 Hz, falls on
    // the carrier itself.
    const float sideband = magnitudeAt (l, 2048, 3.0 * f, 44100.0);
    EXPECT_GT (sideband, 0.01f);
    EXPECT_TRUE (allFinite());

    // FM off with the carrier set: only the carrier sounds, a plain sine.
    group->resetAllVoices();
    set (ModulatorSynthGroup::EnableFM, 0.0f);
    EXPECT_FALSE (group->isFmSetUp());
    render ({ 69 });
    render();
    EXPECT_GT (magnitudeAt (out.getReadPointer (0), 2048, f, 44100.0), 0.2f);
    // Compared with the FM result instead of with zero, as a block that doesn't hold whole periods
    // leaks a little of the carrier into other frequencies.
    EXPECT_LT (magnitudeAt (out.getReadPointer (0), 2048, 3.0 * f, 44100.0), sideband * 0.1f) << "no sideband without FM";
}

TEST_F (GroupFixture, TheFmCheckOnTheAudioThreadNeitherLocksNorPosts)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    addSine ("carrier");
    addSine ("modulator", 12.0f);
    set (ModulatorSynthGroup::CarrierIndex, 1.0f);
    set (ModulatorSynthGroup::ModulatorIndex, 2.0f);
    // Summed outside the loop because each guard covers just the two calls of its pass.
    int64_t lockWaits = 0, allocations = 0;

    // A learned controller or a script callback switches FM from the audio thread.
    for (int i = 0; i < 8; ++i)
    {
        {
            AllocationGuard guard;
            group->setAttribute (ModulatorSynthGroup::EnableFM, (float) (i % 2), juce::sendNotification);
            // Passes 3 and 7 have FM on but point the modulator at the carrier, passes 1 and 5
            // have a valid pair, and the even ones have FM off. So isFmSetUp is true for 1 and 5
            // only.
            group->setAttribute (ModulatorSynthGroup::ModulatorIndex, i % 4 == 3 ? 1.0f : 2.0f, juce::sendNotification);
            lockWaits += guard.getNumLockWaits();
            allocations += guard.getNumAllocations();
        }

        EXPECT_EQ (group->isFmSetUp(), i % 2 == 1 && i % 4 != 3) << i;
        // Comes after the guard's scope has closed, so work done on the message thread isn't
        // charged to the setters.
        dispatchPendingMessages();
    }

    EXPECT_EQ (lockWaits, 0);
    EXPECT_EQ (allocations, 0);
}

TEST_F (GroupFixture, ForceMonoSumsEveryChildVoice)
{
    // A child whose voices are not mono: 0.8 on the left, 0.2 on the right.
    auto* a = new StereoTestSynth (&mc, "stereo", 16, 0.8f, 0.2f);
    a->addEnvelope();
    a->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    // An uneven balance shows where the mono sum is taken: before the balance gains, so the two
    // sides may still differ with ForceMono on.
    a->setAttribute (ModulatorSynth::Balance, -30.0f, juce::dontSendNotification);
    group->getHandler()->add (a, nullptr);
    prepare();

    const float leftGain = a->getLeftBalanceGain(), rightGain = a->getRightBalanceGain();
    // With equal gains the checks below couldn't tell the left gain from the right one.
    ASSERT_NE (leftGain, rightGain);

    struct Case
    {
        bool forceMono;
        float left, right; // before the balance gains
    };

    // ForceMono averages the sides: (0.8 + 0.2) / 2 = 0.5 on each.
    for (const auto& c : { Case { true, 0.5f, 0.5f }, Case { false, 0.8f, 0.2f } })
    {
        SCOPED_TRACE (c.forceMono ? "ForceMono on" : "ForceMono off");
        // Drops the note of the previous case, which would otherwise add to the level.
        group->resetAllVoices();
        set (ModulatorSynthGroup::ForceMono, c.forceMono ? 1.0f : 0.0f);
        render ({ 60 });
        render();

        // One unison voice, centred: the child's own balance still scales each side.
        for (int i = 0; i < out.getNumSamples(); i += 37)
        {
            ASSERT_NEAR (out.getSample (0, i), c.left * leftGain, 1e-4f) << i;
            ASSERT_NEAR (out.getSample (1, i), c.right * rightGain, 1e-4f) << i;
        }
    }

    // The note of the last case is still held, so this switches ForceMono on in the middle of a
    // note. With the balance centred both sides must then be exactly equal.
    set (ModulatorSynthGroup::ForceMono, 1.0f);
    a->setAttribute (ModulatorSynth::Balance, 0.0f, juce::dontSendNotification);
    render();

    for (int i = 0; i < out.getNumSamples(); i += 37)
        EXPECT_EQ (out.getSample (0, i), out.getSample (1, i));
}

TEST_F (GroupFixture, TheCarrierPlaysOnAndEndsWhenTheModulatorsVoiceEndsFirst)
{
    // The group's own release is long: the note ends when its child voices do.
    group = std::make_unique<ModulatorSynthGroup> (&mc, "group", 8);
    // Replaces the group from SetUp, envelope included. With this release the group's envelope
    // would still be running when the test ends, so it can't be what ends the note.
    group->getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "groupEnv", 8, 0, 44100), nullptr);

    addSine ("carrier");
    // 1024 samples are two blocks of 512: the voice ends with the second block rendered below.
    auto* modulator = new StereoTestSynth (&mc, "oneShot", 16, 0.5f, 0.5f, 1024);
    modulator->addEnvelope();
    group->getHandler()->add (modulator, nullptr);

    set (ModulatorSynthGroup::EnableFM, 1.0f);
    set (ModulatorSynthGroup::CarrierIndex, 1.0f);
    set (ModulatorSynthGroup::ModulatorIndex, 2.0f);
    ASSERT_TRUE (group->isFmSetUp());
    prepare (44100.0, 512);

    render ({ 69 });
    EXPECT_GT (peakLevel (out, 0), 0.5f);

    // The modulator's voice ends by itself after 1024 samples; the carrier is still held.
    for (int block = 0; block < 4; ++block)
    {
        render();
        EXPECT_GT (peakLevel (out, 0), 0.5f) << "block " << block << ": the carrier sounds on";
        EXPECT_TRUE (allFinite());
    }

    // The carrier's voice alone. Counting the ended one as well would give 2.
    EXPECT_EQ (group->getNumActiveVoices(), 1) << "the ended modulator voice is not counted";

    TovelEventBuffer noteOff;
    // Id 1 is the note started above, the first id that render hands out. The block is rendered by
    // hand because render sends note-ons only.
    noteOff.insertSorted (makeEvent (TovelEvent::Type::NoteOff, 69, 0, 1, 0));
    out.clear();
    group->renderNextBlock (out, noteOff);
    // One more block gives the released voices time to finish.
    render();

    EXPECT_EQ (group->getNumActiveVoices(), 0) << "the released carrier ended the note";
    // The group's own voice has to be free as well, or it would stay taken for the rest of its
    // long release.
    EXPECT_FALSE (group->getVoice (0)->isVoiceActive());
}

TEST_F (GroupFixture, ASamplerCarrierDecidesWhatARepeatedNoteDoes)
{
    // Turns the group's own handling of repeated notes off, so what happens to the earlier voice
    // is up to the carrier.
    set (ModulatorSynthGroup::KillSecondVoices, 0.0f);
    // The index is stored even though no child has that position yet, and takes effect once the
    // sampler is added.
    set (ModulatorSynthGroup::CarrierIndex, 1.0f); // before the child exists

    auto* sampler = new FakeSampler (&mc, "sampler", 8);
    sampler->addEnvelope();
    group->getHandler()->add (sampler, nullptr);
    prepare();

    render ({ 60 });
    // The same note again while the first is still held, which makes it a repeated note.
    render ({ 60 });

    EXPECT_EQ (sampler->repeatedNotes, 1) << "the carrier's own check ran on the earlier voice";
    EXPECT_FALSE (static_cast<ModulatorSynthVoice*> (group->getVoice (0))->isKilled()) << "this sampler keeps repeated notes";

    // A carrier that is no sampler: the sound generator's own check kills the earlier voice.
    group->resetAllVoices();
    addSine ("sine");
    set (ModulatorSynthGroup::CarrierIndex, 2.0f);
    render ({ 64 });
    render ({ 64 });
    // The sampler is still a child and plays the note, but it is no longer the carrier, so its
    // check isn't asked.
    EXPECT_EQ (sampler->repeatedNotes, 1);

    int killed = 0;

    // Looks through all voices, as the test doesn't rely on which one took the note. Only the
    // earlier of the two may be killed; the new one has to play on.
    for (int i = 0; i < group->getNumVoices(); ++i)
        killed += group->getVoice (i)->isVoiceActive() && static_cast<ModulatorSynthVoice*> (group->getVoice (i))->isKilled() ? 1 : 0;

    EXPECT_EQ (killed, 1);
}

TEST_F (GroupFixture, KillingAllVoicesLetsTheGroupsEffectsRingOut)
{
    addSine ("a");
    auto* fx = new GainMasterEffect (&mc, "tail");
    // Gives the effect a tail, without which there would be nothing to ring out.
    fx->withTail = true;
    group->getEffectChain()->getHandler()->add (fx, nullptr);
    prepare();

    render ({ 60 });
    // The starting point: if the counter were already at 1, the check after the kill would prove
    // nothing.
    ASSERT_LT (group->getEffectChain()->getTailCounter(), 1);

    group->killAllVoices();
    EXPECT_TRUE (static_cast<ModulatorSynthVoice*> (group->getVoice (0))->isKilled());
    EXPECT_GE (group->getEffectChain()->getTailCounter(), 1) << "the effect chain's tail started";
}

TEST_F (GroupFixture, DocumentationListsTheGroupsAttributesAndChains)
{
    // The caller owns the returned object, so it goes straight into a unique_ptr.
    std::unique_ptr<ProcessorDocumentation> doc (group->createDocumentation());
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->title, "Syntesizer Group");

    // Gain comes from the base class and shows that inherited attributes are listed along with the
    // group's own.
    const std::pair<int, const char*> attributes[] = { { ModulatorSynthGroup::EnableFM, "Enable FM" }, { ModulatorSynthGroup::UnisonoVoiceAmount, "Unisono Voices" }, { ModulatorSynthGroup::ForceMono, "Force Mono" }, { ModulatorSynthGroup::KillSecondVoices, "Kill second voices" }, { ModulatorSynth::Gain, "Gain" } };

    for (const auto& [index, title] : attributes)
    {
        // The index is copied into a capture of its own because a lambda can't capture a
        // structured binding directly before C++20.
        const auto* entry = std::find_if (doc->attributes.begin(), doc->attributes.end(), [index = index] (const auto& e) { return e.index == index; });
        ASSERT_NE (entry, doc->attributes.end()) << title;
        EXPECT_EQ (entry->displayName, title);
    }

    // The entries are in order, and the group's last attribute has to close the list, after the
    // inherited ones.
    const auto& last = doc->attributes.getReference (doc->attributes.size() - 1);
    EXPECT_EQ (last.id.toString(), "KillSecondVoices");
    EXPECT_EQ (last.description, "kills the second voices");

    juce::StringArray chainTitles;

    for (const auto& c : doc->chains)
        chainTitles.add (c.displayName);

    EXPECT_TRUE (chainTitles.contains ("Detune Mod"));
    EXPECT_TRUE (chainTitles.contains ("Spread mod"));
}

TEST_F (GroupFixture, StateRoundTripAndMissingKillSecondVoices)
{
    EXPECT_EQ (group->getAttribute (ModulatorSynthGroup::KillSecondVoices), 1.0f);
    set (ModulatorSynthGroup::UnisonoVoiceAmount, 3.0f);
    set (ModulatorSynthGroup::UnisonoSpread, 0.5f);

    auto tree = group->exportAsValueTree();
    // ForceMono isn't part of the stored state, so a restored group doesn't get it from the tree.
    EXPECT_FALSE (tree.hasProperty ("ForceMono"));

    ModulatorSynthGroup restored (&mc, "restored", 8);
    restored.restoreFromValueTree (tree);
    EXPECT_EQ (restored.getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), 3.0f);
    EXPECT_EQ (restored.getAttribute (ModulatorSynthGroup::UnisonoSpread), 0.5f);
    EXPECT_EQ (restored.getAttribute (ModulatorSynthGroup::KillSecondVoices), 1.0f);

    // The same group is restored again, so a property missing from the tree must overwrite the
    // earlier value and not leave it.
    tree.removeProperty ("KillSecondVoices", nullptr);
    tree.removeProperty ("UnisonoVoiceAmount", nullptr);
    restored.restoreFromValueTree (tree);
    // A new group starts with 1, but a tree without the property gives 0. The two defaults differ
    // and have to stay apart.
    EXPECT_EQ (restored.getAttribute (ModulatorSynthGroup::KillSecondVoices), 0.0f);
    EXPECT_EQ (restored.getAttribute (ModulatorSynthGroup::UnisonoVoiceAmount), 1.0f);
}

TEST_F (GroupFixture, AChildWithEffectsIsAddedOnlyWithConsent)
{
    ScriptedUserInteraction user;
    // The answers are used in order: the first attempt to add the child is cancelled, the second
    // confirmed.
    user.thenCancel().thenOk();

    // Held by the test because a refused child isn't taken over by the group and still has to be
    // deleted.
    auto sine = std::make_unique<SineSynth> (&mc, "fx", 4);
    sine->getEffectChain()->getHandler()->add (new GainMasterEffect (&mc, "gain"), nullptr);

    group->getHandler()->add (sine.get(), nullptr);
    EXPECT_EQ (group->getNumChildren(), 0);
    // A refused child must not keep a link to the group.
    EXPECT_EQ (sine->getGroup(), nullptr);
    ASSERT_EQ (user.requests.size(), 1u);
    EXPECT_EQ (user.requests[0].title, "Effects detected");

    group->getHandler()->add (sine.get(), nullptr);
    EXPECT_EQ (group->getNumChildren(), 1);
    // Consent costs the child its effects: they are removed when it is added.
    EXPECT_EQ (sine->getEffectChain()->getHandler()->getNumProcessors(), 0);
    sine.release(); // the group owns it now
}

TEST_F (GroupFixture, ExtremeValuesAndClearedChildrenRenderSafely)
{
    addSine ("a");
    addSine ("b");
    prepare();
    render ({ 60, 64 });

    const float bad[] = { std::nanf (""), INFINITY, -INFINITY, 1.0e-40f, 1.0e9f, -1.0e9f };

    // Each attribute keeps the last bad value, -1.0e9, while the next ones are tried, so the bad
    // settings pile up. The loop relies on the group's attributes having consecutive indices.
    for (int index = ModulatorSynthGroup::EnableFM; index <= ModulatorSynthGroup::KillSecondVoices; ++index)
        for (float v : bad)
        {
            set (index, v);
            render ({ 67 });
            // Stops at the first failure, as one bad sample could spoil all the blocks after it.
            ASSERT_TRUE (allFinite()) << index << " " << v;
        }

    // The children go while their voices are still playing, so the group must not touch those
    // voices in the next blocks.
    group->getHandler()->clear();
    EXPECT_EQ (group->getNumChildren(), 0);

    for (int block = 0; block < 3; ++block)
    {
        render ({ 72 });
        EXPECT_TRUE (allFinite());
    }

    // A note without children has nothing to play, so no voice may stay active.
    EXPECT_EQ (group->getNumActiveVoices(), 0);
}

TEST_F (GroupFixture, RendersWithoutAllocating)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    addSine ("a");
    addSine ("b", 12.0f);
    set (ModulatorSynthGroup::UnisonoVoiceAmount, 3.0f);
    set (ModulatorSynthGroup::UnisonoDetune, 0.3f);

    for (const auto& setup : renderSetups())
    {
        // Both render paths run in each setup: layered children with FM off, and carrier with
        // modulator with FM on.
        for (float fm : { 0.0f, 1.0f })
        {
            group->resetAllVoices();
            set (ModulatorSynthGroup::EnableFM, fm);
            // -1 selects no carrier. A carrier that stayed set would sound alone even with FM off,
            // and the layered case would not be covered.
            set (ModulatorSynthGroup::CarrierIndex, fm > 0.0f ? 1.0f : -1.0f);
            set (ModulatorSynthGroup::ModulatorIndex, 2.0f);
            // Preparing may allocate, so it comes before the guard.
            prepare (setup.sampleRate, setup.blockSize);

            AllocationGuard guard;

            for (int block = 0; block < 16; ++block)
            {
                // A new note every fourth block (60, 64, 68, 72), all held, so starting voices is
                // covered as well as playing them. The event buffer inside render counts too.
                render (block % 4 == 0 ? std::initializer_list<int> { 60 + block } : std::initializer_list<int> {});
                dispatchPendingMessages();
            }

            EXPECT_EQ (guard.getNumAllocations(), 0) << toString (setup) << " fm " << fm;
            EXPECT_EQ (guard.getNumLockWaits(), 0) << toString (setup) << " fm " << fm;
            EXPECT_TRUE (allFinite()) << toString (setup);
        }
    }
}
