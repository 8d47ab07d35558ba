/*
 * Turns a documentation database into two cache files, or into a folder of HTML pages, images and
 * JSON files. createContentTree asks the link resolvers for the text of the items and stores it in
 * contentTree; createImageTree parses that text to collect images and createHtmlFiles converts it
 * to pages, so both need contentTree built or loaded first. writeCaches saves the two trees and
 * loadDataFiles brings them back. The tree walks share numDone and numTotal for progress, check
 * between nodes whether their thread was asked to exit, and take the message-manager lock for
 * parsing and resolver calls.
 */
#include "markdown/DatabaseCrawler.h"

#include "markdown/MarkdownElements.h"
#include "resources/DictionaryProviders.h"
#include "tools/FileTools.h"

namespace tovel
{

namespace
{
// The message thread never counts as stopped, nor does a thread JUCE did not start, for which
// getCurrentThread() gives null.
bool dbcShouldStop()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;

    auto* t = juce::Thread::getCurrentThread();
    return t != nullptr && t->threadShouldExit();
}

/** Runs f under the message-manager lock; false when a worker asked to stop could not get it. */
template <class Fn>
bool dbcWithMessageLock (Fn&& f)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        f();
        return true;
    }

    // Passing the thread lets a stop request end the wait for the lock. Without it, a message
    // thread waiting for this worker to finish would block both for ever.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    if (! mml.lockWasGained())
        return false;

    f();
    return true;
}

juce::String dbcJson (const juce::var& v)
{
    return juce::JSON::toString (v, false, 15);
}

// Writes UTF-8 without a byte order mark and with plain line feeds, whatever the platform.
bool dbcReplaceContent (const juce::File& f, const juce::String& text)
{
    return f.getParentDirectory().createDirectory().wasOk() && f.replaceWithText (text, false, false, "\n");
}
} // namespace

//==============================================================================
DatabaseCrawler::DatabaseCrawler (MarkdownDatabaseHolder& h)
    : MarkdownContentProcessor (h), logger (std::make_unique<Logger>()), database (h.getDatabase())
{
    // The order counts: resolveAndAdd keeps the first text it gets, so the folder resolver is
    // asked before the file resolver.
    linkResolvers.add (new MarkdownParser::FolderTocCreator (h.getDatabaseRootDirectory()));
    linkResolvers.add (new MarkdownParser::FileLinkResolver (h.getDatabaseRootDirectory()));
    addImageProvider (new MarkdownParser::GlobalPathProvider (nullptr));
}

// An owned logger replaces the default one; one that is not owned is kept beside it, and
// logMessage writes to both.
void DatabaseCrawler::setLogger (Logger* l, bool owned)
{
    if (owned)
        logger.reset (l);
    else
        weakLogger = l;
}

void DatabaseCrawler::logMessage (const juce::String& message)
{
    if (logger != nullptr)
        logger->logMessage (message);

    if (auto* l = weakLogger.get())
        l->logMessage (message);
}

void DatabaseCrawler::clearResolvers()
{
    MarkdownContentProcessor::clearResolvers();
}

void DatabaseCrawler::setProgress (int done)
{
    // No total yet means no progress, which also keeps the division defined.
    if (progressCounter != nullptr && numTotal > 0)
        *progressCounter = (double) done / (double) numTotal;
}

// Gives an empty string on success, else the error text. The tree is assigned only at the end, so
// a failed read leaves it as it was.
juce::String DatabaseCrawler::expandToValueTree (const juce::File& f, juce::ValueTree& tree)
{
    PlainCompressor compressor;
    juce::ValueTree loaded;
    const auto r = compressor.expand (f, loaded);

    if (r.failed())
        return r.getErrorMessage();

    if (! loaded.isValid())
        return "Creation from memory failed";

    tree = loaded;
    return {};
}

