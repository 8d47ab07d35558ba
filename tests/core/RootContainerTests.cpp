// The container sound generator and the root "Master Chain": construction defaults, rendering
// children into the output (soft bypass, stereo and multi-channel mixing, the channel filter,
// controllers only for the container's own chains), the child handler, state export and
// restore, and the eight macro controls with their connections.

#include "core/controller/MacroManager.h"
#include "core/controller/ProcessorChangeHandler.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/events/CustomKeyboardState.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/modulation/ModulatorChain.h"
#include "core/synths/MacroControlBroadcaster.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/FakeEngineServices.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestEffects.h"
#include "support/TestModulators.h"
#include "support/TestSynths.h"
#include "tools/IdentifierTables.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A prepared root container with DC test children; render() feeds it the master buffer. */
struct RootContainer : public ::testing::Test
{
    // Declared before the root so that it is destroyed after it: members go in reverse order, and
    // the root and its children are built with a pointer to this controller.
    TestMainController mc;
    std::unique_ptr<TestRootChain> root;
    // Collects what noteOn() and the tests insert until the next render(), which empties it. A
    // test that has to look at the events after rendering must call renderNextBlock() itself.
    TovelEventBuffer masterEvents;
    juce::AudioSampleBuffer out { 2, 512 };

    void SetUp() override
    {
        // The controller gets the bare address and the fixture keeps ownership. The root is
        // registered before it is prepared, so children added later join a root that already has a
        // rate and a block size.
        root = std::make_unique<TestRootChain> (&mc);
        mc.root = root.get();
        root->prepareToPlay (44100.0, 512);
    }

    void TearDown() override
    {
        // The root is destroyed while the controller still points at it, and the pointer is
        // cleared afterwards. Resetting an empty unique_ptr does nothing, so a test may destroy
        // the root itself.
        root.reset();
        mc.root = nullptr;
    }

    /** A child with DC voices, a gain envelope and unity gain, added at the end. */
    TestSynth* addChild (const juce::String& id, ModulatorSynthChain* container = nullptr)
    {
        // Allocated with new because the handler takes ownership on add(). The returned pointer is
        // a plain reference for the test and dangles once the child is removed with deletion or
        // the handler is cleared.
        auto* child = new TestSynth (&mc, 4, id);
        child->addEnvelope();
        // Other sound generators start at a gain of 0.25. At unity the expected output is simply
        // the sum of the voice levels times the container's gain.
        child->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        (container != nullptr ? container : root.get())->getHandler()->add (child, nullptr);
        return child;
    }

    // Only queues the event; nothing sounds before render(). Notes are never released by this
    // helper, so voices from earlier notes keep sounding and add to later blocks.
    void noteOn (int note, uint16_t id, int channel = 1, int timeStamp = 0)
    {
        auto e = makeEvent (TovelEvent::Type::NoteOn, note, 100, id, timeStamp);
        e.setChannel (channel);
        masterEvents.insertSorted (e);
    }

    void render (int numSamples = 512, int numChannels = 2)
    {
        // The last argument reuses the allocated memory when it is large enough, and the old
        // contents are neither kept nor wiped in a defined way. The clear() below gives checks for
        // silence a known starting point.
        out.setSize (numChannels, numSamples, false, false, true);
        out.clear();
        root->renderNextBlock (out, masterEvents);
        masterEvents.clear();
    }
};

/** Records the connection messages of the macros. */
struct ConnectionRecorder : public MacroControlBroadcaster::MacroConnectionListener
{
    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override
    {
        calls.push_back ({ macroIndex, p, parameterIndex, wasAdded });
    }

    struct Call
    {
        int macroIndex;
        // Compared by address and never dereferenced, because some tests look at the recorded
        // calls after the processor has been destroyed.
        Processor* processor;
        int parameterIndex;
        bool wasAdded;

        // Lets single calls and whole vectors of calls be compared, so a test can check the order
        // of the messages as well as their content.
        bool operator== (const Call& o) const { return macroIndex == o.macroIndex && processor == o.processor && parameterIndex == o.parameterIndex && wasAdded == o.wasAdded; }
    };

    std::vector<Call> calls;
};

/** Records the handler's events. */
struct HandlerRecorder : public Chain::Handler::Listener
{
    void processorChanged (Chain::Handler::EventType type, Processor* p) override { events.push_back ({ type, p }); }
    std::vector<std::pair<Chain::Handler::EventType, Processor*>> events;
};
} // namespace

