#pragma once

#include "core/diagnostics/DebugLogger.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The debug logger's strip on the editor: it says that logging is on, counts the errors
    written and flashes red when new ones arrive. Two buttons ("Open log folder", "Stop & show
    file") and the "Warning Level" box ("Low", "Mid", "High"; "High" selected) act on the
    logger. Visible while the logger logs. [message thread] */
class DebugLoggerComponent : public juce::Component,
                             public DebugLogger::Listener,
                             public juce::Button::Listener,
                             public juce::ComboBox::Listener,
                             private juce::Timer
{
public:
    /** Registers with the logger (not owned; it outlives the editor). Without a logger the
        strip only shows its controls. */
    explicit DebugLoggerComponent (DebugLogger* logger = nullptr);
    ~DebugLoggerComponent() override;

    juce::TextButton& getShowFolderButton() noexcept { return showFolderButton; }
    juce::TextButton& getStopButton() noexcept { return stopButton; }
    juce::ComboBox& getWarningLevelSelector() noexcept { return warningLevelSelector; }

    /** True while the red flash after newly written errors is on. */
    bool isHighlighted() const noexcept { return highlighted; }

    /** The area of the title and the error line: the bounds reduced by 20 on every side, with
        the width set to the component's width minus 200. */
    juce::Rectangle<int> getTextArea() const;

    void paint (juce::Graphics& g) override;

    /** The two buttons at the right (x = width - 120, y = 5 and 35, 100 x 20); the level box
        left of them (x = width - 280, y = 25, 140 x 30). */
    void resized() override;

    void onLoggingStarted() override;
    void onLoggingStopped() override;
    void onErrorsWritten() override;

    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* c) override;

    /** How long the red flash stays. */
    static constexpr int highlightMilliseconds = 100;

private:
    void timerCallback() override;

    DebugLogger* logger;
    bool highlighted = false;

    juce::TextButton showFolderButton { "Open log folder" };
    juce::TextButton stopButton { "Stop & show file" };
    juce::ComboBox warningLevelSelector { "Warning Level" };
};

} // namespace tovel
