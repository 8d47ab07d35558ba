#pragma once

#include "markdown/MarkdownLayout.h"
#include "markdown/MarkdownLink.h"
#include "ui/markdown/MarkdownStyleData.h"

#include <memory>
#include <utility>

namespace tovel
{

class MarkdownDatabaseHolder;

/** The key/value list of a page's YAML header. */
struct MarkdownHeader
{
    struct Item
    {
        juce::String key;
        juce::StringArray values;
    };

    juce::String getKeyValue (const juce::String& key) const;
    juce::StringArray getKeywords() const;
    juce::String getSummary() const { return getKeyValue ("summary"); }

    juce::Array<Item> items;
};

/** Turns one documentation page into an ordered list of elements that can be measured, drawn,
    searched and written as HTML. Reads outside text: every fault in it becomes the last result,
    nothing is thrown to the caller. [message thread] */
class MarkdownParser
{
public:
    /** One block of a page. */
    class Element
    {
    public:
        explicit Element (MarkdownParser* parent);
        virtual ~Element() = default;

        virtual void draw (juce::Graphics& g, juce::Rectangle<float> area) = 0;
        virtual float getHeightForWidth (float width) = 0;
        virtual int getTopMargin() const { return 10; }
        virtual juce::Component* createComponent (int /*maxWidth*/) { return nullptr; }
        virtual juce::String getTextForQuery() const { return {}; }
        virtual void searchInContent (const juce::String& /*text*/) {}
        virtual void addImageLinks (juce::Array<MarkdownLink>& /*list*/) {}
        virtual juce::String getTextToCopy() const = 0;
        virtual juce::String generateHtml() const = 0;

        /** The height through the cache that skips an unchanged width. */
        float getHeightForWidthCached (float width);

        juce::Array<HyperLink> hyperLinks;
        bool selected = false;
        juce::RectangleList<float> searchResults;
        MarkdownParser* parent = nullptr;
        float lastWidth = -1.0f, lastHeight = 0.0f;

    protected:
        void drawHighlight (juce::Graphics& g, juce::Rectangle<float> area) const;
        void searchInContent (const juce::AttributedString& content, const juce::String& text);
        const MarkdownStyleData& style() const { return parent->getStyleData(); }
    };

    /** Turns an image link into a picture of a width. Asked in descending priority; this base
        is the last resort: a grey placeholder marked "Empty". */
    class ImageProvider
    {
    public:
        virtual int getPriority() const { return 0; }

        explicit ImageProvider (MarkdownParser* p) : parent (p) {}
        virtual ~ImageProvider() = default;

        /** A null image when this provider has no picture for the link. */
        virtual juce::Image getImage (const MarkdownLink& link, float width);
        virtual ImageProvider* clone (MarkdownParser* newParent) const { return new ImageProvider (newParent); }
        virtual juce::Identifier getId() const { return "EmptyImageProvider"; }

        /** Scales a picture at least width wide down to it (never below 10 pixels a side); a
            narrower one stays; width 0 gives none. */
        static juce::Image resizeToWidth (const juce::Image& image, float width);

        /** Draws a vector picture centred into a new image width (at least 10) wide. */
        static juce::Image renderDrawable (juce::Drawable* drawable, float width);

    protected:
        MarkdownParser* parent;

    private:
        // Pages of many unknown images share one placeholder per width.
        juce::Image placeholder;
    };

    /** Turns a link into the markdown text of a page, or acts on a click itself. */
    class LinkResolver
    {
    public:
        virtual ~LinkResolver() = default;

        /** The page's text, or empty when this resolver does not know the link. */
        virtual juce::String getContent (const MarkdownLink& url) = 0;
        virtual LinkResolver* clone (MarkdownParser* parent) const = 0;
        virtual juce::Identifier getId() const = 0;
        virtual MarkdownLink resolveURL (const MarkdownLink& link) { return link; }
        virtual int getPriority() const = 0;

        /** True when the resolver handled the click itself. */
        virtual bool linkWasClicked (const MarkdownLink&) { return false; }
    };

    class DefaultLinkResolver;
    class FileLinkResolver;
    class FolderTocCreator;
    class FileBasedImageProvider;
    class URLImageProvider;
    class GlobalPathProvider;
    class SnippetTokeniser;

    /** The scan position over a copy of the text, in whole code points. */
    class Iterator
    {
    public:
        explicit Iterator (const juce::String& text);

        juce::juce_wchar peek() const noexcept { return pos < chars.size() ? chars[(size_t) pos] : 0; }
        bool next (juce::juce_wchar& c) noexcept;
        void match (juce::juce_wchar expected);
        bool advance() noexcept;
        bool skip (int numChars) noexcept;
        juce::String getRestString() const;
        bool restStartsWith (const char* s) const noexcept;
        juce::String getTextUpTo (juce::juce_wchar end) const;
        bool atEnd() const noexcept { return pos >= chars.size(); }
        size_t getPosition() const noexcept { return pos; }
        void setPosition (size_t p) noexcept { pos = juce::jmin (p, chars.size()); }

