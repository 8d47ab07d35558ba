/*
 * Checks how resource folders are named, located and redirected. A link file inside a folder can
 * point elsewhere; the tests go from reading and writing such files up to resolveFolders(), which
 * turns folders and links into the table that later lookups use. ScriptedUserInteraction stands in
 * for the dialogs: answers are queued before a call, in the order they will be asked for, and the
 * recorded requests are compared afterwards. Tests that use the plug-in's own folders create a
 * ScopedTemporaryHome first, so that these folders lie below it.
 */
#include "support/FileSizeLimit.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

#include "core/controller/SampleManager.h"
#include "resources/FrontendHandler.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace tovel;
using namespace velmora::test;

using FT = FileHandlerBase;

namespace
{
/** A handler whose folders lie below a test folder, resolving the given types. */
struct TestFileHandler : public FileHandlerBase
{
    // The base class is constructed before root and types are set, so nothing is resolved here; a
    // test calls resolveFolders() once the object is complete.
    TestFileHandler (MainController* mc, const juce::File& r, juce::Array<FolderType> t) : FileHandlerBase (mc), root (r), types (t) {}

    // Looks only in the resolved table, so it gives an empty File before resolveFolders() has run
    // and for a type that was not asked for.
    juce::File getFolderOfType (FolderType type) const override
    {
        for (const auto& e : getSubDirectories())
            if (e.type == type)
                return e.folder;

        return {};
    }

    juce::File getBaseFolder() const override { return root; }
    juce::Array<FolderType> getFolderTypesToResolve() const override { return types; }

    // Returns a reference into the table, which must not be kept across another resolveFolders(),
    // because that rebuilds the table.
    const FolderEntry& entry (FolderType type) const
    {
        for (const auto& e : getSubDirectories())
            if (e.type == type)
                return e;

        // Static, so that the returned reference stays valid. ADD_FAILURE() marks the test as
        // failed but lets it run on, so something has to be returned.
        static FolderEntry none { numFolderTypes, false, {} };
        ADD_FAILURE() << "no entry of type " << (int) type;
        return none;
    }

    juce::File root;
    // Decides which entries resolveFolders() makes, and in which order.
    juce::Array<FolderType> types;
};

// Takes the bytes as they are, so a stray line end in a link shows up in the comparison. A file
// that can't be read gives an empty string.
juce::String readAll (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b.toString();
}

// The dialogs are compared word for word, so a change of these texts in the handler has to be made
// here too.
const char* missingTitle = "Missing Sample Folder";
const char* missingMessage = "The sample relocation folder does not exist. Press OK to choose a new location or Cancel to ignore this.";
const char* chooserTitle = "Redirect sample folder to the following location";
} // namespace

