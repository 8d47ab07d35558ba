/*
 * Saves the plug-in's state as a value tree or binary chunk, restores it and compares what is read
 * back. Chunks come from a processor, are built by hand, are mutated at random or are loaded from
 * stored files. A module's state takes part only after its id has been registered, so tests that
 * need it register first. The later tests restore while the loading thread or an audio thread is
 * at work, and two of them keep the engine going until the queued work is done before they judge
 * the final state.
 */
#include "PluginTestHelpers.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SampleMap.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/XmlFixtures.h"
#include "support/sampler/MonolithWriter.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;

TEST_F (PluginFixture, ControlDataHasThePropertiesAndChildrenInOrder)
{
    const auto v = processor->createControlData();

    EXPECT_EQ (v.getType().toString(), "ControlData");
    ASSERT_EQ (v.getNumProperties(), 4) << "no expansion is current";
    // Read by index, so a changed order fails as well as a missing property.
    EXPECT_EQ (v.getPropertyName (0).toString(), "MidiChannelFilterData");
    EXPECT_EQ (v.getPropertyName (1).toString(), "Program");
    EXPECT_EQ (v.getPropertyName (2).toString(), "HostTempo");
    EXPECT_EQ (v.getPropertyName (3).toString(), "UserPreset");

    ASSERT_EQ (v.getNumChildren(), 3) << "no Modules child when nothing is registered";
    EXPECT_EQ (v.getChild (0).getType().toString(), "MidiAutomation");
    EXPECT_EQ (v.getChild (1).getType().toString(), "InterfaceData");
    EXPECT_EQ (v.getChild (2).getType().toString(), "MPEData");

    processor->getUserPresetHandler().addModuleStateToUserPreset ("testSynth");
    // No module has this id. It is passed over without an empty child, which is why two registered
    // ids give one child below.
    processor->getUserPresetHandler().addModuleStateToUserPreset ("nothing here");
    const auto withModules = processor->createControlData();
    const auto modules = withModules.getChildWithName ("Modules");
    ASSERT_EQ (modules.getNumChildren(), 1);
    EXPECT_FALSE (modules.getChild (0).getChildWithName ("EditorStates").isValid());
}

TEST_F (PluginFixture, RestoringTwiceEqualsRestoringOnce)
{
    processor->getUserPresetHandler().addModuleStateToUserPreset ("testSynth");
    // This gain, the tempo and the filter are set before saving, so that the second processor has
    // distinct values to take over.
    synth->setAttribute (ModulatorSynth::Gain, 0.5f, juce::dontSendNotification);
    processor->setFixedTempo (93.0);
    processor->getMainSynthChain()->setChannelFilterData (1 << 3);
    const auto saved = chunkOf (*processor);

    auto other = makeProcessor();
    // Module state is matched by id, so the second processor needs its own "testSynth", registered
    // there too, before the restore.
    other->getMainSynthChain()->getHandler()->add (new BlockRecordingSynth (other.get(), 4, "testSynth"), nullptr);
    other->getUserPresetHandler().addModuleStateToUserPreset ("testSynth");

    other->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto once = other->createControlData();
    other->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto twice = other->createControlData();

    // A restore that added to the state instead of replacing it, for example by appending entries,
    // would make the second tree differ from the first.
    EXPECT_TRUE (treesEquivalent (once, twice));
    EXPECT_EQ (other->getFixedTempo(), 93.0);
    EXPECT_EQ (other->getMainSynthChain()->getChannelFilterData(), 1 << 3);

    auto* restored = dynamic_cast<ModulatorSynth*> (findProcessorWithId (other->getMainSynthChain(), "testSynth"));
    ASSERT_NE (restored, nullptr);
    EXPECT_FLOAT_EQ (restored->getAttribute (ModulatorSynth::Gain), 0.5f);
}

