/*
 * Checks how scripts list, describe, switch and refresh expansions, using real expansion folders
 * below a scratch home directory. The fixture creates the folders and a script whose onInit
 * defines the handler "eh"; tests then evaluate expressions on it and compare them with the native
 * handler and the disk. Callbacks are seen only after the engine loop has been started and the
 * message queue pumped. Further tests cover a script object that outlives its expansion and a
 * refresh from a second thread.
 */
#include "ApiMethodCall.h"
#include "ProbedScriptProcessor.h"
#include "core/midi/MidiProcessorChain.h"
#include "resources/ExpansionHandler.h"
#include "scripting/api/ScriptExpansion.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
/** Two expansions ("Strings" with a sample map, "Brass") below a scratch HOME, and a script
    processor whose onInit makes an expansion handler "eh". */
struct ExpansionApi : public ::testing::Test
{
    // The checks in here use EXPECT because the fatal ASSERT macros cannot be used in a
    // constructor.
    ExpansionApi()
    {
        makeExpansionFolder ("Strings");
        makeExpansionFolder ("Brass");
        EXPECT_TRUE (handler().getExpansionFolder().getChildFile ("Strings/SampleMaps/Legato.xml").create());
        EXPECT_TRUE (handler().getExpansionFolder().getChildFile ("Strings/SampleMaps/Legato.xml").replaceWithText ("<samplemap ID=\"Legato\"/>"));
        handler().setExpansionType ("FilesOnly");

        mc.root = &root;
        root.prepareToPlay (44100.0, 512);
        script = new ProbedScriptProcessor (&mc, "Script");
        script->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->prepareToPlay (44100.0, 512);
    }

    ExpansionHandler& handler() { return mc.getExpansionHandler(); }

    // The name goes into both the folder and the info file. The Extra child gives the property
    // test a nested tree to read.
    void makeExpansionFolder (const juce::String& name)
    {
        const auto folder = handler().getExpansionFolder().getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (Expansion::getExpansionInfoFile (folder, 0).replaceWithText ("<ExpansionInfo Name=\"" + name + "\" Version=\"2.0\"><Extra Kind=\"a\"/></ExpansionInfo>"));
    }

    // The handler is created in the first line of each script, so the code passed in can use "eh"
    // straight away.
    juce::Result compile (const juce::String& onInitCode)
    {
        script->setCode (onInit, "const var eh = Engine.createExpansionHandler();\n" + onInitCode);
        return compileAndWait (*script).r;
    }

    juce::var evaluate (const juce::String& expression)
    {
        // Taken for the whole evaluation, because the last test evaluates from a thread of its
        // own.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
        return script->getScriptEngine()->evaluate (expression);
    }

    /** Runs the engine so that callbacks reach the scripting thread. */
    void startAudio()
    {
        audio = std::make_unique<SimulatedEngineLoop> (mc);
        // A failed ASSERT leaves just this helper; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().isAudioRunning(); }));
    }

    // The order of these members matters. The scratch home must be in place before the controller
    // is built and must outlast it, and the engine loop, declared last, is destroyed first, while
    // the root and the controller still exist.
    ScopedTemporaryHome home;
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor* script = nullptr;
    std::unique_ptr<SimulatedEngineLoop> audio;
};
} // namespace