TEST (FileHandler, FolderTypesNamesAndWildcards)
{
    // Shared by AudioFiles and Samples. Every extension is listed in lower and in upper case.
    const juce::String audio = "*.wav;*.aif;*.aiff;*.mulc;*.flac;*.WAV;*.AIF;*.AIFF;*.MULC;*.FLAC";

    const struct
    {
        // An int rather than the enum, so that the table can also hold 12 and -1. Values outside
        // the known types must give an empty name and the wildcard for any file.
        int type;
        const char* name;
        juce::String wildcard;
    } cases[] = {
        { 0, "AudioFiles/", audio },
        { 1, "Images/", "*.jpg;*.png;*.PNG;*.JPG" },
        { 2, "SampleMaps/", "*.xml" },
        { 3, "MidiFiles/", "*.mid;*.MID" },
        { 4, "UserPresets/", "*.preset" },
        { 5, "Samples/", audio },
        { 6, "Scripts/", "*.js" },
        { 7, "Binaries/", "*.*" },
        { 8, "Presets/", "*.tip" },
        { 9, "XmlPresetBackups/", "*.xml" },
        { 10, "AdditionalSourceCode/", "*.*" },
        { 11, "Documentation/", "*.*" },
        { 12, "", "*.*" },
        { -1, "", "*.*" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (FT::getFolderName ((FT::FolderType) c.type), c.name) << c.type;
        EXPECT_EQ (FT::getFileWildcard ((FT::FolderType) c.type), c.wildcard) << c.type;
    }

    // The link lies inside the folder it redirects. Neither has to exist for the name to be
    // formed.
    EXPECT_EQ (FT::getLinkFile (juce::File ("/x/y")), juce::File ("/x/y/LinkLinux"));
}

TEST (FileHandler, AbsolutePathReferences)
{
    // The placeholders in braces are not absolute. A drive letter counts only with a backslash, so
    // "C:/forward" does not, and "~" counts like a leading slash.
    const struct
    {
        const char* text;
        bool absolute;
    } cases[] = {
        { "{PROJECT_FOLDER}knob.png", false },
        { "{GLOBAL_SAMPLE_FOLDER}", false },
        { "C:\\Samples\\a.wav", true },
        { "/home/user/a.wav", true },
        { "~/Samples", true },
        { "Samples", false },
        { "Samples/a.wav", false },
        { "", false },
        { "C:/forward", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isAbsolutePathReference (c.text), c.absolute) << c.text;
}

TEST (FileHandler, PluginFoldersAndTheSampleLink)
{
    // Has to come before the first FrontendHandler call, which would otherwise work in the real
    // home folder.
    ScopedTemporaryHome home;

    const auto appData = FrontendHandler::getAppDataDirectory();
    EXPECT_TRUE (appData.isDirectory());
    EXPECT_TRUE (appData.getFullPathName().endsWith ("Quarnwell/Velmora"));
    EXPECT_TRUE (appData.isAChildOf (home.getConfigFolder()));

    // Asking for this folder also creates it, in contrast to the user presets below.
    EXPECT_EQ (FrontendHandler::getAudioFilesDirectory(), appData.getChildFile ("AudioFiles"));
    EXPECT_TRUE (appData.getChildFile ("AudioFiles").isDirectory());
    EXPECT_EQ (FrontendHandler::getUserPresetDirectory(), appData.getChildFile ("User Presets"));
    EXPECT_FALSE (FrontendHandler::getUserPresetDirectory().exists()) << "the start-up creates it";
    EXPECT_EQ (FrontendHandler::getSampleLinkFile(), appData.getChildFile ("LinkLinux"));

    TestMainController mc;
    auto& handler = mc.getSampleManager().getProjectHandler();
    EXPECT_EQ (handler.getBaseFolder(), appData);
    EXPECT_EQ (handler.getFolderTypesToResolve().size(), 12);
    EXPECT_EQ (handler.getFolderTypesToResolve().getFirst(), FT::AudioFiles);
    EXPECT_EQ (handler.getFolderTypesToResolve().getLast(), FT::Documentation);
    EXPECT_EQ (handler.getFolderOfType (FT::AudioFiles), appData.getChildFile ("AudioFiles"));
    EXPECT_EQ (handler.getFolderOfType (FT::UserPresets), appData.getChildFile ("User Presets"));
    // The plug-in has no image folder on disk, and the lookup says so with an empty File instead
    // of a made-up path.
    EXPECT_EQ (handler.getFolderOfType (FT::Images), juce::File());

    // No link: no sample folder.
    EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), juce::File());
    EXPECT_EQ (handler.getFolderOfType (FT::Samples), juce::File());

    // The link holds the path, nothing else.
    const auto samples = home.getHome().getChildFile ("My Samples/Strings");
    // Creates the folder together with its missing parent "My Samples", and writes the link.
    FrontendHandler::setSampleFolder (samples);
    EXPECT_TRUE (samples.isDirectory());
    EXPECT_EQ (readAll (FrontendHandler::getSampleLinkFile()), samples.getFullPathName());
    // The size in bytes rules out a byte-order mark or a terminator that comparing the text alone
    // could miss.
    EXPECT_EQ (FrontendHandler::getSampleLinkFile().getSize(), (juce::int64) samples.getFullPathName().getNumBytesAsUTF8());
    EXPECT_EQ (handler.getFolderOfType (FT::Samples), samples);

    // The handler reads the link once (a map asks for it per sample), until a folder is set.
    const auto other = home.getHome().getChildFile ("Other Samples");
    ASSERT_TRUE (other.createDirectory());
    // Changes the link behind the handler's back, so the next lookup shows whether the file is
    // read again.
    FrontendHandler::getSampleLinkFile().replaceWithText (other.getFullPathName());
    EXPECT_EQ (handler.getFolderOfType (FT::Samples), samples);
    // Setting a folder makes the handler drop what it remembers. This is the way to change the
    // folder while the plug-in runs.
    FrontendHandler::setSampleFolder (other);
    EXPECT_EQ (handler.getFolderOfType (FT::Samples), other);
    FrontendHandler::setSampleFolder (samples);
    EXPECT_EQ (handler.getFolderOfType (FT::Samples), samples);

    // A link to a folder that went away: the folder is made again.
    ASSERT_TRUE (samples.deleteRecursively());
    // The link itself survived the deletion and still names the folder. Asking for it is enough to
    // create the folder again.
    EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), samples);
    EXPECT_TRUE (samples.isDirectory());

    // A link written by hand with a line end still names the folder.
    FrontendHandler::getSampleLinkFile().replaceWithText (samples.getFullPathName() + "\n");
    EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), samples);

    // A relative text creates nothing relative to the working folder.
    FrontendHandler::getSampleLinkFile().replaceWithText ("relative/folder");
    // An empty File is also the answer when there is no link, so callers see one kind of "no
    // sample folder".
    EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), juce::File());
}

