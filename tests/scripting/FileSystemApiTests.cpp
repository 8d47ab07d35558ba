/*
 * Checks the scripting FileSystem object and the file objects it hands out against real files
 * below a temporary home folder. Two routes reach the code under test: script expressions run in
 * the fixture's engine, and direct C++ calls on a ScriptFile built on the stack with a null
 * processor, which need no compiled script. Work that is posted to another thread, such as browse,
 * show and saving a preset, has to be pumped or dispatched before its result is checked. od and
 * python3 judge the bytes on disk, so reading and writing are not merely tested against each
 * other.
 */
#include "ApiMethodCall.h"
#include "ProbedScriptProcessor.h"
#include "core/controller/UserPresetHandler.h"
#include "core/midi/MidiProcessorChain.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "support/AudioFixtures.h"
#include "support/ExternalTools.h"
#include "support/FailingRename.h"
#include "support/FileSizeLimit.h"
#include "support/NonRegularFiles.h"
#include "support/ScriptedUserInteraction.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include <unistd.h>

using namespace velmora::test;
using namespace tovel;
using tovel::ScriptingObjects::ScriptFile;

namespace
{
/** A script MIDI processor in a root chain below a scratch HOME; the FileSystem object is
    reached through the script. */
struct FileSystemApi : public ::testing::Test
{
    // The order counts: the controller gets its root and the root is prepared before the script
    // exists, and the script has its owner synth before the chain's handler takes it. The fixture
    // keeps a raw pointer and never deletes the script itself.
    FileSystemApi()
    {
        mc.root = &root;
        root.prepareToPlay (44100.0, 512);
        script = new ProbedScriptProcessor (&mc, "Script");
        script->setOwnerSynth (&root);
        root.getMidiProcessorChain()->getHandler()->add (script, nullptr);
        script->prepareToPlay (44100.0, 512);
    }

    // Hands the result back instead of asserting, so that a test can stop itself with ASSERT_TRUE;
    // an ASSERT in a helper would leave only the helper.
    juce::Result compile (const juce::String& onInitCode)
    {
        script->setCode (onInit, onInitCode);
        return compileAndWait (*script).r;
    }

    // Runs the expression in the engine that compile() filled, so names declared in onInit, such
    // as f or picked, can be used in it. A script error marks the test as failed and yields a void
    // value; a following isVoid() check then passes, but the test as a whole still fails.
    juce::var evaluate (const juce::String& expression)
    {
        // Held for the whole evaluation, including the catch, so that nothing else that takes the
        // script lock runs in between.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);

        try
        {
            return script->getScriptEngine()->evaluate (expression);
        }
        catch (const juce::String& error)
        {
            ADD_FAILURE() << expression << ": " << error;
            return {};
        }
    }

    /** A File object for the path, as a script gets one. */
    juce::var fileVar (const juce::File& f) { return juce::var (new ScriptFile (script, f)); }

    // A value that holds no File gives a text that equals no full path, so a comparison fails with
    // a readable message instead of a null access.
    static juce::String pathOf (const juce::var& fileObject)
    {
        const auto* f = ScriptFile::getFileOf (fileObject);
        return f != nullptr ? f->getFullPathName() : juce::String ("<no File>");
    }

    /** A script expression for the File of the path. */
    static juce::String fileExpression (const juce::File& f)
    {
        // The script rebuilds the path from the home folder: Elsewhere/Mine.preset becomes
        // getChildFile("Elsewhere/Mine.preset") on UserHome. The path goes into the string literal
        // unescaped, so it must hold no quote or backslash.
        return "FileSystem.getFolder(FileSystem.UserHome).getChildFile(\"" + f.getRelativePathFrom (juce::File::getSpecialLocation (juce::File::userHomeDirectory)) + "\")";
    }

