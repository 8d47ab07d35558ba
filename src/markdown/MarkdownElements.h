/*
 * Declares the block types a markdown page is made of, with the footer and the button that go with
 * them. The page asks a block for its height at a given width, and the block then keeps its
 * layout, image or component for later calls. Text, pictures and tables paint themselves in draw;
 * code blocks, action buttons and the footer have an empty draw and hand out a component through
 * createComponent instead. Blocks own their components and refer back to the parser, whose style
 * and image lookup they use.
 */
#pragma once

#include "core/processors/PathFactory.h"
#include "markdown/MarkdownParser.h"
#include "markdown/ViewportWithScrollCallback.h"

namespace tovel
{

/** A paragraph. */
class TextBlock : public MarkdownParser::Element
{
public:
    TextBlock (MarkdownParser* parent, const juce::AttributedString& text);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    void searchInContent (const juce::String& text) override { Element::searchInContent (content, text); }
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    juce::AttributedString content;
    MarkdownLayout layout;
    // Used in both getHeightForWidth and draw, and must have the same value in both calls. The
    // width cache does not notice a change made here.
    float padding = 5.0f;

private:
    // The negative start matches no real width, so the first query builds the layout.
    float cachedWidth = -1.0f, cachedHeight = -1.0f;
};

/** A headline of level 1 to 4, with an optional icon in front of it. */
class Headline : public MarkdownParser::Element
{
public:
    Headline (MarkdownParser* parent, int level, const juce::String& iconURL, const juce::AttributedString& text, bool isFirst);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override;
    void searchInContent (const juce::String& text) override { Element::searchInContent (content, text); }
    void addImageLinks (juce::Array<MarkdownLink>& list) override;
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    juce::String anchorURL;
    juce::AttributedString content;
    MarkdownLayout layout;
    // Smaller numbers are larger headlines. Levels from 4 on get the small fixed margin and no
    // rule below the text.
    int level = 1;
    bool isFirst = false;
    // Invalid when the headline has no icon, which is what layout, link collection and HTML test
    // for.
    MarkdownLink imageURL;
    juce::Image icon;
    // Set by draw to 15 above the top of the headline's area, so it stays 0 until the headline is
    // first painted and is renewed by later paints.
    float anchorY = 0.0f;
};

/** A quoted line on a tinted background with a bar on its left. */
class Comment : public MarkdownParser::Element
{
public:
    Comment (MarkdownParser* parent, const juce::AttributedString& text);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    // Cuts off the fraction: at font size 20 the margin is about 14.1 and this returns 14.
    int getTopMargin() const override { return (int) margin(); }
    void searchInContent (const juce::String& text) override;
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    MarkdownLayout layout;
    juce::AttributedString content;

private:
    // Scales with the font size: 12 at size 17 and 24 at size 34. It is computed on each call, so
    // it follows a change of style.
    float margin() const { return style().fontSize / 17.0f * marginFactor; }

    float marginFactor = 12.0f;
    // cachedWidth holds the width without the two side margins, not the width passed in.
    float cachedWidth = -1.0f, cachedHeight = -1.0f;
};

/** A run of '-' items, each laid out indented behind a bullet. */
class BulletPointList : public MarkdownParser::Element
{
public:
    // One item with its own links. The link areas are worked out per row and then copied into the
    // element's list, which joins those of all rows.
    struct Row
    {
        juce::AttributedString content;
        MarkdownLayout layout;
        juce::Array<HyperLink> hyperLinks;
    };

    BulletPointList (MarkdownParser* p, const juce::Array<juce::AttributedString>& items, const juce::Array<juce::Array<HyperLink>>& links);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    void searchInContent (const juce::String& text) override;
    juce::String getTextToCopy() const override;
    juce::String generateHtml() const override;
    // Together with drawMarker and getMarkerText this is what a list type overrides; layout,
    // search and copying are shared.
    virtual juce::String getListTag() const { return "ul"; }