//==============================================================================
TEST (RootContainerConstruction, ANewContainerHasUnityGainAMutedPitchChainAndEightEmptyMacros)
{
    TestMainController mc;
    // Neither registered as the controller's root nor prepared, so the checks below see what the
    // constructor alone sets up.
    ModulatorSynthChain container (&mc, "Container", 16);

    EXPECT_EQ (container.getTypeId(), juce::Identifier ("SynthChain"));
    EXPECT_EQ (container.getName(), "Container");
    EXPECT_TRUE (container.getDescription().isNotEmpty()) << "the module browser shows it";

    EXPECT_EQ (container.getAttribute (ModulatorSynth::Gain), 1.0f) << "unlike the 0.25 of other sound generators";
    EXPECT_TRUE (container.getPitchChain()->isBypassed());
    EXPECT_TRUE (container.isChainDisabled (ModulatorSynth::PitchModulation));
    EXPECT_FALSE (container.isChainDisabled (ModulatorSynth::GainModulation));
    EXPECT_TRUE (container.getEffectChain()->isRenderingMonophonic());

    EXPECT_FALSE (container.getEditorState (Processor::BodyShown));
    EXPECT_EQ (container.getEditorStateForIndex (ModulatorSynthChain::InterfaceShown), juce::Identifier ("InterfaceShown"));

    // The four internal chains occupy the child indexes 0 to 3. Index 4 is therefore null here,
    // and in the tests below it is where the first added sound generator appears.
    EXPECT_EQ (container.getNumChildProcessors(), 4);
    EXPECT_EQ (container.getNumInternalChains(), 4);
    EXPECT_EQ (container.getChildProcessor (4), nullptr);
    EXPECT_NE (dynamic_cast<ModulatorSynthChainFactoryType*> (container.getFactoryType()), nullptr);

    // The gain chain and the effect chain offer nothing that needs notes.
    auto* constrainer = container.getNoMidiInputConstrainer();
    // The checks compare addresses: both chains must share this one constrainer object, not merely
    // have one of the same kind.
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (container.getGainChain()->getFactoryType()->getActiveConstrainer(), constrainer);
    EXPECT_EQ (container.getEffectChain()->getFactoryType()->getActiveConstrainer(), constrainer);

    // Checks one direction, that whatever the factory offers passes the constrainer. The envelope
    // names below check the other, that types which depend on notes are refused.
    for (const auto& offered : container.getGainChain()->getFactoryType()->getAllowedTypes())
        EXPECT_TRUE (constrainer->isTypeAllowed (offered.type)) << offered.type.toString();

    for (const juce::Identifier envelope : { "SimpleEnvelope", "AHDSR", "TableEnvelope" })
        EXPECT_FALSE (container.getGainChain()->getFactoryType()->isTypeAllowed (envelope)) << envelope.toString();

    // The channel filter lets every channel through.
    EXPECT_TRUE (container.areAllChannelsEnabled());
    // Bit 0 stands for all channels and bit n for channel n. The value 1 is bit 0 alone; enabling
    // just channel 2 gives 1 << 2, which is 4.
    EXPECT_EQ (container.getChannelFilterData(), 1);

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
    {
        auto* macro = container.getMacroControlData (i);
        ASSERT_NE (macro, nullptr);
        EXPECT_EQ (macro->getMacroIndex(), i);
        // Names count from one while indexes count from zero: index 0 is "Macro 1" and index 7 is
        // "Macro 8".
        EXPECT_EQ (macro->getMacroName(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (macro->getCurrentValue(), 0.0f);
        EXPECT_EQ (macro->getMidiController(), -1);
        EXPECT_EQ (macro->getNumParameters(), 0);
    }

    EXPECT_EQ (container.getMacroControlData (-1), nullptr);
    // With eight macros the last valid index is 7, so 8 is the first one past the end and -1 the
    // last one before the start.
    EXPECT_EQ (container.getMacroControlData (8), nullptr);
}

//==============================================================================
TEST_F (RootContainer, RendersEveryChildIntoTheOutputAndSkipsSoftBypassedOnes)
{
    auto* a = addChild ("a");
    auto* b = addChild ("b");
    // Sets the level of voice 0 alone, which the first note takes. The second note further down
    // sounds on a voice still at the level 1.0, which is where the 0.25 + 1.0 comes from.
    a->voice (0)->level = 0.25f;
    b->voice (0)->level = 0.5f;
    root->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);

    noteOn (60, 1);
    render();

    EXPECT_NEAR (out.getSample (0, 0), 0.375f, 1.0e-6f) << "(0.25 + 0.5) x the container's gain";
    // The voices deliver a constant level, so the first sample of one channel and the last sample
    // of the other stand for the whole block.
    EXPECT_NEAR (out.getSample (1, 511), 0.375f, 1.0e-6f);
    EXPECT_EQ (root->getNumActiveVoices(), 2);
    EXPECT_TRUE (root->hasActiveVoices());

    // A soft-bypassed child renders nothing and handles no event.
    b->setBypassed (true);
    ASSERT_TRUE (b->isSoftBypassed());
    // The counter still holds the first note. Without the reset the check for zero below would
    // fail even though the bypassed child handled nothing new.
    b->numHandled = 0;

    noteOn (62, 2);
    render();

    EXPECT_NEAR (out.getSample (0, 100), (0.25f + 1.0f) * 0.5f, 1.0e-6f) << "only a, with its two voices";
    EXPECT_EQ (b->numHandled, 0);

    // A soft-bypassed container renders nothing at all.
    root->setBypassed (true);
    // No note is added here. The voices of a would still give (0.25 + 1.0) x 0.5 = 0.625, so the
    // silence comes from the bypass and not from a lack of sound.
    render();
    EXPECT_EQ (out.getMagnitude (0, 512), 0.0f);
    EXPECT_FALSE (root->hasActiveVoices());
}

TEST_F (RootContainer, TheContainersOwnChainsSeeControllersAndPitchBendButNoNotes)
{
    auto* child = addChild ("child");

    noteOn (60, 1);
    // The time stamps 0, 16, 32 and 48 fix the order in the buffer, so the indexes into the
    // handled events below are certain.
    masterEvents.insertSorted (makeEvent (TovelEvent::Type::Controller, 1, 64, 0, 16));
    masterEvents.insertSorted (makeEvent (TovelEvent::Type::PitchBend, 0, 80, 0, 32));
    auto ignored = makeEvent (TovelEvent::Type::Controller, 2, 10, 0, 48);
    ignored.setIgnored (true);
    masterEvents.insertSorted (ignored);
    render();

    // Of the four events the container skips the note and the ignored controller. An ASSERT,
    // because the next lines index into what was recorded.
    ASSERT_EQ (root->numHandled, 2);
    EXPECT_EQ (root->handled[0].getType(), TovelEvent::Type::Controller);
    EXPECT_EQ (root->handled[1].getType(), TovelEvent::Type::PitchBend);

    // Note, controller and pitch bend make three. The ignored event reaches neither the
    // container's chains nor the child.
    EXPECT_EQ (child->numHandled, 3) << "the child handles the note too";
    EXPECT_TRUE (child->voice (0)->isActive());
}

TEST_F (RootContainer, TheRootsChannelFilterMarksFilteredEventsIgnoredInTheMasterBuffer)
{
    auto* child = addChild ("child");

    // Turning all channels off clears bit 0, after which the bits of the single channels count.
    // Channel 2 is then the only one let through.
    root->setAllChannelsEnabled (false);
    root->setMidiChannelEnabled (2, true);
    EXPECT_EQ (root->getChannelFilterData(), 1 << 2);

    noteOn (60, 1, 1);
    noteOn (62, 2, 2);

    // Renders by hand instead of through render(), which clears masterEvents afterwards and would
    // take the ignored flags with it.
    out.clear();
    root->renderNextBlock (out, masterEvents);

    // Filtering marks events and does not remove them: both notes are still in the buffer, and the
    // child passes over the marked one.
    ASSERT_EQ (masterEvents.getNumUsed(), 2);
    EXPECT_TRUE (masterEvents.getEvent (0).isIgnored()) << "channel 1 is filtered in the master buffer itself";
    EXPECT_FALSE (masterEvents.getEvent (1).isIgnored());

    ASSERT_EQ (child->numHandled, 1);
    EXPECT_EQ (child->handled[0].getNoteNumber(), 62);
    EXPECT_EQ (child->getNumActiveVoices(), 1);

    // A container that is not the root filters nothing.
    masterEvents.clear();
    auto* inner = new ModulatorSynthChain (&mc, "inner", 8);
    // With all channels off and no single channel enabled this filter would block everything if
    // the inner container applied it.
    inner->setAllChannelsEnabled (false);
    root->getHandler()->add (inner, nullptr);
    // Opens the root's filter again, otherwise the note on channel 1 would be marked ignored
    // before it got to the inner container and the check would fail for the wrong reason.
    root->setAllChannelsEnabled (true);
    auto* innerChild = addChild ("innerChild", inner);

    noteOn (64, 3, 1);
    render();
    EXPECT_EQ (innerChild->getNumActiveVoices(), 1);
}

TEST_F (RootContainer, FourInternalChannelsWithTheDefaultMatrixPassOnlyChannelsZeroAndOne)
{
    // Set after preparing: the internal buffer has to follow at once, and children added from here
    // on get four destination channels.
    root->getMatrix().setNumSourceChannels (4);
    ASSERT_EQ (root->getInternalBuffer().getNumChannels(), 4);

    auto* front = addChild ("front");
    auto* back = addChild ("back");
    EXPECT_EQ (back->getMatrix().getNumDestinationChannels(), 4) << "children address the container's channels";

    // Connecting a source channel replaces its former destination. If channel 0 of back still went
    // to 0 as well, the output there would be 0.5 + 1.0 = 1.5 instead of the 0.5 checked below.
    ASSERT_TRUE (back->getMatrix().addConnection (0, 2));
    ASSERT_TRUE (back->getMatrix().addConnection (1, 3));
    front->voice (0)->level = 0.5f;

    noteOn (60, 1);
    render (256, 4);

    EXPECT_NEAR (out.getSample (0, 10), 0.5f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 10), 0.5f, 1.0e-6f);
    EXPECT_EQ (out.getMagnitude (2, 0, 256), 0.0f) << "internal channels 2 and 3 are unconnected";
    EXPECT_EQ (out.getMagnitude (3, 0, 256), 0.0f);
    // The internal buffer keeps the last block after rendering, so the signal of back can be read
    // here although it does not appear in the output.
    EXPECT_NEAR (root->getInternalBuffer().getSample (2, 10), 1.0f, 1.0e-6f) << "though they carry signal";

    // Meters take the largest (signed) value of each channel.
    root->getMatrix().setMetersWanted (true);
    noteOn (62, 2);
    render (256, 4);
    // The second note adds a voice at 1.0 to both children: back reaches 1.0 + 1.0 = 2.0 on
    // internal channel 2 and front 0.5 + 1.0 = 1.5 on channel 0. True reads the source side, which
    // carries signal although output 2 is silent.
    EXPECT_NEAR (root->getMatrix().getGainValue (2, true), 2.0f, 1.0e-6f);
    EXPECT_NEAR (root->getMatrix().getGainValue (0, false), 1.5f, 1.0e-6f);
}

