/*
 * Runs a DatabaseCrawler over a small documentation folder on disk and follows its output from
 * trees to cache files to exported site. The crawler gathers a content tree and an image tree,
 * writeCaches() stores them as content.dat and images.dat, and fresh crawlers load these two files
 * to write the pages, the JSON and the pictures. Other tests use caches made by hand, cut short or
 * unreadable, and check what is left on disk or in the trees. The fixtures carry the shared state:
 * the folder, the holder with its database, the log and the crawler.
 */
#include "DocumentationFixture.h"
#include "support/ExternalTools.h"
#include "support/MessageThread.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct LogRecorder : public DatabaseCrawler::Logger
{
    // contains() on the lines compares whole messages, so the tests expect exact texts.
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
        // Both pages show the same picture, and the heading Sub gives this one the anchor address
        // /one#sub.
        f.set ("one.md", "---\nkeywords: One\n---\n![pic](/pic.png)\n\n## Sub\n\nSee [two](/two) and [one](/one).\n");
        f.set ("two.md", "---\nkeywords: Two\n---\n![pic](/pic.png)\n\nPlain.\n");
        return f;
    }

    // Members are destroyed in reverse order, so the crawler goes first, while the log and holder
    // it was given still exist.
    DocFolder docs;
    FolderHolder holder;
    LogRecorder log;
    std::unique_ptr<DatabaseCrawler> crawler;
};

juce::ValueTree findNode (const juce::ValueTree& v, const juce::String& url)
{
    // Searches depth first, the node itself before its children, and gives an invalid tree when no
    // address matches.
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

    // A heading has a node of its own, but the text and file path are kept at its page.
    const auto sub = findNode (tree, "/one#sub");
    ASSERT_TRUE (sub.isValid());
    EXPECT_FALSE (sub.hasProperty ("Content"));
    EXPECT_FALSE (sub.hasProperty ("FilePath"));

    f.crawler->createImageTree();
    const auto images = f.crawler->getImageTree();
    // one.md and two.md both show /pic.png, yet it is stored once.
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
    // The fixture has already built the database without the ghost, so it is built again.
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
    // The verbose listing names a dictionary ID when the frame asks for one; without it, the plain
    // zstd program can unpack the file.
    EXPECT_EQ (runProgram ({ zstd, "-lv", content.getFullPathName() }, out), 0) << out;
    EXPECT_FALSE (out.contains ("Dictionary ID")) << out;

    const auto raw = f.docs.base.getChildFile ("content.raw");
    EXPECT_EQ (runProgram ({ zstd, "-d", "-f", "-q", content.getFullPathName(), "-o", raw.getFullPathName() }, out), 0) << out;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    // Once unpacked, the file is the toolkit's own binary form of a ValueTree.
    const auto read = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_TRUE (read.isEquivalentTo (f.crawler->getContentTree()));

    // The cache loads back as the database's tree.
    FolderHolder cached (f.docs.root.getChildFile ("none"), target);
    // The root folder "none" is given no pages, so what the database finds must come from the
    // cache.
    cached.rebuildDatabase();
    EXPECT_NE (findItem (cached.getDatabase(), "/one"), nullptr);
    EXPECT_NE (findItem (cached.getDatabase(), "/one#sub"), nullptr);
}

