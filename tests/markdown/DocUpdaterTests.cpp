/*
 * Runs the documentation updater against a loopback server, a temporary cache folder and a
 * scripted user, then checks result codes, messages, requests and files. In the server tests a
 * fixture serves two blobs and a hash file, the test writes a local cache that matches or differs,
 * and runServerUpdate() waits until the updater has deleted itself. Result, message and cache
 * files are checked together because a failed download must change neither the old blob nor its
 * stored hash. The last tests start from local Markdown files with their own DocFolder and
 * FolderHolder. Waits go through pumpUntil(), which keeps the message loop running while the
 * updater's thread works.
 */
#include "DocumentationFixture.h"
#include "markdown/DocUpdater.h"
#include "markdown/MarkdownHelpButton.h"
#include "resources/DictionaryProviders.h"
#include "support/DesktopWindows.h"
#include "support/LoopbackDocServer.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Builds a blob the database can load: a root item at "/" with one page below it. The marker
// becomes the page's URL, title and text, so cacheBlob ("served") is later found as "/served" and
// a test can tell which blob the database was built from.
juce::MemoryBlock cacheBlob (const juce::String& marker)
{
    juce::ValueTree v ("Item");
    v.setProperty ("URL", "/", nullptr);
    juce::ValueTree page ("Item");
    page.setProperty ("URL", "/" + marker, nullptr);
    page.setProperty ("LinkType", (int) MarkdownLink::MarkdownFile, nullptr);
    page.setProperty ("TocString", marker, nullptr);
    page.setProperty ("Content", "# " + marker, nullptr);
    v.addChild (page, -1, nullptr);

    juce::MemoryBlock mb;
    PlainCompressor().compress (v, mb);
    return mb;
}

// What counts is whether the local and the served numbers are equal, so the values are arbitrary.
// The fixture serves 1 and 2; a local (1, 9) therefore marks just the image blob as outdated.
juce::String hashJson (int content, int image)
{
    return "{\"content-hash\": " + juce::String (content) + ", \"image-hash\": " + juce::String (image) + "}";
}

struct UpdaterFixture
{
    // The root folder does not exist and cached data is forced, so the database can come only from
    // docs.cache, the folder the updater writes to.
    UpdaterFixture() : holder (docs.root.getChildFile ("absent"), docs.cache)
    {
        holder.setForceCachedDataUse (true);
        holder.baseURL = juce::URL (server.baseUrl());
        server.serve ("cache/content.dat", cacheBlob ("served"));
        server.serve ("cache/images.dat", cacheBlob ("images"));
        server.serve ("cache/hash.json", hashJson (1, 2));
    }

    // Equal hashes with a missing blob are a wanted starting state: with content set to false,
    // hash.json claims a content.dat that is not there, and the updater must still download it.
    void writeLocal (const juce::String& hash, bool content = true, bool images = true)
    {
        docs.cache.getChildFile ("hash.json").replaceWithText (hash);
        if (content)
            docs.cache.getChildFile ("content.dat").replaceWithData (cacheBlob ("local").getData(), cacheBlob ("local").getSize());
        if (images)
            docs.cache.getChildFile ("images.dat").replaceWithData (cacheBlob ("images").getData(), cacheBlob ("images").getSize());
    }

    /** Runs the dialog's server action to its end; the updater deletes itself. */
    int runServerUpdate (std::function<void (DocUpdater&)> whileRunning = {})
    {
        // Not owned here: the updater deletes itself when it has finished, so a smart pointer
        // would delete it a second time.
        auto* u = new DocUpdater (holder, false, false);

        // The limit has to be in place before start(), since the download may begin right after
        // it. 0 keeps the updater's own limit.
        if (blobLimit > 0)
            u->maximumBlobSize = blobLimit;

        bool done = false;
        int result = -1;
        // The result is read inside the callback, while the updater still exists; once the wait
        // below is over, u points to a deleted object. A result of -1 means that the callback was
        // not called.
        u->finishCallback = [&] {
            result = u->getResult();
            done = true;
        };
        u->start();

        // Gives a test its chance to interfere with the running action, for instance to cancel it
        // in the middle of a download.
        if (whileRunning)
            whileRunning (*u);

        // The SafePointer turns null when the component is deleted. Waiting for done alone would
        // be too early: the updater would still exist while the caller checks the files or starts
        // another one.
        juce::Component::SafePointer<juce::Component> alive (u);
        EXPECT_TRUE (pumpUntil ([&] { return done && alive == nullptr; }, 20000));
        return result;
    }