    private:
        std::vector<juce::juce_wchar> chars;
        size_t pos = 0;
    };

    explicit MarkdownParser (const juce::String& text);
    virtual ~MarkdownParser();

    void setTextAndParse (const juce::String& text);
    virtual void parse();
    virtual void jumpToCurrentAnchor() {}

    void setStyleData (const MarkdownStyleData& s);
    void setCreateFooter (bool shouldCreate) noexcept { createFooter = shouldCreate; }
    void setDatabaseHolder (MarkdownDatabaseHolder* h) noexcept { holder = h; }
    MarkdownDatabaseHolder* getDatabaseHolder() const noexcept { return holder; }

    const juce::OwnedArray<Element>& getElements() const noexcept { return elements; }
    const MarkdownHeader& getHeader() const noexcept { return header; }
    juce::Result getLastResult() const { return lastResult; }
    const MarkdownStyleData& getStyleData() const noexcept { return styleData; }
    MarkdownStyleData& getStyleDataForEdit() noexcept { return styleData; }
    const juce::Array<HyperLink>& getCurrentLinks() const noexcept { return currentLinks; }

    /** The first valid picture of the providers, asked in descending priority. */
    juce::Image getImage (const MarkdownLink& link, float width);

    /** Take ownership; an entry whose id is already present is deleted instead. The lists stay
        ordered by descending priority. */
    void setImageProvider (ImageProvider* newProvider);
    void setLinkResolver (LinkResolver* newResolver);

    /** Deletes every link resolver and image provider (a viewer whose holder gave it new ones). */
    void removeResolversAndProviders()
    {
        linkResolvers.clear();
        imageProviders.clear();
    }
    const juce::OwnedArray<ImageProvider>& getImageProviders() const noexcept { return imageProviders; }
    const juce::OwnedArray<LinkResolver>& getLinkResolvers() const noexcept { return linkResolvers; }

    /** Follows a link through the resolvers: a click one of them handles, else the first page
        text one gives (or "Can't resolve link " and the link), parsed. Always true. */
    virtual bool gotoLink (const MarkdownLink& url);

    /** The HTML of runs and their links: link, bold, italic and code runs in their tags, text
        escaped, line breaks as <br>. n counts the element's links. */
    static juce::String inlineHtml (const juce::AttributedString& text, int& n);
    static juce::String wrapInTag (const juce::String& content, const juce::String& tag, const juce::String& attributes = {});
    static juce::String escapeHtml (const juce::String& text);

    MarkdownLink lastLink;

protected:
    juce::OwnedArray<Element> elements;

private:
    struct Failure
    {
        juce::String text;
    };

    void parseInlineText();
    void parseLink();
    void appendChar (juce::juce_wchar c);
    void flushPending();
    void setCurrentFont (const juce::Font& f);
    bool runsExhausted() const noexcept;
    void setCurrentColour (juce::Colour c);
    void resetCurrentBlock();
    bool isBlockStart (juce::juce_wchar c) const noexcept;
    void skipMarker();
    juce::AttributedString takeBlock();
    [[noreturn]] void fail (const juce::String& text) const;

    void parseBlocks();
    void parseText();
    void parseHeadline();
    void parseEnumeration();
    void parseBulletList();
    void parseComment();
    void parseCode();
    void parseButton();
    /** Reads "![alt](url)" at the scan position: the alt text and the url. */
    std::pair<juce::String, juce::String> readImageSyntax();
    void parseImage();
    void parseTable();
    void parseYamlHeader();
    void parseTableCell (bool header, juce::AttributedString& text, MarkdownLink& imageLink, juce::Array<HyperLink>& links);

    juce::String markdownCode;
    bool createFooter = false;
    MarkdownDatabaseHolder* holder = nullptr;
    MarkdownHeader header;
    bool currentBold = false, currentItalic = false, currentCode = false;
    juce::Colour currentColour;
    juce::Font currentFont;
    MarkdownStyleData styleData;
    Iterator it;
    juce::Result lastResult = juce::Result::fail ("Nothing parsed yet");
    juce::OwnedArray<ImageProvider> imageProviders;
    juce::AttributedString currentlyParsedBlock;
    std::u32string pending;
    int blockLength = 0; // characters in currentlyParsedBlock, kept so links need not count them
    juce::Font pendingFont;
    juce::Colour pendingColour;
    juce::Array<HyperLink> currentLinks;
    juce::OwnedArray<LinkResolver> linkResolvers;

    friend class Iterator;
    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownParser)
    JUCE_DECLARE_NON_COPYABLE (MarkdownParser)
};

} // namespace tovel
