/*
 * Paints the alert look's widgets and the icon message box into off-screen images and checks
 * pixels, fonts and sizes. A draw callback goes through paintInto, and opaqueArea or maxAlpha then
 * reads the picture back by opacity where anti-aliased text has no exact colour to compare. The
 * factory test depends on global state, the most recent main controller, so it must begin with no
 * controller alive. The message tests derive the expected sizes from the look's own font, so they
 * do not depend on fixed text widths.
 */
#include "scripting/api/ScriptedLookAndFeel.h"
#include "support/TestMainController.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"
#include "ui/widgets/MessageWithIcon.h"
#include "ui/widgets/SharedFontSet.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovel;

namespace
{
constexpr juce::uint32 dark = 0xff252525, bright = 0xffaaaaaa;

// Paints through the software renderer onto a clear ARGB image, so pixels can be read back
// directly and untouched ones have alpha 0.
juce::Image paintInto (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

/** The bounds of the pixels more opaque than a threshold (empty when none is). */
juce::Rectangle<int> opaqueArea (const juce::Image& image, int minAlpha = 60)
{
    juce::Rectangle<int> area;

    // The first hit replaces the empty rectangle, which keeps the origin out of the result: pixels
    // (5, 4) and (8, 6) give x 5, y 4, 4 wide and 3 high. The threshold drops faint anti-aliased
    // edges.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > minAlpha)
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

    return area;
}

int maxAlpha (const juce::Image& image)
{
    int a = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            a = juce::jmax (a, (int) image.getPixelAt (x, y).getAlpha());

    return a;
}

void expectFont (const juce::Font& f, float height, bool bold, const char* what)
{
    EXPECT_EQ (f.getTypefaceName(), "Oxygen") << what;
    EXPECT_EQ (f.getHeight(), height) << what;
    // Bold may be a style flag or part of the typeface's style name, so either counts; for a
    // regular font both must be absent.
    EXPECT_EQ (f.isBold() || f.getTypefaceStyle().containsIgnoreCase ("Bold"), bold) << what;
}
} // namespace

TEST (AlertLook, FactoryGivesTheScriptedLookOnlyWhenAScriptDefinedOne)
{
    // Another live controller would make the first expectation meaningless, so the test stops here
    // if one was left behind.
    ASSERT_EQ (MainController::getMostRecentController(), nullptr);
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (createAlertLookAndFeel().get()), nullptr) << "no main controller";

    velmora::test::TestMainController mc;
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (createAlertLookAndFeel().get()), nullptr) << "no script look-and-feel";

    mc.setCurrentScriptLookAndFeel (new ScriptingObjects::ScriptedLookAndFeel (nullptr));
    auto scripted = createAlertLookAndFeel();
    auto* laf = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel::Laf*> (scripted.get());
    ASSERT_NE (laf, nullptr);
    EXPECT_EQ (laf->getMainController(), &mc);

    // A scripted object that set no font answers the toolkit's default font everywhere.
    juce::TextButton button;
    juce::ComboBox box;
    const juce::Font toolkitDefault;

    // The button is asked at a height of 20, and the answer still has to be the default height,
    // not one derived from the button.
    for (const auto& f : { laf->getTextButtonFont (button, 20), laf->getAlertWindowTitleFont(), laf->getAlertWindowMessageFont(),
                           laf->getPopupMenuFont(), laf->getComboBoxFont (box) })
    {
        EXPECT_EQ (f.getTypefaceName(), toolkitDefault.getTypefaceName());
        EXPECT_EQ (f.getHeight(), toolkitDefault.getHeight());
        EXPECT_FALSE (f.isBold());
    }

    // The look goes before the script object it was made from is withdrawn.
    scripted.reset();
    mc.setCurrentScriptLookAndFeel (nullptr);
    EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (createAlertLookAndFeel().get()), nullptr) << "the script's look was removed";
}

TEST (AlertLook, FontsAndColours)
{
    AlertWindowLookAndFeel laf;
    juce::TextButton button;
    juce::ComboBox box;

    expectFont (laf.getAlertWindowMessageFont(), 14.0f, true, "message");
    expectFont (laf.getAlertWindowFont(), 14.0f, true, "alert");
    expectFont (laf.getPopupMenuFont(), 14.0f, true, "popup");
    expectFont (laf.getTextButtonFont (button, 20), 14.0f, true, "button");
    expectFont (laf.getComboBoxFont (box), 13.0f, false, "combo box");

    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId).getARGB(), dark);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), bright);
    EXPECT_EQ (laf.findColour (juce::TextEditor::focusedOutlineColourId).getARGB(), 0xff90ffb1);
    EXPECT_EQ (paintInto (20, 10, [&] (juce::Graphics& g) { laf.drawPopupMenuBackground (g, 20, 10); }).getPixelAt (10, 5).getARGB(), dark);
}