TEST (FileHandler, UnreadableLinkFilesFailWithATextAndLeaveTheTarget)
{
    ScopedTemporaryFolder folder;
    const auto link = folder.getChildFile ("LinkLinux");

    // Writes raw bytes, because a zero byte would end a string early and the text behind it would
    // never reach the file.
    const auto writeBytes = [&link] (const juce::MemoryBlock& b) { link.replaceWithData (b.getData(), b.getSize()); };

    // Each case starts from whatever the one before has left, so those that need a missing, a
    // fresh or a differently typed file delete first. The last field is the end of the expected
    // message.
    const struct
    {
        const char* name;
        std::function<void()> prepare;
        const char* why;
    } cases[] = {
        { "missing", [&] { link.deleteRecursively(); }, "doesn't exist" },
        { "a folder", [&] { link.deleteRecursively(); link.createDirectory(); }, "doesn't exist" },
        { "empty", [&] { link.deleteRecursively(); link.create(); }, "is empty" },
        { "only a line end", [&] { link.replaceWithText ("\n"); }, "is empty" },
        { "too large", [&] { link.replaceWithText ("/" + juce::String::repeatedString ("a", 5000)); }, "is too large to hold a path" },
        { "two lines", [&] { link.replaceWithText ("/a\n/b"); }, "holds more than one path" },
        { "a zero byte", [&] { writeBytes (juce::MemoryBlock ("/a\0/b", 5)); }, "holds more than one path" },
        { "control characters", [&] { link.replaceWithText ("/a\tb"); }, "holds more than one path" },
    };

    for (const auto& c : cases)
    {
        c.prepare();
        // A marker that shows whether a failed read has written to the output; it may change only
        // on success.
        juce::String target = "unchanged";
        const auto r = FT::readLinkFile (link, target);
        ASSERT_TRUE (r.failed()) << c.name;
        // The message is made of the link's full path and the reason, so the user can tell which
        // file to look at.
        EXPECT_EQ (r.getErrorMessage(), "The link file " + link.getFullPathName() + " " + c.why) << c.name;
        EXPECT_EQ (target, "unchanged") << c.name;
    }

    // A file without read permission
    link.deleteRecursively();
    // A valid path, so that the missing permission is the only reason left for the read to fail.
    link.replaceWithText ("/a/b");

    // Root can read a file whatever its mode, so the check would fail there and is left out.
    if (::geteuid() != 0)
    {
        // Mode 0 takes the read permission from everybody. It is given back after the checks,
        // before the file is used again.
        ASSERT_EQ (::chmod (link.getFullPathName().toRawUTF8(), 0), 0);
        juce::String target = "unchanged";
        EXPECT_EQ (FT::readLinkFile (link, target).getErrorMessage(), "The link file " + link.getFullPathName() + " can't be read");
        EXPECT_EQ (target, "unchanged");
        ::chmod (link.getFullPathName().toRawUTF8(), 0644);
    }

    // Non-ASCII paths read back as written.
    const juce::String path = juce::CharPointer_UTF8 ("/Sampl\xc3\xa9s/\xe2\x86\x92");
    link.replaceWithText (path);
    juce::String target;
    ASSERT_TRUE (FT::readLinkFile (link, target).wasOk());
    EXPECT_EQ (target, path);
}

