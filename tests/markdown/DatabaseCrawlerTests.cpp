#include "DocumentationFixture.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct LogRecorder : public DatabaseCrawler::Logger
{
    void logMessage (const juce::String& m) override { lines.add (m); }
    juce::StringArray lines;
};

struct CrawlFixture
{
    CrawlFixture() : docs (files()), holder (docs.root, docs.cache)
    {
        const auto png = redPng (8, 4);
        docs.root.getChildFile ("pic.png").replaceWithData (png.getData(), png.getSize());
        holder.rebuildDatabase();
        crawler = std::make_unique<DatabaseCrawler> (holder);
        crawler->setLogger (&log, false);
        holder.addContentProcessor (crawler.get());
    }

    static juce::StringPairArray files()
    {
        juce::StringPairArray f;
        f.set ("Readme.md", "---\nkeywords: Docs\n---\nStart here.\n");
        f.set ("one.md", "---\nkeywords: One\n---\n![pic](/pic.png)\n\n## Sub\n\nSee [two](/two) and [one](/one).\n");
        f.set ("two.md", "---\nkeywords: Two\n---\n![pic](/pic.png)\n\nPlain.\n");
        return f;
    }

    DocFolder docs;
    FolderHolder holder;
    LogRecorder log;
    std::unique_ptr<DatabaseCrawler> crawler;
};

juce::ValueTree findNode (const juce::ValueTree& v, const juce::String& url)
{
    if (v["URL"].toString() == url)
        return v;
    for (const auto& c : v)
        if (auto f = findNode (c, url); f.isValid())
            return f;
    return {};
}
} // namespace

TEST (DatabaseCrawler, ContentTreeHoldsEveryPageAndOneImagePerPicture)
{
    CrawlFixture f;
    f.crawler->createContentTree();
    EXPECT_TRUE (f.log.lines.contains ("unresolved URLs: 0")) << f.log.lines.joinIntoString ("\n");
    EXPECT_TRUE (f.log.lines.contains ("Resolved URLs: " + juce::String (f.crawler->getNumResolved())));

    const auto tree = f.crawler->getContentTree();
    const auto one = findNode (tree, "/one");
    ASSERT_TRUE (one.isValid()) << tree.toXmlString();
    EXPECT_EQ (one["FilePath"].toString(), "one.md");
    EXPECT_TRUE (one["Content"].toString().contains ("[two](/two)"));

    const auto sub = findNode (tree, "/one#sub");
    ASSERT_TRUE (sub.isValid());
    EXPECT_FALSE (sub.hasProperty ("Content"));
    EXPECT_FALSE (sub.hasProperty ("FilePath"));

    f.crawler->createImageTree();
    const auto images = f.crawler->getImageTree();
    ASSERT_EQ (images.getNumChildren(), 1) << images.toXmlString() << f.log.lines.joinIntoString ("\n");
    EXPECT_EQ (images.getChild (0)["URL"].toString(), "/pic.png");
    const auto* data = images.getChild (0)["Data"].getBinaryData();
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (data->getData(), data->getSize()).getWidth(), 8);
}

TEST (DatabaseCrawler, UnknownPageIsLoggedAndCounted)
{
    CrawlFixture f;
    f.holder.extraGenerator = [] {
        struct Ghost : public MarkdownDataBase::ItemGeneratorBase
        {
            Ghost() : ItemGeneratorBase ({}, juce::Colours::white) {}
            MarkdownDataBase::Item createRootItem (MarkdownDataBase&) override
            {
                MarkdownDataBase::Item i;
                i.url = MarkdownLink (juce::File(), "/ghost");
                i.tocString = "Ghost";
                return i;
            }
        };
        return new Ghost();
    };
    f.holder.rebuildDatabase();
    f.crawler->createContentTree();

    EXPECT_TRUE (f.log.lines.contains ("Can't resolve URL /ghost")) << f.log.lines.joinIntoString ("\n");
    EXPECT_TRUE (f.log.lines.contains ("unresolved URLs: 1"));
    EXPECT_FALSE (findNode (f.crawler->getContentTree(), "/ghost").hasProperty ("Content"));
}

// "Update local cached file" reported a written cache but wrote nothing.
TEST (DatabaseCrawler, WrittenCachesAreDictionaryLessZstdValueTrees)
{
    VELMORA_REQUIRE_PROGRAM (zstd, "zstd", "zstd");
    CrawlFixture f;
    f.crawler->createContentTree();
    f.crawler->createImageTree();

    const auto target = f.docs.base.getChildFile ("written");
    ASSERT_TRUE (f.crawler->writeCaches (target).wasOk());
    const auto content = target.getChildFile ("content.dat");
    ASSERT_TRUE (content.existsAsFile());
    EXPECT_TRUE (target.getChildFile ("images.dat").existsAsFile());
    EXPECT_EQ (target.findChildFiles (juce::File::findFiles, false, "*").size(), 2) << "no temporary file is left";

    juce::String out;
    EXPECT_EQ (runProgram ({ zstd, "-t", content.getFullPathName() }, out), 0) << out;
    EXPECT_EQ (runProgram ({ zstd, "-lv", content.getFullPathName() }, out), 0) << out;
    EXPECT_FALSE (out.contains ("Dictionary ID")) << out;

    const auto raw = f.docs.base.getChildFile ("content.raw");
    EXPECT_EQ (runProgram ({ zstd, "-d", "-f", "-q", content.getFullPathName(), "-o", raw.getFullPathName() }, out), 0) << out;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    const auto read = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (read.isEquivalentTo (f.crawler->getContentTree()));

    // The cache loads back as the database's tree.
    FolderHolder cached (f.docs.root.getChildFile ("none"), target);
    cached.rebuildDatabase();
    EXPECT_NE (findItem (cached.getDatabase(), "/one"), nullptr);
    EXPECT_NE (findItem (cached.getDatabase(), "/one#sub"), nullptr);
}

TEST (DatabaseCrawler, BrokenCacheLeavesTreesInvalid)
{
    CrawlFixture f;
    const auto broken = f.docs.base.getChildFile ("broken");
    broken.createDirectory();
    broken.getChildFile ("content.dat").replaceWithText ("garbage");
    juce::ValueTree t;
    EXPECT_FALSE (DatabaseCrawler::expandToValueTree (broken.getChildFile ("content.dat"), t).isEmpty());
    EXPECT_FALSE (DatabaseCrawler::expandToValueTree (broken.getChildFile ("images.dat"), t).isEmpty()) << "a missing file";
    EXPECT_FALSE (t.isValid());

    f.crawler->loadDataFiles (broken);
    EXPECT_FALSE (f.crawler->getContentTree().isValid());
    EXPECT_FALSE (f.crawler->getImageTree().isValid());
}
