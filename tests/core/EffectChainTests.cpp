/*
 * Checks the effect chain of a sound generator: how effects are sorted by kind, wired up, moved
 * and removed, and how they render. Modulation values are computed ahead of the audio, which
 * reaches the effects in pieces or blocks that the test effects record. Master effects also fade
 * through a soft bypass, and a tail counter in the chain decides when they are reset after
 * killMasterEffects. Effects are mostly created with new and handed to the chain's handler, which
 * owns them until they are taken out without deletion. The last test repeats the passes under an
 * AllocationGuard.
 */
#include "core/modulation/ModulatorChain.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/RenderSetups.h"
#include "support/TestEffects.h"
#include "support/XmlFixtures.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
struct EffectChainFixture : public ::testing::Test
{
    // synth is built on the controller and chain refers into synth, so the order of these members
    // must stay; they are destroyed in reverse.
    TestMainController mc;
    TestSoundGenerator synth { &mc };
    EffectProcessorChain& chain = *synth.effectChain;

    // Creates an effect and hands it over to the chain. The new effect goes in front of the
    // sibling if that is in the same list, and to the end of the list otherwise. The returned
    // pointer does not own the effect and must not be used after the chain has deleted it.
    template <typename T>
    T* add (const juce::String& id, Processor* sibling = nullptr)
    {
        auto* p = new T (&mc, id);
        chain.getHandler()->add (p, sibling);
        return p;
    }

    // Reads the order through the child interface, which puts the lists for the three kinds one
    // after the other, and not the order of insertion.
    juce::StringArray childIds() const
    {
        juce::StringArray ids;

        for (int i = 0; i < chain.getNumChildProcessors(); ++i)
            ids.add (chain.getChildProcessor (i)->getId());

        return ids;
    }

    // A constant signal makes a gain easy to read: with an input of 1.0 an output sample equals
    // the gain applied to it.
    static juce::AudioSampleBuffer constantBuffer (int numChannels, int numSamples, float value)
    {
        juce::AudioSampleBuffer b (numChannels, numSamples);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, numSamples);

        return b;
    }
};

// Logs one line per event: the type as a number, the processor's ID or "-" for none, and the
// number of children at that moment. The last number shows whether listeners are told before or
// after the lists change.
struct ListenerLog : public Chain::Handler::Listener
{
    explicit ListenerLog (EffectProcessorChain& c) : chain (c) {}

    void processorChanged (Chain::Handler::EventType type, Processor* p) override
    {
        events.add (juce::String ((int) type) + " " + (p != nullptr ? p->getId() : juce::String ("-")) + " " + juce::String (chain.getNumChildProcessors()));
    }

    EffectProcessorChain& chain;
    juce::StringArray events;
};

// Its answers do not matter to the test, which follows the pointer from one factory type to the
// next.
struct RefuseEverything : public FactoryType::Constrainer
{
    bool isTypeAllowed (const juce::Identifier&) override { return false; }
    juce::String getDescription() const override { return "nothing"; }
};
} // namespace

//==============================================================================
TEST_F (EffectChainFixture, ListsVoiceThenMonophonicThenMasterEffectsInChildrenAndState)
{
    // The kinds are added in mixed order, so the expected list can come about through the grouping
    // alone.
    add<GainMasterEffect> ("master");
    add<GainVoiceEffect> ("voice1");
    add<GainMonoEffect> ("mono");
    add<GainVoiceEffect> ("voice2");

    EXPECT_EQ (childIds(), juce::StringArray ({ "voice1", "voice2", "mono", "master" }));
    EXPECT_EQ (chain.getHandler()->getNumProcessors(), 4);
    // One past the end and a negative index both give null.
    EXPECT_EQ (chain.getHandler()->getProcessor (4), nullptr);
    EXPECT_EQ (chain.getHandler()->getProcessor (-1), nullptr);
    EXPECT_EQ (chain.getAllEffects()[0]->getId(), "master"); // insertion order

    const auto v = chain.exportAsValueTree();
    EXPECT_EQ (v["Type"].toString(), "EffectChain");
    EXPECT_EQ (v["ID"].toString(), "FX");

    const auto children = v.getChildWithName ("ChildProcessors");
    ASSERT_EQ (children.getNumChildren(), 4);
    const juce::StringArray expectedIds { "voice1", "voice2", "mono", "master" };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (children.getChild (i)["ID"].toString(), expectedIds[i]);

    // A master effect appends its routing matrix as the last child of its state.
    const auto masterTree = children.getChild (3);
    EXPECT_EQ (masterTree.getChild (masterTree.getNumChildren() - 1).getType().toString(), "RoutingMatrix");

    EXPECT_EQ (chain.getName(), "FX Chain");
    EXPECT_EQ (chain.getColour(), juce::Colour (0xff3a6666));
    EXPECT_EQ (chain.getAttribute (7), 1.0f);
}