TEST_F (PluginFixture, MissingFilterDataLeavesTheFilterAloneAndBadChunksKeepTheState)
{
    processor->getMainSynthChain()->setChannelFilterData (1 << 5);

    juce::ValueTree noFilter ("ControlData");
    // The tempo is the only value in this tree. It shows that the chunk was accepted although the
    // filter property is missing.
    noFilter.setProperty ("HostTempo", 100.0, nullptr);
    juce::MemoryOutputStream out;
    noFilter.writeToStream (out);
    processor->setStateInformation (out.getData(), (int) out.getDataSize());

    EXPECT_EQ (processor->getMainSynthChain()->getChannelFilterData(), 1 << 5);
    // The missing property reads as -1 here, yet the chain above keeps its 1 << 5, which is 32:
    // the default is not pushed into the filter.
    EXPECT_EQ (processor->getMidiChannelMask(), -1);

    // A chunk that is no state is refused (and reported): what the plug-in had stays.
    const char garbage[] = "this is not a value tree at all";
    // The size includes the terminating zero. The null pointer with size 0 below covers a host
    // that hands over no state at all.
    processor->setStateInformation (garbage, (int) sizeof (garbage));
    processor->setStateInformation (nullptr, 0);
    // Still the tempo of the first chunk. The default of -1 here would mean that a refused chunk
    // had reset the state.
    EXPECT_EQ (processor->getFixedTempo(), 100.0);
    EXPECT_EQ (processor->getStoredProgram(), 0);

    // A readable chunk without the values still gives their defaults.
    juce::MemoryOutputStream empty;
    juce::ValueTree ("ControlData").writeToStream (empty);
    processor->setStateInformation (empty.getData(), (int) empty.getDataSize());
    // Contrast with the refused chunks: an empty but readable tree does reset the tempo, from 100
    // to -1.
    EXPECT_EQ (processor->getFixedTempo(), -1.0);
}

TEST_F (PluginFixture, HostileEntriesAreSkipped)
{
    juce::ValueTree v ("ControlData");
    juce::ValueTree automation ("MidiAutomation");

    // Builds a complete entry for "testSynth" in which only the controller number and the
    // attribute, passed as text, vary. Whatever makes an entry invalid therefore lies in these two
    // arguments.
    auto entry = [] (int controller, const juce::String& attribute) {
        juce::ValueTree e ("Controller");
        e.setProperty ("Controller", controller, nullptr);
        e.setProperty ("Processor", "testSynth", nullptr);
        e.setProperty ("MacroIndex", -1, nullptr);
        e.setProperty ("Attribute", attribute, nullptr);
        e.setProperty ("Start", 0.0, nullptr);
        e.setProperty ("End", 1.0, nullptr);
        return e;
    };

    // Controller 300 is beyond MIDI's range of 0 to 127. The valid entry for controller 6 comes
    // last, so it is only reached if the two bad ones before it are skipped rather than ending the
    // restore.
    automation.addChild (entry (300, "0"), -1, nullptr);
    automation.addChild (entry (5, "999"), -1, nullptr);
    automation.addChild (entry (6, "1"), -1, nullptr);
    v.addChild (automation, -1, nullptr);

    // Inside the temporary home but not below the user-preset folder, so the path is refused for
    // its location.
    const auto outside = home.getHome().getChildFile ("elsewhere.preset");
    v.setProperty ("UserPreset", outside.getFullPathName(), nullptr);

    // Takes the tree directly, without the binary form that setStateInformation() reads.
    processor->restoreControlData (v);

    auto& handler = processor->getMidiControlAutomationHandler();
    EXPECT_EQ (handler.getDataForController (5).size(), 0) << "attribute beyond the module's count";
    EXPECT_EQ (handler.getDataForController (6).size(), 1);
    EXPECT_EQ (processor->getUserPresetHandler().getCurrentlyLoadedFile(), juce::File()) << "a preset path outside the user-preset folder";

    // This test doesn't create the file: what is checked is that a path below the preset folder is
    // accepted as the current one.
    const auto inside = FrontendHandler::getUserPresetDirectory().getChildFile ("Pads/Warm.preset");
    v.setProperty ("UserPreset", inside.getFullPathName(), nullptr);
    processor->restoreControlData (v);
    EXPECT_EQ (processor->getUserPresetHandler().getCurrentlyLoadedFile(), inside);
}

