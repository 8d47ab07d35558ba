/*
 * Drives a TooltipBar with mouse events and hand-made timer ticks, then checks its text, alpha and
 * painted pixels. Events enter through a window's peer, so the desktop itself works out which
 * component is under the mouse, and the tests tick the bar afterwards to let it react. Because
 * tick() calls the timer callback directly, a fade is measured in counted steps and not in elapsed
 * time. A simulated press must be undone with release(), since the main mouse source is shared by
 * the whole process.
 */
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "ui/widgets/ModalBaseWindow.h"
#include "ui/widgets/TooltipBar.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
struct TooltipWindow : public juce::Component,
                       public ModalBaseWindow
{
    TooltipWindow()
    {
        control.setTooltip ("Gain");
        addAndMakeVisible (control);
        addAndMakeVisible (bar);
        // The control spans x 10 to 69 and y 10 to 39, the bar the strip from y 70 down. So { 30,
        // 20 } hits the control, while { 200, 20 } lies in the window but on neither child.
        control.setBounds (10, 10, 60, 30);
        bar.setBounds (0, 70, 300, 30);
        setSize (300, 100);
    }

    juce::TextButton control { "gain" };
    TooltipBar bar;
};

/** Window-less tooltip client on the desktop: outside the bar's window. */
struct OtherWindow : public juce::Component
{
    OtherWindow()
    {
        control.setTooltip ("Elsewhere");
        addAndMakeVisible (control);
        control.setBounds (0, 0, 100, 50);
        setSize (100, 50);
    }

    juce::TextButton control { "other" };
};

struct TooltipBarFixture : public ::testing::Test
{
    void SetUp() override
    {
        VELMORA_SKIP_WITHOUT_DISPLAY();

        window = std::make_unique<TooltipWindow>();
        window->setTopLeftPosition (20, 20);
        window->addToDesktop (0);
        window->setVisible (true);

        other = std::make_unique<OtherWindow>();
        // The first window ends at y 120, so the two do not overlap on the desktop.
        other->setTopLeftPosition (20, 200);
        other->addToDesktop (0);
        other->setVisible (true);
        dispatchPendingMessages();
    }

    void TearDown() override
    {
        // The window is still null when SetUp() stops at the display check.
        if (window != nullptr)
            release();
    }

    /** Moves the main mouse to a point of a window, as its peer reports it. */
    void moveTo (juce::Component& w, juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        auto* peer = w.getPeer();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE (peer, nullptr);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }

    // Sends an event without modifiers at the point of the press, which the mouse source takes as
    // the button going up. Without a held button it does nothing, so TearDown() can call it after
    // a test already has.
    void release()
    {
        if (buttonHeld)
            moveTo (*window, heldAt, juce::ModifierKeys());

        buttonHeld = false;
    }

    // The tests dispatch no messages after SetUp(), so the bar's real timer cannot add steps to
    // the ones counted here.
    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            bar().timerCallback();
    }

    TooltipBar& bar() { return window->bar; }

    juce::Image paintBar()
    {
        // The image starts out transparent, so a pixel's alpha comes from the bar's own drawing
        // alone.
        juce::Image image (juce::Image::ARGB, bar().getWidth(), bar().getHeight(), true);
        juce::Graphics g (image);
        bar().paint (g);
        return image;
    }

    void showGain()
    {
        moveTo (*window, { 30, 20 });
        tick();
        ASSERT_EQ (bar().getTooltip(), "Gain");
    }

    std::unique_ptr<TooltipWindow> window;
    std::unique_ptr<OtherWindow> other;
    bool buttonHeld = false;
    juce::Point<int> heldAt;
};
} // namespace

TEST (TooltipBarLook, ColourDefaults)
{
    TooltipBar bar;
    EXPECT_EQ (bar.findColour (256), juce::Colour (0xff383838));
    EXPECT_EQ (bar.findColour (1), juce::Colours::white.withAlpha (0.2f));
    EXPECT_EQ (bar.findColour (16), juce::Colours::white.withAlpha (0.8f));
    EXPECT_EQ (bar.getAlpha(), 0.0f);
    EXPECT_TRUE (bar.getTooltip().isEmpty());
}

