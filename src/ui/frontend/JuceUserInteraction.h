#pragma once

#include "core/controller/UserInteraction.h"

namespace tovel
{

/** The user interaction of the plug-in: the toolkit's modal alert windows in the engine's alert
    look, with the icon-and-message component, and the toolkit's file choosers.
    [message thread] every call runs a modal loop. */
class JuceUserInteraction : public UserInteraction
{
public:
    void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind) override;
    bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind) override;
    juce::File chooseDirectory (const juce::String& title, const juce::File& initialFolder, const juce::String& filePatterns) override;
    juce::File chooseFile (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& filePatterns, bool forSaving) override;
};

} // namespace tovel
