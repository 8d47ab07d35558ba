#include "PluginTestHelpers.h"
#include "core/controller/MacroManager.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/midi/MidiProcessorChain.h"
#include "resources/FrontendHandler.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"

#include <chrono>
#include <thread>

using namespace tovel;
using namespace velmora::test;
using Content = ScriptingApi::Content;

namespace
{
/** A sound generator whose restore takes its time, so a preset load that restores it is still
    running, half done, while the test reads the state. */
struct SlowRestoreSynth : public TestSynth
{
    using TestSynth::TestSynth;

    void restoreFromValueTree (const juce::ValueTree& v) override
    {
        restoring = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        TestSynth::restoreFromValueTree (v);
    }

    std::atomic<bool> restoring { false };
};

/** The plug-in with an interface script holding one control of each kind, front-end macros on
    and the test sound generator's state stored with presets. */
struct UserPresetPluginFixture : public PluginFixture
{
    JavascriptMidiProcessor* front = nullptr;
    juce::Array<Content::ScriptComponent*> controls;

    struct Listener : public MainController::UserPresetHandler::Listener
    {
        void onPresetLoaded (const juce::File&) override { ++loads; }
        std::atomic<int> loads { 0 };
    } listener;

    void SetUp() override
    {
        PluginFixture::SetUp();

        front = new JavascriptMidiProcessor (processor.get(), "Interface");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (front, nullptr);
        // After adding: the compilation that adding starts clears the flag until the script sets it.
        front->setFront (true);

        auto* content = front->getScriptingContent();
        // Adding the module compiled its empty script, which closed the interface; reopen it as onInit would.
        content->setAllowGuiCreation (true);
        controls.add (content->addComponent<Content::ScriptSlider> ("Cutoff", 0, 0));
        controls.add (content->addComponent<Content::ScriptButton> ("Solo", 0, 0));
        controls.add (content->addComponent<Content::ScriptComboBox> ("Mode", 0, 0));
        content->finishInitialisation();
        ASSERT_FALSE (controls.contains (nullptr));

        processor->getMacroManager().setEnableMacroOnFrontend (true);
        processor->getUserPresetHandler().addModuleStateToUserPreset ("testSynth");
        processor->getUserPresetHandler().addListener (&listener);
    }

    void TearDown() override
    {
        processor->getUserPresetHandler().removeListener (&listener);
        PluginFixture::TearDown();
    }

    /** Sets every control, every macro and the stored module to values derived from seed. */
    void setEverything (double seed)
    {
        for (int i = 0; i < controls.size(); ++i)
            controls[i]->setValue (seed + i);

        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            processor->getMainSynthChain()->setMacroControl (i, (float) (seed * 10 + i), juce::dontSendNotification);

        synth->setAttribute (ModulatorSynth::Gain, (float) (seed / 10.0), juce::dontSendNotification);
    }

    void expectEverything (double seed)
    {
        for (int i = 0; i < controls.size(); ++i)
            EXPECT_EQ ((double) controls[i]->getValue(), seed + i) << controls[i]->getName().toString();

        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            EXPECT_FLOAT_EQ (processor->getMainSynthChain()->getMacroControlData (i)->getCurrentValue(), (float) (seed * 10 + i)) << "macro " << i;

        EXPECT_FLOAT_EQ (synth->getAttribute (ModulatorSynth::Gain), (float) (seed / 10.0));
    }

    void loadAndWait (const juce::File& f)
    {
        const int before = listener.loads.load();
        processor->getUserPresetHandler().loadUserPresetFromFile (f);
        ASSERT_TRUE (pumpUntil ([&] { return listener.loads.load() > before; }));
    }

    /** Runs the message loop and renders a block per turn (the engine is playing, so a preset
        load runs on the loading thread) until the condition holds. */
    bool playUntil (const std::function<bool()>& condition)
    {
        return pumpUntil ([&] {
            render ({});
            return condition();
        });
    }

    juce::File presetFile() const { return FrontendHandler::getUserPresetDirectory().getChildFile ("Round.preset"); }
};
} // namespace