juce::Result DatabaseCrawler::compressValueTree (const juce::ValueTree& tree, const juce::File& target)
{
    if (! tree.isValid())
        return juce::Result::fail ("Nothing to write for " + target.getFileName());

    // The temporary file is made beside the target, so the folder has to exist before it.
    if (auto r = target.getParentDirectory().createDirectory(); r.failed())
        return r;

    // A fresh name per write: two writers never share a temporary file, and the old cache stays
    // whole until the new one is complete.
    const juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    PlainCompressor compressor;
    auto tempFile = temp.getFile();

    // On an early return the TemporaryFile's destructor deletes what was written so far.
    if (auto r = compressor.compress (tree, tempFile); r.failed())
        return juce::Result::fail ("Can't write " + target.getFileName() + ": " + r.getErrorMessage());

    // juce's move deletes the target first: a crash between the two would lose the cache.
    if (! replaceFileAtomically (tempFile, target))
        return juce::Result::fail ("Can't replace " + target.getFullPathName());

    return juce::Result::ok();
}

void DatabaseCrawler::loadDataFiles (const juce::File& r)
{
    if (contentTree.isValid() && imageTree.isValid())
        return;

    expandToValueTree (r.getChildFile ("content.dat"), contentTree);
    expandToValueTree (r.getChildFile ("images.dat"), imageTree);

    // Appended last, so the tree walks ask these two only when the earlier ones gave nothing.
    linkResolvers.add (new Resolver (r));
    imageProviders.add (new Provider (r, nullptr));
}

//==============================================================================
void DatabaseCrawler::createContentTree()
{
    numTotal = database.getFlatList().size();
    numDone = 0;
    numResolved = 0;
    numUnresolved = 0;
    contentTree = database.rootItem.createValueTree();

    resolveAndAdd (contentTree);

    logMessage ("Resolved URLs: " + juce::String (numResolved));
    logMessage ("unresolved URLs: " + juce::String (numUnresolved));
}

// The node comes by value, but a ValueTree is a handle to shared data: properties set here land in
// contentTree.
void DatabaseCrawler::resolveAndAdd (juce::ValueTree node)
{
    if (dbcShouldStop())
        return;

    setProgress (++numDone);

    const auto& rootDir = database.rootDirectory;
    const MarkdownLink link (rootDir, node["URL"].toString());
    const int linkType = (int) node.getProperty ("LinkType", 0);

    // An item with an anchor gets no text of its own, and the walk does not go into its children.
    if (link.hasAnchor())
        return;

    // Forward slashes keep the stored path the same whichever platform wrote the cache.
    node.setProperty ("FilePath", link.getMarkdownFile (rootDir).getRelativePathFrom (rootDir).replaceCharacter ('\\', '/'), nullptr);
    node.setProperty ("LinkType", linkType, nullptr);

    juce::String content;
    dbcWithMessageLock ([&] {
        for (auto* r : linkResolvers)
        {
            content = r->getContent (link);
            if (content.isNotEmpty())
                break;
        }
    });

    if (content.isNotEmpty())
    {
        node.setProperty ("Content", content, nullptr);
        ++numResolved;
    }
    else
    {
        logMessage ("Can't resolve URL " + link.toString (MarkdownLink::Everything));
        ++numUnresolved;
    }

    for (auto child : node)
        resolveAndAdd (child);
}

void DatabaseCrawler::createImageTree()
{
    if (imageTree.isValid())
        return;

    // Valid before any image is found, so a result without images also counts as built and a later
    // call returns at once.
    imageTree = juce::ValueTree ("Images");
    numDone = 0;

    if (progressCounter != nullptr)
        *progressCounter = 0.0;

    if (contentTree.isValid())
        addImagesFromContent (contentTree);
}

