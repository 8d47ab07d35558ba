/*
 * Opens real alert windows and background-task dialogs and checks what they show, what they return
 * and whether they are deleted afterwards. A message box blocks its caller, so a timer object made
 * before the call plays the user and presses a button from inside the modal loop. When a worker
 * thread asks or works, the test pumps messages instead, because the worker depends on the message
 * thread. The dialogs delete themselves, so the tests watch them through weak pointers and read
 * their results from a log object kept outside them.
 */
#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/TimeBounds.h"
#include "ui/frontend/JuceUserInteraction.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"
#include "ui/widgets/DialogWindowWithBackgroundThread.h"
#include "ui/widgets/MessageWithIcon.h"
#include "ui/widgets/ModalBaseWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** Plays the user: once an alert window is modal, it is handed to the action (which presses
    its buttons), and what it held is recorded so the test can see it deleted. */
struct ModalUser : private juce::Timer
{
    // The timer starts in the constructor, so the object has to exist before the call that opens
    // the window. Its ticks arrive once messages are dispatched, which the window's own modal loop
    // does.
    explicit ModalUser (std::function<void (juce::AlertWindow&)> a) : action (std::move (a)) { startTimer (10); }

    void timerCallback() override
    {
        // The cast gives null when nothing is modal and also when the modal component is no alert
        // window; in both cases the timer keeps polling.
        auto* w = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());

        if (w == nullptr)
            return;

        // Stopped before the action, so one ModalUser answers one window. A later tick could
        // otherwise press again while the first click is still on its way as a message.
        stopTimer();
        // All of this is recorded before the action runs, because some actions read the content
        // and the window may be gone soon after a button is pressed.
        window = w;
        title = w->getName();
        laf = &w->getLookAndFeel();

        for (auto* c : w->getChildren())
            if (auto* m = dynamic_cast<MessageWithIcon*> (c))
                content = m;

        action (*w);
    }

    // The weak pointers below turn null when their targets are deleted, which is what the tests
    // look for. The title is a copy, so it can still be compared after the window has gone.
    std::function<void (juce::AlertWindow&)> action;
    juce::Component::SafePointer<juce::AlertWindow> window;
    juce::Component::SafePointer<MessageWithIcon> content;
    juce::WeakReference<juce::LookAndFeel> laf;
    juce::String title;
};

// Call this after the window has closed. Pointers that were never set are null too, so the callers
// also compare a title or a message to show that a window really appeared.
void expectAllDeleted (const ModalUser& user)
{
    EXPECT_EQ (user.window.getComponent(), nullptr) << "window";
    EXPECT_EQ (user.content.getComponent(), nullptr) << "content";
    EXPECT_EQ (user.laf.get(), nullptr) << "look-and-feel";
}
} // namespace

TEST (MessageBoxes, ButtonsCloseTheWindowsAndEverythingIsDeleted)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    JuceUserInteraction windows;

    {
        // The action does not run here but on a later timer tick, while showMessageWindow is
        // blocking.
        ModalUser user ([] (juce::AlertWindow& w) { w.triggerButtonClick ("OK"); });
        windows.showMessageWindow ("Saved", "The preset was saved.", MessageWithIcon::Info);
        EXPECT_EQ (user.title, "Saved");
        expectAllDeleted (user);
    }

    // One round for each button: OK must come back as true, Cancel as false.
    for (const bool ok : { true, false })
    {
        juce::String message, cancelKey;
        // The lambda refers to the object it is being passed to. That works because it is first
        // called from a timer tick, when the construction is complete. The message is copied out,
        // since the content is deleted before the comparison.
        ModalUser user ([&] (juce::AlertWindow& w) {
            message = user.content != nullptr ? user.content->getMessage() : juce::String();
            EXPECT_NE (dynamic_cast<AlertWindowLookAndFeel*> (&w.getLookAndFeel()), nullptr);
            EXPECT_EQ (w.getNumButtons(), 2);
            w.triggerButtonClick (ok ? "OK" : "Cancel");
        });

        EXPECT_EQ (windows.showOkCancelWindow ("Delete", "Delete the sample map?", MessageWithIcon::Question), ok);
        EXPECT_EQ (message, "Delete the sample map?");
        expectAllDeleted (user);
    }
}