TEST_F (UserPresetPluginFixture, SaveChangeEverythingLoadBringsEveryControlAndMacroBack)
{
    setEverything (1.0);
    ASSERT_TRUE (UserPresetHelpers::saveUserPreset (processor.get(), presetFile(), juce::sendNotification));

    auto xml = juce::parseXML (presetFile());
    ASSERT_NE (xml, nullptr);
    juce::StringArray children;

    for (auto* c : xml->getChildIterator())
        children.add (c->getTagName());

    EXPECT_EQ (children.joinIntoString (","), "Content,Modules,MidiAutomation,MPEData,macro_controls");
    EXPECT_EQ (xml->getChildByName ("Content")->getStringAttribute ("Processor"), "Interface");
    EXPECT_EQ (xml->getChildByName ("Content")->getNumChildElements(), 3) << "every control is saved";

    setEverything (3.0);
    loadAndWait (presetFile());
    expectEverything (1.0);
}

TEST_F (UserPresetPluginFixture, APresetNeverRestoresScriptProcessorsOrUnregisteredModules)
{
    processor->getUserPresetHandler().addModuleStateToUserPreset ("Interface");
    setEverything (1.0);
    ASSERT_TRUE (UserPresetHelpers::saveUserPreset (processor.get(), presetFile(), juce::sendNotification));

    // A shared preset whose author put code and a foreign module into "Modules".
    auto xml = juce::parseXML (presetFile());
    ASSERT_NE (xml, nullptr);
    auto* modules = xml->getChildByName ("Modules");
    ASSERT_NE (modules, nullptr);
    auto* script = modules->getChildByAttribute ("ID", "Interface");
    ASSERT_NE (script, nullptr) << "a registered script processor is saved";
    script->setAttribute ("Script", "Console.print(\"from a preset\");");

    auto* foreign = modules->createNewChildElement ("Processor");
    foreign->setAttribute ("ID", "Other");
    foreign->setAttribute ("Type", "SynthChain");
    ASSERT_TRUE (xml->writeTo (presetFile()));

    const auto codeBefore = front->exportAsValueTree().getProperty ("Script").toString();

    ScopedLogCapture log;
    loadAndWait (presetFile());

    EXPECT_EQ (front->exportAsValueTree().getProperty ("Script").toString(), codeBefore);
    expectEverything (1.0);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"Interface\" (ScriptProcessor) skipped")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("\"Other\" (SynthChain) skipped")) << log.lines.joinIntoString ("\n");
}

TEST_F (UserPresetPluginFixture, ContentOfAnotherProcessorRestoresModulesButNotTheControls)
{
    setEverything (1.0);
    ASSERT_TRUE (UserPresetHelpers::saveUserPreset (processor.get(), presetFile(), juce::sendNotification));

    auto xml = juce::parseXML (presetFile());
    ASSERT_NE (xml, nullptr);
    xml->getChildByName ("Content")->setAttribute ("Processor", "Another Interface");
    ASSERT_TRUE (xml->writeTo (presetFile()));

    setEverything (3.0);
    loadAndWait (presetFile());

    EXPECT_FLOAT_EQ (synth->getAttribute (ModulatorSynth::Gain), 0.1f) << "the module state is restored";

    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ ((double) controls[i]->getValue(), 3.0 + i) << "the controls stay";
}

TEST_F (UserPresetPluginFixture, AHostRestoreAfterAQueuedPresetLoadIsWhatStays)
{
    prepare();
    render ({});

    setEverything (1.0);
    const auto preset = UserPresetHelpers::buildPresetTree (processor.get());
    setEverything (2.0);
    juce::MemoryBlock hostState;
    processor->getStateInformation (hostState);
    setEverything (3.0);

    // The engine runs, so the load waits on the loading thread for a quiet engine; the host
    // restores its state meanwhile, the later of the two.
    processor->getUserPresetHandler().loadUserPreset (preset);
    processor->setStateInformation (hostState.getData(), (int) hostState.getSize());

    auto& sm = processor->getSampleManager();
    ASSERT_TRUE (pumpUntil ([&] {
        render ({});
        return ! sm.hasPendingFunctions() && processor->getKillStateHandler().getNumTickets() == 0;
    }));
    pumpFor (20);

    EXPECT_FLOAT_EQ (synth->getAttribute (ModulatorSynth::Gain), 0.2f) << "the queued preset must not undo the host's state";

    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ ((double) controls[i]->getValue(), 2.0 + i) << controls[i]->getName().toString();

    EXPECT_EQ (listener.loads.load(), 0) << "the dropped load tells nobody";
}

