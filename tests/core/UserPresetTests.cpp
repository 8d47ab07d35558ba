/*
 * Follows presets from the engine state to the file and back, and checks the lists, tags and notes
 * built from those files. The fixture joins a controller to fake scripting and automation services
 * and a root chain: a save turns the fake's controls into a file, and a load puts them back and
 * raises its restore counter. Loads finish later than the call that starts them, so tests poll
 * that counter while messages are pumped. Stepping, undo, the loading thread and missing
 * expansions are tested on top of this round trip.
 */
#include "core/controller/MacroManager.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/UserPresetHandler.h"
#include "core/controller/UserPresetHelpers.h"
#include "support/ExternalTools.h"
#include "support/FakeEngineServices.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include <csignal>
#include <sys/resource.h>

using namespace velmora::test;
using namespace tovel;

//==============================================================================
namespace
{
/** A controller whose interface script is a stand-in with one stored control: the master chain
    itself, so the restore finds it in the module tree. */
struct PresetFixture : public ::testing::Test
{
    // Members are built in this order and destroyed in reverse: the home exists before the
    // controller, and the controller before the services and the chain that depend on it.
    ScopedTemporaryHome home;
    TestMainController mc;
    // The controller takes ownership of the fake; the reference lets a test change the engine's
    // state and read the counters.
    FakeScriptingService& scripting = mc.installService (std::make_unique<FakeScriptingService>());
    FakeMidiAutomationService& automation = mc.installService (std::make_unique<FakeMidiAutomationService>());
    std::unique_ptr<TestRootChain> root = std::make_unique<TestRootChain> (&mc);

    PresetFixture()
    {
        mc.root = root.get();
        scripting.interfaceProcessor = root.get();
        // 0.25 is the starting value that later tests look for in saved files and after an undo.
        scripting.controls = controlsWithValue (0.25);
    }

    ~PresetFixture() override
    {
        // The chain was built with a pointer to the controller, so it goes while the controller is
        // alive. The controller's own pointer is then cleared, so that its teardown does not find
        // a deleted chain there.
        root.reset();
        mc.root = nullptr;
    }

    // Builds a new tree in each call. A ValueTree is a shared handle, so handing out one tree
    // twice would let a change for one preset show up in another.
    static juce::ValueTree controlsWithValue (double v)
    {
        juce::ValueTree content ("Content");
        juce::ValueTree control ("Control");
        control.setProperty ("type", "ScriptSlider", nullptr).setProperty ("id", "Knob", nullptr).setProperty ("value", v, nullptr);
        content.addChild (control, -1, nullptr);
        return content;
    }

    static juce::File presetFolder()
    {
        auto f = ProductInfo::getUserPresetDirectory();
        f.createDirectory();
        return f;
    }

    // Returns false when there is no interface script, when the user cancels and when the write
    // fails. An existing target brings up a question, so tests that overwrite script an answer
    // first.
    bool save (const juce::File& target) { return UserPresetHelpers::saveUserPreset (&mc, target, juce::sendNotification); }
};

// Joins the tag names of the direct children in file order, so that one string comparison checks
// both which children exist and how they are ordered.
juce::String childTypes (const juce::XmlElement& xml)
{
    juce::StringArray types;

    for (auto* c : xml.getChildIterator())
        types.add (c->getTagName());

    return types.joinIntoString (",");
}
} // namespace