TEST_F (ExpansionApi, ListsFindsAndDescribesTheExpansions)
{
    ASSERT_TRUE (compile ("").wasOk());
    ASSERT_EQ (handler().getNumExpansions(), 2);

    EXPECT_EQ (evaluate ("eh.getExpansionList().length"), juce::var (2));
    // "Strings" was created first, so getting "Brass" at index 0 shows that the list is sorted and
    // not in creation order.
    EXPECT_EQ (evaluate ("Engine.getExpansionList()[0].getProperties().Name"), juce::var ("Brass")) << "sorted by name";
    EXPECT_EQ (evaluate ("eh.FileBased"), juce::var (0));
    EXPECT_EQ (evaluate ("eh.Intermediate"), juce::var (1));

    EXPECT_TRUE (evaluate ("eh.getExpansion(\"Nope\")").isUndefined());
    EXPECT_TRUE (evaluate ("eh.getCurrentExpansion()").isUndefined());

    EXPECT_EQ (evaluate ("eh.getExpansion(\"Strings\").getWildcardReference(\"Samples/a.wav\")"), juce::var ("{EXP::Strings}Samples/a.wav"));
    EXPECT_EQ (evaluate ("eh.getExpansion(\"Strings\").getExpansionType()"), juce::var (0));

    const auto maps = evaluate ("eh.getExpansion(\"Strings\").getSampleMapList()");
    ASSERT_TRUE (maps.isArray());
    // Legato.xml is listed as a reference: the expansion's wildcard, then the file name without
    // its folder and extension.
    EXPECT_EQ (juce::JSON::toString (maps, true), "[\"{EXP::Strings}Legato\"]");
    EXPECT_EQ (evaluate ("eh.getExpansion(\"Brass\").getSampleMapList().length"), juce::var (0));
    EXPECT_EQ (evaluate ("eh.getExpansion(\"Brass\").getMidiFileList().length"), juce::var (0));

    const auto properties = evaluate ("eh.getExpansion(\"Strings\").getProperties()");
    EXPECT_EQ (properties["Name"], juce::var ("Strings"));
    EXPECT_EQ (properties["Version"], juce::var ("2.0"));
    EXPECT_EQ (properties["Extra"]["Kind"], juce::var ("a")) << "a child tree under its type name";

    const auto root = evaluate ("eh.getExpansion(\"Strings\").getRootFolder()");
    const auto* rootFile = ScriptingObjects::ScriptFile::getFileOf (root);
    // The lookup yields null for a value that is no script file, so this must hold before the
    // pointer is read.
    ASSERT_NE (rootFile, nullptr);
    EXPECT_EQ (*rootFile, handler().getExpansionFolder().getChildFile ("Strings"));

    // Switched off, the engine lists none.
    handler().setEnabled (false);
    EXPECT_EQ (evaluate ("eh.getExpansionList().length"), juce::var (0));
    EXPECT_EQ (evaluate ("Engine.getExpansionList().length"), juce::var (0));
    // Switched on again so that the handler is left as the fixture set it up.
    handler().setEnabled (true);
}

TEST_F (ExpansionApi, DataFilesStayInsideTheExpansionsSourceFolder)
{
    ASSERT_TRUE (compile ("const var strings = eh.getExpansion(\"Strings\");").wasOk());
    const auto sourceFolder = handler().getExpansionFromName ("Strings")->getFolderOfType (FileHandlerBase::AdditionalSourceCode);

    // The test does not create Sub itself: writing a data file makes the folders it needs.
    EXPECT_EQ (evaluate ("strings.writeDataFile(\"Sub/data.json\", {\"a\": [1, 2], \"b\": \"x\"})"), juce::var (true));
    EXPECT_TRUE (sourceFolder.getChildFile ("Sub/data.json").existsAsFile());
    EXPECT_EQ (juce::JSON::toString (evaluate ("strings.loadDataFile(\"Sub/data.json\")"), true), "{\"a\": [1, 2], \"b\": \"x\"}");
    EXPECT_TRUE (evaluate ("strings.loadDataFile(\"missing.json\")").isUndefined());

    ASSERT_TRUE (sourceFolder.getChildFile ("broken.json").replaceWithText ("{ no"));
    // A file with broken text reads just like a missing one.
    EXPECT_TRUE (evaluate ("strings.loadDataFile(\"broken.json\")").isUndefined());

    // A path that climbs out of the folder, or an absolute one, reads and writes nothing.
    const auto outside = home.getHome().getChildFile ("outside.json");
    ASSERT_TRUE (outside.replaceWithText ("{\"secret\": 1}"));

    // These cover plain climbing, climbing after entering a subfolder, an absolute path and the
    // home shortcut. "Sub/../../x.json" enters Sub, leaves it and climbs one further, so it names
    // the same place as "../x.json".
    const juce::String escapes[] = { "../../../outside.json", "../x.json", "Sub/../../x.json", outside.getFullPathName(), "~/outside.json" };

    for (const auto& path : escapes)
    {
        EXPECT_TRUE (evaluate ("strings.loadDataFile(\"" + path + "\")").isUndefined()) << path;
        EXPECT_EQ (evaluate ("strings.writeDataFile(\"" + path + "\", {\"b\": 2})"), juce::var (false)) << path;
    }

    // The outside file really exists and holds valid JSON, so the undefined results above come
    // from the path check and not from a failed read.
    EXPECT_EQ (outside.loadFileAsString(), "{\"secret\": 1}");
    EXPECT_FALSE (sourceFolder.getParentDirectory().getChildFile ("x.json").exists());

    // Inside the folder a ".." that stays inside is fine.
    EXPECT_EQ (evaluate ("strings.writeDataFile(\"Sub/../top.json\", [3])"), juce::var (true));
    EXPECT_TRUE (sourceFolder.getChildFile ("top.json").existsAsFile());
}

