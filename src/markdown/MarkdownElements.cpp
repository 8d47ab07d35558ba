/*
 * Lays out, draws, searches and exports to HTML the blocks of a markdown page: paragraphs,
 * headlines, comments, lists, code, images and tables. Layout comes first: getHeightForWidth
 * builds the text layouts or child components and keeps them in the block, and draw then paints
 * from that stored state. A search leaves rectangles relative to the block in searchResults, which
 * drawHighlight paints. Code blocks and GIFs are shown by components that createComponent makes on
 * first use and keeps. The generateHtml methods work from the content alone and need no earlier
 * layout.
 */
#include "markdown/MarkdownElements.h"

#include "markdown/MarkdownCodeComponent.h"

namespace tovel
{

//==============================================================================
MarkdownParser::Element::Element (MarkdownParser* p) : hyperLinks (p->getCurrentLinks()), parent (p)
{
}

// Answers repeated queries for the same width without a new layout. lastWidth is also the width at
// which searchInContent lays out its text, so search rectangles match the page only after this has
// run for the page's current width.
float MarkdownParser::Element::getHeightForWidthCached (float width)
{
    if (width != lastWidth)
    {
        lastHeight = getHeightForWidth (width);
        lastWidth = width;
    }

    return lastHeight;
}

// Callers run this before drawing their layout, so the tint lies behind the text. The stored
// rectangles are relative to the area's top left corner: a hit at (10, 5) in an area at (20, 100)
// appears at (30, 105).
void MarkdownParser::Element::drawHighlight (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (selected)
    {
        g.setColour (style().backgroundColour.contrasting (1.0f).withAlpha (0.05f));
        g.fillRoundedRectangle (area.expanded (0.0f, 6.0f), 3.0f);
    }

    const juce::Colour red = juce::Colour (0xffff0000).withAlpha (0.5f);

    // r is a copy, so moving it to the page position leaves the stored result unchanged for the
    // next repaint.
    for (auto r : searchResults)
    {
        r.translate (area.getX(), area.getY());
        g.setColour (red);
        g.fillRoundedRectangle (r, 3.0f);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

// Finds case-sensitive matches that don't overlap: "aa" in "aaaa" is found at 0 and 2, because the
// search resumes after the end of a match. Old results are dropped first, so passing an empty or
// one-character text clears the highlight.
void MarkdownParser::Element::searchInContent (const juce::AttributedString& content, const juce::String& text)
{
    searchResults.clear();

    if (text.length() <= 1)
        return;

    // Positions count glyphs: the layout has none for a line break.
    const auto glyphText = content.getText().removeCharacters ("\n");
    juce::Array<int> found;

    for (int i = glyphText.indexOf (text); i >= 0; i = glyphText.indexOf (i + text.length(), text))
        found.add (i);

    if (found.isEmpty())
        return;

    // Built after the first match is known, so blocks without a match cost no layout. It is a
    // temporary; the layout that draw uses is not touched.
    MarkdownLayout l (content, true, lastWidth);
    l.translate (0.0f, (float) getTopMargin());

    for (auto start : found)
    {
        // Cuts a match to the glyphs that exist: with 10 glyphs and a 5-letter match at 8, num is
        // 2. A start at or past the last glyph gives 0 or less and is skipped.
        const int num = juce::jmin (text.length(), l.normalText.getNumGlyphs() - start);
        if (num > 0)
            searchResults.add (l.normalText.getBoundingBox (start, num, true));
    }
}

//==============================================================================
TextBlock::TextBlock (MarkdownParser* p, const juce::AttributedString& text) : Element (p), content (text)
{
}

// Adds the padding above and below: with a padding of 5, text 40 high gives 50. draw trims the
// same two strips, so both methods must change together.
float TextBlock::getHeightForWidth (float width)
{
    if (width == cachedWidth)
        return cachedHeight;

    layout = MarkdownLayout (content, false, width);
    layout.translate (0.0f, (float) getTopMargin());
    layout.styleData = style();
    // Link areas follow the line breaks, so they are renewed whenever the layout is, after it has
    // been moved to its final offset.
    layout.updateLinkAreas (hyperLinks, (float) getTopMargin());
    cachedWidth = width;
    cachedHeight = 2.0f * padding + layout.getHeight();
    return cachedHeight;
}

void TextBlock::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    area.removeFromTop (padding);
    area.removeFromBottom (padding);
    drawHighlight (g, area);
    layout.draw (g, area.getTopLeft());
}

juce::String TextBlock::generateHtml() const
{
    int n = 0;
    return MarkdownParser::wrapInTag (MarkdownParser::inlineHtml (content, n), "p");
}

//==============================================================================
Headline::Headline (MarkdownParser* p, int l, const juce::String& iconURL, const juce::AttributedString& text, bool first)
    : Element (p), content (text), level (l), isFirst (first), imageURL (juce::File(), iconURL)
{
    // "Getting Started" becomes "#getting-started". Characters other than spaces keep their place,
    // and two headlines with equal text get equal anchors.
    anchorURL = "#" + text.getText().toLowerCase().replace (" ", "-");
}

// Higher levels get more room. At font size 17, levels 1, 2 and 3 give 30, 25 and 20; from level 4
// on it is a fixed 5, which also keeps the factor 4 - level from reaching zero or below.
int Headline::getTopMargin() const
{
    if (level >= 4)
        return 5;

    return (int) (5.0f * (float) (4 - level) * style().fontSize / 17.0f) + 15;
}

// Keeps no width cache of its own, so a direct call lays out the text and requests the icon again.
// The gaps scale with the font: at size 17 they are 20 above and 10 below, at 34 they are 40 and
// 20. The first headline has no gap above, and draw repeats that same distinction.
float Headline::getHeightForWidth (float width)
{
    const auto fs = style().fontSize;
    const float above = isFirst ? 0.0f : 20.0f * fs / 17.0f;
    const float below = 10.0f * fs / 17.0f;

    layout = MarkdownLayout (content, false, width);
    layout.translate (0.0f, (float) getTopMargin());
    layout.styleData = style();
    // Recolours the layout's own copy of the style, so code and links inside a headline match its
    // colour while the page style stays as it is.
    layout.styleData.textColour = layout.styleData.codeColour = layout.styleData.linkColour = style().headlineColour;
    layout.styleData.codeBackgroundColour = layout.styleData.linkBackgroundColour = juce::Colours::white.withAlpha (0.1f);

    if (imageURL.getType() != MarkdownLink::Invalid)
    {
        // Image providers may tint icons with the text colour.
        auto& s = parent->getStyleDataForEdit();
        // The parser's style is shared, so the text colour is swapped just for the getImage call
        // and must be put back; otherwise later blocks would take on the headline colour. The call
        // comes after the layout because the icon is requested at the text's height.
        const auto old = s.textColour;
        s.textColour = s.headlineColour;
        icon = parent->getImage (imageURL, layout.getHeight());
        s.textColour = old;
    }

    return layout.getHeight() + above + below;
}

// Needs getHeightForWidth to have run, as it supplies both layout and icon. The area is narrowed
// step by step: first the gap above, then the icon strip, so highlight and text end up at the same
// place.
void Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto fs = style().fontSize;
    anchorY = area.getY() - 15.0f;

    if (! isFirst)
        area.removeFromTop (20.0f * fs / 17.0f);

    float ruleStart = area.getX();

    if (icon.isValid())
    {
        // Text and highlight move right by the icon's width plus 5: a 40 pixel icon shifts them by
        // 45.
        auto strip = area.removeFromLeft ((float) icon.getWidth());
        g.drawImageAt (icon, (int) (strip.getX() + 5.0f), (int) area.getY());
        area.removeFromLeft (5.0f);
        ruleStart += 15.0f;
    }

    drawHighlight (g, area);

    if (level < 4)
    {
        g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
        const float y = area.getBottom() - 12.0f * fs / 17.0f;
        g.drawHorizontalLine ((int) y, ruleStart, area.getRight());
    }

    layout.draw (g, area.getTopLeft());
}

void Headline::addImageLinks (juce::Array<MarkdownLink>& list)
{
    if (imageURL.getType() != MarkdownLink::Invalid)
    {
        // The size string goes onto a copy, so imageURL keeps the form in which getHeightForWidth
        // passes it to getImage.
        auto copy = imageURL;
        copy.setExtraString ("256px");
        list.add (copy);
    }
}

juce::String Headline::generateHtml() const
{
    juce::String inner;

    if (imageURL.getType() != MarkdownLink::Invalid)
        inner << MarkdownParser::wrapInTag ({}, "img", "src=\"" + MarkdownParser::escapeHtml (imageURL.toString (MarkdownLink::FormattedLinkHtml)) + "\"");

    int n = 0;
    inner << MarkdownParser::inlineHtml (content, n);
    // Level 6 is written as h4 because of the clamp. The id drops the leading '#', which belongs
    // to the link and not to its target.
    return MarkdownParser::wrapInTag (inner, "h" + juce::String (juce::jlimit (1, 4, level)), "id=\"" + MarkdownParser::escapeHtml (anchorURL.substring (1)) + "\"");
}

//==============================================================================
Comment::Comment (MarkdownParser* p, const juce::AttributedString& text) : Element (p), content (text)
{
}

// The cache compares the inner width w, which also depends on the font size through the margin. At
// size 17 the margin is 12, so a width of 600 gives w = 576 and a text width of 564, and the
// height is the text plus 36.
float Comment::getHeightForWidth (float width)
{
    const float m = margin();
    const float w = width - 2.0f * m;

    if (w == cachedWidth)
        return cachedHeight;

    cachedWidth = w;
    layout = MarkdownLayout (content, false, w - m);
    layout.translate (m, (float) getTopMargin() + m);
    layout.styleData = style();
    layout.updateLinkAreas (hyperLinks, (float) getTopMargin());
    cachedHeight = layout.getHeight() + 3.0f * m;
    return cachedHeight;
}

// Of the three margins that getHeightForWidth added, two come off the bottom and stay untinted,
// which separates this block from the next. The tint covers the text height plus one margin.
void Comment::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float m = margin();
    area.removeFromBottom (2.0f * m);
    drawHighlight (g, area);
    g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
    g.fillRect (area);
    // The bar is a second fill in the same translucent grey, so it shows darker just because it
    // overlaps the first.
    g.fillRect (area.withWidth (3.0f * style().fontSize / 17.0f));
    layout.draw (g, area.getTopLeft());
}