TEST_F (PresetFixture, FileIsUtf8XmlWithHeaderCrLfAndChildrenInOrder)
{
    const auto file = presetFolder().getChildFile ("Format.preset");
    ASSERT_TRUE (save (file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n<Preset")) << text;
    // With the CR LF pairs taken out, a line feed that is left over had no carriage return before
    // it.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line ends with CR LF";

    VELMORA_REQUIRE_PROGRAM (xmllint, "xmllint", "libxml2-utils");
    juce::String output;
    // A second parser reads the file, so the format does not rest on JUCE reading back its own
    // output. With --noout, xmllint prints just its errors, and exit code 0 means well-formed.
    EXPECT_EQ (runProgram ({ xmllint, "--noout", file.getFullPathName() }, output), 0) << output;

    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Preset");
    EXPECT_EQ (xml->getStringAttribute ("Version"), "1.5.0");
    EXPECT_EQ (childTypes (*xml), "Content,MidiAutomation,MPEData") << "no Modules child when none is registered";
    EXPECT_EQ (xml->getChildByName ("Content")->getStringAttribute ("Processor"), "Master Chain");
    // 0.25 has an exact binary form, so the comparison needs no tolerance after the trip through
    // text.
    EXPECT_EQ (xml->getChildByName ("Content")->getChildByName ("Control")->getDoubleAttribute ("value"), 0.25);
}

TEST_F (PresetFixture, WithoutAnInterfaceScriptNothingIsWritten)
{
    scripting.interfaceProcessor = nullptr;
    const auto file = presetFolder().getChildFile ("None.preset");
    EXPECT_FALSE (save (file));
    EXPECT_FALSE (file.exists());
}

TEST_F (PresetFixture, OverwriteAsksKeepsNotesAndTagsAndCancelKeepsTheOldBytes)
{
    const auto file = presetFolder().getChildFile ("Soft.preset");
    ScriptedUserInteraction user;

    ASSERT_TRUE (save (file));
    // The ampersand and the quotes must be escaped in XML, so they show whether the note survives
    // being written, read and written again by the later save.
    ASSERT_TRUE (PresetFileHelpers::writeNoteToPresetFile (file, "Warm & \"round\""));
    ASSERT_TRUE (PresetFileHelpers::writeTagsToPresetFile (file, { "Pad", "Dark" }));

    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    // The new value makes the outcomes distinguishable: a file with 0.25 was kept, one with 0.75
    // was overwritten.
    scripting.controls = controlsWithValue (0.75);
    user.thenCancel();
    EXPECT_FALSE (save (file));

    juce::MemoryBlock afterCancel;
    ASSERT_TRUE (file.loadFileAsData (afterCancel));
    EXPECT_EQ (afterCancel, before) << "Cancel keeps the old file byte-identical";
    // The first save found no file and asked nothing, so the cancelled one accounts for the single
    // request.
    ASSERT_EQ (user.requests.size(), 1u);
    EXPECT_EQ (user.requests[0].title, "Confirm overwrite");
    EXPECT_EQ (user.requests[0].iconKind, 2);

    user.thenOk();
    EXPECT_TRUE (save (file));
    // Note and tags are not part of the engine state. They exist in the old file alone, so the
    // save must carry them over into the new one.
    EXPECT_EQ (PresetFileHelpers::getNoteFromXml (file), "Warm & \"round\"");
    EXPECT_EQ (PresetFileHelpers::getTagsFromPresetFile (file), juce::StringArray ({ "Pad", "Dark" }));
    EXPECT_EQ (juce::parseXML (file)->getChildByName ("Content")->getChildByName ("Control")->getDoubleAttribute ("value"), 0.75);
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (PresetFixture, AFailedWriteKeepsTheOldFileAndIsReported)
{
    const auto file = presetFolder().getChildFile ("Soft.preset");
    ASSERT_TRUE (file.replaceWithText ("old preset"));

    // Starts as true, so that the false checked below can come from the save and nowhere else.
    bool saved = true;
    {
        ScriptedUserInteraction user;
        user.thenOk();
        {
            // Every write of the new file fails.
            const velmora::test::ScopedFileSizeLimit limit (16);
            // The inner block ends the limit right after this call, so the checks that follow run
            // without it.
            saved = save (file);
        }

        // The first request is the overwrite question, answered with OK; the second reports the
        // failure.
        ASSERT_EQ (user.requests.size(), 2u);
        EXPECT_EQ (user.requests[1].title, "Preset not saved");
    }

    EXPECT_FALSE (saved);
    EXPECT_EQ (file.loadFileAsString(), "old preset");

    juce::Array<juce::File> leftovers;
    // The pattern takes in files of all names, so a temporary file left beside the preset would
    // make the count 2.
    presetFolder().findChildFiles (leftovers, juce::File::findFiles, false, "*");
    EXPECT_EQ (leftovers.size(), 1) << "the temporary file is gone";
}

TEST_F (PresetFixture, RegisteredModulesAndMacrosDecideTheOptionalChildren)
{
    auto& handler = mc.getUserPresetHandler();
    handler.addModuleStateToUserPreset ("Missing");

    // Builds the tree without writing a file, which lets the test look at the children directly.
    auto preset = UserPresetHelpers::buildPresetTree (&mc);
    EXPECT_FALSE (preset.getChildWithName ("Modules").isValid()) << "a registered id without a module adds nothing";
    EXPECT_FALSE (preset.getChildWithName ("macro_controls").isValid()) << "front-end macros are off";

    handler.addModuleStateToUserPreset ("Master Chain");
    mc.getMacroManager().setMacroChain (root.get());
    mc.getMacroManager().setEnableMacroOnFrontend (true);
    preset = UserPresetHelpers::buildPresetTree (&mc);

    juce::StringArray types;

    for (const auto& c : preset)
        types.add (c.getType().toString());

    // The optional children have fixed places: Modules comes right after Content, and
    // macro_controls at the end.
    EXPECT_EQ (types.joinIntoString (","), "Content,Modules,MidiAutomation,MPEData,macro_controls");
    // Two ids are registered by now, but "Missing" still adds nothing, so just the master chain is
    // stored.
    EXPECT_EQ (preset.getChildWithName ("Modules").getNumChildren(), 1);
    EXPECT_FALSE (preset.getChildWithName ("Modules").getChild (0).getChildWithName ("EditorStates").isValid());
}

//==============================================================================
TEST_F (PresetFixture, StepPresetMovesThroughTheSortedList)
{
    auto& handler = mc.getUserPresetHandler();
    const auto folder = presetFolder();
    // B lies in a sub-folder, so the steps must cross folders and sort by path rather than by file
    // name within one folder.
    const auto a = folder.getChildFile ("A.preset"), b = folder.getChildFile ("Bank/B.preset"), c = folder.getChildFile ("C.preset");

    for (auto f : { a, b, c })
    {
        f.getParentDirectory().createDirectory();
        ASSERT_TRUE (save (f));
    }

    // Files a list never shows.
    ASSERT_TRUE (folder.getChildFile (".Hidden.preset").replaceWithText ("<Preset/>"));
    ASSERT_TRUE (folder.getChildFile ("Notes.txt").replaceWithText ("x"));

    struct Case
    {
        juce::File current;
        bool next;
        juce::File expected;
    };

    const Case cases[] = {
        { a, false, c }, // previous from index 0 → last
        { c, true, a },  // next on the last → first
        { a, true, b },  // sorted by full path: "A", "Bank/B", "C"
        { b, false, a },
        { juce::File(), true, a }, // no current file → first
        { juce::File(), false, a },
    };

    for (const auto& t : cases)
    {
        // Sets the start anew for each case, so that no case depends on where the one before it
        // ended.
        handler.setCurrentlyLoadedFile (t.current);
        handler.stepPreset (t.next);
        EXPECT_EQ (handler.getCurrentlyLoadedFile(), t.expected) << t.current.getFullPathName() << (t.next ? " next" : " previous");
    }

    // Staying in the folder: "Bank" holds one file, so nothing moves.
    handler.setCurrentlyLoadedFile (b);
    // The second argument keeps the step inside the current file's folder. Without it, next from
    // "Bank/B" would give "C".
    handler.stepPreset (true, true);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), b);
}

TEST_F (PresetFixture, StepPresetWithOneFileDoesNothing)
{
    auto& handler = mc.getUserPresetHandler();
    const auto only = presetFolder().getChildFile ("Only.preset");
    ASSERT_TRUE (save (only));

    for (bool next : { true, false })
    {
        handler.setCurrentlyLoadedFile (only);
        // With one file in the list, a step wraps round to the file it started from. The current
        // file would look right even after a needless reload, so the restore counter is cleared
        // and checked as well.
        scripting.restores = 0;
        handler.stepPreset (next);
        EXPECT_EQ (handler.getCurrentlyLoadedFile(), only);
        // A load would arrive later, so it gets 50 ms to show up before the counter is read.
        pumpFor (50);
        EXPECT_EQ (scripting.restores.load(), 0) << "nothing is loaded";
    }
}

TEST_F (PresetFixture, AnUnparsablePresetLoadsNothingButStepPresetStillMoves)
{
    auto& handler = mc.getUserPresetHandler();
    const auto good = presetFolder().getChildFile ("A.preset");
    const auto broken = presetFolder().getChildFile ("B.preset");
    ASSERT_TRUE (save (good));
    // Neither element is closed, so the file fails to parse as a whole.
    ASSERT_TRUE (broken.replaceWithText ("<Preset><Content Processor=\"Interface\">"));

    handler.setCurrentlyLoadedFile (good);
    handler.stepPreset (true);
    pumpFor (50);

    // The step makes the broken file current even though nothing is loaded from it, so a further
    // step moves on from there instead of meeting the same file again.
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), broken);
    EXPECT_EQ (scripting.restores.load(), 0) << "the current state stays";
}

