/*
 * Checks how expansion folders are found, named, referenced, selected, installed from archives and
 * newly created. Each test builds its own ExpansionFixture, puts folders on disk through it and
 * sets an expansion type, which makes the handler scan. Results are read from the handler, from
 * the disk and from the counters of a recording listener. Some events arrive inside the call and
 * others only through the message loop, so tests pump messages before they read a counter that
 * depends on it. Failures are provoked with damaged archives, refused renames and a limit on file
 * size.
 */
#include "resources/ExpansionHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolHelpers.h"
#include "support/FailingRename.h"
#include "support/FileSizeLimit.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/sampler/ArchiveWriter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora::test;
using tovel::Expansion;
using tovel::ExpansionHandler;
using ExpansionRef = tovel::PoolHelpers::Reference;
using ExpansionFolder = tovel::FileHandlerBase;

namespace
{

// Counts notifications, not expansions: one scan that finds two folders raises created by one.
struct ExpansionEventRecorder : public ExpansionHandler::Listener
{
    void onExpansionCreated (Expansion*) override { ++created; }
    void onExpansionLoaded (Expansion* e) override
    {
        ++loaded;
        // Null is both the initial value and what arrives when the current expansion is cleared,
        // so a test has to look at the loaded count as well.
        lastLoaded = e;
    }
    // The critical flag picks the list, so a test can require that there are no errors while
    // progress messages still arrive.
    void onExpansionLog (const juce::String& m, bool critical) override { (critical ? errors : messages).add (m); }

    int created = 0, loaded = 0;
    Expansion* lastLoaded = nullptr;
    juce::StringArray messages, errors;
};

// The home is declared first, so the controller is created with the temporary home in place and
// destroyed before that home goes away. The listener is removed in the destructor's body, while
// the handler and the listener both still exist.
struct ExpansionFixture
{
    ExpansionFixture() { handler().addListener (&listener); }
    ~ExpansionFixture() { handler().removeListener (&listener); }

    ExpansionHandler& handler() { return mc.getExpansionHandler(); }

    /** A folder below "Expansions" with an info file of the kind (-1: none). */
    juce::File makeFolder (const juce::String& folderName, int infoKind, const juce::String& xmlName = {})
    {
        const auto folder = handler().getExpansionFolder().getChildFile (folderName);
        folder.createDirectory();

        // Kind 0 is the xml file and carries the expansion's name. A positive kind gets plain
        // filler text, so such a folder has no name of its own to offer, and -1 leaves the folder
        // without an info file.
        if (infoKind == 0)
            Expansion::getExpansionInfoFile (folder, 0).replaceWithText ("<ExpansionInfo Name=\"" + xmlName + "\"/>");
        else if (infoKind > 0)
            Expansion::getExpansionInfoFile (folder, infoKind).replaceWithText ("binary");

        return folder;
    }

    ScopedTemporaryHome home;
    TestMainController mc;
    ExpansionEventRecorder listener;
};

} // namespace

TEST (Expansions, FirstScanCreatesEveryExpansionFolderAndASecondScanAddsNothing)
{
    ExpansionFixture f;
    const auto brass = f.makeFolder ("BrassFolder", 0, "Brass");
    f.makeFolder ("Strings", 1);
    f.makeFolder ("NoInfo", -1);

    // Setting the type runs the scan, so the folders have to be on disk before this line. Three
    // exist, but the one without an info file is not counted.
    f.handler().setExpansionType ("FilesOnly");

    ASSERT_EQ (f.handler().getNumExpansions(), 2);
    EXPECT_EQ (f.listener.created, 1) << "one synchronous creation event for the scan";
    // The name comes from the xml and not from the folder, which is called BrassFolder.
    EXPECT_NE (f.handler().getExpansionFromName ("Brass"), nullptr);

    auto* strings = f.handler().getExpansionFromName ("Strings");
    ASSERT_NE (strings, nullptr) << "only info.txi: the name is the folder's";
    EXPECT_EQ (strings->getProperty ("Version"), "1.0.0");
    EXPECT_FALSE (Expansion::getExpansionInfoFile (strings->getRootFolder(), 0).exists()) << "info.txi keeps the folder from getting an xml";

    // The defaults are written back into the info file.
    const auto info = Expansion::getExpansionInfoFile (brass, 0).loadFileAsString();
    EXPECT_TRUE (info.contains ("Version=\"1.0.0\"")) << info;
    EXPECT_TRUE (info.contains ("ProjectName=")) << info;
    EXPECT_TRUE (brass.getChildFile ("Samples").isDirectory());
    EXPECT_TRUE (brass.getChildFile ("UserPresets").isDirectory());

    // False means that nothing new was found; the two known folders are neither added nor
    // announced again.
    EXPECT_FALSE (f.handler().scanForNewExpansions());
    EXPECT_EQ (f.handler().getNumExpansions(), 2);
    EXPECT_EQ (f.listener.created, 1);
}