// The shared search knows nothing of this block's inner margin, so the hits are moved by it to the
// right and down, as the drawn layout is.
void Comment::searchInContent (const juce::String& text)
{
    Element::searchInContent (content, text);
    const float m = margin();
    searchResults.offsetAll (m, m);
}

juce::String Comment::generateHtml() const
{
    int n = 0;
    return MarkdownParser::wrapInTag (MarkdownParser::inlineHtml (content, n), "p", "class=\"comment\"");
}

//==============================================================================
BulletPointList::BulletPointList (MarkdownParser* p, const juce::Array<juce::AttributedString>& items, const juce::Array<juce::Array<HyperLink>>& links)
    : Element (p)
{
    // The rows' own links, each once.
    hyperLinks.clear();

    for (int k = 0; k < items.size(); ++k)
    {
        Row r;
        r.content = items[k];
        // juce::Array returns a default object for an index out of range, so an item without an
        // entry in links gets an empty link list.
        r.hyperLinks = links[k];
        hyperLinks.addArray (r.hyperLinks);
        rows.add (std::move (r));
    }
}

// Stacks the rows with itemGap before each one and topPadding at both ends. With a gap of 10, a
// padding of 8 and two rows 20 high, the total is 60 and the height 76. At font size 17 the text
// is indented by 20.4 and wraps in what is left of the width.
float BulletPointList::getHeightForWidth (float width)
{
    if (width == cachedWidth)
        return cachedHeight;

    float total = 0.0f;
    cachedWidth = width;
    const float indent = 1.2f * style().fontSize;
    hyperLinks.clear();

    for (auto& r : rows)
    {
        r.layout = MarkdownLayout (r.content, false, width - indent);
        r.layout.translate (indent, 0.0f);
        r.layout.styleData = style();
        total += itemGap;
        // total already includes this row's gap but not yet its height, so it marks the row's top.
        // Moving this call past the next line would put the links one row too low.
        r.layout.updateLinkAreas (r.hyperLinks, (float) getTopMargin() + total + topPadding);
        total += r.layout.getHeight();
        // The block's list holds copies, so it is refilled after the areas of a row are known;
        // clearing it above keeps a second layout from doubling the links.
        hyperLinks.addArray (r.hyperLinks);
    }

    cachedHeight = total + 2.0f * topPadding;
    return cachedHeight;
}

