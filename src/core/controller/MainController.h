#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/EngineServices.h"
#include "core/controller/GlobalScriptCompileBroadcaster.h"
#include "core/controller/OverlayMessageBroadcaster.h"
#include "core/controller/ThreadWithQuasiModalProgressWindow.h"
#include "core/events/EventIdTable.h"
#include "core/events/TovelEventBuffer.h"
#include "core/threading/LockHelpers.h"
#include "tools/PooledUIUpdater.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

#include <memory>
#include <vector>

namespace juce::dsp
{
template <typename SampleType>
class Oversampling;
}

namespace tovel
{

class CodeHandler;
class ControlledObject;
class CustomKeyboardState;
class DebugLogger;
class ModulatorSynthChain;
class Processor;
class TempoListener;

// Services of the layers above the core, known here by name only (see installService).
class ExpansionHandler;
class FrontendHandler;
class JavascriptThreadPool;
class MidiControllerAutomationHandler;

/** The engine's root object: every engine service lives inside it and every engine object
    reaches it through ControlledObject. The plug-in processor derives from it and supplies the
    module tree's root through getMainSynthChain().

    Built and destroyed on the message thread.
*/
class MainController : public GlobalScriptCompileBroadcaster,
                       public OverlayMessageBroadcaster,
                       public ThreadWithQuasiModalProgressWindow::Holder,
                       private juce::Timer
{
public:
    class KillStateHandler;
    class LockFreeDispatcher;
    class ProcessorChangeHandler;
    class GlobalAsyncModuleHandler;
    class SampleManager;
    class UserPresetHandler;
    class HostBlockRenderer;
    class MacroManager;

    /** Engine thread priorities on the 0..10 scale. */
    static constexpr int scriptThreadPriority = 6;
    static constexpr int sampleLoadingThreadPriority = 9;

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

    /** [any thread] The audio lock (typed lock 4), which the engine block holds while rendering.
        While the debug logger logs, a message-thread call remembers its stack for the log. */
    const LockHelpers::EngineMutex& getLock() const noexcept
    {
        noteMainLockRequest();
        return audioLock;
    }

    /** [any thread] The iterator lock (typed lock 3). */
    const LockHelpers::EngineMutex& getIteratorLock() const noexcept { return iteratorLock; }

    //==============================================================================
    PooledUIUpdater* getGlobalUIUpdater() noexcept { return &pooledUpdater; }

    KillStateHandler& getKillStateHandler() noexcept { return *killStateHandler; }
    const KillStateHandler& getKillStateHandler() const noexcept { return *killStateHandler; }

    LockFreeDispatcher& getLockFreeDispatcher() noexcept { return *lockFreeDispatcher; }
    ProcessorChangeHandler& getProcessorChangeHandler() noexcept { return *processorChangeHandler; }
    GlobalAsyncModuleHandler& getGlobalAsyncModuleHandler() noexcept { return *asyncModuleHandler; }

    SampleManager& getSampleManager() noexcept { return *sampleManager; }
    UserPresetHandler& getUserPresetHandler() noexcept { return *userPresetHandler; }
    CodeHandler& getConsoleHandler() noexcept { return *codeHandler; }
    CustomKeyboardState& getKeyboardState() noexcept { return *keyboardState; }
    MacroManager& getMacroManager() noexcept { return *macroManager; }
    DebugLogger& getDebugLogger() noexcept { return *debugLogger; }
    juce::UndoManager* getControlUndoManager() noexcept { return &controlUndoManager; }
    /** [message thread] Made on the first call: the toolkit's command manager brings up the
        desktop (a display connection and a settings query in a child process), which an instance
        without an editor never needs. */
    juce::ApplicationCommandManager* getCommandManager();

    //==============================================================================
    /** [message thread] Takes over a service that a layer above the core built (the plug-in
        processor installs all of them at start-up, before it builds the module tree). The
        controller keeps it until it is destroyed itself: services go in reverse order of
        installation, after every service was stopped. Returns the service. */
    template <class ServiceType>
    ServiceType& installService (std::unique_ptr<ServiceType> service)
    {
        auto& s = *service;
        remember (&s);
        addService (std::unique_ptr<EngineService> (std::move (service)));
        return s;
    }

    // The installed services of the other layers. Each getter needs its service installed; the
    // core itself only uses the interfaces below, which may be null.
    JavascriptThreadPool& getJavascriptThreadPool() noexcept { return *javascriptThreadPool; }
    ExpansionHandler& getExpansionHandler() noexcept { return *expansionHandler; }
    MidiControllerAutomationHandler& getMidiControlAutomationHandler() noexcept { return *midiAutomationHandler; }
    FrontendHandler* getFrontendHandler() noexcept { return frontendHandler; }

    ScriptingService* getScriptingService() const noexcept { return scriptingService; }
    MidiAutomationService* getMidiAutomationService() const noexcept { return midiAutomationService; }
    ExpansionService* getExpansionService() const noexcept { return expansionService; }

    /** The product's documentation; null without the documentation layer. */
    DocumentationService* getDocumentationService() const noexcept { return documentationService; }

    /** [message thread] The look-and-feel of the plug-in's windows; null without an interface
        layer. */
    juce::LookAndFeel* getMainLookAndFeel() noexcept;

    /** The object shared by all script engines under the name "Globals". */
    juce::DynamicObject* getGlobalVariableObject() noexcept { return globalVariables.get(); }

    TovelEventBuffer& getMasterEventBuffer() noexcept { return masterEventBuffer; }
    EventIdTable& getEventIdTable() noexcept { return eventIdTable; }

    //==============================================================================
    /** True once the plug-in processor's destructor began tearing the engine down. */
    bool isShuttingDown() const noexcept { return shuttingDown.load(); }
    void setShuttingDown (bool isShuttingDownNow) noexcept { shuttingDown.store (isShuttingDownNow); }

    /** True while the start-up restore holds script compilation back. */
    bool isDeferringCompilation() const noexcept { return deferringCompilation; }
    void setDeferringCompilation (bool shouldDefer) noexcept { deferringCompilation = shouldDefer; }

    /** Ends all notes: the next engine block replaces its input by one AllNotesOff event.
        Without resetSoftBypass: [any thread, wait-free]. With it, the sound generators' and
        master effects' soft bypass states first follow their bypass flags again, on the loading
        thread while the engine is quiet: [non-audio thread], allocates. */
    void allNotesOff (bool resetSoftBypass = false) noexcept;

    /** True while an all-notes-off waits for the next engine block. */
    bool isAllNotesOffPending() const noexcept { return pendingAllNotesOff.load(); }

    /** Drops a pending all-notes-off request. Only for the end of construction: the restore
        asks for one (every envelope it adds does), but nothing can sound before the first block,
        and carrying it out would drop that block's notes. [message thread] */
    void cancelPendingAllNotesOff() noexcept { pendingAllNotesOff.store (false); }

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

    //==============================================================================
    /** [any thread] Adds a tempo listener under the audio lock and calls it once with the current
        tempo. */
    void addTempoListener (TempoListener* l);

    /** [any thread] Takes the audio lock. */
    void removeTempoListener (TempoListener* l);

    /** [audio thread] Stores a changed tempo and tells every live listener; no allocation. */
    void updateTempo (double newTempo);

    //==============================================================================
    /** Custom fonts from the embedded data: the identifier may be empty (the typeface's own name
        counts then). [message thread] */
    void addCustomFont (const juce::String& fontId, juce::Typeface::Ptr typeface);

    /** Appends the name of every custom font in loading order: its identifier, or the
        typeface's own name when that is empty. Nothing is sorted or removed. */
    void getCustomFontNames (juce::StringArray& names) const;

    /** The typeface whose name (identifier, else its own name) equals name, or null. */
    juce::Typeface::Ptr findCustomTypeface (const juce::String& name) const;

    /** "Default" gives the global font; a custom identifier or family (with " Bold"/" Italic"
        suffixes) gives that typeface; else a system font of that family. [message thread] */
    juce::Font getFontFromString (const juce::String& name, float height) const;

    /** The font "Default" names; a script may replace it. [message or scripting thread] */
    const juce::Font& getGlobalFont() const noexcept { return globalFont; }
    void setGlobalFont (const juce::Font& newFont) { globalFont = newFont; }

    juce::ValueTree& getCustomFontTree() noexcept { return customFontTree; }
    juce::ValueTree& getDocumentationTree() noexcept { return documentationTree; }

    /** [message thread] Makes obj the script look-and-feel (null releases it). */
    virtual void setCurrentScriptLookAndFeel (juce::ReferenceCountedObject* obj);

    /** Empties the module tree below the master chain: voices stopped, the MPE data and both undo
        histories cleared, every child sound generator and every module of the MIDI, gain and
        effect chains removed (each told to its delete listeners before it goes), the routing
        back to plain stereo, the chain's attributes and macros back to their defaults, the
        scripts' globals, the key colours and the script look-and-feel dropped, and the
        processor change listeners told. Nothing happens without a master chain.
        [message thread while shutting down (the plug-in processor's destructor: the modules go
        at once), else a thread that may change the module tree while the engine is suspended:
        the modules go on the message thread] Takes the iterator and audio locks; allocates. */
    void clearPreset();

    /** [message thread] The first interface script processor below the master chain (a
        JavascriptMidiProcessor), or null; null without the scripting layer. Walks the tree. */
    Processor* findInterfaceScriptProcessor();

    /** The master chain's active voice count. [audio thread, or with the audio lock held] */
    int getNumActiveVoices() const;

    /** [any thread] The master chain's active voices when the last block ended: what a display
        shows, read without touching the voice lists the audio thread changes. */
    int getNumActiveVoicesAfterLastBlock() const noexcept { return voicesAfterLastBlock.load (std::memory_order_relaxed); }

    /** [message thread] The plug-in editor opened or closed: the plug-in processor runs the
        interface's timers only while an editor is open. */
    virtual void incActiveEditors() {}
    virtual void decActiveEditors() {}

    /** [any thread] A control change of a plug-in parameter is reported to the host only while
        no ScopedHostNotificationSuppressor is alive on the calling thread. */
    bool shouldSendHostNotifications() const noexcept;

    /** Holds back the calling thread's reports to the host for its scope. Per thread, so a host
        change on one thread cannot swallow a user change's report on another, and nested scopes
        keep the reports held back until the outermost ends. Allocation-free. */
    class ScopedHostNotificationSuppressor
    {
    public:
        ScopedHostNotificationSuppressor() noexcept;
        ~ScopedHostNotificationSuppressor() noexcept;

        ScopedHostNotificationSuppressor (const ScopedHostNotificationSuppressor&) = delete;
        ScopedHostNotificationSuppressor& operator= (const ScopedHostNotificationSuppressor&) = delete;
    };

    //==============================================================================
    /** [host thread] Sizes the engine for a sample rate and block size (times the
        oversampling factor); a block size that is not a multiple of 8 is reported with overlay
        message 11. Takes the audio lock, then the iterator and audio locks. May allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock);

    /** [host thread] Posts overlay message 11 when a host block size (times the oversampling
        factor) is not a multiple of 8, as prepareToPlay does for the size it is given; for a
        caller that prepares the engine for a different size than the host's. */
    void reportBlockSize (int samplesPerBlock);

    /** [non-audio thread] Resizes the internal buffer to the master chain's channel count;
        takes the audio lock. May allocate. */
    void updateMultiChannelBuffer (int numChannels);

    /** [audio thread] Renders one engine block into buffer; consumes and clears midi. Only
        try-locks; allocates nothing. */
    void processEngineBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi);

