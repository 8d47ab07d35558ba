/*
 * Exercises the way from a link to a shown page: resolvers turn a link into text, image providers
 * turn one into a picture, and the renderer parses, measures, scrolls and keeps an undo history.
 * Small in-memory resolvers and temporary folders supply the pages, while a local HTTP server
 * supplies web pictures. Damaged, lying, stalled and endless input must end in an empty result
 * within bounds on time and memory. Anchor positions come from the layout, so tests that scroll
 * ask for a height first, and listeners hear of scrolling only after the message loop has run.
 */
#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownProviders.h"
#include "markdown/MarkdownRenderer.h"
#include "resources/DictionaryProviders.h"
#include "support/AllocationGuard.h"
#include "support/LoopbackHttpServer.h"
#include "support/MessageThread.h"
#include "support/NonRegularFiles.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TimeBounds.h"

#include <gtest/gtest.h>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

using namespace tovel;
using namespace velmora::test;

namespace
{
/** Pages from a table of url -> text. */
struct TableResolver : public MarkdownParser::LinkResolver
{
    // The optional flag lets a test see the moment of deletion, which matters because the parser
    // may delete a resolver it is handed.
    TableResolver (juce::StringPairArray p, int prio = 2, juce::Identifier i = "Table", bool* deleted = nullptr)
        : pages (p), priority (prio), id (i), deletedFlag (deleted)
    {
    }
    ~TableResolver() override
    {
        if (deletedFlag != nullptr)
            *deletedFlag = true;
    }

    // A key that is not in the table gives an empty string, which the parser takes as a miss
    // before it asks the next resolver.
    juce::String getContent (const MarkdownLink& url) override { return pages[url.toString (MarkdownLink::UrlWithoutAnchor)]; }
    // The flag is left out on purpose of the copy: deleting a clone must not report the original
    // as deleted.
    LinkResolver* clone (MarkdownParser*) const override { return new TableResolver (pages, priority, id); }
    juce::Identifier getId() const override { return id; }
    int getPriority() const override { return priority; }

    juce::StringPairArray pages;
    int priority;
    juce::Identifier id;
    bool* deletedFlag;
};

struct Recorder : public MarkdownRenderer::Listener
{
    void markdownWasParsed (const juce::Result&) override { ++parses; }
    void scrollToAnchor (float y) override { scrolls.add (y); }