// Checks the bytes with a reader that doesn't use the toolkit, so an error made alike in the
// toolkit's writing and reading would still show.
TEST_F (PluginFixture, APythonReaderOfTheBinaryTreeFormatAgrees)
{
    const auto chunk = chunkOf (*processor);

    ScopedTemporaryFolder folder;
    const auto chunkFile = folder.getChildFile ("chunk.bin");
    ASSERT_TRUE (chunkFile.replaceWithData (chunk.getData(), chunk.getSize()));

    const auto script = juce::File (VELMORA_TEST_DATA_DIR).getParentDirectory().getChildFile ("plugin/read_value_tree.py");
    ASSERT_TRUE (script.existsAsFile());

    juce::ChildProcess python;
    ASSERT_TRUE (python.start (juce::StringArray { "python3", script.getFullPathName(), chunkFile.getFullPathName() }));
    // Reads until the process closes its output, so this comes before asking for the exit code. On
    // failure the text is shown with the assertion.
    const auto output = python.readAllProcessOutput();
    ASSERT_EQ (python.getExitCode(), 0u) << output;

    // The beginning is compared exactly, which fixes the properties' order and types; indentation
    // stands for nesting. The children are only searched for, so other content may stand between
    // them.
    EXPECT_TRUE (output.startsWith ("ControlData\n"
                                    "  MidiChannelFilterData int\n"
                                    "  Program int\n"
                                    "  HostTempo double\n"
                                    "  UserPreset string\n"))
        << output;
    EXPECT_TRUE (output.contains ("  MidiAutomation\n")) << output;
    EXPECT_TRUE (output.contains ("  MPEData\n    Enabled bool\n")) << output;
}

TEST_F (PluginFixture, BusLayoutsAndHostFacingTexts)
{
    juce::AudioProcessor::BusesLayout own;
    own.outputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor->isBusesLayoutSupported (own)) << "the instrument's own layout";

    // A copy of the accepted layout, with the stereo input as the only difference. The processor
    // itself still reports 0 inputs below.
    auto withInput = own;
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor->isBusesLayoutSupported (withInput));

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (processor->isBusesLayoutSupported (mono));

    EXPECT_EQ (processor->getName(), "Velmora");
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Channel 1+2");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
}

TEST_F (PluginFixture, MutatedChunksRestoreWhatIsValidAndNeverCrash)
{
    // Many rounds in the sanitizer build, where a bad read is caught; a quick pass otherwise.
#if defined(VELMORA_ASAN)
    constexpr int rounds = 10000;
#else
    constexpr int rounds = 500;
#endif

    // Learning must be armed before a controller can be bound. The binding puts an automation
    // entry into the chunk, so mutations also reach that part of the format.
    processor->getMidiControlAutomationHandler().armLearning (synth, 1, juce::NormalisableRange<double> (0.0, 1.0), -1);
    processor->getMidiControlAutomationHandler().bindLearnedController (3);
    const auto original = chunkOf (*processor);

    // A fixed seed repeats the same mutations on every run, so a failing round can be reproduced.
    juce::Random random (12345);

    for (int round = 0; round < rounds; ++round)
    {
        juce::MemoryBlock mutated (original);
        auto* bytes = static_cast<juce::uint8*> (mutated.getData());

        // The three kinds of damage take turns, and each round starts from a new copy of the good
        // chunk, so damage doesn't pile up in the bytes. The processor is the same throughout, so
        // its state does carry over.
        switch (round % 3)
        {
            case 0: // flip a few bytes
                // The limit is drawn again at each check. The first pass always runs, since 0 is
                // below 1 + 0, and i = 4 never passes, since the limit is at most 1 + 3. One to
                // four bytes are written, and a new value may equal the old one.
                for (int i = 0; i < 1 + random.nextInt (4); ++i)
                    bytes[random.nextInt ((int) mutated.getSize())] = (juce::uint8) random.nextInt (256);
                break;
            case 1: // cut it short
                // The new size is between 0 and one less than the old, so at least one byte is
                // missing and the chunk can be empty.
                mutated.setSize ((size_t) random.nextInt ((int) mutated.getSize()));
                break;
            default: // random bytes of the same length
                for (size_t i = 0; i < mutated.getSize(); ++i)
                    bytes[i] = (juce::uint8) random.nextInt (256);
                break;
        }

        // Nothing is checked per round, since a mutated chunk may be valid, partly valid or
        // refused. The call only has to return.
        processor->setStateInformation (mutated.getData(), (int) mutated.getSize());
    }

    // The engine still works and restores a good chunk afterwards.
    processor->setStateInformation (original.getData(), (int) original.getSize());
    // The tree parsed straight from the bytes is the reference, so anything left over from the
    // mutated rounds shows as a difference.
    EXPECT_TRUE (treesEquivalent (juce::ValueTree::readFromData (original.getData(), original.getSize()), processor->createControlData()));
}