// Repeats the spacing of getHeightForWidth: with the default values the first row starts 18 below
// the top of the area. A change to one method needs the same change in the other.
void BulletPointList::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawHighlight (g, area);
    area.removeFromTop (topPadding);

    for (int i = 0; i < rows.size(); ++i)
    {
        area.removeFromTop (itemGap);
        const auto row = area.removeFromTop (rows[i].layout.getHeight());
        drawMarker (g, row, i);
        rows[i].layout.draw (g, row.getTopLeft());
    }
}

void BulletPointList::drawMarker (juce::Graphics& g, juce::Rectangle<float> row, int) const
{
    const auto f = style().getFont();
    g.setColour (style().textColour);
    g.setFont (f);
    g.drawText (juce::String (juce::CharPointer_UTF8 (" \xe2\x80\xa2 ")), row.translated (0.0f, -f.getHeight()), juce::Justification::topLeft, true);
}

void EnumerationList::drawMarker (juce::Graphics& g, juce::Rectangle<float> row, int index) const
{
    const auto f = style().getBoldFont();
    g.setColour (style().textColour.withMultipliedAlpha (0.8f));
    g.setFont (f);
    g.drawText (juce::String (index + 1) + ".", row.translated (5.0f, 3.0f - f.getHeight()), juce::Justification::topLeft, false);
}