TEST (AlertLook, ProgressBarShowsItsBarOnlyBelowOne)
{
    AlertWindowLookAndFeel laf;
    double value = 0.0;
    // The bar keeps a reference to value, so value is declared first. The progress drawn comes
    // from the argument to draw, not from here.
    juce::ProgressBar bar (value);
    const int w = 100, h = 20;

    auto draw = [&] (double progress, const juce::String& text) { return paintInto (w, h, [&] (juce::Graphics& g) { laf.drawProgressBar (g, bar, w, h, progress, text); }); };

    // Progress of 1 and above, and a negative one, count as nothing to show: the whole area is the
    // flat fill.
    for (const double full : { 1.0, 1.5, -1.0 })
    {
        const auto plain = draw (full, {});

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ (plain.getPixelAt (x, y).getARGB(), dark) << full << " at " << x << ", " << y;
    }

    const auto done = draw (1.0, "Done");
    // Draws the same word in the same font on a clear image to learn which pixels text may touch.
    // The extra pixel allowed below takes in edges fainter than opaqueArea's threshold.
    const auto textArea = opaqueArea (paintInto (w, h, [&] (juce::Graphics& g) {
        g.setColour (juce::Colours::white);
        g.setFont (SharedFontSet::copyRegularFont());
        g.drawText ("Done", 0, 0, w, h, juce::Justification::centred, false);
    }));

    int textPixels = 0;

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (done.getPixelAt (x, y).getARGB() != dark)
            {
                ++textPixels;
                ASSERT_TRUE (textArea.expanded (1).contains (x, y)) << "only the text is drawn over the fill: " << x << ", " << y;
            }

    EXPECT_GT (textPixels, 10);

    const auto half = draw (0.5, {});
    // 2 + (int) (96 x 0.5) = 50, so the bar covers columns 2 to 49 and column 50 is fill again.
    const int barRight = 2 + (int) ((w - 4) * 0.5);

    for (int y = 0; y < h; ++y)
    {
        EXPECT_EQ (half.getPixelAt (0, y).getARGB(), bright) << y;
        EXPECT_EQ (half.getPixelAt (w - 1, y).getARGB(), bright) << y;
    }

    for (int x = 0; x < w; ++x)
    {
        EXPECT_EQ (half.getPixelAt (x, 0).getARGB(), bright) << x;
        EXPECT_EQ (half.getPixelAt (x, h - 1).getARGB(), bright) << x;
    }

    EXPECT_EQ (half.getPixelAt (1, 10).getARGB(), dark) << "a gap inside the outline";
    EXPECT_NEAR (half.getPixelAt (2, 2).getBrightness(), juce::Colour (bright).getBrightness(), 0.05);
    // Looser than the check at its left end, 0.4 against about 0.67, so the bar may darken along
    // its length.
    EXPECT_GT (half.getPixelAt (barRight - 1, 10).getBrightness(), 0.4f);
    EXPECT_EQ (half.getPixelAt (barRight, 10).getARGB(), dark) << "the bar is (int) ((w - 4) x 0.5) wide";
    EXPECT_EQ (half.getPixelAt (10, h - 2).getARGB(), dark) << "inside the outline by 2 px";
}

TEST (AlertLook, ButtonsFadeWhenDisabledAndIndentTheirText)
{
    AlertWindowLookAndFeel laf;
    // Twenty wide letters cannot fit in 60 px, so the drawn text takes the whole width left by the
    // indents and shows where they are.
    juce::TextButton button ("WWWWWWWWWWWWWWWWWWWW");
    button.setSize (60, 20);

    // Background and text are painted apart so that each one's alpha can be read by itself. Both
    // lambdas refer to the button, so the calls after setEnabled (false) see it disabled.
    auto background = [&] { return paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, false); }); };
    auto text = [&] { return paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawButtonText (g, button, false, false); }); };

    const auto enabledBackground = background();
    const auto enabledText = text();
    button.setEnabled (false);
    const auto disabledBackground = background();
    const auto disabledText = text();

    EXPECT_NEAR (enabledBackground.getPixelAt (30, 10).getAlpha(), 0.9 * 255, 2);
    EXPECT_NEAR (disabledBackground.getPixelAt (30, 10).getAlpha(), 0.5 * 255, 2);
    EXPECT_NEAR (enabledBackground.getPixelAt (30, 10).getBrightness(), juce::Colour (bright).getBrightness(), 0.01);
    EXPECT_GT (maxAlpha (enabledText), 240);
    // Disabled text is drawn at about half opacity: the bounds 110 and 128 exclude both full
    // strength and no text at all.
    EXPECT_LE (maxAlpha (disabledText), 128);
    EXPECT_GT (maxAlpha (disabledText), 110);

    // 14-px bold font on a 20-px button: yIndent min (4, round (6.0)) = 4; the left and right
    // indents min (round (14 x 0.6) = 8, 2 + 10 / 2) = 7.
    const auto drawn = opaqueArea (enabledText);
    ASSERT_FALSE (drawn.isEmpty());
    // The indents leave 60 - 2 x 7 = 46 px by 20 - 2 x 4 = 12 px, with one row of tolerance above
    // and below.
    EXPECT_TRUE (juce::Rectangle<int> (7, 4, 46, 12).expanded (0, 1).contains (drawn)) << drawn.toString();
    EXPECT_GT (drawn.getHeight(), 10) << "the text fills the 12 px between the indents";

    // The button is still disabled, so the pressed look is compared with the disabled background.
    const auto pressed = paintInto (60, 20, [&] (juce::Graphics& g) { laf.drawButtonBackground (g, button, {}, false, true); });
    EXPECT_NE (pressed.getPixelAt (30, 10), disabledBackground.getPixelAt (30, 10)) << "pressed contrasts the base";
}

