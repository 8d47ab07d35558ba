#pragma once

#include "core/processors/PathFactory.h"
#include "markdown/MarkdownParser.h"

namespace tovel
{

/** Opens web links in the desktop's browser and follows anchors of the page; gives no pages.
    [message thread] */
class MarkdownParser::DefaultLinkResolver : public MarkdownParser::LinkResolver
{
public:
    explicit DefaultLinkResolver (MarkdownParser* p) : parent (p) {}

    juce::String getContent (const MarkdownLink&) override { return {}; }
    LinkResolver* clone (MarkdownParser* p) const override { return new DefaultLinkResolver (p); }
    juce::Identifier getId() const override { return "DefaultLinkResolver"; }
    int getPriority() const override { return 0; }
    bool linkWasClicked (const MarkdownLink& url) override;

private:
    MarkdownParser* parent;
};

/** Pages that exist as files below the link's root. [the caller's thread] reads files */
class MarkdownParser::FileLinkResolver : public MarkdownParser::LinkResolver
{
public:
    explicit FileLinkResolver (const juce::File& r) : root (r) {}

    juce::String getContent (const MarkdownLink& url) override;
    LinkResolver* clone (MarkdownParser*) const override { return new FileLinkResolver (root); }
    juce::Identifier getId() const override { return "FileLinkResolver"; }
    int getPriority() const override { return 1; }

private:
    juce::File root;
};

/** Folders: their readme, or a generated list of their entries. [the caller's thread] reads
    files */
class MarkdownParser::FolderTocCreator : public MarkdownParser::LinkResolver
{
public:
    explicit FolderTocCreator (const juce::File& r) : root (r) {}

    juce::String getContent (const MarkdownLink& url) override;
    LinkResolver* clone (MarkdownParser*) const override { return new FolderTocCreator (root); }
    juce::Identifier getId() const override { return "FolderTocCreator"; }
    int getPriority() const override { return 1; }

private:
    juce::File root;
};

/** Image and SVG files below the root. [the caller's thread] reads files, may allocate */
class MarkdownParser::FileBasedImageProvider : public MarkdownParser::ImageProvider
{
public:
    FileBasedImageProvider (MarkdownParser* p, const juce::File& r) : ImageProvider (p), root (r) {}

    int getPriority() const override { return 1; }
    juce::Image getImage (const MarkdownLink& url, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new FileBasedImageProvider (p, root); }
    juce::Identifier getId() const override { return "FileBasedImageProvider"; }

private:
    juce::File root;
};

/** Web images, downloaded once into the image folder. The download blocks the caller for up to
    downloadTimeoutMs. [the caller's thread] */
class MarkdownParser::URLImageProvider : public MarkdownParser::ImageProvider
{
public:
    static constexpr int downloadTimeoutMs = 5000;

    URLImageProvider (const juce::File& imageDirectory, MarkdownParser* p);

    int getPriority() const override { return 3; }
    juce::Image getImage (const MarkdownLink& url, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new URLImageProvider (imageDirectory, p); }
    juce::Identifier getId() const override { return "URLImageProvider"; }

    /** The cache file of an address: a hash of the whole address, so two images never share a
        name, with the address's extension when it is an image one. */
    juce::File getCacheFile (const MarkdownLink& url) const;

private:
    juce::File imageDirectory;
};

/** Icon links drawn from the vector paths of a process-wide list of path factories, in the
    parent's text colour. [message thread] may allocate */
class MarkdownParser::GlobalPathProvider : public MarkdownParser::ImageProvider
{
public:
    /** The factories every provider shares, asked in list order. [message thread] */
    struct Factories
    {
        juce::OwnedArray<PathFactory> list;
    };

    explicit GlobalPathProvider (MarkdownParser* p) : ImageProvider (p) {}

    int getPriority() const override { return 5; }
    juce::Image getImage (const MarkdownLink& url, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new GlobalPathProvider (p); }
    juce::Identifier getId() const override { return "GlobalPathProvider"; }

    juce::OwnedArray<PathFactory>& getFactories() { return factories->list; }

private:
    juce::SharedResourcePointer<Factories> factories;
};

/** Decodes a cached picture (PNG, as the crawler stores them) with the size checks the
    providers use; a null image when the bytes are no PNG picture. [any thread] */
juce::Image loadDocumentationImage (const void* data, size_t size);

/** The content trees the cache readers share: loaded once from a compressed cache file by the
    first user that finds them empty, freed with the last user. [any thread] takes its lock */
struct SharedDocumentationTree
{
    /** Loads file into the tree unless it holds something already; a file that does not
        expand leaves it empty. */
    void loadOnce (const juce::File& file);

    /** Depth-first: the node itself, then its children in order. */
    juce::ValueTree find (const juce::String& url) const;

    juce::CriticalSection lock;
    juce::ValueTree tree;
};

/** Pages stored in the content cache "content.dat" below the root. [the caller's thread] takes
    the shared tree's lock */
class CompressedDatabaseResolver : public MarkdownParser::LinkResolver
{
public:
    struct Content : public SharedDocumentationTree
    {
    };

    explicit CompressedDatabaseResolver (const juce::File& root);

    juce::String getContent (const MarkdownLink& url) override;
    LinkResolver* clone (MarkdownParser*) const override { return new CompressedDatabaseResolver (root); }
    juce::Identifier getId() const override { return "CompressedDatabaseResolver"; }
    MarkdownLink resolveURL (const MarkdownLink& url) override;
    int getPriority() const override { return 4; }

private:
    juce::File root;
    juce::SharedResourcePointer<Content> content;
};

/** Images stored in the image cache "images.dat" below the root. [the caller's thread] takes
    the shared tree's lock, may allocate */
class DatabaseImageProvider : public MarkdownParser::ImageProvider
{
public:
    struct Images : public SharedDocumentationTree
    {
    };

    DatabaseImageProvider (const juce::File& root, MarkdownParser* p);

    int getPriority() const override { return 4; }
    juce::Image getImage (const MarkdownLink& url, float width) override;
    ImageProvider* clone (MarkdownParser* p) const override { return new DatabaseImageProvider (root, p); }
    juce::Identifier getId() const override { return "DatabaseImageProvider"; }

private:
    juce::Image findImage (const juce::ValueTree& node, const MarkdownLink& url, const juce::String& address, float width, bool& found) const;

    juce::File root;
    juce::SharedResourcePointer<Images> images;
};

} // namespace tovel
