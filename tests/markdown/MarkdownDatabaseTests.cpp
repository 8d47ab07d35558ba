/*
 * Builds documentation databases from small temporary folders and checks the resulting item tree,
 * its search, its stored forms and the way a holder rebuilds it. Most tests begin with
 * BuiltDatabase, which writes the guide files, scans them once and offers the finished tree for
 * lookups by URL. The later rebuild tests move the work to another thread while the test thread
 * pumps messages, because a worker parses pages under the message-manager lock and would wait
 * forever without that. Such workers refer to local variables of the test, so a test has to see
 * them finish before it returns.
 */
#include "DocumentationFixture.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tovel;
using namespace velmora::test;

namespace
{
// The entries are chosen for contrasts: page10 sorts before page2 as plain text, two pages have an
// index, one has its own colour, and two files lie outside the guide folder. Several tests count
// on these exact titles and weights, so a change here affects them together.
juce::StringPairArray guideFiles()
{
    juce::StringPairArray f;
    f.set ("guide/Readme.md", "---\nkeywords: Guide\ncolour: #FF8888FF\nsummary: All about it\n---\nThe guide.\n");
    f.set ("guide/page10.md", "---\nkeywords: Page 10\n---\nTen.\n");
    f.set ("guide/first.md", "---\nkeywords: First\nindex: 1\n---\nOne.\n");
    f.set ("guide/page2.md", "---\nkeywords: Page 2\n---\nTwo.\n");
    f.set ("guide/second.md", "---\nkeywords: Second\nindex: 2\n---\nTwo.\n");
    f.set ("guide/own-colour.md", "---\nkeywords: Own\ncolour: #FF00FF00\n---\nGreen.\n");
    f.set ("weighted.md", "---\nkeywords: Weighted\nweight: 80!\n---\n# Weighted\n\nText.\n\n## Section A\n\nMore.\n\n### Deep Detail\n\nDeep.\n");
    f.set ("getstarted.md", "---\nkeywords: getstarted guide\n---\nHello.\n");
    return f;
}

// docs has to be declared before holder: its folders are written and passed on before the holder
// scans them, and they are deleted only after the holder is gone.
struct BuiltDatabase
{
    BuiltDatabase() : docs (guideFiles()), holder (docs.root, docs.cache) { holder.rebuildDatabase(); }

    MarkdownDataBase& db() { return holder.getDatabase(); }

    DocFolder docs;
    FolderHolder holder;
};

// Keeps the stored order of the direct children, which is the order under test.
juce::StringArray childTitles (const MarkdownDataBase::Item& item)
{
    juce::StringArray titles;
    for (const auto& c : item.children)
        titles.add (c.tocString);
    return titles;
}
} // namespace

TEST (MarkdownDataBase, OrdersByIndexThenNaturalTitle)
{
    BuiltDatabase b;
    const auto* guide = findItem (b.db(), "/guide");
    ASSERT_NE (guide, nullptr);
    EXPECT_EQ (guide->tocString, "Guide");
    EXPECT_EQ (guide->description, "All about it");
    // Pages with an index come first, by number; the others follow by title. By title alone
    // "Second" would be last, and a plain text comparison would put "Page 10" before "Page 2".
    EXPECT_EQ (childTitles (*guide), juce::StringArray ({ "First", "Second", "Own", "Page 2", "Page 10" }));
}

TEST (MarkdownDataBase, ReadmeColourReachesPagesWithoutTheirOwn)
{
    BuiltDatabase b;
    // The colour is set once, in the folder's Readme.md, and goes down to pages that name none.
    // The generator's white is what remains for pages outside the folder.
    EXPECT_EQ (findItem (b.db(), "/guide")->colour, juce::Colour (0xff8888ff));
    EXPECT_EQ (findItem (b.db(), "/guide/page2")->colour, juce::Colour (0xff8888ff));
    EXPECT_EQ (findItem (b.db(), "/guide/own-colour")->colour, juce::Colour (0xff00ff00));
    EXPECT_EQ (findItem (b.db(), "/getstarted")->colour, juce::Colours::white) << "outside the folder: the generator's colour";
}

