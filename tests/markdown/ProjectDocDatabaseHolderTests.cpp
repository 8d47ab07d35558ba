/*
 * Runs the documentation holder against a real cache folder and a small server on the local
 * machine. A page written to the cache must appear in the database after a rebuild, and a new
 * project address must start an update that reports to its listeners. Further tests reach the
 * holder through the controller, read its addresses from the settings and destroy it in the middle
 * of a download. Updates need the message loop, so those tests pump it while they wait. Tests that
 * may fill the cache folder delete it at the end, since what is left there would be read by the
 * next holder.
 */
#include "DocumentationFixture.h"
#include "markdown/ProjectDocDatabaseHolder.h"
#include "resources/DictionaryProviders.h"
#include "support/DesktopWindows.h"
#include "support/LoopbackDocServer.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tovel;
using namespace velmora::test;

TEST (ProjectDocDatabaseHolder, ReadsTheCacheInTheApplicationDataFolder)
{
    TestMainController mc;
    ProjectDocDatabaseHolder holder (&mc);
    EXPECT_EQ (holder.getCachedDocFolder().getFileName(), "Documentation");
    EXPECT_TRUE (holder.shouldUseCachedData());
    EXPECT_FALSE (holder.getDatabase().createFooter);

    // One page below a root is compressed into content.dat, the file the holder reads back. It has
    // to be written before rebuildDatabase(), which is what brings the page into the database.
    MarkdownDataBase::Item root;
    MarkdownDataBase::Item page;
    page.url = MarkdownLink (juce::File(), "/shipped");
    page.tocString = "Shipped";
    root.addChild (page);
    ASSERT_TRUE (DatabaseCrawler::compressValueTree (root.createValueTree(), holder.getCachedDocFolder().getChildFile ("content.dat")).wasOk());

    holder.rebuildDatabase();
    EXPECT_NE (findItem (holder.getDatabase(), "/shipped"), nullptr);
    EXPECT_FALSE (holder.getDatabase().cachedDataMissing);

    // Adds nothing to its base class but the inherited constructor; the test needs an object that
    // can receive the holder's link resolvers.
    struct Processor : public MarkdownContentProcessor
    {
        using MarkdownContentProcessor::MarkdownContentProcessor;
    } p (holder);
    // Adding the processor gives it its link resolvers. While cached data is in use, the one that
    // looks into the compressed database comes first.
    holder.addContentProcessor (&p);
    EXPECT_EQ (p.getLinkResolvers()[0]->getId().toString(), "CompressedDatabaseResolver");
    holder.getCachedDocFolder().deleteRecursively();
}

TEST (ProjectDocDatabaseHolder, NewProjectAddressStartsASilentUpdate)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestMainController mc;
    LoopbackDocServer server;
    server.serve ("cache/hash.json", juce::String ("{\"content-hash\": 0, \"image-hash\": 0}"));
    DocAddressSettings settings;
    // The connectivity check points at the hash file of the local server, so the test needs no
    // outside network. The same path is therefore requested twice, once for the check and once for
    // the hash.
    settings.setConnectivityChecks ({ server.baseUrl() + "cache/hash.json" });

    ProjectDocDatabaseHolder holder (&mc);
    holder.setSettingsData (&settings.data);
    struct Listener : public MarkdownDatabaseHolder::ServerUpdateListener
    {
        void serverUpdateFinished (bool) override { ++finished; }
        // Atomic, so the count can be read here whichever thread reports the end of the update.
        std::atomic<int> finished { 0 };
    } listener;
    holder.addServerUpdateListener (&listener);

    // The address starts the update, so the settings and the listener have to be in place before
    // this call.
    holder.setProjectURL (juce::URL (server.baseUrl()));
    // Waits up to 20 seconds for the report, then pumps 300 ms more so that late requests are
    // counted before the number is taken as the reference for the second call.
    ASSERT_TRUE (pumpUntil ([&] { return listener.finished == 1; }, 20000));
    pumpFor (300);
    const auto requests = server.getRequests().size();
    EXPECT_GE (requests, 2) << "the connectivity check, then the hash";

    holder.setProjectURL (juce::URL (server.baseUrl()));
    pumpFor (300);
    EXPECT_EQ (server.getRequests().size(), requests) << "the same address starts nothing";
    holder.getCachedDocFolder().deleteRecursively();
}

TEST (ProjectDocDatabaseHolder, ControllerReachesItAsItsDocumentationService)
{
    TestMainController mc;
    EXPECT_EQ (mc.getDocumentationService(), nullptr);

    // The controller takes ownership and hands back a reference, which stays usable as long as the
    // controller keeps the service.
    auto& holder = mc.installService (std::make_unique<ProjectDocDatabaseHolder> (&mc));
    ASSERT_NE (mc.getDocumentationService(), nullptr);
    // The pointers are compared as the base type, because the address of a base part can differ
    // from that of the complete object.
    EXPECT_EQ (&mc.getDocumentationService()->getDocumentationHolder(), static_cast<MarkdownDatabaseHolder*> (&holder));
}

