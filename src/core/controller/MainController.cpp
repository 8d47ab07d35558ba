/*
 * Builds the engine's services, hands them out by type and takes them down in a fixed order. The
 * constructor creates the core handlers first and starts the loading thread and the timer last;
 * outer layers then add services, which one vector owns and plain pointers reach. Requests from
 * other threads travel as atomics, such as the pending all-notes-off flag, or as jobs deferred to
 * the loading thread. Changes to the tempo listeners take the audio lock, because the audio thread
 * walks them. Tear-down notifies registered objects, stops threads, destroys services, then drops
 * the handlers.
 */
#include "core/controller/MainController.h"

#include "core/controller/CodeHandler.h"
#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/controller/HostBlockRenderer.h"
#include "core/controller/MacroManager.h"
#include "core/controller/ProcessorChangeHandler.h"
#include "core/controller/SampleManager.h"
#include "core/controller/TempoListener.h"
#include "core/controller/UserPresetHandler.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/effects/MasterEffectProcessor.h"
#include "core/events/CustomKeyboardState.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "core/threading/ThreadPriorities.h"
#include "tools/IdentifierTables.h"

#include <juce_dsp/juce_dsp.h>

namespace tovel
{

namespace
{
std::atomic<MainController*> mostRecentController { nullptr };

// How many suppressors are alive on this thread; constant-initialised, so the audio thread's
// first use allocates nothing.
thread_local int hostNotificationSuppressors = 0;
} // namespace

MainController::ScopedHostNotificationSuppressor::ScopedHostNotificationSuppressor() noexcept
{
    // A count instead of a flag lets scopes nest: two live suppressors make 2, the end of the
    // inner one leaves 1, and reports resume at 0 when the outer one ends. Because the count is
    // per thread, a suppressor must be destroyed on the thread that created it.
    ++hostNotificationSuppressors;
}

MainController::ScopedHostNotificationSuppressor::~ScopedHostNotificationSuppressor() noexcept
{
    --hostNotificationSuppressors;
}

bool MainController::shouldSendHostNotifications() const noexcept
{
    return hostNotificationSuppressors == 0;
}

MainController::MainController()
{
    // Each service receives the controller while the members created further down are still null,
    // and the getters dereference without a check. A service's constructor may therefore only call
    // on services created above it.
    hostBlockRenderer = std::make_unique<HostBlockRenderer> (*this);
    codeHandler = std::make_unique<CodeHandler> (this);
    lockFreeDispatcher = std::make_unique<LockFreeDispatcher> (*this);
    userPresetHandler = std::make_unique<UserPresetHandler> (*this);
    processorChangeHandler = std::make_unique<ProcessorChangeHandler> (*this);
    asyncModuleHandler = std::make_unique<GlobalAsyncModuleHandler> (*this);
    keyboardState = std::make_unique<CustomKeyboardState>();
    keyboardState->setPooledUpdater (&pooledUpdater); // key colours a script sets on the audio thread
    sampleManager = std::make_unique<SampleManager> (*this);
    macroManager = std::make_unique<MacroManager>();
    killStateHandler = std::make_unique<KillStateHandler> (*this);
    debugLogger = std::make_unique<DebugLogger> (this);

    // The loading thread starts after the handlers above exist, so a job running on it can reach
    // them.
    sampleManager->getGlobalSampleThreadPool()->startThread (toThreadPriority (sampleLoadingThreadPriority));

    // The handler tells the engine threads apart by id: capture the loading thread's once it runs
    // (the scripting thread's comes with the scripting service).
    killStateHandler->setSampleLoadingThreadId (sampleManager->getGlobalSampleThreadPool()->getThreadId());

    // The engine block updates these every block; adding them now keeps that allocation-free.
    hostInfo->setProperty (HostTransportIds::isPlaying, false);
    hostInfo->setProperty (HostTransportIds::ppqPosition, 0.0);

    // A later controller overwrites this pointer, so with several instances in one process it
    // names the newest.
    mostRecentController.store (this);
    startTimer (500);
}

juce::ApplicationCommandManager* MainController::getCommandManager()
{
    if (commandManager == nullptr)
        commandManager = std::make_unique<juce::ApplicationCommandManager>();

    return commandManager.get();
}

MainController::~MainController()
{
    // The timer callback dereferences the kill state handler, which is reset further down, so the
    // ticks have to end first.
    stopTimer();

    auto expected = this;
    // Clears the pointer only while it still names this controller. If A was created before B,
    // destroying A leaves B registered; destroying B first stores null even though A still lives.
    mostRecentController.compare_exchange_strong (expected, nullptr);

    // The derived engine is gone: a module deleted from here on must not ask it for its tree.
    setShuttingDown (true);

    notifyShutdownToRegisteredObjects();
    stopEngineThreads();

    customTypefaces.clear();
    // The services go after their threads have stopped but before the core handlers below, which a
    // service's destructor can then still reach.
    destroyServices();
    sampleManager.reset();

    tempoListeners.clear();
    debugLogger.reset();
    commandManager.reset();
    killStateHandler.reset();
    macroManager.reset();
    keyboardState.reset();
    asyncModuleHandler.reset();
    processorChangeHandler.reset();
    userPresetHandler.reset();
    lockFreeDispatcher.reset();
    codeHandler.reset();
    hostBlockRenderer.reset();
}

EngineService::~EngineService() = default;

void MainController::addService (std::unique_ptr<EngineService> service)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());

    // The interface checks are independent rather than an else chain, so one service may implement
    // several interfaces. The plain pointers stay valid while the vector grows, since only the
    // owning unique_ptr moves and not the service itself. A second service with the same interface
    // takes over the handle, but both stay owned.
    if (auto* s = dynamic_cast<ScriptingService*> (service.get()))
    {
        scriptingService = s;
        // The thread id is read once, at installation, so the service must already know its
        // scripting thread by then.
        killStateHandler->setScriptingThreadId (s->getScriptingThreadId());
    }

    if (auto* a = dynamic_cast<MidiAutomationService*> (service.get()))
        midiAutomationService = a;

    if (auto* i = dynamic_cast<InterfaceService*> (service.get()))
        interfaceService = i;

    if (auto* e = dynamic_cast<ExpansionService*> (service.get()))
        expansionService = e;

    if (auto* d = dynamic_cast<DocumentationService*> (service.get()))
        documentationService = d;

    services.push_back (std::move (service));
}

