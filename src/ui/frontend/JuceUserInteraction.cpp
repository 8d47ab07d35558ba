/*
 * Puts the engine's questions to the user through modal JUCE windows, choosers and menus, and
 * hands text and files to the desktop. The alert functions build an EngineAlertWindow on the stack
 * and read the number its modal loop returns. An OK/Cancel question from another thread travels to
 * the message thread in a shared PostedQuestion while the asking thread polls for the answer.
 */
#include "ui/frontend/JuceUserInteraction.h"

#include "ui/widgets/AlertWindowLookAndFeel.h"
#include "ui/widgets/MessageWithIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace tovel
{

namespace
{
/** One of the engine's alert windows: its look-and-feel, the icon-and-message component and
    the window, deleted in the reverse order (window, content, look-and-feel). */
class EngineAlertWindow
{
public:
    // The members are built in the order they are declared, so the look-and-feel exists when the
    // message component takes its pointer. The window gets an empty message because the custom
    // component shows the text.
    EngineAlertWindow (const juce::String& title, const juce::String& message, int iconKind) : laf (createAlertLookAndFeel()),
                                                                                               content (std::make_unique<MessageWithIcon> (iconKind, laf.get(), message)),
                                                                                               window (std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon))
    {
        window->setLookAndFeel (laf.get());
        window->addCustomComponent (content.get());
    }

    // The window holds plain pointers to the other two and does not own its custom component, so
    // it has to go first.
    ~EngineAlertWindow()
    {
        window.reset();
        content.reset();
        laf.reset();
    }

    juce::AlertWindow& operator*() noexcept { return *window; }
    juce::AlertWindow* operator->() noexcept { return window.get(); }

    // The second argument is what run() returns when the button is pressed: 1 for OK, 0 for
    // Cancel.
    void addOkButton() { window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey)); }
    void addCancelButton() { window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey)); }

    int run()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        return window->runModalLoop();
    }

private:
    std::unique_ptr<juce::LookAndFeel> laf;
    std::unique_ptr<MessageWithIcon> content;
    std::unique_ptr<juce::AlertWindow> window;

    JUCE_DECLARE_NON_COPYABLE (EngineAlertWindow)
};

/** An OK/Cancel question asked from another thread, shared by the asking thread and the
    message thread; the window pointer is the message thread's alone. */
struct PostedQuestion
{
    juce::WaitableEvent answered;
    // result is written before answered is signalled. abandoned goes the other way: the asking
    // thread sets it once it stops waiting.
    std::atomic<bool> result { false }, abandoned { false };
    juce::Component::SafePointer<juce::AlertWindow> window;
};

bool runOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind, PostedQuestion* posted)
{
    EngineAlertWindow window (title, message, iconKind);
    window.addOkButton();
    window.addCancelButton();

    // Publishing the window lets a later message close it. The SafePointer turns null when the
    // window is deleted at the end of this function.
    if (posted != nullptr)
        posted->window = &*window;

    return window.run() == 1;
}
} // namespace

void JuceUserInteraction::showMessageWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    EngineAlertWindow window (title, message, iconKind);
    window.addOkButton();
    window.run();
}

bool JuceUserInteraction::showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return false;

    if (mm->isThisTheMessageThread())
        return runOkCancelWindow (title, message, iconKind, nullptr);

    // The message thread is parked until this thread lets go: it could never show the window.
    if (mm->currentThreadHasLockedMessageManager())
        return false;

    // Shared ownership, because the asking thread may return while the posted message or its
    // window is still alive.
    auto question = std::make_shared<PostedQuestion>();

    const bool posted = juce::MessageManager::callAsync ([question, title, message, iconKind] {
        // A question given up before its message arrives opens no window.
        if (! question->abandoned)
            question->result = runOkCancelWindow (title, message, iconKind, question.get());

        question->answered.signal();
    });

    // With no message queued nothing would ever signal the event, so waiting would not end.
    if (! posted)
        return false;

    // Null when the calling thread was not started as a juce::Thread; then only the answer or the
    // end of the message loop stops the wait.
    auto* caller = juce::Thread::getCurrentThread();

    // Wakes every 20 ms to look for a stopped loop or an exit request.
    while (! question->answered.wait (20))
    {
        auto* current = juce::MessageManager::getInstanceWithoutCreating();
        const bool loopStopped = current == nullptr || current->hasStopMessageBeenSent();

        if (loopStopped || (caller != nullptr && caller->threadShouldExit()))
        {
            // Set before the closing message is posted: the flag covers a question not yet shown,
            // the message one whose window is already open. Leaving the modal state with 0 counts
            // as Cancel.
            question->abandoned = true;

            if (! loopStopped)
                juce::MessageManager::callAsync ([question] {
                    if (auto* w = question->window.getComponent())
                        w->exitModalState (0);
                });

            return false;
        }
    }

    return question->result;
}