TEST (ProjectDocDatabaseHolder, AddressesAreDocumentationSettings)
{
    using namespace TovelSettings::DocAddressIds;
    ScopedTemporaryHome home;
    DocFolder docs;
    FolderHolder folder (docs.root, docs.cache);
    EXPECT_EQ (folder.getBaseURL().toString (false), "https://docs.quarnwell.com/velmora/");
    EXPECT_EQ (folder.getDocumentationAddress (DocumentationForum), "https://forum.quarnwell.com/c/velmora/");
    EXPECT_EQ (folder.getConnectivityCheckAddresses().size(), 6);
    EXPECT_TRUE (TovelSettings::Data::getKeysForFileId (TovelSettings::FileIds::DocSettings).contains (DocumentationServer));

    DocAddressSettings settings;
    settings.set (DocumentationServer, "http://127.0.0.1:9/docs/");
    // An empty value differs from a missing one: the missing forum address falls back to its
    // default, while this emptied check is dropped and leaves 5 of the 6.
    settings.set (ConnectivityCheck3, "");
    folder.setSettingsData (&settings.data);
    EXPECT_EQ (folder.getBaseURL().toString (false), "http://127.0.0.1:9/docs/");
    EXPECT_EQ (folder.getDocumentationAddress (DocumentationForum), "https://forum.quarnwell.com/c/velmora/") << "an unset key keeps its default";
    EXPECT_EQ (folder.getConnectivityCheckAddresses().size(), 5) << "an emptied address is left out";

    // The shipped product's holder reads the plug-in's settings model, also one installed later.
    SettingsMainController mc;
    ProjectDocDatabaseHolder holder (&mc);
    EXPECT_EQ (holder.getDocumentationAddress (DocumentationForum), "https://forum.quarnwell.com/c/velmora/");
    // The model is a tree of a settings group, a child named after the key and its "value"
    // property. The holder above was built and asked before this model existed, so the new address
    // shows that it looks the settings up again when asked.
    auto data = std::make_unique<TovelSettings::Data> (&mc);
    data->getRoot().appendChild (juce::ValueTree (TovelSettings::FileIds::DocSettings), nullptr);
    data->getRoot().getChildWithName (TovelSettings::FileIds::DocSettings).appendChild (juce::ValueTree (DocumentationForum).setProperty ("value", "https://forum.test/", nullptr), nullptr);
    mc.setSettingsData (std::move (data));
    EXPECT_EQ (holder.getDocumentationAddress (DocumentationForum), "https://forum.test/");
}

// The host closed the plug-in during a silent update: the updater went on using the gone holder.
TEST (ProjectDocDatabaseHolder, GoesWhileASilentUpdateRuns)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestMainController mc;
    auto server = std::make_unique<LoopbackDocServer>();
    // With a content hash of 5 the updater goes on to request content.dat, which the wait below
    // relies on.
    server->serve ("cache/hash.json", juce::String ("{\"content-hash\": 5, \"image-hash\": 0}"));
    server->serve ("cache/content.dat", juce::String ("a download that never ends"));
    // The request arrives but gets no complete answer, which keeps the update running while the
    // holder is destroyed.
    server->stallPath ("cache/content.dat");
    DocAddressSettings settings;
    settings.setConnectivityChecks ({ server->baseUrl() + "cache/hash.json" });

    // Declared before the holder and so destroyed after it, which keeps the listener valid for a
    // report made during the holder's destruction.
    struct Listener : public MarkdownDatabaseHolder::ServerUpdateListener
    {
        void serverUpdateFinished (bool) override { ++finished; }
        std::atomic<int> finished { 0 };
    } listener;

    auto holder = std::make_unique<ProjectDocDatabaseHolder> (&mc);
    // The folder is copied now because it is still needed for the checks and the clean-up after
    // the holder is gone.
    const auto folder = holder->getCachedDocFolder();
    holder->setSettingsData (&settings.data);
    holder->addServerUpdateListener (&listener);
    holder->setProjectURL (juce::URL (server->baseUrl()));
    ASSERT_TRUE (pumpUntil ([&] { return server->getRequests().contains ("cache/content.dat"); }, 20000));

    // Destroys the holder while its download hangs. The update may report its end during this
    // call, but the count taken right afterwards must not change any more, even when the server
    // closes the connection.
    holder.reset();
    EXPECT_LE (listener.finished.load(), 1) << "at most told that the update ended";
    const int told = listener.finished;
    server.reset(); // the stalled download ends now
    pumpFor (1000);
    EXPECT_EQ (listener.finished.load(), told) << "nothing is told once the holder is gone";
    // A stored hash would mark the content as received although the download did not finish.
    EXPECT_FALSE (folder.getChildFile ("hash.json").existsAsFile());
    folder.deleteRecursively();
}