TEST (MessageBoxes, TheWindowsLookDrawsTheMessageWhenItHasTheMessageMethods)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    // The look implements both interfaces, so the message component can find the icon methods on
    // the look of the window it sits in.
    struct BlueIconLook : public AlertWindowLookAndFeel,
                          public MessageWithIcon::LookAndFeelMethods
    {
        juce::Image createIcon (int) override
        {
            // One flat colour lets a single pixel tell which look drew the icon.
            juce::Image i (juce::Image::ARGB, 16, 16, true);
            i.clear (i.getBounds(), juce::Colours::blue);
            return i;
        }
    };

    BlueIconLook look;
    AlertWindowLookAndFeel plainLook;
    // The content is given plainLook, while the window gets the blue one, so a blue pixel can only
    // come from looking at the window's look while painting.
    MessageWithIcon content (MessageWithIcon::Info, &plainLook, "Hello");
    juce::AlertWindow window ("t", {}, juce::MessageBoxIconType::NoIcon);
    window.setLookAndFeel (&look);
    window.addCustomComponent (&content);

    juce::Image image (juce::Image::ARGB, content.getWidth(), content.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        content.paint (g);
    }

    EXPECT_EQ (image.getPixelAt (4, 4).getARGB(), juce::Colours::blue.getARGB()) << "the window's look supplied the icon";

    // The alert window does not own custom components, so the content is taken out again, and the
    // look is detached while it still exists. Index 0 is the one component added above.
    window.removeCustomComponent (0);
    window.setLookAndFeel (nullptr);
}

TEST (MessageBoxes, AskForNameReturnsTheTypedNameOrNothing)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    JuceUserInteraction windows;

    // With OK the typed text comes back, with Cancel an empty string.
    for (const bool ok : { true, false })
    {
        juce::String message, initial;
        ModalUser user ([&] (juce::AlertWindow& w) {
            message = user.content != nullptr ? user.content->getMessage() : juce::String();
            auto* name = w.getTextEditor ("Name");
            ASSERT_NE (name, nullptr);
            // The initial text is read before it is overwritten. Typing something different then
            // proves that the result comes from the editor and not from the name passed in.
            initial = name->getText();
            name->setText ("LeadSampler");
            w.triggerButtonClick (ok ? "OK" : "Cancel");
        });

        EXPECT_EQ (windows.askForName ("Sampler", ""), ok ? "LeadSampler" : "");
        EXPECT_EQ (user.title, "Enter name for Sampler");
        EXPECT_EQ (message, "Enter the unique Name for the Sampler.\nCamelCase is recommended.");
        EXPECT_EQ (initial, "Sampler");
        expectAllDeleted (user);
    }

    // With a second argument the title becomes "Enter Sampler" instead of "Enter name for
    // Sampler". Pressing OK without typing returns the prefilled name.
    ModalUser user ([] (juce::AlertWindow& w) { w.triggerButtonClick ("OK"); });
    EXPECT_EQ (windows.askForName ("Sampler", "Name the copy"), "Sampler");
    EXPECT_EQ (user.title, "Enter Sampler");
}