TEST_F (EffectChainFixture, SiblingsAreLookedUpInTheNewEffectsOwnList)
{
    // voice0 and master0 name a sibling from their own list and go in front of it. voice1 is not
    // in the master list, so master1 and master2 are appended there.
    auto* voice1 = add<GainVoiceEffect> ("voice1");
    add<GainVoiceEffect> ("voice0", voice1);
    auto* master1 = add<GainMasterEffect> ("master1", voice1); // a voice sibling: appended
    add<GainMasterEffect> ("master0", master1);
    add<GainMasterEffect> ("master2", voice1);

    EXPECT_EQ (childIds(), juce::StringArray ({ "voice0", "voice1", "master0", "master1", "master2" }));
}

TEST_F (EffectChainFixture, OnlyMasterEffectsMoveAndOnlyWithinTheirList)
{
    auto* a = add<GainMasterEffect> ("a");
    auto* b = add<GainMasterEffect> ("b");
    auto* c = add<GainMasterEffect> ("c");
    auto* voice = add<GainVoiceEffect> ("voice");
    auto* handler = chain.getHandler();

    // The number is a step from the present place and not an index. c is at 2 of 3, so a step of 1
    // would lead to 3, behind the last place. The voice effect is not moved at all.
    handler->moveProcessor (c, 1);  // target = size: nothing
    handler->moveProcessor (a, -5); // limited to itself: nothing
    handler->moveProcessor (voice, -1);
    EXPECT_EQ (childIds(), juce::StringArray ({ "voice", "a", "b", "c" }));

    handler->moveProcessor (a, 1);
    EXPECT_EQ (childIds(), juce::StringArray ({ "voice", "b", "a", "c" }));
    EXPECT_EQ (chain.getAllEffects()[0], b);
    EXPECT_EQ (chain.getAllEffects()[1], a);

    // c goes from index 2 to 0, and the other two shift back by one without changing their order.
    handler->moveProcessor (c, -2);
    EXPECT_EQ (childIds(), juce::StringArray ({ "voice", "c", "a", "b" }));
}

TEST_F (EffectChainFixture, AddingWiresTheEffectIntoTheChainAndItsSoundGenerator)
{
    // What the chain hands on is set before the effects are added: channel count, monophonic
    // rendering, sample rate, block size and live state. The checks below show that an effect
    // added later receives all of it.
    synth.getMatrix().setNumSourceChannels (4);
    chain.setMonophonicRendering (true);
    chain.prepareToPlay (48000.0, 256);
    chain.setLive (true);

    ListenerLog listener (chain);
    chain.getHandler()->addListener (&listener);

    auto* voice = add<GainVoiceEffect> ("voice");
    auto* master = new ScriptMasterEffect (&mc, "script");
    chain.getHandler()->add (master, nullptr);

    EXPECT_TRUE (voice->isRenderingMonophonic());
    EXPECT_EQ (voice->getSampleRate(), 48000.0);
    EXPECT_EQ (voice->getLargestBlockSize(), 256);
    EXPECT_TRUE (voice->isLive());
    EXPECT_EQ (voice->getParentProcessor (false), &chain);

    // The addresses are compared: the effect reads the generator's own event buffer and not a copy
    // of it.
    EXPECT_EQ (master->getEventBuffer(), &synth.getEventBuffer());
    EXPECT_EQ (master->getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (master->getMatrix().getNumDestinationChannels(), 4);
    EXPECT_EQ (master->getMatrix().getTargetProcessor(), &synth);
    EXPECT_EQ (master->numCompilations, 1);

    // The counts 1 and 2 are taken inside the callback, so an addition is reported once the effect
    // is in the chain.
    EXPECT_EQ (listener.events, juce::StringArray ({ "0 voice 1", "0 script 2" }));

    // Listeners hear a removal while the effect is still in the chain.
    listener.events.clear();
    // true has the chain delete the effect, so the voice pointer must not be used below.
    chain.getHandler()->remove (voice, true);
    EXPECT_EQ (listener.events, juce::StringArray ({ "1 voice 2" }));
    EXPECT_EQ (childIds(), juce::StringArray ({ "script" }));
    EXPECT_TRUE (chain.getVoiceEffects().isEmpty());

    // false leaves the effect alive and gives it back to the test, which can therefore still query
    // it and has to delete it by hand.
    chain.getHandler()->remove (master, false);
    EXPECT_FALSE (master->isLive());
    EXPECT_EQ (chain.getNumChildProcessors(), 0);
    delete master;

    add<GainMonoEffect> ("mono");
    listener.events.clear();
    // Fetched before clear, because the emptied chain can no longer hand out the pointer that is
    // needed for the deletion.
    auto* mono = chain.getChildProcessor (0);
    chain.getHandler()->clear();
    EXPECT_EQ (listener.events, juce::StringArray ({ "3 - 1" })); // told before the lists empty
    delete mono;                                                  // clear never deletes

    chain.getHandler()->removeListener (&listener);
}

TEST_F (EffectChainFixture, AnUnpreparedChainDoesNotPrepareNewEffects)
{
    auto* voice = add<GainVoiceEffect> ("voice");
    // A sample rate of -1 marks an effect that has not been prepared. The chain has no rate of its
    // own yet that it could pass on.
    EXPECT_EQ (voice->getSampleRate(), -1.0);
    EXPECT_FALSE (voice->isLive());
}

TEST_F (EffectChainFixture, NewEffectsFinishTheirModulationSetupAndColourTheirChains)
{
    auto* fx = new ModulatedMasterEffect (&mc, "modulated");
    auto& chains = fx->getModulationChains();
    ASSERT_EQ (chains.size(), 2);
    // The effect completes its own setup while it is constructed, so this holds before it joins a
    // chain.
    EXPECT_TRUE (chains.isFinalised());
    EXPECT_TRUE (fx->isModulationChainSetupComplete());

    for (int i = 0; i < chains.size(); ++i)
    {
        EXPECT_EQ (static_cast<Processor*> (chains.getChain (i))->getParentProcessor (false), fx);
        EXPECT_EQ (chains.getChain (i)->getVoiceAmount(), 1); // a master effect has one voice
    }

    // The modulator goes in before the effect joins the chain, so the colour also has to reach
    // modulators that are already there.
    auto* lfo = new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode);
    fx->first().getHandler()->add (lfo, nullptr);

    chain.getHandler()->add (fx, nullptr);

    // The effect's chains take the effect chain's colour, and their modulators a darker one.
    for (auto& entry : chains)
        EXPECT_EQ (entry.getChain()->getColour(), chain.getColour());

    EXPECT_EQ (lfo->getColour(), chain.getColour().withMultipliedBrightness (0.8f));
}