TEST_F (PresetFixture, LoadedControlsComeBackFromTheFile)
{
    auto& handler = mc.getUserPresetHandler();
    const auto file = presetFolder().getChildFile ("A.preset");
    // The flag is on while saving and switched off before loading, so finding it on at the end
    // proves that it came from the file.
    automation.mpeEnabled = true;
    ASSERT_TRUE (save (file));
    handler.setCurrentlyLoadedFile ({});

    scripting.controls = controlsWithValue (0.9);
    automation.mpeEnabled = false;
    handler.loadUserPresetFromFile (file);

    ASSERT_TRUE (pumpUntil ([&] { return scripting.restores.load() == 1; }));
    // The save adds the Processor property to the content, so the expected tree needs it too. The
    // control is back at the saved 0.25, not at the 0.9 set afterwards.
    EXPECT_TRUE (scripting.controls.isEquivalentTo (PresetFixture::controlsWithValue (0.25).setProperty ("Processor", "Master Chain", nullptr)));
    EXPECT_TRUE (automation.mpeEnabled);
    EXPECT_EQ (handler.getCurrentlyLoadedFile(), juce::File()) << "loading a file alone does not make it current";
}

//==============================================================================
TEST_F (PresetFixture, UndoableLoadsCombineAndKeepTheFirstStateBefore)
{
    auto& handler = mc.getUserPresetHandler();
    handler.setUseUndoForPresetLoading (true);

    // Makes a preset with nothing but the content. Its Processor property names the master chain,
    // which ties the values to the processor they are restored to.
    auto presetWith = [] (double v) {
        juce::ValueTree p ("Preset");
        p.addChild (PresetFixture::controlsWithValue (v).setProperty ("Processor", "Master Chain", nullptr), -1, nullptr);
        return p;
    };

    auto* undo = mc.getControlUndoManager();
    // Both loads fall into this one transaction, which is what allows the undo manager to combine
    // them.
    undo->beginNewTransaction();
    handler.loadUserPreset (presetWith (0.5), true);
    ASSERT_TRUE (pumpUntil ([&] { return scripting.restores.load() == 1; }));
    handler.loadUserPreset (presetWith (0.6), true);
    // The second load starts after the first has been restored, when the controls stand at 0.5.
    // The undo below must still lead to 0.25, so the combined step has to keep the first load's
    // state before.
    ASSERT_TRUE (pumpUntil ([&] { return scripting.restores.load() == 2; }));
    EXPECT_EQ ((double) scripting.controls.getChild (0).getProperty ("value"), 0.6);

    ASSERT_TRUE (undo->undo());
    ASSERT_TRUE (pumpUntil ([&] { return scripting.restores.load() == 3; }));
    EXPECT_EQ ((double) scripting.controls.getChild (0).getProperty ("value"), 0.25) << "one undo step back to before the first load";
    EXPECT_FALSE (undo->canUndo());

    MainController::UserPresetHandler::UndoableUserPresetLoad first (&mc, presetWith (0.1)), second (&mc, presetWith (0.2), presetWith (0.3));
    // The combined action is a new object that belongs to the caller, so the unique_ptr deletes
    // it.
    std::unique_ptr<juce::UndoableAction> combined (first.createCoalescedAction (&second));
    auto* load = dynamic_cast<MainController::UserPresetHandler::UndoableUserPresetLoad*> (combined.get());
    ASSERT_NE (load, nullptr);
    EXPECT_TRUE (load->getPresetToLoad().isEquivalentTo (presetWith (0.2)));
    // The combined action takes its target from the second load (0.2) and its way back from the
    // first; the second load's own state before (0.3) is dropped.
    EXPECT_TRUE (load->getStateBefore().isEquivalentTo (first.getStateBefore()));
}