TEST (PluginTeardown, ClosingRightAfterARestoreThatRebuildsSamplerVoicesIsSafe)
{
    // The fixture's "VoiceAmount" makes the sampler rebuild its voices on the loading thread while
    // the host goes on; a host that unloads the plug-in at once must not race that job.
    juce::MemoryBlock chunk;
    ASSERT_TRUE (juce::File (VELMORA_TEST_DATA_DIR).getChildFile ("hostile/chunk-voice-amount-rebuild-race.fuzz").loadFileAsData (chunk));

    // Declared before the processors, so the temporary home is still there when each of them is
    // torn down.
    ScopedTemporaryHome home;
    ScopedTemporaryFolder samples { "velmora-teardown" };
    samples.getFolder().createDirectory();
    // Set before the map is written and loaded, so that the plug-in looks for the samples in the
    // folder the monolith goes to.
    FrontendHandler::setSampleFolder (samples.getFolder());

    juce::AudioBuffer<float> take (2, 3000);

    // A sine at half of full scale, advancing 0.01 radians per sample on the left and 0.02 on the
    // right, so the two channels differ.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f * (float) (c + 1)));

    const auto map = writeMonolithMap (samples.getFolder(), "Teardown", { { take } });

    // Whether the teardown meets the rebuild depends on timing, so one pass would prove little.
    for (int round = 0; round < 20; ++round)
    {
        auto processor = PluginFixture::makeProcessor();
        auto* sampler = new ModulatorSampler (processor.get(), "Sampler", 4);
        processor->getMainSynthChain()->getHandler()->add (sampler, nullptr);
        processor->getUserPresetHandler().addModuleStateToUserPreset ("Sampler");
        sampler->getSampleMap()->loadEmbeddedValueTree (map);
        processor->prepareToPlay (44100.0, 512);

        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        juce::AudioBuffer<float> out (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        processor->processBlock (out, midi);

        // The block may be rendered while the voices are being rebuilt. It may be silent, but no
        // sample may be NaN or infinite.
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));

        // Nothing has waited for the loading thread, so the destructor can meet the rebuild while
        // it is still queued or already running.
        processor.reset();
    }
}

TEST_F (PluginFixture, QuickRestoresWhileTheLoadingThreadCatchesUpEndWithTheLastOne)
{
    // The MPE set-up is restored on the loading thread; a host restoring again before that job
    // ran must neither pull the tree from under it nor lose the order.
    prepare();
    // A block is rendered first so that the engine counts audio as running; with audio stopped,
    // restores may run at once instead of going through the queue.
    render ({});

    auto& mpe = processor->getMidiControlAutomationHandler().getMPEData();
    auto controlData = processor->createControlData();

    juce::MemoryBlock chunks[2];

    // Index 0 holds the chunk with MPE off and index 1 the one with MPE on. The rest of the two
    // trees is the same.
    for (int enabled = 0; enabled < 2; ++enabled)
    {
        controlData.getChildWithName ("MPEData").setProperty ("Enabled", enabled == 1, nullptr);
        // Ends with each pass, which trims the block to the bytes written. The chunks are complete
        // before the first restore.
        juce::MemoryOutputStream out (chunks[enabled], false);
        controlData.writeToStream (out);
    }

    for (int round = 0; round < 200; ++round)
    {
        // Even rounds switch MPE off and odd rounds switch it on, so neighbouring restores always
        // contradict each other.
        const auto& chunk = chunks[round % 2];
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        // Audio runs only after rounds 0, 7, 14 and so on, so several restores pile up between
        // blocks.
        if (round % 7 == 0)
            render ({});
    }

    // The last restore (round 199) switched MPE on. Sanitizer builds are slow to drain the queue;
    // some restores may also have run at once when the engine counted audio as stopped.
    for (int i = 0; i < 5000 && ! mpe.isMpeEnabled(); ++i)
    {
        render ({});
        // The wait is bounded: 5000 passes of 2 ms are at least 10 seconds, and the loop ends as
        // soon as MPE is on.
        juce::Thread::sleep (2);
    }

    EXPECT_TRUE (mpe.isMpeEnabled());
}