TEST_F (EffectChainFixture, NewEffectsBorrowTheChainsConstrainerForTheirModulationChains)
{
    auto* constrainer = new RefuseEverything();
    chain.getFactoryType()->setConstrainer (constrainer, true);

    auto* fx = new EffectWithModulationChain (&mc, "fx");
    chain.getHandler()->add (fx, nullptr);
    // The same object is expected and not a copy: the effect borrows the pointer.
    EXPECT_EQ (fx->modulation.getFactoryType()->getConstrainer(), constrainer);

    // A chain without a constrainer hands down null, which clears the borrowed one again.
    TestSoundGenerator other (&mc, "other");
    // Taken out without deletion, so that the same effect, still holding the borrowed pointer, can
    // join the second chain.
    chain.getHandler()->remove (fx, false);
    other.effectChain->getHandler()->add (fx, nullptr);
    EXPECT_EQ (fx->modulation.getFactoryType()->getConstrainer(), nullptr);
}

//==============================================================================
TEST_F (EffectChainFixture, VoiceEffectsRenderInPiecesOfAtMost64Samples)
{
    auto* voice = add<GainVoiceEffect> ("voice");
    juce::AudioSampleBuffer b (2, 512);
    b.clear();

    // A stretch given to renderVoice and the pieces it should be split into, each as start and
    // length.
    struct Case
    {
        int start, count;
        std::vector<std::pair<int, int>> pieces;
    };

    const Case cases[] = {
        { 0, 150, { { 0, 64 }, { 64, 64 }, { 128, 22 } } },
        { 8, 128, { { 8, 64 }, { 72, 64 } } },
        { 16, 63, { { 16, 63 } } },
        { 0, 0, {} },
    };

    // Pieces count from the start of the stretch and not from multiples of 64: 128 samples from 8
    // give 8 to 71 and 72 to 135. 150 samples leave a last piece of 150 - 128 = 22, 63 fit into
    // one piece, and 0 samples give none.
    for (const auto& c : cases)
    {
        voice->log.clear();
        voice->renderVoice (3, b, c.start, c.count);
        EXPECT_EQ (voice->log.get(), c.pieces) << c.start << " + " << c.count;
    }
}

TEST_F (EffectChainFixture, VoiceRenderReportsTheTailOfEffectsThatHaveOne)
{
    auto* voice = add<GainVoiceEffect> ("voice");
    auto loud = constantBuffer (2, 64, 0.5f);
    auto quiet = constantBuffer (2, 64, 0.0f);

    // Without a tail the result is false and the flag is left alone.
    EXPECT_FALSE (voice->renderVoice (0, loud, 0, 64));
    EXPECT_FALSE (voice->isTailActive());

    // From here on the result follows the signal: loud gives true, silence gives false, and the
    // flag changes with it.
    voice->withTail = true;
    EXPECT_TRUE (voice->renderVoice (0, loud, 0, 64));
    EXPECT_TRUE (voice->isTailActive());
    EXPECT_FALSE (voice->renderVoice (0, quiet, 0, 64));
    EXPECT_FALSE (voice->isTailActive());
    // An empty stretch has no sample to be heard, so the result is false even for a loud buffer.
    EXPECT_FALSE (voice->renderVoice (0, loud, 0, 0));
}

TEST_F (EffectChainFixture, MonophonicEffectsComputeTheirValuesThenRenderInPieces)
{
    auto* mono = add<GainMonoEffect> ("mono");
    juce::AudioSampleBuffer b (2, 512);
    b.clear();

    // 200 samples give three full pieces, or 192 samples, and a rest of 8 that starts at 8 + 192 =
    // 200.
    mono->renderNextBlock (b, 8, 200);
    EXPECT_EQ (mono->log.get(), (std::vector<std::pair<int, int>> { { 8, 64 }, { 72, 64 }, { 136, 64 }, { 200, 8 } }));
}