TEST_F (PresetFixture, LoadsRunOnTheLoadingThreadAndTheLastPendingTreeWins)
{
    auto& ksh = mc.getKillStateHandler();
    ksh.handleKillState(); // first block: the engine runs, so the restore must wait for the loading thread
    // Neither load is carried out until this ticket is given back and further blocks run, so both
    // trees are handed in before the first restore.
    const auto ticket = ksh.requestNewTicket();

    struct Listener : public MainController::UserPresetHandler::Listener
    {
        void onPresetLoaded (const juce::File&) override
        {
            // Once a call comes from another thread the flag stays false. It is set before the
            // counter rises, so after two counted calls it speaks for both.
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            ++calls;
        }
        bool onMessageThread = true;
        std::atomic<int> calls { 0 };
    } listener;

    mc.getUserPresetHandler().addListener (&listener);

    for (double v : { 0.5, 0.6 })
    {
        juce::ValueTree p ("Preset");
        p.addChild (controlsWithValue (v).setProperty ("Processor", "Master Chain", nullptr), -1, nullptr);
        mc.getUserPresetHandler().loadUserPreset (p);
    }

    // Sleeps instead of pumping, and runs no engine block. The loading thread has time to start,
    // but must not restore yet.
    juce::Thread::sleep (50);
    EXPECT_EQ (scripting.restores.load(), 0) << "waits while the engine is not suspended";

    ksh.invalidateTicket (ticket);

    // The engine's blocks go on until the restore jobs are done.
    ASSERT_TRUE (pumpUntil ([&] {
        ksh.handleKillState();
        return listener.calls.load() >= 2;
    }));

    EXPECT_EQ (scripting.restoreThreadName, "Sample Loading Thread");
    EXPECT_EQ ((double) scripting.controls.getChild (0).getProperty ("value"), 0.6) << "both jobs restore the last pending tree";
    EXPECT_TRUE (listener.onMessageThread);
    // The listener is a local and is destroyed before the fixture's controller, so it is taken off
    // the list here.
    mc.getUserPresetHandler().removeListener (&listener);
}

