#pragma once

#include "core/events/TovelEvent.h"
#include "core/threading/LockHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace tovel
{

class MainController;
class Processor;

/** The diagnostic recorder the user switches on when something goes wrong on their system.

    While logging, audio, loading and scripting code record failures, performance warnings,
    audio-setting changes, events, interface parameter changes and free text. Recording only
    copies a small record into a list whose storage was reserved before logging started, so an
    audio thread hands records over without allocating; a full list drops the record. A 200 ms
    timer on the message thread swaps the lists out and appends them, as markdown-style text
    with CRLF line ends, to "Debuglog.txt" in the "Logs/" folder of the per-user
    application-data folder.

    With logging off every recording operation costs one flag test (text messages excepted:
    they wait, capped, for the next log). After 200 written failures and warnings recording
    stops by itself; the timer keeps writing what is pending.

    Owned by the main controller; started and stopped on the message thread.
*/
class DebugLogger : public juce::Timer
{
public:
    /** The kinds of failure; the names are also the texts written. */
    enum class FailureType
    {
        Empty = 0,
        SampleRateChange,
        Assertion,
        BufferSizeChange,
        PerformanceWarning,
        BurstLeft,
        BurstRight,
        ClickLeft,
        ClickRight,
        AudioThreadWasLocked,
        Discontinuity,
        PriorityInversion,
        SampleLoadingError,
        StreamingFailure,
        SoftBypassFailure,
        numFailureTypes
    };

    /** Where a record comes from; the names are also the texts written. */
    enum class Location
    {
        Empty = 0,
        MainRenderCallback,
        SynthChainRendering,
        SynthPreVoiceRendering,
        SynthPostVoiceRenderingGainMod,
        SynthPostVoiceRendering,
        SynthRendering,
        TimerCallback,
        SynthVoiceRendering,
        MultiMicSampleRendering,
        SampleRendering,
        SampleLoaderPreFillVoiceBufferRead,
        SampleLoaderPreFillVoiceBufferWrite,
        SampleLoaderPostFillVoiceBuffer,
        SampleLoaderPostFillVoiceBufferWrapped,
        SampleVoiceBufferFill,
        SampleVoiceBufferFillPost,
        SampleLoaderReadOperation,
        MasterEffectRendering,
        ConvolutionRendering,
        VoiceEffectRendering,
        ScriptFXRendering,
        ScriptFXRenderingPost,
        ModulatorChainVoiceRendering,
        ModulatorChainTimeVariantRendering,
        DspInstanceRendering,
        DspInstanceRenderingPost,
        NoteOnCallback,
        NoteOffCallback,
        ScriptMidiEventCallback,
        SampleStart,
        DeleteOneSample,
        DeleteAllSamples,
        AddOneSample,
        AddMultipleSamples,
        SampleMapLoading,
        SampleMapLoadingFromFile,
        SamplePreloadThread,
        numLocations
    };

    /** The performance sensitivity chosen in the overlay: the limits are multiplied by 3, 2, 1. */
    enum WarningLevel
    {
        Low = 0,
        Mid,
        High
    };

    //==============================================================================
    /** One record. Records are copied by value; the processor is kept as its id text, taken
        when the record is made, so writing never touches a module that may be gone. */
    class Message
    {
    public:
        Message() = default;
        Message (const Message&) = default;
        Message (Message&&) = default;
        Message& operator= (const Message&) = default;
        Message& operator= (Message&&) = default;
        virtual ~Message() = default;

        /** True when a stack back trace belongs after this record in the file. */
        virtual bool hasStackTrace() const { return false; }

        /** The markdown text; an index other than -1 is shown in a failure's heading.
            [message thread] allocates */
        virtual juce::String toString (int index) const;

        int index = 0;
        int callbackIndex = 0;
        double time = 0.0;
        juce::String id;
        juce::String processorId;
        Location location = Location::Empty;

    protected:
        /** "- Time: **..**   / CallbackIndex: **..**  " CRLF */
        juce::String getTimeLine() const;

        /** "- Location: `processor::id::location`  " CRLF */
        juce::String getLocationLine() const;
    };

    class Failure : public Message
    {
    public:
        bool hasStackTrace() const override { return failureType == FailureType::PriorityInversion; }
        juce::String toString (int index) const override;

        FailureType failureType = FailureType::Empty;
        double additionalValue = 0.0;
    };

    class PerformanceWarning : public Message
    {
    public:
        juce::String toString (int index) const override;

        int voiceAmount = 0;
        float peak = 0.0f;    // percent of the block time
        float average = 0.0f; // percent of the block time
        float limit = 0.0f;   // fraction of the block time
        const Processor* processor = nullptr;
    };

    class AudioSettingChange : public Message
    {
    public:
        juce::String toString (int index) const override;

        FailureType kind = FailureType::SampleRateChange;
        double oldValue = 0.0;
        double newValue = 0.0;
    };

    class Event : public Message
    {
    public:
        juce::String toString (int index) const override;

        TovelEvent event;
    };

    class StringMessage : public Message
    {
    public:
        juce::String toString (int index) const override;

        juce::String text;
    };

    class ParameterChange : public Message
    {
    public:
        juce::String toString (int index) const override;

        juce::var value;
    };

    /** Told when logging starts and stops, after errors were written and after an audio dump.
        [message thread] */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void onLoggingStarted() {}
        virtual void onLoggingStopped() {}
        virtual void onErrorsWritten() {}
        virtual void onAudioDumpWritten() {}

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    //==============================================================================
    /** Times a stretch of audio code while logging and records one performance warning when it
        takes a larger share of the block time than its location allows (times the warning
        level's factor). After a warning no other is recorded until the location that caused it
        is measured again. With logging off it costs one flag test and never reads the clock.

        The processor must outlive the scope (it is the module rendering inside it). [audio
        thread] allocates nothing; takes a spin lock only to record a warning */
    class ScopedPerformanceCheck
    {
    public:
        ScopedPerformanceCheck (Location location, const Processor* processor) noexcept;
        ~ScopedPerformanceCheck();

    private:
        DebugLogger* logger = nullptr;
        const Processor* processor;
        Location location;
        double startTime = 0.0;

        JUCE_DECLARE_NON_COPYABLE (ScopedPerformanceCheck)
    };

    /** Writes the audio dump: a two-channel 24-bit WAV "TOVEL_One_Second_Dump.wav" on the user's
        desktop (replacing an old one), then clears the dump buffer, reveals the file and tells
        the listeners. Nothing in the engine fills or triggers it; a diagnostic build fills
        getDumpBuffer() and calls triggerAsyncUpdate(). */
    class RecordDumper : public juce::AsyncUpdater
    {
    public:
        explicit RecordDumper (DebugLogger& parent) : logger (parent) {}
        ~RecordDumper() override { cancelPendingUpdate(); }

        /** [message thread] The samples to dump; sized by the caller. */
        juce::AudioSampleBuffer& getDumpBuffer() noexcept { return dumpBuffer; }

        /** The desktop file the dump goes to. */
        static juce::File getDumpFile();

    private:
        void handleAsyncUpdate() override;

        DebugLogger& logger;
        juce::AudioSampleBuffer dumpBuffer;
    };

    //==============================================================================
    /** [message thread] Starts disabled; reserves the text-message list. May allocate. */
    explicit DebugLogger (MainController* mc);
    ~DebugLogger() override;

    MainController* getMainController() const noexcept { return mc; }

    /** [any thread] wait-free: true while enabled and fewer than 200 errors were written. */
    bool isLogging() const noexcept { return logging.load (std::memory_order_acquire); }

    /** [message thread] Creates a new log file ("Debuglog.txt", else "Debuglog (2).txt", ...),
        writes its header with the machine's details, starts the 200 ms flush and tells the
        listeners. Reserves the record lists. Allocates, writes a file. */
    void startLogging();

    /** [message thread] Stops recording and flushing and tells the listeners. Pending records
        stay and go to the next log. */
    void stopLogging();

    /** [message thread] The flush: writes every pending record to the log file. */
    void timerCallback() override;

    //==============================================================================
    /** [any thread] takes a spin lock. Records a text, also while logging is off (then it waits
        for the next log); once stringMessageCapacity texts wait, further ones are dropped. */
    void logMessage (const juce::String& text);

    /** [any thread] takes a spin lock. Records a change of the control with that name on the
        interface script processor (other processors and an empty name record nothing); a change
        of a control already pending replaces that record's value. */
    void logParameterChange (const Processor* p, const juce::String& componentName, const juce::var& value);

    /** [any thread] takes a spin lock, allocates nothing. Records an assertion failure when the
        condition is false. */
    void logFailure (const Processor* p, Location location, bool condition, double value);

    /** [audio thread] takes a spin lock, allocates nothing. Scans samples for values beyond
        +-32 (or not finite); records one ClickLeft/Right failure for a single bad sample, else
        BurstLeft/Right. Returns false when it recorded a failure. */
    bool checkSampleData (const Processor* p, Location location, bool isLeftChannel, const float* data, int numSamples,
                          const juce::String& idText = {});

    /** [any thread] takes a spin lock, allocates nothing. Appends a copy of the failure. */
    void addFailure (const Failure& f);

    /** [any thread] takes a spin lock, allocates nothing. Kind SampleRateChange or
        BufferSizeChange. */
    void logAudioSettingChange (FailureType kind, double oldValue, double newValue);

    /** [audio thread] takes a spin lock, allocates nothing. Aftertouch is not recorded. */
    void logEvent (const TovelEvent& e);

    /** [audio thread] allocates nothing. The engine block's per-block step while logging:
        counts the block and records a change of the sample rate or of the previous block's
        length against the last logged values (both -1 after a start). */
    void checkAudioSettings (double sampleRate, int previousBlockSize);

    /** [audio thread] takes a spin lock, allocates nothing. The engine block found its audio
        lock held by another thread: records a PriorityInversion at MainRenderCallback and keeps
        the message thread's last lock stack for the file. */
    void logPriorityInversion (const Processor* p);

    /** [message thread] The message thread asks for the audio lock while logging: when the lock
        is free, remembers the current stack back trace. Allocates. */
    void storeLockStackIfFree (const LockHelpers::EngineMutex& lock);

    //==============================================================================
    void addListener (Listener* l);
    void removeListener (Listener* l);

    /** [any thread] wait-free */
    int getErrorCount() const noexcept { return errorCount.load(); }
    int getCallbackCounter() const noexcept { return callbackCounter.load(); }
    juce::String getLastErrorType() const;

    /** [any thread] wait-free: Low, Mid or High. */
    int getWarningLevel() const noexcept { return warningLevel.load(); }
    void setWarningLevel (int newLevel) noexcept { warningLevel.store (newLevel); }

    /** The current log file (the last one started). */
    juce::File getLogFile() const { return logFile; }

    /** Records dropped because their list was full (a diagnostic of the diagnostics). */
    int getNumDroppedRecords() const noexcept { return numDroppedRecords.load(); }

    RecordDumper& getRecordDumper() noexcept { return recordDumper; }

    /** Shows a file or folder to the user: the file manager by default; tests replace it. */
    void setFileRevealer (std::function<void (const juce::File&)> f) { fileRevealer = std::move (f); }
    void revealFile (const juce::File& f) const;

    //==============================================================================
    /** The per-user application-data folder's "Logs/", created when missing. */
    static juce::File getLogFolder();

    static juce::String getFailureTypeName (int failureType);
    static juce::String getLocationName (int location);

    /** The share of the block time a location may take (0: not checked). */
    static float getLocationLimit (int location) noexcept;

    /** 3, 2 and 1 for Low, Mid and High; 1 otherwise. */
    static float getWarningLevelFactor (int level) noexcept;

    /** [audio thread] A test routine that provokes failures: now and then it sets every sample,
        or the first one, to a random huge value, or the first to infinity or NaN. */
    static void fillWithGlitches (float* data, int numSamples);

    /** Process-wide probe state, exposed for tests: the location whose warning was recorded last
        and has not been measured since (0 when none). */
    static int getWarningLatch() noexcept; // a Location as int
    static void resetWarningLatch() noexcept;

    /** Capacities of the preallocated record lists. */
    static constexpr int failureCapacity = 256;
    static constexpr int stringMessageCapacity = 256;
    static constexpr int parameterChangeCapacity = 256;
    static constexpr int performanceWarningCapacity = 256;
    static constexpr int audioSettingChangeCapacity = 16;
    static constexpr int eventCapacity = 1024;

    /** Recording stops once this many failures and warnings were written. */
    static constexpr int maxNumErrors = 200;

private:
    template <typename RecordType>
    void fillMessage (RecordType& m, const Processor* p, Location location);

    template <typename RecordType>
    bool append (juce::SpinLock& lock, std::vector<RecordType>& list, RecordType&& record);

    void setLastLockStack (const juce::String& stack);
    void updateLoggingFlag();
    void writeHeader();

    template <typename Function>
    void callListeners (Function&& f);

    RecordDumper recordDumper { *this };

    juce::SpinLock stackLock;
    juce::String lastLockStack, pendingStack;
    juce::String lastErrorType;

    std::atomic<int> errorCount { 0 };
    std::atomic<int> callbackCounter { 0 };
    std::atomic<int> messageCounter { 0 };
    std::atomic<double> lastSampleRate { -1.0 };
    std::atomic<int> lastBlockSize { -1 };

    MainController* mc;

    // Pending lists and the spares they are swapped with at a flush; both reserved, so an
    // append never allocates and a flush holds a lock only for the swap.
    std::vector<Failure> failures, flushedFailures;
    std::vector<StringMessage> stringMessages, flushedStringMessages;
    std::vector<ParameterChange> parameterChanges, flushedParameterChanges;
    std::vector<PerformanceWarning> performanceWarnings, flushedPerformanceWarnings;
    std::vector<AudioSettingChange> audioSettingChanges, flushedAudioSettingChanges;
    std::vector<Event> events, flushedEvents;

    juce::Array<juce::WeakReference<Listener>> listeners;

    juce::SpinLock recordLock;  // failures, events, warnings, audio settings, parameter changes
    juce::SpinLock messageLock; // string messages

    juce::File logFile;
    std::atomic<bool> enabled { false };
    std::atomic<bool> logging { false };
    std::atomic<double> startTime { 0.0 };
    std::atomic<int> warningLevel { High };
    std::atomic<int> numDroppedRecords { 0 };

    std::function<void (const juce::File&)> fileRevealer;

    JUCE_DECLARE_NON_COPYABLE (DebugLogger)
};

} // namespace tovel