TEST (FileHandler, WriteLinkFileAsksBeforeReplacing)
{
    ScopedTemporaryFolder folder;
    const auto host = folder.getChildFile ("Samples");
    // Lies inside "Samples", which does not exist yet, so the first write has to create that
    // folder too.
    const auto link = FT::getLinkFile (host);
    const auto first = folder.getChildFile ("first");
    const auto second = folder.getChildFile ("second");
    first.createDirectory();
    second.createDirectory();

    {
        // Each block has its own script, so the number of requests starts at zero and belongs to
        // that block alone.
        ScriptedUserInteraction user;

        // No link and a folder target: written without a question (parent folder created).
        FT::writeLinkFile (host, first);
        EXPECT_EQ (readAll (link), first.getFullPathName());

        // No link and a target that is no folder: nothing happens.
        FT::writeLinkFile (folder.getChildFile ("Other"), folder.getChildFile ("missing"));
        // Without a valid target there is nothing to write, so no empty link may appear, and no
        // question either.
        EXPECT_FALSE (FT::getLinkFile (folder.getChildFile ("Other")).exists());

        EXPECT_TRUE (user.requests.empty());
    }

    {
        ScriptedUserInteraction user;
        user.thenCancel();
        // Unlike the first write, this one meets an existing link, and that is what brings up the
        // question.
        FT::writeLinkFile (host, second);
        EXPECT_EQ (readAll (link), first.getFullPathName()) << "Cancel keeps the old link";
        ASSERT_EQ (user.requests.size(), 1u);
        EXPECT_EQ (user.requests[0].kind, ScriptedUserInteraction::Kind::OkCancel);
        EXPECT_EQ (user.requests[0].title, "Already there");
        EXPECT_EQ (user.requests[0].message, "Link redirect file exists. Do you want to replace it?");
        EXPECT_EQ (user.requests[0].iconKind, 2);
    }

    {
        ScriptedUserInteraction user;
        user.thenOk();
        FT::writeLinkFile (host, second);
        EXPECT_EQ (readAll (link), second.getFullPathName()) << "OK replaces it, without a line end";
        // Makes sure the question was really asked. A replacement without asking would leave the
        // same link text but an unused answer.
        EXPECT_TRUE (user.allAnswersUsed());
    }

    {
        // An existing link and a target that is no folder: the link is deleted, nobody asked.
        ScriptedUserInteraction user;
        // The target was never created, so the existing link can't be pointed at it and is
        // removed.
        FT::writeLinkFile (host, folder.getChildFile ("missing"));
        EXPECT_FALSE (link.exists());
        EXPECT_TRUE (user.requests.empty());
    }
}

