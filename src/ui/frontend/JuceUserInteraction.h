#pragma once

#include "core/controller/UserInteraction.h"

namespace tovel
{

/** The user interaction of the plug-in: the toolkit's modal alert windows in the engine's alert
    look (createAlertLookAndFeel), with the icon-and-message component, and the toolkit's file
    choosers. Each window, its message component and its look-and-feel are deleted, in that
    order, when it closes.

    [message thread] every call runs a modal loop; showOkCancelWindow may be asked from any
    other thread, which then waits for the answer while the message thread shows the window. */
class JuceUserInteraction : public UserInteraction
{
public:
    void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind) override;

    /** Off the message thread the window is posted to it and the caller waits, holding no lock;
        it gets Cancel (and the window closes) when the message loop stops or the calling thread
        is asked to exit, and at once when the caller holds the message-manager lock (the message
        thread could not show the window). */
    bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind) override;

    /** Title "Enter name for " + typeName without a message, "Enter " + typeName with one. */
    juce::String askForName (const juce::String& typeName, const juce::String& message) override;

    juce::File chooseDirectory (const juce::String& title, const juce::File& initialFolder, const juce::String& filePatterns) override;
    juce::File chooseFile (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& filePatterns, bool forSaving) override;

    void copyTextToClipboard (const juce::String& text) override;
    juce::String getTextFromClipboard() override;
    int showMenu (const juce::Array<MenuItem>& items, juce::LookAndFeel* lookAndFeel) override;

    /** On Linux "xdg-open" with the URL as its one argument (no shell sees it); the call does not
        wait for the browser. */
    void openUrl (const juce::URL& url) override;

    /** On Linux "xdg-open" with the file's folder (a folder itself for a folder). */
    void revealFile (const juce::File& file) override;

private:
    /** Runs the desktop opener with the argument and keeps the process until it ended, so a
        finished one is reaped rather than left behind. */
    void runOpener (const juce::String& argument);

    juce::OwnedArray<juce::ChildProcess> openers;
};

} // namespace tovel