void MainController::destroyServices()
{
    // These are nulled before any service is destroyed, so that calls such as getMainLookAndFeel
    // or findInterfaceScriptProcessor, made from a service's destructor, take their null branch.
    scriptingService = nullptr;
    midiAutomationService = nullptr;
    interfaceService = nullptr;
    expansionService = nullptr;

    // Popping from the back gives the reverse order of installation; clearing the vector in one
    // call would not promise any order.
    while (! services.empty())
        services.pop_back();

    // These stay set during the loop, because a service being destroyed may still use one that was
    // installed earlier and therefore goes later.
    javascriptThreadPool = nullptr;
    expansionHandler = nullptr;
    midiAutomationHandler = nullptr;
    frontendHandler = nullptr;
}

void MainController::notifyShutdownToRegisteredObjects()
{
    // The entries are weak references, so an object deleted since it registered reads as null and
    // is skipped. The size is read again on each pass, so an object appended by a callback is
    // notified too.
    for (int i = 0; i < registeredObjects.size(); ++i)
        if (auto* o = registeredObjects.getReference (i).get())
            o->onControllerShutdown();

    // With the registry empty, the destructor's later call does not notify the same objects a
    // second time.
    registeredObjects.clear();
}

void MainController::stopEngineThreads()
{
    // The newest service stops first, as it may depend on older ones. This runs from the plug-in
    // processor and again from the destructor, so stopService has to tolerate a repeated call.
    for (auto it = services.rbegin(); it != services.rend(); ++it)
        (*it)->stopService();

    if (sampleManager != nullptr)
        sampleManager->cancelAllJobs();

    // No engine thread queues anything now; deletions left for the message thread run while the
    // services they may reach still exist, the other jobs are dropped.
    if (lockFreeDispatcher != nullptr)
        lockFreeDispatcher->clearQueue();
}

void MainController::timerCallback()
{
    killStateHandler->rememberMessageThread();
    // Control changes made between two ticks, at most about 500 ms, undo as one step. The new
    // transaction only takes shape with the next action, so idle ticks leave no empty steps in the
    // history.
    controlUndoManager.beginNewTransaction();

    // With no editor open the plug-in puts the pooled updater to sleep, yet engine work the
    // audio thread hands on (a learned monophonic switch, a macro reconnection) rides that road
    // too: deliver it at this slower pace meanwhile.
    if (pooledUpdater.isSuspended())
        pooledUpdater.timerCallback();
}

void MainController::noteMainLockRequest() const noexcept
{
    // The logger is created last in the constructor, so a lock request made during construction
    // finds it null.
    if (debugLogger != nullptr && debugLogger->isLogging() && juce::MessageManager::existsAndIsCurrentThread())
        debugLogger->storeLockStackIfFree (audioLock);
}

