/*
 * Swaps the shape and colours of an icon button to match its toggle state. The button listens to
 * its own clicks: buttonClicked runs after the state has flipped and refreshes both. A state set
 * with dontSendNotification sends no click, so the caller then has to call refreshShape and
 * refreshButtonColours.
 */
#include "ui/widgets/TovelShapeButton.h"

namespace tovel
{

TovelShapeButton::TovelShapeButton (const juce::String& name, juce::Button::Listener* listener, const PathFactory& factory,
                                    const juce::String& onName, const juce::String& offName)
    : juce::ShapeButton (name, juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white)
{
    onPath = factory.createPath (onName);
    offPath = offName.isEmpty() ? onPath : factory.createPath (offName);

    setClickingTogglesState (true);

    addListener (this);

    if (listener != nullptr)
        addListener (listener);

    refreshShape();
    refreshButtonColours();
}

TovelShapeButton::~TovelShapeButton()
{
    removeListener (this);
}

void TovelShapeButton::buttonClicked (juce::Button*)
{
    refreshShape();
    refreshButtonColours();
}

void TovelShapeButton::refreshShape()
{
    // The first false keeps the bounds the button already has instead of resizing it to the shape.
    setShape (getToggleState() ? onPath : offPath, false, true, true);
}

void TovelShapeButton::refreshButtonColours()
{
    if (getToggleState())
        setColours (onColour.withAlpha (0.8f), onColour, onColour);
    else
        setColours (juce::Colours::white.withAlpha (0.5f), juce::Colours::white.withAlpha (0.8f), juce::Colours::white);
}

} // namespace tovel
