#pragma once

#include "core/processors/Processor.h"
#include "tools/SpinReadWriteLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace tovel
{

class ModulatorSynthChain;

/** The eight macro controls of the root container. Each macro has a name, a value 0..127, an
    optional MIDI controller and a list of connected module parameters; moving a macro sets every
    connected parameter inside the connection's range.

    Invariants: exactly eight macros exist from construction on (loading replaces them wholesale,
    always eight, in index order).

    Threads: the macro list is read under the spin read-write lock (lookups, searches, saving,
    setting values) and replaced or edited under its write lock. Values are set from the message
    thread, the scripting thread or the audio thread (controllers mapped to macros); connection
    edits happen on the message or loading thread. Connection-change messages go to the listeners
    on the thread that made the change, or on the message thread when posted.
*/
class MacroControlBroadcaster
{
public:
    static constexpr int numMacros = 8;

    /** Told when a parameter is connected to or disconnected from a macro. */
    class MacroConnectionListener
    {
    public:
        virtual ~MacroConnectionListener() = default;

        /** [the thread that changed the connection, or the message thread when posted] */
        virtual void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroConnectionListener)
    };

    /** One connection of a macro to a module parameter. */
    class MacroControlledParameterData
    {
    public:
        /** The range serves both as the parameter range and (copied) as the macro range. */
        MacroControlledParameterData (Processor* p, const juce::String& processorId, int parameterIndex, const juce::String& parameterName, juce::NormalisableRange<double> range, bool readOnly);
        virtual ~MacroControlledParameterData();

        /** The connected module, null once it is gone (or when it was never found). */
        Processor* getProcessor() const noexcept { return processor.get(); }
        const juce::String& getProcessorId() const noexcept { return processorId; }
        int getParameter() const noexcept { return parameterIndex; }
        const juce::String& getParameterName() const noexcept { return parameterName; }

        /** The parameter's own range (stored as "min" and "max"). */
        const juce::NormalisableRange<double>& getParameterRange() const noexcept { return parameterRange; }

        /** The range the macro value maps into (stored as "low" and "high"). */
        const juce::NormalisableRange<double>& getMacroRange() const noexcept { return macroRange; }
        void setMacroRange (juce::NormalisableRange<double> newRange) noexcept { macroRange = newRange; }

        bool isInverted() const noexcept { return inverted; }
        void setInverted (bool shouldBeInverted) noexcept { inverted = shouldBeInverted; }

        /** A widget bound to a read-only connection follows the macro and does not move it; the
            parameter is set with change notification only for read-only connections. */
        bool isReadOnly() const noexcept { return readOnly; }
        void setReadOnly (bool shouldBeReadOnly) noexcept { readOnly = shouldBeReadOnly; }

        /** The parameter value for a macro value 0..127: v / 127, inverted when asked, mapped
            into the macro range. [any thread, wait-free] */
        double getParameterValueForMacroValue (float macroValue) const noexcept;

        /** The processor whose id and parameter this is, for connections restored from a tree. */
        void setProcessor (Processor* p) noexcept { processor = p; }
        void setParameterIndex (int newIndex) noexcept { parameterIndex = newIndex; }

    private:
        juce::String processorId;
        int parameterIndex;
        juce::String parameterName;
        juce::WeakReference<Processor> processor;
        juce::NormalisableRange<double> parameterRange, macroRange;
        bool inverted = false;
        bool readOnly = true;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlledParameterData)
        JUCE_DECLARE_NON_COPYABLE (MacroControlledParameterData)
    };

    /** One macro: its name, value, controller and connected parameters. */
    class MacroControlData
    {
    public:
        MacroControlData (int index, MacroControlBroadcaster& owner);
        virtual ~MacroControlData();

        int getMacroIndex() const noexcept { return macroIndex; }

        const juce::String& getMacroName() const noexcept { return name; }
        void setMacroName (const juce::String& newName) { name = newName; }

        /** The value 0..127. */
        float getCurrentValue() const noexcept { return currentValue.load (std::memory_order_relaxed); }

        /** The MIDI controller number, -1 when none. */
        int getMidiController() const noexcept { return midiController; }
        void setMidiController (int controllerNumber) noexcept { midiController = controllerNumber; }

        /** [any thread] Stores the value and sets every connected parameter that still exists
            (with change notification for read-only connections only). Takes the read lock, as
            another thread may edit the connections meanwhile; wait-free apart from that. */
        void setValue (float newValue);

        /** [message or loading thread] Appends a connection and tells the listeners (added).
            Takes the write lock. May allocate. */
        void addParameter (Processor* p, int parameterIndex, const juce::String& parameterName, juce::NormalisableRange<double> range, bool readOnly = true);

        /** [message or loading thread] Removes the first connection with that parameter name
            (and processor, when one is given) and tells the listeners (removed). Takes the write
            lock. */
        void removeParameter (const juce::String& parameterName, Processor* p = nullptr);

        /** [message or loading thread] Removes the connection at the index (nothing outside
            the list) and tells the listeners (removed). Takes the write lock. */
        void removeParameter (int parameterIndexInList);

        /** [message or loading thread] Removes every connection to the processor, telling the
            listeners about each (removed). Takes the write lock. */
        void removeAllParametersWithProcessor (Processor* p);

        int getNumParameters() const noexcept { return parameters.size(); }
        MacroControlledParameterData* getParameter (int index) const noexcept { return parameters[index]; }

        /** The first connection to exactly that processor and parameter index, or null. */
        MacroControlledParameterData* findParameter (Processor* p, int parameterIndex) const noexcept;

    private:
        friend class MacroControlBroadcaster;

        /** setValue for a caller that already holds the read lock. */
        void applyValue (float newValue);

        MacroControlBroadcaster& broadcaster;
        int macroIndex;
        juce::String name;
        // Set by a learned controller on the audio thread and by the interface at once.
        std::atomic<float> currentValue { 0.0f };
        int midiController = -1;
        juce::OwnedArray<MacroControlledParameterData> parameters;

        JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlData)
        JUCE_DECLARE_NON_COPYABLE (MacroControlData)
    };

    /** [message or loading thread] Creates the eight macros "Macro 1" .. "Macro 8" with
        value 0, no controller and no connections. May allocate. */
    explicit MacroControlBroadcaster (ModulatorSynthChain* owner);
    virtual ~MacroControlBroadcaster();

    /** [any thread] The macro at the index (under the read lock); null outside 0..7. */
    MacroControlData* getMacroControlData (int index);
    const MacroControlData* getMacroControlData (int index) const;

    /** [any thread] Sets the macro's value (reading the list under the read lock). With
        sendNotificationAsync the container's asynchronous change message follows (the pooled
        road from the audio thread); with sendNotification also the host's parameter display
        update, except from the audio thread. An index outside 0..7 does nothing. */
    void setMacroControl (int macroIndex, float newValue, juce::NotificationType notify);

    /** [message or loading thread] Connects a parameter of the first processor below the
        container (depth first) whose id is processorId to the macro: any connection of that
        processor and parameter index to any macro is removed first, so exactly one macro holds
        it afterwards; the new connection is read-only and maps the whole range. The listeners
        hear the removals and the addition; the processor and the container send their
        asynchronous change messages. Nothing happens for an unknown processor or a macro index
        outside 0..7. Takes the write lock. May allocate. */
    void addControlledParameter (int macroIndex, const juce::String& processorId, int parameterIndex, const juce::String& parameterName, juce::NormalisableRange<double> range);

    /** [message or loading thread] Removes every connection of the processor from all eight
        macros under one hold of the write lock (a macro looked up first could be replaced by a
        preset load meanwhile), then tells the listeners about each. */
    void removeAllConnectionsOf (Processor* p);

    /** [any thread] The first macro, in index order, with a connection to exactly that
        processor and parameter index; -1 when there is none. Takes the read lock. */
    int findMacroIndexForParameter (const Processor* p, int parameterIndex) const;

    /** [any thread] The read-only flag of the first connection to exactly that processor and
        parameter index; true when there is none. Takes the read lock. */
    bool isMacroConnectionReadOnly (const Processor* p, int parameterIndex) const;

    /** [any thread] The read-only flag of the first connection of that macro to that processor
        with that parameter name; true when there is none (or no such macro). Takes the read
        lock. */
    bool isMacroConnectionReadOnly (int macroIndex, const Processor* p, const juce::String& parameterName) const;

    /** [message or loading thread] Appends the "macro_controls" tree of all eight macros
        (connections whose processor still exists only). Takes the read lock. May allocate. */
    void saveMacrosToValueTree (juce::ValueTree& v) const;

    /** [message or loading thread] Replaces the macros from the tree's "macro_controls" child
        when it has exactly eight macro elements (anything else changes nothing), finding every
        connection's processor below the container; with loadMacroValues the stored values are
        applied once more afterwards. May allocate. */
    void loadMacrosFromValueTree (const juce::ValueTree& v, bool loadMacroValues = true);

    /** [message or loading thread] Applies only the stored values of the "macro_controls"
        child. */
    void loadMacroValuesFromValueTree (const juce::ValueTree& v);

    /** [message or loading thread] Every macro back to how it started: no connections (the
        listeners hear of each), named "Macro " + its number from 1, value 0, no controller; then
        the container's asynchronous change message. Takes the write lock. May allocate. */
    void resetMacros();

    /** [message thread] Adds a listener unless it is there. */
    void addMacroConnectionListener (MacroConnectionListener* l);

    /** [message thread] Removes every reference to the listener. */
    void removeMacroConnectionListener (MacroConnectionListener* l);

    /** [the calling thread] Tells every live listener about one connection at once. */
    void sendMacroConnectionChangeMessage (int macroIndex, Processor* p, int parameterIndex, bool wasAdded);

    /** [non-audio thread] Reports every current connection (added or removed) to the
        listeners on the message thread, skipping connections whose processor is gone by then.
        May allocate. */
    void sendMacroConnectionChangeMessageForAll (bool wasAdded);

    /** The container that owns the macros. */
    ModulatorSynthChain* getMacroChain() const noexcept { return ownerChain; }

    /** [any thread] True while some thread sets the parameters of a macro's connections: that
        thread holds the read lock, so a parameter whose change would edit the connections (the
        macro modulator's "MacroIndex") must leave the edit for later instead of waiting for the
        write lock. */
    bool isApplyingMacroValue() const noexcept { return numValueApplications.load() > 0; }

private:
    struct ScopedValueApplication
    {
        explicit ScopedValueApplication (MacroControlBroadcaster& b) noexcept : owner (b) { ++owner.numValueApplications; }
        ~ScopedValueApplication() noexcept { --owner.numValueApplications; }
        MacroControlBroadcaster& owner;
    };

    mutable SpinReadWriteLock macroLock;
    std::atomic<int> numValueApplications { 0 };
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<MacroConnectionListener>> connectionListeners;
    juce::OwnedArray<MacroControlData> macroControls;
    ModulatorSynthChain* const ownerChain;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroControlBroadcaster)
    JUCE_DECLARE_NON_COPYABLE (MacroControlBroadcaster)
};

} // namespace tovel
