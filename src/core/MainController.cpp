/*
 * Builds the engine services, tears them down in a fixed order and tracks the newest controller in
 * a process-wide atomic pointer. Construction publishes that pointer last, once the four services
 * exist. Destruction withdraws it first, then tells registered objects, then frees the services.
 */
#include "MainController.h"

#include "GlobalAsyncModuleHandler.h"
#include "KillStateHandler.h"
#include "LockFreeDispatcher.h"
#include "ModulatorSynthChain.h"
#include "ProcessorChangeHandler.h"

namespace tovel
{

namespace
{
std::atomic<MainController*> mostRecentController { nullptr };
}

MainController::MainController()
{
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (*this);
    asyncModuleHandler = std::make_unique<GlobalAsyncModuleHandler> (*this);
    killStateHandler = std::make_unique<KillStateHandler> (*this);

    mostRecentController.store (this);
}

MainController::~MainController()
{
    // Clears the pointer only if it still names this controller, so destroying an older instance
    // leaves a newer one published. A failed exchange overwrites its first argument, hence the
    // local variable.
    auto expected = this;
    mostRecentController.compare_exchange_strong (expected, nullptr);

    // Objects hear of the shutdown while all four services still exist; weak references that have
    // gone null are skipped.
    for (int i = 0; i < registeredObjects.size(); ++i)
        if (auto* o = registeredObjects.getReference (i).get())
            o->onControllerShutdown();

    registeredObjects.clear();

    // Reverse of the construction order.
    killStateHandler.reset();
    asyncModuleHandler.reset();
    processorChangeHandler.reset();
    lockFreeDispatcher.reset();
}

MainController* MainController::getMostRecentController() noexcept
{
    return mostRecentController.load();
}

void MainController::allNotesOff (bool resetSoftBypass) noexcept
{
    juce::ignoreUnused (resetSoftBypass);
    pendingAllNotesOff.store (true);
}

Processor* MainController::getMainSynthChainProcessor()
{
    return getMainSynthChain();
}

const LockHelpers::EngineMutex* MainController::getLockForType (LockHelpers::Type type) const noexcept
{
    switch (type)
    {
        case LockHelpers::Type::MessageThread: return nullptr;
        case LockHelpers::Type::ScriptLock: return &scriptLock;
        case LockHelpers::Type::SampleLock: return &sampleLock;
        case LockHelpers::Type::IteratorLock: return &iteratorLock;
        case LockHelpers::Type::AudioLock: return &audioLock;
        // Unlisted types get the spare mutex, so null always means the message thread.
        default: return &LockHelpers::getSpareMutex();
    }
}

} // namespace tovel
