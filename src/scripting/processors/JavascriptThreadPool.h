#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/EngineServices.h"
#include "core/processors/ControlledObject.h"
#include "core/threading/LockHelpers.h"

#include <juce_core/juce_core.h>

#include <deque>
#include <functional>

namespace tovel
{

class JavascriptProcessor;
class Processor;

/** The "Javascript Thread": compilations and deferred scripting work (type 0), high-priority
    callbacks such as onControl (type 1), low-priority callbacks (type 2) and deferred panel
    repaints. Each wake-up runs the queues in that order, then waits up to 500 ms. A task posted
    from an audio thread is dropped. Its lock is the engine's script lock (typed lock 1).

    The main controller's scripting service: installed (and started) by ScriptingSetup.
*/
class JavascriptThreadPool : public juce::Thread,
                             public ControlledObject,
                             public ScriptingService
{
public:
    enum class Task
    {
        Compilation = 0,
        HiPriorityCallbackExecution,
        LowPriorityCallbackExecution,
        DeferredPanelRepaintJob,
        numTaskTypes
    };

    static constexpr int highPriorityQueueSize = EngineCapacities::scriptHighPriorityQueueSize;
    static constexpr int lowPriorityQueueSize = EngineCapacities::scriptLowPriorityQueueSize;
    static constexpr int repaintQueueSize = EngineCapacities::scriptRepaintQueueSize;
    static constexpr int idleWaitMs = 500;

    using TaskFunction = std::function<juce::Result (JavascriptProcessor*)>;

    explicit JavascriptThreadPool (MainController* mc);
    ~JavascriptThreadPool() override;

    /** [non-audio thread] Queues a task for the processor (null allowed) and wakes the
        thread; a task posted from an audio thread is dropped. */
    void addJob (Task type, JavascriptProcessor* p, const TaskFunction& f);

    /** [message thread] Stops the thread (waiting at most 1000 ms) under the script lock and
        empties every queue without running what it holds. */
    void cancelAllJobs();

    /** The script lock. */
    const LockHelpers::EngineMutex& getLock() const noexcept;

    //==============================================================================
    void deferToScriptingThread (Processor* p, const SafeFunctionCall::Function& f) override;
    juce::Thread::ThreadID getScriptingThreadId() const override { return const_cast<JavascriptThreadPool*> (this)->getThreadId(); }
    Processor* findInterfaceScriptProcessor() override;
    bool isInterfaceScriptProcessor (const Processor* p) const noexcept override;

    /** Stops the thread and drops what is queued (cancelAllJobs). */
    void stopService() override { cancelAllJobs(); }

    int getNumPendingTasks() const;

    void run() override;

private:
    struct PendingTask
    {
        Task type = Task::Compilation;
        juce::WeakReference<Processor> processor;
        JavascriptProcessor* jp = nullptr;
        bool hadProcessor = false;
        TaskFunction f;
    };

    bool runNext (Task type);

    juce::CriticalSection queueLock;
    std::deque<PendingTask> queues[(int) Task::numTaskTypes];

    JUCE_DECLARE_NON_COPYABLE (JavascriptThreadPool)
};

} // namespace tovel
