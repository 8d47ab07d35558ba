// The deactivation overlay: its states, buttons and darkened snapshot of the interface.

#include "support/MessageThread.h"
#include "support/TestMainController.h"
#include "support/TimeBounds.h"
#include "ui/frontend/DeactiveOverlay.h"
#include "ui/frontend/ImageNoise.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// A white parent lies behind the overlay, so a pixel darker than 255 can only come from what the
// overlay draws.
struct OverlayFixture : public ::testing::Test
{
    struct WhiteParent : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    };

    OverlayFixture()
    {
        parent.setSize (600, 400);
        parent.addAndMakeVisible (overlay);
        overlay.setBounds (parent.getLocalBounds());
        // Clears the fatal error bit, so each test starts with a hidden overlay.
        overlay.setState (DeactiveOverlay::FatalError, false);
    }

    // The scale of 1 makes image pixels match the parent's coordinates, so a child's bounds can be
    // used directly as the excluded area.
    juce::Image render() { return parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f); }

    /** Lowest and highest red value outside the area. */
    static std::pair<int, int> rangeOutside (const juce::Image& image, juce::Rectangle<int> excluded)
    {
        // Starts with the limits reversed, so the first pixel read sets both; if the excluded area
        // covers the whole image, the result is 255 and 0.
        int lo = 255, hi = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! excluded.contains (x, y))
                {
                    const int r = image.getPixelAt (x, y).getRed();
                    lo = juce::jmin (lo, r);
                    hi = juce::jmax (hi, r);
                }

        return { lo, hi };
    }

    // The order matters: the overlay takes the controller's address and is declared last, so it is
    // destroyed before the parent and the controller.
    TestMainController mc;
    WhiteParent parent;
    DeactiveOverlay overlay { &mc };
};

bool shows (juce::Component& c) { return c.isVisible(); }
} // namespace

// Several states can be set at once, and a fixed priority picks the text shown. Clearing the
// leading state brings up the next one.
TEST_F (OverlayFixture, StatesPickTextAndButtons)
{
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (overlay.getDescriptionLabel().getText().isEmpty());

    overlay.setCustomMessage ("caller text");
    overlay.setState (DeactiveOverlay::SamplesNotInstalled, true);
    // Set second, yet the text stays that of SamplesNotInstalled: priority decides, not the order
    // of the calls.
    overlay.setState (DeactiveOverlay::SampleFolderMissing, true);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getFadeCounter(), 10);
    EXPECT_EQ (overlay.getDescriptionLabel().getText(), DeactiveOverlay::samplesNotInstalledText);
    EXPECT_TRUE (shows (overlay.getInstallSamplesButton()));
    EXPECT_TRUE (shows (overlay.getChooseFolderButton()));
    EXPECT_FALSE (shows (overlay.getIgnoreButton()));
    // A width of 200 centred in 600 starts at x 200; the folder button follows without a gap at
    // 175 + 32 = 207.
    EXPECT_EQ (overlay.getInstallSamplesButton().getBounds(), juce::Rectangle<int> (200, 175, 200, 32));
    EXPECT_EQ (overlay.getChooseFolderButton().getBounds(), juce::Rectangle<int> (200, 207, 200, 18));

    overlay.setState (DeactiveOverlay::SamplesNotInstalled, false);
    EXPECT_EQ (overlay.getDescriptionLabel().getText(), DeactiveOverlay::sampleFolderMissingText);
    EXPECT_EQ (overlay.getIgnoreButton().getY(), overlay.getChooseFolderButton().getY() + 40);
    EXPECT_EQ (overlay.getIgnoreButton().getButtonText(), "Ignore");
    overlay.setState (DeactiveOverlay::SampleFolderMissing, false);

    overlay.setState (DeactiveOverlay::FatalError, true);
    EXPECT_EQ (overlay.getDescriptionLabel().getText(), "caller text");
    // A fatal error offers no button at all, so the user cannot dismiss it.
    EXPECT_FALSE (shows (overlay.getInstallSamplesButton()) || shows (overlay.getChooseFolderButton()) || shows (overlay.getIgnoreButton()));
}