juce::String BulletPointList::getMarkerText (int) const
{
    return "- ";
}

// Element::searchInContent clears searchResults on each call, so the hits of a row are moved to
// its place and gathered in a separate list, which replaces searchResults at the end. The y
// offsets use the heights of the row layouts, so the list must have been laid out before.
void BulletPointList::searchInContent (const juce::String& text)
{
    juce::RectangleList<float> hits;
    float y = itemGap;
    const float indent = 1.2f * style().fontSize;

    for (auto& r : rows)
    {
        Element::searchInContent (r.content, text);
        searchResults.offsetAll (indent, y);
        hits.add (searchResults);
        y += r.layout.getHeight() + itemGap;
    }

    searchResults = hits;
}

juce::String BulletPointList::getTextToCopy() const
{
    juce::String s;

    for (int i = 0; i < rows.size(); ++i)
        s << getMarkerText (i) << rows[i].content.getText() << "\n";

    return s;
}

juce::String BulletPointList::generateHtml() const
{
    juce::String items;
    // Declared outside the loop so that whatever inlineHtml counts in it carries on from one row
    // to the next.
    int n = 0;

    for (auto& r : rows)
        items << MarkdownParser::wrapInTag (MarkdownParser::inlineHtml (r.content, n), "li");

    return MarkdownParser::wrapInTag (items, getListTag());
}

//==============================================================================
CodeBlock::CodeBlock (MarkdownParser* p, const juce::String& c, int lang) : Element (p), code (c), language (lang)
{
}

// Defined here, where the component type is complete; the header just declares that type, and
// std::unique_ptr needs the full type to delete it.
CodeBlock::~CodeBlock() = default;

// Builds a new component on each call. createComponent keeps the one shown on the page, while the
// search uses its own short-lived one.
std::unique_ptr<MarkdownCodeComponentBase> CodeBlock::makeComponent() const
{
    return MarkdownCodeComponentBase::create (language, code, parent, style().fontSize, useSnapshot);
}

// Makes the component once and resizes it on later calls. The block stays its owner, so the
// returned pointer is valid as long as the block.
juce::Component* CodeBlock::createComponent (int maxWidth)
{
    if (component == nullptr)
        component = makeComponent();

    component->setSize (maxWidth, component->getPreferredHeight());
    // setSize calls resized by itself just when the size changes, so this explicit call brings the
    // children into place when it stays the same.
    component->resized();
    return component.get();
}

// Measuring creates the component as a side effect, so the threading rules for JUCE components
// apply to a height query too.
float CodeBlock::getHeightForWidth (float width)
{
    createComponent ((int) width);
    return (float) component->getHeight() + 20.0f;
}