    /** [any thread] Re-evaluates the oversampling factor for the minimum sample rate scripts ask
        for; true when a change was handed to the loading thread. */
    bool refreshOversampling();

    /** Scripts ask for a minimum engine sample rate (1..384000); 0 means none. */
    void setMinimumSampleRate (double minimumRate);
    double getMinimumSampleRate() const noexcept { return minimumSampleRate; }

    int getOversampleFactor() const noexcept { return oversampleFactor; }
    double getMainSynthChainSampleRate() const noexcept { return processingSampleRate; }
    int getMaximumBlockSize() const noexcept { return maxBlockSize.load(); }
    int getCurrentBlockSize() const noexcept { return currentBlockSize.load(); }

    /** [non-audio thread] The latency the plug-in reports, in samples; the host is told only
        when the value changes. Without a plug-in processor the value is only kept. */
    void setReportedLatency (int numSamples);
    int getReportedLatency() const noexcept;

    /** Percentage of the block's real time spent rendering, decaying from its peak. */
    float getCpuUsage() const noexcept { return cpuUsage.load(); }

    /** Set when a block received events; the activity display reads and clears it. */
    bool checkAndResetMidiInputFlag() noexcept { return midiInputSeen.exchange (false); }

    double getHostTempo() const noexcept { return hostTempo.load(); }
    bool isHostPlaying() const noexcept { return hostPlaying.load(); }
    const juce::AudioPlayHead::PositionInfo& getPositionInfo() const noexcept { return positionInfo; }