TEST_F (RootContainer, TwoInternalChannelsIgnoreTheRoutingMatrix)
{
    auto* child = addChild ("child");
    child->setAttribute (ModulatorSynth::Balance, -1.0f, juce::dontSendNotification); // all left

    // Swaps left and right. A container that followed its matrix here would put the left signal on
    // output 1, so the crossed connections make the difference audible.
    ASSERT_TRUE (root->getMatrix().addConnection (0, 1));
    ASSERT_TRUE (root->getMatrix().addConnection (1, 0));
    // Makes sure the swap really took hold; otherwise the test would pass with an untouched matrix
    // and prove nothing.
    ASSERT_EQ (root->getMatrix().getConnectionForSourceChannel (0), 1);

    noteOn (60, 1);
    render();

    // The voice level is 1.0 and the channel comes out louder than that: balance turned fully to
    // one side raises that side while it silences the other.
    EXPECT_GT (out.getMagnitude (0, 0, 512), 1.0f) << "channel 0 still goes to output 0";
    EXPECT_EQ (out.getMagnitude (1, 0, 512), 0.0f);

    // A mono output takes only channel 0.
    noteOn (62, 2);
    render (512, 1);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 1.0f);
}

TEST_F (RootContainer, RenderingAllocatesNothingAtAnySampleRateOrBlockSize)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    auto* child = addChild ("child");
    // Switches metering on so that its work counts towards the allocations too.
    root->getMatrix().setMetersWanted (true);

    for (const double rate : renderSampleRates)
    {
        // Preparing stands outside the guard, as it is the step that may allocate. It uses the
        // largest block size of the list below, so smaller blocks fit into the same buffers.
        root->prepareToPlay (rate, 512);

        // Shrinking and growing blocks within the prepared size reuse the buffers.
        for (const int blockSize : { 512, 64, 256, 512, 8 })
        {
            // Created before the guard starts, because the constructor of the buffer allocates.
            juce::AudioSampleBuffer output (2, blockSize);
            output.clear();

            // The block size picks the note and the event id: 512 % 12 is 8, giving note 68, and
            // 64 % 12 is 4, giving note 64.
            noteOn (60 + blockSize % 12, (uint16_t) blockSize);
            masterEvents.insertSorted (makeEvent (TovelEvent::Type::Controller, 1, 64, 0, 0));

            // Declared outside the inner scope and checked after it. The test macros and their
            // messages allocate strings themselves, which must not be counted.
            int64_t allocations = 0;

            {
                AllocationGuard guard;
                root->renderNextBlock (output, masterEvents);
                allocations = guard.getNumAllocations();
            }

            masterEvents.clear();

            EXPECT_EQ (allocations, 0) << rate << " Hz, " << blockSize << " samples";
            EXPECT_TRUE (allSamplesFiniteAndNormal (output));
            EXPECT_GT (output.getMagnitude (0, 0, blockSize), 0.0f);
        }

        // Five notes per rate go to a child with four voices and no note-off is sent. Resetting
        // lets the next sample rate start with all voices free.
        child->resetAllVoices();
    }
}

//==============================================================================
TEST_F (RootContainer, TheHandlerInsertsPreparesAndRemovesChildren)
{
    HandlerRecorder recorder;
    root->getHandler()->addListener (&recorder);

    auto* first = addChild ("first");
    auto* last = addChild ("last");
    auto* middle = new TestSynth (&mc, 2, "middle");
    // The second argument is the sibling to insert in front of, while nullptr appends. The order
    // becomes first, middle, last at the indexes 4, 5 and 6.
    root->getHandler()->add (middle, last);

    ASSERT_EQ (root->getNumChildProcessors(), 7);
    EXPECT_EQ (root->getChildProcessor (4), first);
    EXPECT_EQ (root->getChildProcessor (5), middle);
    EXPECT_EQ (root->getChildProcessor (6), last);
    EXPECT_EQ (middle->getSampleRate(), 44100.0) << "prepared with the container's rate";
    EXPECT_EQ (middle->getLargestBlockSize(), 512);
    EXPECT_EQ (middle->getParentProcessor (false), root.get());
    EXPECT_EQ (static_cast<Processor*> (middle->getMidiProcessorChain())->getParentProcessor (false), middle) << "links below the child stay";

    root->setLive (true);
    EXPECT_TRUE (middle->isLive());

    // False removes the child without deleting it. From here the test owns it, which is why it can
    // still be asked for its state and is then put into a unique_ptr.
    root->getHandler()->remove (middle, false);
    EXPECT_FALSE (middle->isLive());
    EXPECT_EQ (root->getNumChildProcessors(), 6);
    std::unique_ptr<TestSynth> removed (middle);

    // Three additions and one removal. The events at 2 and 3 are those of middle, the third child
    // to be added.
    ASSERT_EQ (recorder.events.size(), 4u);
    EXPECT_EQ (recorder.events[2], std::make_pair (Chain::Handler::EventType::ProcessorAdded, (Processor*) middle));
    EXPECT_EQ (recorder.events[3], std::make_pair (Chain::Handler::EventType::ProcessorRemoved, (Processor*) middle));

    // A weak reference turns null when its object is deleted. The plain pointer first would keep
    // its old address and could not show that.
    juce::WeakReference<Processor> watched (first);
    root->getHandler()->clear();
    EXPECT_EQ (watched.get(), nullptr) << "clearing deletes the children";
    EXPECT_EQ (root->getNumChildProcessors(), 4);
    EXPECT_EQ (recorder.events.back().first, Chain::Handler::EventType::Cleared);

    root->setLive (false);
    // The recorder is a local variable and the root lives on until TearDown(), so it has to be
    // taken off the list before the test ends.
    root->getHandler()->removeListener (&recorder);
}

