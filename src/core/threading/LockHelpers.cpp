/*
 * Gives the engine's locks an owner and a fixed order. EngineMutex records which thread holds it,
 * so a ScopedEngineLock can tell whether its thread already has the lock or holds one that must
 * come later. A request out of order could deadlock, so it is counted and refused; that scope then
 * runs without the lock and releases nothing.
 */
#include "core/threading/LockHelpers.h"

#include "core/controller/MainController.h"
#include "core/threading/KillStateHandler.h"

namespace tovel
{

namespace
{
std::atomic<int> numRefusedRequests { 0 };
}

void LockHelpers::EngineMutex::enter() const noexcept
{
    mutex.enter();

    // Only the outermost entry records the owner. After two entries the depth is 2, and the first
    // exit leaves 1 and keeps the owner.
    if (depth++ == 0)
        owner.store (juce::Thread::getCurrentThreadId());
}

bool LockHelpers::EngineMutex::tryEnter() const noexcept
{
    if (! mutex.tryEnter())
        return false;

    if (depth++ == 0)
        owner.store (juce::Thread::getCurrentThreadId());

    return true;
}

void LockHelpers::EngineMutex::exit() const noexcept
{
    jassert (isHeldByCurrentThread()); // released by a thread that does not hold it

    // The owner is cleared while the mutex is still held; done later, it could erase the id that
    // the next holder has just stored.
    if (--depth == 0)
        owner.store (nullptr);

    mutex.exit();
}

bool LockHelpers::EngineMutex::isHeldByCurrentThread() const noexcept
{
    return owner.load() == juce::Thread::getCurrentThreadId();
}

const LockHelpers::EngineMutex& LockHelpers::getSpareMutex()
{
    static EngineMutex spare;
    return spare;
}

int LockHelpers::getNumRefusedRequests() noexcept
{
    return numRefusedRequests.load();
}

const char* LockHelpers::getTypeName (Type type) noexcept
{
    switch (type)
    {
        case Type::MessageThread: return "message thread lock";
        case Type::ScriptLock: return "script lock";
        case Type::SampleLock: return "sample lock";
        case Type::IteratorLock: return "iterator lock";
        case Type::AudioLock: return "audio lock";
        default: return "spare lock";
    }
}

bool LockHelpers::isLockedBySameThread (const MainController* mc, Type type) noexcept
{
    if (mc == nullptr)
        return false;

    if (auto* m = mc->getLockForType (type))
        return m->isHeldByCurrentThread();

    return false;
}

//==============================================================================
LockHelpers::ScopedEngineLock::ScopedEngineLock (MainController* m, Type t) : mc (m), type (t)
{
    // The message-thread type is a check only: it never takes a mutex.
    if (mc == nullptr || type == Type::MessageThread || isLockedBySameThread (mc, type))
        return;

    try
    {
        check();
    }
    catch (const BadLockException& e)
    {
        ++numRefusedRequests;

        // Refusing keeps the engine alive; the caller still has an ordering bug to fix.
        jassertfalse;

        // Building the message can allocate, so an audio thread skips the log line.
        if (mc->getKillStateHandler().identifyCallingThread() != MainController::KillStateHandler::TargetThread::AudioThread)
            juce::Logger::writeToLog (juce::String ("Engine lock refused (out of order): ") + getTypeName (e.type));

        return;
    }

    mutex = mc->getLockForType (type);

    if (mutex != nullptr)
    {
        mutex->enter();
        mc->getKillStateHandler().setLockOwner (type, mc->getKillStateHandler().identifyCallingThread());
        holds = true;
    }
}

LockHelpers::ScopedEngineLock::~ScopedEngineLock()
{
    // A nested scope returned early with holds still false, so the release is left to the outer
    // scope that entered the mutex.
    if (holds)
    {
        mc->getKillStateHandler().setLockOwner (type, MainController::KillStateHandler::noOwner);
        mutex->exit();
    }
}

void LockHelpers::ScopedEngineLock::check() const
{
    const int t = (int) type;

    if (t < (int) Type::numLockTypes)
    {
        // Locks are taken in rising enum order: holding a type refuses every type of a lower
        // value.
        for (int higher = t + 1; higher < (int) Type::numLockTypes; ++higher)
            if (isLockedBySameThread (mc, (Type) higher))
                throw BadLockException { type };

        // The sample lock rules out the iterator lock regardless of their enum order.
        if (type == Type::IteratorLock && isLockedBySameThread (mc, Type::SampleLock))
            throw BadLockException { type };
    }
}

} // namespace tovel
