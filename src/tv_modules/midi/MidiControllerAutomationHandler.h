#pragma once

#include "core/controller/EngineServices.h"
#include "core/processors/ControlledObject.h"
#include "core/processors/Processor.h"
#include "tools/Dispatchable.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <limits>

namespace tovel
{

class MainController;
class MPEModulator;

/** The MIDI-learn table: binds controller numbers to module parameters (or macros) with a range,
    an inversion switch, skew and step, and stores itself as a "MidiAutomation" tree. Also holds
    the MPE set-up ("MPEData").

    Invariants: list n holds the bindings of controller n (0..127) in the order they were made; a
    list never holds two bindings of the same processor and attribute.

    Threads: the table and the learn record change under the engine's audio lock, so they never
    change while the engine block reads them on the audio thread (which holds that lock for the
    block); a restore builds the new table aside and swaps it in under the lock. Lookups
    (getDataFromIndex and the others) and the export read it under the lock too: learning binds
    a controller on the audio thread.
    From the audio thread every notification (the bound attribute's, the macro's, the table's
    after a binding was learned) takes the pooled road. One per main controller, installed as its
    MIDI automation service.
*/
class MidiControllerAutomationHandler : public MidiAutomationService,
                                        public RestorableObject,
                                        public SafeChangeBroadcaster,
                                        public juce::AsyncUpdater
{
public:
    static constexpr int numControllers = 128;

    /** MIDI messages per block that pass through without the scratch buffer growing. */
    static constexpr int scratchBufferBytes = 2048;

    /** One binding of a controller to a module attribute or a macro. */
    struct AutomationData : public RestorableObject
    {
        AutomationData() = default;
        explicit AutomationData (MainController* mc) : mc (mc) {}
        AutomationData (const AutomationData&) = default;
        AutomationData& operator= (const AutomationData&) = default;
        AutomationData (AutomationData&&) = default;
        AutomationData& operator= (AutomationData&&) = default;

        /** Equal when processor and attribute index are the same. */
        bool operator== (const AutomationData& other) const;

        /** The "Controller" tree of the binding. */
        juce::ValueTree exportAsValueTree() const override;

        /** Reads a "Controller" tree; the processor is looked up below the main synth chain. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        MainController* mc = nullptr;
        juce::WeakReference<Processor> processor;
        int attribute = -1;
        juce::NormalisableRange<double> parameterRange, fullRange;
        /** NaN until the first value: any first value, -1 included, is applied. */
        float lastValue = std::numeric_limits<float>::quiet_NaN();
        int macroIndex = -1;
        int ccNumber = -1;
        bool inverted = false;
        bool used = false;
    };

    /** The MPE set-up: whether MPE mode is on and which MPE modulators are connected. */
    class MPEData : public ControlledObject,
                    public RestorableObject,
                    public Dispatchable
    {
    public:
        /** Told about MPE changes: mode and reload from the dispatcher (message thread or at
            once), mode switches from setEnabled and count changes at once on the caller's thread. */
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** MPE mode was switched on or off. */
            virtual void onModeChanged (bool isEnabled) = 0;

            /** A modulator was connected (true) or disconnected (false). */
            virtual void onModulatorAssigned (MPEModulator* m, bool wasAdded) = 0;

            /** The whole set-up was restored. */
            virtual void onDataReloaded() = 0;

            /** An MPE modulator was created, or a connection that did not exist was removed. */
            virtual void onModulatorCountChanged() {}

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** Notification types of sendAsyncNotificationMessage. */
        enum EventType
        {
            Clear = 0,
            Add,
            Remove,
            Reload
        };

        explicit MPEData (MainController* mc);
        ~MPEData() override;

        /** [any thread] Takes the listener lock. */
        void addListener (Listener* l);
        void removeListener (Listener* l);

        /** [message or loading thread] When the mode changes, puts controller 74 = 64 and a
            centred pitch-bend on channel 1 into the next block and ends all notes; then stores
            the flag and tells the listeners at once. */
        void setEnabled (bool shouldBeEnabled);

        bool isMpeEnabled() const noexcept { return enabled.load(); }

        /** [message or loading thread] Disconnects every modulator (bypassing it), then resets
            every MPE modulator below the main synth chain to its defaults. */
        void clear();

        /** [message or loading thread] clear, MPE off, and the listeners hear Clear. */
        void reset();

        /** [message or loading thread] Connects the modulator unless it is connected; with
            sendNotification the listeners hear Add. May allocate. */
        void connectModulator (MPEModulator* m, juce::NotificationType n = juce::sendNotification);

        /** [message or loading thread] Removes the connection; the listeners hear Remove, or the
            count change when it was not connected. */
        void removeConnection (MPEModulator* m, juce::NotificationType n = juce::sendNotification);

        bool isModulatorConnected (const MPEModulator* m) const;
        int getNumConnected() const
        {
            const juce::ScopedLock sl (connectionLock);
            return connections.size();
        }

        /** The connected modulator at the index; null when gone or out of range. */
        MPEModulator* getModulator (int index) const;

        /** [message thread] The ids (or readable names) of every MPE modulator below the main
            synth chain that is not connected, in tree order. Walks the tree; allocates. */
        juce::StringArray collectUnconnectedModulatorIds (bool readableNames) const;

        /** [any thread] Tells the listeners through the lock-free dispatcher, under the listener
            lock, leaving out the modulator itself; Add and Remove reach nobody when the
            modulator is gone by then. */
        void sendAsyncNotificationMessage (MPEModulator* m, EventType type);

        /** [any thread] onModulatorCountChanged on every listener at once. */
        void notifyModulatorCountChanged();

        /** The id without "MPE", a blank before each upper-case character that follows a
            character that is not upper case. */
        static juce::String getReadableName (const juce::String& id);

        /** The first processor below the main synth chain with that id, when it is an MPE
            modulator. */
        MPEModulator* findMPEModulator (const juce::String& id) const;

        /** [message or loading thread] The "MPEData" tree. */
        juce::ValueTree exportAsValueTree() const override;

        /** [message or loading thread] Keeps the tree and restores it on the loading thread with
            the engine suspended: clear, the mode, every modulator found by its id restored and
            connected (the others skipped), then Reload for the listeners. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

    private:
        /** Drops a connection when its modulator is deleted. */
        struct Data : public Processor::DeleteListener
        {
            explicit Data (MPEData& p) : parent (p) {}
            void onProcessorDeleted (Processor* p) override;
            void onRebuildRequested (bool) override {}
            MPEData& parent;
        };

        void removeConnectionOf (Processor* p, juce::NotificationType n);
        void resetToDefaults (MPEModulator& m);
        void restoreOnLoadingThread (const juce::ValueTree& tree);

        std::atomic<bool> enabled { false };
        std::atomic<uint32_t> latestRestore { 0 };
        Data data { *this };

        // The connection list is read by a host's state export on the message thread while a
        // restore changes it on the loading thread.
        juce::CriticalSection connectionLock;
        juce::Array<juce::WeakReference<Processor>> connections;
        juce::CriticalSection listenerLock;
        juce::Array<juce::WeakReference<Listener>> listeners;

        JUCE_DECLARE_NON_COPYABLE (MPEData)
    };

    explicit MidiControllerAutomationHandler (MainController* mc);
    ~MidiControllerAutomationHandler() override;

    //==============================================================================
    /** [any thread] Arms learning for a module attribute (or, with a macro index 0..7, for that
        macro): the next controller message binds it. Takes the audio lock; may allocate (room
        for the binding in every list, so the audio thread's binding does not). */
    void armLearning (Processor* p, int attributeIndex, juce::NormalisableRange<double> range, int macroIndex = -1);

    /** [audio thread, or any thread: takes the audio lock] Binds the armed record to the
        controller (unless an equal record is there) and ends learning. */
    void bindLearnedController (int controllerNumber);

    /** [any thread] Ends learning without a binding. Takes the audio lock. */
    void cancelLearning();

    bool isLearningActive() const noexcept { return learning.load(); }

    /** [any thread] True while learning is armed for exactly that attribute. Takes the audio
        lock. */
    bool isLearningTarget (const Processor* p, int attributeIndex) const;
    bool isAnyEntryInUse() const noexcept { return anyUsed.load(); }

    //==============================================================================
    /** [audio thread] Applies the block's controllers to their bindings and removes the
        controllers that reached one; everything else passes at its sample position. Allocates
        nothing while the block holds no more than the scratch buffer's reserve, and posts no
        message. A controller number outside 0..127 has no binding; values read as 0..127. */
    void processControllerMessages (juce::MidiBuffer& b) override;

    /** [message thread] The bindings of one controller (clamped to 0..127). */
    const juce::Array<AutomationData>& getDataForController (int controllerNumber) const { return automationData[juce::jlimit (0, numControllers - 1, controllerNumber)]; }
    juce::Array<AutomationData>& getDataForController (int controllerNumber) { return automationData[juce::jlimit (0, numControllers - 1, controllerNumber)]; }

    /** [message thread] A copy of the n-th record counting all lists in controller order; a
        default record when n is out of range. */
    AutomationData getDataFromIndex (int n) const;

    /** [message thread] Copies the parameter range of the n-th record; false when there are
        fewer records. */
    bool getParameterRangeFromIndex (int n, juce::NormalisableRange<double>& range) const;

    /** [message thread] Sets the parameter range of the n-th record (controller order); false
        when there are fewer records. Takes the audio lock: the audio thread maps controller
        values through the range's functions. */
    bool setParameterRange (int n, const juce::NormalisableRange<double>& range);

    /** [message thread] Sets the inverted flag of the n-th record; false when there are fewer
        records. Takes the audio lock. */
    bool setParameterInverted (int n, bool shouldBeInverted);

    /** [message thread] The first controller number with a binding of that attribute, or -1. */
    int getMidiControllerNumber (const Processor* p, int attributeIndex) const;

    /** [any thread] Removes every binding of the attribute from every list; with
        sendNotification the asynchronous change message follows. Takes the audio lock. */
    void removeMidiControlledParameter (const Processor* p, int attributeIndex, juce::NotificationType n = juce::sendNotification);

    /** [message thread] Empties every list and the learn record, under the audio lock. */
    void clear();

    /** [any thread] Recomputes whether any binding is in use. Takes the audio lock. */
    void refreshAnyUsedState();

    //==============================================================================
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    MPEData& getMPEData() noexcept { return mpeData; }

    /** The MPE data of the controller's installed handler; null when none is installed. */
    static MPEData* findMPEData (MainController* mc);

    juce::ValueTree exportMPEData() const override { return mpeData.exportAsValueTree(); }
    void restoreMPEData (const juce::ValueTree& v) override { mpeData.restoreFromValueTree (v); }
    void resetMPEData() override { mpeData.reset(); }
    bool isMpeEnabled() const noexcept override { return mpeData.isMpeEnabled(); }

    void handleAsyncUpdate() override;

private:
    void addRecord (int controllerNumber, const AutomationData& a);

    /** The change message of the table: posted, or on the pooled road from the audio thread. */
    void sendTableChange();

    MainController* mc;
    juce::Array<AutomationData> automationData[numControllers];
    AutomationData learnRecord;
    std::atomic<bool> learning { false }, anyUsed { false };
    juce::MidiBuffer scratch;
    MPEData mpeData { mc };

    JUCE_DECLARE_NON_COPYABLE (MidiControllerAutomationHandler)
};

} // namespace tovel