    // Sorted, so the order in which the file system lists entries doesn't matter. Because the full
    // list is compared, a leftover temporary file shows up as an extra name.
    juce::StringArray cacheFiles() const
    {
        juce::StringArray names;
        for (const auto& f : docs.cache.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    struct Listener : public MarkdownDatabaseHolder::DatabaseListener
    {
        void databaseWasRebuild() override { ++rebuilds; }
        int rebuilds = 0;
    };

    // The order of these members matters: the holder's constructor takes the folders from docs,
    // and on destruction the holder goes before docs deletes them.
    DocFolder docs;
    LoopbackDocServer server;
    FolderHolder holder;
    ScriptedUserInteraction user;
    juce::int64 blobLimit = 0;
};

// Looks through the whole record for an exact match of title and message, so other dialogs shown
// before or after don't disturb the check.
bool shown (const ScriptedUserInteraction& user, const juce::String& title, const juce::String& message)
{
    for (const auto& r : user.requests)
        if (r.title == title && r.message == message)
            return true;
    return false;
}
} // namespace

// The expected codes follow from which blobs were replaced: 4 for none, 1 more for the image, 2
// more for the content. A local (1, 9) against the served (1, 2) gives 5, and (7, 9) gives 7. The
// missing content file gives 6 although its hash is equal.
TEST (DocUpdater, ServerOutcomes)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* name;
        juce::String localHash;
        bool localContent;
        int expected;
        const char* message;
        juce::StringArray requested;
    };

    // The hash file is fetched first and decides what follows, so with equal hashes it must stay
    // the only request. The lists below are compared in order: hash, content, images.
    const juce::StringArray hashOnly { "cache/hash.json" };

    for (const auto& c : { Case { "equal", hashJson (1, 2), true, 4, "Everything is up to date", hashOnly },
                           Case { "image differs", hashJson (1, 9), true, 5, "Updated Image blob", { "cache/hash.json", "cache/images.dat" } },
                           Case { "content missing", hashJson (1, 2), false, 6, "Updated Content blob", { "cache/hash.json", "cache/content.dat" } },
                           Case { "both differ", hashJson (7, 9), true, 7, "Updated Content and Image blob", { "cache/hash.json", "cache/content.dat", "cache/images.dat" } } })
    {
        UpdaterFixture f;
        ASSERT_TRUE (f.server.isRunning());
        f.writeLocal (c.localHash, c.localContent);
        // Registered after the fixture's switch to cached data, so the count covers the update
        // alone. One rebuild is expected in the "equal" case too, where nothing was downloaded.
        UpdaterFixture::Listener listener;
        f.holder.addDatabaseListener (&listener);

        EXPECT_EQ (f.runServerUpdate(), c.expected) << c.name;
        EXPECT_TRUE (shown (f.user, "Update finished", c.message)) << c.name;
        EXPECT_EQ (f.server.getRequests(), c.requested) << c.name;
        EXPECT_EQ (listener.rebuilds, 1) << c.name;
        // Both texts are parsed and printed again, so the comparison depends on the values and not
        // on how the updater formats the file.
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (f.docs.cache.getChildFile ("hash.json").loadFileAsString())), juce::JSON::toString (juce::JSON::parse (hashJson (1, 2))))
            << c.name;
        EXPECT_EQ (f.cacheFiles(), juce::StringArray ({ "content.dat", "hash.json", "images.dat" })) << c.name;
        // The listener is declared after the fixture and so destroyed before it; the holder must
        // not keep it beyond that point.
        f.holder.removeDatabaseListener (&listener);
    }
}