TEST (MarkdownDataBase, HeadlinesBecomeChildrenWithWeightsAndLevels)
{
    BuiltDatabase b;
    const auto* page = findItem (b.db(), "/weighted");
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->getWeight(), 80);

    // "# Weighted" repeats the title and is skipped; level 3 is kept without a toc title.
    ASSERT_EQ (page->children.size(), 2u);
    EXPECT_EQ (page->children[0].tocString, "Section A");
    EXPECT_EQ (page->children[0].url.toString (MarkdownLink::UrlFull), "/weighted#section-a");
    // The section's parent weight is 70, which is 10 below the 80 of its page.
    EXPECT_EQ (page->children[0].parentWeight, 70);
    EXPECT_EQ (page->children[1].tocString, "");
    EXPECT_EQ (page->children[1].url.toString (MarkdownLink::UrlFull), "/weighted#deep-detail");

    bool found = false;
    // The search text is made anew for each item because matchesSearch() rewrites the text it is
    // given. Items with an anchor are headlines; "Deep Detail" has the word in both its title and
    // its anchor, yet neither may count as a match.
    b.db().rootItem.callRecursive ([&] (MarkdownDataBase::Item& i) {
        juce::String s ("deep");
        return found = i.url.hasAnchor() && i.matchesSearch (s);
    });
    EXPECT_FALSE (found) << "the headline keeps the page's keywords and summary only";

    juce::String search ("Weighted");
    auto copy = page->children[1];
    EXPECT_TRUE (copy.matchesSearch (search)) << "a level-3 headline is searchable by its page's keywords";
}

TEST (MarkdownDataBase, WeightTextsAndSearchPreparation)
{
    struct Case
    {
        const char* weight;
        int absolute, delta;
    };

    // A closing "!" sets the absolute weight, while a signed number only shifts it. -1 stands for
    // no absolute weight, so "+5" gives -1 and 5, and a text without a number leaves both at their
    // defaults.
    for (const auto& c : { Case { "80!", 80, 0 }, Case { "+5", -1, 5 }, Case { "-7", -1, -7 }, Case { "heavy", -1, 0 } })
    {
        MarkdownDataBase::Item i;
        i.applyWeight (c.weight);
        EXPECT_EQ (i.absoluteWeight, c.absolute) << c.weight;
        EXPECT_EQ (i.deltaWeight, c.delta) << c.weight;
    }

    MarkdownDataBase::Item item;
    item.tocString = "getstarted guide";
    // Lower case and no spaces turn "Get Started" into "getstarted", which is found in the title
    // "getstarted guide". A caller that still needs the typed text has to keep a copy.
    juce::String text ("Get Started");
    EXPECT_TRUE (item.matchesSearch (text));
    EXPECT_EQ (text, "getstarted") << "the caller's text is prepared in place";

    juce::String other ("[Get](Lost)");
    EXPECT_FALSE (item.matchesSearch (other));
}

TEST (MarkdownDataBase, GetLinkKnowsStoredPagesAndLeavesOthersRootless)
{
    BuiltDatabase b;
    // "/guide" counts as a folder because its page is the folder's Readme.md. An address that
    // isn't stored still gives a link, but with the type Rootless, which tells the caller that the
    // page is unknown.
    EXPECT_EQ (b.db().getLink ("/guide/page2").getType(), MarkdownLink::MarkdownFile);
    EXPECT_EQ (b.db().getLink ("/guide").getType(), MarkdownLink::Folder);
    EXPECT_EQ (b.db().getLink ("/no/such/page").getType(), MarkdownLink::Rootless);
}

TEST (MarkdownDataBase, ValueTreeRoundTripKeepsTheTree)
{
    BuiltDatabase b;
    const auto v = b.db().rootItem.createValueTree();
    EXPECT_EQ (v.getType().toString(), "Item");

    MarkdownDataBase::Item loaded;
    loaded.loadValueTree (v);
    // Both forms are compared, since the value tree is what a cache stores and the JSON is what a
    // table of contents uses; a property lost on loading would show up in one of them.
    EXPECT_TRUE (loaded.createValueTree().isEquivalentTo (v));
    EXPECT_EQ (juce::JSON::toString (loaded.toJSON()), juce::JSON::toString (b.db().rootItem.toJSON()));

    const auto toc = b.db().rootItem.toJSON();
    // The first child is the item of the scanned root folder, and its children are the top-level
    // pages. They are sorted by title without regard to case, so "getstarted guide" precedes
    // "Guide".
    const auto pages = toc["Children"][0]["Children"];
    EXPECT_EQ (pages[0]["Title"].toString(), "getstarted guide");
    EXPECT_EQ (pages[0]["URL"].toString(), "getstarted.html");
    // The JSON colour drops the alpha part of #FF8888FF. The URLs are those of exported pages:
    // relative, with .html added, and index.html for a folder.
    EXPECT_EQ (pages[1]["Colour"].toString(), "#8888FF");
    EXPECT_EQ (pages[1]["URL"].toString(), "guide/index.html");
}

