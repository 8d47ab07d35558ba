#pragma once

#include "ModalBaseWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tovel
{

/** A dark alert window that runs a long task on a worker thread: a "state" status line, a
    progress bar on progress and "OK" / "Cancel". "OK" starts run() on the worker (once, and
    only when checkConditionsBeforeStartingThread agrees); when it returns, threadFinished() and
    finishCallback run on the message thread and the dialog closes itself. "Cancel" asks the
    worker to stop and closes the dialog at once; the destructor waits for the worker (at most
    timeoutMs). A task that fails and wants the dialog to stay open follows the reset protocol:
    showStatusMessage (error), resetCalled = true, signal the worker to exit, progress = 0 and
    return from run(); the next "OK" starts a new worker.

    Shown quasi-modally inside the editor (setModalBaseWindowComponent) or as a desktop window;
    either way it is made with new and deletes itself when it closes.

    Threads: run() on the worker; showStatusMessage and progress from any thread; everything
    else on the message thread. A subclass whose run() reads its own members calls stopWorker()
    first in its destructor, and one that adds custom components it owns removes them there
    (both are gone before this class's destructor runs).
*/
namespace detail
{
/** Owns the dialog's look-and-feel; a base before the window, so it goes after the window. */
struct DialogLookAndFeelOwner
{
    std::unique_ptr<juce::LookAndFeel> laf;
};
} // namespace detail

class DialogWindowWithBackgroundThread : private detail::DialogLookAndFeelOwner,
                                         public juce::AlertWindow,
                                         public QuasiModalComponent,
                                         public juce::AsyncUpdater,
                                         private juce::Button::Listener
{
public:
    /** The worker: runs the dialog's task, then triggers its completion. Named after the title. */
    class LoadingThread : public juce::Thread
    {
    public:
        explicit LoadingThread (DialogWindowWithBackgroundThread& d) : juce::Thread (d.getName()), dialog (d) {}

        void run() override;

        DialogWindowWithBackgroundThread& dialog;
    };

    /** [message thread] A window with the title and the engine's alert look; the subclass adds
        its controls, then calls addBasicComponents. */
    explicit DialogWindowWithBackgroundThread (const juce::String& title);
    ~DialogWindowWithBackgroundThread() override;

    /** [message thread] The "state" line (read-only, label "Status"), the progress bar, "OK"
        when asked for (return key) and "Cancel" (escape key). */
    void addBasicComponents (bool addOKButton = true);

    /** [any thread] Shows the message in the "state" line, then hands it to logFunction (unless
        this call comes from inside logFunction). From the worker it takes the message-manager
        lock, which gives up (dropping the message) once the worker is asked to stop; from any
        other thread it is posted and dropped when the dialog is gone by then. */
    void showStatusMessage (const juce::String& message);

    /** [any thread] True when a worker exists and has been asked to stop; the task polls it. */
    bool threadShouldExit() const;

    /** [message thread] Starts the worker as "OK" does, for a dialog that runs without being
        shown; does nothing while one runs. */
    void runThread();

    /** [message thread] Whether a worker exists (from "OK" until its task is finished). */
    bool isThreadRunning() const noexcept { return thread != nullptr; }

    LoadingThread* getThread() const noexcept { return thread.get(); }

    /** Other code (loggers, crawlers) reports text to the dialog through this; it forwards to
        showStatusMessage as long as the dialog exists. [any thread] */
    std::function<void (const juce::String&)> logFunction;

    /** Called after threadFinished when set. [message thread] */
    std::function<void()> finishCallback;

    /** Shown by the progress bar; written by the task, read unlocked. */
    double progress = 0.0;

    /** Set by a task that failed and wants the dialog to stay open. */
    std::atomic<bool> resetCalled { false };

    /** How long the destructor waits for the worker to stop (-1: as long as it takes). */
    int timeoutMs = 6000;

protected:
    /** [worker thread] The task. */
    virtual void run() = 0;

    /** [message thread] After the task, unless it was reset. */
    virtual void threadFinished() = 0;

    /** [message thread] A button other than "OK" and "Cancel". */
    virtual void resultButtonClicked (const juce::String& buttonName);

    /** [message thread] Asked before "OK" starts the worker; false starts nothing. */
    virtual bool checkConditionsBeforeStartingThread() { return true; }

    void handleAsyncUpdate() override;

    /** [message thread] Asks a running worker to stop, waits up to timeoutMs and deletes it. */
    void stopWorker();

private:
    void buttonClicked (juce::Button* b) override;
    void showStatusWhileLocked (const juce::String& message);
    bool isOwnWorker (juce::Thread* t) const;

    std::unique_ptr<LoadingThread> thread;
    bool isLogging = false; // read and written on the message thread or under its lock

    // Made on the message thread, so other threads can copy it to post to the dialog.
    const juce::Component::SafePointer<DialogWindowWithBackgroundThread> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogWindowWithBackgroundThread)
};

} // namespace tovel