TEST (MessageBoxes, OkCancelFromAWorkerThreadWaitsForTheMessageThread)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    JuceUserInteraction windows;

    // Asks its question from a worker thread and stores the reply: -1 while unanswered, 0 for
    // Cancel, 1 for OK. The reply is atomic because the message thread polls it.
    struct Asker : public juce::Thread
    {
        explicit Asker (JuceUserInteraction& w) : juce::Thread ("Asking thread"), windows (w) {}

        void run() override
        {
            answer = windows.showOkCancelWindow ("Overwrite", "Overwrite the file?", MessageWithIcon::Warning) ? 1 : 0;
        }

        JuceUserInteraction& windows;
        std::atomic<int> answer { -1 };
    };

    for (const bool ok : { true, false })
    {
        ModalUser user ([ok] (juce::AlertWindow& w) { w.triggerButtonClick (ok ? "OK" : "Cancel"); });
        Asker asker (windows);
        asker.startThread();

        // The test has to pump here and not wait for the thread first: the window is run by the
        // message thread, so blocking that thread would leave the question unanswered.
        ASSERT_TRUE (pumpUntil ([&] { return asker.answer >= 0; }, 10000)) << "the question never reached the message thread";
        EXPECT_EQ (asker.answer, ok ? 1 : 0);
        EXPECT_EQ (user.title, "Overwrite");
        EXPECT_TRUE (asker.waitForThreadToExit (2000));
        // Lets work still queued on the message thread run before the deletions are checked.
        pumpFor (20);
        expectAllDeleted (user);
    }

    // Nobody answers: the asking thread is told to exit, gets Cancel and the window goes.
    Asker asker (windows);
    // This user presses no button but asks the thread to exit, so the window can only close
    // because the asking call gives up. The asker is declared first, as the lambda refers to it.
    ModalUser user ([&] (juce::AlertWindow&) { asker.signalThreadShouldExit(); });
    asker.startThread();
    // Waiting for the look-and-feel to go as well covers the window's deletion, which need not
    // coincide with the answer.
    ASSERT_TRUE (pumpUntil ([&] { return asker.answer >= 0 && user.laf == nullptr; }, 10000));
    EXPECT_EQ (user.title, "Overwrite");
    EXPECT_EQ (asker.answer, 0);
    EXPECT_TRUE (asker.waitForThreadToExit (2000));
}

//==============================================================================
namespace
{
// The smallest component that can host a quasi-modal dialog. Its fixed size gives the centring
// test a known middle.
struct TestModalWindow : public juce::Component,
                         public ModalBaseWindow
{
    TestModalWindow() { setSize (800, 600); }
};

/** What a test dialog did, kept outside it because the dialog deletes itself. */
struct TaskLog
{
    // The members are atomic because the worker thread and the message thread both use them.
    std::atomic<int> runs { 0 }, finished { 0 }, callbacks { 0 };
    std::atomic<bool> release { false }, workerEnded { false }, failNextRun { false }, spamStatus { false };
    // Stays -1 until the hook in threadFinished has returned; then 1 means the dialog was still
    // alive and 0 that it was gone.
    std::atomic<int> aliveAfterFinishHook { -1 };
};

struct TestDialog : public DialogWindowWithBackgroundThread
{
    explicit TestDialog (TaskLog& l) : DialogWindowWithBackgroundThread ("Test Task"), log (l)
    {
        // Counted apart from threadFinished, so a test can see a completion that ran without the
        // finish callback following it.
        finishCallback = [this] { ++log.callbacks; };
        addBasicComponents (true);
    }

    // The worker runs this class's run() and writes through its members, so it has to stop before
    // this part of the object is destroyed. A base class destructor would be too late for that.
    ~TestDialog() override { stopWorker(); }

    void run() override
    {
        // Cleared at the start and set as the last statement, so true means that the latest run
        // has left its loop.
        log.workerEnded = false;
        ++log.runs;

        // The exchange uses the flag up: one run fails and the next OK gets a normal run.
        if (log.failNextRun.exchange (false))
        {
            showStatusMessage ("The file is missing");
            // Setting resetCalled and then asking the thread to exit ends this run without a
            // completion, and the dialog stays open for another try.
            resetCalled = true;
            getThread()->signalThreadShouldExit();
            progress = 0.0;
        }
        else
        {
            // Holds the worker until the test releases it or the dialog asks it to stop. Without
            // the second condition, a cancelled dialog would wait for a worker that never returns.
            while (! log.release && ! threadShouldExit())
            {
                // Reporting without a pause keeps the worker competing for the message thread, the
                // hardest case for closing the dialog.
                if (log.spamStatus)
                    showStatusMessage ("working");
                else
                    juce::Thread::sleep (2);
            }
        }

        log.workerEnded = true;
    }