// The link is 8-bit text read back as UTF-8: a sample path outside ASCII must come back as it was,
// and a write that a full disk cuts short must not leave a truncated link behind.
TEST (FileHandler, CreateLinkFileKeepsAnyPathAndTheOldLinkOnFailure)
{
    ScopedTemporaryFolder folder;
    const auto host = folder.getChildFile ("Samples");
    const auto link = FT::getLinkFile (host);
    const auto first = folder.getChildFile (juce::CharPointer_UTF8 ("Kl\xc3\xa4nge \xe2\x80\x93 \xe9\x9f\xb3"));
    // This name takes 56 bytes and the one above 15, below the same parent. A limit of the first
    // path's size plus 4 therefore has room for the first path but cuts the second.
    const auto second = folder.getChildFile ("a-much-longer-folder-name-that-does-not-fit-in-the-limit");
    ASSERT_TRUE (first.createDirectory().wasOk());
    ASSERT_TRUE (second.createDirectory().wasOk());
    // One script serves the whole test, so its requests add up: two by the end, one for each
    // attempt that met an existing link.
    ScriptedUserInteraction user;

    FT::createLinkFile (host, first);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (link.loadFileAsData (bytes));
    // Compared byte by byte, because reading the link as text could hide a byte-order mark.
    EXPECT_EQ (bytes, juce::MemoryBlock (first.getFullPathName().toRawUTF8(), first.getFullPathName().getNumBytesAsUTF8())) << "UTF-8, no byte-order mark";
    juce::String target;
    ASSERT_TRUE (FT::readLinkFile (link, target).wasOk());
    EXPECT_EQ (juce::File (target), first);

    // Queued before the limited write: the link exists, so the question comes first and only the
    // write after it fails.
    user.thenOk();
    {
        // Keeps the limit away from the checks, which must run on a normal file system.
        ScopedFileSizeLimit full ((rlim_t) bytes.getSize() + 4);
        FT::createLinkFile (host, second);
    }
    EXPECT_TRUE (user.allAnswersUsed());
    EXPECT_EQ (readAll (link), first.getFullPathName()) << "the failed write kept the old link";
    // The one file is the link itself.
    EXPECT_EQ (host.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file left";

    // The same write without the limit, which shows that only the lack of room had stopped it.
    user.thenOk();
    FT::createLinkFile (host, second);
    EXPECT_EQ (readAll (link), second.getFullPathName());

    FT::createLinkFile (host, juce::File());
    EXPECT_FALSE (link.exists()) << "an empty target removes the link";
    EXPECT_TRUE (user.allAnswersUsed());
    EXPECT_EQ (user.requests.size(), 2u) << "unasked";

    {
        // No link exists now, so no question is asked and no answer is queued. The write still has
        // to fail without leaving a file.
        ScopedFileSizeLimit full ((rlim_t) bytes.getSize() + 4);
        FT::createLinkFile (host, second);
    }
    EXPECT_FALSE (link.exists()) << "a failed first write leaves no empty link (which would ask \"Already there\" next time)";
}

TEST (FileHandler, ResolveFolders)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder;
    TestMainController mc;

    const auto root = folder.getChildFile ("Expansion");
    const auto redirected = folder.getChildFile ("Elsewhere/Images");
    ASSERT_TRUE (redirected.createDirectory());
    ASSERT_TRUE (root.getChildFile ("AudioFiles").createDirectory());
    ASSERT_TRUE (root.getChildFile ("MidiFiles").createDirectory());
    ASSERT_TRUE (root.getChildFile ("Images").createDirectory());
    ASSERT_TRUE (root.getChildFile ("SampleMaps").createDirectory());

    const auto pluginSamples = folder.getChildFile ("Plugin Samples");
    // This is the folder that the {GLOBAL_SAMPLE_FOLDER} link below stands for, so it must be set
    // before resolving.
    FrontendHandler::setSampleFolder (pluginSamples);

    const auto realFolderWithRelativeLink = root.getChildFile ("MidiFiles");
    // One kind of link per folder: an absolute path, a relative path and the placeholder.
    // AudioFiles has none and serves as the plain case.
    FT::getLinkFile (root.getChildFile ("Images")).replaceWithText (redirected.getFullPathName());
    FT::getLinkFile (realFolderWithRelativeLink).replaceWithText ("some/relative/path");
    FT::getLinkFile (root.getChildFile ("SampleMaps")).replaceWithText ("{GLOBAL_SAMPLE_FOLDER}");

    // symbolic links instead of folders: one to a folder (that is a folder), one dangling
    const auto linkedTarget = folder.getChildFile ("Linked Scripts");
    ASSERT_TRUE (linkedTarget.createDirectory());
    // Called on the target; the argument is where the link is created. Scripts and Binaries were
    // therefore left out when the folders were made above.
    ASSERT_TRUE (linkedTarget.createSymbolicLink (root.getChildFile ("Scripts"), true));
    const auto danglingTarget = folder.getChildFile ("Gone Binaries");
    // The target is never created, so this link leads nowhere.
    ASSERT_TRUE (danglingTarget.createSymbolicLink (root.getChildFile ("Binaries"), true));

    // Documentation is asked for although it has neither a folder nor a link, to see what a
    // missing type gives.
    TestFileHandler handler (&mc, root, { FT::AudioFiles, FT::Images, FT::MidiFiles, FT::SampleMaps, FT::Scripts, FT::Binaries, FT::Documentation });

    // In place before resolving, so that any question would be recorded here. The dangling
    // symbolic link must not raise one.
    ScriptedUserInteraction user;
    handler.resolveFolders();
    EXPECT_TRUE (user.requests.empty()) << "no link is missing its target";

    ASSERT_EQ (handler.getSubDirectories().size(), 7u);
    EXPECT_EQ (handler.getSubDirectories()[0].type, FT::AudioFiles) << "in the order of the types";

    EXPECT_EQ (handler.entry (FT::AudioFiles).folder, root.getChildFile ("AudioFiles"));
    EXPECT_FALSE (handler.entry (FT::AudioFiles).isReference);
    EXPECT_EQ (handler.entry (FT::Images).folder, redirected);
    EXPECT_TRUE (handler.entry (FT::Images).isReference);
    EXPECT_EQ (handler.entry (FT::MidiFiles).folder, realFolderWithRelativeLink) << "a relative link is ignored";
    EXPECT_TRUE (handler.entry (FT::MidiFiles).isReference) << "but still marked";
    EXPECT_EQ (handler.entry (FT::SampleMaps).folder, pluginSamples);
    // A symbolic link to an existing folder keeps its own path and is used like a folder. The
    // dangling one below is replaced by the path it points to.
    EXPECT_EQ (handler.entry (FT::Scripts).folder, root.getChildFile ("Scripts"));
    EXPECT_TRUE (handler.entry (FT::Scripts).folder.isDirectory());
    EXPECT_EQ (handler.entry (FT::Binaries).folder, danglingTarget);
    EXPECT_EQ (handler.entry (FT::Documentation).folder, juce::File()) << "nothing is created";
    EXPECT_FALSE (root.getChildFile ("Documentation").exists());

    // Resolving again rebuilds the table.
    handler.resolveFolders();
    // Appending to the old table instead of rebuilding it would give 14 entries.
    EXPECT_EQ (handler.getSubDirectories().size(), 7u);
}