// A corrupt download kept its hash, so it was never fetched again.
TEST (DocUpdater, CorruptContentKeepsTheOldFileAndIsFetchedAgain)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    UpdaterFixture f;
    // Content 0 against the served 1 asks for that blob, image 2 against 2 does not. The corrupt
    // content is thus the one download of this run, and its result is 14.
    f.writeLocal (hashJson (0, 2));
    const auto before = f.docs.cache.getChildFile ("content.dat").loadFileAsString();
    f.server.corrupt ("cache/content.dat");

    EXPECT_EQ (f.runServerUpdate(), 14);
    EXPECT_TRUE (shown (f.user, "Update finished", "The Content.dat file is corrupt"));
    EXPECT_EQ (f.user.requests.back().iconKind, 3);
    EXPECT_EQ (f.docs.cache.getChildFile ("content.dat").loadFileAsString(), before);
    EXPECT_EQ (f.cacheFiles(), juce::StringArray ({ "content.dat", "hash.json", "images.dat" })) << "no temporary file is left";
    EXPECT_NE (findItem (f.holder.getDatabase(), "/local"), nullptr) << "rebuilt from the cache that is present";

    f.server.serve ("cache/content.dat", cacheBlob ("served"));
    // This works only if the failed run left the content hash at 0. Had it stored the served 1,
    // both hashes would now be equal, the run would return 4 and the old page would stay.
    EXPECT_EQ (f.runServerUpdate(), 6) << "the failed blob is fetched again";
    EXPECT_NE (findItem (f.holder.getDatabase(), "/served"), nullptr);
}

// A mixed outcome showed an empty message.
TEST (DocUpdater, MixedOutcomeReportsEachBlob)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    UpdaterFixture f;
    // Both hashes are outdated, so the image blob must still be fetched after the content has
    // failed. The result is 15, one more than the 14 for corrupt content alone, and the message
    // has one line per blob, content first.
    f.writeLocal (hashJson (0, 0));
    f.server.corrupt ("cache/content.dat");

    EXPECT_EQ (f.runServerUpdate(), 15);
    EXPECT_TRUE (shown (f.user, "Update finished", "The Content.dat file is corrupt\nUpdated Image blob"));
}

// A hostile or broken server: an oversized hash or cache was read whole into memory and
// installed; a hash that is no object (a portal's page) fetched both caches and lost the local
// hashes.
TEST (DocUpdater, OversizedOrUnusableAnswersAreRefused)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    // The first answer starts with usable JSON whose hashes differ from the local ones, so
    // accepting it would fetch both blobs; the spaces alone fill the limit, and the JSON text
    // takes it over. The second is no JSON. The third is valid JSON, but an array and not an
    // object.
    for (const auto& answer : { hashJson (7, 9) + juce::String::repeatedString (" ", DocUpdater::maximumHashSize), juce::String ("<html><body>Sign in</body></html>"),
                                juce::String ("[7, 9]") })
    {
        UpdaterFixture f;
        f.writeLocal (hashJson (1, 2));
        f.server.serve ("cache/hash.json", answer);
        EXPECT_EQ (f.runServerUpdate(), 8) << answer.substring (0, 40);
        EXPECT_EQ (f.server.getRequests(), juce::StringArray ({ "cache/hash.json" })) << "nothing downloaded: " << answer.substring (0, 40);
        // Compared as raw text: after a refused answer the file must not have been written at all,
        // not even with the same values.
        EXPECT_EQ (f.docs.cache.getChildFile ("hash.json").loadFileAsString(), hashJson (1, 2)) << answer.substring (0, 40);
    }

    UpdaterFixture f;
    f.writeLocal (hashJson (0, 2));
    const auto before = f.docs.cache.getChildFile ("content.dat").loadFileAsString();
    // The fixed seed gives the same noise in each run. Random hex digits are needed because a
    // repeated text would shrink to a tiny blob. Each digit carries 4 bits in an 8-bit character,
    // so up to 64000 characters still leave roughly half that many bytes.
    juce::Random random (7);
    juce::String noise;
    for (int i = 0; i < 4000; ++i)
        noise << juce::String::toHexString (random.nextInt64());
    juce::ValueTree big ("Item");
    big.setProperty ("URL", "/", nullptr);
    big.setProperty ("Content", noise, nullptr);
    juce::MemoryBlock blob;
    PlainCompressor().compress (big, blob);
    // Makes sure that the blob is at least twice the limit of 8000 set below. The blob itself is
    // well formed, so the 14 comes from its size and not from damaged data.
    ASSERT_GT (blob.getSize(), 16000u);
    f.server.serve ("cache/content.dat", blob);
    f.blobLimit = 8000;

    EXPECT_EQ (f.runServerUpdate(), 14);
    EXPECT_EQ (f.docs.cache.getChildFile ("content.dat").loadFileAsString(), before);
    EXPECT_EQ (f.cacheFiles(), juce::StringArray ({ "content.dat", "hash.json", "images.dat" })) << "no temporary file is left";
}

