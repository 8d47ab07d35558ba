#pragma once

#include "ui/markdown/MarkdownStyleData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tovel
{

class MainController;

/** A component that shows a markdown text, for the widgets and panels below the documentation
    layer: that layer installs its renderer (setCreateFunction) when the engine is set up; until
    then, and in a process without it, create() gives a plain-text view of the same text.
    [message thread] */
class MarkdownTextView : public juce::Component
{
public:
    /** The picture for an image link (url, width); a null image when it has none. */
    using ImageFunction = std::function<juce::Image (const juce::String& url, float width)>;
    using CreateFunction = std::function<std::unique_ptr<MarkdownTextView>()>;

    ~MarkdownTextView() override = default;

    /** Font size and text colour of the text; call before setMarkdownText. */
    virtual void setStyle (float fontSize, juce::Colour textColour) = 0;

    /** The whole style (fonts, size, colours); call before setMarkdownText. */
    virtual void setStyleData (const MarkdownStyleData& newStyle) = 0;

    /** Answers every image link of the text (the renderer's provider of priority 2). */
    virtual void setImageFunction (ImageFunction f) = 0;

    /** Takes and parses the text; mc, when given, is the documentation holder's controller. */
    virtual void setMarkdownText (const juce::String& text, MainController* mc) = 0;

    /** The height of the laid-out text at a width. */
    virtual float getHeightForWidth (float width) = 0;

    /** Draws the text into an area of a graphics context, code blocks included (for owners that
        paint it themselves). */
    virtual void drawText (juce::Graphics& g, juce::Rectangle<float> area) = 0;

    /** The installed renderer's view, else the plain-text one. */
    static std::unique_ptr<MarkdownTextView> create();

    /** The plain-text view: the text as it stands, wrapped by word (a renderer's view shows a text
        it cannot parse with it). */
    static std::unique_ptr<MarkdownTextView> createPlainText();

    /** [message thread] Installs the renderer (null: the plain-text view again). */
    static void setCreateFunction (CreateFunction f);

    /** Whether a renderer is installed. */
    static bool hasRenderer();

    void paint (juce::Graphics& g) override { drawText (g, getLocalBounds().toFloat()); }
};

} // namespace tovel