TEST (FileHandler, MissingRedirectTargetAsksTheUser)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder;
    TestMainController mc;

    const auto root = folder.getChildFile ("Expansion");
    // Never created. Both links name it, which is what makes resolving ask the user.
    const auto missing = folder.getChildFile ("Gone/Samples");
    const auto chosen = folder.getChildFile ("New Samples");
    ASSERT_TRUE (chosen.createDirectory());

    const auto samplesLink = FT::getLinkFile (root.getChildFile ("Samples"));
    const auto imagesLink = FT::getLinkFile (root.getChildFile ("Images"));

    // Puts both links back to the missing folder at the start of each block, whatever the block
    // before has written. create() also makes the folders that the links lie in.
    const auto prepare = [&] {
        samplesLink.create();
        samplesLink.replaceWithText (missing.getFullPathName());
        imagesLink.create();
        imagesLink.replaceWithText (missing.getFullPathName());
    };

    // The first question is the same for every folder type, even though its text speaks of
    // samples.
    const auto expectQuestion = [&] (const ScriptedUserInteraction::Request& r) {
        EXPECT_EQ (r.kind, ScriptedUserInteraction::Kind::OkCancel);
        EXPECT_EQ (r.title, missingTitle);
        EXPECT_EQ (r.message, missingMessage);
        EXPECT_EQ (r.iconKind, 1);
    };

    // Cancel: the missing path stays in the table, nothing is written.
    {
        prepare();
        // Only Samples is resolved, so the images link, which is just as broken, causes no second
        // question.
        TestFileHandler handler (&mc, root, { FT::Samples });
        ScriptedUserInteraction user;
        user.thenCancel();
        handler.resolveFolders();

        ASSERT_EQ (user.requests.size(), 1u);
        expectQuestion (user.requests[0]);
        // The table keeps the unreachable path and its mark as a reference, so the user can
        // restore the folder later without a new link.
        EXPECT_EQ (handler.entry (FT::Samples).folder, missing);
        EXPECT_TRUE (handler.entry (FT::Samples).isReference);
        EXPECT_EQ (readAll (samplesLink), missing.getFullPathName());
        EXPECT_FALSE (missing.exists());
    }

    // OK, then the chooser dismissed: the missing path as well.
    {
        prepare();
        TestFileHandler handler (&mc, root, { FT::Samples });
        ScriptedUserInteraction user;
        // An empty File is what the chooser gives when it is dismissed.
        user.thenOk().thenChoose ({});
        handler.resolveFolders();

        // With no folder chosen there is nothing to write, so the question about replacing the
        // link does not follow.
        ASSERT_EQ (user.requests.size(), 2u);
        EXPECT_EQ (user.requests[1].kind, ScriptedUserInteraction::Kind::Directory);
        EXPECT_EQ (user.requests[1].title, chooserTitle);
        EXPECT_EQ (handler.entry (FT::Samples).folder, missing);
        EXPECT_EQ (readAll (samplesLink), missing.getFullPathName());
    }

    // OK and a folder chosen while resolving the samples: the samples link already exists, so
    // writing it asks again; OK replaces it.
    {
        prepare();
        TestFileHandler handler (&mc, root, { FT::Samples });
        ScriptedUserInteraction user;
        // The answers in order: OK to the missing folder, the folder chosen, and OK to replacing
        // the old link.
        user.thenOk().thenChoose (chosen).thenOk();
        handler.resolveFolders();

        ASSERT_EQ (user.requests.size(), 3u);
        expectQuestion (user.requests[0]);
        EXPECT_EQ (user.requests[2].title, "Already there");
        // The new folder is in the table at once, without resolving a second time.
        EXPECT_EQ (handler.entry (FT::Samples).folder, chosen);
        EXPECT_EQ (readAll (samplesLink), chosen.getFullPathName());
        EXPECT_TRUE (user.allAnswersUsed());
    }

    // A folder chosen while resolving the images still redirects the samples folder.
    {
        prepare();
        // With the samples link gone, writing it needs no permission to replace, so two answers
        // are enough here.
        samplesLink.deleteFile();
        TestFileHandler handler (&mc, root, { FT::Images });
        ScriptedUserInteraction user;
        user.thenOk().thenChoose (chosen);
        handler.resolveFolders();

        EXPECT_EQ (user.requests.size(), 2u);
        // The chosen folder serves as the images folder only in this table; on disk it is stored
        // as the samples link.
        EXPECT_EQ (handler.entry (FT::Images).folder, chosen);
        EXPECT_EQ (readAll (imagesLink), missing.getFullPathName()) << "the images link is left alone";
        EXPECT_EQ (readAll (samplesLink), chosen.getFullPathName());
    }
}