// The text field starts with typeName, fully selected on focus so that typing replaces it. Cancel
// gives an empty string, the same as confirming an empty field.
juce::String JuceUserInteraction::askForName (const juce::String& typeName, const juce::String& message)
{
    const auto text = message.isNotEmpty() ? message : "Enter the unique Name for the " + typeName + ".\nCamelCase is recommended.";
    const auto title = message.isNotEmpty() ? "Enter " + typeName : "Enter name for " + typeName;

    EngineAlertWindow window (title, text, MessageWithIcon::Question);
    window->addTextEditor ("Name", typeName, title);
    window->getTextEditor ("Name")->setSelectAllWhenFocused (true);
    window.addOkButton();
    window.addCancelButton();

    if (window.run() != 0)
        return window->getTextEditorContents ("Name");

    return {};
}

juce::File JuceUserInteraction::chooseDirectory (const juce::String& title, const juce::File& initialFolder, const juce::String& filePatterns)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::FileChooser chooser (title, initialFolder, filePatterns);
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

juce::File JuceUserInteraction::chooseFile (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& filePatterns, bool forSaving)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::FileChooser chooser (title, initialFileOrFolder, filePatterns);
    // The true asks the user before an existing file is chosen for overwriting.
    const bool chosen = forSaving ? chooser.browseForFileToSave (true) : chooser.browseForFileToOpen();
    return chosen ? chooser.getResult() : juce::File();
}

void JuceUserInteraction::copyTextToClipboard (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String JuceUserInteraction::getTextFromClipboard()
{
    return juce::SystemClipboard::getTextFromClipboard();
}

int JuceUserInteraction::showMenu (const juce::Array<MenuItem>& items, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu m;
    m.setLookAndFeel (lookAndFeel);

    for (const auto& item : items)
    {
        // A dismissed menu returns 0, so id 0 cannot mark a selectable item; it stands for a
        // header when it has text and a separator when it has none.
        if (item.id == 0 && item.text.isNotEmpty())
            m.addSectionHeader (item.text);
        else if (item.id == 0)
            m.addSeparator();
        else
            m.addItem (item.id, item.text, item.enabled, item.ticked);
    }

    return m.show();
}

void JuceUserInteraction::openUrl (const juce::URL& url)
{
#if JUCE_LINUX
    // The true keeps the URL's parameters in the string.
    runOpener (url.toString (true));
#else
    url.launchInDefaultBrowser();
#endif
}

void JuceUserInteraction::revealFile (const juce::File& file)
{
#if JUCE_LINUX
    runOpener ((file.isDirectory() ? file : file.getParentDirectory()).getFullPathName());
#else
    file.revealToUser();
#endif
}

// Ended processes are collected at the next call, not when they end. The loop runs backwards so
// that a removal does not shift entries still to be visited.
void JuceUserInteraction::runOpener (const juce::String& argument)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // isRunning() collects the exit status of a process that has ended.
    for (int i = openers.size(); --i >= 0;)
        if (! openers.getUnchecked (i)->isRunning())
            openers.remove (i);

    auto process = std::make_unique<juce::ChildProcess>();

    // Flags 0 capture no output, so no pipe has to be read. A process that fails to start is
    // deleted with the unique_ptr.
    if (process->start (juce::StringArray { "xdg-open", argument }, 0))
        openers.add (process.release());
}

} // namespace tovel
