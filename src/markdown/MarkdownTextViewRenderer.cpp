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
        setStyleData (s);
    }

    void setStyleData (const MarkdownStyleData& newStyle) override
    {
        renderer.setStyleData (newStyle);
        updatePlainText();
    }

    void setImageFunction (ImageFunction f) override { renderer.setImageProvider (new PreviewRendererImageProvider (&renderer, std::move (f))); }

    void setMarkdownText (const juce::String& text, MainController* mc) override
    {
        if (mc != nullptr)
            if (auto* docs = mc->getDocumentationService())
                renderer.setDatabaseHolder (&docs->getDocumentationHolder());

        markdownText = text;
        renderer.setTextAndParse (text);
        updatePlainText();
        repaint();
    }

    float getHeightForWidth (float width) override
    {
        return plainText != nullptr ? plainText->getHeightForWidth (width) : renderer.getHeightForWidth (width);
    }

    void drawText (juce::Graphics& g, juce::Rectangle<float> area) override
    {
        if (plainText != nullptr)
        {
            plainText->drawText (g, area);
            return;
        }

        const float height = renderer.getHeightForWidth (area.getWidth());
        renderer.draw (g, area);
        drawComponents (g, area.withHeight (height));
    }

private:
    // A text the parser refuses (an unclosed fence, a broken table) keeps only the blocks before
    // the fault: the whole text is shown as it stands instead.
    void updatePlainText()
    {
        if (markdownText.isEmpty() || renderer.getLastResult().wasOk())
        {
            plainText.reset();
            return;
        }

        plainText = MarkdownTextView::createPlainText();
        plainText->setStyleData (renderer.getStyleData());
        plainText->setMarkdownText (markdownText, nullptr);
    }

    // Code blocks and buttons are components of their elements, which draw nothing themselves:
    // an owner that only paints the text gets them painted where the renderer places them.
    void drawComponents (juce::Graphics& g, juce::Rectangle<float> area)
    {
        componentHolder.setSize (juce::jmax (1, (int) area.getWidth()), juce::jmax (1, (int) std::ceil (area.getHeight())));
        renderer.setTargetComponent (&componentHolder);
        renderer.updateCreatedComponents();

        if (componentHolder.getNumChildComponents() == 0)
            return;

        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::translation (area.getX(), area.getY()));
        componentHolder.paintEntireComponent (g, false);
    }

    // Declared before the renderer: the renderer takes its components out of it when it goes.
    juce::Component componentHolder;
    MarkdownRenderer renderer;
    juce::String markdownText;
    std::unique_ptr<MarkdownTextView> plainText;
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