    // Members are built in this order and destroyed in reverse. The scratch home must be in place
    // before the controller starts and must outlast it, and root takes the address of mc.
    ScopedTemporaryHome home;
    ControllerWithSettings mc;
    TestRootChain root { &mc };
    ProbedScriptProcessor* script = nullptr;
};

/** The bytes of the file as od prints them ("61 0d 0a 62"); skips without od. */
juce::String fsOdBytes (const juce::File& f)
{
    const auto od = findProgram ("od");

    // The placeholder equals no list of bytes, so a comparison with one fails and shows the
    // reason.
    if (od.isEmpty())
        return "<od missing>";

    juce::String output;
    // -An drops the offset column and -tx1 prints one hex pair per byte. od breaks the line after
    // 16 bytes, so the result is a single line only for files up to that size.
    runProgram ({ od, "-An", "-tx1", f.getFullPathName() }, output);
    return output.trim().replace ("  ", " ");
}

/** Makes a folder read-only for its lifetime: without write permission, and for root (who
    writes anywhere) immutable through chattr. */
class FsReadOnlyFolder
{
public:
    // Check isReadOnly() after construction: the protection may fail, for instance when chattr is
    // missing or the file system has no immutable flag.
    explicit FsReadOnlyFolder (const juce::File& f) : folder (f)
    {
        // Permission bits do not stop root, so a folder without write permission would still take
        // new files when the tests run as root.
        if (geteuid() != 0)
        {
            readOnly = folder.setReadOnly (true);
            return;
        }

        juce::String output;
        // Kept apart from readOnly because the destructor must undo the change by the means that
        // made it.
        immutable = runProgram ({ "chattr", "+i", folder.getFullPathName() }, output) == 0;
        readOnly = immutable;
    }

    // Must run before the temporary home is removed, since an immutable folder can be neither
    // emptied nor deleted. If chattr failed for root, the other branch runs and only restores the
    // write permission.
    ~FsReadOnlyFolder()
    {
        juce::String output;

        if (immutable)
            runProgram ({ "chattr", "-i", folder.getFullPathName() }, output);
        else
            folder.setReadOnly (false);
    }

    bool isReadOnly() const noexcept { return readOnly; }

private:
    juce::File folder;
    bool readOnly = false, immutable = false;
};

/** /usr/bin/python3 when it exists (the Debian modules live there), else python3 on PATH. */
juce::String fsDebianPython()
{
    if (juce::File ("/usr/bin/python3").existsAsFile())
        return "/usr/bin/python3";

    return findProgram ("python3");
}
} // namespace

TEST_F (FileSystemApi, ConstantsComeInTheirOrderAndFoldersExistOrAreVoid)
{
    ASSERT_TRUE (compile ("").wasOk());

    // The names are listed through a second API object made in C++, while the values below are
    // read by the script from its own.
    const ApiClass::Ptr api (new ScriptingApi::FileSystem (script));
    juce::Array<juce::Identifier> names;
    api->listConstantNames (names);
    const juce::StringArray expected { "Samples", "Expansions", "AudioFiles", "UserPresets", "AppData", "UserHome", "Documents", "Desktop", "Downloads" };
    ASSERT_EQ (names.size(), expected.size());

    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ (names[i].toString(), expected[i]);

    // A constant's number is not its place in the list above: Samples is listed first but is 2,
    // and AudioFiles is listed third but is 0.
    EXPECT_EQ (evaluate ("FileSystem.AudioFiles"), juce::var (0));
    EXPECT_EQ (evaluate ("FileSystem.Samples"), juce::var (2));
    EXPECT_EQ (evaluate ("FileSystem.Downloads"), juce::var (8));

    // Downloads only once it exists below the home folder.
    const auto downloads = home.getHome().getChildFile ("Downloads");
    // The void result below means something only if the scratch home starts without this folder.
    ASSERT_FALSE (downloads.exists());
    EXPECT_TRUE (evaluate ("FileSystem.getFolder(FileSystem.Downloads)").isVoid());
    ASSERT_TRUE (downloads.createDirectory());
    EXPECT_EQ (pathOf (evaluate ("FileSystem.getFolder(8)")), downloads.getFullPathName());
    EXPECT_EQ (evaluate ("FileSystem.getFolder(8).toString(FileSystem.getFolder(8).Filename)"), juce::var ("Downloads"));

    EXPECT_EQ (pathOf (evaluate ("FileSystem.getFolder(FileSystem.UserHome)")), home.getHome().getFullPathName());
    // 9 is one past Downloads, the highest number checked here, and -1 is below the lowest. These
    // and a text instead of a number give void without a script error, which evaluate() would
    // report as a failure.
    EXPECT_TRUE (evaluate ("FileSystem.getFolder(9)").isVoid());
    EXPECT_TRUE (evaluate ("FileSystem.getFolder(-1)").isVoid());
    EXPECT_TRUE (evaluate ("FileSystem.getFolder(\"Downloads\")").isVoid());

    // The search lists files and folders below a directory, and nothing for anything else.
    ASSERT_TRUE (downloads.getChildFile ("a.txt").replaceWithText ("a"));
    ASSERT_TRUE (downloads.getChildFile ("Sub/b.txt").create());
    // The .wav file lies beside a matching .txt, so the search below shows that the wildcard also
    // filters inside subfolders.
    ASSERT_TRUE (downloads.getChildFile ("Sub/c.wav").create());

    const auto found = evaluate ("FileSystem.findFiles(FileSystem.getFolder(8), \"*.txt\", true)");
    ASSERT_TRUE (found.isArray());
    juce::StringArray paths;

    for (const auto& f : *found.getArray())
        paths.add (pathOf (f));

    // The search promises no order here, so the paths are sorted. The sort respects case, which
    // puts the capital S of Sub/b.txt before a.txt.
    paths.sort (false);
    juce::StringArray expectedPaths;
    expectedPaths.add (downloads.getChildFile ("Sub/b.txt").getFullPathName());
    expectedPaths.add (downloads.getChildFile ("a.txt").getFullPathName());
    EXPECT_EQ (paths, expectedPaths);
    EXPECT_EQ (evaluate ("FileSystem.findFiles(FileSystem.getFolder(8), \"*\", false)").size(), 2) << "a.txt and the folder Sub";

    // A file, a missing path, a number and a plain text path. Each gives an empty array rather
    // than void, so a script can loop over the result without checking it first.
    for (const auto* notADirectory : { "FileSystem.getFolder(8).getChildFile(\"a.txt\")", "FileSystem.getFolder(8).getChildFile(\"none\")", "5", "\"/\"" })
    {
        const auto list = evaluate ("FileSystem.findFiles(" + juce::String (notADirectory) + ", \"*\", true)");
        ASSERT_TRUE (list.isArray()) << notADirectory;
        EXPECT_EQ (list.size(), 0) << notADirectory;
    }
}