    juce::Array<Row> rows;
    // Both are read by layout, drawing and the search or link placement, so the row positions
    // depend on them staying fixed after the first layout.
    float topPadding = 8.0f, itemGap = 10.0f;

protected:
    // index counts from 0. row is the strip of that item over the full width of the list, so the
    // marker falls into the indent to the left of the text.
    virtual void drawMarker (juce::Graphics& g, juce::Rectangle<float> row, int index) const;
    virtual juce::String getMarkerText (int index) const;

private:
    float cachedWidth = -1.0f, cachedHeight = -1.0f;
};

/** A run of numbered items, numbered from 1 whatever the source wrote. */
class EnumerationList : public BulletPointList
{
public:
    using BulletPointList::BulletPointList;
    // An ordered list is numbered by the browser, so the HTML carries no numbers of its own.
    juce::String getListTag() const override { return "ol"; }

protected:
    void drawMarker (juce::Graphics& g, juce::Rectangle<float> row, int index) const override;
    // Row 0 gives "1. ", in step with the number that drawMarker paints.
    juce::String getMarkerText (int index) const override { return juce::String (index + 1) + ". "; }
};

class MarkdownCodeComponentBase;

/** A fenced code block, shown by a code component placed on the page. */
class CodeBlock : public MarkdownParser::Element
{
public:
    CodeBlock (MarkdownParser* p, const juce::String& c, int lang);
    // Declared here and defined where MarkdownCodeComponentBase is complete. Leaving it to the
    // compiler would fail wherever just the forward declaration is known.
    ~CodeBlock() override;

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 20; }
    juce::Component* createComponent (int maxWidth) override;
    void searchInContent (const juce::String& text) override;
    void addImageLinks (juce::Array<MarkdownLink>& list) override;
    juce::String getTextToCopy() const override { return code; }
    juce::String generateHtml() const override;

    /** The class names of the HTML form's code tag. */
    static juce::String getHtmlClass (int language);

    // Read when a component is built. A change after the first createComponent call leaves the
    // kept component as it is and affects just the temporary ones made for a search.
    bool useSnapshot = true;
    // Null until the first height query or createComponent call, then kept for the life of the
    // block.
    std::unique_ptr<MarkdownCodeComponentBase> component;
    juce::String code;
    int language = 0;

private:
    std::unique_ptr<MarkdownCodeComponentBase> makeComponent() const;
};

/** A picture from the image providers, drawn unscaled; a GIF gets a player overlay. */
class ImageElement : public MarkdownParser::Element
{
public:
    /** The overlay over an animated image; a click registers it for the page's scrolling. */
    class GifPlayer : public juce::Component,
                      public ViewportWithScrollCallback::Listener
    {
    public:
        explicit GifPlayer (ImageElement& e) : element (e) {}

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::PointingHandCursor); }
        void mouseExit (const juce::MouseEvent&) override { setMouseCursor (juce::MouseCursor::NormalCursor); }
        void mouseDown (const juce::MouseEvent&) override;
        void scrolled (juce::Rectangle<int>) override {}

        // The player is owned by this element through its component member, so the reference stays
        // valid as long as the player exists.
        ImageElement& element;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (GifPlayer)
    };

    ImageElement (MarkdownParser* p, const juce::String& alt, const MarkdownLink& link);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 30; }
    juce::Component* createComponent (int maxWidth) override;
    void addImageLinks (juce::Array<MarkdownLink>& list) override { list.add (imageURL); }
    juce::String getTextToCopy() const override { return imageName; }
    juce::String generateHtml() const override;

    std::unique_ptr<GifPlayer> component;
    // Worked out in getHeightForWidth from the end of the url's path; before that call
    // createComponent treats the picture as a still one.
    bool isGif = false;
    juce::Image image;
    juce::String imageName;
    MarkdownLink imageURL;

private:
    // Counts just while image is valid, so a picture that could not be loaded is requested again.
    float cachedWidth = -1.0f;
};

/** A '|' block: a header row and body rows of prose or image cells. */
class MarkdownTable : public MarkdownParser::Element
{
public:
    // An image cell has empty content and a valid imageLink. Layout and drawing test the text,
    // while link collection and the HTML of body rows test the link, so the two must agree.
    struct Cell
    {
        juce::AttributedString content;
        MarkdownLayout layout;
        MarkdownLink imageLink;
        // Compared with the index of the last header cell to leave out that column's line, so
        // header cells need distinct values.
        int index = -1;
        // Relative to the top left corner of the row, not of the table; draw adds the row's
        // position.
        juce::Rectangle<float> area;
        // From 1 to 100000 a share of the table's width, above that a fixed width plus 100000, and
        // 0 or less for no width. With codes 2 and 2 both cells get half.
        int widthCode = 0;
        juce::Image image;
        juce::Array<HyperLink> links;
    };

