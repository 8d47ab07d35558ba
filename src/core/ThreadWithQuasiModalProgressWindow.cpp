#include "ThreadWithQuasiModalProgressWindow.h"

namespace tovel
{

ThreadWithQuasiModalProgressWindow::Holder::~Holder()
{
    cancelPendingUpdate();

    for (auto* t : queue)
        t->stopThread (1000);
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
        if (! first->isThreadRunning())
            first->startThread (juce::Thread::Priority::normal);
}

} // namespace tovel