    void threadFinished() override
    {
        ++log.finished;

        if (duringFinish)
        {
            // As a modal message in the task's completion would let the host close the editor.
            juce::Component::SafePointer<TestDialog> me (this);
            // Taken before the hook, because the hook asks for this dialog's destruction and only
            // a weak pointer can then tell whether it is still there.
            duringFinish();
            log.aliveAfterFinishHook = me != nullptr ? 1 : 0;
        }
    }
    bool checkConditionsBeforeStartingThread() override { return conditions; }

    juce::String getState() { return getTextEditor ("state")->getText(); }

    void press (const juce::String& name)
    {
        // The click is only queued by the trigger; dispatching right away lets the caller check
        // its effect on the next line.
        triggerButtonClick (name);
        dispatchPendingMessages();
    }

    // Held by reference, so the log has to outlive the dialog and its worker.
    TaskLog& log;
    bool conditions = true;
    std::function<void()> duringFinish;
};
} // namespace

TEST (BackgroundTaskDialog, OkStartsOneWorkerAndTheFinishedTaskClosesTheDialog)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestModalWindow editor;
    TaskLog log;
    // The test does not own the dialog, which deletes itself when its task is done; the pointer
    // then reads null.
    juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
    dialog->setModalBaseWindowComponent (&editor);

    EXPECT_EQ (dialog->getTextEditor ("state")->isReadOnly(), true);
    EXPECT_EQ (dialog->getNumButtons(), 2);

    dialog->conditions = false;
    dialog->press ("OK");
    EXPECT_FALSE (dialog->isThreadRunning()) << "the conditions refused";

    dialog->conditions = true;
    dialog->press ("OK");
    // The worker cannot finish before release is set, so this pointer stays valid for the
    // comparisons below, and the second OK arrives while the first run is still busy.
    auto* first = dialog->getThread();
    ASSERT_NE (first, nullptr);
    dialog->press ("OK");
    EXPECT_EQ (dialog->getThread(), first);
    ASSERT_TRUE (pumpUntil ([&] { return log.runs > 0; }));
    EXPECT_EQ (first->getThreadName(), "Test Task");

    log.release = true;
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 5000)) << "the finished dialog closes itself";
    EXPECT_EQ (log.runs, 1) << "two presses, one worker";
    EXPECT_EQ (log.finished, 1);
    EXPECT_EQ (log.callbacks, 1);
    EXPECT_EQ (editor.getModalComponent(), nullptr);
}

TEST (BackgroundTaskDialog, AResetTaskKeepsTheDialogOpenForTheNextOk)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestModalWindow editor;
    TaskLog log;
    juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
    dialog->setModalBaseWindowComponent (&editor);

    log.failNextRun = true;
    dialog->press ("OK");
    // The null check comes first, so a dialog that closed by mistake fails the wait instead of
    // being dereferenced.
    ASSERT_TRUE (pumpUntil ([&] { return dialog != nullptr && ! dialog->isThreadRunning(); }, 5000));
    EXPECT_EQ (dialog->getState(), "The file is missing");
    EXPECT_EQ (log.finished, 0);
    // The dialog has cleared the flag itself; left set, it would make the next successful run look
    // like a reset too.
    EXPECT_FALSE (dialog->resetCalled.load());

    dialog->press ("OK");
    ASSERT_TRUE (pumpUntil ([&] { return log.runs == 2; }));
    log.release = true;
    ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 5000));
    EXPECT_EQ (log.finished, 1);
}