TEST (FileHandler, FilesOfTypeAndMessageWindow)
{
    ScopedTemporaryHome home;
    ScopedTemporaryFolder folder;
    TestMainController mc;

    const auto root = folder.getChildFile ("Expansion");
    const auto images = root.getChildFile ("Images");

    // Covers both letter cases, nested folders, a foreign extension, an image extension in the
    // middle of a name, and a link file. That link is empty, so resolving falls back to the real
    // folder.
    for (const auto* name : { "a.png", "sub/b.JPG", "sub/deeper/c.jpg", "d.gif", "e.png.txt", "LinkLinux" })
        ASSERT_TRUE (images.getChildFile (name).create());

    TestFileHandler handler (&mc, root, { FT::Images });
    handler.resolveFolders();

    juce::StringArray names;

    // Relative paths keep the subfolder visible, which shows that the search goes down more than
    // one level.
    for (const auto& f : handler.getFilesOfType (FT::Images))
        names.add (f.getRelativePathFrom (images));

    // The order in which a directory is listed is not fixed, so the names are sorted before they
    // are compared.
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "a.png,sub/b.JPG,sub/deeper/c.jpg");
    EXPECT_TRUE (handler.getFilesOfType (FT::MidiFiles).isEmpty()) << "no folder of that type";

    ScriptedUserInteraction user;
    // The text reaches the dialog with its markup untouched, and the last argument arrives as the
    // icon kind.
    showMessageWindow ("Title", "**Markdown** message", 3);
    ASSERT_EQ (user.requests.size(), 1u);
    EXPECT_EQ (user.requests[0].kind, ScriptedUserInteraction::Kind::Message);
    EXPECT_EQ (user.requests[0].title, "Title");
    EXPECT_EQ (user.requests[0].message, "**Markdown** message");
    EXPECT_EQ (user.requests[0].iconKind, 3);
}
