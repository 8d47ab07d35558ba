/*
 * Exercises the importer that unpacks a downloaded sample archive into a chosen folder and stores
 * a link to that folder. Its constructor asks the user for both paths at once, so answers are
 * queued in ScriptedUserInteraction before the importer is built. start() then either refuses with
 * a message or launches a worker, and the tests pump messages until isFinished() before they look
 * at the last request, the files and the link. Archives are composed by ArchiveWriter inside a
 * temporary home folder, which also receives the link file.
 */
#include "resources/FrontendHandler.h"
#include "resources/SampleDataImporter.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TimeBounds.h"
#include "support/sampler/ArchiveWriter.h"

using namespace tovel;
using namespace velmora::test;
using Kind = ScriptedUserInteraction::Kind;

namespace
{
const char* stamp2020 = "2020-01-01T00:00:00";

// Gives each test its own home folder, controller and scripted user, along with helpers that write
// an archive and run a whole import.
struct ImporterFixture : public ::testing::Test
{
    // Declared first, so it is set up before the controller and removed after it. Paths that
    // depend on the home folder stay inside the temporary one for the controller's whole life.
    ScopedTemporaryHome home;
    TestMainController mc;
    ScriptedUserInteraction user;

    // The constructor's first request shows this file name to the user, so the two have to agree.
    juce::File archive() const { return home.getHome().getChildFile ("Downloads/Velmora Resources 1.0.0.tr1"); }
    juce::File target() const { return home.getHome().getChildFile ("Library/Velmora Samples"); }

    // The callback writes the archive's content and this method stores it, replacing the archive
    // of an earlier call. It returns whether the file could be written, so callers wrap it in
    // ASSERT_TRUE.
    bool writeArchive (std::function<void (ArchiveWriter&)> fill)
    {
        archive().getParentDirectory().createDirectory();
        ArchiveWriter a;
        fill (a);
        return a.write (archive());
    }

    // The smallest archive that imports without an error: metadata, one record and the end. It is
    // static, so that it can be passed to writeArchive by name.
    static void goodArchive (ArchiveWriter& a)
    {
        a.metadata().record ("Piano.ch1", stamp2020, ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, 4096))).end();
    }

    /** Builds the importer with the two choices; then presses OK and waits for the result. */
    std::unique_ptr<SampleDataImporter> install (const juce::File& chosenArchive, const juce::File& chosenFolder, bool deleteArchive = false)
    {
        // The order matters: the archive is asked for first, then the folder, and both questions
        // come while the constructor runs.
        user.thenChoose (chosenArchive).thenChoose (chosenFolder);
        auto importer = std::make_unique<SampleDataImporter> (&mc);
        // Set before start(), so that the worker can't finish ahead of the setting.
        importer->deleteArchive = deleteArchive;

        // A refused start launches no worker, and waiting for isFinished() would only run into the
        // time limit.
        if (importer->start())
        {
            EXPECT_TRUE (pumpUntil ([&] { return importer->isFinished(); }, 10000));
        }

        return importer;
    }

    juce::StringArray messageTitles() const
    {
        juce::StringArray titles;

        for (const auto& r : user.requests)
            if (r.kind == Kind::Message)
                titles.add (r.title);

        return titles;
    }

    // Needs at least one request. An importer always leaves some behind, because its constructor
    // asks the user.
    const ScriptedUserInteraction::Request& lastRequest() const { return user.requests.back(); }
};
} // namespace

