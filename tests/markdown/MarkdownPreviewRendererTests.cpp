// The renderer behind the panels' markdown previews.

#include "markdown/MarkdownPreviewRenderer.h"

#include <gtest/gtest.h>

using namespace tovel;

// The create function is shared by the whole process, so the test clears it before its first check
// and again at its end. A renderer left installed would reach whichever test runs next.
TEST (MarkdownPreviewRenderer, InstalledItRendersTheTextAndAsksTheImageFunctionForItsPicture)
{
    MarkdownPreview::setCreateFunction (nullptr);
    EXPECT_FALSE (MarkdownPreview::hasRenderer());
    auto plain = MarkdownPreview::create();
    plain->setMarkdownText ("**bold**", nullptr);
    EXPECT_GT (plain->getHeightForWidth (200.0f), 0.0f) << "the plain-text view without renderer";

    MarkdownPreviewRenderer::install();
    EXPECT_TRUE (MarkdownPreview::hasRenderer());

    auto view = MarkdownPreview::create();
    juce::StringArray asked;
    view->setStyle (14.0f, juce::Colours::white);
    // Returns a red picture as wide as asked and 40 pixels high; the height check and the search
    // for red below both rest on these two properties.
    view->setImageFunction ([&asked] (const juce::String& url, float width) {
        asked.add (url);
        juce::Image img (juce::Image::ARGB, juce::roundToInt (width), 40, true);
        img.clear (img.getBounds(), juce::Colours::red);
        return img;
    });

    view->setMarkdownText ("### File  \n**File:** Embedded  \n### Preview  \n![preview](/images/preview)  \n", nullptr);
    const float withPicture = view->getHeightForWidth (236.0f);

    // The same text without its image line gives the height to compare with.
    auto textOnly = MarkdownPreviewRenderer::create();
    textOnly->setStyle (14.0f, juce::Colours::white);
    textOnly->setMarkdownText ("### File  \n**File:** Embedded  \n### Preview  \n", nullptr);
    // At least 40 more, not exactly 40, since the picture's element may add margins of its own.
    EXPECT_GE (withPicture, textOnly->getHeightForWidth (236.0f) + 40.0f) << "the picture takes its height";
    ASSERT_FALSE (asked.isEmpty());
    EXPECT_TRUE (asked[0].contains ("/images/preview")) << asked[0];

    juce::Image canvas (juce::Image::ARGB, 256, juce::roundToInt (withPicture) + 20, true);
    {
        // The block ends the drawing context before the canvas is read.
        juce::Graphics g (canvas);
        view->drawText (g, canvas.getBounds().toFloat());
    }

    bool sawRed = false;

    // Walks down column 100, which a picture as wide as the text crosses, and stops at the first
    // red pixel.
    for (int y = 0; y < canvas.getHeight() && ! sawRed; ++y)
        sawRed = canvas.getPixelAt (100, y) == juce::Colours::red;

    EXPECT_TRUE (sawRed) << "the picture is drawn";
    MarkdownPreview::setCreateFunction (nullptr);
}