TEST (Expansions, RootFolderLookupComparesTheWholePathWithItsLetterCase)
{
    ExpansionFixture f;
    const auto brassRoot = f.makeFolder ("BrassFolder", 0, "Brass");
    const auto stringsRoot = f.makeFolder ("Strings", 1);
    f.handler().setExpansionType ("FilesOnly");

    auto* brass = f.handler().getExpansionFromName ("Brass");
    ASSERT_NE (brass, nullptr);

    struct Case
    {
        juce::File folder;
        Expansion* found;
    };

    // The two spellings in other letter case are never created on disk; they must fail on the text
    // of the path. A folder inside an expansion, the parent of all expansions and an empty File
    // must not match either.
    const auto expansions = f.handler().getExpansionFolder();
    const Case cases[] = {
        { brassRoot, brass },
        { stringsRoot, f.handler().getExpansionFromName ("Strings") },
        { expansions.getChildFile ("brassfolder"), nullptr },
        { expansions.getChildFile ("BRASSFOLDER"), nullptr },
        { brassRoot.getChildFile ("Images"), nullptr },
        { expansions, nullptr },
        { {}, nullptr },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.handler().getExpansionForRootFolder (c.folder), c.found) << c.folder.getFullPathName();

    // References below the folder take the name of the expansion found there.
    EXPECT_EQ (ExpansionRef (&f.mc, brassRoot.getChildFile ("Images/bg.png").getFullPathName(), ExpansionFolder::Images).getReferenceText(), "{EXP::Brass}bg.png");
}

TEST (Expansions, ReferencesResolveOnlyWhileExpansionsAreEnabled)
{
    ExpansionFixture f;
    const auto root = f.makeFolder ("BrassFolder", 0, "Brass");

    // The folder is on disk all the time. With this type it is not turned into an expansion, so
    // its name leads nowhere until the type changes below.
    f.handler().setExpansionType ("Disabled");
    EXPECT_EQ (f.handler().getNumExpansions(), 0);
    EXPECT_EQ (f.handler().getExpansionForWildcardReference ("{EXP::Brass}bg.png"), nullptr);

    f.handler().setExpansionType ("FilesOnly");
    auto* brass = f.handler().getExpansionFromName ("Brass");
    ASSERT_NE (brass, nullptr);

    // The flag says whether the text must lead to the Brass expansion. A false only requires that
    // the answer is not Brass.
    struct Case
    {
        const char* text;
        bool names;
    };

    // The name counts only between a complete "{EXP::" and "}". A reference without a file name
    // behind the brace still names its expansion, while an empty or unknown name does not.
    for (const auto& c : { Case { "{EXP::Brass}bg.png", true }, Case { "{EXP::Brass}", true }, Case { "{EXP::}bg.png", false },
                           Case { "Brass}bg.png", false }, Case { "{EXP::Brass", false }, Case { "{EXP::Horns}bg.png", false } })
        EXPECT_EQ (f.handler().getExpansionForWildcardReference (c.text) == brass, c.names) << c.text;

    const ExpansionRef image (&f.mc, "{EXP::Brass}bg.png", ExpansionFolder::Images);
    EXPECT_EQ (image.getMode(), ExpansionRef::ExpansionFile);
    // The folder type supplies the subfolder, so bg.png as an image resolves to Images/bg.png
    // below the expansion's root.
    EXPECT_EQ (image.getResolvedFile(), root.getChildFile ("Images/bg.png"));
    // A sample map loses its .xml in the reference text, while the image above keeps its .png.
    EXPECT_EQ (ExpansionRef (&f.mc, root.getChildFile ("SampleMaps/Legato.xml").getFullPathName(), ExpansionFolder::SampleMaps).getReferenceText(), "{EXP::Brass}Legato");
    EXPECT_EQ (brass->createReferenceForFile ("bg.png", ExpansionFolder::Images).getReferenceText(), "{EXP::Brass}bg.png");

    // The image comes through the expansion's own pool.
    {
        // The inner scope matters: the stream has to be closed, and so flushed, before the image
        // is loaded. The width of 5 is what the check after loading looks for.
        juce::Image png (juce::Image::ARGB, 5, 3, true);
        juce::FileOutputStream out (root.getChildFile ("Images/bg.png"));
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (png, out));
    }

    const auto loaded = f.handler().loadImageReference (image, tovel::LoadStrong);
    ASSERT_NE (loaded.getData(), nullptr);
    EXPECT_EQ (loaded.getData()->getWidth(), 5);
    // The loaded result is still in scope and keeps the entry in use, so a weak lookup in the
    // expansion's own pool can find it.
    EXPECT_NE (brass->getPoolCollection()->getImagePool()->getWeakReferenceToEntry (image).getData(), nullptr);
}

