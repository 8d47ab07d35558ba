#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/EngineServices.h"
#include "core/processors/ControlledObject.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/SuspendHelpers.h"
#include "scripting/api/ScriptingApiContent.h"

#include <juce_core/juce_core.h>

#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <functional>

namespace tovel
{

class JavascriptProcessor;
class Processor;

/** The "Javascript Thread": compilations (type 0), high-priority callbacks such as onControl
    (type 1), low-priority callbacks (type 2) and deferred panel repaints. Each wake-up runs all
    compilations, then all high-priority jobs, then all low-priority jobs, then the deferred
    repaints, and waits up to 500 ms. A job posted from an audio thread is dropped.

    Every job runs under the engine's script lock (typed lock 1), so no two jobs run at once,
    whichever thread runs them. A compilation job holds a suspend ticket from the moment it is
    queued until it has run: the audio fades out and stays quiet meanwhile.

    The main controller's scripting service: installed (and started) by ScriptingSetup.
*/
class JavascriptThreadPool : public juce::Thread,
                             public ControlledObject,
                             public ScriptingService
{
public:
    static constexpr int compilationQueueSize = EngineCapacities::scriptCompilationQueueSize;
    static constexpr int highPriorityQueueSize = EngineCapacities::scriptHighPriorityQueueSize;
    static constexpr int lowPriorityQueueSize = EngineCapacities::scriptLowPriorityQueueSize;
    static constexpr int repaintQueueSize = EngineCapacities::scriptRepaintQueueSize;
    static constexpr int idleWaitMs = 500;
    static constexpr int maxSuspendWaitMs = 1000;

    /** One job: its type, the processor it belongs to (weakly) and its body. */
    struct Task
    {
        enum Type
        {
            Compilation = 0,
            HiPriorityCallbackExecution = 1,
            LowPriorityCallbackExecution = 2
        };

        /** The body: given the job's processor, returns its result (ok or a failure text). */
        using Function = std::function<juce::Result (JavascriptProcessor*)>;

        Task() = default;
        Task (JavascriptThreadPool* pool, int type, Processor* p, Function f);

        /** [the thread that runs the job] "Processor deleted" when the processor is gone,
            "Aborted" when the pool stops, "invalid function" without a body; otherwise the body's
            result, run under the script lock (a thrown juce::Result or text becomes the result).
            A job posted without a processor runs with null. */
        juce::Result callWithResult();

        JavascriptProcessor* getProcessor() const;

        int type = Compilation;
        juce::WeakReference<Processor> processor;
        bool hadProcessor = false;
        Function f;

    private:
        JavascriptThreadPool* pool = nullptr;
    };

    explicit JavascriptThreadPool (MainController* mc);

    /** Stops the thread (waiting at most 1000 ms) and drops the queued jobs unrun; their tickets
        are released. */
    ~JavascriptThreadPool() override;

    /** [any thread] Runs, queues or drops a job, by the calling thread: an audio thread drops it;
        the loading thread queues a type-2 job and runs any other at once (a failure goes to the
        console); the scripting thread runs it at once, except a type-2 job posted while a job of
        another type runs, which is queued; any other thread queues it and wakes the pool while
        audio runs, else runs it at once. Other types are ignored. Queuing may allocate. */
    void postTask (int type, JavascriptProcessor* p, const Task::Function& f);

    /** [audio thread or any thread] Queues a repaint of the panel for the end of the next pass.
        Lock-free and allocation-free; a request beyond the queue's fixed size is dropped. */
    void addDeferredPaintJob (ScriptingApi::Content::ScriptPanel* panel);

    /** Held while a queued repaint runs, after the script lock: a module that goes takes it
        (never the script lock, which a long job may hold) to cut its panels off. */
    juce::CriticalSection& getDeferredPaintLock() noexcept { return deferredPaintLock; }

    /** [scripting thread] Runs every queued job of the type after those of higher priority
        (type 2 also runs the deferred repaints); returns the last job's result. */
    juce::Result drainQueue (int type);

    /** [message thread] Stops the thread (waiting at most 1000 ms) under the script lock and
        drops every queued job unrun. */
    void cancelAllJobs();

    /** True while a job's body runs; the type of the job that runs. Written by the thread that
        runs the job, under the script lock. */
    bool isBusy() const noexcept { return busy.load(); }
    int getCurrentTaskType() const noexcept { return currentType.load(); }

    /** The script lock. */
    const LockHelpers::EngineMutex& getLock() const noexcept;

    /** [any thread] Queued jobs and repaints (approximate while producers post). */
    int getNumPendingTasks() const;

    //==============================================================================
    void deferToScriptingThread (Processor* p, const SafeFunctionCall::Function& f) override;
    juce::Thread::ThreadID getScriptingThreadId() const override { return const_cast<JavascriptThreadPool*> (this)->getThreadId(); }
    Processor* findInterfaceScriptProcessor() override;
    bool isInterfaceScriptProcessor (const Processor* p) const noexcept override;
    bool isScriptProcessor (const Processor* p) const noexcept override;
    juce::ValueTree exportControlsForPreset (Processor* p) override;
    void restoreControlsFromPreset (Processor* p, const juce::ValueTree& content) override;

    /** Stops the thread and drops what is queued (cancelAllJobs). */
    void stopService() override { cancelAllJobs(); }

    void run() override;

private:
    using CompilationEntry = SuspendHelpers::Suspended<Task, SuspendHelpers::ScopedTicket>;
    using CallbackEntry = SuspendHelpers::Suspended<Task, SuspendHelpers::FreeTicket>;

    void post (int type, Processor* p, const Task::Function& f);
    void enqueue (Task&& t);
    void clearQueues();

    template <typename EntryType>
    juce::Result drainEntries (moodycamel::ConcurrentQueue<EntryType>& queue, bool waitForSuspension);

    moodycamel::ConcurrentQueue<CompilationEntry> compilationQueue { compilationQueueSize };
    moodycamel::ConcurrentQueue<CallbackEntry> highPriorityQueue { highPriorityQueueSize };
    moodycamel::ConcurrentQueue<CallbackEntry> lowPriorityQueue { lowPriorityQueueSize };
    moodycamel::ConcurrentQueue<juce::WeakReference<ScriptingApi::Content::ScriptPanel>> deferredPanels { repaintQueueSize };

    juce::CriticalSection deferredPaintLock;
    std::atomic<bool> busy { false };
    std::atomic<int> currentType { 0 };

    JUCE_DECLARE_NON_COPYABLE (JavascriptThreadPool)
};

} // namespace tovel
