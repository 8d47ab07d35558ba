#include "core/controller/ThreadWithQuasiModalProgressWindow.h"

namespace tovel
{

ThreadWithQuasiModalProgressWindow::~ThreadWithQuasiModalProgressWindow()
{
    stopThread (1000);
}

//==============================================================================
ThreadWithQuasiModalProgressWindow::Overlay::Overlay()
{
    setInterceptsMouseClicks (true, true);
    progressBar.setOpaque (true);
    setVisible (false);
}

ThreadWithQuasiModalProgressWindow::Overlay::~Overlay()
{
    removeAllChildren();
}

void ThreadWithQuasiModalProgressWindow::Overlay::setDialog (juce::Component* newDialog)
{
    removeAllChildren();
    setVisible (newDialog != nullptr);
    dialog = newDialog;

    if (newDialog != nullptr)
    {
        addAndMakeVisible (newDialog);
        addAndMakeVisible (progressBar);
        resized();
    }
}

void ThreadWithQuasiModalProgressWindow::Overlay::resized()
{
    auto* d = dialog.getComponent();

    if (d == nullptr)
        return;

    d->setCentrePosition (getLocalBounds().getCentre());
    progressBar.setBounds (d->getX(), d->getBottom() + progressBarGap, d->getWidth(), progressBarHeight);
}

//==============================================================================
ThreadWithQuasiModalProgressWindow::Holder::~Holder()
{
    cancelPendingUpdate();
    windowDelayer.stopTimer();

    // Going away ends the tasks as the cancel button does.
    cancelTasks();
}

void ThreadWithQuasiModalProgressWindow::Holder::addThreadToQueue (ThreadWithQuasiModalProgressWindow* t)
{
    queue.add (t);
    triggerAsyncUpdate();
}

void ThreadWithQuasiModalProgressWindow::Holder::taskFinished()
{
    // Only the first task in line has been started; the others wait their turn.
    if (auto* first = queue.getFirst())
        if (! first->isThreadRunning())
            queue.remove (0);

    triggerAsyncUpdate();
}

void ThreadWithQuasiModalProgressWindow::Holder::handleAsyncUpdate()
{
    if (auto* first = queue.getFirst())
    {
        if (! first->isThreadRunning())
        {
            first->startThread (juce::Thread::Priority::normal);
            windowDelayer.startTimer (windowDelayMs);
        }
    }
}

void ThreadWithQuasiModalProgressWindow::Holder::showNextWindow()
{
    auto* first = queue.getFirst();
    auto* window = first != nullptr ? first->getAlertWindow() : nullptr;
    auto* o = overlay.getComponent();

    if (window == nullptr || o == nullptr)
        return;

    const int total = juce::jmax (o->getTotalTasks(), queue.size());
    o->setTotalTasks (total);
    o->setProgress (total > 0 ? (double) o->getShownTasks() / (double) total : 0.0);
    o->setShownTasks (o->getShownTasks() + 1);

    if (auto* b = listenedButton.getComponent())
        b->removeListener (this);

    listenedButton = nullptr;

    for (auto* child : window->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            button->addListener (this);
            listenedButton = button;
            break;
        }
    }

    o->setDialog (window);
}

void ThreadWithQuasiModalProgressWindow::Holder::buttonClicked (juce::Button*)
{
    cancelTasks();
}

void ThreadWithQuasiModalProgressWindow::Holder::cancelTasks()
{
    for (const auto& l : listeners)
        if (auto* listener = l.get())
            listener->backgroundTasksCancelled();

    if (auto* o = overlay.getComponent())
    {
        o->setDialog (nullptr);
        o->setTotalTasks (0);
        o->setShownTasks (0);
        o->setProgress (0.0);
    }

    if (auto* b = listenedButton.getComponent())
        b->removeListener (this);

    listenedButton = nullptr;

    for (auto* t : queue)
        t->stopThread (1000);

    queue.clear();
}

void ThreadWithQuasiModalProgressWindow::Holder::addListener (Listener* l)
{
    for (const auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void ThreadWithQuasiModalProgressWindow::Holder::removeListener (Listener* l)
{
    for (int i = listeners.size(); --i >= 0;)
    {
        auto* existing = listeners.getReference (i).get();

        if (existing == nullptr || existing == l)
            listeners.remove (i);
    }
}

void ThreadWithQuasiModalProgressWindow::Holder::WindowDelayer::timerCallback()
{
    holder.showNextWindow();
    stopTimer();
}

} // namespace tovel