// A full disk cut the cache write short: the cut file replaced the old cache as a success.
TEST (DatabaseCrawler, CacheWriteOnAFullDiskKeepsTheOldCache)
{
    CrawlFixture f;
    f.crawler->createContentTree();
    f.crawler->createImageTree();
    ASSERT_TRUE (f.crawler->writeCaches (f.docs.cache).wasOk());
    const auto content = f.docs.cache.getChildFile ("content.dat");
    juce::MemoryBlock before;
    content.loadFileAsData (before);
    // The old file has to be longer than 40 bytes for the limits to be three different cases:
    // nothing written, a part, and exactly the old length.
    ASSERT_GT (before.getSize(), 64u);

    // A bigger tree (noise does not compress), so that every limit cuts the new file short.
    auto bigger = f.crawler->getContentTree().createCopy();
    juce::Random random (3);
    juce::String noise;
    // 2000 numbers of 8 bytes are 16000 random bytes, written as up to 32000 hex digits.
    // Compression can undo the hex notation but not shrink the random bytes behind it.
    for (int i = 0; i < 2000; ++i)
        noise << juce::String::toHexString (random.nextInt64());
    bigger.setProperty ("Padding", noise, nullptr);

    for (const rlim_t limit : { (rlim_t) 0, (rlim_t) 40, (rlim_t) before.getSize() })
    {
        // The size limit holds for a whole process, so a child takes it and the test itself can go
        // on writing.
        const pid_t child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // By default SIGXFSZ ends a process that writes past the limit. Ignored, it lets the
            // write fail with an error, as on a full disk.
            std::signal (SIGXFSZ, SIG_IGN);
            const struct rlimit small
            {
                limit, limit
            };
            setrlimit (RLIMIT_FSIZE, &small);
            // Exit code 0 means that the failure was reported. _exit() skips the destructors and
            // exit handlers the child inherited, so it leaves the parent's fixture and test run
            // alone.
            _exit (DatabaseCrawler::compressValueTree (bigger, content).wasOk() ? 1 : 0);
        }

        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        ASSERT_TRUE (WIFEXITED (status)) << limit;
        EXPECT_EQ (WEXITSTATUS (status), 0) << "a cut write is reported as written, limit " << limit;
        juce::MemoryBlock after;
        content.loadFileAsData (after);
        EXPECT_TRUE (after == before) << "the old cache is kept, limit " << limit;
        EXPECT_EQ (f.docs.cache.findChildFiles (juce::File::findFiles, true, "*").size(), 2) << "no temporary file is left, limit " << limit;
    }
}

TEST (DatabaseCrawler, BrokenCacheLeavesTreesInvalid)
{
    CrawlFixture f;
    // content.dat holds text that is no cache, and images.dat isn't there at all.
    const auto broken = f.docs.base.getChildFile ("broken");
    broken.createDirectory();
    broken.getChildFile ("content.dat").replaceWithText ("garbage");
    juce::ValueTree t;
    // expandToValueTree() answers with a text that is not empty on failure, and the tree passed in
    // stays invalid.
    EXPECT_FALSE (DatabaseCrawler::expandToValueTree (broken.getChildFile ("content.dat"), t).isEmpty());
    EXPECT_FALSE (DatabaseCrawler::expandToValueTree (broken.getChildFile ("images.dat"), t).isEmpty()) << "a missing file";
    EXPECT_FALSE (t.isValid());

    f.crawler->loadDataFiles (broken);
    EXPECT_FALSE (f.crawler->getContentTree().isValid());
    EXPECT_FALSE (f.crawler->getImageTree().isValid());
}

namespace
{
struct ExportFixture : public CrawlFixture
{
    // The base fixture has already built docs, and the html member below is set before this body
    // runs, so both can be used here.
    ExportFixture()
    {
        docs.write ("template/header.html", "<html><head><base href=\"{BASE_URL}\"/></head><body>\n");
        docs.write ("template/footer.html", "</body></html>\n");
        html.createDirectory();
        docs.root.getChildFile ("template").copyDirectoryTo (html.getChildFile ("template"));
    }

    /** Builds and writes the caches, then exports them as the updater does. */
    void exportAll (bool footer = false)
    {
        holder.getDatabase().createFooter = footer;
        crawler->createContentTree();
        crawler->createImageTree();
        // ASSERT_TRUE returns from this method only; the test that called it goes on.
        ASSERT_TRUE (crawler->writeCaches (docs.cache).wasOk());
        exportFromCache();
    }

    void exportFromCache()
    {
        // Both crawlers are new, so their trees come from the cache files and not from the
        // fixture's crawler.
        DatabaseCrawler images (holder);
        images.setLogger (&log, false);
        images.loadDataFiles (docs.cache);
        images.writeImagesToSubDirectory (html);

        DatabaseCrawler pages (holder);
        pages.setLogger (&log, false);
        pages.loadDataFiles (docs.cache);
        pages.createJsonFiles (html);
        pages.createHtmlFiles (html, html);
    }

    juce::File html = docs.base.getChildFile ("html");
};

// The first argument must parse as JSON, the others are pages. An opening tag goes on a stack and
// a closing tag must match its top, so opening b, then i, then closing b fails. The void elements
// have no closing tag and are left out of the count. It prints ok only if the stack is empty at
// the end of each page.
const char* const checkExportScript = R"(
import html.parser, json, sys
json.load(open(sys.argv[1]))
void = {'br', 'img', 'base', 'meta', 'link', 'hr', 'input'}
for page in sys.argv[2:]:
    class Strict(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.stack = []
        def handle_starttag(self, tag, attrs):
            if tag not in void:
                self.stack.append(tag)
        def handle_endtag(self, tag):
            if tag in void:
                return
            if not self.stack or self.stack.pop() != tag:
                raise SystemExit(page + ': unbalanced </' + tag + '>')
    p = Strict()
    p.feed(open(page).read())
    p.close()
    if p.stack:
        raise SystemExit(page + ': unclosed ' + str(p.stack))
print('ok')
)";
} // namespace