TEST_F (ImporterFixture, ConstructorAsksForArchiveThenFolderAndSetsTheStatus)
{
    ASSERT_TRUE (writeArchive (goodArchive));
    target().createDirectory();

    user.thenChoose (archive()).thenChoose (target());
    SampleDataImporter importer (&mc);

    // Two answers but four requests: each chooser is preceded by a message that explains it, and
    // messages use up no answer.
    ASSERT_EQ (user.requests.size(), 4u);
    EXPECT_EQ (user.requests[0].title, "Choose the Sample Archive");
    EXPECT_EQ (user.requests[0].message, "Please select the Velmora Resources 1.0.0.tr1 file that you've downloaded");
    EXPECT_EQ (user.requests[1].kind, Kind::File);
    EXPECT_EQ (user.requests[2].title, "Choose the Sample location folder");
    EXPECT_EQ (user.requests[3].kind, Kind::Directory);
    EXPECT_EQ (importer.getStatusMessage(), "Press OK to extract the samples");
    EXPECT_TRUE (juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Quarnwell/Velmora/Samples").isDirectory()) << "the default folder is made";
}

TEST_F (ImporterFixture, MissingChoicesStopBeforeTheWorker)
{
    ASSERT_TRUE (writeArchive (goodArchive));

    struct Case
    {
        const char* name;
        bool withArchive, withFolder;
        const char* status;
        const char* refusal;
    };

    const Case cases[] = {
        { "no archive", false, true, "Please choose the Sample Archive file", "No Sample Archive selected" },
        { "no folder", true, false, "Please choose the target directory", "No Sample Location selected" },
    };

    for (const auto& c : cases)
    {
        // The scripted user is shared by both cases, so the requests of the first are cleared
        // before the second.
        user.requests.clear();
        const auto folder = c.withFolder ? target() : target().getChildFile ("not there");
        target().createDirectory();
        // A wrong choice is a path that does not exist. That is enough for the importer to treat
        // it as not chosen.
        user.thenChoose (c.withArchive ? archive() : home.getHome().getChildFile ("missing.tr1")).thenChoose (folder);

        SampleDataImporter importer (&mc);
        EXPECT_EQ (importer.getStatusMessage(), c.status) << c.name;
        // The constructor only sets a status text. The refusal and its message come from start(),
        // which returns false before anything is unpacked or linked.
        EXPECT_FALSE (importer.start()) << c.name;
        EXPECT_EQ (lastRequest().title, c.refusal) << c.name;
        EXPECT_EQ (lastRequest().iconKind, 1) << c.name;
        EXPECT_FALSE (FrontendHandler::getSampleLinkFile().existsAsFile()) << c.name;
    }
}

TEST_F (ImporterFixture, SuccessLinksTheFolderClearsTheOverlayAndDeletesTheArchiveOnRequest)
{
    for (bool deleteArchive : { false, true })
    {
        // Written anew in each round, since the importer may delete it. The second round also
        // finds Piano.ch1 already in the folder and has to succeed all the same.
        ASSERT_TRUE (writeArchive (goodArchive));
        target().createDirectory();

        user.thenChoose (archive()).thenChoose (target());
        SampleDataImporter importer (&mc);
        importer.deleteArchive = deleteArchive;

        juce::Array<std::pair<int, bool>> overlayChanges;
        importer.setOverlayState = [&] (int state, bool on) { overlayChanges.add ({ state, on }); };

        ASSERT_TRUE (importer.start());
        ASSERT_TRUE (pumpUntil ([&] { return importer.isFinished(); }, 10000));

        EXPECT_EQ (lastRequest().title, "Samples imported");
        EXPECT_TRUE (target().getChildFile ("Piano.ch1").existsAsFile());
        EXPECT_EQ (FrontendHandler::getSampleFolderFromLinkFile(), target()) << "the link file names the chosen folder";
        // Exactly one change is expected, which switches state 9 off. The extra parentheses keep
        // the preprocessor from splitting the macro's argument at the commas inside the braces.
        EXPECT_EQ (overlayChanges, (juce::Array<std::pair<int, bool>> { { 9, false } }));
        EXPECT_EQ (archive().existsAsFile(), ! deleteArchive);
    }
}

TEST_F (ImporterFixture, ACriticalErrorWinsOverTheResultAndKeepsEverything)
{
    // A record whose name climbs out of the folder: the archiver reports "Read error".
    ASSERT_TRUE (writeArchive ([] (ArchiveWriter& a) { a.metadata().record ("../Evil.ch1", stamp2020, ArchiveWriter::encodeFlac (ArchiveWriter::makeSignal (1, 512))).end(); }));
    target().createDirectory();

    // Deletion of the archive is requested on purpose: the request must be ignored after an error,
    // or the user would have to download everything again.
    const auto importer = install (archive(), target(), true);

    EXPECT_EQ (lastRequest().title, "Error during sample installation");
    EXPECT_EQ (lastRequest().message, "Read error");
    EXPECT_EQ (importer->getResultText(), "Something went wrong during extraction");
    EXPECT_TRUE (archive().existsAsFile()) << "a failure never deletes the archive";
    EXPECT_FALSE (FrontendHandler::getSampleLinkFile().existsAsFile());
    // This is where "../Evil.ch1" leads from Library/Velmora Samples, so the file would appear
    // here if the name were followed.
    EXPECT_FALSE (home.getHome().getChildFile ("Library/Evil.ch1").exists());
}

TEST_F (ImporterFixture, ALinkThatCannotBeStoredIsReportedAsAFailure)
{
    ASSERT_TRUE (writeArchive (goodArchive));
    target().createDirectory();

    // A folder with something in it where the link file goes: the link cannot replace it.
    ASSERT_TRUE (FrontendHandler::getSampleLinkFile().getChildFile ("kept").create().wasOk());

    juce::Array<std::pair<int, bool>> overlayChanges;
    user.thenChoose (archive()).thenChoose (target());
    SampleDataImporter importer (&mc);
    importer.setOverlayState = [&] (int state, bool on) { overlayChanges.add ({ state, on }); };

    ASSERT_TRUE (importer.start());
    ASSERT_TRUE (pumpUntil ([&] { return importer.isFinished(); }, 10000));

    EXPECT_EQ (lastRequest().title, "Error during sample installation");
    // The samples were unpacked, but without the link the plug-in does not find them, so the
    // result as a whole counts as a failure.
    EXPECT_EQ (importer.getResultText(), "The sample folder could not be stored");
    EXPECT_TRUE (overlayChanges.isEmpty()) << "the plug-in still cannot find its samples";
}

TEST_F (ImporterFixture, ATargetThatVanishesBeforeTheWorkerIsReported)
{
    ASSERT_TRUE (writeArchive (goodArchive));
    target().createDirectory();

    user.thenChoose (archive()).thenChoose (target());
    SampleDataImporter importer (&mc);
    // Removed after the constructor has accepted it, so the importer still holds a path that was
    // valid a moment ago.
    ASSERT_TRUE (target().deleteRecursively());

    // Called directly on the test's thread. start() checks the folder itself and would refuse, so
    // the worker's own check could not be reached through it.
    importer.run();
    importer.threadFinished();
    EXPECT_EQ (lastRequest().message, "You haven't specified a valid target directory");
}

TEST_F (ImporterFixture, ClosingDuringALongCopyStopsTheWorkerAtOnceAndLeavesNoPartialFile)
{
    // One record that declares 2 GB of data (a sparse file: the disk holds almost nothing).
    constexpr juce::int64 recordLength = (juce::int64) 2 * 1024 * 1024 * 1024;
    ASSERT_TRUE (writeArchive ([] (ArchiveWriter& a) { a.metadata().flag (2).text ("Big.ch1").flag (3).flag (4).text (stamp2020).flag (5).flag (6).int64 (recordLength).flag (7).flag (8); }));

    {
        // JUCE opens an existing file for appending, so the position starts behind the header. The
        // block closes the stream before the importer reads the archive.
        juce::FileOutputStream out (archive());
        ASSERT_TRUE (out.openedOk());
        // Moves past the record's data without writing it. The two integers that follow give the
        // file its full length.
        ASSERT_TRUE (out.setPosition (out.getPosition() + recordLength));
        out.writeInt (9);
        out.writeInt (12);
    }

    target().createDirectory();
    user.thenChoose (archive()).thenChoose (target());
    auto importer = std::make_unique<SampleDataImporter> (&mc);
    ASSERT_TRUE (importer->start());

    // The worker is inside the copy of the record's bytes.
    ASSERT_TRUE (pumpUntil ([&] { return importer->getStatusMessage() == "Creating temp file"; }, 10000));
    juce::Thread::sleep (20);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The destructor has to stop the worker and wait for it, so the measured time is how long
    // closing the window would block.
    importer.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (elapsed, 250.0 * velmora::test::timeBoundScale) << "the copy stops between two chunks";
    // The search is recursive and takes in hidden files as well, so a temporary file can't be
    // missed because of its name.
    EXPECT_TRUE (target().findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty()) << "no temporary or partial file stays";
    EXPECT_FALSE (FrontendHandler::getSampleLinkFile().existsAsFile());
    pumpFor (50); // the finished worker's call finds no importer
}