namespace
{
/** A time-variant modulator that counts the events it sees. */
struct CountingTimeVariant : public TestTimeVariantModulator
{
    // Modulation is a virtual base, so it has to be constructed here by the most derived class.
    CountingTimeVariant (MainController* mc, const juce::String& id, float value)
        : Modulation (GainMode), TestTimeVariantModulator (mc, id, GainMode, value) {}

    void handleEvent (const TovelEvent&) override { ++numEvents; }

    int numEvents = 0;
};
} // namespace

TEST_F (EffectChainFixture, MasterEffectsDriveTheirModulationChainsPerBlockAndAsOneVoice)
{
    auto* master = new ModulatedMasterEffect (&mc, "modulated");
    auto* lfo = new CountingTimeVariant (&mc, "lfo", 0.5f);
    master->first().getHandler()->add (lfo, nullptr);
    chain.getHandler()->add (master, nullptr);

    auto& chains = master->getModulationChains();
    juce::AudioSampleBuffer b (2, 256);

    chain.prepareToPlay (44100.0, 256);
    // The values are addressed by their position in the audio buffer, such as 191 for the last
    // sample of the render below, so the layout has to span the full block size.
    EXPECT_EQ (chains[0].getLayoutBlockSize(), 256);
    EXPECT_EQ (chains[1].getLayoutBlockSize(), 256);

    // Stale values from an earlier block must not survive in the empty chain.
    chains[1].setCurrentValues (chains[1].getScratchBuffer());
    chains[1].setConstantValue (0.3f);

    // Covers samples 64 to 191. The indices checked below count from the start of the buffer and
    // not from the start of the stretch.
    master->renderNextBlock (b, 64, 128);

    // The processed chain computes voice 0 and, being read per sample, expands the values: the
    // first group of 8 ramps from the neutral start to the modulator's 0.5.
    const float* values = chains[0].getCurrentValues();
    ASSERT_NE (values, nullptr);
    EXPECT_FLOAT_EQ (values[64], 1.0f);
    // Halfway through the group of 8: 1.0 + (0.5 - 1.0) * 4 / 8 = 0.75.
    EXPECT_FLOAT_EQ (values[68], 0.75f);
    EXPECT_FLOAT_EQ (values[72], 0.5f);
    EXPECT_FLOAT_EQ (values[191], 0.5f);

    // The empty pan chain reports the neutral constant of its mode.
    EXPECT_EQ (chains[1].getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (chains[1].getConstantValue(), 0.0f);

    // Events reach the chains that are processed; the monophonic voice calls reach every chain
    // as voice 0.
    auto* envelope = new TestEnvelope (&mc, "env", 1, Modulation::PanMode);
    // Added after the checks above, which need this chain to be empty.
    master->second().getHandler()->add (envelope, nullptr);

    TovelEvent e (TovelEvent::Type::NoteOn, 1, 60, 100);
    master->handleEvent (e);
    master->startMonophonicVoice();
    // A master effect's chains have a single voice, so the monophonic start shows up at index 0.
    EXPECT_TRUE (envelope->isPlaying (0));
    master->stopMonophonicVoice();
    master->resetMonophonicVoice();

    EXPECT_EQ (lfo->numEvents, 1);
    EXPECT_EQ (envelope->numStarts, 1);
    EXPECT_EQ (envelope->numStops, 1);
    EXPECT_EQ (envelope->numResets, 1);
}

TEST_F (EffectChainFixture, VoiceEffectsComputeMonophonicValuesBeforeTheVoicesAndVoiceValuesPerVoice)
{
    // A voice effect with one modulation chain whose values are read per sample. The chain is
    // added first, the setup completed next, and the entry configured last.
    struct ModulatedVoiceEffect : public GainVoiceEffect
    {
        ModulatedVoiceEffect (MainController* mc, const juce::String& id) : GainVoiceEffect (mc, id)
        {
            getModulationChains().addChain (this, "Mix", BufferedModulatorChain::Normal, Modulation::GainMode);
            completeModulationChainSetup();
            getModulationChains()[0].setExpandToAudioRate (true);
        }

        Processor* getChildProcessor (int i) override { return getModulationChains().getChain (i); }
        const Processor* getChildProcessor (int i) const override { return getModulationChains().getChain (i); }
        int getNumChildProcessors() const override { return 1; }
        int getNumInternalChains() const override { return 1; }
    };

    ModulatedVoiceEffect fx (&mc, "voice");
    auto& entry = fx.getModulationChains()[0];
    auto* mix = entry.getChain();
    mix->getHandler()->add (new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode, 0.5f), nullptr);
    // Eight voices, so that the voice index 5 used below is in range.
    auto* envelope = new TestEnvelope (&mc, "env", 8, Modulation::GainMode, 0.8f);
    mix->getHandler()->add (envelope, nullptr);
    fx.prepareToPlay (44100.0, 128);

    juce::AudioSampleBuffer b (2, 128);
    b.clear();

    // Before the voices: the monophonic values only, unless the effect renders monophonically.
    fx.preVoiceRendering (0, 128);
    // This is the time-variant modulator alone. The envelope's 0.8 belongs to a voice and is not
    // part of it.
    EXPECT_FLOAT_EQ (entry.getMonophonicValueBuffer()[0], 0.5f);
    EXPECT_EQ (entry.getCurrentValues(), nullptr);

    // A monophonic effect needs its combined values before the voices are rendered, so the same
    // call now fills the current values too.
    fx.setMonophonicRendering (true);
    fx.preVoiceRendering (0, 128);
    ASSERT_NE (entry.getCurrentValues(), nullptr);
    EXPECT_FLOAT_EQ (entry.getCurrentValues()[0], 0.4f); // envelope 0.8 x monophonic 0.5

    // Per voice: the voice's values, expanded from its neutral start.
    fx.renderVoice (5, b, 32, 64);
    const float* values = entry.getCurrentValues();
    ASSERT_NE (values, nullptr);
    // The stretch starts at sample 32 with the neutral 1.0. After the first group of 8, at 40, the
    // value is 0.8 x 0.5 = 0.4 and stays there up to the last sample, 95.
    EXPECT_FLOAT_EQ (values[32], 1.0f);
    EXPECT_FLOAT_EQ (values[40], 0.4f);
    EXPECT_FLOAT_EQ (values[95], 0.4f);

    fx.startVoice (5, TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
    EXPECT_TRUE (envelope->isPlaying (5));
    // Stopping ends the envelope's playing state by itself. The reset is a separate step with a
    // count of its own.
    fx.stopVoice (5);
    EXPECT_FALSE (envelope->isPlaying (5));
    fx.resetVoice (5);

    EXPECT_EQ (envelope->numStarts, 1);
    EXPECT_EQ (envelope->numStops, 1);
    EXPECT_EQ (envelope->numResets, 1);
}

//==============================================================================
TEST_F (EffectChainFixture, MasterEffectsProcessTheirRoutedChannelPair)
{
    synth.getMatrix().setNumSourceChannels (4);
    auto* master = add<GainMasterEffect> ("master");

    // A stereo-pair matrix: connecting 2 drops 0 (same parity), leaving the pair 1 and 2.
    ASSERT_TRUE (master->getMatrix().addConnection (2, 0));
    EXPECT_EQ (master->getFirstConnectedSource(), 1);
    EXPECT_EQ (master->getLastConnectedSource(), 2);

    master->getMatrix().setMetersWanted (true);
    auto b = constantBuffer (4, 64, 1.0f);
    chain.renderMasterEffects (b);

    // Channels 1 and 2 are the routed pair and come out at the effect's gain of 0.5. Channels 0
    // and 3 keep their 1.0.
    EXPECT_FLOAT_EQ (b.getSample (0, 10), 1.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 10), 0.5f);
    EXPECT_FLOAT_EQ (b.getSample (2, 10), 0.5f);
    EXPECT_FLOAT_EQ (b.getSample (3, 10), 1.0f);
    EXPECT_TRUE (master->isTailActive());
    EXPECT_FLOAT_EQ (master->getMatrix().getGainValue (0, true), 1.0f);
    // The channel went in at 1.0, so 0.5 shows that the meters read the level after the effect has
    // run.
    EXPECT_FLOAT_EQ (master->getMatrix().getGainValue (1, true), 0.5f);
    EXPECT_FLOAT_EQ (master->getMatrix().getGainValue (2, false), 0.5f);

    // A pair beyond the destination channels, or beyond the buffer, is left alone.
    master->getMatrix().setNumDestinationChannels (2);
    auto untouched = constantBuffer (4, 64, 1.0f);
    chain.renderMasterEffects (untouched);
    // The count still stands at the first render: the effect is skipped as a whole and not applied
    // to the half of the pair that exists.
    EXPECT_EQ (master->numApplied, 1);

    master->getMatrix().setNumDestinationChannels (4);
    auto narrow = constantBuffer (2, 64, 1.0f);
    chain.renderMasterEffects (narrow);
    EXPECT_EQ (master->numApplied, 1);
    EXPECT_FLOAT_EQ (narrow.getSample (1, 10), 1.0f);
}