TEST (DatabaseCrawler, HtmlExportWritesPagesJsonAndImages)
{
    ExportFixture f;
    f.exportAll (true);

    // toc.json is a script that assigns the table to rootDb; search.json is plain JSON.
    const auto toc = f.html.getChildFile ("template/scripts/toc.json").loadFileAsString();
    EXPECT_TRUE (toc.startsWith ("var rootDb = ")) << toc;
    EXPECT_TRUE (toc.endsWith (";\n"));

    const auto search = f.html.getChildFile ("template/scripts/search.json");
    EXPECT_TRUE (juce::JSON::parse (search.loadFileAsString()).isArray());

    juce::MemoryBlock png;
    ASSERT_TRUE (f.html.getChildFile ("pic.png").loadFileAsData (png));
    ASSERT_GT (png.getSize(), 8u);
    // These 8 bytes are the signature a PNG file starts with; the size check before keeps memcmp
    // inside the data.
    EXPECT_EQ (std::memcmp (png.getData(), "\x89PNG\r\n\x1a\n", 8), 0);

    const auto one = f.html.getChildFile ("one.html").loadFileAsString();
    EXPECT_TRUE (one.startsWith ("<html><head>"));
    EXPECT_TRUE (one.endsWith ("</body></html>\n"));
    // Each element numbers its own links from 0: the image's is LINK0, and so is the
    // paragraph's first link.
    EXPECT_TRUE (one.contains ("src=\"pic.png\"")) << one;
    EXPECT_TRUE (one.contains ("<a href=\"two.html\">two</a>\n and <a href=\"one.html\">one</a>")) << one;
    EXPECT_FALSE (one.contains ("{LINK"));
    EXPECT_TRUE (one.contains ("class=\"content-footer\""));
    EXPECT_TRUE (f.html.getChildFile ("index.html").existsAsFile()) << "the root folder's page";

    // With -c, sys.argv[1] is the first argument after the script, so the search index must come
    // before the pages.
    juce::StringArray args { "/usr/bin/python3", "-c", checkExportScript, search.getFullPathName() };
    // The template folder is left out: its header.html opens html and body, which footer.html
    // closes.
    for (const auto& page : f.html.findChildFiles (juce::File::findFiles, true, "*.html"))
        if (! page.getFullPathName().contains ("/template/"))
            args.add (page.getFullPathName());

    // Skipping comes this late so that the checks above run without Python too.
    if (! juce::File ("/usr/bin/python3").existsAsFile())
        GTEST_SKIP() << "/usr/bin/python3 is missing: the JSON and HTML checks need it";

    juce::String out;
    EXPECT_EQ (runProgram (args, out), 0) << out;
    EXPECT_EQ (out.trim(), "ok");
}

TEST (DatabaseCrawler, UnknownPageExportsAnEmptyBody)
{
    ExportFixture f;
    // The cache is built by hand, as the ghost page has an address and a type but no Content.
    auto tree = MarkdownDataBase::Item().createValueTree();
    tree.setProperty ("URL", "/", nullptr);
    juce::ValueTree ghost ("Item");
    ghost.setProperty ("URL", "/ghost", nullptr);
    ghost.setProperty ("LinkType", (int) MarkdownLink::MarkdownFile, nullptr);
    tree.addChild (ghost, -1, nullptr);
    ASSERT_TRUE (DatabaseCrawler::compressValueTree (tree, f.docs.cache.getChildFile ("content.dat")).wasOk());
    // exportFromCache() loads both files, so an image tree without pictures is written too.
    ASSERT_TRUE (DatabaseCrawler::compressValueTree (juce::ValueTree ("Images"), f.docs.cache.getChildFile ("images.dat")).wasOk());

    f.holder.getDatabase().createFooter = false;
    f.exportFromCache();
    // Header and footer follow each other with nothing between, and {BASE_URL} stays as it is in
    // the template.
    EXPECT_EQ (f.html.getChildFile ("ghost.html").loadFileAsString(), "<html><head><base href=\"{BASE_URL}\"/></head><body>\n</body></html>\n");
}