    /** The held note-offs (for tests and diagnostics). */
    int getNumHeldNoteOffs() const noexcept { return numHeldNoteOffs; }

    /** The settings' fixed tempo (above 0 overrides the host); null restores "follow the host". */
    void setFixedTempoSource (const std::atomic<double>* fixedTempo) noexcept { globalTempo = fixedTempo != nullptr ? fixedTempo : &noFixedTempo; }

    /** Test seams: the play head blocks read when no plug-in processor is known, and the clock
        of the CPU meter (microseconds). */
    void setPlayHeadForTesting (juce::AudioPlayHead* p) noexcept { testPlayHead = p; }
    void setClockForTesting (double (*microsecondClock)()) noexcept { clock = microsecondClock; }

    HostBlockRenderer& getHostBlockRenderer() noexcept { return *hostBlockRenderer; }

protected:
    /** [message thread] Gives every registered object its last notification, then empties the
        registry (the plug-in processor's first tear-down step). */
    void notifyShutdownToRegisteredObjects();

    /** [message thread] Stops the scripting and loading threads, then runs the deletions still
        queued for the message thread and drops its other jobs; the plug-in processor calls it
        before it clears the preset (the destructor calls it again, harmlessly). */
    void stopEngineThreads();

private:
    /** Each tick (500 ms) begins a new transaction of the control undo manager and, while the
        pooled updater is suspended, delivers what waits in it. */
    void timerCallback() override;