TEST_F (TooltipBarFixture, ShowsAtFullAlphaThenHoldsTwentyTicksAndClearsAfterThirty)
{
    showGain();
    EXPECT_EQ (bar().getAlpha(), 3.0f);
    EXPECT_EQ (paintBar().getPixelAt (290, 15), juce::Colour (0xff383838));

    moveTo (*window, { 200, 20 });

    // The first step only starts the fade.
    tick();
    EXPECT_TRUE (bar().isFading());
    EXPECT_EQ (bar().getAlpha(), 3.0f);

    // The bounds fit a drop of 0.1 per step: 20 steps take the alpha from 3.0 to 1.0, which still
    // paints fully opaque, and 10 more take it to 0, where the text is cleared.
    for (int step = 1; step <= 30; ++step)
    {
        tick();

        if (step <= 20)
        {
            EXPECT_GE (bar().getAlpha(), 1.0f) << step;
        }
        else if (step < 30)
        {
            EXPECT_LT (bar().getAlpha(), 1.0f) << step;
        }

        EXPECT_EQ (bar().getTooltip().isEmpty(), step == 30) << step;
    }

    EXPECT_FALSE (bar().isFading());
    EXPECT_EQ (bar().getAlpha(), 0.0f);

    // Nothing is painted without a tooltip.
    EXPECT_EQ (paintBar().getPixelAt (290, 15).getAlpha(), 0);
}

TEST_F (TooltipBarFixture, FadingTextIsPaintedWithItsAlphaAndComesBackOverTheControl)
{
    showGain();
    moveTo (*window, { 200, 20 });
    // One tick starts the fade and 25 steps follow: 3.0 - 25 * 0.1 = 0.5.
    tick (26);
    const auto faded = paintBar().getPixelAt (290, 15);
    EXPECT_NEAR (faded.getFloatAlpha(), 0.5f, 0.02f);

    // Coming back in mid-fade restores the full 3.0 at once, so the hold time starts afresh.
    moveTo (*window, { 30, 20 });
    tick();
    EXPECT_FALSE (bar().isFading());
    EXPECT_EQ (bar().getAlpha(), 3.0f);
}

TEST_F (TooltipBarFixture, AHeldButtonOrAControlOutsideTheWindowFades)
{
    showGain();
    heldAt = { 30, 20 };
    moveTo (*window, heldAt, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    buttonHeld = true;
    tick();
    EXPECT_TRUE (bar().isFading());
    tick (30);
    EXPECT_TRUE (bar().getTooltip().isEmpty());
    // The button must be up again before showGain(), because a held button fades the tooltip even
    // over its control.
    release();

    showGain();
    moveTo (*other, { 50, 25 });
    // Makes sure the desktop really sees the other window's control, as a pointer over no control
    // would fade the bar too.
    ASSERT_EQ (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(), &other->control);
    tick();
    EXPECT_TRUE (bar().isFading());
    tick (30);
    EXPECT_TRUE (bar().getTooltip().isEmpty());
}

TEST_F (TooltipBarFixture, TheInfoIconMovesTheText24PixelsRight)
{
    // With background and icon transparent, the red text is the only thing left that can raise a
    // pixel's alpha.
    bar().setColour (TooltipBar::backgroundColour, juce::Colours::transparentBlack);
    bar().setColour (TooltipBar::iconColour, juce::Colours::transparentBlack);
    bar().setColour (TooltipBar::textColour, juce::Colours::red);
    showGain();

    // Scans column by column from the left, so the first hit is the text's left edge; -1 means
    // nothing was painted.
    const auto firstTextColumn = [this] {
        auto image = paintBar();

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 100)
                    return x;

        return -1;
    };

    bar().setShowInfoIcon (false);
    const int without = firstTextColumn();
    bar().setShowInfoIcon (true);
    const int with = firstTextColumn();

    // Also rules out the -1 of an empty image, which would make the difference meaningless.
    ASSERT_GE (without, 4);
    EXPECT_EQ (with - without, 24);

    // The icon itself sits in the square left of the text.
    bar().setColour (TooltipBar::iconColour, juce::Colours::blue);
    auto image = paintBar();
    // The text now starts at column 28 or later and may reach into this square, but pure red has
    // no blue and is not counted.
    int iconPixels = 0;

    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; ++y)
            if (image.getPixelAt (x, y).getBlue() > 100)
            {
                ++iconPixels;
                EXPECT_TRUE (x >= 3 && x <= 26 && y >= 3 && y <= 26) << x << ", " << y;
            }

    EXPECT_GT (iconPixels, 50);
}