TEST_F (UserPresetPluginFixture, APresetWithMoreControlsThanAnInterfaceMayStoreIsRefusedAndReported)
{
    // 100,000 controls (the hostile file had 1,000,000: 63 MB that took 1.2 GB and seconds).
    setEverything (3.0);
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Version=\"1.5.0\"><Content Processor=\"Interface\">";

    for (int i = 0; i < 100000; ++i)
        text << "<Control type=\"ScriptSlider\" id=\"Cutoff\" value=\"1\"/>";

    text << "</Content></Preset>";
    ASSERT_TRUE (presetFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (presetFile().replaceWithData (text.getData(), text.getDataSize()));

    ScopedLogCapture log;
    processor->getUserPresetHandler().loadUserPresetFromFile (presetFile());
    pumpFor (100);

    EXPECT_EQ (listener.loads.load(), 0) << "nothing is restored";
    expectEverything (3.0);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("100000 controls, more than the 32768")) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (processor->getOverlayMessage().contains ("not loaded")) << "the editor can show why";
}

TEST_F (UserPresetPluginFixture, RestoringARegisteredMasterChainKeepsNoStaleInterfaceScript)
{
    // The master chain's state holds its MIDI chain without the interface script: the restore
    // removes the script, and the controls were then restored into the freed one (the
    // sanitizers report it at once in JavascriptThreadPool::restoreControlsFromPreset).
    processor->getUserPresetHandler().addModuleStateToUserPreset (processor->getMainSynthChain()->getId());
    const auto fixture = getTestDataDirectory().getChildFile ("hostile").getChildFile ("preset-master-chain-state.preset");
    ASSERT_TRUE (fixture.existsAsFile());

    controls.clear(); // the restore may delete them
    front = nullptr;
    loadAndWait (fixture);

    auto* root = processor->getMainSynthChain();
    EXPECT_EQ (findProcessorWithId (root, "Interface"), nullptr) << "the preset's chain holds no script";

    // The engine still plays after the rebuild.
    prepare();
    juce::ignoreUnused (render (noteOn (60)));
}

TEST_F (UserPresetPluginFixture, AStateTakenWhileAPresetLoadRunsHoldsThatPresetWhole)
{
    auto* slow = new SlowRestoreSynth (processor.get(), 4, "slowSynth");
    processor->getMainSynthChain()->getHandler()->add (slow, nullptr);
    // Restored after the test synth and before the controls: while it takes its time, the load
    // has changed part of the state.
    processor->getUserPresetHandler().addModuleStateToUserPreset ("slowSynth");
    prepare();
    render ({});

    setEverything (1.0);
    const auto preset = UserPresetHelpers::buildPresetTree (processor.get());

    // The two reads of the whole preset state on this thread: a save, and the state an
    // undoable load keeps to go back to.
    const std::vector<std::pair<std::string, std::function<juce::ValueTree()>>> reads {
        { "saved preset", [&] {
             if (! UserPresetHelpers::saveUserPreset (processor.get(), presetFile(), juce::dontSendNotification))
                 return juce::ValueTree();

             const auto xml = juce::parseXML (presetFile());
             return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
         } },
        { "state before an undoable load", [&] {
             const MainController::UserPresetHandler::UndoableUserPresetLoad load (processor.get(), juce::ValueTree ("Preset"));
             return load.getStateBefore();
         } },
    };

    auto& handler = processor->getUserPresetHandler();

    for (const auto& [what, read] : reads)
    {
        SCOPED_TRACE (what);
        setEverything (3.0);
        slow->restoring = false;
        int before = listener.loads.load();
        handler.loadUserPreset (preset);
        ASSERT_TRUE (playUntil ([&] { return slow->restoring.load(); }));

        const auto taken = read();
        ASSERT_TRUE (taken.isValid());
        ASSERT_TRUE (playUntil ([&] { return listener.loads.load() > before; }));

        setEverything (5.0);
        before = listener.loads.load();
        handler.loadUserPreset (taken);
        ASSERT_TRUE (playUntil ([&] { return listener.loads.load() > before; }));
        expectEverything (1.0);
    }
}