TEST_F (EffectChainFixture, SoftBypassRampsOverATenthOfASecondAtBlockRate)
{
    // A tenth of 93.75 blocks is 9.375, of which the whole 9 are used.
    chain.prepareToPlay (48000.0, 512); // 93.75 blocks per second: a ramp of 9 steps
    auto* master = add<GainMasterEffect> ("master");
    master->gain = 0.0f; // the wet signal is silence, so the output is the dry crossfade

    // Already at the target: on at once.
    master->setSoftBypass (false, true);
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassOn);

    master->setBypassed (true);
    // Setting the bypass starts a fade instead of switching: the effect keeps rendering until the
    // ramp has ended.
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassRamping);
    EXPECT_TRUE (master->isFadingOut());

    for (int block = 1; block <= 9; ++block)
    {
        auto b = constantBuffer (2, 512, 1.0f);
        chain.renderMasterEffects (b);

        // The wet share at the end of the block. The dry level starts at (block - 1) / 9 and rises
        // within the block, so sample 511 is one step of (1 / 9) / 512 short of the end value. In
        // block 1 it goes from 0 to just below 1 / 9.
        const float l = 1.0f - (float) block / 9.0f;
        EXPECT_NEAR (b.getSample (0, 0), (float) (block - 1) / 9.0f, 1.0e-4f) << block;
        EXPECT_NEAR (b.getSample (1, 511), (1.0f - l) - (1.0f / 9.0f) / 512.0f, 1.0e-4f) << block;
        EXPECT_EQ (master->getSoftBypassState(), block < 9 ? MasterEffectProcessor::SoftBypassRamping : MasterEffectProcessor::SoftBypassBypassed) << block;
    }

    // One reset at the end of the fade. Ramping back up further down does not add another.
    EXPECT_EQ (master->numResets, 1);
    EXPECT_EQ (master->getDisplayValues().outL, 0.0f);

    // Fully bypassed: not rendered at all.
    auto b = constantBuffer (2, 512, 1.0f);
    chain.renderMasterEffects (b);
    // The nine blocks of the ramp applied the effect; the tenth left it out and passed the signal
    // on unchanged.
    EXPECT_EQ (master->numApplied, 9);
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 1.0f);

    // Back on: ramping up, then on.
    master->setBypassed (false);
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassRamping);
    EXPECT_FALSE (master->isFadingOut());

    for (int block = 0; block < 9; ++block)
    {
        auto up = constantBuffer (2, 512, 1.0f);
        chain.renderMasterEffects (up);
    }

    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassOn);
    EXPECT_EQ (master->numResets, 1);

    // Without a ramp the state and the ramp jump.
    master->setSoftBypass (true, false);
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassBypassed);
    EXPECT_EQ (master->getCurrentBypassRampValue(), 0.0f);
    // setSoftBypass moves the fade but not the effect's own bypass flag. updateSoftBypass follows
    // that flag and so turns the fade round.
    master->updateSoftBypass(); // not bypassed: ramps back on
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassRamping);
}

