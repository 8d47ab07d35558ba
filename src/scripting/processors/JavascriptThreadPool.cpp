/*
 * Takes script jobs from other threads and either runs them on the spot or queues them for the
 * scripting thread. The post method picks the route from the calling thread, and run wakes up to
 * empty the queues through drainQueue. Both routes end in Task::callWithResult, which takes the
 * script lock before it looks at the processor and marks the job in busy and currentType. On
 * shutdown the thread is stopped first and the queues are cleared afterwards. The remaining
 * methods find script processors and save or restore their controls for presets.
 */
#include "JavascriptThreadPool.h"

#include "core/controller/CodeHandler.h"
#include "core/processors/Processor.h"
#include "core/processors/ProcessorIterator.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/ThreadAssert.h"
#include "scripting/api/SuspensionWait.h"
#include "scripting/engine/TovelJavascriptEngine.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptProcessor.h"

namespace tovel
{

using ThreadKind = MainController::KillStateHandler::TargetThread;

namespace
{
/** Sets an atomic for a scope and puts the old value back (jobs run inside jobs). */
template <typename T>
struct ScopedAtomicSetter
{
    // The exchange stores the new value and fetches the old in one step. When a compilation (type
    // 0) posts a type 1 job on the scripting thread, currentType goes from 0 to 1 and back to 0 as
    // the inner job ends.
    ScopedAtomicSetter (std::atomic<T>& a, T newValue) : target (a), old (a.exchange (newValue)) {}
    ~ScopedAtomicSetter() { target.store (old); }