// Parses one page, collects its image links, then loads each new image and stores its bytes under
// its full URL. The lock is taken in short stretches, so on a worker the PNG encoding runs without
// holding up the message thread.
void DatabaseCrawler::addImagesFromContent (const juce::ValueTree& node)
{
    if (dbcShouldStop())
        return;

    setProgress (++numDone);

    const auto content = node["Content"].toString();

    if (content.isNotEmpty())
    {
        std::unique_ptr<MarkdownParser> page;
        juce::OwnedArray<MarkdownParser::ImageProvider> providers;
        juce::Array<MarkdownLink> links;

        dbcWithMessageLock ([&] {
            page = std::make_unique<MarkdownParser> (content);
            page->setStyleData (styleData);
            page->setDatabaseHolder (&holder);

            for (auto* p : imageProviders)
                providers.add (p->clone (page.get()));

            page->parse();

            for (auto* e : page->getElements())
                e->addImageLinks (links);
        });

        for (const auto& l : links)
        {
            const auto link = l.withRoot (database.rootDirectory, true);
            const auto address = link.toString (MarkdownLink::UrlFull);

            // The URL is the key: an image used on several pages is stored once.
            if (imageTree.getChildWithProperty ("URL", address).isValid())
                continue;

            juce::Image img;
            dbcWithMessageLock ([&] {
                for (auto* p : providers)
                {
                    img = p->getImage (link, 1000.0f);
                    if (img.isValid())
                        break;
                }
            });

            if (! img.isValid())
                continue;

            logMessage ("Writing image " + address);
            juce::MemoryBlock data;

            // An SVG keeps its source bytes; any other format is encoded as PNG, whatever the
            // source was.
            if (link.getType() == MarkdownLink::SVGImage)
            {
                const auto f = link.toFile (MarkdownLink::ImageFile);
                if (f.existsAsFile())
                    f.loadFileAsData (data);
            }
            else
            {
                // The stream gives the block spare room and trims it to the written length when
                // destroyed, so it has to go out of scope before data is stored in the child.
                juce::MemoryOutputStream out (data, false);
                juce::PNGImageFormat().writeImageToStream (img, out);
            }

            juce::ValueTree child ("Image");
            child.setProperty ("URL", address, nullptr);
            child.setProperty ("Data", data, nullptr);
            imageTree.addChild (child, -1, nullptr);
        }

        // The providers go first, as they were cloned for this page.
        dbcWithMessageLock ([&] {
            providers.clear();
            page.reset();
        });
    }

    for (const auto& child : node)
        addImagesFromContent (child);
}

juce::Result DatabaseCrawler::writeCaches (const juce::File& folder) const
{
    // The files are replaced one at a time: a failure here leaves images.dat untouched, a failure
    // in the second leaves the new content.dat beside the old images.
    if (auto r = compressValueTree (contentTree, folder.getChildFile ("content.dat")); r.failed())
        return r;

    return compressValueTree (imageTree, folder.getChildFile ("images.dat"));
}

//==============================================================================
void DatabaseCrawler::writeImagesToSubDirectory (const juce::File& dir)
{
    // Cleared because createImageTree returns at once for a valid tree; the images are collected
    // again from contentTree.
    imageTree = {};
    createImageTree();
    htmlDirectory = dir;

    const int n = imageTree.getNumChildren();

    for (int i = 0; i < n; ++i)
    {
        if (dbcShouldStop())
            return;

        if (progressCounter != nullptr)
            *progressCounter = (double) i / (double) n;

        const auto c = imageTree.getChild (i);
        const MarkdownLink link (htmlDirectory, c["URL"].toString());
        const auto f = link.toFile (MarkdownLink::ImageFile, htmlDirectory);

        // A cache names its files: one that would lie outside the export folder is skipped.
        if (f == juce::File() || ! f.isAChildOf (htmlDirectory))
        {
            logMessage ("Skipping image outside the target folder: " + c["URL"].toString());
            continue;
        }

        const auto* data = c["Data"].getBinaryData();

        if (link.getType() == MarkdownLink::SVGImage)
        {
            f.getParentDirectory().createDirectory();
            f.replaceWithData (data != nullptr ? data->getData() : nullptr, data != nullptr ? data->getSize() : 0);
            continue;
        }

        if (data == nullptr)
            continue;

        // Decoded before the old file is deleted, so an entry that is no readable image leaves
        // that file in place.
        const auto img = loadDocumentationImage (data->getData(), data->getSize());

        if (! img.isValid())
            continue;

        // FileOutputStream appends to an existing file, so the old one has to go first.
        f.deleteFile();
        f.getParentDirectory().createDirectory();
        juce::FileOutputStream out (f, 16384);

        if (out.openedOk())
        {
            logMessage ("Writing image file " + f.getFullPathName());
            juce::PNGImageFormat().writeImageToStream (img, out);
            out.flush();
        }
    }
}