TEST_F (RootContainer, TheRootSavesPackageNameAndMacrosAndRestoresItsChildren)
{
    TestProcessor target (&mc, "target");
    // Leaving out the last argument makes the connection read-only, which shows up as readonly = 1
    // in the saved tree. Index 1 is the macro named "Macro 2".
    root->getMacroControlData (1)->addParameter (&target, 2, "Width", { 0.0, 10.0 });
    root->setPackageName ("Velmora Factory");

    auto inner = std::make_unique<ModulatorSynthChain> (&mc, "Strings", 8);
    // release() hands the container over to the handler, which deletes it later.
    root->getHandler()->add (inner.release(), nullptr);

    const auto saved = root->exportAsValueTree();
    EXPECT_EQ (saved["packageName"].toString(), "Velmora Factory");

    auto macros = saved.getChildWithName ("macro_controls");
    ASSERT_EQ (macros.getNumChildren(), 8);
    EXPECT_EQ (macros.getChild (1)["name"].toString(), "Macro 2");

    auto connection = macros.getChild (1).getChild (0);
    EXPECT_EQ (connection.getType(), juce::Identifier ("controlled_parameter"));
    EXPECT_EQ (connection["id"].toString(), "target");
    EXPECT_EQ ((int) connection["parameter"], 2);
    EXPECT_EQ (connection["parameter_name"].toString(), "Width");
    EXPECT_EQ ((double) connection["max"], 10.0);
    EXPECT_EQ ((int) connection["readonly"], 1);

    // A container that is not the root writes neither.
    auto* strings = dynamic_cast<ModulatorSynthChain*> (root->getChildProcessor (4));
    ASSERT_NE (strings, nullptr);
    const auto innerTree = strings->exportAsValueTree();
    EXPECT_FALSE (innerTree.hasProperty ("packageName"));
    EXPECT_FALSE (innerTree.getChildWithName ("macro_controls").isValid());

    // A fresh root rebuilds the child container through its registry.
    TestRootChain restored (&mc);
    // Prepared before restoring, so that the rebuilt child can take over the 44100 Hz checked
    // below.
    restored.prepareToPlay (44100.0, 512);
    restored.restoreFromValueTree (saved);

    EXPECT_EQ (restored.getPackageName(), "Velmora Factory");
    ASSERT_EQ (restored.getNumChildProcessors(), 5);
    EXPECT_EQ (restored.getChildProcessor (4)->getId(), "Strings");
    EXPECT_EQ (restored.getChildProcessor (4)->getTypeId(), juce::Identifier ("SynthChain"));
    EXPECT_EQ (restored.getChildProcessor (4)->getSampleRate(), 44100.0);

    // Copies of a ValueTree share their data. Without createCopy() the removal would also change
    // saved.
    auto withoutPackage = saved.createCopy();
    withoutPackage.removeProperty ("packageName", nullptr);
    // Restoring onto a root that already has a package name: a missing property must empty the
    // name instead of leaving the previous one. The container built by the first restore is
    // replaced as well.
    restored.restoreFromValueTree (withoutPackage);
    EXPECT_EQ (restored.getPackageName(), "");

    // Children that were cleared away are deleted on the message thread.
    pumpFor (100);
}

TEST_F (RootContainer, OnlyTheRootCarriesTheMidiLearnAndMpeSetUp)
{
    // The controller takes ownership of the service; the reference lets the test read and change
    // the state that export and restore work on.
    auto& automation = mc.installService (std::make_unique<FakeMidiAutomationService>());
    automation.mpeEnabled = true;

    const auto saved = root->exportAsValueTree();
    EXPECT_TRUE (saved.getChildWithName ("MidiAutomation").isValid());
    EXPECT_TRUE ((bool) saved.getChildWithName ("MPEData")["Enabled"]);

    // A nested container restored on its own leaves the set-up alone.
    auto* inner = new ModulatorSynthChain (&mc, "inner", 8);
    root->getHandler()->add (inner, nullptr);
    const auto innerTree = inner->exportAsValueTree();
    EXPECT_FALSE (innerTree.getChildWithName ("MPEData").isValid());
    // The tree of the inner container has no MPE data. If it followed the rule for the root,
    // tested below, restoring it would switch MPE off.
    inner->restoreFromValueTree (innerTree);
    EXPECT_TRUE (automation.mpeEnabled);

    // A root state without MPE data switches MPE off; with it, back on.
    auto withoutMpe = saved.createCopy();
    withoutMpe.removeChild (withoutMpe.getChildWithName ("MPEData"), nullptr);
    // The saved state was taken before inner was added, so this restore also clears inner away and
    // its pointer must not be used any more.
    root->restoreFromValueTree (withoutMpe);
    EXPECT_FALSE (automation.mpeEnabled);

    root->restoreFromValueTree (saved);
    EXPECT_TRUE (automation.mpeEnabled);
    pumpFor (100);
}

TEST (RootContainerMacroManager, HoldsTheMacroChainWeaklyAndStartsWithNothingLearning)
{
    TestMainController mc;
    auto& macros = mc.getMacroManager();

    EXPECT_EQ (macros.getMacroChain(), nullptr);
    EXPECT_EQ (macros.getMacroControlLearnMode(), -1);
    EXPECT_FALSE (macros.isMacroEnabledOnFrontend());

    {
        // Lives in a scope of its own, so that it is gone at the closing brace while the macro
        // manager goes on existing.
        ModulatorSynthChain chain (&mc, "Master Chain", 8);
        macros.setMacroChain (&chain);
        EXPECT_EQ (macros.getMacroChain(), &chain);
    }

    EXPECT_EQ (macros.getMacroChain(), nullptr) << "a deleted chain is not handed out";
}