TEST_F (EffectChainFixture, AnUnpreparedMasterEffectBypassesAtOnce)
{
    auto* master = add<GainMasterEffect> ("master");
    master->setBypassed (true);
    // Without prepareToPlay there is no block rate from which a ramp length could be derived, so
    // the state changes in one step.
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassBypassed);
}

TEST_F (EffectChainFixture, ATailResetsTheMasterEffectsInTheBlockWhereItRunsOut)
{
    chain.prepareToPlay (48000.0, 128);
    // 5760 samples are 0.12 seconds at 48000 Hz, or 45 blocks of 128. The block counts below
    // follow from this.
    EXPECT_EQ (chain.getTailLength(), 5760);

    auto* reverb = add<GainMasterEffect> ("reverb");
    auto* dry = add<GainMasterEffect> ("dry");
    reverb->withTail = true;

    // One effect with a tail is enough to start the counter, and the effect without one fades out
    // along with it.
    chain.killMasterEffects();
    EXPECT_EQ (chain.getTailCounter(), 5760);
    EXPECT_TRUE (reverb->isFadingOut());
    EXPECT_TRUE (dry->isFadingOut());

    // A running tail is not restarted.
    chain.killMasterEffects();
    EXPECT_EQ (chain.getTailCounter(), 5760);

    for (int block = 1; block <= 44; ++block)
    {
        auto b = constantBuffer (2, 128, 0.25f);
        chain.renderMasterEffects (b);
    }

    // 44 blocks take 44 x 128 = 5632 samples off 5760, which leaves exactly one block.
    EXPECT_EQ (chain.getTailCounter(), 128);
    // At 375 blocks per second the fade takes 37 steps, so it is over by now and has caused a
    // reset itself. The stored count separates that one from the reset at the end of the tail.
    const int resetsBefore = reverb->numResets;

    auto b = constantBuffer (2, 128, 0.25f);
    chain.renderMasterEffects (b); // block 45: the counter reaches 0

    EXPECT_EQ (chain.getTailCounter(), -1);
    EXPECT_EQ (reverb->numResets, resetsBefore + 1);
    EXPECT_EQ (dry->numResets, 1); // only by its own ramp: it has no tail
    // The end of the tail also ends the kill: the effect fades back in.
    EXPECT_EQ (reverb->getSoftBypassState(), MasterEffectProcessor::SoftBypassRamping);
    EXPECT_FALSE (reverb->isFadingOut());
}

TEST_F (EffectChainFixture, KillingWithoutATailChangesNothing)
{
    auto* master = add<GainMasterEffect> ("dry");
    chain.killMasterEffects();
    // -1 is the counter's idle value. With no tail to wait for, the effects are not faded out
    // either.
    EXPECT_EQ (chain.getTailCounter(), -1);
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassOn);

    // A bypassed effect's tail does not count.
    master->withTail = true;
    master->setSoftBypass (false, false);
    // The base class call sets the flag without touching the fade, so the soft bypass still says
    // on while the effect counts as bypassed.
    master->Processor::setBypassed (true);
    chain.killMasterEffects();
    EXPECT_EQ (chain.getTailCounter(), -1);
}

