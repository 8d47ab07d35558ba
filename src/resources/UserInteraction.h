#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** Every question the engine asks the user in a modal window goes through this one interface:
    message windows, OK/Cancel questions and file and folder choosers. The process uses the
    toolkit's windows (JuceUserInteraction) unless something installs another implementation,
    as tests do with a scripted one.

    Threads: [message thread] for every call; the windows run modal loops.
*/
class UserInteraction
{
public:
    /** The icon of a message window (the numbers are the engine's icon kinds). */
    enum IconKind
    {
        Info = 0,
        Warning,
        Question,
        Error
    };

    virtual ~UserInteraction() = default;

    /** A modal window with the title, the message (markdown) beside the icon of the kind and one
        "OK" button (also the return key); returns when it closes. */
    virtual void showMessageWindow (const juce::String& title, const juce::String& message, int iconKind) = 0;

    /** A modal window with "OK" (return key) and "Cancel" (escape key); true for OK. */
    virtual bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind) = 0;

    /** A folder chooser; the chosen folder, or an empty path when the user dismissed it. */
    virtual juce::File chooseDirectory (const juce::String& title, const juce::File& initialFolder, const juce::String& filePatterns) = 0;

    /** A chooser for a file to open, or to save when forSaving is true; the chosen file, or an
        empty path when the user dismissed it. */
    virtual juce::File chooseFile (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& filePatterns, bool forSaving) = 0;

    /** The implementation in use: the installed one, else the toolkit's windows. */
    static UserInteraction& getCurrent();

    /** Installs an implementation for its lifetime and puts the previous one back afterwards.
        The implementation must outlive it. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (UserInteraction& replacement);
        ~ScopedOverride();

    private:
        UserInteraction* previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedOverride)
    };
};

/** [message thread] Asks with an OK/Cancel window (UserInteraction::showOkCancelWindow); true for
    OK. Runs a modal loop. */
bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind);

} // namespace tovel