//==============================================================================
TEST (PresetFiles, FactoryTreeSkipsFoldersWithoutAName)
{
    ScopedTemporaryFolder folder;

    // Makes one entry of a factory tree. A file entry carries the preset as its child, and its
    // name has no extension: "Soft" becomes "Soft.preset" on disk.
    auto node = [] (const char* name, bool isDirectory) {
        juce::ValueTree v ("PresetFile");
        v.setProperty ("FileName", name, nullptr).setProperty ("isDirectory", isDirectory, nullptr);

        if (! isDirectory)
            v.addChild (juce::ValueTree ("Preset").setProperty ("Version", "1.5.0", nullptr), -1, nullptr);

        return v;
    };

    juce::ValueTree root ("UserPresets");
    auto bank = node ("Bank", true);
    bank.addChild (node ("Soft", false), -1, nullptr);
    auto unnamed = node ("", true);
    unnamed.addChild (node ("Lost", false), -1, nullptr);
    root.addChild (bank, -1, nullptr);
    root.addChild (unnamed, -1, nullptr);
    root.addChild (node ("Top", false), -1, nullptr);

    // A skipped folder does not count as a failure: the result is still true.
    EXPECT_TRUE (UserPresetHelpers::writePresetTreeToFolder (root, folder.getFolder()));

    juce::Array<juce::File> written;
    folder.getFolder().findChildFiles (written, juce::File::findFiles, true, "*");
    // Sub-folders are searched too. Soft and Top make 2, so "Lost" was skipped along with its
    // folder, while the entry that follows it was still written.
    EXPECT_EQ (written.size(), 2);
    EXPECT_TRUE (folder.getFolder().getChildFile ("Bank/Soft.preset").existsAsFile());
    EXPECT_TRUE (folder.getFolder().getChildFile ("Top.preset").existsAsFile());
}

