#pragma once

#include "ui/widgets/PresetBrowserLookAndFeelMethods.h"

#include <memory>

namespace tovel
{

class PresetBrowser;

/** The preset browser's own look: the toolkit's V3 look with the browser's drawing and its text
    buttons (a toggled button gets a faint highlight box, the text is in the highlight colour).
    [message thread] */
class DefaultPresetBrowserLookAndFeel : public juce::LookAndFeel_V3,
                                        public PresetBrowserLookAndFeelMethods
{
public:
    /** Only a button whose toggle state is on: its bounds (reduced by 3 and 1) filled in the
        highlight at 0.1, corner 2. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& backgroundColour, bool isMouseOverButton,
                               bool isButtonDown) override;

    /** The text in the highlight (full while hovered or on, else 0.7), one pixel lower while
        down; a hovered button gets the faint highlight box over it. */
    void drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOverButton, bool isButtonDown) override;

    /** The two drawings for any look with the browser's colours and font. */
    static void drawToggledButtonBackground (juce::Graphics& g, juce::Button& b, const PresetBrowserLookAndFeelMethods& look);
    static void drawDialogButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOverButton, bool isButtonDown,
                                      const PresetBrowserLookAndFeelMethods& look);
};

/** The base of the preset browser's children (search bar, columns, list models, tag list,
    dialog): they reach the browser and draw through its current look. [message thread] */
class PresetBrowserChildComponentBase
{
public:
    explicit PresetBrowserChildComponentBase (PresetBrowser* browser);
    virtual ~PresetBrowserChildComponentBase();

    /** The owning browser, or null once it is gone. */
    PresetBrowser* getPresetBrowser() const;

    /** The browser's look (PresetBrowser::getPresetBrowserLookAndFeel); without a browser a
        default look of this child's own. */
    PresetBrowserLookAndFeelMethods& getPresetBrowserLookAndFeel();

    /** Called by the browser after its options changed. */
    virtual void update() {}

private:
    juce::Component::SafePointer<juce::Component> browser;
    std::unique_ptr<DefaultPresetBrowserLookAndFeel> fallbackLook;

    JUCE_DECLARE_NON_COPYABLE (PresetBrowserChildComponentBase)
};

} // namespace tovel