TEST (DocUpdater, ServerDownOrCancelled)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    {
        UpdaterFixture f;
        f.writeLocal (hashJson (1, 2));
        // The fixture's server keeps running, but the holder is pointed at a loopback port where
        // no server of this test listens, so the first request fails.
        f.holder.baseURL = juce::URL ("http://127.0.0.1:1/");
        EXPECT_EQ (f.runServerUpdate(), 8);
        EXPECT_TRUE (shown (f.user, "Update finished", "Can't connect to server"));
        EXPECT_EQ (f.docs.cache.getChildFile ("hash.json").loadFileAsString(), hashJson (1, 2));
    }

    UpdaterFixture f;
    f.writeLocal (hashJson (0, 2));
    // The stalled answer keeps the updater inside the content download, which makes the moment of
    // the cancellation predictable.
    f.server.stallPath ("cache/content.dat");

    EXPECT_EQ (f.runServerUpdate ([&] (DocUpdater& u) {
        // Signalling before the request has arrived could stop the updater ahead of the download,
        // and then no partial file would be put to the test. ASSERT_TRUE leaves just this lambda,
        // not the test.
        ASSERT_TRUE (pumpUntil ([&] { return f.server.getRequests().contains ("cache/content.dat"); }, 5000));
        u.getThread()->signalThreadShouldExit();
    }),
               24);
    EXPECT_TRUE (shown (f.user, "Update finished", "Operation aborted by user"));
    EXPECT_EQ (f.cacheFiles(), juce::StringArray ({ "content.dat", "hash.json", "images.dat" })) << "the partial download is removed";
}

