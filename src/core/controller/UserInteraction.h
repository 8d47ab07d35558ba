#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class LookAndFeel;
}

namespace tovel
{

/** Every question the engine asks the user in a modal window goes through this one interface:
    message windows, OK/Cancel questions, file and folder choosers, and the hand-overs to the
    desktop (clipboard, browser, file manager). The process uses the
    default implementation (the interface layer makes the toolkit's windows, JuceUserInteraction,
    the default) unless something installs another one, as tests do with a scripted one. Without
    a default every message goes to the log and every question is answered with Cancel.

    Threads: [message thread] for every call but showOkCancelWindow, which may be asked from any
    thread; the windows run modal loops.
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

    /** A modal window with "OK" (return key) and "Cancel" (escape key); true for OK. [any
        thread] off the message thread the caller waits for the answer (Cancel when nobody can
        give one). */
    virtual bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind) = 0;

    /** A modal name prompt for a new object of a type (typeName, e.g. "Sampler"): the message,
        or a default request for a unique name, beside a question icon, a "Name" text field that
        starts with typeName, "OK" and "Cancel"; the entered name, or an empty text for Cancel. */
    virtual juce::String askForName (const juce::String& typeName, const juce::String& message) = 0;

    /** A folder chooser; the chosen folder, or an empty path when the user dismissed it. */
    virtual juce::File chooseDirectory (const juce::String& title, const juce::File& initialFolder, const juce::String& filePatterns) = 0;

    /** A chooser for an existing file to open, or a file to save when forSaving is true (the
        chooser warns before an existing file is overwritten); the chosen file, or an empty path
        when the user dismissed it. */
    virtual juce::File chooseFile (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& filePatterns, bool forSaving) = 0;

    /** Puts the text on the system clipboard. */
    virtual void copyTextToClipboard (const juce::String& text) = 0;

    /** The text on the system clipboard (empty when there is none). */
    virtual juce::String getTextFromClipboard() = 0;

    /** One entry of a pop-up menu: id 0 is a separator, or a section header when it has a text. */
    struct MenuItem
    {
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };

    /** A modal pop-up menu at the mouse, drawn with lookAndFeel when given; the chosen item's id,
        or 0 when the user dismissed it. */
    virtual int showMenu (const juce::Array<MenuItem>& items, juce::LookAndFeel* lookAndFeel) = 0;

    /** Opens the URL in the desktop's browser. The caller has checked it; implementations pass
        it as one argument and never through a shell. */
    virtual void openUrl (const juce::URL& url) = 0;

    /** Shows the file (or folder) in the desktop's file manager. */
    virtual void revealFile (const juce::File& file) = 0;

    /** The implementation in use: the installed one, else the default. */
    static UserInteraction& getCurrent();

    /** [any thread] Makes impl the implementation used when none is installed (null: the
        logging one). It must live as long as the process may ask. */
    static void setDefault (UserInteraction* impl) noexcept;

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

/** [any thread] Asks with an OK/Cancel window (UserInteraction::showOkCancelWindow); true for
    OK. Runs a modal loop. */
bool showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind);

/** [message thread] Asks for a name (UserInteraction::askForName); empty when cancelled. Runs a
    modal loop. */
juce::String askForName (const juce::String& typeName, const juce::String& message);

} // namespace tovel