    struct Row
    {
        // Adds the row's height to y. Must run before draw, which takes image and position from
        // the cells.
        void layout (float& y, MarkdownParser& parser, float tableWidth);
        void draw (juce::Graphics& g, juce::Point<float> p) const;

        float padding = 8.0f;
        juce::Array<Cell> cells;
        int rowIndex = -1;
        float height = 0.0f;
        // Sum of the shares in this row, without fixed widths. The 64 bits leave room for many
        // cells with large codes.
        juce::int64 total = 0;
    };

    MarkdownTable (MarkdownParser* p, const juce::Array<Cell>& headerCells, const juce::Array<juce::Array<Cell>>& rows);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    void addImageLinks (juce::Array<MarkdownLink>& list) override;
    juce::String getTextToCopy() const override { return "Table"; }
    juce::String generateHtml() const override;

    Row headerRow;
    juce::Array<Row> rows;

private:
    // height includes the strips of 10 above and below the rows and is valid for cachedWidth.
    float cachedWidth = -1.0f, height = 0.0f;
};

/** A button written as "$[label](url)" that sends the page to its url. */
class ActionButton : public MarkdownParser::Element,
                     private juce::Button::Listener
{
public:
    /** The button text in the page's font and text colour. */
    class ButtonLookAndFeel : public juce::LookAndFeel_V4
    {
    public:
        explicit ButtonLookAndFeel (MarkdownParser* p) : parser (p) {}
        void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;

        // Not owned; the parser must outlive this object.
        MarkdownParser* parser;
    };

    ActionButton (MarkdownParser* p, const juce::String& l, const juce::String& u);
    ~ActionButton() override;

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 20; }
    juce::Component* createComponent (int maxWidth) override;
    juce::String getTextToCopy() const override { return label; }
    // A button has no HTML form, so it adds nothing to an exported page.
    juce::String generateHtml() const override { return {}; }

    // Declared before the button, so it is destroyed after it: members go in reverse order, and a
    // component must not outlive its look and feel.
    ButtonLookAndFeel laf;
    std::unique_ptr<juce::TextButton> component;
    juce::String label, url;

private:
    void buttonClicked (juce::Button*) override;
};

/** The next page and the discussion of a page, as the footer shows them. */
struct FooterLinks
{
    MarkdownLink currentLink, nextLink, discussionLink;
    juce::String nextTitle;
};

/** Walks the parser's database for the page after its current one. [message thread] */
FooterLinks collectFooterLinks (MarkdownParser& parser);

/** The end of a page: "Next", "Discussion", the author and the modification date. */
class ContentFooter : public MarkdownParser::Element
{
public:
    class Content : public juce::Component,
                    private juce::Button::Listener
    {
    public:
        /** The icons of the two buttons. */
        class Factory : public PathFactory
        {
        public:
            juce::String getId() const override { return "FooterFactory"; }
            juce::Path createPath (const juce::String& id) const override;
        };

        class ButtonLookAndFeel : public juce::LookAndFeel_V4
        {
        public:
            void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down) override;
            void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down) override;

            int rowHeight = 0;
            juce::Colour colour;
            juce::Font font;
            Factory factory;
            juce::String nextTitle;

        private:
            juce::Rectangle<int> iconArea (const juce::Button& b) const;
        };

        Content (ContentFooter& parent, const FooterLinks& links);
        ~Content() override;

        void resized() override;
        void paint (juce::Graphics& g) override;

        // Comes before the two buttons for the sake of destruction order: they are gone before it
        // is.
        ButtonLookAndFeel laf;
        juce::TextButton discussionButton { "Discussion" }, nextButton { "Next" };
        MarkdownLink discussionLink;
        juce::String nextTitle;
        // Refers back to the element that owns this component, and so is valid for the component's
        // whole life.
        ContentFooter& footer;
        MarkdownLink currentLink, nextLink;

    private:
        void buttonClicked (juce::Button* b) override;
    };

    ContentFooter (MarkdownParser* p, const juce::AttributedString& metadata);
    ~ContentFooter() override;

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return 30; }
    juce::Component* createComponent (int maxWidth) override;
    // Copies the metadata text alone; the titles and links of the two buttons are left out.
    juce::String getTextToCopy() const override { return metadata.getText(); }
    juce::String generateHtml() const override;

    int getRowHeight() const;

    // Owned by the element, which hands out a plain pointer through createComponent.
    std::unique_ptr<Content> component;
    juce::AttributedString metadata;
};

} // namespace tovel
