#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the debug logger is built: its controls and their layout.
/** The debug logger's window in the editor: two buttons ("Open log folder", "Stop & show file")
    and the "Warning Level" box ("Low", "Mid", "High"; "High" selected). [message thread] */
class DebugLoggerComponent : public juce::Component
{
public:
    DebugLoggerComponent();

    juce::TextButton& getShowFolderButton() noexcept { return showFolderButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::ComboBox& getWarningLevelSelector() noexcept { return warningLevelSelector; }

    /** The two buttons at the right (x = width - 120, y = 5 and 35, 100 x 20); the level box
        left of them (x = width - 280, y = 25, 140 x 30). */
    void resized() override;

private:
    juce::TextButton showFolderButton{"Open log folder"};
    juce::TextButton stopButton{"Stop & show file"};
    juce::ComboBox warningLevelSelector{"Warning Level"};
};

} // namespace tovel