// Measures on a temporary component as wide as the shown one, or 800 wide if there is none yet, so
// the visible editor is not disturbed. It is destroyed on return; the rectangles are plain values
// and outlive it.
void CodeBlock::searchInContent (const juce::String& text)
{
    if (text.isEmpty() || ! code.contains (text))
        return;

    searchResults.clear();
    auto temp = makeComponent();
    temp->setSize (juce::jmax (1, component != nullptr ? component->getWidth() : 800), temp->getPreferredHeight());
    temp->resized();
    auto& editor = temp->getEditor();
    auto& doc = temp->getDocument();

    for (int i = code.indexOf (text); i >= 0; i = code.indexOf (i + text.length(), text))
    {
        juce::RectangleList<int> chars;

        for (int c = i; c < i + text.length(); ++c)
            chars.add (editor.getCharacterBounds (juce::CodeDocument::Position (doc, c)));

        // The characters of one match become a single box. A match that runs over a line end
        // therefore gets a box enclosing its parts on both lines.
        chars.consolidate();
        searchResults.add (chars.getBounds().toFloat());
    }

    searchResults.offsetAll (0.0f, 10.0f);
}

void CodeBlock::addImageLinks (juce::Array<MarkdownLink>& list)
{
    // The export collects links on a worker; the component is a toolkit component.
    const juce::MessageManagerLock lock;
    // This gives the kept component a width of 800; the next height query or createComponent call
    // from the page sets the page's width again.
    createComponent (800);
    component->addImageLinks (list);
}

// Any code other than 6 and 1, the default 0 included, ends up with the JavaScript class.
juce::String CodeBlock::getHtmlClass (int lang)
{
    return lang == 6 ? "language-xml" : lang == 1 ? "language-clike"
                                                  : "language-javascript";
}

juce::String CodeBlock::generateHtml() const
{
    // A block of this kind is exported as a picture in a paragraph, and its code text does not
    // appear in the HTML.
    if (language == 5)
    {
        const auto link = MarkdownCodeComponentBase::getFloatingTileLink (code);
        const auto img = MarkdownParser::wrapInTag ({}, "img", "src=\"" + MarkdownParser::escapeHtml (link.toString (MarkdownLink::FormattedLinkHtml)) + "\"");
        return MarkdownParser::wrapInTag (img, "p");
    }

    // Code is text: "std::vector<float>" must not become a tag.
    return "<pre><code class=\"" + getHtmlClass (language) + " line-numbers\">" + MarkdownParser::escapeHtml (code) + "</code></pre>\n";
}

//==============================================================================
ImageElement::ImageElement (MarkdownParser* p, const juce::String& alt, const MarkdownLink& link)
    : Element (p), imageName (alt), imageURL (link)
{
}

// isGif is set before the cache test because createComponent depends on it, so the height must be
// queried first. A missing image is not cached: it gives height 0 and is requested again on the
// next call, even at the same width.
float ImageElement::getHeightForWidth (float width)
{
    isGif = imageURL.toString (MarkdownLink::UrlSubPath).endsWith ("gif");

    if (image.isValid() && width == cachedWidth)
        return (float) image.getHeight();

    cachedWidth = width;
    image = parent->getImage (imageURL, width);
    return image.isValid() ? (float) image.getHeight() : 0.0f;
}

void ImageElement::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    // JUCE draws images with the current opacity, so a translucent colour left by an earlier block
    // would fade the picture.
    g.setOpacity (1.0f);
    g.drawImageAt (image, (int) area.getX(), (int) (area.getY() - (float) getTopMargin() / 2.0f));
}

// Returns null for a still picture, which draw paints by itself. For a GIF the overlay is at least
// 50 by 50, even if the image is missing.
juce::Component* ImageElement::createComponent (int)
{
    if (isGif && component == nullptr)
        component = std::make_unique<GifPlayer> (*this);

    if (component == nullptr)
        return nullptr;

    component->setSize (juce::jmax (50, image.getWidth()), juce::jmax (50, image.getHeight() + 50));
    return component.get();
}

