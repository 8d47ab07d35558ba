#pragma once

#include "core/controller/EngineServices.h"
#include "tools/Dispatchable.h"
#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

class MainController;
struct MPEModulator;
class Processor;

/** The MIDI-learn table: binds controller numbers to module parameters (or macros) with a range,
    an inversion switch, skew and step, and stores itself as a "MidiAutomation" tree. Also holds
    the MPE set-up ("MPEData").

    The table and the pending learn entry change under the audio lock; the engine block reads
    them on the audio thread. One per main controller, installed as its MIDI automation service.
*/
class MidiControllerAutomationHandler : public MidiAutomationService,
                                        public SafeChangeBroadcaster,
                                        public juce::AsyncUpdater
{
public:
    static constexpr int numControllers = 128;

    /** One binding of a controller to a module attribute or a macro. */
    struct AutomationData
    {
        AutomationData() = default;

        bool operator== (const AutomationData& other) const;

        /** The "Controller" tree of one binding. */
        juce::ValueTree exportAsValueTree (int controllerNumber) const;

        /** Reads a "Controller" tree; the processor is looked up below the main synth chain. */
        void restoreFromValueTree (MainController* mc, const juce::ValueTree& v);

        juce::WeakReference<Processor> processor;
        int attribute = -1;
        juce::NormalisableRange<double> parameterRange, fullRange;
        float lastValue = -1.0f;
        int macroIndex = -1;
        bool inverted = false;
        bool used = false;
    };

    // Least form until the MPE modulators are built: the enabled state of MPE mode and the
    // listener notifications.
    /** The MPE set-up: whether MPE mode is on and which MPE modulators are connected. */
    class MPEData : public Dispatchable
    {
    public:
        /** Told on the message thread about MPE changes. */
        class Listener
        {
        public:
            virtual ~Listener() = default;

            /** MPE mode was switched on or off. */
            virtual void mpeModeChanged (bool isEnabled) = 0;

            /** A modulator was assigned (true) or removed (false). */
            virtual void mpeModulatorAssigned (MPEModulator* m, bool wasAssigned) = 0;

            /** A modulator's amount changed. */
            virtual void mpeModulatorAmountChanged (MPEModulator* m) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** Notification types of sendAsyncNotificationMessage. */
        enum EventType
        {
            MpeModeChanged = 0,
            ModulatorAdded,
            ModulatorRemoved,
            ModulatorAmountChanged
        };

        explicit MPEData (MainController* mc) : mc (mc) {}
        ~MPEData() override;

        /** [any thread] Takes the listener lock. */
        void addListener (Listener* l);
        void removeListener (Listener* l);

        /** [any thread] Tells the listeners on the message thread (through the lock-free
            dispatcher), under the listener lock, leaving out the modulator itself: type 0 the
            enabled state, 1 and 2 the modulator assigned or removed (nothing when it no longer
            exists by then), 3 its amount change. */
        void sendAsyncNotificationMessage (MPEModulator* m, EventType type);

        bool isMpeEnabled() const noexcept { return enabled.load(); }
        void setMpeMode (bool shouldBeOn) noexcept { enabled.store (shouldBeOn); }

        /** Back to the defaults: MPE off, nothing connected. */
        void reset() { enabled.store (false); }

        juce::ValueTree exportAsValueTree() const;
        void restoreFromValueTree (const juce::ValueTree& v);

    private:
        MainController* mc;
        std::atomic<bool> enabled { false };
        juce::CriticalSection listenerLock;
        juce::Array<juce::WeakReference<Listener>> listeners;

        JUCE_DECLARE_NON_COPYABLE (MPEData)
    };

    explicit MidiControllerAutomationHandler (MainController* mc);
    ~MidiControllerAutomationHandler() override;

    /** [any thread] Arms learning for a module attribute (or a macro); takes the audio lock. */
    void setUnlearnedEntry (Processor* p, int attributeIndex, juce::NormalisableRange<double> range, int macroIndex = -1);

    /** [audio thread, under the audio lock] Binds the armed entry to the controller. */
    void assignLearnedController (int controllerNumber);

    bool isLearningActive() const noexcept { return learning.load(); }
    bool isAnyEntryInUse() const noexcept { return anyUsed.load(); }
    int getLastLearnedController() const noexcept { return lastLearnedController; }

    /** The bindings of one controller. */
    const juce::Array<AutomationData>& getDataForController (int controllerNumber) const { return automationData[juce::jlimit (0, numControllers - 1, controllerNumber)]; }
    juce::Array<AutomationData>& getDataForController (int controllerNumber) { return automationData[juce::jlimit (0, numControllers - 1, controllerNumber)]; }

    /** [audio thread] Applies the controllers of the block to their bindings and removes the
        controllers that reached one; the rest passes on. No allocation once the scratch buffer
        has grown to the block's size. */
    void handleParameterData (juce::MidiBuffer& b) override;

    /** Removes every binding. */
    void clear();

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    MPEData& getMPEData() noexcept { return mpeData; }

    juce::ValueTree exportMPEData() const override { return mpeData.exportAsValueTree(); }
    void restoreMPEData (const juce::ValueTree& v) override { mpeData.restoreFromValueTree (v); }
    void resetMPEData() override { mpeData.reset(); }

    /** Recomputes whether any binding is in use. */
    void refreshAnyUsedState();

    void handleAsyncUpdate() override;

private:
    MainController* mc;
    juce::Array<AutomationData> automationData[numControllers];
    AutomationData unlearnedData;
    std::atomic<bool> learning { false }, anyUsed { false };
    int lastLearnedController = -1;
    juce::MidiBuffer scratch;
    MPEData mpeData { mc };

    JUCE_DECLARE_NON_COPYABLE (MidiControllerAutomationHandler)
};

} // namespace tovel