TEST (MarkdownDataBase, BrokenCacheGivesAnEmptyTree)
{
    DocFolder docs;
    docs.cache.getChildFile ("content.dat").replaceWithText ("not a zstd frame");
    // The root folder is absent, so the holder turns to the cache without being forced to.
    FolderHolder holder (docs.root.getChildFile ("missing"), docs.cache);
    holder.rebuildDatabase();

    EXPECT_TRUE (holder.getDatabase().rootItem.children.empty());
    // The flag reports an absent file, not an unreadable one: it stays false while the broken
    // content.dat exists and turns true once the file has been deleted. The tree is empty in the
    // broken case as well, so the flag is what tells the two apart.
    EXPECT_FALSE (holder.getDatabase().cachedDataMissing);

    docs.cache.getChildFile ("content.dat").deleteFile();
    holder.rebuildDatabase();
    EXPECT_TRUE (holder.getDatabase().cachedDataMissing);
}

TEST (MarkdownDataBase, HolderTellsListenersAndRefreshesProcessors)
{
    BuiltDatabase b;

    struct Listener : public MarkdownContentProcessor
    {
        using MarkdownContentProcessor::MarkdownContentProcessor;
        void databaseWasRebuild() override { ++rebuilds; }
        void resolversUpdated() override { ++updates; }
        int rebuilds = 0, updates = 0;
    };

    Listener l (b.holder);
    // Adding the processor registers its resolver at once. BuiltDatabase had already rebuilt
    // before this, so both counters start at 0.
    b.holder.addContentProcessor (&l);
    EXPECT_EQ (l.getLinkResolvers().size(), 1);

    b.holder.rebuildDatabase();
    EXPECT_EQ (l.rebuilds, 1);
    EXPECT_EQ (l.updates, 1);
    EXPECT_EQ (l.getLinkResolvers().size(), 1) << "fresh resolvers, not added twice";

    // The flag is false from the start, so this call must not cause a rebuild. The next one
    // changes it, and the rebuild replaces the file resolver with the one that reads the cache.
    b.holder.setForceCachedDataUse (false);
    EXPECT_EQ (l.rebuilds, 1) << "an unchanged value does nothing";
    b.holder.setForceCachedDataUse (true);
    EXPECT_EQ (l.rebuilds, 2);
    EXPECT_EQ (l.getLinkResolvers()[0]->getId().toString(), "CompressedDatabaseResolver");
}

// A worker's rebuild must leave the tree the browser reads whole until the new one is ready.
TEST (MarkdownDataBase, WorkerRebuildSwapsTheTreeInOnTheMessageThread)
{
    BuiltDatabase b;
    const auto before = b.db().getFlatList().size();
    ASSERT_GT (before, 5);

    juce::WaitableEvent generatorEntered, releaseGenerator;

    // Holds the worker in the middle of a build, so the test can look at the tree at a known
    // moment. The wait ends after 5 seconds by itself, so a failed test doesn't hold the worker
    // for good.
    struct Blocking : public MarkdownDataBase::ItemGeneratorBase
    {
        Blocking (juce::WaitableEvent& e, juce::WaitableEvent& r) : ItemGeneratorBase ({}, juce::Colours::white), entered (e), release (r) {}
        MarkdownDataBase::Item createRootItem (MarkdownDataBase&) override
        {
            entered.signal();
            release.wait (5000);
            return {};
        }
        juce::WaitableEvent &entered, &release;
    };

    // Set after the first build, so just the worker's tree gets the extra item. That makes the old
    // and the new tree differ by one.
    b.holder.extraGenerator = [&] { return new Blocking (generatorEntered, releaseGenerator); };

    std::atomic<bool> done { false };
    juce::Thread::launch ([&] {
        b.holder.rebuildDatabase();
        done = true;
    });

    // The message thread keeps running, as a host's does: the worker parses pages under its lock.
    ASSERT_TRUE (pumpUntil ([&] { return generatorEntered.wait (0); }, 5000));
    EXPECT_EQ (b.db().getFlatList().size(), before) << "the old tree stays while the worker builds";
    EXPECT_NE (findItem (b.db(), "/guide/page2"), nullptr);

    releaseGenerator.signal();
    // The new tree is swapped in on the message thread, so messages must be pumped until the
    // worker is done; reading the list earlier could still give the old count.
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 5000));
    EXPECT_EQ (b.db().getFlatList().size(), before + 1) << "the new tree has the extra item";
}

