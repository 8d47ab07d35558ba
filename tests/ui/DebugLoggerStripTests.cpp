// The debug logger's overlay strip on the editor, painted into an image.

#include "support/DebugLoggerFixture.h"
#include "support/MessageThread.h"
#include "ui/frontend/DebugLoggerComponent.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
using Location = DebugLogger::Location;

/** The box around the pixels of an image area whose colour passes a test. */
template <typename Predicate>
juce::Rectangle<int> findPixels (const juce::Image& image, juce::Rectangle<int> area, Predicate&& predicate)
{
    int x0 = std::numeric_limits<int>::max(), y0 = x0, x1 = -1, y1 = -1;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (image.getPixelAt (x, y)))
            {
                x0 = juce::jmin (x0, x);
                y0 = juce::jmin (y0, y);
                x1 = juce::jmax (x1, x);
                y1 = juce::jmax (y1, y);
            }

    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1 + 1, y1 + 1);
}

bool isBrightText (juce::Colour c)
{
    return c.getAlpha() > 230 && c.getRed() > 200 && c.getGreen() > 200;
}

/** The title's white at 0.1 alpha over the black background. */
bool isFaintText (juce::Colour c)
{
    return c.getRed() > 12 && c.getRed() < 60 && c.getGreen() == c.getRed();
}
} // namespace

TEST_F (DebugLoggerTest, TheOverlayStripPaintsItsTextsAtTheirPlaces)
{
    constexpr int width = 900, height = 60;

    DebugLoggerComponent strip (&logger);
    strip.setSize (width, height);
    EXPECT_FALSE (strip.isVisible());

    logger.startLogging();
    EXPECT_TRUE (strip.isVisible());

    const float loud[] = { 40.0f, 40.0f };
    logger.checkSampleData (&module, Location::SynthRendering, true, loud, 2);
    logger.checkSampleData (&module, Location::SynthRendering, false, loud, 1);
    logger.timerCallback();
    EXPECT_TRUE (strip.isHighlighted());

    const auto render = [&] {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        strip.paint (g);
        return image;
    };

    auto image = render();

    // Background: red while new errors flash, then black; the white line along the top.
    const auto flashing = image.getPixelAt (5, height - 3);
    EXPECT_EQ (flashing.getAlpha(), 204);
    EXPECT_GT (flashing.getRed(), 250);
    EXPECT_LT (flashing.getGreen(), 5);
    EXPECT_GT (image.getPixelAt (width / 2, 0).getGreen(), 60);

    ASSERT_TRUE (pumpUntil ([&] { return ! strip.isHighlighted(); }));
    image = render();
    const auto calm = image.getPixelAt (5, height - 3);
    EXPECT_EQ (calm.getAlpha(), 204);
    EXPECT_LT (calm.getRed(), 5);

    const auto textArea = strip.getTextArea();
    EXPECT_EQ (textArea, juce::Rectangle<int> (20, 20, width - 200, 20));

    // "# Errors: 2, Last Error Type: ClickRight": white, left-aligned, centred on the text area.
    const auto errors = findPixels (image, { 0, 0, width - 290, height }, isBrightText);
    ASSERT_FALSE (errors.isEmpty());
    EXPECT_NEAR (errors.getX(), textArea.getX(), 3);
    EXPECT_NEAR (errors.getCentreY(), textArea.getCentreY(), 3);
    EXPECT_GT (errors.getWidth(), 150) << "the whole error line";

    // "Warning Level:" centred in (width - 280, 5, 140, 20).
    const auto level = findPixels (image, { width - 290, 0, 160, 25 }, isBrightText);
    ASSERT_FALSE (level.isEmpty());
    EXPECT_NEAR (level.getCentreX(), width - 280 + 70, 3);
    EXPECT_NEAR (level.getCentreY(), 15, 3);

    // "DEBUG LOG ENABLED": large and faint, centred in the text area; its capitals reach above and
    // below the error line, so the rows outside that line show only the title.
    const auto above = findPixels (image, { 0, 2, width - 290, errors.getY() - 3 }, isFaintText);
    const auto below = findPixels (image, { 0, errors.getBottom() + 1, width - 290, height - 3 - errors.getBottom() }, isFaintText);
    ASSERT_FALSE (above.isEmpty());
    ASSERT_FALSE (below.isEmpty());
    const auto title = above.getUnion (below);
    EXPECT_NEAR (title.getCentreX(), textArea.getCentreX(), 6);
    EXPECT_GT (title.getWidth(), 250) << "40 point capitals";

    // The error count comes from the logger: more errors, a wider line.
    logger.logFailure (&module, Location::SampleStart, false, 1.0);
    logger.timerCallback();
    pumpUntil ([&] { return ! strip.isHighlighted(); });
    EXPECT_EQ (logger.getErrorCount(), 3);
    EXPECT_EQ (logger.getLastErrorType(), "Assertion");

    // The controls act on the logger.
    strip.getWarningLevelSelector().setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (logger.getWarningLevel(), DebugLogger::Low);
    EXPECT_TRUE (flush().contains ("New Warning level selected: 0(CI: `"));

    strip.getShowFolderButton().triggerClick();
    pumpUntil ([&] { return revealed.size() == 1; });
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0], DebugLogger::getLogFolder());

    strip.getStopButton().triggerClick();
    pumpUntil ([&] { return revealed.size() == 2; });
    ASSERT_EQ (revealed.size(), 2);
    EXPECT_EQ (revealed[1], logger.getLogFile());
    EXPECT_FALSE (logger.isLogging());
    EXPECT_FALSE (strip.isVisible());
}