    int parses = 0;
    juce::Array<float> scrolls;
};

// An empty string means that the page has no elements, so a failed comparison shows that case
// without a crash.
juce::String firstText (const MarkdownParser& p)
{
    auto* e = p.getElements().getFirst();
    return e != nullptr ? e->getTextToCopy() : juce::String();
}

juce::MemoryBlock pngOf (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

// The image has no alpha channel because JPEG cannot store one.
juce::MemoryBlock jpegOf (int w, int h)
{
    juce::Image img (juce::Image::RGB, w, h, true);
    juce::MemoryOutputStream out;
    juce::JPEGImageFormat().writeImageToStream (img, out);
    return out.getMemoryBlock();
}

/** A real 1 x 1 GIF with a palette and a transparency extension. */
juce::MemoryBlock tinyGif()
{
    const unsigned char b[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0, '!', 0xf9, 4, 1, 0, 0, 0, 0,
                                ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';' };
    return { b, sizeof (b) };
}

/** Files a few bytes long whose headers say 65535 x 65535 (GIF, JPEG) or 16000 x 16000 (PNG). */
juce::MemoryBlock lyingGif()
{
    const unsigned char b[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 8, 2, 0, 1, 0 };
    return { b, sizeof (b) };
}

// Starts from a real 8 x 8 JPEG, so that everything before the size fields is valid, then
// overwrites the size and cuts the file short. If the marker were not found, the picture would
// come back unchanged.
juce::MemoryBlock lyingJpeg()
{
    auto m = jpegOf (8, 8);
    auto* d = static_cast<juce::uint8*> (m.getData());

    // Starts behind the two-byte start marker. The bound keeps i + 8, the last byte written below,
    // inside the block.
    for (size_t i = 2; i + 9 < m.getSize(); ++i)
    {
        if (d[i] == 0xff && d[i + 1] == 0xc0)
        {
            // The frame header holds the marker, two length bytes and one precision byte before
            // height and width. Bytes 5 to 8 are therefore both sizes, and 0xffff reads as 65535.
            d[i + 5] = d[i + 6] = d[i + 7] = d[i + 8] = 0xff;
            // Resizing may move the data and leave d dangling, so the loop has to end right after
            // it.
            m.setSize (i + 40);
            break;
        }
    }

    return m;
}

// Takes a real 4 x 4 PNG, writes a new width and height into its header chunk, repairs that
// chunk's checksum and drops nearly all the rest.
juce::MemoryBlock lyingPng()
{
    auto m = pngOf (4, 4);
    auto* d = static_cast<juce::uint8*> (m.getData());
    // PNG numbers are big-endian, so the highest byte goes first: 16000 is 0x3e80 and is written
    // as 00 00 3e 80.
    auto put = [d] (int at, juce::uint32 v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = (juce::uint8) (v >> (24 - 8 * i));
    };
    // Eight signature bytes, four length bytes and four type bytes come first, which puts the
    // width at 16 and the height at 20.
    put (16, 16000);
    put (20, 16000);

    // The header's checksum, so that the reader believes it.
    juce::uint32 crc = 0xffffffffu;
    // The checksum covers the chunk type and its 13 data bytes, 12 to 28, but not the length in
    // front. It is stored right behind them, at 29.
    for (int i = 12; i < 29; ++i)
    {
        crc ^= d[i];
        // One bit per turn: 0 - (crc & 1) is all ones when the low bit is set and zero otherwise,
        // so the polynomial is mixed in only for a set bit.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put (29, crc ^ 0xffffffffu);
    m.setSize (40);
    return m;
}

// Knows one name. Any other gives an empty path, which the icon cases below expect to end as no
// picture.
struct SquareFactory : public PathFactory
{
    juce::String getId() const override { return "Test Icons"; }
    juce::Path createPath (const juce::String& name) const override
    {
        juce::Path p;
        if (name == "square")
            p.addRectangle (0.0f, 0.0f, 4.0f, 4.0f);
        return p;
    }
};

// ASSERT_TRUE returns from the function it stands in, so this helper must be void, and a failure
// here does not stop the calling test by itself.
void writeCache (const juce::File& f, const juce::ValueTree& tree)
{
    PlainCompressor compressor;
    ASSERT_TRUE (compressor.compress (tree, f).wasOk());
}

juce::ValueTree node (const juce::String& url, const juce::Identifier& key, const juce::var& value)
{
    juce::ValueTree t ("Item");
    t.setProperty ("URL", url, nullptr);
    t.setProperty (key, value, nullptr);
    return t;
}
} // namespace

TEST (MarkdownResolvers, PriorityOrderAndDuplicateIds)
{
    // The temporary file only lends its unique name, and a folder is created under it.
    juce::TemporaryFile dir;
    dir.getFile().createDirectory();
    const auto root = dir.getFile();

    // The flags outlive the parser, whose resolvers write them when deleted.
    bool firstDeleted = false, secondDeleted = false;
    MarkdownParser p ("");
    p.setImageProvider (new MarkdownParser::FileBasedImageProvider (&p, root));
    p.setImageProvider (new MarkdownParser::GlobalPathProvider (&p));
    p.setImageProvider (new MarkdownParser::URLImageProvider (root.getChildFile ("web"), &p));
    p.setImageProvider (new DatabaseImageProvider (root, &p));
    p.setLinkResolver (new MarkdownParser::FileLinkResolver (root));
    p.setLinkResolver (new CompressedDatabaseResolver (root));

    juce::Array<int> providers, resolvers;
    for (auto* i : p.getImageProviders())
        providers.add (i->getPriority());
    for (auto* r : p.getLinkResolvers())
        resolvers.add (r->getPriority());
    // Both lists run from the highest priority to the lowest, whatever the order of adding. Each
    // holds one entry more than was added here, which the parser brings itself.
    EXPECT_EQ (providers, juce::Array<int> ({ 5, 4, 3, 1, 0 }));
    EXPECT_EQ (resolvers, juce::Array<int> ({ 4, 1, 0 }));

    juce::StringPairArray a, b;
    a.set ("/page", "from the first");
    b.set ("/page", "from the second");
    p.setLinkResolver (new TableResolver (a, 2, "Same", &firstDeleted));
    p.setLinkResolver (new TableResolver (b, 3, "Same", &secondDeleted));
    // The first resolver with an id stays, even though the second has the higher priority, 3
    // against 2. The parser takes ownership of the refused one as well and deletes it at once, so
    // the caller must not use it again.
    EXPECT_FALSE (firstDeleted);
    EXPECT_TRUE (secondDeleted);
    EXPECT_EQ (p.getLinkResolvers().size(), 4);

    p.gotoLink (MarkdownLink (root, "/page"));
    EXPECT_EQ (firstText (p), "from the first");

    // When no resolver has the page, the error text becomes the page.
    p.gotoLink (MarkdownLink (root, "/x"));
    EXPECT_EQ (firstText (p), "Can't resolve link /x");
}

TEST (MarkdownResolvers, FolderContents)
{
    juce::TemporaryFile dir;
    const auto root = dir.getFile();
    const auto folder = root.getChildFile ("guide");
    folder.createDirectory();
    folder.getChildFile ("b-page.md").replaceWithText ("text");
    folder.getChildFile ("a-sub").createDirectory();
    folder.getChildFile ("readme.txt").replaceWithText ("not listed");

    MarkdownParser::FolderTocCreator toc (root);
    const MarkdownLink link (root, "/guide");
    ASSERT_EQ (link.getType(), MarkdownLink::Folder);

    const auto text = toc.getContent (link);
    juce::StringArray rows;
    rows.addTokens (text, "\n", "");
    rows.removeEmptyStrings();
    // One heading and two entries: the folder and the .md page are listed, the .txt file is not.
    // The two spaces at the end of each row are markdown's forced line break.
    ASSERT_EQ (rows.size(), 3) << text;
    EXPECT_EQ (rows[0], "## Content of " + link.getPrettyName() + "  ");
    EXPECT_EQ (rows[1], MarkdownLink (root, "/guide/a-sub").toString (MarkdownLink::FormattedLinkMarkdown) + "  ");
    EXPECT_EQ (rows[2], MarkdownLink (root, "/guide/b-page.md").toString (MarkdownLink::FormattedLinkMarkdown) + "  ");
    EXPECT_FALSE (text.contains ("readme"));
    EXPECT_TRUE (text.endsWith ("  \n"));

    // A readme is the folder's page, unchanged.
    folder.getChildFile ("Readme.md").replaceWithText ("# Guide\r\nwelcome");
    EXPECT_EQ (toc.getContent (link), "# Guide\r\nwelcome");
    // Only folders are answered. For a page the result is empty, which leaves the link to the
    // other resolvers.
    EXPECT_EQ (toc.getContent (MarkdownLink (root, "/guide/b-page.md")), "");
}

TEST (MarkdownResolvers, CacheBeatsFilesAndCorruptCachesMissEverything)
{
    juce::TemporaryFile dir;
    const auto root = dir.getFile();
    root.createDirectory();
    ASSERT_TRUE (root.getChildFile ("page.md").replaceWithText ("from the file"));

    juce::ValueTree content ("Content");
    content.appendChild (node ("/page", "Content", "from the cache"), nullptr);
    writeCache (root.getChildFile ("content.dat"), content);

    {
        MarkdownParser p ("");
        p.setLinkResolver (new MarkdownParser::FileLinkResolver (root));
        p.gotoLink (MarkdownLink (root, "/page"));
        EXPECT_EQ (firstText (p), "from the file");
        p.setLinkResolver (new CompressedDatabaseResolver (root));
        // Visiting another page in between makes the return to /page a real change of page, so the
        // resolvers are asked again with the cache among them.
        p.gotoLink (MarkdownLink (root, "/other"));
        p.gotoLink (MarkdownLink (root, "/page"));
        EXPECT_EQ (firstText (p), "from the cache");
    }

    juce::TemporaryFile bad;
    const auto badRoot = bad.getFile();
    badRoot.createDirectory();
    // Neither file can be unpacked. Both classes must then act like an empty cache, with no text
    // and an invalid image, so that lower priorities can still answer.
    badRoot.getChildFile ("content.dat").replaceWithText ("not a compressed tree");
    badRoot.getChildFile ("images.dat").replaceWithText ("not a compressed tree either");

    CompressedDatabaseResolver resolver (badRoot);
    DatabaseImageProvider images (badRoot, nullptr);
    EXPECT_EQ (resolver.getContent (MarkdownLink (badRoot, "/page")), "");
    EXPECT_FALSE (images.getImage (MarkdownLink (badRoot, "/images/pic.png"), 100.0f).isValid());
}

TEST (MarkdownResolvers, WebLinksOpenThroughTheDesktopAndThePageStays)
{
    ScriptedUserInteraction user;
    MarkdownRenderer page ("hello");
    page.parse();

    // The address goes to the desktop and is recorded by the scripted object, which has to exist
    // before the link is followed.
    page.gotoLink (MarkdownLink ({}, "https://example.com/docs"));
    EXPECT_EQ (user.openedUrls, juce::StringArray ("https://example.com/docs"));
    EXPECT_EQ (firstText (page), "hello");
}

#if ! JUCE_WINDOWS
// Opening a FIFO for reading normally waits for a writer, and none ever comes here. The providers
// must notice the kind of file before they open it.
TEST (MarkdownProviders, PicturesAndReadmesThatAreFifosGiveNothingWithoutBlocking)
{
    const auto fonts = SharedFontSet::acquire();
    NonRegularFiles files;
    const auto root = files.folder.getChildFile ("docs");
    ASSERT_TRUE (root.getChildFile ("images").createDirectory());
    ASSERT_TRUE (root.getChildFile ("guide").createDirectory());

    // Links in a page name their files; a FIFO among them must not hold the page.
    for (const auto* name : { "images/pipe.png", "images/pipe.svg", "guide/Readme.md" })
        ASSERT_EQ (::mkfifo (root.getChildFile (name).getFullPathName().toRawUTF8(), 0600), 0) << name;

    MarkdownParser::FileBasedImageProvider pictures (nullptr, root);
    MarkdownParser::FolderTocCreator toc (root);

    files.expectReturns ("page", [&] {
        EXPECT_FALSE (pictures.getImage (MarkdownLink (root, "/images/pipe.png"), 200.0f).isValid());
        EXPECT_FALSE (pictures.getImage (MarkdownLink (root, "/images/pipe.svg"), 200.0f).isValid());
        // A readme that is no regular file counts as absent, so the folder falls back to its list
        // of contents.
        EXPECT_TRUE (toc.getContent (MarkdownLink (root, "/guide")).startsWith ("## Content of"));
    });
}
#endif

TEST (MarkdownProviders, IconsPicturesAndZeroWidths)
{
    const auto fonts = SharedFontSet::acquire();
    juce::TemporaryFile dir;
    const auto root = dir.getFile();
    root.getChildFile ("images").createDirectory();
    {
        // The inner scope closes the stream, and so writes out its buffer, before a provider reads
        // the file.
        juce::FileOutputStream out (root.getChildFile ("images/pic.png"));
        out.write (pngOf (300, 100).getData(), pngOf (300, 100).getSize());
    }
    root.getChildFile ("images/logo.svg").replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 20 10\"><rect width=\"20\" height=\"10\"/></svg>");
    root.getChildFile ("images/broken.svg").replaceWithText ("<svg <<< not xml");
    {
        const auto png = pngOf (300, 100);
        // Half of the data keeps a valid header but loses pixels, which must give no picture and
        // not a partly filled one.
        root.getChildFile ("images/cut.png").replaceWithData (png.getData(), png.getSize() / 2);
    }
    const std::pair<const char*, juce::MemoryBlock> pictures[] = {
        { "images/pic.jpg", jpegOf (300, 100) },
        { "images/tiny.gif", tinyGif() },
        { "images/huge.gif", lyingGif() },
        { "images/huge.jpg", lyingJpeg() },
        { "images/huge.png", lyingPng() },
    };
    for (auto& f : pictures)
        root.getChildFile (f.first).replaceWithData (f.second.getData(), f.second.getSize());

    MarkdownParser::GlobalPathProvider icons (nullptr);
    icons.getFactories().add (new SquareFactory());
    MarkdownParser::FileBasedImageProvider files (nullptr, root);
    MarkdownParser::ImageProvider placeholder (nullptr);

    struct Case
    {
        MarkdownParser::ImageProvider* provider;
        const char* url;
        float width;
        int w, h; // 0 x 0: no picture
    };

    // Bitmaps shrink to the width but never grow: 300 x 100 at 150 gives 150 x 50, and at 600 it
    // keeps its size. Vector pictures follow the width in both directions, so the 20 x 10 logo
    // gives 200 x 100 at 200. Icons and vector pictures have a smallest width of 10, hence 10 x 5
    // for the logo at 0. The placeholder is a third as high as wide, 120 x 40.
    const Case cases[] = {
        { &icons, "/images/icon_square:64px", 600.0f, 64, 64 },
        { &icons, "/images/icon_square:5px", 600.0f, 10, 10 },
        { &icons, "/images/icon_unknown:64px", 600.0f, 0, 0 },
        { &icons, "/images/icon_square:64px", 0.0f, 10, 10 },
        { &files, "/images/pic.png", 600.0f, 300, 100 },
        { &files, "/images/pic.png", 150.0f, 150, 50 },
        { &files, "/images/pic.png", 0.0f, 0, 0 },
        { &files, "/images/logo.svg", 0.0f, 10, 5 },
        { &files, "/images/logo.svg", 200.0f, 200, 100 },
        { &files, "/images/broken.svg", 200.0f, 0, 0 },
        { &files, "/images/cut.png", 200.0f, 0, 0 },
        { &files, "/images/pic.jpg", 150.0f, 150, 50 },
        { &files, "/images/tiny.gif", 150.0f, 1, 1 },
        // Headers that claim gigabytes of pixels in a few bytes: no picture, nothing that size asked for.
        { &files, "/images/huge.gif", 150.0f, 0, 0 },
        { &files, "/images/huge.jpg", 150.0f, 0, 0 },
        { &files, "/images/huge.png", 150.0f, 0, 0 },
        { &placeholder, "/images/any.png", 0.0f, 0, 0 },
        { &placeholder, "/images/any.png", 120.0f, 120, 40 },
        // A table column may be written any width: no picture is made that large.
        { &placeholder, "/images/any.png", 1.0e8f, 0, 0 },
        { &icons, "/images/icon_square", 1.0e8f, 0, 0 },
        { &files, "/images/logo.svg", 1.0e8f, 0, 0 },
    };

    for (auto& c : cases)
    {
        // A new guard for each case ties the largest allocation to that picture alone.
        AllocationGuard guard;
        const auto img = c.provider->getImage (MarkdownLink (root, c.url), c.width);
        EXPECT_EQ (img.getWidth(), c.w) << c.url << " at " << c.width;
        EXPECT_EQ (img.getHeight(), c.h) << c.url << " at " << c.width;

        if (AllocationGuard::isSupported())
        {
            // The limit is 256 MiB. At four bytes a pixel, 16000 x 16000 would need 1,024,000,000
            // bytes, so a decoder that trusted the header would be caught even if it returned no
            // picture.
            EXPECT_LT (guard.getLargestAllocation(), (size_t) 256 << 20) << c.url;
        }
    }

    icons.getFactories().clear();
}

TEST (MarkdownProviders, DatabaseImagesSkipBrokenSvgNodes)
{
    juce::TemporaryFile dir;
    const auto root = dir.getFile();
    root.createDirectory();
    const juce::String svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>";
    const auto png = pngOf (40, 20);

    juce::ValueTree images ("Images");
    // The readable node sits inside the broken one under the same address. The search must go on
    // into the children after a node fails to parse, not stop at the first match.
    auto broken = node ("/images/a.svg", "Data", juce::var (juce::MemoryBlock ("<<<", 3)));
    broken.appendChild (node ("/images/a.svg", "Data", juce::var (juce::MemoryBlock (svg.toRawUTF8(), svg.getNumBytesAsUTF8()))), nullptr);
    images.appendChild (broken, nullptr);
    images.appendChild (node ("/images/p.png", "Data", juce::var (png)), nullptr);
    writeCache (root.getChildFile ("images.dat"), images);

    DatabaseImageProvider provider (root, nullptr);
    EXPECT_EQ (provider.getImage (MarkdownLink (root, "/images/a.svg"), 50.0f).getWidth(), 50);
    // The stored picture is 40 wide and is not enlarged to 100, while the vector picture above
    // does take the asked width.
    EXPECT_EQ (provider.getImage (MarkdownLink (root, "/images/p.png"), 100.0f).getWidth(), 40);
    EXPECT_FALSE (provider.getImage (MarkdownLink (root, "/images/p.png"), 0.0f).isValid());
    EXPECT_FALSE (provider.getImage (MarkdownLink (root, "/images/missing.png"), 100.0f).isValid());
}

TEST (MarkdownWebImages, DownloadOnceIntoDistinctFiles)
{
    LoopbackHttpServer server (pngOf (30, 20));
    if (! server.isRunning())
        GTEST_SKIP() << "no right to serve on port 80 of the loopback range";

    juce::TemporaryFile dir;
    MarkdownParser::URLImageProvider provider (dir.getFile(), nullptr);
    const MarkdownLink first ({}, server.url ("/one/pic.png"));

    EXPECT_EQ (provider.getImage (first, 100.0f).getWidth(), 30);
    EXPECT_EQ (server.getNumRequests(), 1);
    // The same picture comes back while the request count stays at 1, so it was read from the file
    // kept by the first call.
    EXPECT_EQ (provider.getImage (first, 100.0f).getWidth(), 30);
    EXPECT_EQ (server.getNumRequests(), 1);

    // Same last segment, another address: its own file, its own request.
    const MarkdownLink second ({}, server.url ("/two/pic.png"));
    EXPECT_NE (provider.getCacheFile (first), provider.getCacheFile (second));
    EXPECT_TRUE (provider.getImage (second, 100.0f).isValid());
    EXPECT_EQ (server.getNumRequests(), 2);

    // An address ending in "/" names a file of its own, never the folder.
    const MarkdownLink folderLike ({}, server.url ("/three/"));
    EXPECT_TRUE (provider.getImage (folderLike, 100.0f).isValid());
    EXPECT_TRUE (provider.getCacheFile (folderLike).existsAsFile());
    // Three addresses make three files, which also shows that no partial download is left beside
    // them.
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST (MarkdownWebImages, FailedDownloadsLeaveNoFile)
{
    LoopbackHttpServer garbage (juce::MemoryBlock ("not a picture", 13));
    if (! garbage.isRunning())
        GTEST_SKIP() << "no right to serve on port 80 of the loopback range";

    juce::TemporaryFile dir;
    MarkdownParser::URLImageProvider provider (dir.getFile(), nullptr);
    // The download itself succeeds here, but the bytes are no picture, so they must not stay in
    // the cache and be found again by a later call.
    EXPECT_FALSE (provider.getImage (MarkdownLink ({}, garbage.url ("/x.png")), 100.0f).isValid());
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFiles), 0);

