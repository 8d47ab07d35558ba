#pragma once

#include "markdown/MarkdownLink.h"
#include "ui/markdown/MarkdownStyleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The word-wrapping glyph layout of an attributed text: glyphs sorted into plain, code and link
    layers (each drawn in its own colour over its own boxes), with the areas where the links
    landed. Built once per width. [message thread] */
class MarkdownLayout
{
public:
    struct LinkArea
    {
        juce::Rectangle<float> area;
        int start = 0, end = 0;
    };

    MarkdownLayout() = default;

    /** A width of exactly 0 gives an empty layout. singleArrangement puts every glyph into the
        plain layer (what a search measures). */
    MarkdownLayout (const juce::AttributedString& text, bool singleArrangement, float width);

    void translate (float dx, float dy);
    float getHeight() const;
    void draw (juce::Graphics& g, juce::Point<float> origin) const;

    /** Gives each link area to the first link with the same character range, moved down by dy. */
    void updateLinkAreas (juce::Array<HyperLink>& hyperLinks, float dy) const;

    MarkdownStyleData styleData;
    juce::GlyphArrangement normalText, codeText;
    juce::Array<juce::GlyphArrangement> linkText;
    juce::RectangleList<float> codeBoxes, linkBoxes, linkUnderlines;
    juce::Array<LinkArea> linkAreas;
};

} // namespace tovel
