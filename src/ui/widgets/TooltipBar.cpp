#include "ui/widgets/TooltipBar.h"

#include "ui/widgets/ModalBaseWindow.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// A round information sign (a dot above a bar cut out of a disc), 100 x 100, even-odd filled.
// clang-format off
const unsigned char informationIcon[] = {
    122, 109, 0, 0, 72, 66, 0, 0, 0, 64, 98, 243, 4, 153, 66, 0, 0, 0, 64, 0, 0, 196, 66, 51, 236, 187, 65, 0,
    0, 196, 66, 0, 0, 72, 66, 98, 0, 0, 196, 66, 243, 4, 153, 66, 243, 4, 153, 66, 0, 0, 196, 66, 0, 0, 72, 66,
    0, 0, 196, 66, 98, 51, 236, 187, 65, 0, 0, 196, 66, 0, 0, 0, 64, 243, 4, 153, 66, 0, 0, 0, 64, 0, 0, 72,
    66, 98, 0, 0, 0, 64, 51, 236, 187, 65, 51, 236, 187, 65, 0, 0, 0, 64, 0, 0, 72, 66, 0, 0, 0, 64, 99, 109,
    0, 0, 72, 66, 0, 0, 160, 65, 98, 81, 172, 89, 66, 0, 0, 160, 65, 0, 0, 104, 66, 94, 167, 188, 65, 0, 0, 104,
    66, 0, 0, 224, 65, 98, 0, 0, 104, 66, 81, 172, 1, 66, 81, 172, 89, 66, 0, 0, 16, 66, 0, 0, 72, 66, 0, 0,
    16, 66, 98, 175, 83, 54, 66, 0, 0, 16, 66, 0, 0, 40, 66, 81, 172, 1, 66, 0, 0, 40, 66, 0, 0, 224, 65, 98,
    0, 0, 40, 66, 94, 167, 188, 65, 175, 83, 54, 66, 0, 0, 160, 65, 0, 0, 72, 66, 0, 0, 160, 65, 99, 109, 0, 0,
    44, 66, 0, 0, 40, 66, 108, 0, 0, 100, 66, 0, 0, 40, 66, 108, 0, 0, 100, 66, 0, 0, 156, 66, 108, 0, 0, 44,
    66, 0, 0, 156, 66, 99, 101,
};
// clang-format on

constexpr float fullAlpha = 3.0f;
constexpr int stepsToClear = 30;

bool isInside (const juce::Component* c, const juce::Component* window)
{
    return c != nullptr && window != nullptr && (c == window || window->isParentOf (c));
}
} // namespace

TooltipBar::TooltipBar() : font (SharedFontSet::copyBoldFont())
{
    setColour (backgroundColour, juce::Colour (0xff383838));
    setColour (iconColour, juce::Colours::white.withAlpha (0.2f));
    setColour (textColour, juce::Colours::white.withAlpha (0.8f));
}

void TooltipBar::setShowInfoIcon (bool shouldShow)
{
    showInfoIcon = shouldShow;
    repaint();
}

void TooltipBar::setFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

void TooltipBar::timerCallback()
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();

    auto* under = source.isDragging() ? nullptr : source.getComponentUnderMouse();
    const auto* window = dynamic_cast<const juce::Component*> (findParentComponentOfClass<ModalBaseWindow>());

    if (isInside (under, window))
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (under))
        {
            auto text = client->getTooltip();

            if (text.isNotEmpty())
            {
                fading = false;
                fadeSteps = 0;
                alpha = fullAlpha;
                tooltip = text;
                repaint();
                return;
            }
        }
    }

    fadeStep();
}

void TooltipBar::fadeStep()
{
    if (! fading)
    {
        fading = true;
        fadeSteps = 0;
        alpha = fullAlpha;
    }
    else if (++fadeSteps >= stepsToClear)
    {
        fading = false;
        alpha = 0.0f;
        tooltip.clear();
    }
    else
    {
        alpha = fullAlpha * (float) (stepsToClear - fadeSteps) / (float) stepsToClear;
    }

    repaint();
}

void TooltipBar::paint (juce::Graphics& g)
{
    if (tooltip.isEmpty())
        return;

    const float a = juce::jmin (1.0f, alpha);
    const auto background = findColour (backgroundColour);
    g.setColour (background.withMultipliedAlpha (a));
    g.fillRect (getLocalBounds());

    int offset = 0;

    if (showInfoIcon)
    {
        juce::Path icon;
        icon.loadPathFromData (informationIcon, sizeof (informationIcon));

        const float side = (float) getHeight() - 8.0f;
        icon.applyTransform (icon.getTransformToScaleToFit (4.0f, 4.0f, side, side, true));

        g.setColour (findColour (iconColour).withMultipliedAlpha (a));
        g.fillPath (icon);
        offset = 24;
    }

    g.setColour (findColour (textColour).withMultipliedAlpha (a));
    g.setFont (font);
    const int x = offset + 4;
    g.drawText (tooltip, x, 0, getWidth() - x, getHeight(), juce::Justification::centredLeft, true);
}

} // namespace tovel
