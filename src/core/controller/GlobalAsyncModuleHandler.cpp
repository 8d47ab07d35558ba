#include "core/controller/GlobalAsyncModuleHandler.h"

#include "core/processors/Processor.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"

namespace tovel
{

void MainController::GlobalAsyncModuleHandler::addAsync (Processor* p, const SafeFunctionCall::Function& f)
{
    auto& ksh = mc.getKillStateHandler();

    if (ksh.identifyCallingThread() == KillStateHandler::TargetThread::ScriptingThread)
    {
        f (p);
        addPendingUIJob (p, What::Add);
        return;
    }

    ksh.deferToThread (
        p, [this, f] (Processor* target) {
            const auto result = f (target);
            addPendingUIJob (target, What::Add);
            return result;
        },
        KillStateHandler::TargetThread::SampleLoadingThread);
}

void MainController::GlobalAsyncModuleHandler::removeAsync (Processor* p, const SafeFunctionCall::Function& f)
{
    if (! f)
    {
        addPendingUIJob (p, What::Delete);
        return;
    }

    if (mc.isShuttingDown())
    {
        f (p);
        addPendingUIJob (p, What::Delete);
        return;
    }

    mc.getKillStateHandler().deferToThread (
        p, [this, f] (Processor* target) {
            const auto result = f (target);
            addPendingUIJob (target, What::Delete);
            return result;
        },
        KillStateHandler::TargetThread::SampleLoadingThread);
}

void MainController::GlobalAsyncModuleHandler::addPendingUIJob (Processor* p, What what)
{
    if (p == nullptr)
        return;

    LockFreeDispatcher::Function job;

    if (what == What::Add)
    {
        job = [] (Dispatchable* d) {
            auto* added = static_cast<Processor*> (d);

            if (auto* parent = added->getParentProcessor (false))
                parent->sendRebuildMessage (true);

            return SafeFunctionCall::OK;
        };
    }
    else
    {
        p->setIsWaitingForDeletion();

        if (mc.isShuttingDown())
        {
            deleteNow (p);
            return;
        }

        {
            const juce::SpinLock::ScopedLockType sl (pendingLock);
            pendingDeletions.add (p);
        }

        job = [this] (Dispatchable* d) {
            auto* doomed = static_cast<Processor*> (d);
            forgetPending (doomed);
            deleteNow (doomed);
            return SafeFunctionCall::OK;
        };
    }

    if (mc.isShuttingDown())
        job (p);
    else
        mc.getLockFreeDispatcher().callOrQueue (p, job);
}

void MainController::GlobalAsyncModuleHandler::deleteNow (Processor* doomed)
{
    doomed->sendDeleteMessage();

    if (auto* parent = doomed->getParentProcessor (false))
        parent->sendRebuildMessage (true);

    delete doomed;
}

void MainController::GlobalAsyncModuleHandler::forgetPending (Processor* p)
{
    const juce::SpinLock::ScopedLockType sl (pendingLock);

    for (int i = pendingDeletions.size(); --i >= 0;)
    {
        auto* pending = pendingDeletions.getReference (i).get();

        if (pending == nullptr || pending == p)
            pendingDeletions.remove (i);
    }
}

void MainController::GlobalAsyncModuleHandler::deletePendingModules()
{
    juce::Array<juce::WeakReference<Processor>> doomed;

    {
        const juce::SpinLock::ScopedLockType sl (pendingLock);
        doomed.swapWith (pendingDeletions);
    }

    for (auto& p : doomed)
        if (auto* processor = p.get())
            deleteNow (processor);
}

} // namespace tovel
