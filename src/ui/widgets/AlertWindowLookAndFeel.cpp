/*
 * Paints alert windows, their buttons, progress bars and popup backgrounds in two fixed greys, and
 * supplies the fonts that go with them. The toolkit calls these overrides while it lays out and
 * paints. Most of the drawing reads dark and bright directly, while the popup background goes
 * through a colour id set in the constructor. The factory functions at the end choose between this
 * look and a script-defined one.
 */
#include "AlertWindowLookAndFeel.h"

#include "SharedFontSet.h"
#include "core/controller/MainController.h"
#include "tools/DeviceTypeInfo.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"

namespace tovel
{

AlertWindowLookAndFeel::AlertWindowLookAndFeel()
{
    const juce::Colour signal (0xff90ffb1);

    // The inherited drawing of menu items and text editors looks its colours up by these ids, so
    // without them the base class defaults would show.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (dark));
    setColour (juce::PopupMenu::textColourId, juce::Colour (bright));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (bright));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (dark));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (dark));
    setColour (juce::TextEditor::highlightColourId, signal.withAlpha (0.5f));
    setColour (juce::TextEditor::focusedOutlineColourId, signal);
}

// The colour argument is ignored, so a background colour set on a single button has no effect
// here.
void AlertWindowLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool isHighlighted, bool isDown)
{
    auto base = juce::Colour (bright)
                    .withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha (button.isEnabled() ? 0.9f : 0.5f);

    // Pressed is tested first, so it wins when the button is highlighted as well.
    if (isDown)
        base = base.contrasting (0.2f);
    else if (isHighlighted)
        base = base.contrasting (0.1f);

    g.setColour (base);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 3.0f);
}

juce::Font AlertWindowLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return getAlertWindowFont();
}

void AlertWindowLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (juce::Colour (dark).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // A 100 x 30 button with a font 14 high gives yIndent 4, cornerSize 15 and fontHeight 8. Each
    // side is then min (8, 2 + 7) = 8, which leaves 84 for the text; on a connected side the
    // indent shrinks to 2 + 3 = 5.
    const int yIndent = juce::jmin (4, juce::roundToInt ((float) button.getHeight() * 0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void AlertWindowLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    const auto background = juce::Colour (dark);
    g.setGradientFill (juce::ColourGradient (background.withMultipliedBrightness (1.4f), 0.0f, 0.0f, background, 0.0f, (float) alert.getHeight(), false));
    g.fillAll();

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.fillRect (0, 0, alert.getWidth(), 37);

    for (int i = 0; i < textLayout.getNumLines(); ++i)
    {
        auto& line = textLayout.getLine (i);

        // The colour is stored in the runs of the layout, so it must be set before draw(). The
        // test covers a line without runs, for which getFirst() returns null.
        if (! line.runs.isEmpty())
            line.runs.getFirst()->colour = juce::Colour (bright);
    }

    textLayout.draw (g, textArea.toFloat());

    // Drawn last, so that the outline lies over the gradient and the title band.
    g.setColour (juce::Colour (bright));
    g.drawRect (0, 0, alert.getWidth(), alert.getHeight(), 1);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowTitleFont()
{
    const bool isDesktop = DeviceTypeInfo::getCurrentDeviceType() < 1;
    return SharedFontSet::copyBoldFont().withHeight (isDesktop ? 17.0f : 24.0f);
}

juce::Font AlertWindowLookAndFeel::getAlertWindowMessageFont()
{
    return SharedFontSet::copyBoldFont();
}

// Also sets the font of the buttons, through getTextButtonFont().
juce::Font AlertWindowLookAndFeel::getAlertWindowFont()
{
    return SharedFontSet::copyBoldFont();
}

juce::Font AlertWindowLookAndFeel::getPopupMenuFont()
{
    return SharedFontSet::copyBoldFont();
}

juce::Font AlertWindowLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return SharedFontSet::copyRegularFont();
}

void AlertWindowLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height, double progress, const juce::String& text)
{
    g.fillAll (juce::Colour (dark));

    // A progress below 0, or of 1 and above, shows no bar, just the fill and the text.
    if (progress >= 0.0 && progress < 1.0)
    {
        const auto fill = juce::Colour (bright);
        g.setColour (fill);
        g.drawRect (0, 0, width, height, 1);

        g.setGradientFill (juce::ColourGradient (fill, 0.0f, 0.0f, fill.withAlpha (0.6f), 0.0f, (float) height, false));
        // One pixel stays free between outline and bar: at width 204 and progress 0.25 the bar is
        // (int) (200 x 0.25) = 50 wide and starts at x 2.
        g.fillRect (2, 2, (int) ((width - 4) * progress), height - 4);
    }

    if (text.isNotEmpty())
    {
        g.setColour (juce::Colour::contrasting (juce::Colour (bright), juce::Colour (dark)));
        g.setFont (SharedFontSet::copyRegularFont());
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
}

void AlertWindowLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRect (0, 0, width, height);
}

std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel (MainController* mc)
{
    // The class is chosen once, at the call. The null test must come first because the second test
    // calls into mc.
    if (mc != nullptr && mc->getCurrentScriptLookAndFeelObject() != nullptr)
        return std::make_unique<ScriptingObjects::ScriptedLookAndFeel::Laf> (mc);

    return std::make_unique<AlertWindowLookAndFeel>();
}

std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel()
{
    return createAlertLookAndFeel (MainController::getMostRecentController());
}

} // namespace tovel