TEST (Expansions, SelectingByNameAndTheLoadNotification)
{
    ExpansionFixture f;
    f.makeFolder ("BrassFolder", 0, "Brass");
    f.handler().setExpansionType ("FilesOnly");
    // Counting starts here, whatever setting the type may have announced.
    f.listener.loaded = 0;

    // The return value tells whether anything changed: clearing gives false here, but true further
    // down, once Brass is current.
    EXPECT_FALSE (f.handler().setCurrentExpansionByName ({})) << "nothing current: nothing to clear";
    EXPECT_TRUE (f.handler().setCurrentExpansionByName ("Brass"));
    ASSERT_NE (f.handler().getCurrentExpansion(), nullptr);

    // The load event arrives through the message loop, so the count is waited for and not read
    // straight after the call.
    ASSERT_TRUE (pumpUntil ([&] { return f.listener.loaded == 1; }));
    EXPECT_EQ (f.listener.lastLoaded, f.handler().getCurrentExpansion());

    EXPECT_TRUE (f.handler().setCurrentExpansionByName ({}));
    EXPECT_EQ (f.handler().getCurrentExpansion(), nullptr);
    // Clearing is announced like a selection, only with a null expansion.
    ASSERT_TRUE (pumpUntil ([&] { return f.listener.loaded == 2; }));
    EXPECT_EQ (f.listener.lastLoaded, nullptr);

    EXPECT_FALSE (f.handler().setCurrentExpansionByName ("Horns"));
}

TEST (Expansions, InstallFromArchiveExtractsSamplesAndCreatesTheExpansion)
{
    ExpansionFixture f;
    f.handler().setExpansionType ("FilesOnly");

    ScopedTemporaryFolder downloads;
    const auto archive = downloads.getChildFile ("Strings.tr1");
    const auto signal = ArchiveWriter::makeSignal (2, 10000);
    ArchiveWriter writer;
    // The TxiName in the metadata names the target folder, the header bytes become the content of
    // the info file, and the record becomes a file below Samples.
    writer.metadata ("{\"TxiName\": \"Strings\"}").header (juce::MemoryBlock ("TXI", 3)).record ("Strings.ch1", "2020-01-01T00:00:00Z", ArchiveWriter::encodeFlac (signal), 2).end();
    ASSERT_TRUE (writer.write (archive));

    // Called on the message thread, so the scan has run by the time the call returns and the
    // expansion can be looked up without pumping.
    ASSERT_TRUE (f.handler().installFromResourceFile (archive));

    const auto folder = f.handler().getExpansionFolder().getChildFile ("Strings");
    EXPECT_TRUE (folder.getChildFile ("Samples/Strings.ch1").existsAsFile());
    // The header must end up only in the info file, with no intermediate copy among the samples.
    EXPECT_FALSE (folder.getChildFile ("Samples/header.dat").exists());
    EXPECT_EQ (Expansion::getExpansionInfoFile (folder, 1).loadFileAsString(), "TXI");
    EXPECT_NE (f.handler().getExpansionFromName ("Strings"), nullptr);
    EXPECT_TRUE (f.listener.messages.contains ("Extracting Strings.ch1"));
    EXPECT_TRUE (f.listener.errors.isEmpty()) << f.listener.errors.joinIntoString ("\n");

    // Installed from another thread, the scan waits for the message thread.
    const auto second = downloads.getChildFile ("Horns.tr1");
    ArchiveWriter horns;
    horns.metadata ("{\"TxiName\": \"Horns\"}").header (juce::MemoryBlock ("TXI", 3)).end();
    ASSERT_TRUE (horns.write (second));
    const int createdBefore = f.listener.created;

    // Everything is captured by reference, which is sound because the join follows before any of
    // it leaves scope.
    std::thread worker ([&] { EXPECT_TRUE (f.handler().installFromResourceFile (second)); });
    worker.join();

    // The files are installed by now, but nothing has pumped the message loop since the join, so
    // the scan can't have run yet.
    EXPECT_EQ (f.handler().getExpansionFromName ("Horns"), nullptr) << "not created off the message thread";
    ASSERT_TRUE (pumpUntil ([&] { return f.handler().getExpansionFromName ("Horns") != nullptr; }));
    EXPECT_EQ (f.listener.created, createdBefore + 1);
}