TEST_F (ExpansionApi, AnExpansionObjectOutlivesItsExpansion)
{
    const auto folder = home.getHome().getChildFile ("Loose");
    ASSERT_TRUE (folder.createDirectory());
    // Owned by the test and not by the handler, so that it can be destroyed while the script
    // object is still referenced.
    auto expansion = std::make_unique<Expansion> (&mc, folder);
    ASSERT_TRUE (expansion->initialise().wasOk());

    const ApiClass::Ptr ref (new ScriptExpansionReference (nullptr, expansion.get()));
    auto& object = static_cast<ScriptExpansionReference&> (*ref);
    EXPECT_TRUE (object.checkTargetValid());
    EXPECT_EQ (callMethod (*ref, "getWildcardReference", { "a" }), juce::var ("{EXP::Loose}a"));

    // Nothing tells the script object about this; it has to notice by itself that its target is
    // gone.
    expansion.reset();

    EXPECT_FALSE (object.checkTargetValid());
    EXPECT_TRUE (object.objectDeleted());

    for (const auto* method : { "getSampleMapList", "getImageList", "getAudioFileList", "getMidiFileList", "getProperties", "getRootFolder" })
        EXPECT_TRUE (callMethod (*ref, method).isUndefined()) << method;

    // Calls with a plain result type answer with a neutral value: -1, an empty text or false. None
    // of them may touch the destroyed expansion.
    EXPECT_EQ (callMethod (*ref, "getExpansionType"), juce::var (-1));
    EXPECT_EQ (callMethod (*ref, "getWildcardReference", { "Samples/a.wav" }), juce::var (""));
    EXPECT_TRUE (callMethod (*ref, "loadDataFile", { "a.json" }).isUndefined());
    EXPECT_EQ (callMethod (*ref, "writeDataFile", { "a.json", 1 }), juce::var (false));
}

TEST_F (ExpansionApi, SwitchingExpansionsCallsTheScriptBackOnTheScriptingThread)
{
    // The probe turns the callback's argument into a text: the expansion's name, or "none" when it
    // is undefined.
    ASSERT_TRUE (compile ("eh.setExpansionCallback(function(e) { probe(isDefined(e) ? e.getProperties().Name : \"none\"); });").wasOk());
    startAudio();

    // True means that the switch was accepted. The callback follows later on the scripting thread,
    // hence the wait.
    EXPECT_EQ (evaluate ("eh.setCurrentExpansion(\"Strings\")"), juce::var (true));
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 1; }));
    EXPECT_EQ (script->getProbes()[0], "Strings");
    EXPECT_EQ (evaluate ("eh.getCurrentExpansion().getProperties().Name"), juce::var ("Strings"));

    // An empty name clears the current one: the callback gets undefined.
    EXPECT_EQ (evaluate ("eh.setCurrentExpansion(\"\")"), juce::var (true));
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 2; }));
    EXPECT_EQ (script->getProbes()[1], "none");
    EXPECT_EQ (script->getProbeThread(), mc.getScriptingService()->getScriptingThreadId());
    EXPECT_TRUE (evaluate ("eh.getCurrentExpansion()").isUndefined());

    // An Expansion object switches through its name; other values change nothing.
    EXPECT_EQ (evaluate ("eh.setCurrentExpansion(eh.getExpansion(\"Brass\"))"), juce::var (true));
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 3; }));
    EXPECT_EQ (script->getProbes()[2], "Brass");
    EXPECT_EQ (evaluate ("eh.setCurrentExpansion(5)"), juce::var (false));
    EXPECT_EQ (handler().getCurrentExpansion(), handler().getExpansionFromName ("Brass"));
    // An unknown name is not ignored like the number above: the call returns false and also clears
    // the current expansion, which was "Brass" until then.
    EXPECT_EQ (evaluate ("eh.setCurrentExpansion(\"Nope\")"), juce::var (false));
    EXPECT_EQ (handler().getCurrentExpansion(), nullptr);
}

TEST_F (ExpansionApi, ErrorFunctionGetsMessagesAndANumberKeepsThePreviousOne)
{
    // A function passed straight in has no other owner: the handler keeps it.
    ASSERT_TRUE (compile ("eh.setErrorFunction(function(message, critical) {"
                          "  probe(message + \":\" + (critical ? \"true\" : \"false\"));"
                          "});")
                     .wasOk());
    startAudio();

    // A number is no function, so the function set in onInit stays in place and receives both
    // messages below.
    evaluate ("eh.setErrorFunction(5)");
    // A message set by the script arrives as not critical, while the native log call further down
    // passes its own flag through.
    evaluate ("eh.setErrorMessage(\"hello\")");
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 1; }));
    EXPECT_EQ (script->getProbes()[0], "hello:false");

    handler().sendLogMessage ("broken", true);
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 2; }));
    EXPECT_EQ (script->getProbes()[1], "broken:true");
    EXPECT_EQ (script->getProbeThread(), mc.getScriptingService()->getScriptingThreadId());
}