juce::String ImageElement::generateHtml() const
{
    // 2000 marks "no limit": if limitImageWidth leaves it alone, no style is written. Values up to
    // 1 are fractions, so 0.5 becomes "50%", while 300 becomes "300px". A limit of exactly 2000
    // can't be told from none.
    float w = 2000.0f;
    imageURL.limitImageWidth (w);
    juce::String attributes;

    if (w != 2000.0f)
    {
        attributes << "style=\"max-width:";

        if (w <= 1.0f)
            attributes << juce::roundToInt (100.0f * w) << "%;";
        else
            attributes << juce::roundToInt (w) << "px;";

        attributes << "\" ";
    }

    attributes << "src=\"{LINK0}\"";
    return MarkdownParser::wrapInTag ({}, "img", attributes);
}

void ImageElement::GifPlayer::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff808080).withAlpha (0.5f));
    const auto disc = getLocalBounds().toFloat().withSizeKeepingCentre (100.0f, 100.0f);
    g.setColour (juce::Colour (0xff000000).withAlpha (0.5f));
    g.fillEllipse (disc);

    juce::Path triangle;
    // A unit triangle pointing right, scaled into the 50 by 50 box that is left after taking 25
    // off each side of the 100 pixel disc.
    triangle.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f);
    const auto box = disc.reduced (25.0f).translated (5.0f, 0.0f);
    triangle.applyTransform (triangle.getTransformToScaleToFit (box, true));
    g.setColour (juce::Colour (0xffffffff).withAlpha (0.5f));
    g.fillPath (triangle);
}

void ImageElement::GifPlayer::mouseDown (const juce::MouseEvent&)
{
    if (auto* viewport = findParentComponentOfClass<ViewportWithScrollCallback>())
        viewport->addScrollListener (this);

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
MarkdownTable::MarkdownTable (MarkdownParser* p, const juce::Array<Cell>& h, const juce::Array<juce::Array<Cell>>& r)
    : Element (p)
{
    headerRow.cells = h;

    for (int i = 0; i < r.size(); ++i)
    {
        Row row;
        // Body rows count from 0; the header keeps the default -1.
        row.rowIndex = i;
        row.cells = r[i];
        rows.add (row);
    }
}

namespace
{
// No table reaches further right than the widest page picture: widths may be written any size,
// and the toolkit's renderer cannot place text millions of pixels out.
constexpr float maxTableWidth = 16384.0f;
} // namespace

// On entry y is the row's top within the table, on return it is the bottom, so rows must be laid
// out in order. Cells run from left to right, and the highest one sets the row's height. Fields
// are reset first, which lets a row be laid out again at another width.
void MarkdownTable::Row::layout (float& y, MarkdownParser& parser, float tableWidth)
{
    height = 0.0f;
    total = 0;

    for (auto& c : cells)
        if (c.widthCode > 0 && c.widthCode <= 100000)
            total += c.widthCode;

    float x = 0.0f;

    for (auto& c : cells)
    {
        float cellWidth = 0.0f;

        // Codes above 100000 are fixed widths: 100200 means 200. Lower ones are shares of the full
        // table width: codes 1 and 3 in a table 400 wide give 100 and 300. Zero or negative codes
        // give no width.
        if (c.widthCode > 100000)
            cellWidth = (float) (c.widthCode - 100000);
        else if (total > 0 && c.widthCode > 0)
            cellWidth = (float) c.widthCode / (float) total * tableWidth;

        // Limits the cell to what is left before the right bound: at x = 16000 a cell of 1000 is
        // cut to 384, and cells after it get 0.
        cellWidth = juce::jlimit (0.0f, juce::jmax (0.0f, maxTableWidth - x), cellWidth);

        c.layout = MarkdownLayout (c.content, false, cellWidth - 2.0f * padding);
        c.layout.styleData = parser.getStyleData();
        float contentHeight;

        // Empty text marks an image cell. Without a valid image the content height is 0, and the
        // cell asks just for its padding.
        if (c.content.getText().isEmpty())
        {
            c.image = parser.getImage (c.imageLink, cellWidth - 2.0f * padding - 4.0f);
            contentHeight = (float) c.image.getHeight();
        }
        else
            contentHeight = c.layout.getHeight();

        height = juce::jmax (height, contentHeight + 2.0f * padding);
        c.layout.translate (x + padding, 2.0f * padding + 10.0f);
        c.layout.updateLinkAreas (c.links, 2.0f * padding + y);
        c.area = { x, 0.0f, cellWidth, height };
        x += cellWidth;
    }

    y += height;
}

void MarkdownTable::Row::draw (juce::Graphics& g, juce::Point<float> p) const
{
    for (auto& c : cells)
    {
        if (c.content.getText().isEmpty())
        {
            if (c.image.isValid())
            {
                const juce::Rectangle<float> box (p.x + c.area.getX(), p.y + c.area.getY(), c.area.getWidth(), c.area.getHeight());
                const auto at = box.withSizeKeepingCentre ((float) c.image.getWidth(), (float) c.image.getHeight());
                // The table's grey is translucent and would otherwise fade the image.
                g.setOpacity (1.0f);
                g.drawImageAt (c.image, (int) at.getX(), (int) at.getY());
            }
        }
        else
            c.layout.draw (g, p);
    }
}

// Starts at 20 for the strips of 10 that draw removes at top and bottom. Two rows 30 high thus
// give 80.
float MarkdownTable::getHeightForWidth (float width)
{
    if (width == cachedWidth)
        return height;

    height = 20.0f;
    float y = 0.0f;
    cachedWidth = width;
    hyperLinks.clear();

    auto add = [&] (Row& r) {
        r.layout (y, *parent, width);
        // The links are copied after the row's layout has updated their areas; copied earlier,
        // they would carry the positions of the previous width.
        for (auto& c : r.cells)
            hyperLinks.addArray (c.links);
        height += r.height;
    };

    add (headerRow);

    for (auto& r : rows)
        add (r);

    return height;
}

// Relies on the row heights and cell areas from getHeightForWidth. Column lines come from the
// header cells, so body cells line up with them if their rows carry the same width codes.
void MarkdownTable::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
    area.removeFromTop (10.0f);
    area.removeFromBottom (10.0f);
    g.fillRect (area);

    const auto header = area.removeFromTop (headerRow.height);
    // A second translucent fill over the first makes the header darker than the body.
    g.fillRect (header);

    const auto body = area;
    g.drawVerticalLine ((int) body.getX(), body.getY(), body.getBottom());
    const int lastIndex = headerRow.cells.isEmpty() ? -1 : headerRow.cells.getLast().index;

    for (auto& c : headerRow.cells)
        if (c.index != lastIndex)
            g.drawVerticalLine ((int) (body.getX() + c.area.getRight()), body.getY(), body.getBottom());

    g.drawVerticalLine ((int) (body.getX() + body.getWidth()) - 1, body.getY(), body.getBottom());

    headerRow.draw (g, header.getTopLeft());

    for (auto& r : rows)
    {
        const auto strip = area.removeFromTop (r.height);
        r.draw (g, strip.getTopLeft());
        // Set again for each row, because drawing the cells can leave another colour or opacity in
        // g.
        g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
        g.drawHorizontalLine ((int) strip.getBottom(), strip.getX(), strip.getRight());
    }
}