TEST (DocUpdater, FastModeChecksConnectivityFirst)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    UpdaterFixture f;
    f.writeLocal (hashJson (1, 9));
    DocAddressSettings settings;
    // The first address doesn't answer and the second does, so this checks that one reachable
    // address in the list is enough.
    settings.setConnectivityChecks ({ "http://127.0.0.1:1/", f.server.baseUrl() + "cache/hash.json" });
    f.holder.setSettingsData (&settings.data);

    struct Listener : public MarkdownDatabaseHolder::ServerUpdateListener
    {
        void serverUpdateStarted() override { ++started; }
        // Told on the updater's thread, read on the message thread.
        void serverUpdateFinished (bool ok) override
        {
            const juce::ScopedLock sl (lock);
            outcomes.add (ok);
        }

        // Returns a copy made under the lock, so the caller can read it while the updater's thread
        // adds another outcome.
        juce::Array<bool> finished() const
        {
            const juce::ScopedLock sl (lock);
            return outcomes;
        }
        std::atomic<int> started { 0 };
        juce::CriticalSection lock;
        juce::Array<bool> outcomes;
    } listener;
    f.holder.addServerUpdateListener (&listener);

    // No start() call here: with true as the second argument the updater sets off from its
    // constructor. The SafePointer is the test's only hold on it.
    juce::Component::SafePointer<juce::Component> first (new DocUpdater (f.holder, true, false));
    EXPECT_TRUE (pumpUntil ([&] { return listener.finished().size() == 1 && first == nullptr; }, 20000)) << "it deletes itself when done";
    EXPECT_EQ (listener.started.load(), 1);
    EXPECT_TRUE (listener.finished()[0]);
    // The local image hash is 9 and the served one 2, so a request for this blob shows that the
    // update went past the connectivity check.
    EXPECT_TRUE (f.server.getRequests().contains ("cache/images.dat"));
    // A dialog could still be on its way as a queued message, so the loop runs a little longer
    // before its absence is checked.
    pumpFor (200);
    EXPECT_TRUE (f.user.requests.empty()) << "fast mode shows nothing";

    // Replaces the whole list: the address that answered before is cleared, not kept behind the
    // new one.
    settings.setConnectivityChecks ({ "http://127.0.0.1:1/" });
    juce::Component::SafePointer<juce::Component> second (new DocUpdater (f.holder, true, false));
    EXPECT_TRUE (pumpUntil ([&] { return listener.finished().size() == 2 && second == nullptr; }, 20000));
    EXPECT_FALSE (listener.finished()[1]) << "no address answered";
    // The holder has a pointer to the settings, which are destroyed before the fixture, so it is
    // reset first.
    f.holder.setSettingsData (nullptr);
}

TEST (DocUpdater, LocalCacheUpdateWritesBothCaches)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    DocFolder docs;
    docs.write ("Readme.md", "---\nkeywords: Docs\n---\nStart.\n");
    docs.write ("page.md", "---\nkeywords: Page\n---\nText.\n");
    FolderHolder holder (docs.root, docs.cache);
    holder.rebuildDatabase();
    ScriptedUserInteraction user;

    // With true as the third argument the caches are written from the local folder; there is no
    // server in this test.
    auto* u = new DocUpdater (holder, false, true);
    bool done = false;
    juce::Component::SafePointer<juce::Component> alive (u);
    u->finishCallback = [&] { done = true; };
    u->start();
    ASSERT_TRUE (pumpUntil ([&] { return done && alive == nullptr; }, 20000));

    EXPECT_TRUE (shown (user, "Cache was updated", "Press OK to rebuild the indexes"));
    juce::ValueTree content, images;
    EXPECT_EQ (DatabaseCrawler::expandToValueTree (docs.cache.getChildFile ("content.dat"), content), "");
    EXPECT_EQ (DatabaseCrawler::expandToValueTree (docs.cache.getChildFile ("images.dat"), images), "");
    // The update switches the holder to cached data. Without that, "/page" would be found in the
    // Markdown files as well and would prove nothing about the written cache.
    EXPECT_TRUE (holder.getForceCachedDataUse());
    const auto* page = findItem (holder.getDatabase(), "/page");
    ASSERT_NE (page, nullptr) << "the database now comes from the written cache";
    EXPECT_EQ (page->tocString, "Page");
}

// Backslashes become slashes, a drive letter gets a slash in front, and the closing slash is added
// just once: "/tmp/html" and "/tmp/html/" give the same address.
TEST (DocUpdater, LocalBaseAddressUsesForwardSlashes)
{
    struct Case
    {
        const char* path;
        const char* expected;
    };

    for (const auto& c : { Case { "C:\\Users\\Ann\\html", "file:///C:/Users/Ann/html/" }, Case { "/tmp/html", "file:///tmp/html/" }, Case { "/tmp/html/", "file:///tmp/html/" } })
        EXPECT_EQ (DocUpdater::createLocalBaseURL (c.path), c.expected);
}

