#pragma once

#include <limits>

#include "core/processors/Chain.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"

#include <atomic>

namespace tovel
{

class GlobalModulatorContainer;

/** The shared part of the modulators that forward a source living in a global modulator
    container: the connection (container and source, both weak, stored as "containerId:sourceId"),
    the optional table every value goes through and the inversion.

    A modulator with a connection that is gone (container or source deleted, or never found)
    gives the neutral 1.0. Source values outside 0..1 are clamped before the table reads them.

    Threads: connecting, saving and restoring run on the message or loading thread; the audio
    thread reads the weak references and the container's values without a lock of its own
    (a connection changes them under the audio lock, which the engine block holds).
*/
class GlobalModulator : public LookupTableProcessor,
                        public Chain::Handler::Listener
{
public:
    enum ModulatorType
    {
        VoiceStart = 0,
        TimeVariant,
        StaticTimeVariant,
        numTypes
    };

    enum Parameters
    {
        UseTable = 0,
        Inverted,
        numParameters
    };

    /** [message or loading thread] owner is the modulator this is part of. Watches the source
        chains of every container that exists now. May allocate; takes the iterator lock. */
    explicit GlobalModulator (Processor& owner);
    ~GlobalModulator() override;

    virtual ModulatorType getModulatorType() const = 0;

    /** [any thread] True while both the container and the source exist. */
    bool isConnected() const noexcept;

    GlobalModulatorContainer* getConnectedContainer() const noexcept;
    Processor* getOriginalModulator() const noexcept { return source.get(); }

    /** [message or loading thread] "containerId:sourceId"; an empty text changes nothing, a
        text without ":" finds the container but no source. Swaps the references under the
        audio lock. May allocate. */
    void connectToGlobalModulator (const juce::String& connection);

    /** "containerId:sourceId" while connected, else empty. */
    juce::String getConnection() const;

    Table* getTable (int) const override { return &table; }

    /** [message thread] A watched container's source chain changed: the views listing the
        sources refresh. */
    void processorChanged (Chain::Handler::EventType type, Processor* p) override;

protected:
    /** The flags as the attributes read them: 1.0 or 0.0, -1 for other indices. */
    float getFlagAttribute (int index) const noexcept;

    /** 0..1 for the two flags, the whole finite float range for another index. */
    static juce::Range<float> getFlagAttributeRange (int index) noexcept
    {
        if (juce::isPositiveAndBelow (index, (int) numParameters))
            return { 0.0f, 1.0f };

        return { std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max() };
    }

    /** Stores a flag: on when the value is not 0 (or above 0.5 when threshold is set). */
    void setFlagAttribute (int index, float newValue, bool threshold) noexcept;

    /** [audio thread] The table entry for v (clamped to 0..1) and the ruler. */
    float lookUp (float v) noexcept;

    /** [audio thread] A voice-start value: the table when on, then the inversion. */
    float applyTableAndInversion (float v) noexcept;

    /** "UseTable", "Inverted", "TableData" and "Connection", and back. May allocate. */
    void saveGlobalState (juce::ValueTree& v) const;
    void restoreGlobalState (const juce::ValueTree& v);

    bool isTableUsed() const noexcept { return useTable.load (std::memory_order_relaxed); }
    bool isInverted() const noexcept { return inverted.load (std::memory_order_relaxed); }

private:
    Processor& owner;
    mutable MidiTable table;
    std::atomic<bool> useTable { false }, inverted { false };

    juce::WeakReference<Processor> container, source;
    juce::Array<juce::WeakReference<Processor>> watchedContainers;

    JUCE_DECLARE_NON_COPYABLE (GlobalModulator)
};

} // namespace tovel
