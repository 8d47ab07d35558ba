/*
 * Hands out text views from a replaceable factory, with a plain-text view as the fallback. One
 * process-wide function slot links the static methods: setCreateFunction fills it, create() and
 * hasRenderer() read it, with no lock around it. The fallback view keeps a single cached layout
 * that measuring and drawing share.
 */
#include "ui/widgets/MarkdownTextView.h"

namespace tovel
{

namespace
{
MarkdownTextView::CreateFunction& markdownTextViewCreateFunction()
{
    // Constructed on first use, so the slot is ready however early a function is installed.
    static MarkdownTextView::CreateFunction f;
    return f;
}

// Least form until the documentation layer installs its renderer: the text as it stands.
class PlainTextMarkdownView : public MarkdownTextView
{
public:
    void setStyle (float newSize, juce::Colour newColour) override
    {
        font = juce::Font (newSize);
        colour = newColour;
    }

    void setStyleData (const MarkdownStyleData& newStyle) override
    {
        font = newStyle.getFont();
        colour = newStyle.textColour;
        layoutWidth = -1.0f;
    }

    void setImageFunction (ImageFunction) override {}

    void setMarkdownText (const juce::String& newText, MainController*) override
    {
        text = newText;
        layoutWidth = -1.0f;
        repaint();
    }

    float getHeightForWidth (float width) override { return getLayout (width).getHeight(); }

    void drawText (juce::Graphics& g, juce::Rectangle<float> area) override { getLayout (area.getWidth()).draw (g, area); }

private:
    const juce::TextLayout& getLayout (float width)
    {
        // Rebuilds only for a width other than the cached one; -1 marks the layout as stale.
        if (width != layoutWidth)
        {
            juce::AttributedString s;
            s.setJustification (juce::Justification::topLeft);
            s.setWordWrap (juce::AttributedString::byWord);
            s.append (text, font, colour);
            // Lays out at 1 px or more but remembers the requested width: a second call with 0
            // reuses the layout made at 1.
            layout.createLayout (s, juce::jmax (1.0f, width));
            layoutWidth = width;
        }

        return layout;
    }

    juce::String text;
    juce::Font font { 14.0f };
    juce::Colour colour { juce::Colours::white };
    juce::TextLayout layout;
    float layoutWidth = -1.0f;
};
} // namespace

std::unique_ptr<MarkdownTextView> MarkdownTextView::create()
{
    // An empty slot and a function that returns null both end in the plain-text view.
    if (auto& f = markdownTextViewCreateFunction())
        if (auto p = f())
            return p;

    return createPlainText();
}

std::unique_ptr<MarkdownTextView> MarkdownTextView::createPlainText()
{
    return std::make_unique<PlainTextMarkdownView>();
}

void MarkdownTextView::setCreateFunction (CreateFunction f)
{
    markdownTextViewCreateFunction() = std::move (f);
}

bool MarkdownTextView::hasRenderer()
{
    return markdownTextViewCreateFunction() != nullptr;
}

} // namespace tovel