MainController* MainController::getMostRecentController() noexcept
{
    return mostRecentController.load();
}

void MainController::allNotesOff (bool resetSoftBypass) noexcept
{
    if (! resetSoftBypass)
    {
        // Only a flag is set here, which is why this path is wait-free; the notes end when the
        // next engine block picks it up.
        pendingAllNotesOff.store (true);
        return;
    }

    // Soft bypass states follow the real bypass flags again, on the loading thread while the
    // engine is quiet; then the notes end.
    killStateHandler->deferToThread (
        getMainSynthChainProcessor(), [this] (Processor*) {
            ProcessorIterator<ModulatorSynth> iter (getMainSynthChainProcessor());

            while (auto* synth = iter.getNext())
            {
                // The soft bypass is derived from the real flag: a bypassed synth ends up
                // soft-bypassed, an active one does not.
                synth->setSoftBypass (synth->isBypassed(), false);

                if (auto* fx = synth->getEffectChain())
                    for (int i = 0; i < fx->getHandler()->getNumProcessors(); ++i)
                        if (auto* master = dynamic_cast<MasterEffectProcessor*> (fx->getHandler()->getProcessor (i)))
                            master->updateSoftBypass();
            }

            // Requested from inside the job, after the bypass states are in place. The false
            // argument takes the flag-only path, so no second job is scheduled.
            allNotesOff (false);
            return SafeFunctionCall::OK;
        },
        KillStateHandler::TargetThread::SampleLoadingThread);
}

//==============================================================================
void MainController::addTempoListener (TempoListener* l)
{
    if (l == nullptr)
        return;

    {
        // updateTempo walks this array without locking it itself, so additions and removals hold
        // the audio lock, which the engine block holds while rendering.
        LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::AudioLock);

        bool found = false;

        for (auto& r : tempoListeners)
            found = found || r.get() == l;

        // A listener stored twice would be called twice for each tempo change.
        if (! found)
            tempoListeners.add (l);
    }

    // Called after the lock is released, so the listener's own work does not hold up the audio
    // thread. A listener that was already registered gets this call as well.
    l->tempoChanged (getCurrentBpm());
}

void MainController::removeTempoListener (TempoListener* l)
{
    LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::AudioLock);

    // Walking backwards keeps the remaining indices valid when a removal shifts the later entries
    // down.
    for (int i = tempoListeners.size(); --i >= 0;)
        if (tempoListeners.getReference (i).get() == l)
            tempoListeners.remove (i);
}

void MainController::updateTempo (double newTempo)
{
    if (currentBpm.load() == newTempo)
        return;

    // Stored before the listeners are told, so one that asks the controller for the tempo during
    // its callback does not read the old value.
    currentBpm.store (newTempo);

    for (auto& r : tempoListeners)
        if (auto* l = r.get())
            l->tempoChanged (newTempo);
}

//==============================================================================
void MainController::addCustomFont (const juce::String& fontId, juce::Typeface::Ptr typeface)
{
    if (typeface != nullptr)
        customTypefaces.add ({ fontId, typeface });
}

void MainController::getCustomFontNames (juce::StringArray& names) const
{
    for (const auto& f : customTypefaces)
        names.add (f.id.isNotEmpty() ? f.id : f.typeface->getName());
}

juce::Typeface::Ptr MainController::findCustomTypeface (const juce::String& name) const
{
    for (const auto& f : customTypefaces)
    {
        // The same naming rule as in getCustomFontNames, so a name from that list can be looked up
        // here. When two entries share a name, the one added first wins.
        const auto entryName = f.id.isNotEmpty() ? f.id : f.typeface->getName();

        if (entryName == name)
            return f.typeface;
    }

    return nullptr;
}

juce::Font MainController::getFontFromString (const juce::String& name, float height) const
{
    // The global font keeps its own height; the height argument has no effect here.
    if (name == "Default")
        return globalFont;

    // Full identifiers are tried before any suffix is cut off, so a font registered as "Foo Bold"
    // is used as it is, without added emboldening.
    for (const auto& f : customTypefaces)
        if (f.id.isNotEmpty() && f.id == name)
            return juce::Font (f.typeface).withHeight (height);

    // The suffixes become style flags and the rest is the family: "Foo Bold Italic" gives bold,
    // italic and the family "Foo".
    const bool bold = name.contains (" Bold");
    const bool italic = name.contains (" Italic");
    const auto family = name.replace (" Bold", "").replace (" Italic", "");

    juce::Font font;

    if (auto tf = findCustomTypeface (family))
        font = juce::Font (tf).withHeight (height);
    else
        font = juce::Font (family, height, juce::Font::plain);

    if (bold)
        font = font.boldened();

    if (italic)
        font = font.italicised();

    return font;
}

