/*
 * Places the glyphs of an attributed text in word-wrapped rows and sorts them into plain, code and
 * link layers, each with its own boxes. The constructor goes through the text run by run, with one
 * pen position carried across runs, and does all the measuring. The other methods only move,
 * measure or paint the result, or pass the link areas on to the page's link list. Glyph positions
 * are baselines and the first baseline lies at y = 0, so the first row reaches into negative y.
 */
#include "markdown/MarkdownLayout.h"

#include <vector>

namespace tovel
{

MarkdownLayout::MarkdownLayout (const juce::AttributedString& text, bool singleArrangement, float width)
{
    if (width == 0.0f)
        return;

    const auto monospaceName = SharedFontSet::copyMonospaceFont().getTypefaceName();
    const auto& all = text.getText();
    // Pen position and whitespace flag live outside the loop, because a run continues the row, and
    // perhaps the word, that the previous one ended in.
    float x = 0.0f, y = 0.0f;
    bool metWhitespace = false;

    for (int r = 0; r < text.getNumAttributes(); ++r)
    {
        const auto& att = text.getAttribute (r);
        const auto& font = att.font;
        const auto runText = all.substring (att.range.getStart(), att.range.getEnd());
        x += 2.0f;

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (runText, glyphs, offsets);

        std::vector<juce::juce_wchar> chars;
        for (auto p = runText.getCharPointer(); ! p.isEmpty(); ++p)
            chars.push_back (*p);

        // There is one more offset than there are glyphs, as the last one marks the end of the
        // run. Taking the smallest count keeps offsets[i + 1] in range when characters and glyphs
        // do not pair up.
        const int n = juce::jmin ((int) chars.size(), glyphs.size(), offsets.size() - 1);

        // Where the word that starts at each character ends: the width of a word is then the
        // difference of two offsets, so long words stay linear.
        std::vector<int> wordEnd ((size_t) n + 1, n);
        // Filled from the back, each entry reuses the one after it. For "ab cd" the ends are 2, 2,
        // 5, 5, 5: the space at index 2 is measured together with the word that follows it.
        for (int i = n - 1; i >= 0; --i)
            wordEnd[(size_t) i] = (i + 1 < n && ! juce::CharacterFunctions::isWhitespace (chars[(size_t) i + 1])) ? wordEnd[(size_t) i + 1] : i + 1;

        // The kind of a run is read from its font alone: underlined means link, the shared
        // monospace typeface means code. A text that styles its runs differently would land in the
        // plain layer.
        const bool isLink = font.isUnderlined();
        const bool isCode = font.getTypefaceName() == monospaceName;
        juce::GlyphArrangement arrangement;

        // Link glyphs carry no underline of their own: the toolkit fills one path per underlined
        // glyph, which took a quarter of a page's drawing; the line is one box per row instead.
        auto glyphFont = font;
        if (isLink && ! singleArrangement)
            glyphFont.setUnderline (false);

        for (int i = 0; i < n; ++i)
        {
            const auto c = chars[(size_t) i];

            if (juce::CharacterFunctions::isWhitespace (c))
                metWhitespace = true;

            const float glyphWidth = offsets[i + 1] - offsets[i];

            // A row may only break once whitespace has been seen since the last break. A word
            // wider than the whole row therefore runs over the edge instead of breaking again at
            // each of its letters.
            if (metWhitespace)
            {
                const float wordWidth = offsets[wordEnd[(size_t) i]] - offsets[i];

                // With a width of 100, the pen at 90 and a space plus word 30 wide, 120 exceeds
                // 101, so the row breaks at the space. The extra 1 absorbs rounding in the summed
                // widths.
                if (c == '\n' || x + wordWidth > width + 1.0f)
                {
                    x = 2.0f;
                    // The row step follows the font of the run in which the break happens: a font
                    // height of 20 moves the baseline down by 30.
                    y += 1.5f * font.getHeight();
                    metWhitespace = false;

                    // The newline itself gets no glyph; a space that caused the break is still
                    // placed, at the start of the new row.
                    if (c == '\n')
                        continue;
                }
            }

            if (c == '\n')
                continue;

            arrangement.addGlyph (juce::PositionedGlyph (glyphFont, c, glyphs[i], x, y, glyphWidth, juce::CharacterFunctions::isWhitespace (c)));
            x += glyphWidth;
        }

        // One box per line of a run, not per glyph: consolidating a box per glyph is
        // quadratic, which a long code run turns into a hang.
        if (! singleArrangement && isCode)
        {
            juce::Rectangle<float> line;

            for (auto& g : arrangement)
            {
                const auto b = g.getBounds().expanded (2.0f, 0.0f);

                // Glyphs of one run share a font, so a different top edge means that a new row has
                // begun and the finished row's box can be stored.
                if (! line.isEmpty() && b.getY() != line.getY())
                {
                    codeBoxes.addWithoutMerging (line);
                    line = {};
                }

                line = line.isEmpty() ? b : line.getUnion (b);
            }

            // The last row has no following glyph to trigger the store above.
            if (! line.isEmpty())
                codeBoxes.addWithoutMerging (line);
        }
        else if (! singleArrangement && isLink)
        {
            // The background and the clickable area of a link are one rectangle around the whole
            // run, even when it wraps over several rows; only the underline is split by row.
            juce::Rectangle<float> bounds;
            for (auto& g : arrangement)
                bounds = bounds.isEmpty() ? g.getBounds().expanded (2.0f, 0.0f) : bounds.getUnion (g.getBounds().expanded (2.0f, 0.0f));

            linkBoxes.addWithoutMerging (bounds);
            // The character range is kept as the key by which updateLinkAreas finds the matching
            // link.
            linkAreas.add ({ bounds, att.range.getStart(), att.range.getEnd() });

            // Where the toolkit would put an underlined glyph's line, from the row's first glyph
            // to the end of its last.
            const float thickness = font.getDescent() * 0.3f;
            juce::Rectangle<float> underline;

            for (auto& g : arrangement)
            {
                // With a descent of 5 the line is 1.5 thick and starts 3 below the baseline.
                const juce::Rectangle<float> b (g.getLeft(), g.getBaselineY() + 2.0f * thickness, g.getRight() - g.getLeft(), thickness);

                if (! underline.isEmpty() && b.getY() != underline.getY())
                {
                    linkUnderlines.addWithoutMerging (underline);
                    underline = {};
                }

                underline = underline.isEmpty() ? b : underline.getUnion (b);
            }

            if (! underline.isEmpty())
                linkUnderlines.addWithoutMerging (underline);
        }

        // Links are tested before code, so an underlined monospace run goes to the link layer.
        // Each link run keeps an arrangement of its own, while plain and code glyphs are pooled.
        if (singleArrangement || (! isLink && ! isCode))
            normalText.addGlyphArrangement (arrangement);
        else if (isLink)
            linkText.add (arrangement);
        else
            codeText.addGlyphArrangement (arrangement);
    }

    // The boxes were added without merging to keep the loop fast; this single pass joins the ones
    // that touch or overlap.
    codeBoxes.consolidate();
    linkBoxes.consolidate();
}

void MarkdownLayout::translate (float dx, float dy)
{
    // A count of -1 means up to the last glyph. Glyphs, boxes, underlines and link areas must all
    // move by the same amount, or clicks and backgrounds drift away from the text.
    normalText.moveRangeOfGlyphs (0, -1, dx, dy);
    codeText.moveRangeOfGlyphs (0, -1, dx, dy);

    for (auto& l : linkText)
        l.moveRangeOfGlyphs (0, -1, dx, dy);

    codeBoxes.offsetAll (dx, dy);
    linkBoxes.offsetAll (dx, dy);
    linkUnderlines.offsetAll (dx, dy);

    for (auto& a : linkAreas)
        a.area.translate (dx, dy);
}

float MarkdownLayout::getHeight() const
{
    // Starting at 0 includes the first baseline. A single row reaching from -14 to 4 gives 18, and
    // a layout without glyphs gives 0.
    float top = 0.0f, bottom = 0.0f;

    auto include = [&] (const juce::GlyphArrangement& a) {
        if (a.getNumGlyphs() == 0)
            return;

        const auto b = a.getBoundingBox (0, -1, true);
        top = juce::jmin (top, b.getY());
        bottom = juce::jmax (bottom, b.getBottom());
    };

    include (normalText);
    include (codeText);

    for (auto& l : linkText)
        include (l);

    return bottom - top;
}

void MarkdownLayout::draw (juce::Graphics& g, juce::Point<float> origin) const
{
    // Drawing works on a moved copy, so the layout stays at its own origin and can be drawn again
    // elsewhere. The boxes are painted before the text that stands on them.
    auto copy = *this;
    copy.translate (origin.x, origin.y);

    g.setColour (styleData.codeBackgroundColour);
    g.fillRectList (copy.codeBoxes);
    g.setColour (styleData.linkBackgroundColour);
    g.fillRectList (copy.linkBoxes);
    g.setColour (styleData.textColour);
    copy.normalText.draw (g);
    g.setColour (styleData.codeColour);
    copy.codeText.draw (g);
    g.setColour (styleData.linkColour);
    g.fillRectList (copy.linkUnderlines);

    for (auto& l : copy.linkText)
        l.draw (g);
}

void MarkdownLayout::updateLinkAreas (juce::Array<HyperLink>& hyperLinks, float dy) const
{
    for (auto& a : linkAreas)
    {
        for (auto& h : hyperLinks)
        {
            // Both ranges count characters of the same attributed text, so the link list must
            // belong to the text this layout was built from. Links without a match keep their old
            // area.
            if (h.urlRange == juce::Range<int> (a.start, a.end))
            {
                h.area = a.area.translated (0.0f, dy);
                break;
            }
        }
    }
}

} // namespace tovel
