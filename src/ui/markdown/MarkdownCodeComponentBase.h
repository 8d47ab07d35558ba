#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the documentation viewer is built: the code-collapse rule.
/** A code block of a documentation page. Long blocks start collapsed behind an overlay with an
    expand button. [message thread] */
class MarkdownCodeComponentBase : public juce::Component
{
public:
    /** Blocks longer than this many lines start collapsed. */
    static constexpr int collapseLineLimit = 20;

    explicit MarkdownCodeComponentBase (const juce::String& code);

    int getNumLines() const noexcept { return numLines; }

    /** True while the block is long and not expanded. */
    bool isCollapsed() const noexcept { return numLines > collapseLineLimit && ! expanded; }

    /** [message thread] Shows the whole block. */
    void expand();

    juce::Component& getOverlay() noexcept { return overlay; }
    juce::Button& getExpandButton() noexcept { return expandButton; }

    /** Collapsed: the overlay covers the code and the expand button shows; otherwise both are
        hidden. */
    void resized() override;

private:
    int numLines = 0;
    bool expanded = false;
    juce::Component overlay;
    juce::TextButton expandButton { "Expand" };
};

} // namespace tovel
