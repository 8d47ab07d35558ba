#pragma once

#include "core/processors/Chain.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"

#include <array>
#include <atomic>
#include <bitset>

namespace tovel
{

/** A sound generator that owns other sound generators and plays them through its own voices,
    with unison (detuned, spread child voices), FM (one child's output drives another's pitch)
    and forced mono rendering on top of plain layering.

    Its children have no MIDI processors and no effects and never render on their own: each group
    voice starts, renders, mixes and stops their voices. A group voice keeps 16 unison slots of 8
    child voices, the set of child voices in use and its FM buffer inside itself, so rendering
    allocates nothing.

    Threads: children are added and removed on the thread that edits the module tree, under the
    iterator lock and then the audio lock; rendering on the audio thread. Attribute setters store
    plain values; FM and the enabled children are read at note start only.
*/
class ModulatorSynthGroup : public ModulatorSynth,
                            public Chain
{
public:
    enum SpecialParameters
    {
        EnableFM = ModulatorSynth::numModulatorSynthParameters,
        CarrierIndex,
        ModulatorIndex,
        UnisonoVoiceAmount,
        UnisonoDetune,
        UnisonoSpread,
        ForceMono,
        KillSecondVoices,
        numSynthGroupParameters
    };

    enum InternalChains
    {
        DetuneModulation = ModulatorSynth::numInternalChains,
        SpreadModulation,
        numSynthGroupInternalChains
    };

    /** Unison voices per note and child voices per unison slot a group voice holds. */
    static constexpr int maxUnisonVoices = 16;
    static constexpr int maxVoicesPerSlot = 8;

    /** Unison indexes above this start, render and stop nothing. */
    static constexpr int maxUnisonIndex = 255;

    /** Children a group takes (every group voice keeps one entry per child). */
    static constexpr int maxChildren = 64;

    /** The detune, gain and pan of one unison voice. */
    struct UnisonParameters
    {
        float detuneFactor = 1.0f, gain = 1.0f, pan = 0.0f, leftGain = 1.0f, rightGain = 1.0f;
    };

    /** [any thread] The parameters of unison index u of n voices: x runs from -1 to 1 over the
        voices; detune 2^(detuneMod * detune * x / 12), gain 1/sqrt(n), pan x * 100 * spread *
        spreadMod with equal-power pan gains. Wait-free. */
    static UnisonParameters getUnisonParameters (int unisonIndex, int numUnisonVoices, double detune, float spread, float detuneMod, float spreadMod) noexcept;

    /** Adds (with the user's consent), removes and lists the children. */
    class ModulatorSynthGroupHandler : public Chain::Handler
    {
    public:
        explicit ModulatorSynthGroupHandler (ModulatorSynthGroup& owner) : group (owner) {}

        /** [message or loading thread, takes the iterator and audio locks while live] Appends
            the sound generator (the position is ignored). A child with effects, or a sampler
            with another voice count, is added only when the user agrees to have it adapted;
            otherwise it stays the caller's. May allocate. */
        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** [message or loading thread, takes the iterator and audio locks while live] Resets the
            child's voices in every group voice, takes it off air and out; deletes it when
            asked. */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;
        int getNumProcessors() const override;

        /** [message or loading thread, takes the audio lock] Empties every group voice's child
            entries, then deletes every child. */
        void clear() override;

    private:
        ModulatorSynthGroup& group;

        JUCE_DECLARE_NON_COPYABLE (ModulatorSynthGroupHandler)
    };

    /** The sound generator's entries, then the group's attributes and its two chains. */
    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    /** [message or loading thread] May allocate. */
    ModulatorSynthGroup (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynthGroup() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Syntesizer Group"; }
    juce::String getDescription() const override { return "A container for other Sound generators that allows FM and other additional synthesis types."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;
    ProcessorDocumentation* createDocumentation() const override;

    /** The sound generator state plus the group's attributes but "ForceMono". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The sound generator restore, then the group's attributes (0 when missing). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numSynthGroupInternalChains + children.size(); }
    int getNumInternalChains() const override { return numSynthGroupInternalChains; }

    /** [non-audio thread] Nothing when sampleRate is -1; else the group, then every child. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    // Sound generator overrides run on the audio thread and never allocate.
    int collectSoundsToBeStarted (const TovelEvent& noteOn) override;
    bool enforceVoiceLimit (int numVoicesToStart) override;
    void handleRetriggeredNote (ModulatorSynthVoice* voice) override;
    void resetAllVoices() override;
    void killAllVoices() override;
    int getNumActiveVoices() const override;
    void handleEvent (TovelEvent& e) override;
    void preVoiceRendering (int startSample, int numSamples) override;
    void clearInternalBuffer() override;

    /** Groups hold no envelope of their own by default beyond the sound generator's. */
    Processor* getParentProcessor() override { return nullptr; }
    const Processor* getParentProcessor() const override { return nullptr; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

    /** FM is set up when it is enabled and the carrier and the modulator name two different
        children. [non-audio thread: takes the audio lock; audio thread: wait-free, the pooled
        change road] */
    void checkFmState();

    bool isFmSetUp() const noexcept { return fmSetUp.load(); }

    /** The carrier child, or null; the modulator only while FM is set up. */
    ModulatorSynth* getCarrier() const noexcept;
    ModulatorSynth* getFmModulator() const noexcept;

    ModulatorSynth* getChild (int index) const noexcept { return children[index]; }
    int getNumChildren() const noexcept { return children.size(); }

    ModulatorChain* getDetuneChain() const noexcept { return modChains.getChain (2); }
    ModulatorChain* getSpreadChain() const noexcept { return modChains.getChain (3); }

    int getUnisonAmount() const noexcept { return unisonAmount.load(); }
    double getUnisonDetune() const noexcept { return unisonDetune.load(); }
    float getUnisonSpread() const noexcept { return unisonSpread.load(); }
    bool isForceMono() const noexcept { return forceMono.load(); }

private:
    friend class ModulatorSynthGroupVoice;

    struct StartRecord
    {
        ModulatorSynth* child = nullptr;
        int numSounds = 0;
    };

    ModulatorSynth* childForIndex (int oneBasedIndex) const noexcept;

    /** [inside the audio lock] Takes the child out of every group voice. */
    void removeChildFromVoices (ModulatorSynth* child);

    std::array<StartRecord, 255> startRecords;
    int numStartRecords = 0;

    ModulatorSynthGroupHandler handler { *this };
    std::bitset<maxChildren> enabledChildren;
    juce::OwnedArray<ModulatorSynth> children;

    std::atomic<bool> forceMono { false }, enableFm { false }, fmSetUp { false }, carrierIsSampler { false }, killSecondVoices { true };
    std::atomic<int> modulatorIndex { -1 }, carrierIndex { -1 }, unisonAmount { 1 };
    std::atomic<double> unisonDetune { 0.0 };
    std::atomic<float> unisonSpread { 1.0f };

    JUCE_DECLARE_NON_COPYABLE (ModulatorSynthGroup)
};

/** The one sound of a group: every note, channel and velocity. */
class ModulatorSynthGroupSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A group voice: starts, renders and mixes the child voices of one note. */
class ModulatorSynthGroupVoice : public ModulatorSynthVoice
{
public:
    explicit ModulatorSynthGroupVoice (ModulatorSynthGroup* owner);

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;
    void checkRelease() override;

    /** [audio thread] Child voices held in the unison slots (with or without the FM
        modulator's). */
    int getNumChildVoices (bool includeModulator = true) const noexcept;

    /** [audio thread] Kills the child voices of every enabled child. */
    void killChildVoices();

    /** [inside the audio lock] A new child gets a disabled entry; removed or cleared children
        leave. */
    bool addChildEntry (ModulatorSynth* child);
    void removeChild (ModulatorSynth* child);
    void clearChildren();

    /** The unison parameters of the last child slot rendered (for tests and displays). */
    const ModulatorSynthGroup::UnisonParameters& getLastUnisonParameters() const noexcept { return lastUnison; }

    /** The child voices of unison slot u mod 16. */
    int getNumVoicesInSlot (int slot) const noexcept { return slots[(size_t) slot].size; }

private:
    struct SlotEntry
    {
        ModulatorSynth* child = nullptr;
        ModulatorSynthVoice* voice = nullptr;
    };

    struct Slot
    {
        std::array<SlotEntry, ModulatorSynthGroup::maxVoicesPerSlot> entries;
        int size = 0;
    };

    struct ChildEntry
    {
        ModulatorSynth* child = nullptr;
        bool enabled = false;
    };

    ModulatorSynthGroup& group() const noexcept { return *static_cast<ModulatorSynthGroup*> (getOwnerSynth()); }

    void startChildVoices (ModulatorSynth* child, int unisonIndex, bool isModulator);
    void renderSlot (ModulatorSynth* child, int unisonIndex, int startSample, int numSamples, bool withFm);
    void computeChildPitch (ModulatorSynth* child, ModulatorSynthVoice* childVoice, int startSample, int numSamples, bool applyDetune);
    void resetSlot (int slot, ModulatorSynth* onlyChild);
    void stopChildVoices (ModulatorSynth* child, int voiceIndex);
    bool renderFmModulator (int startSample, int numSamples);

    std::array<Slot, ModulatorSynthGroup::maxUnisonVoices> slots;
    ModulatorSynthGroup::UnisonParameters unison, lastUnison;
    float detuneModValue = 1.0f, spreadModValue = 1.0f;
    juce::Random random;
    int noteUnisonAmount = 1;
    bool noteUsesFm = false;
    std::array<ChildEntry, ModulatorSynthGroup::maxChildren> childEntries;
    int numChildEntries = 0;
    bool firstMix = true;
    std::array<float, 2048> fmBuffer {};
    std::array<float, 2048> pitchScratch {};
};

} // namespace tovel