TEST (MessageComponent, SizesToItsTextBesideTheIcon)
{
    AlertWindowLookAndFeel laf;
    const auto font = SharedFontSet::copyBoldFont().withHeight (14.0f);

    juce::String longText;

    for (int i = 0; i < 150; ++i)
        longText << "word" << i << " ";

    MessageWithIcon longMessage (MessageWithIcon::Warning, &laf, longText);
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (longText, font);
    juce::TextLayout wrapped;
    // Lays the same text out independently at 600 px, the width at which the long message wraps,
    // to find the expected height.
    wrapped.createLayout (s, 600.0f);

    EXPECT_EQ (longMessage.getImage().getWidth(), 74);
    EXPECT_EQ (longMessage.getImage().getHeight(), 82);
    EXPECT_EQ (longMessage.getWidth(), 600 + 74);
    EXPECT_EQ (longMessage.getHeight(), juce::jmax ((int) wrapped.getHeight(), 82));
    EXPECT_GT (longMessage.getHeight(), 82) << "150 words wrap beyond the icon's height";

    MessageWithIcon shortMessage (MessageWithIcon::Info, &laf, "Saved.");
    // Short text is not padded to 600: its own width plus 30, cut to whole pixels, then the icon's
    // 74.
    EXPECT_EQ (shortMessage.getWidth(), (int) (font.getStringWidthFloat ("Saved.") + 30.0f) + 74);
    EXPECT_EQ (shortMessage.getHeight(), 82);
    EXPECT_EQ (shortMessage.getStyle().fontSize, 14.0f);
    EXPECT_EQ (shortMessage.getStyle().textColour, juce::Colours::white.withAlpha (0.8f));

    for (const int type : { 0, 1, 2, 3 })
        EXPECT_TRUE (MessageWithIcon (type, &laf, "x").getImage().isValid()) << type;

    // Type 7 has no icon, so the 74 px are missing from the width and the text moves to the left
    // edge.
    MessageWithIcon noIcon (7, &laf, "Hello");
    EXPECT_FALSE (noIcon.getImage().isValid());
    EXPECT_EQ (noIcon.getWidth(), (int) (font.getStringWidthFloat ("Hello") + 30.0f));

    const auto painted = paintInto (noIcon.getWidth(), noIcon.getHeight(), [&] (juce::Graphics& g) { noIcon.paint (g); });
    const auto drawn = opaqueArea (painted);
    ASSERT_FALSE (drawn.isEmpty());
    EXPECT_LT (drawn.getX(), 3) << "without an icon the text starts at x 0";

    const auto withIcon = opaqueArea (paintInto (shortMessage.getWidth(), shortMessage.getHeight(), [&] (juce::Graphics& g) { shortMessage.paint (g); }));
    EXPECT_LT (withIcon.getX(), 20) << "the icon is drawn at the left";
}

TEST (MessageComponent, ALookWithTheMessageMethodsSuppliesStyleAndIcon)
{
    struct CustomLook : public AlertWindowLookAndFeel,
                        public MessageWithIcon::LookAndFeelMethods
    {
        MarkdownStyleData getAlertWindowMarkdownStyleData() override
        {
            MarkdownStyleData s;
            s.fontSize = 30.0f;
            s.textColour = juce::Colours::red;
            return s;
        }

        // The width encodes the type, so 10 + 2 = 12 shows both that this method was used and that
        // the type reached it.
        juce::Image createIcon (int type) override
        {
            juce::Image i (juce::Image::ARGB, 10 + type, 20, true);
            i.clear (i.getBounds(), juce::Colours::blue);
            return i;
        }
    };

    CustomLook laf;
    MessageWithIcon m (2, &laf, "Hi");
    EXPECT_EQ (m.getStyle().fontSize, 30.0f);
    EXPECT_EQ (m.getStyle().textColour, juce::Colours::red);
    EXPECT_EQ (m.getImage().getWidth(), 12);
    EXPECT_EQ (m.getWidth(), (int) (m.getStyle().f.withHeight (30.0f).getStringWidthFloat ("Hi") + 30.0f) + 12);

    // Drawn through the interface, so the look's icon appears.
    const auto painted = paintInto (m.getWidth(), m.getHeight(), [&] (juce::Graphics& g) { laf.paintMessage (m, g); });
    EXPECT_EQ (painted.getPixelAt (5, 5).getARGB(), juce::Colours::blue.getARGB());
}