TEST (BackgroundTaskDialog, CancelClosesAtOnceAndTheWorkerStopsInTime)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestModalWindow editor;

    for (const bool spamStatus : { false, true })
    {
        TaskLog log;
        log.spamStatus = spamStatus;
        juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
        dialog->setModalBaseWindowComponent (&editor);
        dialog->press ("OK");
        ASSERT_TRUE (pumpUntil ([&] { return log.runs > 0; }));
        // Gives the worker time to get well into its loop, so Cancel meets it at work.
        pumpFor (20);

        // A worker reporting status all the while must not hold up the close: its lock on the
        // message thread gives up once it is asked to stop.
        const auto start = juce::Time::getMillisecondCounter();
        // Triggered directly and not through press(), so the pump below delivers the click and the
        // measured time covers the delivery as well as the close.
        dialog->triggerButtonClick ("Cancel");
        ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 8000));
        const auto elapsed = juce::Time::getMillisecondCounter() - start;

        // This can be read as soon as the pointer is null, because the dialog's destructor stops
        // the worker before the component itself goes.
        EXPECT_TRUE (log.workerEnded) << "the destructor stopped the worker";
        EXPECT_LT (elapsed, (juce::uint32) (2000 * timeBoundScale)) << "status messages " << spamStatus;
        EXPECT_EQ (log.finished, 0);
        EXPECT_EQ (editor.getModalComponent(), nullptr);
    }
}

TEST (BackgroundTaskDialog, StatusMessagesReachTheLineOnceAndNeverAGoneDialog)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestModalWindow editor;
    TaskLog log;
    juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
    dialog->setModalBaseWindowComponent (&editor);

    dialog->showStatusMessage ("Reading");
    EXPECT_EQ (dialog->getState(), "Reading") << "the default log function forwards without recursing";

    // A copy of the default function, kept because the member is replaced next. It is also the way
    // to reach the dialog after its deletion.
    auto forwarding = dialog->logFunction;
    int calls = 0;
    // The replacement calls showStatusMessage again from inside the logging. The count of 1 shows
    // that this inner call writes the line and does not log a second time.
    dialog->logFunction = [&] (const juce::String& m) {
        ++calls;
        dialog->showStatusMessage ("logged " + m);
    };

    dialog->showStatusMessage ("Writing");
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (dialog->getState(), "logged Writing");

    // From another thread the text is posted (and logged once more).
    std::thread other ([&] { forwarding ("from elsewhere"); });
    // Joining on the message thread can only work because the other thread posts its text and does
    // not wait for it to be shown.
    other.join();
    ASSERT_TRUE (pumpUntil ([&] { return dialog->getState() == "logged from elsewhere"; }));

    dialog->destroy();
    EXPECT_EQ (dialog.getComponent(), nullptr);

    // The copied function outlives its dialog, so it must notice that the dialog is gone, both
    // here and on the thread below.
    forwarding ("too late");
    std::thread late ([&] { forwarding ("too late from elsewhere"); });
    late.join();
    // Anything the late call may have posted is delivered now, while a wrong access would still
    // fail this test.
    pumpFor (20);
}

