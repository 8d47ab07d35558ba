/*
 * Draws the preset browser's text buttons and finds the look that the browser's child components
 * draw with. The two drawing overrides pass their own object on to static helpers, so another look
 * class can reuse the drawing with its own colour and font. A child asks its browser for the look
 * on each call and turns to a private default once the browser is gone.
 */
#include "ui/frontend/PresetBrowserLookAndFeel.h"

#include "ui/frontend/PresetBrowser.h"

namespace tovel
{

namespace
{
void fillHighlightBox (juce::Graphics& g, juce::Component& c, juce::Colour highlight)
{
    g.setColour (highlight.withAlpha (0.1f));
    g.fillRoundedRectangle (c.getLocalBounds().reduced (3, 1).toFloat(), 2.0f);
}
} // namespace

void DefaultPresetBrowserLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool, bool)
{
    drawToggledButtonBackground (g, b, *this);
}

void DefaultPresetBrowserLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOverButton, bool isButtonDown)
{
    drawDialogButtonText (g, b, isMouseOverButton, isButtonDown, *this);
}

void DefaultPresetBrowserLookAndFeel::drawToggledButtonBackground (juce::Graphics& g, juce::Button& b, const PresetBrowserLookAndFeelMethods& look)
{
    if (b.getToggleState())
        fillHighlightBox (g, b, look.highlightColour);
}

void DefaultPresetBrowserLookAndFeel::drawDialogButtonText (juce::Graphics& g, juce::TextButton& b, bool isMouseOverButton, bool isButtonDown,
                                                            const PresetBrowserLookAndFeelMethods& look)
{
    const bool bright = isMouseOverButton || b.getToggleState();

    g.setColour (look.highlightColour.withAlpha (bright ? 1.0f : 0.7f));
    g.setFont (look.font);
    g.drawText (b.getButtonText(), 0, isButtonDown ? 1 : 0, b.getWidth(), b.getHeight(), juce::Justification::centred, true);

    // Painted over the text, which stays readable because the box has only 0.1 alpha. With the
    // toggled background beneath it, a hovered button that is on gets two layers, about 0.19
    // together (1 - 0.9 * 0.9).
    if (isMouseOverButton)
        fillHighlightBox (g, b, look.highlightColour);
}

//==============================================================================
PresetBrowserChildComponentBase::PresetBrowserChildComponentBase (PresetBrowser* b) : browser (b) {}

PresetBrowserChildComponentBase::~PresetBrowserChildComponentBase() = default;

PresetBrowser* PresetBrowserChildComponentBase::getPresetBrowser() const
{
    return dynamic_cast<PresetBrowser*> (browser.getComponent());
}

PresetBrowserLookAndFeelMethods& PresetBrowserChildComponentBase::getPresetBrowserLookAndFeel()
{
    if (auto* b = getPresetBrowser())
        return b->getPresetBrowserLookAndFeel();

    // Made on first need and then kept, so the returned reference stays valid as long as this
    // child lives.
    if (fallbackLook == nullptr)
        fallbackLook = std::make_unique<DefaultPresetBrowserLookAndFeel>();

    return *fallbackLook;
}

} // namespace tovel
