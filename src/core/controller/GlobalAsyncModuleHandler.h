#pragma once

#include "core/controller/MainController.h"
#include "core/threading/SafeFunctionCall.h"

namespace tovel
{

/** Adds and removes modules asynchronously: the structural change runs under the kill-state
    hand-over, the user-interface part (delete listeners, the parent's rebuild, the deletion)
    through the lock-free dispatcher on the message thread. */
class MainController::GlobalAsyncModuleHandler
{
public:
    enum class What
    {
        Delete = 0,
        Add
    };

    explicit GlobalAsyncModuleHandler (MainController& mc) : mc (mc) {}

    /** [any thread] Runs f (which inserts p) at once on the scripting thread, elsewhere under the
        kill-state hand-over on the sample-loading thread; then tells the UI. */
    void addAsync (Processor* p, const SafeFunctionCall::Function& f);

    /** [any thread] Runs f (which takes p out of its chain; may be empty) under the kill-state
        hand-over, then tells the delete listeners and deletes p on the message thread. */
    void removeAsync (Processor* p, const SafeFunctionCall::Function& f);

    /** [any thread] The UI part of an addition (the parent's rebuild) or deletion. */
    void addPendingUIJob (Processor* p, What what);

    /** [message thread, at shut-down] Deletes the modules whose deletion still waits in the
        dispatcher's queue: the queue is dropped without calling its jobs, and nothing else owns
        a module taken out of its chain. */
    void deletePendingModules();

private:
    static void deleteNow (Processor* doomed);

    /** [message thread] Forgets p and the entries of modules already gone. */
    void forgetPending (Processor* p);

    MainController& mc;

    // The modules taken out and queued for deletion, until their job deletes them.
    juce::SpinLock pendingLock;
    juce::Array<juce::WeakReference<Processor>> pendingDeletions;

    JUCE_DECLARE_NON_COPYABLE (GlobalAsyncModuleHandler)
};

} // namespace tovel
