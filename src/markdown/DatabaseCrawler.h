#pragma once

#include "markdown/MarkdownDatabase.h"
#include "markdown/MarkdownProviders.h"

namespace tovel
{

/** Walks the documentation database: the content tree (every page's text) and the image tree
    (every picture's bytes), the caches "content.dat" and "images.dat" made from them, and the
    HTML export. Made for one job on the updater's worker; resolvers and providers are asked
    under the message-manager lock. */
class DatabaseCrawler : public MarkdownContentProcessor
{
public:
    /** Receives the crawler's progress texts; this base drops them. */
    class Logger
    {
    public:
        virtual ~Logger() = default;

        /** [the crawling thread] */
        virtual void logMessage (const juce::String& message) { juce::ignoreUnused (message); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Logger)
    };

    /** The content cache's pages. */
    using Resolver = CompressedDatabaseResolver;

    /** The image cache's pictures. */
    using Provider = DatabaseImageProvider;

    explicit DatabaseCrawler (MarkdownDatabaseHolder& holder);

    /** owned: replaces and deletes the owned logger; else sets the weakly held one. */
    void setLogger (Logger* l, bool owned);
    void logMessage (const juce::String& message);

    void clearResolvers() override;

    /** Reads both caches below root unless both trees are valid, then adds their resolver and
        provider. A missing or broken file leaves its tree invalid. */
    void loadDataFiles (const juce::File& root);

    void createContentTree();
    void createImageTree();

    /** Writes both trees to "content.dat" and "images.dat" in folder, each through a temporary
        file renamed over the old one, so a failed write keeps the old cache. */
    juce::Result writeCaches (const juce::File& folder) const;

    void writeImagesToSubDirectory (const juce::File& htmlDirectory);
    void createJsonFiles (const juce::File& htmlDirectory);
    void createHtmlFiles (const juce::File& htmlDirectory, const juce::File& root);

    /** Reads a compressed value tree file: empty on success, else the failure text. */
    static juce::String expandToValueTree (const juce::File& f, juce::ValueTree& tree);

    /** Writes a tree as one zstd frame (level 19, no dictionary) through a temporary sibling. */
    static juce::Result compressValueTree (const juce::ValueTree& tree, const juce::File& target);

    juce::ValueTree getContentTree() const { return contentTree; }
    juce::ValueTree getImageTree() const { return imageTree; }
    int getNumResolved() const noexcept { return numResolved; }
    int getNumUnresolved() const noexcept { return numUnresolved; }

    double* progressCounter = nullptr;
    MarkdownStyleData styleData;

private:
    void setProgress (int done);
    void resolveAndAdd (juce::ValueTree node);
    void addImagesFromContent (const juce::ValueTree& node);
    void createHtmlFile (const juce::ValueTree& node);

    int numTotal = 0, numDone = 0;
    juce::File root, htmlDirectory;
    std::unique_ptr<Logger> logger;
    juce::WeakReference<Logger> weakLogger;
    juce::ValueTree contentTree, imageTree;
    int numResolved = 0, numUnresolved = 0;
    MarkdownDataBase& database;
};

/** A parser that writes pages as HTML between the export's header and footer. */
class Markdown2HtmlConverter : public MarkdownParser
{
public:
    Markdown2HtmlConverter (MarkdownDataBase& db, const juce::String& markdownCode) : MarkdownParser (markdownCode), database (db) {}

    /** Every element's HTML with its "{LINKn}" placeholders replaced by its n-th link. */
    juce::String generateHtml (const juce::String& headerTemplate, const juce::String& footerTemplate) const;

    /** The links an element's HTML numbers, in order. */
    static juce::Array<MarkdownLink> getHtmlLinks (const Element& e);

    MarkdownDataBase& database;
};

} // namespace tovel