TEST_F (PluginFixture, HostRestoresOfASamplerMidPlayReadBackAsRestoredAndEndWithTheLast)
{
    // A host restores states while notes play on its audio thread, hostile values among them,
    // and saves after each: the sampler's part of every save is the state just restored (limited
    // as the restore limits it), and the sampler ends with the last one.
    ScopedTemporaryFolder samples { "velmora-midplay" };
    samples.getFolder().createDirectory();
    FrontendHandler::setSampleFolder (samples.getFolder());

    juce::AudioBuffer<float> take (2, 3000);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < take.getNumSamples(); ++i)
            take.setSample (c, i, 0.5f * std::sin ((float) i * 0.01f * (float) (c + 1)));

    auto* sampler = new ModulatorSampler (processor.get(), "Sampler", 8);
    processor->getMainSynthChain()->getHandler()->add (sampler, nullptr);
    processor->getUserPresetHandler().addModuleStateToUserPreset ("Sampler");
    sampler->getSampleMap()->loadEmbeddedValueTree (writeMonolithMap (samples.getFolder(), "MidPlay", { { take } }));
    prepare (44100.0, 512);

    // Taken once, before any hostile value is restored. Each round changes a copy of it, so no
    // case inherits values from the one before.
    const auto base = processor->createControlData();
    const auto samplerStateOf = [] (const juce::ValueTree& controlData) { return controlData.getChildWithName ("Modules").getChildWithProperty ("ID", "Sampler"); };
    ASSERT_TRUE (samplerStateOf (base).isValid());

    // The values a host writes, as doubles so that NaN and infinity fit, and the counts a save
    // must then show.
    struct Case
    {
        double voices, groups, killFade, pitchTracking;
        int expectedVoices, expectedGroups; // -1: only finite and in range
    };

    // A fade longer than a few blocks would hold the engine from suspending for that long.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The second case shows the limits: 1e12 voices become 256, infinite groups 64 and the
    // negative fade 0. The third has no exact expectation. The ordinary fourth case comes last, so
    // the final state is known exactly.
    const Case cases[] = { { 40.0, 3.0, 5.0, 0.0, 40, 3 }, { 1.0e12, inf, -1.0e30, 1.0, 256, 64 }, { nan, -5.0, nan, 0.0, -1, -1 }, { 12.0, 2.0, 2.0, 1.0, 12, 2 } };

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int64_t> allocations { 0 };

    // Captures the locals by reference, so it must be joined before they go out of scope.
    std::thread audio ([&] {
        juce::AudioBuffer<float> out (2, 512);

        for (int b = 0; ! stop.load(); ++b)
        {
            juce::MidiBuffer midi;

            // Each note starts at a multiple of 16 blocks and ends 9 blocks later. Both events
            // derive the pitch from b / 16: for b = 16 and b = 25 that is 1, so note 61 is
            // switched on and off. Pitches cycle from 60 to 71.
            if (b % 16 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (b / 16) % 12, (juce::uint8) 100), 0);
            else if (b % 16 == 9)
                midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (b / 16) % 12), 3);

            {
                // The guard's scope holds only processBlock(), so what the test's own MIDI buffer
                // allocates isn't counted.
                AllocationGuard guard;
                processor->processBlock (out, midi);
                allocations += guard.getNumAllocations();
            }

            ++blocks;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    // Waits until audio is under way, so that the first restore already meets a playing engine.
    while (blocks.load() < 20)
        pumpFor (5);

    for (int round = 0; round < 8; ++round)
    {
        // Eight rounds go through the four cases twice; round 7 ends on cases[3], which the checks
        // after the loop rely on.
        const auto& c = cases[round % 4];
        SCOPED_TRACE ("round " + juce::String (round));
        auto state = base.createCopy();
        // A value tree is a handle to shared data, so setting properties on s changes state, which
        // is what gets written.
        auto s = samplerStateOf (state);
        s.setProperty ("VoiceAmount", c.voices, nullptr);
        s.setProperty ("RRGroupAmount", c.groups, nullptr);
        s.setProperty ("KillFadeTime", c.killFade, nullptr);
        s.setProperty ("PitchTracking", c.pitchTracking, nullptr);
        // Only round 1 asks for 1000 channels; the save must show the sampler's maximum instead.
        s.setProperty ("NumChannels", round == 1 ? 1000 : 1, nullptr);

        juce::MemoryBlock chunk;
        juce::MemoryOutputStream out (chunk, false);
        state.writeToStream (out);
        // The stream is still alive when the chunk is used, so the flush is what trims the block
        // to its written size.
        out.flush();
        processor->setStateInformation (chunk.getData(), (int) chunk.getSize());

        // Saved before the loading thread needs to have caught up, so the save must give the
        // restored values even if the sampler still runs with the old ones.
        const auto saved = samplerStateOf (processor->createControlData());

        for (auto* id : { "VoiceAmount", "RRGroupAmount", "KillFadeTime" })
        {
            const auto value = (double) saved[id];
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0 && value <= 20000.0) << id << " " << value;
        }

        // Skips the NaN case, for which the range check above is all that is asked.
        if (c.expectedVoices >= 0)
        {
            EXPECT_EQ ((double) saved["VoiceAmount"], (double) c.expectedVoices) << "saved right after the restore";
            EXPECT_EQ ((double) saved["RRGroupAmount"], (double) c.expectedGroups);
            // The fade is limited to 0 to 20000: 5 stays 5 and -1e30 becomes 0.
            EXPECT_EQ ((double) saved["KillFadeTime"], juce::jlimit (0.0, 20000.0, c.killFade));
        }

        EXPECT_EQ ((double) saved["PitchTracking"], c.pitchTracking);
        EXPECT_EQ ((int) saved["NumChannels"], round == 1 ? ModulatorSampler::maxNumChannels : 1);

        // The argument goes 0, 5, 10, 15 and round again, so the next restore arrives at different
        // stages of the pending work.
        pumpFor ((round * 5) % 20);
    }

    auto& sm = processor->getSampleManager();
    // Waits with audio still running, for both the queued functions and the preloading. It is an
    // EXPECT because leaving the test here would destroy a thread that hasn't been joined, which
    // ends the whole program.
    EXPECT_TRUE (pumpUntil ([&] { return ! sm.hasPendingFunctions() && ! sm.isPreloading(); }, 20000));
    stop = true;
    // Joined before the checks, so no block is being rendered while the sampler is read and the
    // allocation count is final.
    audio.join();

    const auto& last = cases[3];
    // These come from the sampler itself, not from a save: the queued work must have ended with
    // the last restore, not with an earlier one that finished late.
    EXPECT_EQ (sampler->getNumVoices(), last.expectedVoices);
    EXPECT_EQ (sampler->getAttribute (ModulatorSampler::RRGroupAmount), (float) last.expectedGroups);
    EXPECT_EQ (sampler->getAttribute (ModulatorSynth::KillFadeTime), (float) last.killFade);
    EXPECT_EQ (sampler->getAttribute (ModulatorSampler::PitchTracking), 1.0f);
    EXPECT_EQ (sampler->getNumSounds(), 1);
    EXPECT_EQ (allocations.load(), 0) << "allocations on the audio thread";
}