//==============================================================================
TEST_F (RootContainer, AnInvertedMacroAtFullValueSetsTheRangeStart)
{
    TestProcessor target (&mc, "target");
    auto* macro3 = root->getMacroControlData (2);
    // False makes the connection not read-only, unlike the default of this method.
    macro3->addParameter (&target, 0, "Gain", { 0.0, 1.0 }, false);
    macro3->getParameter (0)->setInverted (true);

    struct Case
    {
        float macroValue;
        bool inverted;
        juce::NormalisableRange<double> macroRange;
        float expected;
    };

    // The macro value is divided by 127, subtracted from 1 when inverted and then mapped into the
    // range. 127 inverted gives 1 - 1 = 0, the range start; 63.5 gives 0.5 either way; 127 in the
    // range 0.2 to 0.8 gives 0.8.
    const Case cases[] = {
        { 127.0f, true, { 0.0, 1.0 }, 0.0f },
        { 0.0f, true, { 0.0, 1.0 }, 1.0f },
        { 63.5f, true, { 0.0, 1.0 }, 0.5f },
        { 127.0f, false, { 0.0, 1.0 }, 1.0f },
        { 0.0f, false, { 0.2, 0.8 }, 0.2f },
        { 127.0f, false, { 0.2, 0.8 }, 0.8f },
    };

    for (const auto& c : cases)
    {
        macro3->getParameter (0)->setInverted (c.inverted);
        macro3->getParameter (0)->setMacroRange (c.macroRange);
        // Although the notification is asynchronous, the target is checked without pumping the
        // message thread: the connected attribute has to be set before the call returns.
        root->setMacroControl (2, c.macroValue, juce::sendNotificationAsync);

        EXPECT_NEAR (target.values[0], c.expected, 1.0e-6f) << c.macroValue << (c.inverted ? " inverted" : "");
        // Inversion and range act on the connected parameter alone. The macro keeps the value it
        // was given, on its scale from 0 to 127.
        EXPECT_EQ (macro3->getCurrentValue(), c.macroValue);
    }

    EXPECT_EQ (target.values[1], 0.0f) << "other attributes stay";
}

TEST_F (RootContainer, FindingTheMacroOfAParameterGivesTheFirstConnectedOne)
{
    TestProcessor target (&mc, "target");
    TestProcessor other (&mc, "other");

    // Connected to macro 5 first and to macro 2 afterwards. The search goes by macro index and not
    // by the order of connecting, so 2 is found. Calling addParameter() directly leaves an
    // existing connection in another macro alone, unlike addControlledParameter().
    root->getMacroControlData (5)->addParameter (&target, 1, "Delay", { 0.0, 1.0 });
    root->getMacroControlData (2)->addParameter (&target, 1, "Delay", { 0.0, 1.0 });
    root->getMacroControlData (0)->addParameter (&other, 1, "Delay", { 0.0, 1.0 });
    root->getMacroControlData (1)->addParameter (&target, 0, "Gain", { 0.0, 1.0 });

    EXPECT_EQ (root->findMacroIndexForParameter (&target, 1), 2);
    EXPECT_EQ (root->findMacroIndexForParameter (&target, 0), 1);
    EXPECT_EQ (root->findMacroIndexForParameter (&target, 2), -1);
    EXPECT_EQ (root->findMacroIndexForParameter (&other, 1), 0);
    EXPECT_EQ (root->findMacroIndexForParameter (nullptr, 1), -1);
}

TEST_F (RootContainer, MacroIndexesOutsideZeroToSevenDoNothing)
{
    TestProcessor target (&mc, "target");
    // A value that no macro at full or zero position would write into this range, so a wrongly
    // applied control is noticed.
    target.values[0] = 0.3f;

    // Connects the parameter to all eight macros, so that an index clamped or wrapped into the
    // valid range would reach the target whichever macro it hit.
    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        root->getMacroControlData (i)->addParameter (&target, 0, "Gain", { 0.0, 1.0 });

    for (const int index : { 8, -1, 1000 })
    {
        root->setMacroControl (index, 127.0f, juce::sendNotification);
        EXPECT_EQ (target.values[0], 0.3f) << index;
    }

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        EXPECT_EQ (root->getMacroControlData (i)->getCurrentValue(), 0.0f);
}

TEST_F (RootContainer, ConnectionsGoWithTheirProcessorAndListenersHearEveryChange)
{
    ConnectionRecorder recorder;
    root->addMacroConnectionListener (&recorder);

    // Held by a unique_ptr so that it can be destroyed in the middle of the test. The plain
    // pointer p remains for comparing addresses afterwards.
    auto target = std::make_unique<TestProcessor> (&mc, "target");
    TestProcessor stays (&mc, "stays");
    auto* p = target.get();

    root->getMacroControlData (1)->addParameter (p, 0, "Gain", { 0.0, 1.0 });
    root->getMacroControlData (4)->addParameter (p, 2, "Width", { 0.0, 1.0 });
    root->getMacroControlData (4)->addParameter (&stays, 2, "Width", { 0.0, 1.0 });
    root->getMacroControlData (4)->addParameter (p, 1, "Delay", { 0.0, 1.0 });

    ASSERT_EQ (recorder.calls.size(), 4u);
    EXPECT_TRUE (recorder.calls[0] == (ConnectionRecorder::Call { 1, p, 0, true }));
    recorder.calls.clear();

    // Removing one by name (and processor) takes only that one.
    root->getMacroControlData (4)->removeParameter ("Delay", &stays);
    EXPECT_EQ (root->getMacroControlData (4)->getNumParameters(), 3) << "no such connection of that processor";
    // Without a processor the name alone decides. It takes out the connection to parameter 1 of p
    // and leaves the two named "Width".
    root->getMacroControlData (4)->removeParameter ("Delay");
    EXPECT_EQ (root->getMacroControlData (4)->getNumParameters(), 2);
    ASSERT_EQ (recorder.calls.size(), 1u);
    EXPECT_TRUE (recorder.calls[0] == (ConnectionRecorder::Call { 4, p, 1, false }));
    recorder.calls.clear();

    // A destroyed module leaves no connection behind.
    target.reset();

    EXPECT_EQ (root->getMacroControlData (1)->getNumParameters(), 0);
    ASSERT_EQ (root->getMacroControlData (4)->getNumParameters(), 1);
    EXPECT_EQ (root->getMacroControlData (4)->getParameter (0)->getProcessor(), &stays);

    // One message for each lost connection, in the order of the macros: first macro 1, then macro
    // 4. The connection of the other processor in macro 4 causes none.
    ASSERT_EQ (recorder.calls.size(), 2u);
    EXPECT_TRUE (recorder.calls[0] == (ConnectionRecorder::Call { 1, p, 0, false }));
    EXPECT_TRUE (recorder.calls[1] == (ConnectionRecorder::Call { 4, p, 2, false }));

    // Setting the macro afterwards touches only what is left.
    root->setMacroControl (4, 127.0f, juce::dontSendNotification);
    EXPECT_EQ (stays.values[2], 1.0f);

    root->removeMacroConnectionListener (&recorder);
}