// A cache comes from a server: its addresses must not reach outside the export folder.
TEST (DatabaseCrawler, CacheAddressesWithDotsStayInsideTheExport)
{
    ExportFixture f;
    // html lies directly in docs.base, so one step up from it leads to these two files, and two
    // steps lead to the parent of docs.base.
    const auto outside = f.docs.base.getChildFile ("victim.png");
    outside.replaceWithText ("keep me");
    const auto outsidePage = f.docs.base.getChildFile ("victim.html");
    outsidePage.replaceWithText ("keep me too");

    juce::ValueTree images ("Images");
    for (auto url : { "/../victim.png", "/../../victim.png" })
    {
        juce::ValueTree img ("Image");
        img.setProperty ("URL", url, nullptr);
        img.setProperty ("Data", redPng (2, 2), nullptr);
        images.addChild (img, -1, nullptr);
    }

    auto tree = MarkdownDataBase::Item().createValueTree();
    juce::ValueTree evil ("Item");
    // Pages get the ending .html on export, so this address aims at victim.html.
    evil.setProperty ("URL", "/../victim", nullptr);
    evil.setProperty ("LinkType", (int) MarkdownLink::MarkdownFile, nullptr);
    evil.setProperty ("Content", "Overwritten.", nullptr);
    tree.addChild (evil, -1, nullptr);

    ASSERT_TRUE (DatabaseCrawler::compressValueTree (tree, f.docs.cache.getChildFile ("content.dat")).wasOk());
    ASSERT_TRUE (DatabaseCrawler::compressValueTree (images, f.docs.cache.getChildFile ("images.dat")).wasOk());
    f.exportFromCache();

    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    EXPECT_EQ (outsidePage.loadFileAsString(), "keep me too");
    // The second picture's address would end here, one folder higher.
    EXPECT_FALSE (f.docs.base.getParentDirectory().getChildFile ("victim.png").existsAsFile());
}

// A cache comes from a server: the toolkit's GIF decoder read outside its tables on this picture
// (found by fuzzing), and the crawler stores every picture but SVG as PNG.
TEST (DatabaseCrawler, CachedPicturesOtherThanPngAreRefused)
{
    static const juce::uint8 hostileGif[] = {
        0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x1a, 0x0a, 0x08, 0xb5, 0x81, 0x04, 0x2f, 0xfd, 0x20, 0x90, 0x00, 0x49, 0x6d, 0x61, 0x67, 0x65, 0x73, 0x00,
        0x00, 0x01, 0x01, 0x47, 0x6d, 0x61, 0x67, 0x65, 0x2c, 0x01, 0x02, 0x55, 0x52, 0x4c, 0x00, 0x01, 0x11, 0x05, 0x25, 0x69, 0x6d, 0x61, 0x67, 0x65,
        0x2f, 0x97, 0x3f, 0x73, 0x70, 0x6e, 0xd1, 0xb1, 0x67, 0x00, 0x44, 0x61, 0x74, 0x61, 0x00, 0x01, 0x5f, 0x08, 0x47, 0x49, 0x46, 0x38, 0x37, 0x61,
        0x1a, 0x0a, 0x08, 0x06, 0x00, 0x00, 0x00, 0xb4, 0xf4, 0xae, 0xc6, 0x00, 0x00, 0x00, 0x04, 0x73, 0x42, 0x49, 0x2c, 0x00, 0x00, 0x60
    };

    // Data that is no PNG gives an invalid image, and a PNG still loads.
    EXPECT_FALSE (loadDocumentationImage (hostileGif, sizeof (hostileGif)).isValid());
    const auto png = redPng (3, 2);
    EXPECT_EQ (loadDocumentationImage (png.getData(), png.getSize()).getWidth(), 3);

    DocFolder docs;
    juce::ValueTree images ("Images");
    juce::ValueTree img ("Image");
    img.setProperty ("URL", "/pic.png", nullptr);
    // The address ends in .png while the data is something else, so the decision has to follow the
    // bytes and not the name.
    img.setProperty ("Data", juce::MemoryBlock (hostileGif, sizeof (hostileGif)), nullptr);
    images.addChild (img, -1, nullptr);
    ASSERT_TRUE (DatabaseCrawler::compressValueTree (images, docs.cache.getChildFile ("images.dat")).wasOk());

    DatabaseCrawler::Provider provider (docs.cache, nullptr);
    EXPECT_FALSE (provider.getImage (MarkdownLink (docs.cache, "/pic.png"), 100.0f).isValid());
}
