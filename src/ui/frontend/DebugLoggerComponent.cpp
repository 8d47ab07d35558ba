/*
 * Shows a logger's state as a strip and passes the user's clicks back to it. The logger's
 * callbacks switch the visibility and start a short red flash that a timer ends, while paint reads
 * the error figures anew each time. Without a logger the controls do nothing.
 */
#include "ui/frontend/DebugLoggerComponent.h"

#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

DebugLoggerComponent::DebugLoggerComponent (DebugLogger* l) : logger (l)
{
    addAndMakeVisible (showFolderButton);
    addAndMakeVisible (stopButton);
    addAndMakeVisible (warningLevelSelector);

    // Item ids start at 1 because a ComboBox uses 0 for no selection. Index 2 is "High", set
    // silently so that the logger is not called.
    warningLevelSelector.addItemList ({ "Low", "Mid", "High" }, 1);
    warningLevelSelector.setSelectedItemIndex (2, juce::dontSendNotification);

    showFolderButton.addListener (this);
    stopButton.addListener (this);
    warningLevelSelector.addListener (this);

    if (logger != nullptr)
    {
        logger->addListener (this);
        // Logging may have begun before the strip was made, in which case no start callback would
        // follow.
        setVisible (logger->isLogging());
    }
}

DebugLoggerComponent::~DebugLoggerComponent()
{
    stopTimer();

    if (logger != nullptr)
        logger->removeListener (this);
}

juce::Rectangle<int> DebugLoggerComponent::getTextArea() const
{
    // withWidth keeps the left edge: at a width of 800 the area runs from x = 20 to 620.
    return getLocalBounds().reduced (20).withWidth (getWidth() - 200);
}

void DebugLoggerComponent::paint (juce::Graphics& g)
{
    g.fillAll ((highlighted ? juce::Colours::red : juce::Colours::black).withAlpha (0.8f));

    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.drawLine (0.0f, 0.0f, (float) getWidth(), 0.0f, 2.0f);

    const auto area = getTextArea();
    const auto font = SharedFontSet::copyRegularFont();

    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.setFont (font.withHeight (40.0f));
    g.drawText ("DEBUG LOG ENABLED", area, juce::Justification::centred);

    juce::String errors;
    errors << "# Errors: " << (logger != nullptr ? logger->getErrorCount() : 0)
           << ", Last Error Type: " << (logger != nullptr ? logger->getLastErrorType() : juce::String());

    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (errors, area, juce::Justification::centredLeft);

    // Ends at y = 25, where the selector begins.
    g.drawText ("Warning Level:", warningLevelSelector.getX(), 5, 140, 20, juce::Justification::centred);
}

void DebugLoggerComponent::resized()
{
    showFolderButton.setBounds (getWidth() - 120, 5, 100, 20);
    stopButton.setBounds (getWidth() - 120, 35, 100, 20);
    warningLevelSelector.setBounds (getWidth() - 280, 25, 140, 30);
}

void DebugLoggerComponent::onLoggingStarted()
{
    setVisible (true);
}

void DebugLoggerComponent::onLoggingStopped()
{
    setVisible (false);
}

void DebugLoggerComponent::onErrorsWritten()
{
    highlighted = true;
    repaint();
    // Errors arriving during a flash restart the timer and so prolong it.
    startTimer (highlightMilliseconds);
}

void DebugLoggerComponent::timerCallback()
{
    highlighted = false;
    // The timer repeats by itself; stopping it makes this a single shot.
    stopTimer();
    repaint();
}

void DebugLoggerComponent::buttonClicked (juce::Button* b)
{
    if (logger == nullptr)
        return;

    if (b == &showFolderButton)
    {
        logger->revealFile (DebugLogger::getLogFolder());
    }
    else if (b == &stopButton)
    {
        // Logging ends before the file is shown.
        logger->stopLogging();
        logger->revealFile (logger->getLogFile());
    }
}

void DebugLoggerComponent::comboBoxChanged (juce::ComboBox* c)
{
    if (logger == nullptr || c != &warningLevelSelector)
        return;

    const int level = warningLevelSelector.getSelectedItemIndex();
    // Logged before the change, so this message is still subject to the previous level.
    logger->logMessage ("New Warning level selected: " + juce::String (level));
    logger->setWarningLevel (level);
}

} // namespace tovel
