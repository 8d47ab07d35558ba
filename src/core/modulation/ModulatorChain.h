#pragma once

#include "core/EngineCapacities.h"
#include "core/modulation/EnvelopeModulator.h"
#include "core/modulation/TimeVariantModulator.h"
#include "core/modulation/VoiceStartModulator.h"
#include "core/processors/Chain.h"
#include "core/threading/LockHelpers.h"

#include <array>
#include <bitset>
#include <functional>
#include <optional>

namespace tovel
{

/** The modulators acting on one modulated quantity of a module (a sound generator's gain or
    pitch, an effect parameter, an envelope's time or level): sorted by kind, with lists of the
    active (not bypassed) ones that are combined per voice.

    The chain is itself an envelope: it is started, stopped, reset and asked whether a voice plays
    like one. The per-block signal is computed by the chain's entry in its owner's
    BufferedModulatorChain.

    Threads: the handler changes the lists on the message thread (or the thread that builds or
    restores the tree) under the iterator and audio locks while the chain is live; the audio
    thread renders under the audio lock and reads the lists without allocating.
*/
class ModulatorChain : public Chain,
                       public EnvelopeModulator
{
public:
    /** The largest polyphony a chain keeps start values for. */
    static constexpr int maxVoices = EngineCapacities::maxVoices;

    /** A fixed-size unordered set of modulators: at most numSlots - 1 entries take part, nothing
        allocates. */
    template <class ModulatorType, int numSlots>
    class ActiveList
    {
    public:
        static constexpr int capacity = numSlots - 1;

        /** Adds the modulator unless it is present. False when the list is full: the modulator
            then takes no part. */
        bool insert (ModulatorType* m) noexcept
        {
            if (m == nullptr || contains (m))
                return m != nullptr;

            if (count >= capacity)
                return false;

            slots[(size_t) count++] = m;
            return true;
        }

        /** Moves the last entry into the gap. */
        void remove (ModulatorType* m) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                if (slots[(size_t) i] == m)
                {
                    slots[(size_t) i] = slots[(size_t) (count - 1)];
                    slots[(size_t) (count - 1)] = nullptr;
                    --count;
                    return;
                }
            }
        }

        bool contains (const ModulatorType* m) const noexcept
        {
            for (int i = 0; i < count; ++i)
                if (slots[(size_t) i] == m)
                    return true;

            return false;
        }

        void clear() noexcept
        {
            slots.fill (nullptr);
            count = 0;
        }

        int size() const noexcept { return count; }
        bool isEmpty() const noexcept { return count == 0; }

        ModulatorType* operator[] (int index) const noexcept { return juce::isPositiveAndBelow (index, count) ? slots[(size_t) index] : nullptr; }

        ModulatorType* const* begin() const noexcept { return slots.data(); }
        ModulatorType* const* end() const noexcept { return slots.data() + count; }

