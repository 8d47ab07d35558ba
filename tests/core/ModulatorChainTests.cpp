/*
 * Checks how a modulator chain combines the values of its modulators, which of them it counts as
 * active, and what it hands on to those it takes in. The tests build a chain through the fixture,
 * put test modulators in through the chain's handler, and read the outcome from the chain's
 * values, its voice state or the handler's lists. Members and active lists are separate: bypass
 * changes only the active lists, while removal changes both. A modulator given to add() belongs to
 * the chain until remove() with false, or clear(), gives it back to the caller.
 */
#include "core/controller/CompilableScript.h"
#include "core/factories/ModulatorChainFactoryType.h"
#include "core/factories/VoiceStartModulatorFactoryType.h"
#include "core/threading/KillStateHandler.h"
#include "support/LogCapture.h"
#include "support/TestModulators.h"

#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Keeps events in order of arrival for comparison after the fact. The processor is a borrowed
// pointer and can be null, as it is for a post-event listener after a removal.
struct RecordingChainListener : public Chain::Handler::Listener
{
    void processorChanged (Chain::Handler::EventType type, Processor* p) override
    {
        events.add ({ type, p });
    }

    struct Event
    {
        Chain::Handler::EventType type;
        Processor* processor;
    };

    juce::Array<Event> events;
};

struct ModulatorChainFixture : public ::testing::Test
{
    // A fixture member outlives the locals of the test body, so the controller is still there when
    // a test's chains and modulators are destroyed.
    TestMainController mc;

    // The voice count also sizes the modulators that the two helpers below add, since they read it
    // back from the chain.
    std::unique_ptr<ModulatorChain> makeChain (Modulation::Mode mode, int numVoices = 256)
    {
        return std::make_unique<ModulatorChain> (&mc, "chain", numVoices, mode, nullptr);
    }

    /** Adds a voice-start modulator whose voice 0 holds value. */
    TestVoiceStartModulator* addVoiceStart (ModulatorChain& chain, float value, float intensity, const juce::String& id = "vs")
    {
        auto* m = new TestVoiceStartModulator (&mc, id, chain.getNumVoices(), chain.getMode());
        m->setIntensity (intensity);
        // The chain owns the modulator from here on. The returned pointer is borrowed, and a test
        // deletes it only after taking the modulator out again.
        chain.getHandler()->add (m, nullptr);
        m->giveVoice (0, value);
        return m;
    }

    // The envelope joins with its default start level and intensity; tests change them afterwards
    // through the returned pointer, which the chain owns.
    TestEnvelope* addEnvelope (ModulatorChain& chain, const juce::String& id = "env")
    {
        auto* env = new TestEnvelope (&mc, id, chain.getNumVoices(), chain.getMode());
        chain.getHandler()->add (env, nullptr);
        return env;
    }
};
} // namespace

TEST_F (ModulatorChainFixture, NewChainIsEmptyAndNeutral)
{
    struct Case
    {
        Modulation::Mode mode;
        float neutral;
        juce::uint32 colour;
    };

    // Neutral is what leaves the signal alone: 1 for gain and pitch, whose values are multiplied,
    // and 0 for pan, whose values are added.
    for (const auto& c : { Case { Modulation::GainMode, 1.0f, 0xFFBE952C }, Case { Modulation::PitchMode, 1.0f, 0xFF7559A4 }, Case { Modulation::PanMode, 0.0f, 0xFF7559A4 } })
    {
        SCOPED_TRACE (c.mode);
        auto chain = makeChain (c.mode);

        EXPECT_EQ (chain->getNumChildProcessors(), 0);
        EXPECT_EQ (chain->getHandler()->getNumProcessors(), 0);
        // Index 0 is already past the end of an empty chain, and the answer is null.
        EXPECT_EQ (chain->getHandler()->getProcessor (0), nullptr);
        EXPECT_FLOAT_EQ (chain->getVoiceStartValue (0), c.neutral);
        EXPECT_FALSE (chain->shouldBeProcessed());
        EXPECT_EQ (chain->getColour().getARGB(), c.colour);
        EXPECT_EQ (chain->getName(), "Modulator Chain");
        EXPECT_EQ (chain->getTypeId(), juce::Identifier ("ModulatorChain"));
        EXPECT_EQ (chain->getDescription(), "chain");
        EXPECT_FALSE (chain->getEditorState (Processor::Visible));
        EXPECT_NE (dynamic_cast<ModulatorChainFactoryType*> (chain->getFactoryType()), nullptr);

        // The attribute getter answers -1 for every index; setting does nothing.
        for (int i : { -1, 0, 1, 2, 100 })
            EXPECT_FLOAT_EQ (chain->getAttribute (i), -1.0f);

        chain->setAttribute (0, 1.0f, juce::dontSendNotification);
        EXPECT_FALSE (chain->isMonophonic());

        // Without polyphonic envelopes a voice plays from its start to its reset.
        EXPECT_FALSE (chain->isPlaying (255));
        // 255 is the last of the 256 default voices, so this covers the upper edge of the voice
        // range.
        chain->startVoice (255);
        EXPECT_TRUE (chain->isPlaying (255));
        chain->resetVoice (255);
        EXPECT_FALSE (chain->isPlaying (255));
    }
}