TEST_F (EffectChainFixture, ABypassedChainRendersNothingAndOnlyResetsItsCounter)
{
    auto* master = add<GainMasterEffect> ("reverb");
    master->withTail = true;

    auto b = constantBuffer (2, 64, 1.0f);
    chain.renderMasterEffects (b);
    // With no tail running, the counter goes on downwards: the idle -1 less a block of 64 gives
    // -65. Negative values therefore do not mean a running tail.
    EXPECT_EQ (chain.getTailCounter(), -65);

    chain.setBypassed (true);
    chain.renderMasterEffects (b);
    EXPECT_EQ (master->numApplied, 1);
    // A bypassed chain neither applies its effects nor moves the counter.
    EXPECT_EQ (chain.getTailCounter(), -65);

    // Even with an effect that has a tail, the call just puts the counter back to -1 and starts no
    // fade.
    chain.killMasterEffects();
    EXPECT_EQ (chain.getTailCounter(), -1);
    EXPECT_EQ (master->getSoftBypassState(), MasterEffectProcessor::SoftBypassOn);
}

TEST_F (EffectChainFixture, ResettingMasterEffectsRestoresTheirBypassStates)
{
    auto* on = add<GainMasterEffect> ("on");
    auto* off = add<GainMasterEffect> ("off");
    on->withTail = true;
    off->Processor::setBypassed (true);

    // Sets the fade to bypassed while the effect's flag stays off, so the reset below has a
    // difference to put right.
    on->setSoftBypass (true, false);
    chain.resetMasterEffects();

    EXPECT_EQ (on->getSoftBypassState(), MasterEffectProcessor::SoftBypassOn); // unprepared ramp: at once
    EXPECT_EQ (off->getSoftBypassState(), MasterEffectProcessor::SoftBypassBypassed);
    EXPECT_EQ (on->numResets, 1);
    // This effect is bypassed and was given no tail, so it is not reset; its fade state is brought
    // into line all the same.
    EXPECT_EQ (off->numResets, 0);
}

TEST_F (EffectChainFixture, MasterEffectStateCarriesItsRoutingMatrix)
{
    synth.getMatrix().setNumSourceChannels (4);
    auto* master = add<GainMasterEffect> ("master");
    // Connecting source 2 drops source 0, so the saved matrix differs from a fresh one and a
    // restore becomes visible.
    master->getMatrix().addConnection (2, 0);
    const auto v = master->exportAsValueTree();

    GainMasterEffect copy (&mc, "master");
    // The copy joins no chain and so gets no channel counts from a generator. The destination
    // count is set by hand, while the 4 source channels have to come from the state.
    copy.getMatrix().setNumDestinationChannels (4);
    copy.restoreFromValueTree (v);

    EXPECT_EQ (copy.getMatrix().getNumSourceChannels(), 4);
    EXPECT_EQ (copy.getMatrix().getConnectionForSourceChannel (0), -1);
    EXPECT_EQ (copy.getMatrix().getConnectionForSourceChannel (2), 0);
    EXPECT_TRUE (treesEquivalent (v, copy.exportAsValueTree()));

    // A tree without a matrix leaves the matrix alone.
    auto withoutMatrix = v.createCopy();
    // A ValueTree refers to shared data, so the child is removed from a real copy and v stays
    // complete.
    withoutMatrix.removeChild (withoutMatrix.getChildWithName ("RoutingMatrix"), nullptr);
    copy.restoreFromValueTree (withoutMatrix);
    EXPECT_EQ (copy.getMatrix().getConnectionForSourceChannel (2), 0);
}

//==============================================================================
TEST (EffectSilenceTest, LooksAtEverySampleOfUnalignedStretches)
{
    // Channel memory on a known 16-byte boundary, so the cases know where groups of four start.
    alignas (16) float data[2][64] {};
    // The buffer refers to this memory without owning it, so the array has to outlive it. A buffer
    // with memory of its own would leave the alignment open.
    float* channels[2] = { data[0], data[1] };
    juce::AudioSampleBuffer b (channels, 2, 64);

    // One stretch of an otherwise cleared buffer, with at most one loud sample, and the expected
    // answer.
    struct Case
    {
        int start, count, loudIndex;
        float loudValue;
        bool silent;
    };

    // loudIndex counts from the buffer start and goes into the right channel; -1: none.
    const Case cases[] = {
        { 0, 64, -1, 0.0f, true },
        { 0, 0, 5, 1.0f, true },
        { 1, 20, 1, 0.01f, false },  // before the first 16-byte boundary
        { 1, 20, 2, 0.0009f, true }, // there, below the sample threshold
        { 0, 16, 5, 0.011f, false }, // a group whose energy exceeds 0.0001
        { 0, 16, 5, 0.009f, true },  // inside groups only the energy counts
        { 0, 19, 18, 0.01f, false }, // the samples after the last whole group count
        { 3, 18, 20, 0.01f, false }, // unaligned start and unaligned tail
        { 3, 18, 21, 0.01f, true },  // just outside the stretch
    };

    // Groups hold four floats, or 16 bytes. A start of 1 leaves 1 to 3 as single samples. 18
    // samples from 3 give 3 alone, the groups from 4 to 19, and 20 alone. Within a group the
    // squares decide: 0.011 gives 0.000121, above 0.0001, while 0.009 gives 0.000081, below it.
    for (const auto& c : cases)
    {
        b.clear();

        if (c.loudIndex >= 0)
            b.setSample (1, c.loudIndex, c.loudValue);

        EXPECT_EQ (EffectProcessor::isSilent (b, c.start, c.count), c.silent) << c.start << " " << c.count << " " << c.loudIndex;
    }

    // A whole group of equal samples whose energies sum to either side of 0.0001, each near a
    // quarter of it: the loud one must not be passed over as quiet.
    for (const auto& [value, silent] : { std::pair { 0.00505f, false }, std::pair { 0.004998f, true }, std::pair { 0.0049f, true } })
    {
        b.clear();

        // Samples 36 to 39 are one whole group, as 36 is a multiple of 4. Four times the square of
        // 0.00505 is about 0.000102, just above the limit; 0.004998 gives about 0.0000999, just
        // below.
        for (int i = 36; i < 40; ++i)
            b.setSample (1, i, value);

        EXPECT_EQ (EffectProcessor::isSilent (b, 0, 64), silent) << value;
        // A start of 2 puts two single samples in front of the groups, but 36 to 39 still form one
        // group and the answer must not change.
        EXPECT_EQ (EffectProcessor::isSilent (b, 2, 60), silent) << value << ", unaligned";
    }
}