    /** While logging: the message thread's stack when it asks for a free audio lock. */
    void noteMainLockRequest() const noexcept;

    // The typed handles of installService: the services the other layers reach by type.
    void remember (JavascriptThreadPool* p) noexcept { javascriptThreadPool = p; }
    void remember (ExpansionHandler* h) noexcept { expansionHandler = h; }
    void remember (MidiControllerAutomationHandler* h) noexcept { midiAutomationHandler = h; }
    void remember (FrontendHandler* h) noexcept { frontendHandler = h; }
    void remember (EngineService*) noexcept {}

    /** Keeps the service and finds the core's interfaces on it. */
    void addService (std::unique_ptr<EngineService> service);
    void destroyServices();

    friend class ControlledObject;

    std::atomic<bool> shuttingDown { false };
    bool deferringCompilation = false;
    std::atomic<bool> pendingAllNotesOff { false };
    std::atomic<double> uptime { 0.0 };

    // Members in the order the engine builds its services; destroyed in reverse.
    juce::Array<juce::WeakReference<ControlledObject>> registeredObjects;
    PooledUIUpdater pooledUpdater;
    LockHelpers::EngineMutex audioLock, iteratorLock;
    juce::UndoManager controlUndoManager { 30000, 30 };
    LockHelpers::EngineMutex scriptLock;
    std::unique_ptr<HostBlockRenderer> hostBlockRenderer;
    std::unique_ptr<CodeHandler> codeHandler;
    TovelEventBuffer masterEventBuffer;
    EventIdTable eventIdTable { masterEventBuffer };
    std::unique_ptr<LockFreeDispatcher> lockFreeDispatcher;
    std::unique_ptr<UserPresetHandler> userPresetHandler;
    std::unique_ptr<ProcessorChangeHandler> processorChangeHandler;
    std::unique_ptr<GlobalAsyncModuleHandler> asyncModuleHandler;
    std::unique_ptr<CustomKeyboardState> keyboardState;