// None of these paths is created on disk: toString and the path methods work on the path text
// alone.
TEST_F (FileSystemApi, ToStringGivesEachFormatOfThePath)
{
    const auto base = home.getHome();

    struct Case
    {
        const char* path;
        int format;
        const char* expected;
    };

    // The first case has its dot in the folder name, which must not be taken for an extension. 7
    // and -1 are no known formats and give an empty text.
    const Case cases[] = {
        { "a.b/c", 2, "" },
        { "a/c.txt", 2, ".txt" },
        { "a/c.txt", 3, "c.txt" },
        { "a/c.txt", 1, "c" },
        { "a/c.txt", 7, "" },
        { "a/c.txt", -1, "" },
    };

    for (const auto& c : cases)
    {
        ScriptFile f (nullptr, base.getChildFile (c.path));
        EXPECT_EQ (callMethod (f, "toString", { c.format }).toString(), c.expected) << c.path << " with " << c.format;
    }

    ScriptFile f (nullptr, base.getChildFile ("a/c.txt"));
    // Ties the bare 3 in the table to the constant that scripts use by name.
    EXPECT_EQ (f.getConstantValue (f.getConstantIndex ("Filename")), juce::var (3));
    EXPECT_EQ (callMethod (f, "toString", { 0 }).toString(), base.getChildFile ("a/c.txt").getFullPathName());
    EXPECT_EQ (f.getValueText(), base.getChildFile ("a/c.txt").getFullPathName());

    // Other files are new objects; this one keeps its path.
    EXPECT_EQ (pathOf (callMethod (f, "getParentDirectory")), base.getChildFile ("a").getFullPathName());
    // A child of c.txt is accepted although the name looks like a file, because nothing looks at
    // the disk.
    EXPECT_EQ (pathOf (callMethod (f, "getChildFile", { "d" })), base.getChildFile ("a/c.txt/d").getFullPathName());
    EXPECT_EQ (f.getFile(), base.getChildFile ("a/c.txt"));
}