juce::LookAndFeel* MainController::getMainLookAndFeel() noexcept
{
    return interfaceService != nullptr ? interfaceService->getMainLookAndFeel() : nullptr;
}

void MainController::setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* obj)
{
    setScriptLookAndFeelObject (obj);

    if (interfaceService != nullptr)
        interfaceService->setCurrentScriptLookAndFeel (obj);
}

void MainController::clearPreset()
{
    auto* chain = getMainSynthChain();

    if (chain == nullptr)
        return;

    // Nothing may sound from a module on its way out.
    allNotesOff();

    {
        // allNotesOff above only leaves a request for the next engine block, which may not come
        // before the modules go, so the voices are also reset directly here.
        LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::AudioLock);
        chain->resetAllVoices();
    }

    if (midiAutomationService != nullptr)
        midiAutomationService->resetMPEData();

    // Undo steps may refer to modules that are about to be removed, so both histories are emptied
    // beforehand.
    getScriptComponentEditUndoManager().clearUndoHistory();
    controlUndoManager.clearUndoHistory();

    // The sound generators, then the MIDI, gain and effect chains (the root's pitch chain is
    // disabled and holds nothing). An internal chain is off air while its modules leave and on
    // air again afterwards, so whatever is loaded next renders through it.
    chain->getHandler()->clearAsync (nullptr);

    for (auto* internal : std::initializer_list<Processor*> { chain->getMidiProcessorChain(), chain->getGainChain(), chain->getEffectChain() })
    {
        auto* asChain = dynamic_cast<Chain*> (internal);

        if (asChain == nullptr || asChain->getHandler() == nullptr)
            continue;

        // Read before clearing, because clearing takes the chain off air; a chain that was not
        // live beforehand is not switched on afterwards.
        const bool wasLive = internal->isLive();
        asChain->getHandler()->clearAsync (internal);

        if (wasLive)
        {
            // The iterator lock comes before the audio lock, following the numbering of the typed
            // locks (3, then 4).
            LockHelpers::ScopedEngineLock iteratorLock (this, LockHelpers::Type::IteratorLock);
            LockHelpers::ScopedEngineLock audioLock (this, LockHelpers::Type::AudioLock);
            internal->setLive (true);
        }
    }

    chain->getMatrix().resetToDefault();
    chain->getMatrix().setNumSourceChannels (2);

    chain->setIconColour (juce::Colours::transparentBlack);
    processorChangeHandler->sendProcessorChangeMessage (chain, ProcessorChangeHandler::EventType::ProcessorColourChange);

    for (int i = 0; i < chain->getNumInternalChains(); ++i)
        if (auto* internal = chain->getChildProcessor (i))
            internal->setEditorState (Processor::Visible, false);

    for (int i = 0; i < chain->getNumAttributes(); ++i)
        chain->setAttribute (i, chain->getDefaultValue (i), juce::dontSendNotification);

    chain->resetMacros();

    // The object is emptied rather than replaced, so pointers handed out by
    // getGlobalVariableObject stay valid.
    globalVariables->clear();

    for (int key = 0; key < 127; ++key)
        keyboardState->setKeyColour (key, juce::Colours::transparentBlack);

    setCurrentScriptLookAndFeel (nullptr);
}

Processor* MainController::findInterfaceScriptProcessor()
{
    return scriptingService != nullptr ? scriptingService->findInterfaceScriptProcessor() : nullptr;
}

int MainController::getNumActiveVoices() const
{
    if (auto* master = getMainSynthChain())
        return static_cast<const ModulatorSynth*> (master)->getNumActiveVoices();

    return 0;
}

Processor* MainController::getMainSynthChainProcessor()
{
    return getMainSynthChain();
}

const LockHelpers::EngineMutex* MainController::getLockForType (LockHelpers::Type type) const noexcept
{
    // Null means there is no mutex to take: for the message-thread type, and for the sample lock
    // while the sample manager does not exist, early in construction or late in destruction. Types
    // not listed here share the spare mutex, so the caller still gets a real lock.
    switch (type)
    {
        case LockHelpers::Type::MessageThread: return nullptr;
        case LockHelpers::Type::ScriptLock: return &scriptLock;
        case LockHelpers::Type::SampleLock: return sampleManager != nullptr ? &sampleManager->getSampleLock() : nullptr;
        case LockHelpers::Type::IteratorLock: return &iteratorLock;
        case LockHelpers::Type::AudioLock: return &audioLock;
        default: return &LockHelpers::getSpareMutex();
    }
}

} // namespace tovel