    private:
        std::array<ModulatorType*, (size_t) numSlots> slots {};
        int count = 0;
    };

    /** Every change to the chain's contents goes through this; it also listens to the bypass
        state of every modulator so that bypassed ones drop out of the active lists at once. */
    class ModulatorChainHandler : public Chain::Handler,
                                  public Processor::BypassListener
    {
    public:
        using ValueToTextConverter = std::function<juce::String (float)>;

        explicit ModulatorChainHandler (ModulatorChain* chain);
        ~ModulatorChainHandler() override;

        /** [message thread] Suspends the host's processing around addModulator; then tells the
            listeners (processor added). Takes modulators only. May allocate; takes the locks. */
        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** [message thread] Takes the modulator out under the locks, deletes it afterwards when
            asked, and tells the listeners. */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;

        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;

        /** Modulators keep their order: does nothing. */
        void moveProcessor (Processor*, int) override {}

        int getNumProcessors() const override;

        /** [message thread] Tells the listeners (cleared) and empties every list under the locks;
            the modulators are neither deleted nor listened to any more. May allocate. */
        void clear() override;

        /** [message thread] The work behind add: colours, constrainer, preparation, then the lists
            under the iterator and audio locks (when the chain is live). May allocate. */
        void addModulator (Modulator* newModulator, Processor* siblingToInsertBefore);

        /** [the thread that changed the bypass or the monophonic flag] Moves the modulator into or
            out of the active lists under the iterator and audio locks (when the chain is live),
            then tells the listeners (bypass changed). */
        void onBypassChanged (Processor* p, bool bypassed) override;

        /** The text of a combined value (default: percent); owners install their own. */
        const ValueToTextConverter& getValueToTextConverter() const noexcept { return converter; }
        void setValueToTextConverter (const ValueToTextConverter& c) { converter = c; }

        //==============================================================================
        /** [audio thread] The active lists; read under the audio lock. */
        const ActiveList<VoiceStartModulator, 16>& getActiveVoiceStartList() const noexcept { return activeVoiceStartList; }
        const ActiveList<TimeVariantModulator, 16>& getActiveTimeVariantList() const noexcept { return activeTimeVariantList; }
        const ActiveList<EnvelopeModulator, 16>& getActiveEnvelopeList() const noexcept { return activeEnvelopes; }
        const ActiveList<EnvelopeModulator, 16>& getActiveMonophonicEnvelopeList() const noexcept { return activeMonophonicEnvelopes; }
        const ActiveList<Modulator, 48>& getActiveAllList() const noexcept { return activeAllList; }

        bool hasActiveVoiceStartMods() const noexcept { return activeVoiceStartFlag; }
        bool hasActiveTimeVariantMods() const noexcept { return activeTimeVariantFlag; }
        bool hasActivePolyEnvelopes() const noexcept { return activePolyEnvelopeFlag; }
        bool hasActiveMonophonicEnvelopes() const noexcept { return activeMonoEnvelopeFlag; }
        bool hasActiveMods() const noexcept { return anyActiveFlag; }

        /** How many additions the active lists refused because they were full. */
        int getNumRefusedActivations() const noexcept { return numRefusedActivations; }

    private:
        /** The iterator and audio locks, taken only while the chain is live (and only what the
            calling thread does not hold already). */
        struct ScopedListLock
        {
            explicit ScopedListLock (ModulatorChain& chain);

            std::optional<LockHelpers::ScopedStructureLock> lock;
        };

        /** The text of a table value of a modulator with tables, as this chain applies it. */
        ValueToTextConverter createTableValueConverter (Modulator* m) const;

        void activate (Modulator* m);
        void deactivate (Modulator* m);
        void checkActivation (bool inserted, Modulator* m);
        void updateFlags() noexcept;

        ModulatorChain* chain;
        ValueToTextConverter converter;

        ActiveList<VoiceStartModulator, 16> activeVoiceStartList;
        ActiveList<TimeVariantModulator, 16> activeTimeVariantList;
        ActiveList<EnvelopeModulator, 16> activeEnvelopes;
        ActiveList<EnvelopeModulator, 16> activeMonophonicEnvelopes;
        ActiveList<Modulator, 48> activeAllList;

        bool activeVoiceStartFlag = false;
        bool activeTimeVariantFlag = false;
        bool activePolyEnvelopeFlag = false;
        bool activeMonoEnvelopeFlag = false;
        bool anyActiveFlag = false;

        int numRefusedActivations = 0;

        JUCE_DECLARE_NON_COPYABLE (ModulatorChainHandler)
    };

    /** [message or loading thread] May allocate. The chain is hidden in editors ("Visible"
        false) and owns a modulator factory for its voice count, mode and parent. */
    ModulatorChain (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m, Processor* parent);

    /** Takes every modulator out and hands it to the asynchronous removal. */
    ~ModulatorChain() override;

    //==============================================================================
    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }

    ModulatorChainHandler* getHandler() override { return &handler; }
    const ModulatorChainHandler* getHandler() const override { return &handler; }

    juce::String getName() const override { return "Modulator Chain"; }
    const juce::Identifier getTypeId() const override;
    juce::String getDescription() const override { return "chain"; }
    juce::Component* createEditorPlaceholder() override { return nullptr; }

    /** The chain's colour; uncoloured chains show the colour of their mode. */
    juce::Colour getColour() const override;

    /** [non-audio thread, under the caller's audio lock] Prepares the chain, then every envelope
        and every time-variant modulator (bypassed ones too). May allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    int getNumChildProcessors() const override;
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;

    /** [audio thread] Every active polyphonic, then monophonic envelope stops the voice. */
    void stopVoice (int voiceIndex) override;

    /** [audio thread] The envelopes' common handling on the chain, then every active modulator. */
    void handleEvent (const TovelEvent& e) override;

    /** [audio thread] resetVoice for every voice when the chain has voice modulators. */
    void resetAllVoices() override;

    /** [audio thread] False when bypassed; without active polyphonic envelopes whether the voice
        was started and not reset; else whether every active polyphonic envelope still plays. */
    bool isPlaying (int voiceIndex) const override;

    /** [audio thread] Starts the voice on every active modulator; returns the envelopes' combined
        start value (times the voice-start value in gain mode). */
    float startVoice (int voiceIndex) override;

    /** [audio thread] Clears the voice's active bit and resets it on every active envelope;
        voice-start modulators keep their values. */
    void resetVoice (int voiceIndex) override;

    void setInternalAttribute (int, float) override {}
    float getAttribute (int) const override { return -1.0f; }
    ModulatorState* createModulatorState (int) override { return nullptr; }

    /** The collection computes the chain's signal: does nothing. */
    void calculateBlock (int, int) override {}

    //==============================================================================
    /** [audio thread] The combined value of the active voice-start modulators for the voice:
        gain multiplies 1 - k + v * k, pan sums b(v) * k, pitch is 2 to the power of that sum.
        Without any (or bypassed): 1 in gain and pitch mode, 0 in pan mode. */
    float getVoiceStartValue (int voiceIndex) const;

    /** The combined voice-start value stored at the voice's last start (1.0 initially). */
    float getStoredVoiceStartValue (int voiceIndex) const noexcept;

    /** The combined start value of the monophonic envelopes at the last voice start. */
    float getMonophonicEnvelopeStartValue() const noexcept { return monophonicEnvelopeStartValue; }

    /** Each false while the chain is bypassed. */
    bool hasActiveVoiceStartMods() const noexcept { return ! isBypassed() && handler.hasActiveVoiceStartMods(); }
    bool hasActiveTimeVariantMods() const noexcept { return ! isBypassed() && handler.hasActiveTimeVariantMods(); }
    bool hasActivePolyEnvelopes() const noexcept { return ! isBypassed() && handler.hasActivePolyEnvelopes(); }
    bool hasActiveMonophonicEnvelopes() const noexcept { return ! isBypassed() && handler.hasActiveMonophonicEnvelopes(); }
    bool hasVoiceModulators() const noexcept { return hasActiveVoiceStartMods() || hasActivePolyEnvelopes() || hasActiveMonophonicEnvelopes(); }
    bool hasActiveEnvelopes() const noexcept { return hasActiveMonophonicEnvelopes() || hasActivePolyEnvelopes(); }
    bool hasMonophonicTimeModulation() const noexcept { return hasActiveTimeVariantMods() || hasActiveMonophonicEnvelopes(); }

    /** [audio thread] Whether the chain has any active modulator (false while bypassed). */
    bool shouldBeProcessed() const noexcept { return ! isBypassed() && handler.hasActiveMods(); }

    /** [message thread] Makes the chain accept voice-start modulators only (its factory becomes a
        voice-start registry) and shows 1.0; the collection then skips it in the block
        calculations. May allocate. */
    void setVoiceStartOnly();
    bool isVoiceStartOnly() const noexcept { return voiceStartOnly; }

    /** The membership arrays (bypassed modulators included), in insertion order. */
    const juce::Array<Modulator*>& getAllModulators() const noexcept { return allModulators; }
    const juce::Array<VoiceStartModulator*>& getVoiceStartModulators() const noexcept { return voiceStartModulators; }
    const juce::Array<EnvelopeModulator*>& getEnvelopeModulators() const noexcept { return envelopeModulators; }
    const juce::Array<TimeVariantModulator*>& getTimeVariantModulators() const noexcept { return timeVariantModulators; }

private:
    friend class ModulatorChainHandler;

    ModulatorChainHandler handler;
    Processor* parentProcessor;

    juce::Array<Modulator*> allModulators;
    juce::Array<VoiceStartModulator*> voiceStartModulators;
    juce::Array<EnvelopeModulator*> envelopeModulators;
    juce::Array<TimeVariantModulator*> timeVariantModulators;

    std::bitset<maxVoices> activeVoices;
    std::array<float, maxVoices> voiceStartValues;
    float monophonicEnvelopeStartValue = 1.0f;
    bool voiceStartOnly = false;

    JUCE_DECLARE_NON_COPYABLE (ModulatorChain)
};

} // namespace tovel