//==============================================================================
namespace
{
// The parameter supplies the sample rate and block size of one run.
struct EffectAllocationTest : public ::testing::TestWithParam<RenderSetup>
{
};
} // namespace

TEST_P (EffectAllocationTest, EffectPassesAllocateNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    const auto [sampleRate, blockSize] = GetParam();

    TestMainController mc;
    TestSoundGenerator synth (&mc);
    auto& chain = *synth.effectChain;

    auto* voice = new GainVoiceEffect (&mc, "voice");
    auto* mono = new GainMonoEffect (&mc, "mono");
    auto* reverb = new ModulatedMasterEffect (&mc, "reverb");
    auto* plain = new GainMasterEffect (&mc, "plain");
    // The reverb needs a tail, or killMasterEffects would not start the counter whose end is
    // checked after the loop.
    voice->withTail = reverb->withTail = true;

    // Real modulation work in the master pass: a modulator in the reverb's per-sample chain.
    reverb->first().getHandler()->add (new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode, 0.5f), nullptr);

    // The list type is spelled out because the four pointers have different types, from which no
    // common one can be deduced.
    for (Processor* p : std::initializer_list<Processor*> { voice, mono, reverb, plain })
        chain.getHandler()->add (p, nullptr);

    // Preparing may allocate, so it has to happen before the guard exists, just like creating the
    // buffers and the event below.
    chain.prepareToPlay (sampleRate, blockSize);
    plain->getMatrix().setMetersWanted (true);

    juce::AudioSampleBuffer voiceBuffer (2, blockSize), output (2, blockSize);
    voiceBuffer.clear();
    output.clear();
    TovelEvent noteOn (TovelEvent::Type::NoteOn, 1, 64, 100);
    // The loop covers 0.3 seconds. The kill comes after a third, at about 0.1 seconds; at 48000 Hz
    // the tail then takes 0.12 seconds, which leaves enough blocks for it to run out.
    const int numBlocks = (int) (sampleRate * 0.3 / blockSize);
    // Start at -1, so that counts that were not taken from the guard cannot pass for 0.
    int64_t numAllocations = -1, numDeallocations = -1;

    {
        // The block ends the guard before the checks, as these may allocate themselves. The counts
        // are copied out for that reason.
        AllocationGuard guard;

        for (int block = 0; block < numBlocks; ++block)
        {
            // The signal is written anew for each block because the voice effect works in place;
            // otherwise its output would be fed back into it. The phase runs on across blocks.
            for (int i = 0; i < blockSize; ++i)
            {
                const float s = 0.3f * std::sin ((float) (block * blockSize + i) * 0.05f);
                voiceBuffer.setSample (0, i, s);
                voiceBuffer.setSample (1, i, s);
            }

            // The first two blocks run without a started note, so the passes are covered in both
            // states.
            if (block == 2)
            {
                voice->startVoice (0, noteOn);
                mono->startMonophonicVoice (noteOn);
                reverb->handleEvent (noteOn);
            }

            voice->preVoiceRendering (0, blockSize);
            voice->renderVoice (0, voiceBuffer, 0, blockSize);
            // true keeps the memory that output already has. Both buffers have the same size, so
            // the copy needs no allocation.
            output.makeCopyOf (voiceBuffer, true);

            mono->renderNextBlock (output, 0, blockSize);
            // Computes the reverb's modulation values for this block, so it comes before
            // renderMasterEffects, which applies the effect to the audio.
            reverb->renderNextBlock (output, 0, blockSize);
            chain.renderMasterEffects (output);

            if (block == numBlocks / 3)
                chain.killMasterEffects();
        }

        numAllocations = guard.getNumAllocations();
        numDeallocations = guard.getNumDeallocations();
    }

    EXPECT_EQ (numAllocations, 0);
    EXPECT_EQ (numDeallocations, 0);

    EXPECT_TRUE (allSamplesFiniteAndNormal (output));
    EXPECT_GT (reverb->numResets, 0); // the tail ran out within the loop
}

// The effects render stretches of any length, so an uneven block joins the shared table.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, EffectAllocationTest, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());