TEST_F (RootContainer, MacrosLoadFromTheirTreeAndFindTheirProcessorsBelowTheRoot)
{
    auto* child = addChild ("child");

    root->getMacroControlData (3)->addParameter (child, ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });
    root->getMacroControlData (3)->setMacroName ("Width");
    root->getMacroControlData (3)->setMidiController (21);
    // Full value in the range -1 to 1 sets the balance to 1.0, the value expected on the other
    // root after loading.
    root->setMacroControl (3, 127.0f, juce::dontSendNotification);

    juce::ValueTree saved ("Preset");
    root->saveMacrosToValueTree (saved);

    TestRootChain other (&mc);
    // Connections are stored by processor id, and both roots have a child named "child". Pointing
    // the controller at the new root shows which of the two the lookup finds.
    mc.root = &other;
    auto* otherChild = new TestSynth (&mc, 2, "child");
    other.getHandler()->add (otherChild, nullptr);

    other.loadMacrosFromValueTree (saved);

    auto* macro = other.getMacroControlData (3);
    EXPECT_EQ (macro->getMacroName(), "Width");
    EXPECT_EQ (macro->getMidiController(), 21);
    EXPECT_EQ (macro->getCurrentValue(), 127.0f);
    ASSERT_EQ (macro->getNumParameters(), 1);
    EXPECT_EQ (macro->getParameter (0)->getProcessor(), otherChild);
    EXPECT_FLOAT_EQ (otherChild->getBalance(), 1.0f) << "the stored value is applied";

    // Anything but eight macros leaves them as they are.
    auto broken = saved.createCopy();
    // This tree refers to the same data as broken, so removing a child here leaves broken with
    // seven macros.
    auto brokenMacros = broken.getChildWithName ("macro_controls");
    brokenMacros.removeChild (7, nullptr);
    // The broken tree still holds "Width" for this macro. A partial load would overwrite the new
    // name, which makes it a marker for an untouched macro.
    other.getMacroControlData (3)->setMacroName ("kept");
    other.loadMacrosFromValueTree (broken, false);
    EXPECT_EQ (other.getMacroControlData (3)->getMacroName(), "kept");

    // The other root is a local variable and goes at the end of the test, so the controller must
    // point at the fixture's root again before that.
    mc.root = root.get();
    pumpFor (50);
}

TEST_F (RootContainer, DestroyingTheRootWithConnectedChildrenIsSafe)
{
    // Also run under ASan: the children go while the root's macros still exist and drop their
    // connections there.
    auto* child = addChild ("child");
    // An internal chain of the child is a processor of its own. Its connection has to go when the
    // chain is destroyed along with its owner.
    auto* gainChain = child->getGainChain();
    root->getMacroControlData (0)->addParameter (child, 0, "Gain", { 0.0, 1.0 });
    root->getMacroControlData (0)->addParameter (gainChain, 0, "Intensity", { 0.0, 1.0 });

    ConnectionRecorder connections;
    // Never taken off the list: the root is destroyed within this test, while the recorder still
    // exists.
    root->addMacroConnectionListener (&connections);

    // The root goes while the controller still names it as the root.
    root.reset();

    std::vector<Processor*> removed;

    for (const auto& call : connections.calls)
    {
        EXPECT_EQ (call.macroIndex, 0);
        EXPECT_FALSE (call.wasAdded);
        removed.push_back (call.processor);
    }

    // The order in which the modules are destroyed does not matter here, so both lists are sorted
    // by address. The pointers are dangling by now and are only compared.
    std::sort (removed.begin(), removed.end());
    std::vector<Processor*> expected { child, gainChain };
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (removed, expected) << "each connected module took its connection with it";
}

TEST_F (RootContainer, MacroValuesComeFromAnotherThreadWhileConnectionsChange)
{
    // Both processors are declared before the thread, which is joined before they go out of scope,
    // so it never writes to a destroyed one.
    TestProcessor a (&mc, "a");
    TestProcessor b (&mc, "b");
    root->getMacroControlData (0)->addParameter (&a, 0, "Gain", { 0.0, 1.0 }, false);

    std::atomic<bool> done { false };

    // The audio thread (a MIDI controller mapped to the macro) sets values all the time.
    std::thread audio ([&] {
        float v = 0.0f;

        while (! done.load())
        {
            root->setMacroControl (0, v, juce::dontSendNotification);
            v = v >= 127.0f ? 0.0f : v + 1.0f;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        auto* macro = root->getMacroControlData (0);
        // The name is "Gain" whichever index is used, and a is connected under the same name.
        // Removing by name and processor takes the one of b and leaves that of a.
        macro->addParameter (&b, i % 3, "Gain", { 0.0, 1.0 }, false);
        // EXPECT and not ASSERT while the thread runs. An ASSERT would leave the test with the
        // thread still joinable, and the destructor of std::thread would then terminate the
        // program.
        EXPECT_EQ (root->findMacroIndexForParameter (&b, i % 3), 0);
        macro->removeParameter ("Gain", &b);
    }

    // Has to come before join(), as the loop in the thread ends on this flag alone.
    done.store (true);
    audio.join();

    EXPECT_EQ (root->getMacroControlData (0)->getNumParameters(), 1);
    EXPECT_EQ (root->findMacroIndexForParameter (&b, 0), -1);
}

TEST_F (RootContainer, AddingAConnectedParameterToAnotherMacroMovesIt)
{
    auto* child = addChild ("child");
    ConnectionRecorder recorder;
    root->addMacroConnectionListener (&recorder);

    // Takes the id of the processor and looks it up, where addParameter() takes the pointer. It
    // also sees to it that a parameter has one macro at most.
    root->addControlledParameter (1, "child", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });
    root->addControlledParameter (6, "child", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });

    int holders = 0;

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
        holders += root->getMacroControlData (i)->findParameter (child, ModulatorSynth::Balance) != nullptr ? 1 : 0;

    EXPECT_EQ (holders, 1);
    EXPECT_EQ (root->findMacroIndexForParameter (child, ModulatorSynth::Balance), 6);
    ASSERT_EQ (root->getMacroControlData (6)->getNumParameters(), 1);
    EXPECT_TRUE (root->getMacroControlData (6)->getParameter (0)->isReadOnly());

    // The old connection is dropped before the new one is announced, so a listener never sees the
    // parameter in two macros at once.
    const std::vector<ConnectionRecorder::Call> expected {
        { 1, child, ModulatorSynth::Balance, true },
        { 1, child, ModulatorSynth::Balance, false },
        { 6, child, ModulatorSynth::Balance, true },
    };
    EXPECT_EQ (recorder.calls, expected);

    // An unknown processor or a macro that does not exist changes nothing.
    recorder.calls.clear();
    root->addControlledParameter (2, "nobody", 0, "Gain", { 0.0, 1.0 });
    // The parameter is connected to macro 6 at this point. An invalid target must be turned down
    // before the old connection is removed, or the move would lose it.
    root->addControlledParameter (8, "child", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });
    root->addControlledParameter (-1, "child", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });
    EXPECT_TRUE (recorder.calls.empty());
    EXPECT_EQ (root->findMacroIndexForParameter (child, ModulatorSynth::Balance), 6);

    root->removeMacroConnectionListener (&recorder);
}