TEST_F (FileSystemApi, TextIsWrittenWithCrLfAndNoMarkAndAFailedWriteKeepsTheOldContent)
{
    const auto folder = home.getHome().getChildFile ("Texts");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("t.txt");
    ScriptFile f (nullptr, target);

    EXPECT_EQ (callMethod (f, "writeString", { "a\nb" }), juce::var (true));
    // 61 and 62 are a and b, and 0d 0a is the line end that the single \n became. A UTF-8 byte
    // order mark would show as ef bb bf in front.
    EXPECT_EQ (fsOdBytes (target), "61 0d 0a 62");
    EXPECT_EQ (callMethod (f, "isFile"), juce::var (true));
    EXPECT_EQ (callMethod (f, "isDirectory"), juce::var (false));

    // A disk that takes only part of the text, and a rename that fails: the old text stays and
    // no temporary file is left beside it.
    const auto big = juce::String::repeatedString ("0123456789", 1000);
    {
        // The text is 10 * 1000 = 10000 bytes, so the write runs into the limit partway. The block
        // ends the limit before the file is read and written again.
        const ScopedFileSizeLimit limit (4096);
        EXPECT_EQ (callMethod (f, "writeString", { big }), juce::var (false));
    }
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb");
    {
        const ScopedRenameFailure failure (target.getFullPathName().toStdString());
        EXPECT_EQ (callMethod (f, "writeObject", { juce::JSON::parse ("{\"a\": 1}") }), juce::var (false));
        // Shows that the write really reached a rename onto the target; without this check, a
        // false for some other reason would pass as well.
        EXPECT_GE (failure.getNumRefused(), 1);
    }
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb");
    // The one file is t.txt itself; a leftover temporary file would make it two.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), 1);

    // A folder nobody may add a file to: the temporary file cannot be made.
    {
        // The inner block makes the folder writable again before the object is written below.
        const FsReadOnlyFolder readOnly (folder);
        ASSERT_TRUE (readOnly.isReadOnly()) << "cannot make a read-only folder here";
        EXPECT_EQ (callMethod (f, "writeString", { "new" }), juce::var (false));
    }
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb");

    // An object and back; the file is JSON that other tools read.
    const auto object = juce::JSON::parse ("{\"a\": [1, 2.5, \"x\"], \"b\": {\"c\": true}}");
    EXPECT_EQ (callMethod (f, "writeObject", { object }), juce::var (true));
    // Object values compare by identity, so the round trip is compared as one-line JSON text.
    EXPECT_EQ (juce::JSON::toString (callMethod (f, "loadAsObject"), true), juce::JSON::toString (object, true));

    if (const auto python = fsDebianPython(); python.isNotEmpty())
    {
        juce::String output;
        // json.tool exits with a code other than 0 when the text does not parse.
        EXPECT_EQ (runProgram ({ python, "-m", "json.tool", target.getFullPathName() }, output), 0) << output;
    }
    else
    {
        ADD_FAILURE() << "python3 is not installed";
    }

    // An object that holds itself has no JSON text: nothing is written.
    auto* cyclic = new juce::DynamicObject();
    // Holds a counted reference, which keeps the raw pointer valid for the calls below.
    const juce::var cyclicVar (cyclic);
    cyclic->setProperty ("self", cyclicVar);
    const auto before = target.loadFileAsString();
    EXPECT_EQ (callMethod (f, "writeObject", { cyclicVar }), juce::var (false));
    // The object owns a reference to itself, so without this its count would never reach zero and
    // it would leak.
    cyclic->removeProperty ("self");
    EXPECT_EQ (target.loadFileAsString(), before);
}

TEST_F (FileSystemApi, ValuesWithoutJsonTextWriteNothing)
{
    // Script objects and functions have no JSON form: written, the file would no longer load.
    ASSERT_TRUE (compile ("const var f = FileSystem.getFolder(FileSystem.UserHome).getChildFile(\"v.json\");\n"
                          "const var fn = function(x) { return x; };")
                     .wasOk());
    const auto target = home.getHome().getChildFile ("v.json");

    // Each script value sits inside an object or an array, so checking the outermost value alone
    // would not catch it.
    for (const auto* value : { "{\"a\": f}", "[1, fn]", "{\"t\": Engine.createTimerObject()}", "{\"m\": Engine.createMidiList()}" })
    {
        // Every round starts from a file that was written successfully, so a refused write that
        // still touched the file would show up in the comparison.
        ASSERT_EQ (evaluate ("f.writeObject({\"kept\": 1})"), juce::var (true));
        const auto before = target.loadFileAsString();

        EXPECT_EQ (evaluate ("f.writeObject(" + juce::String (value) + ")"), juce::var (false)) << value;
        EXPECT_EQ (evaluate ("f.writeEncryptedObject(" + juce::String (value) + ", \"key\")"), juce::var (false)) << value;
        EXPECT_EQ (target.loadFileAsString(), before) << value;
    }

    EXPECT_EQ (evaluate ("f.writeObject(5)"), juce::var (true)) << "a plain value keeps its text";
    EXPECT_EQ (target.loadFileAsString(), "5");
    EXPECT_EQ (evaluate ("f.writeObject([1, \"two\", {\"three\": [3.5, null]}])"), juce::var (true));
    // The null inside the array is proper JSON and survives, unlike the script values refused
    // above.
    EXPECT_EQ (juce::JSON::toString (evaluate ("f.loadAsObject()"), true), "[1, \"two\", {\"three\": [3.5, null]}]");
}

