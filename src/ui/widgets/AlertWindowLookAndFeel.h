#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

class MainController;

/** The engine's look of alert windows, message boxes and background-task dialogs: two colours,
    a dark grey (dark) and a light grey (bright), over the toolkit's V3 look; the shared Oxygen
    fonts. Stateless after construction. [message thread] */
class AlertWindowLookAndFeel : public juce::LookAndFeel_V3
{
public:
    AlertWindowLookAndFeel();

    static constexpr juce::uint32 dark = 0xff252525, bright = 0xffaaaaaa;

    /** A rounded box (corner 3) in bright: more saturated with the keyboard focus, half
        transparent when disabled, contrasted when highlighted or pressed. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;

    /** getAlertWindowFont(). */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    /** The text in dark (half transparent when disabled), at most two lines, indented
        min (4, round (height x 0.3)) from top and bottom. */
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown) override;

    /** A dark vertical gradient, a light title band 37 px high, the text in bright and a
        1-px bright outline; no icon (the message component draws it). */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout) override;

    /** The shared bold font at 17 points on the desktop (device type 0 or below), 24 points on
        the other device types. */
    juce::Font getAlertWindowTitleFont() override;

    /** The shared bold font (Oxygen Bold 14). */
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Font getPopupMenuFont() override;

    /** The shared regular font (Oxygen 13). */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    /** The dark fill; for 0 <= progress < 1 a bright outline and a bar (int) ((width - 4) x
        progress) wide inside it; the text centred in a colour that contrasts with both. */
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress, const juce::String& text) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AlertWindowLookAndFeel)
};

/** The look-and-feel of one alert window or dialog: the scripted one when the most recent main
    controller holds a script-defined look-and-feel, otherwise a new AlertWindowLookAndFeel. The
    caller deletes it after the window that uses it. [message thread] allocates */
std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel();

/** The same for the given main controller (null: a new AlertWindowLookAndFeel). */
std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel (MainController* mc);

} // namespace tovel