TEST_F (ExpansionApi, WrongArgumentsChangeNothing)
{
    ASSERT_TRUE (compile ("").wasOk());

    EXPECT_EQ (evaluate ("eh.installExpansionFromPackage(5)"), juce::var (false));
    EXPECT_EQ (evaluate ("eh.installExpansionFromPackage(\"/tmp/x.tr1\")"), juce::var (false));

    const auto before = handler().getAllowedExpansionTypes();
    evaluate ("eh.setAllowedExpansionTypes(5)");
    EXPECT_EQ (handler().getAllowedExpansionTypes(), before);
    // The bare text "0" is refused because it is no array, yet the same text inside an array is
    // accepted and converted to 0.
    evaluate ("eh.setAllowedExpansionTypes(\"0\")");
    EXPECT_EQ (handler().getAllowedExpansionTypes(), before);

    evaluate ("eh.setAllowedExpansionTypes([1, \"0\"])");
    EXPECT_EQ (handler().getAllowedExpansionTypes(), juce::Array<int> ({ 1, 0 }));

    // A folder added later is found by a refresh, once.
    makeExpansionFolder ("Choir");
    EXPECT_EQ (evaluate ("eh.refreshExpansions()"), juce::var (true));
    // The second refresh finds nothing new and answers false, and the list stays at three entries.
    EXPECT_EQ (evaluate ("eh.refreshExpansions()"), juce::var (false));
    EXPECT_EQ (evaluate ("eh.getExpansionList().length"), juce::var (3));

    // No error function has been set, so the message has no receiver and must simply be dropped.
    evaluate ("eh.setErrorMessage(\"nobody listens\")");
    // An object is not callable, so switching must still succeed without a callback to run.
    evaluate ("eh.setExpansionCallback({})");
    EXPECT_EQ (evaluate ("eh.setCurrentExpansion(\"Choir\")"), juce::var (true));
    dispatchPendingMessages();
}

TEST_F (ExpansionApi, AScriptRefreshingOffTheMessageThreadLeavesTheListToIt)
{
    ASSERT_TRUE (compile ("").wasOk());
    std::atomic<bool> done { false };
    // A plain int is enough: only the script thread writes it, and it is read after the join.
    int numFound = 0;

    // The script thread finds new folders, lists the expansions and sets the allowed types while
    // the interface walks the list on the message thread.
    std::thread scriptThread ([&] {
        for (int i = 0; i < 20; ++i)
        {
            makeExpansionFolder ("Added" + juce::String (i));
            numFound += evaluate ("eh.refreshExpansions()") == juce::var (true) ? 1 : 0;
            evaluate ("eh.getExpansionList().length");
            evaluate ("eh.setAllowedExpansionTypes([0, 1])");

            // The next folder waits for this scan: a scan still queued would load it too, and
            // its own refresh would rightly find nothing left to load.
            for (const auto until = juce::Time::getMillisecondCounter() + 5000; juce::Time::getMillisecondCounter() < until && (int) evaluate ("eh.getExpansionList().length") < 3 + i;)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        done = true;
    });

    // Adding up the name lengths makes the loop really read each expansion, so an entry destroyed
    // during the walk would be touched.
    size_t numNameBytes = 0;

    while (! done.load())
    {
        for (int i = 0; i < handler().getNumExpansions(); ++i)
            if (auto* e = handler().getExpansion (i))
                numNameBytes += e->getName().getNumBytesAsUTF8();

        // The script thread waits for the list to grow, to 3 entries in its first round, and that
        // growth depends on messages dispatched here. Without this call each round would wait out
        // its 5 seconds.
        dispatchPendingMessages();
    }

    scriptThread.join();
    EXPECT_GT (numNameBytes, 0u);
    EXPECT_EQ (numFound, 20) << "each refresh answers for the folder it will load";
    // The 2 expansions of the fixture and the 20 added ones make 22.
    ASSERT_TRUE (pumpUntil ([this] { return handler().getNumExpansions() == 22; }));
    EXPECT_EQ (evaluate ("eh.refreshExpansions()"), juce::var (false));
}