TEST_F (RootContainer, AStaleParameterIndexIsReplacedByTheIndexOfItsName)
{
    auto* child = addChild ("child");
    // Asks the module for its own name of the parameter, since loading compares the stored name
    // with these.
    const auto balanceName = child->getParameterId (ModulatorSynth::Balance).toString();

    juce::ValueTree saved ("Preset");
    root->getMacroControlData (0)->addParameter (child, ModulatorSynth::Balance, balanceName, { -1.0, 1.0 });
    root->getMacroControlData (1)->addParameter (child, ModulatorSynth::Balance, "NoSuchName", { -1.0, 1.0 });
    root->saveMacrosToValueTree (saved);

    // The stored index points elsewhere now (as after a module gained parameters).
    auto macros = saved.getChildWithName ("macro_controls");
    // Child trees share their data with saved, so this changes what is loaded below. The name
    // stays as stored and now disagrees with the index.
    macros.getChild (0).getChild (0).setProperty ("parameter", 0, nullptr);
    macros.getChild (1).getChild (0).setProperty ("parameter", 0, nullptr);

    root->loadMacrosFromValueTree (saved, false);

    EXPECT_EQ (root->getMacroControlData (0)->getParameter (0)->getParameter(), (int) ModulatorSynth::Balance) << "found by its name";
    EXPECT_EQ (root->getMacroControlData (1)->getParameter (0)->getParameter(), 0) << "an unknown name keeps the stored index";
    pumpFor (50);
}

