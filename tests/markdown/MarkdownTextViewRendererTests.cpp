// The renderer behind the panels' markdown previews.

#include "markdown/MarkdownTextViewRenderer.h"

#include <gtest/gtest.h>

using namespace tovel;

TEST (MarkdownTextViewRenderer, InstalledItRendersTheTextAndAsksTheImageFunctionForItsPicture)
{
    // The create function is static and shared by the whole process, so it is cleared here to get
    // the plain-text view and cleared again at the end of the test.
    MarkdownTextView::setCreateFunction (nullptr);
    EXPECT_FALSE (MarkdownTextView::hasRenderer());
    auto plain = MarkdownTextView::create();
    plain->setMarkdownText ("**bold**", nullptr);
    EXPECT_GT (plain->getHeightForWidth (200.0f), 0.0f) << "the plain-text view without renderer";

    MarkdownTextViewRenderer::install();
    EXPECT_TRUE (MarkdownTextView::hasRenderer());

    auto view = MarkdownTextView::create();
    juce::StringArray asked;
    view->setStyle (14.0f, juce::Colours::white);
    // The picture is solid red and 40 pixels high at whatever width is asked for, so the checks
    // below can recognise it by its height and by its colour.
    view->setImageFunction ([&asked] (const juce::String& url, float width) {
        asked.add (url);
        juce::Image img (juce::Image::ARGB, juce::roundToInt (width), 40, true);
        img.clear (img.getBounds(), juce::Colours::red);
        return img;
    });

    view->setMarkdownText ("### File  \n**File:** Embedded  \n### Preview  \n![preview](/images/preview)  \n", nullptr);
    const float withPicture = view->getHeightForWidth (236.0f);

    auto textOnly = MarkdownTextViewRenderer::create();
    textOnly->setStyle (14.0f, juce::Colours::white);
    textOnly->setMarkdownText ("### File  \n**File:** Embedded  \n### Preview  \n", nullptr);
    // Both views have the same style, text and width, so the difference in height comes from the
    // picture line.
    EXPECT_GE (withPicture, textOnly->getHeightForWidth (236.0f) + 40.0f) << "the picture takes its height";
    ASSERT_FALSE (asked.isEmpty());
    EXPECT_TRUE (asked[0].contains ("/images/preview")) << asked[0];

    juce::Image canvas (juce::Image::ARGB, 256, juce::roundToInt (withPicture) + 20, true);
    {
        juce::Graphics g (canvas);
        view->drawText (g, canvas.getBounds().toFloat());
    }

    bool sawRed = false;

    // Column 100 is searched downwards until the first red pixel, because the row where the
    // picture starts depends on the height of the text above it.
    for (int y = 0; y < canvas.getHeight() && ! sawRed; ++y)
        sawRed = canvas.getPixelAt (100, y) == juce::Colours::red;

    EXPECT_TRUE (sawRed) << "the picture is drawn";
    MarkdownTextView::setCreateFunction (nullptr);
}