TEST (QuasiModal, ShownCentredInTheWindowReplacedAndDestroyed)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TestModalWindow editor;
    TaskLog log;

    juce::Component::SafePointer<TestDialog> first (new TestDialog (log));
    first->setSize (300, 200);
    juce::Component inner;
    editor.addAndMakeVisible (inner);
    // Any component inside the window will do: the dialog looks through the parents for the modal
    // base window and becomes a child of that, not of inner.
    first->setModalBaseWindowComponent (&inner);

    EXPECT_TRUE (first->isQuasiModal);
    EXPECT_EQ (first->getParentComponent(), &editor);
    EXPECT_EQ (editor.getModalComponent(), first.getComponent());
    EXPECT_NE (editor.getShadower(), nullptr);
    EXPECT_TRUE (first->isVisible());
    // The window is 800 by 600, so the shared centre is 400, 300 and the 300 by 200 dialog starts
    // at 250, 200.
    EXPECT_EQ (first->getBounds().getCentre(), editor.getLocalBounds().getCentre());
    EXPECT_EQ (first->getWidth(), 300);

    // Replacing a dialog deletes the previous one, so showing the same dialog twice must not count
    // as a replacement.
    first->setModalBaseWindowComponent (&editor);
    ASSERT_NE (first.getComponent(), nullptr) << "shown again where it is, it stays";
    EXPECT_EQ (editor.getModalComponent(), first.getComponent());

    juce::Component::SafePointer<TestDialog> second (new TestDialog (log));
    second->setModalBaseWindowComponent (&editor);
    EXPECT_EQ (first.getComponent(), nullptr) << "a second dialog deletes the first";
    EXPECT_EQ (editor.getModalComponent(), second.getComponent());

    second->destroy();
    EXPECT_EQ (second.getComponent(), nullptr);
    EXPECT_EQ (editor.getModalComponent(), nullptr);
    EXPECT_EQ (editor.getShadower(), nullptr);

    // Without a modal base window among the parents nothing is shown.
    juce::Component plain;
    juce::Component::SafePointer<TestDialog> lone (new TestDialog (log));
    lone->setModalBaseWindowComponent (&plain);
    EXPECT_FALSE (lone->isQuasiModal);
    EXPECT_EQ (lone->getParentComponent(), nullptr);
    EXPECT_EQ (plain.getNumChildComponents(), 0);
    // It was never added to a window that would delete it, so the test has to.
    lone->destroy();
    EXPECT_EQ (lone.getComponent(), nullptr);
}

TEST (QuasiModal, ADialogShownInAnotherWindowLeavesTheFirstOne)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TaskLog log;
    // Held by pointer so that it can be destroyed in the middle of the test, while the second
    // window lives on.
    auto first = std::make_unique<TestModalWindow>();
    TestModalWindow second;

    juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
    dialog->setModalBaseWindowComponent (first.get());
    dialog->setModalBaseWindowComponent (&second);

    EXPECT_EQ (first->getModalComponent(), nullptr) << "the first window gave the dialog up";
    EXPECT_EQ (first->getShadower(), nullptr);
    EXPECT_EQ (second.getModalComponent(), dialog.getComponent());

    // The first window going must not take the dialog the second one owns with it.
    first.reset();
    ASSERT_NE (dialog.getComponent(), nullptr);
    EXPECT_EQ (dialog->getParentComponent(), &second);

    dialog->destroy();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_EQ (second.getModalComponent(), nullptr);
}

TEST (QuasiModal, TheWindowGoingFirstStopsTheBusyWorkerOfItsDialog)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    TaskLog log;
    log.spamStatus = true;
    auto editor = std::make_unique<TestModalWindow>();
    juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
    dialog->setModalBaseWindowComponent (editor.get());
    dialog->press ("OK");
    ASSERT_TRUE (pumpUntil ([&] { return log.runs > 0; }));

    const auto start = juce::Time::getMillisecondCounter();
    // Runs on the message thread, which the worker keeps asking for. The reset returns in time
    // only if the worker gives up its wait for that thread.
    editor.reset();
    EXPECT_EQ (dialog.getComponent(), nullptr);
    EXPECT_TRUE (log.workerEnded);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) (2000 * timeBoundScale));
    pumpFor (30);
    EXPECT_EQ (log.finished, 0) << "no completion for a dialog that is gone";
}