void MarkdownTable::addImageLinks (juce::Array<MarkdownLink>& list)
{
    for (auto& c : headerRow.cells)
        if (c.imageLink.getType() != MarkdownLink::Invalid)
            list.add (c.imageLink);

    for (auto& r : rows)
        for (auto& c : r.cells)
            if (c.imageLink.getType() != MarkdownLink::Invalid)
                list.add (c.imageLink);
}

juce::String MarkdownTable::generateHtml() const
{
    // One counter serves the header and the body, in reading order.
    int n = 0;
    juce::String head;

    for (auto& c : headerRow.cells)
        head << MarkdownParser::wrapInTag (MarkdownParser::inlineHtml (c.content, n), "td");

    juce::String html = MarkdownParser::wrapInTag (head, "thead");

    for (auto& r : rows)
    {
        juce::String cells;

        for (auto& c : r.cells)
        {
            if (c.imageLink.getType() != MarkdownLink::Invalid)
                cells << MarkdownParser::wrapInTag (MarkdownParser::wrapInTag ({}, "img", "src=\"" + MarkdownParser::escapeHtml (c.imageLink.toString (MarkdownLink::FormattedLinkHtml)) + "\""), "td");
            else
                cells << MarkdownParser::wrapInTag (MarkdownParser::inlineHtml (c.content, n), "td");
        }

        html << MarkdownParser::wrapInTag (cells, "tr");
    }

    return MarkdownParser::wrapInTag (html, "table");
}

} // namespace tovel