TEST (PresetFiles, TagsAndNotesOfBrokenOrForeignFiles)
{
    ScopedTemporaryFolder folder;
    const auto broken = folder.getChildFile ("Broken.preset");
    // The tag is never closed, so the parse fails and the tags are not read, although they stand
    // in the text.
    ASSERT_TRUE (broken.replaceWithText ("<Preset Tags=\"A;B\""));

    EXPECT_TRUE (PresetFileHelpers::getTagsFromPresetFile (broken).isEmpty());
    EXPECT_EQ (PresetFileHelpers::getNoteFromXml (broken), "");
    // Adding a note means reading the preset first, so a file that cannot be parsed is refused
    // rather than replaced.
    EXPECT_FALSE (PresetFileHelpers::writeNoteToPresetFile (broken, "x"));
    EXPECT_EQ (broken.loadFileAsString(), "<Preset Tags=\"A;B\"") << "an unreadable file is left alone";

    const auto tagged = folder.getChildFile ("Tagged.preset");
    ASSERT_TRUE (tagged.replaceWithText ("<Preset Tags=\"Pad;;Dark;\"><Content Tags=\"Other\"/></Preset>"));
    // Empty parts between and after the semicolons are dropped, and the Tags attribute of the
    // child element is not taken for the preset's own.
    EXPECT_EQ (PresetFileHelpers::getTagsFromPresetFile (tagged), juce::StringArray ({ "Pad", "Dark" }));
}

TEST_F (PresetFixture, TagCacheIsSharedAndReadsEveryVisiblePreset)
{
    const auto folder = presetFolder();
    ASSERT_TRUE (folder.getChildFile ("A.preset").replaceWithText ("<Preset Tags=\"Pad;Dark\"/>"));
    ASSERT_TRUE (folder.getChildFile (".B.preset").replaceWithText ("<Preset Tags=\"Hidden\"/>"));

    TestMainController other;
    auto& cache = mc.getUserPresetHandler().getTagCache();
    EXPECT_EQ (&cache, &other.getUserPresetHandler().getTagCache()) << "one database per process";

    // The cache is shared by the whole process and may hold what another controller left there.
    // The test therefore sets the root and marks the cache dirty before it rebuilds.
    cache.root = folder;
    cache.dirty = true;
    cache.rebuild();

    EXPECT_FALSE (cache.dirty);
    // The folder holds two presets, but the one whose name starts with a dot is left out.
    ASSERT_EQ (cache.entries.size(), 1);
    const auto* entry = cache.getEntry (folder.getChildFile ("A.preset"));
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->tags, juce::Array<juce::Identifier> ({ "Pad", "Dark" }));
}

//==============================================================================
namespace
{
// Answers the service's questions from plain fields. A test can so change what is in use (stored
// by a save), what is loaded and whether expansions are on (both read when a list is filtered).
struct FakeExpansionService : public ExpansionService
{
    bool areExpansionsEnabled() const noexcept override { return enabled; }
    juce::StringArray getNamesOfExpansionsInUse() const override { return inUse; }
    bool isExpansionLoaded (const juce::String& name) const override { return loaded.contains (name); }

    bool enabled = true;
    juce::StringArray inUse, loaded;
};
} // namespace

TEST_F (PresetFixture, PresetsNeedingMissingExpansionsAreSkippedWhileExpansionsAreOn)
{
    auto& expansions = mc.installService (std::make_unique<FakeExpansionService>());
    expansions.inUse = { "Strings", "Brass" };
    expansions.loaded = { "Strings", "Brass" };

    const auto a = presetFolder().getChildFile ("A.preset"), b = presetFolder().getChildFile ("B.preset");
    ASSERT_TRUE (save (a));
    // A semicolon follows each name, the last one included.
    EXPECT_EQ (juce::parseXML (a)->getStringAttribute ("RequiredExpansions"), "Strings;Brass;");

    expansions.inUse = {};
    ASSERT_TRUE (save (b));
    EXPECT_FALSE (juce::parseXML (b)->hasAttribute ("RequiredExpansions")) << "none in use";

    for (bool enabled : { true, false })
    {
        expansions.enabled = enabled;
        expansions.loaded = { "Strings" };
        // The list is filtered in place, so each pass reads the folder again.
        auto list = PresetFileHelpers::findPresetFiles (presetFolder(), true);
        PresetFileHelpers::stripHiddenAndUnavailablePresets (mc, list);
        // A needs Strings and Brass, and one missing expansion is enough to drop it. With
        // expansions off its requirement is not applied and A stays; B names none and stays in
        // both passes.
        EXPECT_EQ (list.contains (a), ! enabled) << "\"Brass\" is not loaded";
        EXPECT_TRUE (list.contains (b));
    }
}