    std::atomic<T>& target;
    const T old;
};
} // namespace

//==============================================================================
JavascriptThreadPool::Task::Task (JavascriptThreadPool* owner, int t, Processor* p, Function body)
    : type (t), processor (p), hadProcessor (p != nullptr), f (std::move (body)), pool (owner)
{
}

// Null has two meanings here: the processor is gone or was never given, or it is not a script
// processor. The hadProcessor flag exists because a cleared weak reference looks the same as one
// that was never set.
JavascriptProcessor* JavascriptThreadPool::Task::getProcessor() const
{
    return dynamic_cast<JavascriptProcessor*> (processor.get());
}

juce::Result JavascriptThreadPool::Task::callWithResult()
{
    if (pool == nullptr)
        return juce::Result::fail (hadProcessor && processor.get() == nullptr ? "Processor deleted" : "invalid function");

    // A script module is deleted under the script lock (its engine must not go while a job
    // uses it), so whether it still exists is asked under the lock too.
    LockHelpers::ScopedEngineLock sl (pool->getMainController(), LockHelpers::Type::ScriptLock);

    if (hadProcessor && processor.get() == nullptr)
        return juce::Result::fail ("Processor deleted");

    // Asked after the lock is held, since the wait for it can be long and the pool may have been
    // told to stop meanwhile. This also applies to jobs that run on another thread.
    if (pool->threadShouldExit())
        return juce::Result::fail ("Aborted");

    if (! f)
        return juce::Result::fail ("invalid function");

    // Declared after the lock, so both values are put back before the lock is released, also when
    // the body throws.
    const ScopedAtomicSetter<bool> busyNow (pool->busy, true);
    const ScopedAtomicSetter<int> typeNow (pool->currentType, type);

    try
    {
        return f (getProcessor());
    }
    catch (juce::Result& r)
    {
        return r;
    }
    catch (juce::String& s)
    {
        return juce::Result::fail (s);
    }
}

//==============================================================================
JavascriptThreadPool::JavascriptThreadPool (MainController* mc) : juce::Thread ("Javascript Thread"), ControlledObject (mc) {}

JavascriptThreadPool::~JavascriptThreadPool()
{
    // The thread has to end before the queues and locks it uses are destroyed with the members.
    stopThread (maxSuspendWaitMs);
    clearQueues();
}

void JavascriptThreadPool::postTask (int type, JavascriptProcessor* p, const Task::Function& f)
{
    // A cast across to the Processor base. Null stays null, and the job then counts as one posted
    // without a processor.
    post (type, dynamic_cast<Processor*> (p), f);
}

void JavascriptThreadPool::post (int type, Processor* p, const Task::Function& f)
{
    if (! juce::isPositiveAndBelow (type, 3))
        return;

    auto& ksh = getMainController()->getKillStateHandler();

    switch (ksh.identifyCallingThread())
    {
        case ThreadKind::AudioThread:
            // Leaves before a Task is built, because copying the std::function may allocate.
            return;

        case ThreadKind::SampleLoadingThread:
        {
            Task t (this, type, p, f);

            if (type == Task::LowPriorityCallbackExecution)
            {
                // There is no notify here: the job waits until the pool's idle wait runs out, at
                // most 500 ms, or something else wakes it.
                enqueue (std::move (t));
                return;
            }

            const auto r = t.callWithResult();

            if (r.failed())
                getMainController()->getConsoleHandler().writeToConsole (r.getErrorMessage(), CodeHandler::WarningLevel::Error, p);

            return;
        }

        case ThreadKind::ScriptingThread:
        {
            Task t (this, type, p, f);

            // A low-priority job from a compilation or a control callback waits for the
            // low-priority queue of this pass instead of running inside the caller.
            if (type == Task::LowPriorityCallbackExecution && currentType.load() != Task::LowPriorityCallbackExecution)
                enqueue (std::move (t));
            else
                t.callWithResult();

            return;
        }

        case ThreadKind::MessageThread:
        default:
        {
            Task t (this, type, p, f);

            if (ksh.isAudioRunning())
            {
                // Queued before the wake-up. If notify came first, the thread could find the queue
                // empty and go back to waiting.
                enqueue (std::move (t));
                notify();
            }
            else
            {
                // Without running audio the job runs on the calling thread, so the caller waits
                // for the script lock and for the body.
                t.callWithResult();
            }

            return;
        }
    }
}

void JavascriptThreadPool::enqueue (Task&& t)
{
    auto* mc = getMainController();

    // enqueue (not try_enqueue): a full queue grows; a job is lost only if that fails.
    switch (t.type)
    {
        // The entry type decides about suspension: a compilation entry carries a ScopedTicket, the
        // callback entries a FreeTicket.
        case Task::Compilation: compilationQueue.enqueue (CompilationEntry (std::move (t), mc)); break;
        case Task::HiPriorityCallbackExecution: highPriorityQueue.enqueue (CallbackEntry (std::move (t), mc)); break;
        case Task::LowPriorityCallbackExecution: lowPriorityQueue.enqueue (CallbackEntry (std::move (t), mc)); break;
        default: break;
    }
}

void JavascriptThreadPool::addDeferredPaintJob (ScriptingApi::Content::ScriptPanel* panel)
{
    // Only into the room made up front: growing the queue would allocate on the audio thread,
    // and without end while the scripting thread is busy.
    if (panel != nullptr)
        deferredPanels.try_enqueue (panel->getWeakReference());
}

template <typename EntryType>
juce::Result JavascriptThreadPool::drainEntries (moodycamel::ConcurrentQueue<EntryType>& queue, bool waitForSuspension)
{
    // An empty queue returns ok. Each job overwrites the result, so a failure followed by a
    // success returns ok.
    auto result = juce::Result::ok();
    EntryType entry;

    // Runs until the queue is empty, which includes jobs added while earlier ones run.
    while (queue.try_dequeue (entry))
    {
        // The wait for the voices comes before callWithResult takes the script lock for this job.
        if (waitForSuspension)
            waitUntilVoicesKilled (*getMainController(), entry.item.getProcessor());

        result = entry.item.f ? entry.item.callWithResult() : juce::Result::fail ("Invalid function call");

        // Destroying the entry returns its ticket now, not when the next job replaces it.
        entry = EntryType();
    }

    return result;
}

juce::Result JavascriptThreadPool::drainQueue (int type)
{
    VELMORA_ASSERT_THREAD (getMainController(), Scripting);

    // Each type first drains the one above it, so type 2 runs compilations, then high-priority
    // jobs, then its own. The results of those inner calls are dropped; the caller gets the result
    // for the queue it asked for.
    switch (type)
    {
        case Task::Compilation:
            return drainEntries (compilationQueue, true);

        case Task::HiPriorityCallbackExecution:
            drainQueue (Task::Compilation);
            return drainEntries (highPriorityQueue, false);

        case Task::LowPriorityCallbackExecution:
        {
            drainQueue (Task::HiPriorityCallbackExecution);
            auto result = drainEntries (lowPriorityQueue, false);

            juce::WeakReference<ScriptingApi::Content::ScriptPanel> panel;

            while (deferredPanels.try_dequeue (panel))
            {
                // The script lock first, then the paint lock: the order every taker keeps.
                const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::ScriptLock);
                const juce::ScopedLock pl (deferredPaintLock);

                // Resolved once both locks are held, so a panel that went away during the wait is
                // skipped.
                if (auto* p = panel.get())
                {
                    // Sets busy but leaves currentType alone. Outside a job that is 0, so a type 2
                    // job posted by a paint routine is queued, and as the low-priority queue is
                    // already drained, it runs in the next pass.
                    const ScopedAtomicSetter<bool> busyNow (busy, true);
                    p->runPaintRoutine (false);
                }
            }

            return result;
        }

        default:
            return juce::Result::ok();
    }
}

