#include "DialogWindowWithBackgroundThread.h"

#include "AlertWindowLookAndFeel.h"
#include "tools/DelayedFunctionCaller.h"

namespace tovel
{

void DialogWindowWithBackgroundThread::LoadingThread::run()
{
    dialog.run();
    dialog.triggerAsyncUpdate();
}

DialogWindowWithBackgroundThread::DialogWindowWithBackgroundThread (const juce::String& title) : detail::DialogLookAndFeelOwner { createAlertLookAndFeel() },
                                                                                                 juce::AlertWindow (title, juce::String(), juce::MessageBoxIconType::NoIcon)
{
    setLookAndFeel (laf.get());
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff222222));
    setColour (juce::AlertWindow::textColourId, juce::Colours::white);

    // Whatever had the focus (the host's window, a field of the editor) would take the
    // dialog's return and escape keys.
    new DelayedFunctionCaller ([] { juce::Component::unfocusAllComponents(); }, 200);

    logFunction = [safe = self, raw = this] (const juce::String& message) {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            if (auto* d = safe.getComponent())
                d->showStatusMessage (message);
        }
        else if (auto* t = dynamic_cast<LoadingThread*> (juce::Thread::getCurrentThread()); t != nullptr && &t->dialog == raw)
        {
            // The dialog outlives its own worker.
            raw->showStatusMessage (message);
        }
        else
        {
            juce::MessageManager::callAsync ([safe, message] {
                if (auto* d = safe.getComponent())
                    d->showStatusMessage (message);
            });
        }
    };
}

DialogWindowWithBackgroundThread::~DialogWindowWithBackgroundThread()
{
    stopWorker();
}

void DialogWindowWithBackgroundThread::stopWorker()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (thread != nullptr)
    {
        thread->stopThread (timeoutMs);
        thread.reset();
    }
}

void DialogWindowWithBackgroundThread::addBasicComponents (bool addOKButton)
{
    addTextEditor ("state", {}, "Status");
    getTextEditor ("state")->setReadOnly (true);
    addProgressBarComponent (progress);

    if (addOKButton)
        addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));

    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window's buttons would end a modal loop; this dialog handles them itself, through a
    // listener, which the button lets delete the dialog during the click.
    for (auto* c : getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (c))
        {
            b->onClick = nullptr;
            b->removeListener (this);
            b->addListener (this);
        }
    }
}

bool DialogWindowWithBackgroundThread::isOwnWorker (juce::Thread* t) const
{
    auto* worker = dynamic_cast<LoadingThread*> (t);
    return worker != nullptr && &worker->dialog == this;
}

void DialogWindowWithBackgroundThread::showStatusMessage (const juce::String& message)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        showStatusWhileLocked (message);
        return;
    }

    if (auto* current = juce::Thread::getCurrentThread(); isOwnWorker (current))
    {
        // Gives up once the worker is asked to stop: the message thread may be waiting for it.
        const juce::MessageManagerLock mm (current);

        if (mm.lockWasGained())
            showStatusWhileLocked (message);

        return;
    }

    juce::MessageManager::callAsync ([safe = self, message] {
        if (auto* d = safe.getComponent())
            d->showStatusWhileLocked (message);
    });
}

void DialogWindowWithBackgroundThread::showStatusWhileLocked (const juce::String& message)
{
    if (auto* state = getTextEditor ("state"))
        state->setText (message, juce::dontSendNotification);

    if (logFunction && ! isLogging)
    {
        isLogging = true;
        logFunction (message);
        isLogging = false;
    }
}

bool DialogWindowWithBackgroundThread::threadShouldExit() const
{
    if (auto* current = juce::Thread::getCurrentThread(); isOwnWorker (current))
        return current->threadShouldExit();

    return thread != nullptr && thread->threadShouldExit();
}

void DialogWindowWithBackgroundThread::resultButtonClicked (const juce::String&)
{
}

void DialogWindowWithBackgroundThread::runThread()
{
    if (thread != nullptr)
        return;

    thread = std::make_unique<LoadingThread> (*this);
    thread->startThread();
}

void DialogWindowWithBackgroundThread::buttonClicked (juce::Button* b)
{
    const auto name = b->getName();

    if (name == "OK")
    {
        if (! checkConditionsBeforeStartingThread())
            return;

        runThread();
    }
    else if (name == "Cancel")
    {
        if (thread != nullptr)
            thread->signalThreadShouldExit();

        destroy();
    }
    else
    {
        resultButtonClicked (name);
    }
}

void DialogWindowWithBackgroundThread::handleAsyncUpdate()
{
    if (resetCalled)
    {
        resetCalled = false;
        stopWorker();
        return;
    }

    // Both may run modal loops in which the dialog is closed (by the user, or by the host closing
    // the editor); the task's completion still reads its own fields after them, so the dialog
    // only goes when they are over.
    ++busyDepth;
    threadFinished();

    if (! deletedWhileBusy && finishCallback)
        finishCallback();

    --busyDepth;

    if (deletedWhileBusy)
    {
        delete this;
        return;
    }

    destroy();
}

} // namespace tovel