    // The audio road.
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    int oversampleFactor = 1;
    double minimumSampleRate = 0.0;
    juce::AudioSampleBuffer multiChannelBuffer;
    std::atomic<int> maxBlockSize { 0 }, currentBlockSize { 0 };
    int blockLength = 0;
    double processingSampleRate = 0.0;
    juce::AudioProcessor* audioProcessor = nullptr;
    juce::AudioPlayHead* testPlayHead = nullptr;
    std::array<TovelEvent, EngineCapacities::maxHeldNoteOffs> heldNoteOffs {};
    int numHeldNoteOffs = 0;
    juce::AudioPlayHead::PositionInfo positionInfo;
    std::atomic<double> hostTempo { 120.0 };
    std::atomic<bool> hostPlaying { false };
    static inline const std::atomic<double> noFixedTempo { -1.0 };
    const std::atomic<double>* globalTempo = &noFixedTempo;
    std::atomic<bool> midiInputSeen { false };
    std::atomic<double> blockStartTime { 0.0 };
    std::atomic<float> cpuUsage { 0.0f };
    std::atomic<int> voicesAfterLastBlock { 0 };
    std::atomic<int> latencySamples { 0 };
    double (*clock)() = nullptr;
    bool lastNonRealtime = false;

    struct CustomTypeface
    {
        juce::String id;
        juce::Typeface::Ptr typeface;
    };

    juce::Array<CustomTypeface> customTypefaces;
    juce::ValueTree customFontTree { "CustomFonts" };
    juce::ValueTree documentationTree;
    std::unique_ptr<SampleManager> sampleManager;
    std::unique_ptr<MacroManager> macroManager;
    std::unique_ptr<KillStateHandler> killStateHandler;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    juce::Font globalFont;
    std::unique_ptr<DebugLogger> debugLogger;
    juce::Array<juce::WeakReference<TempoListener>> tempoListeners;
    juce::DynamicObject::Ptr globalVariables { new juce::DynamicObject() };
    std::atomic<double> currentBpm { 120.0 };
    juce::DynamicObject::Ptr hostInfo { new juce::DynamicObject() };

    std::vector<std::unique_ptr<EngineService>> services;
    JavascriptThreadPool* javascriptThreadPool = nullptr;
    ExpansionHandler* expansionHandler = nullptr;
    MidiControllerAutomationHandler* midiAutomationHandler = nullptr;
    FrontendHandler* frontendHandler = nullptr;
    ScriptingService* scriptingService = nullptr;
    MidiAutomationService* midiAutomationService = nullptr;
    InterfaceService* interfaceService = nullptr;
    ExpansionService* expansionService = nullptr;
    DocumentationService* documentationService = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainController)
    JUCE_DECLARE_NON_COPYABLE (MainController)
};

} // namespace tovel
