#pragma once

#include "markdown/MarkdownRenderer.h"
#include "plexa/NodeBase.h"

namespace tovel
{

/** Lays node comments out as markdown pages: the default style at size 15 in the node's colour.
    [message thread] */
class NodeCommentRenderer : public plexa::NodeBase::HelpManager::CommentRenderer
{
public:
    /** Makes the nodes lay their comments out with this renderer. */
    static void install();

    float layout (const juce::String& text, juce::Colour textColour, float width) override;
    void setTextColour (const juce::String& text, juce::Colour textColour) override;

    MarkdownRenderer& getRenderer() noexcept { return renderer; }

private:
    MarkdownRenderer renderer { "" };
};

} // namespace tovel
