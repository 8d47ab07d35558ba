#include "markdown/MarkdownElements.h"

namespace tovel
{

//==============================================================================
MarkdownParser::Element::Element (MarkdownParser* p) : hyperLinks (p->getCurrentLinks()), parent (p)
{
}

float MarkdownParser::Element::getHeightForWidthCached (float width)
{
    if (width != lastWidth)
    {
        lastHeight = getHeightForWidth (width);
        lastWidth = width;
    }

    return lastHeight;
}

void MarkdownParser::Element::drawHighlight (juce::Graphics& g, juce::Rectangle<float> area) const
{
    if (selected)
    {
        g.setColour (style().backgroundColour.contrasting (1.0f).withAlpha (0.05f));
        g.fillRoundedRectangle (area.expanded (0.0f, 6.0f), 3.0f);
    }

    const juce::Colour red = juce::Colour (0xffff0000).withAlpha (0.5f);

    for (auto r : searchResults)
    {
        r.translate (area.getX(), area.getY());
        g.setColour (red);
        g.fillRoundedRectangle (r, 3.0f);
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
    }
}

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

    MarkdownLayout l (content, true, lastWidth);
    l.translate (0.0f, (float) getTopMargin());

    for (auto start : found)
    {
        const int num = juce::jmin (text.length(), l.normalText.getNumGlyphs() - start);
        if (num > 0)
            searchResults.add (l.normalText.getBoundingBox (start, num, true));
    }
}

//==============================================================================
TextBlock::TextBlock (MarkdownParser* p, const juce::AttributedString& text) : Element (p), content (text)
{
}

float TextBlock::getHeightForWidth (float width)
{
    if (width == cachedWidth)
        return cachedHeight;

    layout = MarkdownLayout (content, false, width);
    layout.translate (0.0f, (float) getTopMargin());
    layout.styleData = style();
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
    anchorURL = "#" + text.getText().toLowerCase().replace (" ", "-");
}

int Headline::getTopMargin() const
{
    if (level >= 4)
        return 5;

    return (int) (5.0f * (float) (4 - level) * style().fontSize / 17.0f) + 15;
}

float Headline::getHeightForWidth (float width)
{
    const auto fs = style().fontSize;
    const float above = isFirst ? 0.0f : 20.0f * fs / 17.0f;
    const float below = 10.0f * fs / 17.0f;

    layout = MarkdownLayout (content, false, width);
    layout.translate (0.0f, (float) getTopMargin());
    layout.styleData = style();
    layout.styleData.textColour = layout.styleData.codeColour = layout.styleData.linkColour = style().headlineColour;
    layout.styleData.codeBackgroundColour = layout.styleData.linkBackgroundColour = juce::Colours::white.withAlpha (0.1f);

    if (imageURL.getType() != MarkdownLink::Invalid)
    {
        // Image providers may tint icons with the text colour.
        auto& s = parent->getStyleDataForEdit();
        const auto old = s.textColour;
        s.textColour = s.headlineColour;
        icon = parent->getImage (imageURL, layout.getHeight());
        s.textColour = old;
    }

    return layout.getHeight() + above + below;
}

void Headline::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto fs = style().fontSize;
    anchorY = area.getY() - 15.0f;

    if (! isFirst)
        area.removeFromTop (20.0f * fs / 17.0f);

    float ruleStart = area.getX();

    if (icon.isValid())
    {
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
    return MarkdownParser::wrapInTag (inner, "h" + juce::String (juce::jlimit (1, 4, level)), "id=\"" + MarkdownParser::escapeHtml (anchorURL.substring (1)) + "\"");
}

//==============================================================================
Comment::Comment (MarkdownParser* p, const juce::AttributedString& text) : Element (p), content (text)
{
}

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

void Comment::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float m = margin();
    area.removeFromBottom (2.0f * m);
    drawHighlight (g, area);
    g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
    g.fillRect (area);
    g.fillRect (area.withWidth (3.0f * style().fontSize / 17.0f));
    layout.draw (g, area.getTopLeft());
}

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
BulletPointList::BulletPointList (MarkdownParser* p, const juce::Array<juce::AttributedString>& i, const juce::Array<juce::Array<HyperLink>>& links)
    : LeastFormElement (p, {}), items (i)
{
    // The rows' own links, each once.
    hyperLinks.clear();
    for (int k = 0; k < items.size(); ++k)
    {
        text << items[k].getText() << "\n";
        hyperLinks.addArray (links[k]);
    }
}

ImageElement::ImageElement (MarkdownParser* p, const juce::String& alt, const MarkdownLink& link)
    : LeastFormElement (p, alt), imageURL (link)
{
}

MarkdownTable::MarkdownTable (MarkdownParser* p, const juce::Array<Cell>& h, const juce::Array<juce::Array<Cell>>& r)
    : LeastFormElement (p, {}), headerCells (h), rows (r)
{
}

} // namespace tovel
