#pragma once

#include "EventIdTable.h"
#include "LockHelpers.h"
#include "TovelEventBuffer.h"
#include "tools/PooledUIUpdater.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace tovel
{

class ControlledObject;
class ModulatorSynthChain;
class Processor;

/** The engine's root object: every engine service lives inside it and every engine object
    reaches it through ControlledObject. The plug-in processor derives from it and supplies the
    module tree's root through getMainSynthChain().

    Built and destroyed on the message thread.
*/
class MainController
{
public:
    class KillStateHandler;
    class LockFreeDispatcher;
    class ProcessorChangeHandler;
    class GlobalAsyncModuleHandler;

    MainController();
    virtual ~MainController();

    /** The module tree's root, "Master Chain"; null before the plug-in processor created it. */
    virtual ModulatorSynthChain* getMainSynthChain() = 0;
    virtual const ModulatorSynthChain* getMainSynthChain() const = 0;

    /** The root as a Processor (null when there is none). */
    Processor* getMainSynthChainProcessor();

    //==============================================================================
    /** [any thread] The mutex behind a typed engine lock; null for the message-thread type. */
    const LockHelpers::EngineMutex* getLockForType (LockHelpers::Type type) const noexcept;

    /** [any thread] The audio lock (typed lock 4), which the engine block holds while rendering. */
    const LockHelpers::EngineMutex& getLock() const noexcept { return audioLock; }

    /** [any thread] The iterator lock (typed lock 3). */
    const LockHelpers::EngineMutex& getIteratorLock() const noexcept { return iteratorLock; }

    //==============================================================================
    PooledUIUpdater* getGlobalUIUpdater() noexcept { return &pooledUpdater; }

    KillStateHandler& getKillStateHandler() noexcept { return *killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return *killStateHandler; }

    LockFreeDispatcher& getLockFreeDispatcher() noexcept { return *lockFreeDispatcher; }
    ProcessorChangeHandler& getProcessorChangeHandler() noexcept { return *processorChangeHandler; }
    GlobalAsyncModuleHandler& getGlobalAsyncModuleHandler() noexcept { return *asyncModuleHandler; }

    TovelEventBuffer& getMasterEventBuffer() noexcept { return masterEventBuffer; }
    EventIdTable& getEventIdTable() noexcept { return eventIdTable; }

    //==============================================================================
    /** True once the plug-in processor's destructor began tearing the engine down. */
    bool isShuttingDown() const noexcept { return shuttingDown.load(); }
    void setShuttingDown (bool isShuttingDownNow) noexcept { shuttingDown.store (isShuttingDownNow); }

    /** True while the start-up restore holds script compilation back. */
    bool isDeferringCompilation() const noexcept { return deferringCompilation; }
    void setDeferringCompilation (bool shouldDefer) noexcept { deferringCompilation = shouldDefer; }

    /** [any thread, wait-free] Ends all notes: the next engine block replaces its input by one
        AllNotesOff event. (Resetting the soft bypass states arrives with the sound generators.) */
    void allNotesOff (bool resetSoftBypass = false) noexcept;

    /** True while an all-notes-off waits for the next engine block. */
    bool isAllNotesOffPending() const noexcept { return pendingAllNotesOff.load(); }

    //==============================================================================
    /** [any thread, wait-free] Seconds of audio processed since construction; sound generators
        stamp voice starts and schedule their timers with it. */
    double getUptime() const noexcept { return uptime.load(); }

    /** [audio thread, wait-free] Advances the uptime by a rendered block's length in seconds.
        (The engine block will call it once it renders; tests drive it directly.) */
    void addToUptime (double seconds) noexcept { uptime.store (uptime.load() + seconds); }

    /** [any thread, wait-free] The current tempo; 120 when no positive tempo is known. */
    double getCurrentBpm() const noexcept
    {
        const auto bpm = currentBpm.load();
        return bpm > 0.0 ? bpm : 120.0;
    }

    /** The host's transport values ("isPlaying", "ppqPosition") that the root sound generator
        reads once per block. Reading a property allocates nothing. */
    juce::DynamicObject& getHostInfoObject() noexcept { return *hostInfo; }

    /** The most recently created controller of this process (null once it is destroyed). */
    static MainController* getMostRecentController() noexcept;

private:
    friend class ControlledObject;

    std::atomic<bool> shuttingDown { false };
    bool deferringCompilation = false;
    std::atomic<bool> pendingAllNotesOff { false };
    std::atomic<double> uptime { 0.0 };
    std::atomic<double> currentBpm { 120.0 };
    juce::DynamicObject::Ptr hostInfo { new juce::DynamicObject() };

    juce::Array<juce::WeakReference<ControlledObject>> registeredObjects;

    PooledUIUpdater pooledUpdater;

    LockHelpers::EngineMutex audioLock, iteratorLock;

    // Stand-ins for the script thread pool's and the sample manager's locks.
    LockHelpers::EngineMutex scriptLock, sampleLock;

    TovelEventBuffer masterEventBuffer;
    EventIdTable eventIdTable { masterEventBuffer };

    std::unique_ptr<LockFreeDispatcher> lockFreeDispatcher;
    std::unique_ptr<ProcessorChangeHandler> processorChangeHandler;
    std::unique_ptr<GlobalAsyncModuleHandler> asyncModuleHandler;
    std::unique_ptr<KillStateHandler> killStateHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainController)
    JUCE_DECLARE_NON_COPYABLE (MainController)
};

} // namespace tovel