void DatabaseCrawler::createJsonFiles (const juce::File& dir)
{
    const auto scripts = dir.getChildFile ("template/scripts");
    // toc.json holds a script statement that sets rootDb, not bare JSON; search.json is plain
    // JSON.
    dbcReplaceContent (scripts.getChildFile ("toc.json"), "var rootDb = " + dbcJson (database.rootItem.toJSON()) + ";\n");
    dbcReplaceContent (scripts.getChildFile ("search.json"), dbcJson (database.getHtmlSearchDatabaseDump()));
}

void DatabaseCrawler::createHtmlFiles (const juce::File& dir, const juce::File& r)
{
    htmlDirectory = dir;
    root = r;
    numTotal = database.getFlatList().size();
    numDone = 0;
    logMessage ("Create HTML files");

    // Starts at the children: the root node itself gets no page. An invalid contentTree has none,
    // so nothing is written.
    for (const auto& child : contentTree)
        createHtmlFile (child);
}

void DatabaseCrawler::createHtmlFile (const juce::ValueTree& node)
{
    if (dbcShouldStop())
        return;

    setProgress (numDone++);

    MarkdownDataBase::Item item;
    // createCopy() is a deep copy, so stripping its children leaves contentTree whole. The
    // children get their own items in the recursion below.
    auto shallow = node.createCopy();
    shallow.removeAllChildren (nullptr);
    item.loadValueTree (shallow);

    if (item.url.getType() == MarkdownLink::Invalid || item.url.hasAnchor())
        return;

    // The export folder holds no markdown files: the stored type says page or folder.
    auto link = item.url.withRoot (htmlDirectory, true);
    link.setType (item.url.getType());
    const auto target = link.toFile (MarkdownLink::HtmlFile, htmlDirectory);

    if (target == juce::File())
    {
        logMessage ("Skipping page outside the target folder: " + item.url.toString (MarkdownLink::Everything));
        return;
    }

    juce::String page;

    dbcWithMessageLock ([&] {
        Markdown2HtmlConverter converter (database, node["Content"].toString());
        converter.setCreateFooter (database.createFooter);
        converter.setDatabaseHolder (&holder);
        converter.lastLink = item.url;

        // Needed before generateHtml, which passes the page's links through these clones.
        for (auto* res : linkResolvers)
            converter.setLinkResolver (res->clone (&converter));

        converter.parse();

        // A template file that can't be read loads as an empty string, and the page is written
        // without that part.
        const auto header = htmlDirectory.getChildFile ("template/header.html").loadFileAsString();
        const auto footer = htmlDirectory.getChildFile ("template/footer.html").loadFileAsString();
        page = converter.generateHtml (header, footer);
    });

    target.getParentDirectory().createDirectory();
    target.replaceWithText (page, false, false, "\n");

    for (const auto& child : node)
        createHtmlFile (child);
}

//==============================================================================
juce::Array<MarkdownLink> Markdown2HtmlConverter::getHtmlLinks (const Element& e)
{
    // A link's position in this list is the number in its placeholder, so reordering the list
    // would send links to the wrong addresses. An image has just one, "{LINK0}".
    juce::Array<MarkdownLink> links;

    if (auto* image = dynamic_cast<const ImageElement*> (&e))
    {
        links.add (image->imageURL);
        return links;
    }

    for (const auto& h : e.hyperLinks)
        links.add (h.url);

    return links;
}

juce::String Markdown2HtmlConverter::generateHtml (const juce::String& headerTemplate, const juce::String& footerTemplate) const
{
    juce::String html (headerTemplate);

    for (auto* e : elements)
    {
        auto text = e->generateHtml();
        // The text still holds numbered placeholders at this point. Each link runs through the
        // resolvers in turn, each taking the result of the one before, and is escaped when it goes
        // into the HTML.
        auto links = getHtmlLinks (*e);

        // The resolvers know the stored type of a page link (page or folder), which the path
        // alone does not tell.
        for (auto& l : links)
            for (auto* r : getLinkResolvers())
                l = r->resolveURL (l);

        // Highest numbers first, so "{LINK1}" is not taken for the start of "{LINK10}".
        for (int n = links.size(); --n >= 0;)
            text = text.replace ("{LINK" + juce::String (n) + "}", escapeHtml (links[n].toString (MarkdownLink::FormattedLinkHtml)));

        html << text;
    }

    html << footerTemplate;
    return html;
}

} // namespace tovel
