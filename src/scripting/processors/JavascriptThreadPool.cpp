#include "JavascriptThreadPool.h"

#include "core/controller/JavascriptProcessor.h"
#include "core/processors/Processor.h"
#include "core/processors/ProcessorIterator.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/SuspendHelpers.h"
#include "core/threading/ThreadAssert.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace tovel
{

namespace
{
int capacityFor (JavascriptThreadPool::Task type)
{
    switch (type)
    {
        case JavascriptThreadPool::Task::HiPriorityCallbackExecution: return JavascriptThreadPool::highPriorityQueueSize;
        case JavascriptThreadPool::Task::LowPriorityCallbackExecution: return JavascriptThreadPool::lowPriorityQueueSize;
        case JavascriptThreadPool::Task::DeferredPanelRepaintJob: return JavascriptThreadPool::repaintQueueSize;
        default: return JavascriptThreadPool::lowPriorityQueueSize;
    }
}
} // namespace

JavascriptThreadPool::JavascriptThreadPool (MainController* mc) : juce::Thread ("Javascript Thread"), ControlledObject (mc) {}

JavascriptThreadPool::~JavascriptThreadPool()
{
    cancelAllJobs();
}

void JavascriptThreadPool::addJob (Task type, JavascriptProcessor* p, const TaskFunction& f)
{
    if (getMainController()->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread)
        return;

    PendingTask t;
    t.type = type;
    t.jp = p;
    t.f = f;

    if (auto* asProcessor = dynamic_cast<Processor*> (p))
    {
        t.processor = asProcessor;
        t.hadProcessor = true;
    }

    {
        const juce::ScopedLock sl (queueLock);
        auto& q = queues[(int) type];

        if ((int) q.size() >= capacityFor (type))
            return;

        q.push_back (std::move (t));
    }

    notify();
}

void JavascriptThreadPool::deferToScriptingThread (Processor* p, const SafeFunctionCall::Function& f)
{
    // A compilation job: its ticket keeps the engine suspended from now until the call ran.
    auto call = std::make_shared<SafeFunctionCall> (p, f);
    auto ticket = std::make_shared<SuspendHelpers::ScopedTicket> (getMainController());
    auto* handler = &getMainController()->getKillStateHandler();

    addJob (Task::Compilation, dynamic_cast<JavascriptProcessor*> (p), [call, ticket, handler] (JavascriptProcessor*) {
        handler->waitUntilSuspended();
        call->call();
        ticket->release();
        return juce::Result::ok();
    });
}

Processor* JavascriptThreadPool::findInterfaceScriptProcessor()
{
    ProcessorIterator<JavascriptMidiProcessor> iter (getMainController()->getMainSynthChainProcessor());

    while (auto* p = iter.getNext())
        if (p->isFront())
            return p;

    return nullptr;
}

bool JavascriptThreadPool::isInterfaceScriptProcessor (const Processor* p) const noexcept
{
    auto* script = dynamic_cast<const JavascriptMidiProcessor*> (p);
    return script != nullptr && script->isFront();
}

const LockHelpers::EngineMutex& JavascriptThreadPool::getLock() const noexcept
{
    return *getMainController()->getLockForType (LockHelpers::Type::ScriptLock);
}

void JavascriptThreadPool::cancelAllJobs()
{
    {
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::ScriptLock);
        stopThread (1000);
    }

    const juce::ScopedLock sl (queueLock);

    for (auto& q : queues)
        q.clear();
}

int JavascriptThreadPool::getNumPendingTasks() const
{
    const juce::ScopedLock sl (queueLock);
    int n = 0;

    for (auto& q : queues)
        n += (int) q.size();

    return n;
}

bool JavascriptThreadPool::runNext (Task type)
{
    PendingTask t;

    {
        const juce::ScopedLock sl (queueLock);
        auto& q = queues[(int) type];

        if (q.empty())
            return false;

        t = std::move (q.front());
        q.pop_front();
    }

    // A task whose processor was deleted in the meantime is dropped.
    if (t.hadProcessor && t.processor.get() == nullptr)
        return true;

    if (t.f)
    {
        VELMORA_ASSERT_THREAD (getMainController(), Scripting);
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::ScriptLock);
        t.f (t.jp);
    }

    return true;
}

void JavascriptThreadPool::run()
{
    while (! threadShouldExit())
    {
        for (int type = 0; type < (int) Task::numTaskTypes && ! threadShouldExit(); ++type)
            while (! threadShouldExit() && runNext ((Task) type))
            {
            }

        wait (idleWaitMs);
    }
}

} // namespace tovel
