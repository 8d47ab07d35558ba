#include "markdown/MarkdownTextViewRenderer.h"

#include "core/controller/MainController.h"
#include "markdown/MarkdownDatabase.h"
#include "markdown/MarkdownRenderer.h"

namespace tovel
{

namespace
{
// Answers every image link with the owner's picture.
class PreviewRendererImageProvider : public MarkdownParser::ImageProvider
{
public:
    PreviewRendererImageProvider (MarkdownParser* p, MarkdownTextView::ImageFunction f) : ImageProvider (p), imageFunction (std::move (f)) {}

    int getPriority() const override { return 2; }

    juce::Image getImage (const MarkdownLink& link, float width) override
    {
        return imageFunction != nullptr ? imageFunction (link.toString (MarkdownLink::UrlFull), width) : juce::Image();
    }

    ImageProvider* clone (MarkdownParser* newParent) const override { return new PreviewRendererImageProvider (newParent, imageFunction); }
    juce::Identifier getId() const override { return "PoolPreviewImageProvider"; }

private:
    MarkdownTextView::ImageFunction imageFunction;
};

class RendererMarkdownTextView : public MarkdownTextView
{
public:
    RendererMarkdownTextView() : renderer ("") {}

    void setStyle (float fontSize, juce::Colour textColour) override
    {
        auto s = renderer.getStyleData();
        s.fontSize = fontSize;
        s.textColour = textColour;
        renderer.setStyleData (s);
    }

    void setStyleData (const MarkdownStyleData& newStyle) override { renderer.setStyleData (newStyle); }

    void setImageFunction (ImageFunction f) override { renderer.setImageProvider (new PreviewRendererImageProvider (&renderer, std::move (f))); }

    void setMarkdownText (const juce::String& text, MainController* mc) override
    {
        if (mc != nullptr)
            if (auto* docs = mc->getDocumentationService())
                renderer.setDatabaseHolder (&docs->getDocumentationHolder());

        renderer.setTextAndParse (text);
        repaint();
    }

    float getHeightForWidth (float width) override { return renderer.getHeightForWidth (width); }

    void drawText (juce::Graphics& g, juce::Rectangle<float> area) override
    {
        renderer.getHeightForWidth (area.getWidth());
        renderer.draw (g, area);
    }

private:
    MarkdownRenderer renderer;
};
} // namespace

void MarkdownTextViewRenderer::install()
{
    MarkdownTextView::setCreateFunction (&MarkdownTextViewRenderer::create);
}

std::unique_ptr<MarkdownTextView> MarkdownTextViewRenderer::create()
{
    return std::make_unique<RendererMarkdownTextView>();
}

} // namespace tovel
