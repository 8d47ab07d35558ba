// Documentation caches as a server sends them ("content.dat", "images.dat"): the zstd frame
// expanded into a value tree, read as the documentation database, listed, searched and dumped as
// the export's JSON, and every cached picture decoded.
#include "FuzzSupport.h"
#include "markdown/DatabaseCrawler.h"
#include "resources/DictionaryProviders.h"

using namespace tovel;

namespace
{
// Builds one node of a documentation tree; children are added by the caller. The title also feeds
// the keyword list and the heading, so "Page" gives the keywords "Page;Docs" and content that
// starts with "# Page". The null argument on each property means no undo manager records the
// change.
juce::ValueTree makeItem (const juce::String& url, const juce::String& title, int linkType)
{
    juce::ValueTree v ("Item");
    v.setProperty ("URL", url, nullptr);
    v.setProperty ("TocString", title, nullptr);
    v.setProperty ("LinkType", linkType, nullptr);
    v.setProperty ("Keywords", title + ";Docs", nullptr);
    v.setProperty ("Colour", "FF8888FF", nullptr);
    v.setProperty ("Index", 1, nullptr);
    v.setProperty ("Content", "# " + title + "\nText with [a link](/other#anchor).\n", nullptr);
    return v;
}

// Returns two seeds in a fixed order: the documentation tree first, then a picture list, each
// compressed into its own frame.
std::vector<juce::MemoryBlock> makeSeeds()
{
    auto root = makeItem ("/", "Docs", (int) MarkdownLink::Folder);
    auto folder = makeItem ("/folder", "Folder", (int) MarkdownLink::Folder);
    folder.addChild (makeItem ("/folder/page", "Page", (int) MarkdownLink::MarkdownFile), -1, nullptr);
    // The entry with "#sub" is added beside its page under the folder, not beneath it; index -1
    // appends, so the page comes first.
    folder.addChild (makeItem ("/folder/page#sub", "Sub", (int) MarkdownLink::MarkdownFile), -1, nullptr);
    root.addChild (folder, -1, nullptr);

    // A real encoded PNG of 4 by 3 pixels, so that mutation starts from bytes the image decoder
    // can read.
    juce::Image img (juce::Image::ARGB, 4, 3, true);
    img.clear (img.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (img, png);
    juce::ValueTree images ("Images");
    juce::ValueTree picture ("Image");
    picture.setProperty ("URL", "/images/pic.png", nullptr);
    picture.setProperty ("Data", png.getMemoryBlock(), nullptr);
    images.addChild (picture, -1, nullptr);

    std::vector<juce::MemoryBlock> seeds;

    for (const auto& tree : { root, images })
    {
        juce::MemoryBlock frame;
        PlainCompressor().compress (tree, frame);
        seeds.push_back (frame);
    }

    return seeds;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The environment comes first because the seed maker uses JUCE; when seeds are asked for, the
    // next call ends the process and no input is run.
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static PlainCompressor compressor;
    juce::ValueTree tree;

    if (compressor.expand (velmora::fuzz::toBlock (data, size), tree).failed() || ! tree.isValid())
        return 0;

    MarkdownDataBase db;
    // Any valid tree gets this far, whatever its type, so a picture list is also read as a
    // database and a documentation tree is also searched for pictures.
    db.rootItem.loadValueTree (tree);
    db.getFlatList();
    juce::JSON::toString (db.rootItem.toJSON());
    juce::JSON::toString (db.getHtmlSearchDatabaseDump());
    juce::String search ("page");
    db.rootItem.matchesSearch (search);

    // Only direct children are looked at. A missing "Data" property, or one that holds text or a
    // number, gives a null pointer here and is skipped.
    for (const auto& child : tree)
        if (const auto* bytes = child["Data"].getBinaryData())
            loadDocumentationImage (bytes->getData(), bytes->getSize());

    return 0;
}