TEST_F (OverlayFixture, IgnoreClearsNoticesAndGoesOnWithoutSamples)
{
    overlay.setCustomMessage ("x");
    overlay.setState (DeactiveOverlay::ErrorNotice, true);
    overlay.setState (DeactiveOverlay::InfoNotice, true);
    EXPECT_EQ (overlay.getDescriptionLabel().getText(), "x");
    EXPECT_FALSE (shows (overlay.getChooseFolderButton()));
    // While the error notice is set, the button says "Ignore"; the information notice alone makes
    // it "OK".
    EXPECT_EQ (overlay.getIgnoreButton().getButtonText(), "Ignore");
    // A single button is centred in both directions: (400 - 32) / 2 = 184.
    EXPECT_EQ (overlay.getIgnoreButton().getBounds(), juce::Rectangle<int> (200, 184, 200, 32));

    // One click clears both notices at once, not just the one whose text is shown.
    overlay.buttonClicked (&overlay.getIgnoreButton());
    EXPECT_FALSE (overlay.hasAnyState());
    EXPECT_EQ (overlay.getFadeCounter(), 1);

    overlay.setState (DeactiveOverlay::InfoNotice, true);
    EXPECT_EQ (overlay.getIgnoreButton().getButtonText(), "OK");
    overlay.buttonClicked (&overlay.getIgnoreButton());
    EXPECT_FALSE (overlay.hasAnyState());

    overlay.setState (DeactiveOverlay::SampleFolderMissing, true);
    overlay.setState (DeactiveOverlay::ErrorNotice, true);
    overlay.buttonClicked (&overlay.getIgnoreButton());
    EXPECT_FALSE (overlay.hasAnyState());

    // Clearing a bit that is not set keeps it hidden and silent.
    pumpUntil ([this] { return ! overlay.isVisible(); });
    // The wait above lets the fade finish first; otherwise the overlay could still be visible from
    // the click before.
    overlay.setState (DeactiveOverlay::ErrorNotice, false);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_TRUE (overlay.getDescriptionLabel().getText().isEmpty());
}

TEST_F (OverlayFixture, ShownItDarkensANoisySnapshotThenFadesOnceAndHides)
{
    overlay.setCustomMessage ("Something failed");
    overlay.setState (DeactiveOverlay::FatalError, true);
    // The darkened picture is made in a posted update, so pending messages must run before
    // rendering.
    dispatchPendingMessages();

    // The label is left out of the measurement, since its text would widen the range of
    // brightness.
    const auto label = overlay.getDescriptionLabel().getBounds();
    auto [lo, hi] = rangeOutside (render(), label);
    // White drops to about a third of full brightness, and the narrow band from 78 to 90 leaves
    // room for the noise.
    EXPECT_GE (lo, 78);
    EXPECT_LE (hi, 90);

    overlay.setState (DeactiveOverlay::FatalError, false);
    std::tie (lo, hi) = rangeOutside (render(), label);
    // Right after the dismissal the picture is almost white again, while the overlay stays visible
    // until its timer ends the fade.
    EXPECT_GE (lo, 220);
    EXPECT_TRUE (overlay.isVisible());

    EXPECT_TRUE (pumpUntil ([this] { return ! overlay.isVisible(); }, (int) (1000 * timeBoundScale)));
}

TEST_F (OverlayFixture, AnUpdatePostedBeforeTheFadeEndsLeavesItHidden)
{
    overlay.setState (DeactiveOverlay::FatalError, true);
    dispatchPendingMessages();

    // On a busy message thread the fade's tick can come before the update the dismissal posted.
    overlay.setState (DeactiveOverlay::FatalError, false);
    // Calling the timer by hand forces the rare order: the single tick left in the fade hides the
    // overlay while the posted update is still waiting.
    overlay.timerCallback();
    EXPECT_FALSE (overlay.isVisible());
    dispatchPendingMessages();
    EXPECT_FALSE (overlay.isVisible()) << "a dismissed overlay never comes back by itself";

    // An update that arrives later, with no state set, must not show the overlay either.
    overlay.triggerAsyncUpdate();
    dispatchPendingMessages();
    EXPECT_FALSE (overlay.isVisible());
}

TEST (ImageNoise, OffsetsStayWithinTheAmountAndClamp)
{
    juce::Image image (juce::Image::ARGB, 64, 64, false);
    image.clear (image.getBounds(), juce::Colour (0xff808080));
    ImageNoise::addNoise (image, 0.1f);

    int lo = 255, hi = 0;

    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Red and blue get the same offset, so grey stays grey.
            EXPECT_EQ (c.getRed(), c.getBlue());
            lo = juce::jmin (lo, (int) c.getRed());
            hi = juce::jmax (hi, (int) c.getRed());
        }

    EXPECT_GE (lo, 128 - 13);
    EXPECT_LE (hi, 128 + 13);
    // Without this check, an image that got no noise at all would pass the two limits above.
    EXPECT_LT (lo, hi);

    image.clear (image.getBounds(), juce::Colours::white);
    // At the full amount many offsets would leave the 0 to 255 range; the opaque pixel must keep
    // its alpha of 255.
    ImageNoise::addNoise (image, 1.0f);
    EXPECT_EQ (image.getPixelAt (3, 3).getAlpha(), 255);
}