TEST (DocUpdater, HtmlExportNeedsTheBaseWildcard)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* header;
        const char* baseURL;
        const char* status;
        bool pagesWritten;
    };

    // The first two cases each break one precondition of the export and must leave no page behind.
    // The third leaves the base address empty, and the export then uses the target folder's own
    // address.
    for (const auto& c : { Case { "<html><head></head><body>\n", "", "Your header file doesn't contain the {BASE_URL} wildcard", false },
                           Case { "<html><head><base href=\"{BASE_URL}\"/></head><body>\n", "https://docs.test/no-slash", "The base URL needs to end with a slash!", false },
                           Case { "<html><head><base href=\"{BASE_URL}\"/></head><body>\n", "", "", true } })
    {
        DocFolder docs;
        docs.write ("Readme.md", "---\nkeywords: Docs\n---\nStart.\n");
        docs.write ("page.md", "---\nkeywords: Page\n---\nText.\n");
        docs.write ("template/header.html", c.header);
        docs.write ("template/footer.html", "</body></html>\n");
        FolderHolder holder (docs.root, docs.cache);
        holder.rebuildDatabase();
        {
            // The export finds its caches already written. The block ends the crawler's life
            // before the updater starts its own work on the same holder.
            DatabaseCrawler crawler (holder);
            holder.addContentProcessor (&crawler);
            crawler.createContentTree();
            crawler.createImageTree();
            ASSERT_TRUE (crawler.writeCaches (docs.cache).wasOk());
        }

        ScriptedUserInteraction user;
        const auto html = docs.base.getChildFile ("html");

        auto* u = new DocUpdater (holder, false, true);
        juce::Component::SafePointer<juce::Component> alive (u);
        // Item 2 is the HTML export. The synchronous notification lets the dialog react before the
        // next line, which expects the target chooser to be enabled.
        u->getComboBoxComponent ("action")->setSelectedItemIndex (2, juce::sendNotificationSync);
        EXPECT_TRUE (u->getHtmlTargetChooser()->isEnabled());
        int helpButtons = 0;
        for (auto* child : u->getChildren())
            helpButtons += dynamic_cast<MarkdownHelpButton*> (child) != nullptr ? 1 : 0;
        EXPECT_EQ (helpButtons, 2) << "beside the action and the base address";
        u->getHtmlTargetChooser()->setCurrentFile (html, false, juce::dontSendNotification);
        u->getTextEditor ("baseURL")->setText (c.baseURL);
        bool done = false;
        u->finishCallback = [&] { done = true; };
        u->start();

        if (c.pagesWritten)
        {
            ASSERT_TRUE (pumpUntil ([&] { return done && alive == nullptr; }, 20000)) << c.header;
            // The header is exported too, with {BASE_URL} replaced by the address of the html
            // folder, closing slash included.
            const auto header = html.getChildFile ("template/header.html").loadFileAsString();
            EXPECT_TRUE (header.contains ("<base href=\"" + DocUpdater::createLocalBaseURL (html.getFullPathName()) + "\"/>")) << header;
            EXPECT_TRUE (html.getChildFile ("page.html").existsAsFile());
            EXPECT_TRUE (html.getChildFile ("template/scripts/toc.json").existsAsFile());
        }
        else
        {
            // The order of the conditions matters: alive is tested before u is used. The thread
            // must also have stopped, since the dialog is deleted below.
            ASSERT_TRUE (pumpUntil ([&] { return alive != nullptr && u->getTextEditor ("state")->getText() == c.status && ! u->isThreadRunning(); }, 20000)) << c.status;
            EXPECT_FALSE (done) << "the dialog stays open for another try";
            EXPECT_FALSE (html.getChildFile ("page.html").existsAsFile());
            // A refused export doesn't end in self-deletion, so here the test has to delete the
            // dialog.
            delete u;
        }
    }
}
