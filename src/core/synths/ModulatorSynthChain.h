#pragma once

#include "core/factories/NoMidiInputConstrainer.h"
#include "core/processors/Chain.h"
#include "core/synths/MacroControlBroadcaster.h"
#include "core/synths/ModulatorSynth.h"

#include <atomic>
#include <memory>

namespace tovel
{

/** The container sound generator ("SynthChain"): its sound comes from child sound generators
    instead of voices of its own. The module tree's root, "Master Chain", is one.

    Once per block the container lets its children render into its internal buffer with its own
    event buffer, then applies its gain modulation, effects and master effects to the sum and
    mixes it into its parent's channels. Its own modulation chains and effects see controllers
    and pitch bend, never notes; its pitch chain is bypassed and disabled.

    The root alone also filters MIDI channels (marking filtered events ignored in the master
    buffer), adds the host clock and transport events, owns the eight macro controls that matter
    (through MacroControlBroadcaster) and saves the package name and the macros with its state.

    Threads: rendering on the audio thread (no allocation, no lock); children are added and
    removed on the thread that changes the module tree, under the iterator and audio locks while
    the container is live; the channel filter is written from any thread (one atomic mask).
*/
class ModulatorSynthChain : public ModulatorSynth,
                            public MacroControlBroadcaster,
                            public Chain
{
public:
    /** Bit 0 of the channel filter's mask means "all channels"; bit n (1..16) channel n. */
    static constexpr int allChannelsBit = 1;

    /** Editor states after those of every sound generator. */
    enum EditorStates
    {
        InterfaceShown = ModulatorSynth::numModulatorSynthEditorStates,
        numModulatorSynthChainEditorStates
    };

    /** Adds, removes and lists the child sound generators. */
    class ModulatorSynthChainHandler : public Chain::Handler
    {
    public:
        explicit ModulatorSynthChainHandler (ModulatorSynthChain& owner);
        ~ModulatorSynthChainHandler() override;

        /** [message or loading thread, takes the iterator and audio locks while live] Inserts
            the sound generator before the sibling (appends when there is none), gives it the
            container's channel count, parent, preparation and live flag, then tells the
            listeners. Anything but a sound generator is refused (and stays the caller's). May
            allocate. */
        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** [message or loading thread, takes the iterator and audio locks while live] Tells the
            listeners first, then takes the child off air and out of the list; deletes it when
            asked. */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;

        /** [message or loading thread, takes the audio lock] Tells the listeners (Cleared), then
            deletes every child. */
        void clear() override;

    private:
        ModulatorSynthChain& chain;

        JUCE_DECLARE_NON_COPYABLE (ModulatorSynthChainHandler)
    };

    /** [message or loading thread] A container with unity gain, a bypassed and disabled
        pitch chain, a gain chain and effect chain that offer no note-driven types, the eight
        macros and an open channel filter. May allocate. */
    ModulatorSynthChain (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthChain() override;

    //==============================================================================
    // Sound generator overrides

    /** The sound generator tree; the root adds "packageName" and its "macro_controls".
        May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The package name, then the sound generator restore (which rebuilds the children through
        the factory). May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** 0..3 the internal chains, 4 and above the children. */
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains + handler.getNumProcessors(); }

    /** [audio thread] The children's active voices. */
    int getNumActiveVoices() const override;

    /** [audio thread] Renders the children into the internal buffer, applies gain modulation,
        effects and master effects and adds the sum into output. Never allocates. */
    void renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents) override;

    /** [non-audio thread] The sound generator preparation, then every child's. May allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [inside the audio lock] Every child gets the new count as its destination count, then
        the sound generator behaviour. */
    void numSourceChannelsChanged() override;

    /** Nothing: the container adapts its children to its source channels only. */
    void numDestinationChannelsChanged() override {}

    /** Every child resets its voices, then the master effects reset. */
    void resetAllVoices() override;

    /** [audio thread] Every child kills its voices, then the master effects ring out. */
    void killAllVoices() override;

    /** [audio thread] False while soft bypassed; else whether a child sounds or a master-effect
        tail runs. */
    bool hasActiveVoices() const override;

    /** Containers hold no envelopes. */
    void addDefaultEnvelope() override {}

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Container"; }
    juce::String getDescription() const override { return "A container for other Sound generators."; }

    //==============================================================================
    // Chain

    /** The chain's parent query: null (a container is a processor itself; its tree parent is
        Processor::getParentProcessor). */
    Processor* getParentProcessor() override { return nullptr; }
    const Processor* getParentProcessor() const override { return nullptr; }

    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

    //==============================================================================
    // MIDI channel filter (the root's only)

    /** [any thread, wait-free] The 17-bit mask: bit 0 "all channels", bit n channel n. */
    int getChannelFilterData() const noexcept { return channelFilter.load(); }
    void setChannelFilterData (int newMask) noexcept { channelFilter.store (newMask & 0x1ffff); }

    /** [any thread, wait-free] channel 1..16; other numbers are ignored. */
    void setMidiChannelEnabled (int channel, bool shouldBeEnabled) noexcept;
    bool isMidiChannelEnabled (int channel) const noexcept;

    void setAllChannelsEnabled (bool shouldBeEnabled) noexcept;
    bool areAllChannelsEnabled() const noexcept { return (channelFilter.load() & allChannelsBit) != 0; }

    //==============================================================================
    /** The "packageName" the root saves with its state. */
    const juce::String& getPackageName() const noexcept { return packageName; }
    void setPackageName (const juce::String& newName) { packageName = newName; }

    /** The constrainer lent to the gain chain's and the effect chain's factories. */
    NoMidiInputConstrainer* getNoMidiInputConstrainer() const noexcept { return constrainer.get(); }

private:
    bool isRoot() const;

    /** [audio thread] The root's channel filter: events of disallowed channels become ignored in
        the parent's buffer. */
    void applyChannelFilter (TovelEventBuffer& parentEvents) noexcept;

    std::atomic<int> channelFilter { allChannelsBit };
    ModulatorSynthChainHandler handler { *this };
    juce::Array<ModulatorSynth*> children;
    std::unique_ptr<NoMidiInputConstrainer> constrainer;
    juce::String packageName;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSynthChain)
    JUCE_DECLARE_NON_COPYABLE (ModulatorSynthChain)
};

} // namespace tovel