TEST (Expansions, AnInstallWhoseInfoFileCannotBeReplacedKeepsTheOldOne)
{
    ExpansionFixture f;
    f.handler().setExpansionType ("FilesOnly");
    // Made after the type was set, so no scan has seen this folder before the install.
    const auto folder = f.makeFolder ("Strings", 1);
    const auto info = Expansion::getExpansionInfoFile (folder, 1);
    ASSERT_EQ (info.loadFileAsString(), "binary");

    ScopedTemporaryFolder downloads;
    const auto archive = downloads.getChildFile ("Strings.tr1");
    ArchiveWriter writer;
    writer.metadata ("{\"TxiName\": \"Strings\"}").header (juce::MemoryBlock ("TXI", 3)).end();
    ASSERT_TRUE (writer.write (archive));

    {
        // The refusal lasts as long as this scope, so the second install below can rename again.
        ScopedRenameFailure refuse ((juce::File::getSeparatorString() + info.getFileName()).toStdString());
        f.handler().installFromResourceFile (archive);
        // Proves that the failure was really met. Without it the test would also pass if the
        // install never tried to replace the file.
        EXPECT_GE (refuse.getNumRefused(), 1);
    }

    EXPECT_EQ (info.loadFileAsString(), "binary") << "the old info file stays";

    // Without the failure the new info file replaces it.
    ASSERT_TRUE (f.handler().installFromResourceFile (archive));
    // The old text was "binary", so finding the archive's header bytes shows that this install
    // replaced it.
    EXPECT_EQ (info.loadFileAsString(), "TXI");
}

TEST (Expansions, FailedOrUnsafeInstallsLeaveNoExpansionBehind)
{
    ExpansionFixture f;
    f.handler().setExpansionType ("FilesOnly");
    ScopedTemporaryFolder downloads;
    const auto flac = ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, 5000));

    // The started flag is the value expected from installFromResourceFile(). A damaged record
    // still gives true, because the install got under way; its failure is visible only in the log
    // and on disk.
    struct Case
    {
        const char* what;
        juce::String metadata;
        bool damaged;
        bool started;
    };

    const Case cases[] = {
        { "no TxiName", "{\"Name\": \"Strings\"}", false, false },
        { "a TxiName that climbs out", "{\"TxiName\": \"../Escaped\"}", false, false },
        { "an absolute TxiName", "{\"TxiName\": \"/tmp/velmora-escaped\"}", false, false },
        { "a damaged record", "{\"TxiName\": \"Broken\"}", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        f.listener.errors.clear();

        ArchiveWriter writer;
        writer.metadata (c.metadata).header (juce::MemoryBlock ("TXI", 3));

        // The damaged archive has a flag after its record where the others have end(), so reading
        // fails only once extraction has begun.
        if (c.damaged)
            writer.record ("A.ch1", "2020-01-01", flac).flag (7);
        else
            writer.end();

        const auto archive = downloads.getChildFile ("Pack.tr1");
        ASSERT_TRUE (writer.write (archive));

        EXPECT_EQ (f.handler().installFromResourceFile (archive), c.started);
        // All cases share one handler, so this also shows that no earlier case has left an
        // expansion that a later scan picks up.
        EXPECT_EQ (f.handler().getNumExpansions(), 0);
        // A sibling of the expansions folder is where "../Escaped" would land if the name were
        // simply appended.
        EXPECT_FALSE (f.handler().getExpansionFolder().getSiblingFile ("Escaped").exists());
        EXPECT_FALSE (juce::File ("/tmp/velmora-escaped").exists());

        if (c.damaged)
        {
            const auto folder = f.handler().getExpansionFolder().getChildFile ("Broken");
            // A folder may remain, but without an info file it does not count as an expansion, so
            // a later scan passes over it.
            EXPECT_FALSE (Expansion::getExpansionInfoFile (folder, 1).exists()) << "no info file";
            EXPECT_TRUE (f.listener.errors.contains ("Read error"));
            EXPECT_EQ (f.listener.errors.size(), 2) << "the extractor's error and the install's";
        }
        else if (c.metadata.contains ("TxiName"))
        {
            // The two names that leave the folder are refused with exactly one error, while the
            // damaged record logs two.
            EXPECT_EQ (f.listener.errors, juce::StringArray ({ "Read error" }));
        }
    }
}

