/*
 * Registers a factory for node comment renderers, which set the style before parsing the text, so
 * that the page is built with the right colour.
 */
#include "markdown/NodeCommentRenderer.h"

namespace tovel
{

void NodeCommentRenderer::install()
{
    plexa::NodeBase::HelpManager::setCreateRendererFunction ([] { return std::make_unique<NodeCommentRenderer>(); });
}

float NodeCommentRenderer::layout (const juce::String& text, juce::Colour textColour, float width)
{
    MarkdownStyleData style;
    style.fontSize = 15.0f;
    style.textColour = textColour;
    renderer.setStyleData (style);
    renderer.setTextAndParse (text);
    return renderer.getHeightForWidth (width, true);
}

void NodeCommentRenderer::setTextColour (const juce::String& text, juce::Colour textColour)
{
    // Starts from the current style, so only the colour changes; unlike layout(), this returns no
    // height.
    auto style = renderer.getStyleData();
    style.textColour = textColour;
    renderer.setStyleData (style);
    renderer.setTextAndParse (text);
}

} // namespace tovel
