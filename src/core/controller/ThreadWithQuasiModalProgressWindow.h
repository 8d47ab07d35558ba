#pragma once

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

// Least form until the quasi-modal progress job is built.
/** A background task that the main controller runs one at a time, shown in a progress window
    over the editor while it runs. */
class ThreadWithQuasiModalProgressWindow : public juce::Thread
{
public:
    explicit ThreadWithQuasiModalProgressWindow (const juce::String& name) : juce::Thread (name) {}
    ~ThreadWithQuasiModalProgressWindow() override;

    /** The task's progress window (owned); null for a task without one. */
    juce::Component* getAlertWindow() const noexcept { return alertWindow.get(); }

    /** [message thread] Takes ownership of the progress window. */
    void setAlertWindow (std::unique_ptr<juce::Component> newWindow) { alertWindow = std::move (newWindow); }

    /** The component that shows a task's window above a progress bar inside the editor; it takes
        the clicks so the interface below cannot be used meanwhile. The editor gives the bar its
        look-and-feel. */
    class Overlay : public juce::Component
    {
    public:
        static constexpr int progressBarGap = 20;
        static constexpr int progressBarHeight = 24;

        Overlay();
        ~Overlay() override;

        /** [message thread] Removes all children; shows the overlay exactly when a dialog is
            given, keeps it by safe pointer and adds it and the progress bar as visible
            children. */
        void setDialog (juce::Component* newDialog);

        juce::Component* getDialog() const noexcept { return dialog.getComponent(); }
        juce::ProgressBar& getProgressBar() noexcept { return progressBar; }

        /** The progress the bar shows (0 to 1) and the two task counters behind it. */
        double getProgress() const noexcept { return progress; }
        void setProgress (double newProgress) noexcept { progress = newProgress; }
        int getTotalTasks() const noexcept { return totalTasks; }
        void setTotalTasks (int newTotal) noexcept { totalTasks = newTotal; }
        int getShownTasks() const noexcept { return shownTasks; }
        void setShownTasks (int newShown) noexcept { shownTasks = newShown; }

        /** Centres the dialog at its own size and puts the progress bar 20 px below it, as wide
            as the dialog and 24 px high; nothing without a dialog. */
        void resized() override;

    private:
        double progress = 0.0;
        int totalTasks = 0, shownTasks = 0;
        juce::ProgressBar progressBar { progress };
        juce::Component::SafePointer<juce::Component> dialog;

        JUCE_DECLARE_NON_COPYABLE (Overlay)
    };

    /** Runs queued background tasks one at a time: its asynchronous update starts the first and,
        a moment later, shows its window on the overlay. */
    class Holder : private juce::AsyncUpdater,
                   private juce::Button::Listener
    {
    public:
        /** Told when the user cancels the tasks. */
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** [message thread] */
            virtual void backgroundTasksCancelled() {}

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** How long after a task starts its window appears. */
        static constexpr int windowDelayMs = 100;

        Holder() = default;

        /** [message thread] Runs the cancel step of the cancel button. */
        ~Holder() override;

        /** [message thread] Takes ownership and starts it when it is the first in line. */
        void addThreadToQueue (ThreadWithQuasiModalProgressWindow* t);

        /** [message thread] Drops finished tasks and starts the next one. */
        void taskFinished();

        int getNumQueuedTasks() const noexcept { return queue.size(); }

        /** [message thread] The overlay the editor registers (kept by safe pointer; may be
            null). */
        void setOverlay (Overlay* newOverlay) { overlay = newOverlay; }
        Overlay* getOverlay() const noexcept { return overlay.getComponent(); }

        /** [message thread] Shows the first queued task's window on the overlay: the overlay's
            total becomes the larger of its total and the queue length, its progress the shown
            count / total (0 for no total), the shown count goes up by one; the holder listens
            to the window's first text button. Nothing without a window or an overlay. */
        void showNextWindow();

        void addListener (Listener* l);
        void removeListener (Listener* l);

    private:
        /** Shows the next task's window once, then stops. */
        struct WindowDelayer : public juce::Timer
        {
            explicit WindowDelayer (Holder& h) : holder (h) {}
            void timerCallback() override;
            Holder& holder;
        };

        void handleAsyncUpdate() override;

        /** The cancel button: cancelTasks. */
        void buttonClicked (juce::Button*) override;

        /** Tells the listeners, takes the window off the overlay, resets its counters and
            progress, and stops and empties the queue. */
        void cancelTasks();

        juce::OwnedArray<ThreadWithQuasiModalProgressWindow> queue;
        juce::Component::SafePointer<Overlay> overlay;
        WindowDelayer windowDelayer { *this };
        juce::Component::SafePointer<juce::Button> listenedButton;
        juce::Array<juce::WeakReference<Listener>> listeners;
    };

private:
    std::unique_ptr<juce::Component> alertWindow;
};

} // namespace tovel