TEST (MessageBoxes, OkCancelFromSeveralThreadsAtOnceGetsEachItsOwnAnswer)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    JuceUserInteraction windows;
    constexpr int numAskers = 4;

    struct Asker : public juce::Thread
    {
        // The index goes into the window title, which is how the answerer knows which question it
        // has in front of it.
        Asker (JuceUserInteraction& w, int i) : juce::Thread ("Asker " + juce::String (i)), windows (w), index (i) {}

        void run() override { answer = windows.showOkCancelWindow ("Q" + juce::String (index), "Question " + juce::String (index), MessageWithIcon::Question) ? 1 : 0; }

        JuceUserInteraction& windows;
        const int index;
        std::atomic<int> answer { -1 };
    };

    std::vector<std::unique_ptr<Asker>> askers;

    for (int i = 0; i < numAskers; ++i)
        askers.push_back (std::make_unique<Asker> (windows, i));

    for (auto& a : askers)
        a->startThread();

    // The windows nest (each question's modal loop runs the next one's message); each is
    // answered by its title: even questions OK, odd ones Cancel.
    struct Answerer : private juce::Timer
    {
        Answerer() { startTimer (5); }
        ~Answerer() override { stopTimer(); }

        void timerCallback() override
        {
            // Unlike ModalUser, this timer keeps running, because several windows have to be
            // answered one after another.
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            {
                // The click is delivered as a message: a slow run sees the same window again.
                answered.insert (w->getName());
                // The number after the "Q" decides: "Q2" gives 2 and OK, "Q3" gives 3 and Cancel.
                w->triggerButtonClick (w->getName().substring (1).getIntValue() % 2 == 0 ? "OK" : "Cancel");
            }
        }

        // A set, so a window seen on several ticks counts once.
        std::set<juce::String> answered;
    };

    Answerer answerer;
    const bool allAnswered = pumpUntil (
        [&] {
            for (auto& a : askers)
                if (a->answer < 0)
                    return false;

            return true;
        },
        10000);

    ASSERT_TRUE (allAnswered);
    EXPECT_EQ ((int) answerer.answered.size(), numAskers);

    for (auto& a : askers)
    {
        EXPECT_EQ (a->answer, a->index % 2 == 0 ? 1 : 0) << a->index;
        EXPECT_TRUE (a->waitForThreadToExit (2000));
    }

    pumpFor (20);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST (BackgroundTaskDialog, ClosedDuringItsOwnCompletionItLivesUntilTheCompletionReturns)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    for (const bool closeEditor : { true, false })
    {
        TaskLog log;
        auto editor = std::make_unique<TestModalWindow>();
        juce::Component::SafePointer<TestDialog> dialog (new TestDialog (log));
        dialog->setModalBaseWindowComponent (editor.get());

        // Both ways to close a dialog from inside its own completion: the window around it is
        // destroyed, or the dialog is told to destroy itself.
        if (closeEditor)
            dialog->duringFinish = [&] { editor.reset(); };
        else
            dialog->duringFinish = [d = dialog.getComponent()] { d->destroy(); };

        dialog->press ("OK");
        log.release = true;
        ASSERT_TRUE (pumpUntil ([&] { return dialog == nullptr; }, 5000)) << closeEditor;
        EXPECT_EQ (log.finished, 1);
        EXPECT_EQ (log.aliveAfterFinishHook, 1) << "the completion still runs on the dialog " << closeEditor;
        EXPECT_EQ (log.callbacks, 0) << "no finish callback for a closed dialog";

        // In the round that closes the editor there is no window left to ask.
        if (editor != nullptr)
        {
            EXPECT_EQ (editor->getModalComponent(), nullptr);
        }
    }
}

TEST (MessageBoxes, ALongMessageIsLaidOutOnceNotOnEveryRepaint)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();
    juce::String message;

    for (int i = 0; i < 4000; ++i)
        message << "Missing sample " << i << "\n";

    AlertWindowLookAndFeel laf;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The constructor does the layout, so timing it gives the cost of one layout on this machine.
    MessageWithIcon content (MessageWithIcon::Error, &laf, message);
    const auto laidOut = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GT (content.getHeight(), 4000) << "the whole message is there";

    // The window repaints it under its buttons (hover, focus); a visible part is what it draws.
    juce::Image image (juce::Image::ARGB, 700, 600, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // An unmeasured first paint, so that one-time setup does not count against the repaints.
    content.paint (g);

    const auto repaintStart = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < 4; ++i)
        content.paint (g);

    const auto repainted = juce::Time::getMillisecondCounterHiRes() - repaintStart;
    // Laying the text out on each paint would make four repaints cost about four layouts.
    // Comparing the two times needs no fixed limit in milliseconds.
    EXPECT_LT (repainted, laidOut) << "four repaints " << repainted << " ms, one layout " << laidOut << " ms";
}