TEST_F (FileSystemApi, WhatCannotBeReadOrDeletedGivesTheNeutralValues)
{
    const auto folder = home.getHome().getChildFile ("Bad");
    ASSERT_TRUE (folder.getChildFile ("Sub/inner.txt").create());
    // Exists and can be read but does not parse, which separates bad content from a missing file.
    ASSERT_TRUE (folder.getChildFile ("text.txt").replaceWithText ("{ not json"));

    ScriptFile missing (nullptr, folder.getChildFile ("missing.txt"));
    ScriptFile dir (nullptr, folder.getChildFile ("Sub"));
    ScriptFile text (nullptr, folder.getChildFile ("text.txt"));

    // Loading text falls back to an empty string, while the two object loaders fall back to void,
    // so a script has to test them differently.
    EXPECT_EQ (callMethod (missing, "loadAsString"), juce::var (""));
    EXPECT_EQ (callMethod (dir, "loadAsString"), juce::var ("")) << "a folder is no readable file";
    EXPECT_TRUE (callMethod (missing, "loadAsObject").isVoid());
    EXPECT_TRUE (callMethod (text, "loadAsObject").isVoid());
    EXPECT_TRUE (callMethod (text, "loadEncryptedObject", { "key" }).isVoid());

    // False tells a script that there was nothing to delete.
    EXPECT_EQ (callMethod (missing, "deleteFileOrDirectory"), juce::var (false));
    EXPECT_EQ (callMethod (dir, "deleteFileOrDirectory"), juce::var (true));
    EXPECT_FALSE (folder.getChildFile ("Sub").exists()) << "deleted with everything in it";
    EXPECT_EQ (callMethod (text, "deleteFileOrDirectory"), juce::var (true));
    EXPECT_FALSE (folder.getChildFile ("text.txt").exists());

    // Nothing is written over a folder.
    ScriptFile self (nullptr, folder);
    // The path is an existing folder, so putting a file in its place must fail and leave the
    // folder there.
    EXPECT_EQ (callMethod (self, "writeString", { "x" }), juce::var (false));
    EXPECT_TRUE (folder.isDirectory());
}

#if ! JUCE_WINDOWS
// Opening a FIFO for reading waits until a writer appears, and some devices deliver data without
// end. The loads therefore have to turn such paths down before reading from them.
TEST_F (FileSystemApi, AFifoOrADeviceReadsAsAMissingFileWithoutBlocking)
{
    NonRegularFiles files;

    for (const auto& [name, path] : files.paths())
    {
        // The captures name their own copies because a plain capture of a structured binding is
        // not allowed before C++20. Copies also keep the lambda independent of the loop variables.
        files.expectReturns (name, [name = name, path = path] {
            ScriptFile f (nullptr, path);
            EXPECT_EQ (callMethod (f, "loadAsString"), juce::var ("")) << name;
            EXPECT_TRUE (callMethod (f, "loadAsObject").isVoid()) << name;
            EXPECT_TRUE (callMethod (f, "loadEncryptedObject", { "key" }).isVoid()) << name;
        });
    }
}
#endif

