#include "core/controller/GlobalAsyncModuleHandler.h"

#include "core/controller/CompilableScript.h"
#include "core/processors/Processor.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "core/threading/LockHelpers.h"

#include <optional>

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

        job = [] (Dispatchable* d) {
            auto* doomed = static_cast<Processor*> (d);
            doomed->sendDeleteMessage();

            if (auto* parent = doomed->getParentProcessor (false))
                parent->sendRebuildMessage (true);

            // A scripting job may be running on a script module's engine, and a script callback
            // on the audio thread may be using a handle on any module: both end first, and one
            // that waits for the lock finds the module gone. Sound generators are left out: their
            // destructors wait for the loading thread's job, which may itself want the lock.
            std::optional<LockHelpers::ScopedEngineLock> scriptLock;

            if (dynamic_cast<CompilableScript*> (doomed) != nullptr || dynamic_cast<ModulatorSynth*> (doomed) == nullptr)
                scriptLock.emplace (doomed->getMainController(), LockHelpers::Type::ScriptLock);

            delete doomed;
            return SafeFunctionCall::OK;
        };
    }

    if (mc.isShuttingDown())
        job (p);
    else
        mc.getLockFreeDispatcher().callOrQueue (p, job, what == What::Delete ? LockFreeDispatcher::Kind::deletion : LockFreeDispatcher::Kind::call);
}

} // namespace tovel