TEST_F (RootContainer, LearnedMacrosMoveWhileAnotherThreadAddsAndRemovesConnections)
{
    // Run in the ThreadSanitizer build: the audio thread walks the connection lists under the
    // read lock while the message thread edits them under the write lock.
    auto* a = addChild ("a");
    auto* b = addChild ("b");

    std::atomic<bool> done { false };

    std::thread audio ([&] {
        float v = 0.0f;

        while (! done.load())
        {
            root->setMacroControl (3, v, juce::dontSendNotification);
            // Writes the value straight into the macro as well, running opposite to the ramp, so
            // both ways of setting it meet the changing connections.
            root->getMacroControlData (3)->setValue (127.0f - v);
            v = v >= 127.0f ? 0.0f : v + 1.0f;
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        root->addControlledParameter (3, "a", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });
        root->addControlledParameter (3, "b", ModulatorSynth::Gain, "Gain", { 0.0, 1.0 });
        // Even rounds add the parameter to the macro that already has it, odd rounds move it to
        // macro 5.
        root->addControlledParameter (i % 2 == 0 ? 3 : 5, "a", ModulatorSynth::Balance, "Balance", { -1.0, 1.0 });
        // Removes whatever stands first in macro 3, and the next line removes b if it is still
        // there. In the last round, 299, a has moved to 5, so b is first and goes here. That
        // leaves a in macro 5 and b in none.
        root->getMacroControlData (3)->removeParameter (0);
        root->getMacroControlData (3)->removeParameter ("Gain", b);
    }

    done.store (true);
    audio.join();

    EXPECT_EQ (root->findMacroIndexForParameter (a, ModulatorSynth::Balance), 5);
    EXPECT_EQ (root->findMacroIndexForParameter (b, ModulatorSynth::Gain), -1);
    pumpFor (50);
}

TEST (RootContainerEngineBlock, TheRootsClockAndTransportEventsFollowTheHostsPlayHead)
{
    struct TestPlayHead : public juce::AudioPlayHead
    {
        // Hands out whatever the test last stored in info, so the position stands still unless the
        // test moves it.
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    TestMainController mc;
    TestRootChain root (&mc);
    mc.root = &root;

    auto* listener = new TestSynth (&mc, 2, "listener");
    root.getHandler()->add (listener, nullptr);
    root.setClockSpeed (4); // a clock event on every quarter note

    TestPlayHead playHead;
    playHead.info.setIsPlaying (true);
    playHead.info.setBpm (120.0);
    playHead.info.setPpqPosition (0.99);
    mc.setPlayHeadForTesting (&playHead);
    mc.prepareToPlay (48000.0, 512);

    juce::AudioSampleBuffer buffer (2, 512);
    juce::MidiBuffer midi;

    // Renders one engine block at the given host position. The counter is reset first, so the
    // checks see the events of this block alone.
    auto block = [&] (double ppq, bool playing) {
        playHead.info.setPpqPosition (ppq);
        playHead.info.setIsPlaying (playing);
        listener->numHandled = 0;
        mc.processEngineBlock (buffer, midi);
    };

    // 0.01 quarter notes before the next one at 120 bpm and 48 kHz: 240 samples in.
    block (0.99, true);
    ASSERT_EQ (listener->numHandled, 2);
    EXPECT_EQ (listener->handled[0].getType(), TovelEvent::Type::MidiStart);
    EXPECT_EQ (listener->handled[0].getTimeStamp(), 0);
    EXPECT_EQ (listener->handled[1].getType(), TovelEvent::Type::SongPosition);
    EXPECT_EQ (listener->handled[1].getTimeStamp(), 240);
    // The sample offset is split into two 7-bit parts: 240 & 127 is 112 and 240 >> 7 is 1, and 1 x
    // 128 + 112 gives 240 again.
    EXPECT_EQ (listener->handled[1].getNumber(), 240 & 127);
    EXPECT_EQ (listener->handled[1].getValue(), 240 >> 7);

    // A quarter note lasts 24000 samples here, so a block of 512 covers about 0.021 of one. From
    // 1.2 it ends near 1.221, well before the next quarter at 2.0.
    block (1.2, true);
    EXPECT_EQ (listener->numHandled, 0) << "no quarter note inside the block, no change of play state";

    block (1.4, false);
    ASSERT_EQ (listener->numHandled, 1);
    EXPECT_EQ (listener->handled[0].getType(), TovelEvent::Type::MidiStop);

    // Start and stop are sent when the play state changes. A second stopped block therefore brings
    // no further event.
    block (1.4, false);
    EXPECT_EQ (listener->numHandled, 0);

    // The play head and the root are destroyed before the controller, which was declared first, so
    // it has to let go of both.
    mc.setPlayHeadForTesting (nullptr);
    mc.root = nullptr;
}

TEST_F (RootContainer, ClearingThePresetEmptiesTheTreeAndResetsTheRoot)
{
    struct DeletionRecorder : public Processor::DeleteListener
    {
        // Stores the id and not the pointer, as the processor is about to go and could not be
        // asked for its name later.
        void onProcessorDeleted (Processor* p) override { deleted.add (p->getId()); }
        void onRebuildRequested (bool) override {}
        juce::StringArray deleted;
    } deletions;

    struct TreeRecorder : public MainController::ProcessorChangeHandler::Listener
    {
        void processorTreeChanged (Processor* p, MainController::ProcessorChangeHandler::EventType t) override
        {
            // Other changes to the tree are reported through the same callback and are passed
            // over, so changed stays null until the colour change arrives.
            if (t == MainController::ProcessorChangeHandler::EventType::ProcessorColourChange)
                changed = p;
        }

        Processor* changed = nullptr;
    } tree;

    // A preset: two sound generators (one playing), a gain modulator, a master effect, a macro
    // connection, routing, an attribute, a script global, a key colour and undoable edits.
    auto* a = addChild ("a");
    auto* b = addChild ("b");
    auto* gainModulator = new TestTimeVariantModulator (&mc, "gainModulator", Modulation::GainMode);
    auto* effect = new GainMasterEffect (&mc, "effect");
    // These two go into the container's own chains, which have their own handlers, and not among
    // the sound generators. Clearing the main handler alone would leave them in place.
    root->getGainChain()->getHandler()->add (gainModulator, nullptr);
    root->getEffectChain()->getHandler()->add (effect, nullptr);

    // The type is spelled out because the four pointers have different classes, and a plain braced
    // list could not deduce a common one.
    for (Processor* p : std::initializer_list<Processor*> { a, b, gainModulator, effect })
        p->addDeleteListener (&deletions);

    noteOn (60, 1);
    render();
    ASSERT_GT (root->getNumActiveVoices(), 0);

    ConnectionRecorder connections;
    root->addMacroConnectionListener (&connections);
    auto* macro = root->getMacroControlData (2);
    macro->addParameter (a, ModulatorSynth::Gain, "Gain", { 0.0, 1.0 });
    macro->setMacroName ("Volume");
    macro->setMidiController (7);
    root->setMacroControl (2, 64.0f, juce::dontSendNotification);

    root->getMatrix().setNumSourceChannels (4);
    root->getMatrix().addConnection (2, 0);
    root->setAttribute (ModulatorSynth::Gain, 0.25f, juce::dontSendNotification);
    root->setIconColour (juce::Colours::red);
    mc.getGlobalVariableObject()->setProperty ("tempo", 90);
    mc.getKeyboardState().setKeyColour (60, juce::Colours::red);

    juce::ValueTree edited ("edited");
    // The tree itself has no part in the preset. It merely puts one action into each of the two
    // undo histories, so that there is something to clear.
    edited.setProperty ("x", 1, mc.getControlUndoManager());
    edited.setProperty ("y", 1, &mc.getScriptComponentEditUndoManager());
    ASSERT_TRUE (mc.getControlUndoManager()->canUndo());

    // Read before clearing and compared afterwards: the chains have to keep their state, whichever
    // it is, while their contents go.
    const bool gainChainLive = root->getGainChain()->isLive();
    const bool effectChainLive = root->getEffectChain()->isLive();
    mc.getProcessorChangeHandler().addProcessorChangeListener (&tree);

    mc.clearPreset();

    EXPECT_TRUE (mc.isAllNotesOffPending());
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (root->getGainChain()->getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (root->getEffectChain()->getHandler()->getNumProcessors(), 0);
    EXPECT_EQ (root->getNumActiveVoices(), 0);

    // The order of deletion is not part of the check, so the ids are sorted before they are
    // compared.
    deletions.deleted.sort (false);
    EXPECT_EQ (deletions.deleted, (juce::StringArray { "a", "b", "effect", "gainModulator" })) << "every module told its listeners and went";
    EXPECT_EQ (root->getGainChain()->isLive(), gainChainLive) << "the chains render whatever comes next";
    EXPECT_EQ (root->getEffectChain()->isLive(), effectChainLive);

    EXPECT_EQ (root->getMatrix().getNumSourceChannels(), 2);
    // Back to two channels passed straight through, 0 to 0 and 1 to 1; the extra channels and the
    // connection from 2 to 0 are gone.
    EXPECT_EQ (root->getMatrix().getConnectionForSourceChannel (0), 0);
    EXPECT_EQ (root->getMatrix().getConnectionForSourceChannel (1), 1);
    EXPECT_EQ (root->getAttribute (ModulatorSynth::Gain), root->getDefaultValue (ModulatorSynth::Gain));
    EXPECT_EQ (root->getIconColour(), juce::Colours::transparentBlack);

    for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
    {
        auto* m = root->getMacroControlData (i);
        EXPECT_EQ (m->getMacroName(), "Macro " + juce::String (i + 1));
        EXPECT_EQ (m->getCurrentValue(), 0.0f);
        EXPECT_EQ (m->getMidiController(), -1);
        EXPECT_EQ (m->getNumParameters(), 0);
    }

    ASSERT_FALSE (connections.calls.empty());
    // The last message must be the removal from macro 2, so listeners hear of the connection lost
    // through clearing as well.
    EXPECT_EQ (connections.calls.back().macroIndex, 2);
    EXPECT_FALSE (connections.calls.back().wasAdded);

    EXPECT_EQ (mc.getGlobalVariableObject()->getProperties().size(), 0);
    EXPECT_EQ (mc.getKeyboardState().getKeyColour (60), juce::Colours::transparentBlack);
    EXPECT_FALSE (mc.getControlUndoManager()->canUndo());
    EXPECT_FALSE (mc.getScriptComponentEditUndoManager().canUndo());

    for (int i = 0; i < root->getNumInternalChains(); ++i)
        EXPECT_FALSE (root->getChildProcessor (i)->getEditorState (Processor::Visible)) << i;

    // The message arrives through the message loop, so the test pumps it until the root has been
    // reported. The listeners are local variables and are taken off afterwards.
    EXPECT_TRUE (pumpUntil ([&] { return tree.changed == root.get(); })) << "the processor change listeners hear of it";
    mc.getProcessorChangeHandler().removeProcessorChangeListener (&tree);
    root->removeMacroConnectionListener (&connections);
}
