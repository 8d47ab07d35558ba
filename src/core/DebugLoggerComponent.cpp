/*
 * Adds the three controls as visible children and lays them out from the right edge.
 */
#include "DebugLoggerComponent.h"

namespace tovel
{

DebugLoggerComponent::DebugLoggerComponent()
{
    addAndMakeVisible (showFolderButton);
    addAndMakeVisible (stopButton);
    addAndMakeVisible (warningLevelSelector);

    // Ids start at 1 because a ComboBox reserves 0 for no selection; index 2 is therefore id 3.
    warningLevelSelector.addItemList ({"Low", "Mid", "High"}, 1);
    warningLevelSelector.setSelectedItemIndex (2, juce::dontSendNotification);
}

void DebugLoggerComponent::resized()
{
    showFolderButton.setBounds (getWidth() - 120, 5, 100, 20);
    stopButton.setBounds (getWidth() - 120, 35, 100, 20);
    warningLevelSelector.setBounds (getWidth() - 280, 25, 140, 30);
}

} // namespace tovel