// Two rebuilds at once (two updaters, or an updater and a refresh): the generators one build
// registered could land in the other's tree, doubling one and emptying the other.
TEST (MarkdownDataBase, ConcurrentRebuildsEachBuildTheirOwnTree)
{
    BuiltDatabase b;
    const auto expected = b.db().getFlatList().size();
    std::atomic<int> finished { 0 };
    std::atomic<bool> stop { false };

    // Each of the two threads rebuilds up to 100 times, which gives the builds many chances to
    // overlap.
    for (int t = 0; t < 2; ++t)
        juce::Thread::launch ([&] {
            for (int i = 0; i < 100 && ! stop; ++i)
                b.holder.rebuildDatabase();
            ++finished;
        });

    int wrong = 0;
    EXPECT_TRUE (pumpUntil ([&] {
        // Checked at each poll and not just at the end: a doubled or emptied tree may be replaced
        // by a correct one moments later, and the final size would hide it.
        wrong += b.db().getFlatList().size() != expected ? 1 : 0;
        return finished == 2;
    },
                            60000));
    // Matters when the first wait has timed out: the loops then end after their current build, and
    // both threads can finish before the variables they refer to are gone. After a normal run the
    // second wait ends at once.
    stop = true;
    EXPECT_TRUE (pumpUntil ([&] { return finished == 2; }, 10000));
    EXPECT_EQ (wrong, 0);
    EXPECT_EQ (b.db().getFlatList().size(), expected);
}

TEST (MarkdownDataBase, AddToListGoesDepthFirstParentsBeforeChildren)
{
    const auto item = [] (const char* title) {
        MarkdownDataBase::Item i;
        i.tocString = title;
        return i;
    };

    // The tree is built from the leaves up, so each item goes to its parent with its own children
    // already in place.
    auto a = item ("a");
    a.addChild (item ("a1"));
    auto a2 = item ("a2");
    a2.addChild (item ("a2x"));
    a.addChild (a2);
    auto root = item ("root");
    root.addChild (a);
    root.addChild (item ("b"));

    juce::Array<MarkdownDataBase::Item> list;
    // The starting item is part of the list. "a2x" comes before "b" because a branch is followed
    // to its end before the next sibling.
    root.addToList (list);
    juce::StringArray titles;
    for (const auto& i : list)
        titles.add (i.tocString);
    EXPECT_EQ (titles.joinIntoString (" "), "root a a1 a2 a2x b");
}

TEST (MarkdownDataBase, CachedDataWhenForcedOrWithoutTheRootFolder)
{
    DocFolder docs;
    FolderHolder existing (docs.root, docs.cache);
    EXPECT_FALSE (existing.shouldUseCachedData());

    existing.setForceCachedDataUse (true);
    EXPECT_TRUE (existing.shouldUseCachedData()) << "forced, although the folder exists";

    FolderHolder missing (docs.base.getChildFile ("absent"), docs.cache);
    EXPECT_TRUE (missing.shouldUseCachedData());

    // A path that exists isn't enough: a plain file in the folder's place must lead to the cache
    // too.
    const auto file = docs.base.getChildFile ("file.md");
    ASSERT_TRUE (file.replaceWithText ("not a folder"));
    FolderHolder notAFolder (file, docs.cache);
    EXPECT_TRUE (notAFolder.shouldUseCachedData());
}

#if ! JUCE_WINDOWS
// A documentation folder may hold a FIFO under a page's or a readme's name: its open blocks until
// a writer comes, and a rebuild reads pages under the message-manager lock.
TEST (MarkdownDataBase, ARebuildOverPagesThatAreFifosReturnsAndKeepsTheOthers)
{
    // The pipes are added to the normal guide pages, so the test can also tell that the other
    // pages survive.
    DocFolder docs (guideFiles());
    const juce::File fifos[] = { docs.root.getChildFile ("pipes/Readme.md"), docs.root.getChildFile ("pipes/pipe.md") };
    ASSERT_TRUE (fifos[0].getParentDirectory().createDirectory());

    for (auto& f : fifos)
        ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0) << f.getFullPathName();

    FolderHolder holder (docs.root, docs.cache);
    std::atomic<bool> done { false };
    juce::Thread::launch ([&] {
        holder.rebuildDatabase();
        done = true;
    });

    // The result is stored and the test goes on after a timeout: the worker uses holder and done,
    // so leaving now would take them away while it still runs.
    const auto returned = pumpUntil ([&] { return done.load(); }, 10000);
    EXPECT_TRUE (returned) << "the rebuild waits on a FIFO";

    // A blocked open is released by a writer that comes and goes, so the test itself ends.
    while (! done)
    {
        // Opening for writing without blocking fails when no reader waits, so that pipe is skipped
        // for this round. When it succeeds, the blocked reader's open returns, and the close gives
        // it the end of the file.
        for (auto& f : fifos)
            if (const auto fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close (fd);

        // Lets the worker go on to the next pipe, where it may block again; the loop then repeats
        // until the rebuild has returned.
        pumpUntil ([&] { return done.load(); }, 100);
    }

    EXPECT_NE (findItem (holder.getDatabase(), "/guide/page2"), nullptr);
}
#endif