void JavascriptThreadPool::run()
{
    // Waits first: the thread starts before the kill-state handler knows its id, and nothing
    // can be queued before the pool is installed.
    while (! threadShouldExit())
    {
        // A notify that arrives during a pass is remembered by the thread's event, so the next
        // wait returns at once and a job queued meanwhile is not held up for 500 ms.
        wait (idleWaitMs);

        // Stopping the thread also ends the wait, so the flag is asked again before any queue is
        // touched.
        if (! threadShouldExit())
            drainQueue (Task::LowPriorityCallbackExecution);
    }
}

void JavascriptThreadPool::deferToScriptingThread (Processor* p, const SafeFunctionCall::Function& f)
{
    SafeFunctionCall call (p, f);

    // Posted as a compilation, so when queued it gets the suspend ticket and runs ahead of the
    // callbacks. The lambda holds its own copy of the call and reports ok whatever the function
    // did.
    post (Task::Compilation, p, [call] (JavascriptProcessor*) {
        call.call();
        return juce::Result::ok();
    });
}

Processor* JavascriptThreadPool::findInterfaceScriptProcessor()
{
    ProcessorIterator<JavascriptMidiProcessor> iter (getMainController()->getMainSynthChainProcessor());

    // Returns the first front script in iteration order, or null when there is none.
    while (auto* p = iter.getNext())
        if (p->isFront())
            return p;

    return nullptr;
}

bool JavascriptThreadPool::isInterfaceScriptProcessor (const Processor* p) const noexcept
{
    auto* script = dynamic_cast<const JavascriptMidiProcessor*> (p);
    // The cast of a null pointer gives null, so a null processor returns false.
    return script != nullptr && script->isFront();
}

bool JavascriptThreadPool::isScriptProcessor (const Processor* p) const noexcept
{
    return dynamic_cast<const JavascriptProcessor*> (p) != nullptr;
}

juce::ValueTree JavascriptThreadPool::exportControlsForPreset (Processor* p)
{
    auto* script = dynamic_cast<ProcessorWithScriptingContent*> (p);

    // Returns an invalid tree for a processor that is not scripted or has no content yet.
    if (script == nullptr || script->getScriptingContent() == nullptr)
        return {};

    // A script module's save keeps to its last whole state while it compiles.
    auto* jp = dynamic_cast<JavascriptProcessor*> (p);
    auto content = jp != nullptr ? jp->exportContentForSave() : script->getScriptingContent()->exportAsValueTree();
    content.setProperty ("Processor", p->getId(), nullptr);
    return content;
}

void JavascriptThreadPool::restoreControlsFromPreset (Processor* p, const juce::ValueTree& content)
{
    // Does nothing when the processor has no script content.
    if (auto* script = dynamic_cast<ProcessorWithScriptingContent*> (p))
        if (auto* c = script->getScriptingContent())
            c->restoreControlsFromPresetTree (content);
}

const LockHelpers::EngineMutex& JavascriptThreadPool::getLock() const noexcept
{
    return *getMainController()->getLockForType (LockHelpers::Type::ScriptLock);
}

void JavascriptThreadPool::cancelAllJobs()
{
    {
        // Waiting for the lock lets a job body that is already running finish before the thread is
        // told to stop.
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::ScriptLock);
        stopThread (maxSuspendWaitMs);
    }

    clearQueues();
}

void JavascriptThreadPool::clearQueues()
{
    CompilationEntry c;
    CallbackEntry e;
    juce::WeakReference<ScriptingApi::Content::ScriptPanel> panel;

    // The entry is replaced after each dequeue so that its suspend ticket is released at once.
    while (compilationQueue.try_dequeue (c))
        c = CompilationEntry();

    // The second queue is asked only when the first is empty, so one loop clears both, high
    // priority first.
    while (highPriorityQueue.try_dequeue (e) || lowPriorityQueue.try_dequeue (e))
    {
    }

    while (deferredPanels.try_dequeue (panel))
    {
    }
}

int JavascriptThreadPool::getNumPendingTasks() const
{
    // A job that is running has already left its queue and is not counted.
    return (int) (compilationQueue.size_approx() + highPriorityQueue.size_approx() + lowPriorityQueue.size_approx() + deferredPanels.size_approx());
}

} // namespace tovel