TEST_F (FileSystemApi, EncryptedObjectsAreBlowfishOfTheJsonTextAndNeedTheKey)
{
    const auto folder = home.getHome().getChildFile ("Secret");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("o.dat");
    ScriptFile f (nullptr, target);
    const auto object = juce::JSON::parse ("{\"a\": 1}");

    ASSERT_EQ (callMethod (f, "writeEncryptedObject", { object, "secret key" }), juce::var (true));
    const auto text = target.loadFileAsString();
    // The number before the dot counts the encrypted bytes: 8 characters of JSON, a zero byte and
    // 7 bytes of padding make 16.
    EXPECT_TRUE (text.startsWith ("16.")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";
    EXPECT_EQ (juce::JSON::toString (callMethod (f, "loadEncryptedObject", { "secret key" }), true), "{\"a\": 1}");
    // A wrong key gives void rather than garbage or a script error.
    EXPECT_TRUE (callMethod (f, "loadEncryptedObject", { "wrong key" }).isVoid());
    EXPECT_TRUE (callMethod (f, "loadEncryptedObject", { "" }).isVoid());

    // An independent Blowfish reads the JSON text, its zero byte and the padding.
    const auto script = getTestDataDirectory().getSiblingFile ("tools").getChildFile ("blowfish_object_check.py");
    const auto python = fsDebianPython();
    ASSERT_TRUE (python.isNotEmpty()) << "python3 is not installed";
    juce::String output;
    const int code = runProgram ({ python, script.getFullPathName(), target.getFullPathName(), "secret key" }, output);

    // Exit code 3 is treated as the checker being unable to run here. GTEST_SKIP returns from the
    // test, so the key length and empty key checks below do not run in that case.
    if (code == 3)
        GTEST_SKIP() << output;

    ASSERT_EQ (code, 0) << output;
    // The 8 JSON bytes in hex without gaps, the closing zero, then seven bytes of value 07: each
    // padding byte holds the length of the padding.
    EXPECT_EQ (output.trim(), juce::String::toHexString ("{\"a\": 1}", 8, 0) + "00" + "07070707070707");

    // Blowfish reads 72 key bytes: a longer key reads back with anything that shares them.
    const auto key72 = juce::String::repeatedString ("k", 72);
    // Written with an 80 character key. The reads below use another tail after the same 72
    // characters, and then those 72 alone.
    ASSERT_EQ (callMethod (f, "writeEncryptedObject", { object, key72 + "12345678" }), juce::var (true));
    EXPECT_EQ (juce::JSON::toString (callMethod (f, "loadEncryptedObject", { key72 + "abcdefgh" }), true), "{\"a\": 1}");
    EXPECT_EQ (juce::JSON::toString (callMethod (f, "loadEncryptedObject", { key72 }), true), "{\"a\": 1}");
    // Also 72 characters long but different in the last one, which shows that the 72nd byte still
    // counts.
    EXPECT_TRUE (callMethod (f, "loadEncryptedObject", { juce::String::repeatedString ("k", 71) + "j" }).isVoid());

    // An empty key would make the cipher read past it: refused, and nothing is written.
    const auto before = target.loadFileAsString();
    EXPECT_EQ (callMethod (f, "writeEncryptedObject", { object, "" }), juce::var (false));
    EXPECT_EQ (target.loadFileAsString(), before);
    // A new path shows that the refusal does not even leave an empty file behind.
    ScriptFile fresh (nullptr, folder.getChildFile ("fresh.dat"));
    EXPECT_EQ (callMethod (fresh, "writeEncryptedObject", { object, "" }), juce::var (false));
    EXPECT_FALSE (folder.getChildFile ("fresh.dat").exists());
}

TEST_F (FileSystemApi, HostileEncryptedTextsGiveVoid)
{
    const auto good = ScriptFile::encryptObject (juce::JSON::parse ("[1, 2]"), "key");
    // The text [1, 2] has 6 characters; with the zero byte and one byte of padding it fills a
    // single 8 byte block.
    ASSERT_TRUE (good.startsWith ("8.")) << good;
    EXPECT_EQ (juce::JSON::toString (ScriptFile::decryptObject (good, "key"), true), "[1, 2]");

    // Counts the characters cannot hold would make the toolkit allocate what the text claims.
    for (const auto* text : { "", ".", "0.", "-8.AAAA", "99999999999.AAAAAAAAAAA", "2147483647.AAAAAAAAAAAA", "8.A", "7.AAAAAAAAAA", "abc", "16" })
        EXPECT_TRUE (ScriptFile::decryptObject (text, "key").isVoid()) << text;

    // Three characters carry 18 bits, more than two bytes, so the rest can no longer supply the 8
    // bytes that the count claims.
    EXPECT_TRUE (ScriptFile::decryptObject (good.substring (0, good.length() - 3), "key").isVoid()) << "cut short";
}

TEST_F (FileSystemApi, BrowseCallsBackWithTheChosenFileOnTheScriptingThreadAndCancelCallsNothing)
{
    ScriptedUserInteraction user;
    const auto chosen = home.getHome().getChildFile ("chosen.txt");
    // The answers are used in order: the empty one cancels the first dialog, and the second dialog
    // gets the file.
    user.thenChoose ({}).thenChoose (chosen);

    ASSERT_TRUE (compile ("const var picked = function(f) { probe(f.toString(f.Filename)); };").wasOk());

    SimulatedEngineLoop audio { mc };
    // The first browse waits until the audio is reported as running, so both dialogs are asked for
    // in that state.
    ASSERT_TRUE (pumpUntil ([this] { return mc.getKillStateHandler().isAudioRunning(); }));

    EXPECT_TRUE (evaluate ("FileSystem.browse(FileSystem.UserHome, false, \"*.txt\", picked)").isUndefined());
    EXPECT_TRUE (user.requests.empty()) << "posted, not asked at once";
    // The first request must have arrived before the second browse is made, or the cancel might go
    // to the wrong dialog.
    ASSERT_TRUE (pumpUntil ([&user] { return user.requests.size() == 1; }));

    // Unlike the first call, this one gives the start folder as a File object and asks for a save
    // dialog.
    evaluate ("FileSystem.browse(FileSystem.getFolder(FileSystem.UserHome), true, \"*.txt\", picked)");
    ASSERT_TRUE (pumpUntil ([this] { return script->getProbes().size() == 1; }));
    EXPECT_EQ (script->getProbes(), juce::StringArray ({ "chosen.txt" })) << "the cancelled dialog called nothing";
    // The dialog is answered by way of the message thread, but the script function must run on the
    // scripting thread.
    EXPECT_EQ (script->getProbeThread(), mc.getScriptingService()->getScriptingThreadId());

    ASSERT_EQ (user.requests.size(), 2u);
    EXPECT_EQ (user.requests[0].title, "Open file");
    EXPECT_EQ (user.requests[1].title, "Save file");
    EXPECT_TRUE (user.allAnswersUsed());
}

TEST_F (FileSystemApi, ShowRevealsOnlyExistingPathsThroughTheUserInteraction)
{
    ScriptedUserInteraction user;
    // A name a shell would run a command from reaches the file manager as the file's own path.
    const auto odd = home.getHome().getChildFile ("a;touch pwned$(id)");
    ASSERT_TRUE (odd.replaceWithText ("x"));

    ScriptFile existing (nullptr, odd);
    ScriptFile missing (nullptr, home.getHome().getChildFile ("nothing here"));

    // Both calls return undefined, so a script cannot tell from the result whether the path
    // existed.
    EXPECT_TRUE (callMethod (existing, "show").isUndefined());
    EXPECT_TRUE (callMethod (missing, "show").isUndefined());
    EXPECT_TRUE (user.revealedFiles.isEmpty()) << "posted to the message thread";

    dispatchPendingMessages();
    // One dispatch covers both calls, so a single entry shows that the missing path was dropped.
    ASSERT_EQ (user.revealedFiles.size(), 1);
    EXPECT_EQ (user.revealedFiles[0], odd);
    EXPECT_FALSE (home.getHome().getChildFile ("pwned").exists());
}

TEST_F (FileSystemApi, SaveUserPresetToAFileMakesItTheCurrentPresetAndWritesIt)
{
    // The preset is saved from a script that has an interface, so this one is made into a front
    // interface first.
    ASSERT_TRUE (compile ("Content.makeFrontInterface(600, 400);").wasOk());
    const auto target = home.getHome().getChildFile ("Elsewhere/Mine.preset");
    // The test makes the parent folder itself and does not rely on the save to do so.
    ASSERT_TRUE (target.getParentDirectory().createDirectory());

    evaluate ("Engine.saveUserPreset(" + fileExpression (target) + ")");
    // The file is not expected to exist when evaluate() returns, so the messages are pumped until
    // it does.
    ASSERT_TRUE (pumpUntil ([&] { return target.existsAsFile(); }));
    EXPECT_EQ (mc.getUserPresetHandler().getCurrentlyLoadedFile(), target);
    EXPECT_GT (target.getSize(), 0);
}