TEST_F (ModulatorChainFixture, CombinesVoiceStartValuesByMode)
{
    struct Case
    {
        const char* name;
        Modulation::Mode mode;
        std::vector<std::pair<float, float>> modulators; // value, intensity
        float expected;
    };

    // A gain modulator gives 1 - intensity + intensity * value, so 0.5 at 0.5 gives 0.75, and the
    // results multiply. Bipolar pitch maps 0..1 to -1..1 octaves: 1 becomes one octave, a ratio of
    // 2, and two of them multiply to 4. Bipolar pan maps the same way but adds: 0 becomes -1, 0.75
    // becomes 0.5, and the sum is -0.5.
    const Case cases[] = {
        { "gain 0.5 at intensity 1", Modulation::GainMode, { { 0.5f, 1.0f } }, 0.5f },
        { "gain 0.5 at intensity 0.5", Modulation::GainMode, { { 0.5f, 0.5f } }, 0.75f },
        { "two gain 0.5 at intensity 1", Modulation::GainMode, { { 0.5f, 1.0f }, { 0.5f, 1.0f } }, 0.25f },
        { "bipolar pitch 1 at intensity 1", Modulation::PitchMode, { { 1.0f, 1.0f } }, 2.0f },
        { "two bipolar pitch 1 at intensity 1", Modulation::PitchMode, { { 1.0f, 1.0f }, { 1.0f, 1.0f } }, 4.0f },
        { "bipolar pan 1 at intensity 1", Modulation::PanMode, { { 1.0f, 1.0f } }, 1.0f },
        { "bipolar pan 0 and 0.75", Modulation::PanMode, { { 0.0f, 1.0f }, { 0.75f, 1.0f } }, -0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto chain = makeChain (c.mode);

        for (const auto& [value, intensity] : c.modulators)
            addVoiceStart (*chain, value, intensity);

        // This works before the chain starts the voice, because addVoiceStart() has already put a
        // value into voice 0.
        EXPECT_NEAR (chain->getVoiceStartValue (0), c.expected, 1.0e-5f);

        // Starting the voice stores the value and shows it; gain chains return it as well.
        const float result = chain->startVoice (0);
        EXPECT_NEAR (chain->getStoredVoiceStartValue (0), c.expected, 1.0e-5f);
        EXPECT_NEAR (chain->getDisplayValues().outL, c.expected, 1.0e-5f);
        // For pitch and pan the return value leaves the voice-start part out, so a caller has to
        // read it from getStoredVoiceStartValue(). The pitch result of 2 appears there, while
        // startVoice() returns 1.
        EXPECT_NEAR (result, c.mode == Modulation::GainMode ? c.expected : Modulation::getNeutralValue (c.mode), 1.0e-5f);
    }
}

TEST_F (ModulatorChainFixture, EnvelopeStartValuesCombineWithTheVoiceStartValue)
{
    auto gain = makeChain (Modulation::GainMode);
    addVoiceStart (*gain, 0.5f, 1.0f);
    auto* poly = addEnvelope (*gain, "poly");
    poly->startLevel = 0.5f;
    poly->setIntensity (0.5f);
    auto* mono = addEnvelope (*gain, "mono");
    // The envelope is made monophonic after it has joined, so the chain has to sort it anew before
    // the voice starts.
    mono->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    mono->startLevel = 0.0f;
    mono->setIntensity (0.25f);

    // 0.5 * (0.5 * 0.5 + 0.5); the monophonic start is kept apart: 1 - 0.25 + 0.
    EXPECT_NEAR (gain->startVoice (3), 0.375f, 1.0e-6f);
    // If this 0.75 were multiplied into the voice, startVoice() above would have returned 0.28125
    // instead of 0.375.
    EXPECT_NEAR (gain->getMonophonicEnvelopeStartValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ (poly->getLastStartedVoice(), 3);
    // The monophonic envelope is started with the voice index too, although its start value does
    // not enter the voice's result.
    EXPECT_EQ (mono->getLastStartedVoice(), 3);
    EXPECT_EQ (gain->getLastStartedVoice(), 3);

    auto pitch = makeChain (Modulation::PitchMode);
    auto* env = addEnvelope (*pitch);
    env->setIntensity (1.0f);
    env->startLevel = 1.0f; // bipolar: +1 octave
    // A pitch chain does return the envelope part from startVoice(): one octave up is a ratio of
    // 2.
    EXPECT_NEAR (pitch->startVoice (0), 2.0f, 1.0e-5f);

    // With a polyphonic envelope a voice plays while the envelope says so.
    EXPECT_TRUE (pitch->isPlaying (0));
    // Stopping is enough here because the envelope reports its end at once. A chain without
    // polyphonic envelopes would keep the voice until resetVoice().
    pitch->stopVoice (0);
    EXPECT_FALSE (pitch->isPlaying (0));
}

TEST_F (ModulatorChainFixture, BypassChangesTheResultButNotTheMembers)
{
    auto chain = makeChain (Modulation::GainMode);
    auto* a = addVoiceStart (*chain, 0.5f, 1.0f, "a");
    addVoiceStart (*chain, 0.5f, 1.0f, "b");

    // The listeners are attached after both modulators have joined, so the two bypass changes
    // below are the only events they record.
    RecordingChainListener main, post;
    chain->getHandler()->addListener (&main);
    chain->getHandler()->addPostEventListener (&post);

    a->setBypassed (true);
    // With a bypassed its factor drops out: 0.5 * 0.5 becomes 0.5, and 0.25 returns once the
    // bypass is lifted.
    EXPECT_NEAR (chain->getVoiceStartValue (0), 0.5f, 1.0e-6f);
    EXPECT_EQ (chain->getNumChildProcessors(), 2);
    EXPECT_EQ (chain->getVoiceStartModulators().size(), 2);
    EXPECT_EQ (chain->getHandler()->getActiveVoiceStartList().size(), 1);

    a->setBypassed (false);
    EXPECT_NEAR (chain->getVoiceStartValue (0), 0.25f, 1.0e-6f);
    EXPECT_EQ (chain->getNumChildProcessors(), 2);

    ASSERT_EQ (main.events.size(), 2);
    ASSERT_EQ (post.events.size(), 2);

    for (const auto& e : main.events)
    {
        EXPECT_EQ (e.type, Chain::Handler::EventType::ProcessorBypassed);
        EXPECT_EQ (e.processor, a);
    }

    // Bypassing the chain itself turns every query off.
    chain->setBypassed (true);
    // Both modulators are active and would give 0.25, but a bypassed gain chain answers with its
    // neutral 1.
    EXPECT_FLOAT_EQ (chain->getVoiceStartValue (0), 1.0f);
    EXPECT_FALSE (chain->shouldBeProcessed());
    EXPECT_FALSE (chain->hasVoiceModulators());
    // Starting a voice on a bypassed chain does not make it count as playing.
    chain->startVoice (0);
    EXPECT_FALSE (chain->isPlaying (0));
}

TEST_F (ModulatorChainFixture, EnvelopesMoveBetweenThePolyphonicAndMonophonicLists)
{
    auto chain = makeChain (Modulation::GainMode);
    auto* env = addEnvelope (*chain);
    const auto* handler = chain->getHandler();

    EXPECT_TRUE (chain->hasActivePolyEnvelopes());
    EXPECT_FALSE (chain->hasMonophonicTimeModulation());

    // The envelope changes lists inside setAttribute(), even with dontSendNotification, so the
    // checks can follow directly.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (handler->getActiveEnvelopeList().size(), 0);
    EXPECT_EQ (handler->getActiveMonophonicEnvelopeList().size(), 1);
    EXPECT_TRUE (chain->hasMonophonicTimeModulation());
    EXPECT_TRUE (chain->hasActiveEnvelopes());

    // Only monophonic envelopes: voices play by the active-voice bits.
    chain->startVoice (7);
    // The envelope now reports voice 7 as finished. A polyphonic envelope would end the voice this
    // way, but a monophonic one has no say in it.
    env->playing[7] = false;
    EXPECT_TRUE (chain->isPlaying (7));
    chain->resetVoice (7);
    EXPECT_FALSE (chain->isPlaying (7));

    env->setAttribute (EnvelopeModulator::Monophonic, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (handler->getActiveEnvelopeList().size(), 1);
    EXPECT_EQ (handler->getActiveMonophonicEnvelopeList().size(), 0);

    // A bypassed envelope switching to monophonic stays out of both lists.
    env->setBypassed (true);
    // The mode change must not put the envelope back: bypass decides whether it is listed at all,
    // the mode only in which list.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    EXPECT_EQ (handler->getActiveEnvelopeList().size(), 0);
    EXPECT_EQ (handler->getActiveMonophonicEnvelopeList().size(), 0);
    EXPECT_TRUE (mc.isAllNotesOffPending()); // envelopes that come or go end all notes
}

TEST_F (ModulatorChainFixture, AddsBeforeTheSiblingOrAppends)
{
    auto chain = makeChain (Modulation::GainMode);
    auto* a = addVoiceStart (*chain, 1.0f, 1.0f, "a");
    auto* b = addVoiceStart (*chain, 1.0f, 1.0f, "b");

    auto* c = new TestVoiceStartModulator (&mc, "c", 256, Modulation::GainMode);
    // The second argument is the sibling to insert before, which makes the order a, c, b.
    chain->getHandler()->add (c, b);

    // This one never joins the chain, so it can live on the stack. Naming it as the sibling makes
    // add() append d at the end.
    TestVoiceStartModulator stranger (&mc, "stranger", 256, Modulation::GainMode);
    auto* d = new TestVoiceStartModulator (&mc, "d", 256, Modulation::GainMode);
    chain->getHandler()->add (d, &stranger);

    ASSERT_EQ (chain->getNumChildProcessors(), 4);
    EXPECT_EQ (chain->getChildProcessor (0), a);
    EXPECT_EQ (chain->getChildProcessor (1), c);
    EXPECT_EQ (chain->getChildProcessor (2), b);
    EXPECT_EQ (chain->getChildProcessor (3), d);
    // An index equal to the number of children gives null.
    EXPECT_EQ (chain->getChildProcessor (4), nullptr);
    EXPECT_EQ (c->getParentProcessor (false), chain.get());
}

TEST_F (ModulatorChainFixture, AddedModulatorsTakeTheChainColourAndPreparation)
{
    auto chain = makeChain (Modulation::GainMode);
    // The chain is prepared before anything is added, so the sample rates and block size checked
    // below can only reach the modulators through add().
    chain->prepareToPlay (48000.0, 256);
    const juce::Colour chainColour (0xFFBE952C);

    auto* m = new TestModulatorWithInternalChain (&mc, "m", 256, Modulation::GainMode);
    auto* inner = new TestVoiceStartModulator (&mc, "inner", 256, Modulation::GainMode);
    // The inner modulator is in place before m joins the outer chain, so the colour has to travel
    // down to nested modulators that already exist.
    m->internalChain.getHandler()->add (inner, nullptr);

    auto* tv = new TestTimeVariantModulator (&mc, "tv", Modulation::GainMode);
    chain->getHandler()->add (m, nullptr);
    chain->getHandler()->add (tv, nullptr);

    EXPECT_EQ (m->getColour(), chainColour);
    EXPECT_EQ (m->internalChain.getColour(), chainColour);
    // The internal chain takes the outer colour unchanged; the modulators inside it get it at 0.8
    // of the brightness.
    EXPECT_EQ (inner->getColour(), chainColour.withMultipliedBrightness (0.8f));

    EXPECT_DOUBLE_EQ (tv->getSampleRate(), 48000.0);
    EXPECT_EQ (tv->getLargestBlockSize(), 256);
    // Control values run at an eighth of the sample rate: 48000 / 8 = 6000.
    EXPECT_DOUBLE_EQ (tv->getControlRate(), 6000.0);
    EXPECT_DOUBLE_EQ (m->getSampleRate(), 48000.0);
}

TEST_F (ModulatorChainFixture, ConstrainersAreHandedDownToInternalChains)
{
    struct RefuseAll : public FactoryType::Constrainer
    {
        bool isTypeAllowed (const juce::Identifier&) override { return false; }
        juce::String getDescription() const override { return "nothing"; }
    };

    auto chain = makeChain (Modulation::GainMode);
    auto* constrainer = new RefuseAll();
    // With true the chain's factory type owns the constrainer. The internal chain only borrows the
    // pointer and must not use it after that owner is gone.
    chain->getFactoryType()->setConstrainer (constrainer, true);

    auto* m = new TestModulatorWithInternalChain (&mc, "m", 256, Modulation::GainMode);
    chain->getHandler()->add (m, nullptr);
    EXPECT_EQ (m->internalChain.getFactoryType()->getConstrainer(), constrainer);

    // An unconstrained chain hands down null, which clears the borrowed one.
    auto plain = makeChain (Modulation::GainMode);
    // Removing with false keeps m alive for the next chain. It has to leave the first chain before
    // it joins the second, or both would own it.
    chain->getHandler()->remove (m, false);
    plain->getHandler()->add (m, nullptr);
    EXPECT_EQ (m->internalChain.getFactoryType()->getConstrainer(), nullptr);
}

TEST_F (ModulatorChainFixture, ActiveListsRefuseModulatorsBeyondTheirCapacity)
{
    auto chain = makeChain (Modulation::GainMode);
    ScopedLogCapture log;

    juce::Array<TestVoiceStartModulator*> mods;

    // One more than the voice-start list can hold, so the last one, vs15, is refused.
    for (int i = 0; i < 16; ++i)
        mods.add (addVoiceStart (*chain, 0.5f, 1.0f, "vs" + juce::String (i)));

    const auto* handler = chain->getHandler();
    // A refused modulator is still a member and a child of the chain; it just takes no part in the
    // result.
    EXPECT_EQ (chain->getNumChildProcessors(), 16);
    EXPECT_EQ (handler->getActiveVoiceStartList().size(), 15);
    EXPECT_FALSE (handler->getActiveVoiceStartList().contains (mods[15]));
    // A refusal is counted and logged with the modulator's id, and add() itself goes through.
    EXPECT_EQ (handler->getNumRefusedActivations(), 1);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("vs15"));
    EXPECT_NEAR (chain->getVoiceStartValue (0), std::pow (0.5f, 15.0f), 1.0e-9f);

    // Removing one of the fifteen keeps the others intact; the refused one stays out.
    chain->getHandler()->remove (mods[3], true);
    // The free slot is not given to vs15, so the list drops to 14 and the value becomes 0.5 to the
    // power of 14.
    EXPECT_EQ (handler->getActiveVoiceStartList().size(), 14);
    EXPECT_EQ (chain->getNumChildProcessors(), 15);

    // Removing from the middle must close the gap, since a null entry would be met by code that
    // walks the list.
    for (auto* m : handler->getActiveVoiceStartList())
        EXPECT_NE (m, nullptr);

    EXPECT_NEAR (chain->getVoiceStartValue (0), std::pow (0.5f, 14.0f), 1.0e-9f);

    // The list of all modulators holds 47.
    auto big = makeChain (Modulation::GainMode);

    // The lists fill up independently: the voice-start list is full after 15 of these, while the
    // list of all goes on to 47.
    for (int i = 0; i < 48; ++i)
        big->getHandler()->add (new TestVoiceStartModulator (&mc, "m" + juce::String (i), 256, Modulation::GainMode), nullptr);

    EXPECT_EQ (big->getNumChildProcessors(), 48);
    EXPECT_EQ (big->getHandler()->getActiveAllList().size(), 47);
}

TEST_F (ModulatorChainFixture, RemoveAndClearKeepTheListsConsistent)
{
    auto chain = makeChain (Modulation::GainMode);
    RecordingChainListener main, post;
    chain->getHandler()->addListener (&main);
    chain->getHandler()->addPostEventListener (&post);

    auto* a = addVoiceStart (*chain, 0.5f, 1.0f, "a");
    auto* env = addEnvelope (*chain);
    auto* tv = new TestTimeVariantModulator (&mc, "tv", Modulation::GainMode);
    chain->getHandler()->add (tv, nullptr);

    // With false the modulator leaves the chain but is not deleted, so the test can go on using it
    // and deletes it below.
    chain->getHandler()->remove (tv, false);
    EXPECT_FALSE (chain->hasActiveTimeVariantMods());
    EXPECT_EQ (chain->getTimeVariantModulators().size(), 0);
    EXPECT_EQ (post.events.getLast().type, Chain::Handler::EventType::ProcessorRemoved);
    // After a removal the post-event listener gets null, while the main listener gets tv. Code
    // that needs to know which processor went has to use addListener().
    EXPECT_EQ (post.events.getLast().processor, nullptr);
    EXPECT_EQ (main.events.getLast().processor, tv);

    // No longer a member: its bypass changes reach nothing.
    tv->setBypassed (true);
    // Lifting the bypass is the step that would put tv back into an active list if the chain still
    // followed it.
    tv->setBypassed (false);
    EXPECT_FALSE (chain->hasActiveTimeVariantMods());
    delete tv;

    // clear() empties the chain without deleting, so a and env stay valid and the test takes them
    // over below.
    chain->getHandler()->clear();
    EXPECT_EQ (main.events.getLast().type, Chain::Handler::EventType::Cleared);
    EXPECT_EQ (chain->getNumChildProcessors(), 0);
    EXPECT_FALSE (chain->shouldBeProcessed());
    EXPECT_FALSE (chain->hasVoiceModulators());
    EXPECT_TRUE (chain->getHandler()->getActiveAllList().isEmpty());

    // The cleared modulators belong to the caller; toggling them leaves the chain empty.
    std::unique_ptr<Processor> ownedA (a), ownedEnv (env);
    a->setBypassed (true);
    a->setBypassed (false);
    EXPECT_FALSE (chain->hasActiveVoiceStartMods());
    EXPECT_FLOAT_EQ (chain->getVoiceStartValue (0), 1.0f);
}

TEST_F (ModulatorChainFixture, LiveChainsShareTheirLiveFlag)
{
    // The count is shared by the whole process and other tests may have raised it, so only the
    // difference matters.
    const int refusedBefore = LockHelpers::getNumRefusedRequests();
    auto chain = makeChain (Modulation::GainMode);
    // The flag is set before the modulator joins, so add() has to pass it on.
    chain->setLive (true);

    auto* a = addVoiceStart (*chain, 0.5f, 1.0f);
    EXPECT_TRUE (a->isLive());
    // On a live chain these changes must get the locks they ask for; a refused request would show
    // in the count at the end.
    a->setBypassed (true);
    a->setBypassed (false);
    EXPECT_TRUE (chain->hasActiveVoiceStartMods());

    // Leaving the live chain takes the flag off the modulator again, and the caller now owns it.
    chain->getHandler()->remove (a, false);
    EXPECT_FALSE (a->isLive());
    delete a;

    EXPECT_EQ (LockHelpers::getNumRefusedRequests(), refusedBefore);
}

TEST_F (ModulatorChainFixture, EventsReachTheActiveModulatorsAndAllNotesOffResetsVoices)
{
    // Eight voices keep the number of resets expected below small and known.
    auto chain = makeChain (Modulation::GainMode, 8);
    auto* vs = addVoiceStart (*chain, 0.5f, 1.0f);
    auto* env = addEnvelope (*chain);

    // The value takes two steps: the note-on holds 0.2 as the unsaved value, then startVoice (2)
    // stores it for voice 2, where the last check finds it.
    vs->nextValue = 0.2f;
    chain->handleEvent (noteOn());
    EXPECT_FLOAT_EQ (vs->getUnsavedValue(), 0.2f);

    chain->startVoice (2);
    EXPECT_TRUE (chain->isPlaying (2));

    chain->handleEvent (TovelEvent (TovelEvent::Type::AllNotesOff, 1, 0, 0));
    EXPECT_FALSE (chain->isPlaying (2));
    // All notes off resets every voice of the chain, not just voice 2, which was started.
    EXPECT_GE (env->numResets, 8);

    // Voice-start values survive a voice reset.
    EXPECT_FLOAT_EQ (vs->getVoiceStartValue (2), 0.2f);
}

TEST_F (ModulatorChainFixture, VoiceStartOnlyChainsOwnAVoiceStartRegistry)
{
    auto chain = makeChain (Modulation::GainMode);
    // Moves the display value off its neutral 1, so that the reset done by setVoiceStartOnly() can
    // be seen.
    chain->getDisplayValues().outL = 0.3f;
    chain->setVoiceStartOnly();

    EXPECT_TRUE (chain->isVoiceStartOnly());
    EXPECT_NE (dynamic_cast<VoiceStartModulatorFactoryType*> (chain->getFactoryType()), nullptr);
    EXPECT_FLOAT_EQ (chain->getDisplayValues().outL, 1.0f);
}

TEST_F (ModulatorChainFixture, RestoringSkipsModulatorsTheRegistryCannotBuild)
{
    auto chain = makeChain (Modulation::GainMode);
    // This modulator is there to be dropped: a count of 0 at the end shows that restoring replaces
    // the old members even when the new child cannot be built.
    addVoiceStart (*chain, 0.5f, 1.0f);

    juce::ValueTree child ("Processor");
    child.setProperty ("Type", "Velocity", nullptr);
    child.setProperty ("ID", "Velocity Modulation", nullptr);

    juce::ValueTree tree ("Processor");
    tree.setProperty ("Type", "ModulatorChain", nullptr);
    tree.setProperty ("ID", "chain", nullptr);
    tree.setProperty ("Intensity", 0.5f, nullptr);
    juce::ValueTree children ("ChildProcessors");
    children.addChild (child, -1, nullptr);
    tree.addChild (children, -1, nullptr);

    ScopedLogCapture log;
    chain->restoreFromValueTree (tree);

    EXPECT_EQ (chain->getNumChildProcessors(), 0);
    // The chain's own properties are restored although its child was skipped.
    EXPECT_FLOAT_EQ (chain->getIntensity(), 0.5f);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("Velocity Modulation"));
}

TEST_F (ModulatorChainFixture, AddingAScriptModulatorCompilesIt)
{
    struct ScriptVoiceStart : public TestVoiceStartModulator,
                              public CompilableScript
    {
        // Modulation is a virtual base, so the most derived class has to initialise it; the call
        // made by TestVoiceStartModulator is ignored here.
        ScriptVoiceStart (MainController* m) : Modulation (GainMode), TestVoiceStartModulator (m, "script", 256, GainMode) {}

        // Only counts the calls; the result function is never called.
        void compileScript (const ResultFunction&) override { ++numCompilations; }

        int numCompilations = 0;
    };

    auto chain = makeChain (Modulation::GainMode);
    auto* script = new ScriptVoiceStart (&mc);
    // The script is compiled within add(), once, with no further call from the test.
    chain->getHandler()->add (script, nullptr);
    EXPECT_EQ (script->numCompilations, 1);
}
