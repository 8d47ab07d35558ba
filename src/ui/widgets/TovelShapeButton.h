#pragma once

#include "core/processors/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** An on/off icon button: the on shape in the on colour while toggled on, the off shape in white
    otherwise (the on shape again when no off name is given). A click toggles it.
    [message thread] */
class TovelShapeButton : public juce::ShapeButton,
                         public juce::Button::Listener
{
public:
    /** The paths come from the factory by name; listener (may be null) hears the clicks. */
    TovelShapeButton (const juce::String& name, juce::Button::Listener* listener, const PathFactory& factory,
                      const juce::String& onName, const juce::String& offName = {});
    ~TovelShapeButton() override;

    void buttonClicked (juce::Button* b) override;

    /** The shape of the current state, proportions kept, with a drop shadow. */
    void refreshShape();

    /** On: the on colour at 0.8 alpha, full when over or down. Off: white at 0.5, 0.8, 1. */
    void refreshButtonColours();

    juce::Colour onColour { 0xff90ffb1 };

private:
    juce::Path onPath, offPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovelShapeButton)
};

} // namespace tovel
