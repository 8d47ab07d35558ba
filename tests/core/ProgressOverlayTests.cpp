/*
 * Checks the overlay that shows a background task's window with a progress bar, and the holder
 * that queues the tasks and feeds the overlay. Tasks are queued first, the overlay is attached,
 * and the start then happens through the message loop. Both ways of cancelling, the button in the
 * task's window and the holder's destruction, have to leave the overlay hidden and its counters at
 * zero.
 */
#include "core/controller/ThreadWithQuasiModalProgressWindow.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"

using namespace velmora::test;
using namespace tovel;

//==============================================================================
namespace
{
struct WaitingTask : public ThreadWithQuasiModalProgressWindow
{
    explicit WaitingTask (const juce::String& name) : ThreadWithQuasiModalProgressWindow (name)
    {
        // The window passes to the base class, while the label and button in it stay members of
        // the task. A JUCE parent does not own its child components, and a child detaches itself
        // when destroyed, so the members may go before the window.
        auto window = std::make_unique<juce::Component>();
        window->setSize (200, 100);
        window->addAndMakeVisible (label);
        window->addAndMakeVisible (cancel);
        setAlertWindow (std::move (window));
    }

    // The thread has to be stopped before the task's members and bases are torn down.
    ~WaitingTask() override { stopThread (1000); }

    // Runs until told to exit, so a task cannot finish by itself while a test looks at the
    // overlay.
    void run() override
    {
        while (! threadShouldExit())
            wait (10);
    }

    juce::Label label;
    juce::TextButton cancel { "Cancel" };
};

struct TestHolder : public ThreadWithQuasiModalProgressWindow::Holder
{
};

struct CancelListener : public ThreadWithQuasiModalProgressWindow::Holder::Listener
{
    void backgroundTasksCancelled() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (ProgressOverlay, DialogLayoutAndVisibility)
{
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (600, 400);
    EXPECT_FALSE (overlay.isVisible());

    juce::Component dialog;
    dialog.setSize (200, 100);
    overlay.setDialog (&dialog);

    EXPECT_TRUE (overlay.isVisible());
    ASSERT_EQ (overlay.getNumChildComponents(), 2);
    EXPECT_EQ (overlay.getChildComponent (0), &dialog);
    EXPECT_EQ (overlay.getChildComponent (1), &overlay.getProgressBar());
    EXPECT_TRUE (overlay.getProgressBar().isVisible());
    // Centred in 600 by 400: x is (600 - 200) / 2 = 200 and y is (400 - 100) / 2 = 150. The bar
    // takes the dialog's width and starts 20 below its bottom edge, at 250 + 20 = 270.
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (200, 150, 200, 100));
    EXPECT_EQ (overlay.getProgressBar().getBounds(), juce::Rectangle<int> (200, 270, 200, 24));

    overlay.setDialog (nullptr);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getNumChildComponents(), 0);
    EXPECT_EQ (overlay.getDialog(), nullptr);
}

TEST (ProgressOverlay, HolderShowsTheFirstTaskAndCancelsThroughItsButton)
{
    TestHolder holder;
    holder.showNextWindow(); // nothing queued, no overlay: nothing happens

    auto* first = new WaitingTask ("first");
    holder.addThreadToQueue (first);
    holder.addThreadToQueue (new WaitingTask ("second"));

    holder.showNextWindow(); // no overlay yet
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (600, 400);
    holder.setOverlay (&overlay);

    // The asynchronous start runs the first task and shows its window a moment later.
    EXPECT_TRUE (pumpUntil ([&] { return overlay.getDialog() != nullptr; }));
    EXPECT_TRUE (first->isThreadRunning());
    EXPECT_EQ (overlay.getDialog(), first->getAlertWindow());
    EXPECT_EQ (overlay.getTotalTasks(), 2);
    // The task on show does not count as done: the first of two gives 0 / 2 = 0, the second 1 / 2
    // = 0.5.
    EXPECT_EQ (overlay.getProgress(), 0.0);
    EXPECT_EQ (overlay.getShownTasks(), 1);

    holder.showNextWindow();
    EXPECT_EQ (overlay.getProgress(), 0.5);
    EXPECT_EQ (overlay.getShownTasks(), 2);

    CancelListener listener;
    holder.addListener (&listener);
    // triggerClick posts its click, so the queue empties only once messages are pumped.
    first->cancel.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return holder.getNumQueuedTasks() == 0; }));

    // One call for the whole cancellation, although two tasks were queued.
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getTotalTasks(), 0);
    EXPECT_EQ (overlay.getShownTasks(), 0);
    EXPECT_EQ (overlay.getProgress(), 0.0);
}

TEST (ProgressOverlay, AHolderThatGoesCancelsItsTasksAsTheButtonDoes)
{
    // The overlay and the listener are declared outside the inner scope because they must outlive
    // the holder, whose destructor still reaches both.
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (600, 400);
    CancelListener listener;
    juce::Component::SafePointer<juce::Component> shownWindow;

    {
        TestHolder holder;
        holder.setOverlay (&overlay);
        holder.addListener (&listener);
        auto* task = new WaitingTask ("task");
        holder.addThreadToQueue (task);
        holder.addThreadToQueue (new WaitingTask ("next"));

        ASSERT_TRUE (pumpUntil ([&] { return overlay.getDialog() != nullptr; }));
        shownWindow = task->getAlertWindow();
        ASSERT_EQ (overlay.getShownTasks(), 1);
        ASSERT_EQ (overlay.getTotalTasks(), 2);
        // Moves the progress off zero, so the reset checked below can be seen.
        holder.showNextWindow();
        ASSERT_GT (overlay.getProgress(), 0.0);
    }

    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (overlay.getDialog(), nullptr);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getTotalTasks(), 0);
    EXPECT_EQ (overlay.getShownTasks(), 0);
    EXPECT_EQ (overlay.getProgress(), 0.0);
    EXPECT_EQ (shownWindow.getComponent(), nullptr) << "the tasks and their windows went with the holder";
}