TEST (Expansions, ANewExpansionNeedsAFolderWithoutInfoFileAndIsAnnouncedLater)
{
    ExpansionFixture f;
    f.handler().setExpansionType ("FilesOnly");
    const auto existing = f.makeFolder ("Existing", 0, "Existing");
    const auto fresh = f.makeFolder ("Fresh", -1);
    // The folders were made after the type was set, so they need an explicit scan. Only the one
    // with an info file becomes an expansion.
    f.handler().scanForNewExpansions();
    ASSERT_EQ (f.handler().getNumExpansions(), 1);
    // Clears events that are still queued, so the counts below belong to createNewExpansion()
    // alone.
    dispatchPendingMessages();
    const int createdBefore = f.listener.created;

    EXPECT_EQ (f.handler().createNewExpansion (existing), nullptr) << "a folder with an info file";
    EXPECT_EQ (f.handler().createNewExpansion (fresh.getChildFile ("missing")), nullptr) << "no folder";

    auto* e = f.handler().createNewExpansion (fresh);
    ASSERT_NE (e, nullptr);
    EXPECT_EQ (f.handler().getNumExpansions(), 2);
    EXPECT_EQ (e->getName(), "Fresh");
    // The info file is on disk as soon as the call returns; only the announcement waits for the
    // message loop.
    EXPECT_TRUE (Expansion::isExpansionFolder (fresh));
    EXPECT_EQ (f.listener.created, createdBefore) << "asynchronously";
    dispatchPendingMessages();
    EXPECT_EQ (f.listener.created, createdBefore + 1);
    // The two refusals above are not recorded as failed expansions.
    EXPECT_TRUE (f.handler().getFailedExpansionErrors().empty());
}

TEST (Expansions, AFullDiskCutsNoInfoFileAndCreatesNoExpansion)
{
    ExpansionFixture f;
    f.handler().setExpansionType ("FilesOnly");
    // The long name makes the info file much larger than the 16 bytes allowed below, so rewriting
    // it is certain to hit the limit.
    const auto existing = f.makeFolder ("Existing", 0, "An expansion whose info is longer than the disk has room for");
    f.handler().scanForNewExpansions();
    ASSERT_EQ (f.handler().getNumExpansions(), 1);
    const auto info = Expansion::getExpansionInfoFile (existing, 0);
    const auto before = info.loadFileAsString();
    // Makes sure the text to compare with is the full one and not already empty or cut.
    ASSERT_TRUE (before.contains ("longer than the disk"));
    const auto fresh = f.makeFolder ("Fresh", -1);
    dispatchPendingMessages();
    const int createdBefore = f.listener.created;

    {
        // The limit ends with this scope, so the checks that follow run without it.
        const ScopedFileSizeLimit limit (16);
        EXPECT_EQ (f.handler().createNewExpansion (fresh), nullptr) << "no info file, no expansion";
        // Index 0 is the Existing expansion, the only one there. Saving rewrites its info file,
        // which must fail without touching the old text.
        f.handler().getExpansion (0)->saveExpansionInfoFile(); // as when the plug-in closes
    }

    EXPECT_EQ (info.loadFileAsString(), before) << "the old info file stays whole";
    EXPECT_FALSE (Expansion::isExpansionFolder (fresh)) << "no cut info file left behind";
    // Temporary files count as well: the folder has to be as empty as before the attempt.
    EXPECT_EQ (fresh.findChildFiles (juce::File::findFiles, false, "*").size(), 0);
    EXPECT_EQ (f.handler().getNumExpansions(), 1);
    // Running out of room is recorded with a text, unlike the simple refusals of the test before.
    ASSERT_EQ (f.handler().getFailedExpansionErrors().size(), 1u);
    EXPECT_TRUE (f.handler().getFailedExpansionErrors()[0].second.isNotEmpty());
    // Pumped once more, so that a creation event that was queued in spite of the failure would be
    // counted.
    dispatchPendingMessages();
    EXPECT_EQ (f.listener.created, createdBefore);
}