    // The one slow test: a server that never answers.
    LoopbackHttpServer stalled ({}, true);
    ASSERT_TRUE (stalled.isRunning());
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (provider.getImage (MarkdownLink ({}, stalled.url ("/slow.png")), 100.0f).isValid());
    // The counter is unsigned, so the difference stays right even if it wraps around between the
    // two readings.
    const auto ms = juce::Time::getMillisecondCounter() - start;
    // The lower bound shows that the provider really waited for an answer and was not turned away
    // at once. The upper bound, widened on slow builds by the scale, shows that it gave up.
    EXPECT_GE (ms, 4500u);
    EXPECT_LT ((double) ms, 9000.0 * timeBoundScale);
    EXPECT_EQ (stalled.getNumRequests(), 1);
    EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (MarkdownWebImages, TricklingAndEndlessDownloadsGiveUp)
{
    // A server that keeps the connection just above the stall limit, and one that sends a
    // picture larger than any page could show: both give up near the time limit, no file kept.
    juce::MemoryBlock chunk (1 << 20, true);
    struct Case
    {
        int bytesPerSecond, repeats;
    };

    // At 400 bytes a second the 1 MiB chunk would take about 2621 seconds, though data never stops
    // coming. The other case offers 4096 chunks, 4 GiB in all. A limit on silence alone would end
    // neither of them.
    for (auto c : { Case { 400, 1 }, Case { 0, 4096 } })
    {
        LoopbackHttpServer server (chunk, false, 30000, c.bytesPerSecond, c.repeats);
        if (! server.isRunning())
            GTEST_SKIP() << "no right to serve on port 80 of the loopback range";

        juce::TemporaryFile dir;
        MarkdownParser::URLImageProvider provider (dir.getFile(), nullptr);
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_FALSE (provider.getImage (MarkdownLink ({}, server.url ("/big.png")), 100.0f).isValid());
        EXPECT_LT ((double) (juce::Time::getMillisecondCounter() - start), 9000.0 * timeBoundScale) << c.bytesPerSecond;
        // Counts what the server got rid of: less than 400 MiB of the 4 GiB shows that the
        // download was broken off and not read to its end.
        EXPECT_LT (server.getBytesSent(), (juce::int64) 400 << 20) << c.bytesPerSecond;
        EXPECT_EQ (dir.getFile().getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST (MarkdownRendererTest, LayoutIsMeasuredOncePerWidth)
{
    struct Counting : public MarkdownParser::Element
    {
        explicit Counting (MarkdownParser* p) : Element (p) {}
        void draw (juce::Graphics&, juce::Rectangle<float>) override {}
        // Returns a new height at each call, so the page's height tells which measurement it was
        // built from.
        float getHeightForWidth (float) override { return (float) ++measured; }
        juce::String getTextToCopy() const override { return {}; }
        juce::String generateHtml() const override { return {}; }
        int measured = 0;
    };

    // Derives from the renderer to reach its element list and put in an element that no markdown
    // text would produce.
    struct Page : public MarkdownRenderer
    {
        Page() : MarkdownRenderer ("") {}
        Counting* add()
        {
            auto* c = new Counting (this);
            elements.add (c);
            return c;
        }
    };

    Page page;
    page.parse();
    auto* counting = page.add();
    // The first call measures and gets 1, and the second reuses it for the same width, so both
    // sums are 11. Passing true forces a new measurement, which returns 2 and makes 12.
    EXPECT_FLOAT_EQ (page.getHeightForWidth (300.0f), 10.0f + 1.0f);
    EXPECT_FLOAT_EQ (page.getHeightForWidth (300.0f), 10.0f + 1.0f);
    EXPECT_EQ (counting->measured, 1);
    EXPECT_FLOAT_EQ (page.getHeightForWidth (300.0f, true), 10.0f + 2.0f);
    EXPECT_EQ (counting->measured, 2);
}

TEST (MarkdownRendererTest, UndoAndRedoNavigation)
{
    juce::StringPairArray pages;
    pages.set ("/a", "page A");
    pages.set ("/b", "page B");

    MarkdownRenderer r ("");
    r.setLinkResolver (new TableResolver (pages));
    Recorder listener;
    r.addListener (&listener);

    r.gotoLink (MarkdownLink ({}, "/a"));
    EXPECT_EQ (firstText (r), "page A");
    // Tells the renderer where the view stands. The position has to be reported before the next
    // link is followed, because undo returns to the one known when the page was left.
    r.scrolled ({ 0, 123, 100, 100 });
    r.gotoLink (MarkdownLink ({}, "/b"));
    EXPECT_EQ (firstText (r), "page B");
    r.scrolled ({ 0, 40, 100, 100 });

    ASSERT_TRUE (r.undoManager.undo());
    EXPECT_EQ (firstText (r), "page A");
    EXPECT_FLOAT_EQ (r.currentY, 123.0f);
    // currentY is set at once by the undo, but the listener is called through a message, so the
    // loop must run first.
    EXPECT_TRUE (pumpUntil ([&] { return listener.scrolls.contains (123.0f); }));

    ASSERT_TRUE (r.undoManager.redo());
    EXPECT_EQ (firstText (r), "page B");
    // Two links, one undo and one redo each parse a page, which makes at least four.
    EXPECT_GE (listener.parses, 4);
}

TEST (MarkdownRendererTest, AnAnchorLinkStaysOnThePage)
{
    const auto fonts = SharedFontSet::acquire();
    juce::StringPairArray pages;
    pages.set ("/a", "# Top\n[down](#end)\n\n" + juce::String::repeatedString ("text\n\n", 30) + "# End\nlast\n");
    pages.set ("/b", "page B");

    MarkdownRenderer r ("");
    r.setLinkResolver (new TableResolver (pages));
    r.gotoLink (MarkdownLink ({}, "/a"));
    // Headlines get their positions during layout. Without this call the anchor below would have
    // nowhere to scroll to.
    r.getHeightForWidth (500.0f);

    // A click on a link into the page scrolls there: the page stays, one undo step.
    r.gotoLink (MarkdownLink ({}, "#end"));
    EXPECT_EQ (firstText (r), "Top");
    EXPECT_EQ (r.lastLink.toString (MarkdownLink::UrlWithoutAnchor), "/a");
    EXPECT_GT (r.currentY, 100.0f);

    r.gotoLink (MarkdownLink ({}, "/b"));
    // The history holds /a, then #end, then /b. The first undo returns to /a with its anchor, the
    // second to /a without one, and the redo steps forward to the anchor again.
    ASSERT_TRUE (r.undoManager.undo());
    EXPECT_EQ (firstText (r), "Top");
    EXPECT_EQ (r.lastLink.toString (MarkdownLink::AnchorWithHashtag), "#end");
    ASSERT_TRUE (r.undoManager.undo());
    EXPECT_EQ (firstText (r), "Top");
    EXPECT_EQ (r.lastLink.toString (MarkdownLink::AnchorWithHashtag), "");
    ASSERT_TRUE (r.undoManager.redo());
    EXPECT_EQ (r.lastLink.toString (MarkdownLink::AnchorWithHashtag), "#end");
}

TEST (MarkdownRendererTest, AnchorsSectionsAndHits)
{
    const auto fonts = SharedFontSet::acquire();
    MarkdownRenderer r ("# Top\nfirst words\n## Same\nmore words\n## Same\nlast words [aaaa](/a) between the two links [bbbb](/b)\n");
    r.parse();
    Recorder listener;
    r.addListener (&listener);

    // Before any layout nothing scrolls.
    r.lastLink = MarkdownLink ({}, "/page#same");
    r.jumpToCurrentAnchor();
    pumpFor (50);
    EXPECT_TRUE (listener.scrolls.isEmpty());
    EXPECT_FLOAT_EQ (r.currentY, 0.0f);

    r.getHeightForWidth (600.0f);
    auto* second = dynamic_cast<Headline*> (r.getElements()[4]);
    ASSERT_NE (second, nullptr);
    r.jumpToCurrentAnchor();
    // Both headlines named "Same" match the anchor and each causes a scroll, so two calls arrive
    // and the later headline has the last word.
    EXPECT_TRUE (pumpUntil ([&] { return listener.scrolls.size() == 2; }));
    EXPECT_FLOAT_EQ (listener.scrolls.getLast(), second->anchorY);
    EXPECT_GT (second->anchorY, dynamic_cast<Headline*> (r.getElements()[2])->anchorY);

    // Near the top no headline has been passed and the anchor is empty. At the full height the
    // last one passed is the second "Same".
    EXPECT_EQ (r.getAnchorForY (5), "");
    EXPECT_EQ (r.getAnchorForY ((int) r.getHeightForWidth (600.0f)), "#same");

    // Between two links of one paragraph: no link.
    auto* para = r.getElements()[5];
    ASSERT_EQ (para->hyperLinks.size(), 2);
    const auto a = para->hyperLinks[0].area, b = para->hyperLinks[1].area;
    // The midpoint is cut to a whole pixel below. A gap wider than 4 keeps it more than a pixel
    // away from both links.
    ASSERT_LT (a.getRight() + 4.0f, b.getX());
    // Link areas are relative to their paragraph, while the hit test takes page positions. Adding
    // up margins and heights of the five elements above gives the offset, at the same width of 600
    // that the layout used.
    float top = 0.0f;
    for (int i = 0; i < 5; ++i)
        top += (float) r.getElements()[i]->getTopMargin() + r.getElements()[i]->getHeightForWidthCached (600.0f);

    const juce::Rectangle<float> area (0.0f, 0.0f, 600.0f, 10000.0f);
    const auto onA = a.getCentre().translated (0.0f, top).toInt();
    const juce::Point<int> between ((int) ((a.getRight() + b.getX()) / 2.0f), onA.y);
    EXPECT_TRUE (r.getHyperLink (onA, area).valid);
    EXPECT_EQ (r.getHyperLink (onA, area).url.toString (MarkdownLink::UrlFull), "/a");
    EXPECT_FALSE (r.getHyperLink (between, area).valid);
}
