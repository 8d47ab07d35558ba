#pragma once

#include "core/modulation/Modulator.h"
#include "core/modulation/TimeModulation.h"
#include "core/modulation/VoiceModulation.h"

#include <bitset>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace tovel
{

class ModulatorChain;

/** A modulator that computes one signal per voice per block (or one shared signal when it is
    monophonic): started at the voice's note-on, stopped at its note-off, asked whether the voice
    still sounds.

    Attributes 0 "Monophonic" and 1 "Retrigger" come first; the parameters of every envelope type
    start at index 2. Switching "Monophonic" tells the bypass listeners (the owning chain's
    handler), which move the envelope between its monophonic and polyphonic lists; a switch made
    on the audio thread takes effect later on the message thread.

    A type keeps one state per voice and a shared one used while monophonic; the protected
    helpers below hold the handling that is the same for every type but for the state type. A
    type may add voice-start chains, which scale its values per voice: they are its children and
    get its events and preparation.

    [audio thread] handleEvent, startVoice, stopVoice, resetVoice, isPlaying, calculateBlock;
    nothing allocates there.
*/
class EnvelopeModulator : public Modulator,
                          public VoiceModulation,
                          public TimeModulation
{
public:
    /** The per-voice state of an envelope type; each type derives its own. */
    struct ModulatorState
    {
        explicit ModulatorState (int voiceIndex) : index (voiceIndex) {}
        virtual ~ModulatorState() = default;

        const int index;
    };

    /** The state of a type that runs through stages of its own numbering: the value reached and
        the stage. idleStage is silent and done; a note-off moves to releaseStage (a type whose
        release does more declares its own release()). */
    template <int idleStage, int releaseStage>
    struct StageState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        bool isIdle() const noexcept { return state == idleStage; }
        void reset() noexcept
        {
            state = idleStage;
            value = 0.0f;
        }
        void release() noexcept { state = releaseStage; }

        /** One step of an exponential fall, value · coef + base; idle at 0 once at or below
            floor. */
        void fall (float coef, float base, float floor) noexcept
        {
            value = value * coef + base;

            if (value <= floor)
                reset();
        }

        float value = 0.0f;
        int state = idleStage;
    };

    enum Parameters
    {
        Monophonic = 0,
        Retrigger,
        numParameters
    };

    /** [message or loading thread] May allocate. Registers "Monophonic" and "Retrigger". */
    EnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~EnvelopeModulator() override;

    /** [audio thread] Whether the voice still sounds. */
    virtual bool isPlaying (int voiceIndex) const = 0;

    /** [audio thread] The voice's note-off; does nothing unless the type needs it. */
    virtual void stopVoice (int voiceIndex);

    /** [audio thread] When the current voice's next numValues values are all one value, sets
        value to it, advances the state as calculateBlock would and returns true; else changes
        nothing and returns false (the caller then runs calculateBlock). Lets a chain skip the
        buffer work of a steady stage. False unless the type knows better. */
    virtual bool calculateSteadyBlock (int numValues, float& value) noexcept
    {
        juce::ignoreUnused (numValues, value);
        return false;
    }

    /** [audio thread] calculateSteadyBlock for the given voice, which the display does not
        follow (not the last started voice); the current voice is -1 afterwards when the block
        was steady. A type may skip the current voice and the display there. */
    virtual bool calculateSteadyVoiceBlock (int voiceIndex, int numValues, float& value) noexcept
    {
        setCurrentVoice (voiceIndex);

        if (! calculateSteadyBlock (numValues, value))
            return false;

        setCurrentVoice (-1);
        return true;
    }

    /** [audio thread] calculateSteadyVoiceBlock for each of the voices (none the display
        follows, each once), in one call: held[i] tells whether voice voiceIndices[i] had a
        steady block, and values[i] is then its value. Returns false, with nothing changed,
        when the type steps one voice at a time (as while monophonic, where the voices share
        one state); false unless the type knows better. */
    virtual bool calculateSteadyVoiceBlocks (const int* voiceIndices, int numVoices, int numValues, float* values, uint8_t* held) noexcept
    {
        juce::ignoreUnused (voiceIndices, numVoices, numValues, values, held);
        return false;
    }

    Processor* getProcessor() override { return this; }

    /** The "envelope" icon of the module icons. [message thread] may allocate */
    juce::Path getSymbolPath() const override;

    /** [audio thread] Returns the envelope's value at the start: 1.0 unless the type says else. */
    float startVoice (int voiceIndex) override;

    /** [audio thread] Does nothing unless the type needs it. */
    void resetVoice (int voiceIndex) override;

    /** True when monophonic, or when the voice being calculated is the one started last. */
    bool shouldUpdateDisplayValue() const override;

    /** A new state for the voice, owned by the caller. */
    virtual ModulatorState* createModulatorState (int voiceIndex) = 0;

    /** 0: 1.0 when monophonic, 1: 1.0 when retriggering, others 0. */
    float getAttribute (int index) const override;

    /** 0: monophonic = value > 0.5 (then the bypass listeners are told), 1: retrigger =
        value > 0.5. Envelope types hand indices below numParameters here. */
    void setInternalAttribute (int index, float newValue) override;

    /** [any thread, wait-free] The base parameters: index 0 sets monophonic to value > 0.5 and
        tells the bypass listeners (the owning chain files envelopes by this flag), index 1 sets
        retrigger to value > 0.5; other indices do nothing. On the audio thread the monophonic
        switch, being structural, is only noted: the message thread sets the attribute again
        through the pooled road (the latest value wins). */
    void setBaseParameter (int index, float newValue);

    /** 1.0 for "Retrigger", 0 for every other index. */
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] Stores sample rate and block size, prepares the control rate and drops
        the intensity ramp, so that envelopes apply a new intensity at once; then prepares the
        voice-start chains. May allocate (in the chains). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] The envelopes' common event handling: while monophonic, note-ons and
        note-offs keep the held-note set; AllNotesOff empties it and resets every voice. Then
        the voice-start chains that are on get the event. */
    void handleEvent (const TovelEvent& e) override;

    /** The voice-start chains, in the order added, are the children and internal chains. */
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override;
    int getNumInternalChains() const override;

    /** The processor tree; unless this is a chain "Monophonic", "Retrigger" and (outside gain
        mode) "Bipolar"; then "Intensity". */
    juce::ValueTree exportAsValueTree() const override;

    /** Reverse of the export. Missing "Monophonic" and "Retrigger" read as false, a missing
        "Bipolar" as true, a missing "Intensity" as 1. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    bool isMonophonic() const noexcept { return monophonic.load (std::memory_order_relaxed); }
    bool shouldRetrigger() const noexcept { return retrigger.load (std::memory_order_relaxed); }

    /** The number of held notes while monophonic. */
    int getNumHeldNotes() const noexcept { return numHeldNotes; }
    bool isNoteHeld (int noteNumber) const noexcept { return juce::isPositiveAndBelow (noteNumber, 128) && heldNotes[(size_t) noteNumber]; }

protected:
    /** One state per voice; envelope types fill it in their constructors. */
    juce::OwnedArray<ModulatorState> states;

    /** The state used instead of the voice's while monophonic. */
    std::unique_ptr<ModulatorState> monophonicState;

    /** [message or loading thread] Makes one state per voice and the shared monophonic
        one (voice index -1). Called from the type's constructor, where createModulatorState is
        the type's own. May allocate. */
    void createStates();

    /** A voice's state as the envelope's own state type; null for an index outside the list.
        [audio thread] wait-free */
    template <class StateType>
    StateType* getStateAs (int voiceIndex) const noexcept
    {
        return juce::isPositiveAndBelow (voiceIndex, states.size()) ? static_cast<StateType*> (states.getUnchecked (voiceIndex)) : nullptr;
    }

    /** The shared state used while monophonic. [audio thread] wait-free */
    template <class StateType>
    StateType* getMonophonicStateAs() const noexcept
    {
        return static_cast<StateType*> (monophonicState.get());
    }

    /** The monophonic state while monophonic, else the current voice's. [audio thread] wait-free */
    template <class StateType>
    StateType* getCurrentStateAs() const noexcept
    {
        if (isMonophonic())
            return getMonophonicStateAs<StateType>();

        return getStateAs<StateType> (currentVoice);
    }

    //==============================================================================
    // The voice handling of the types with a StageState: the same for each but for the type.

    /** What a voice start works on. */
    template <class StateType>
    struct VoiceStart
    {
        /** The shared state while monophonic, else the voice's; null outside the list. */
        StateType* state;
        bool monophonic;

        /** Monophonic without retrigger while another note is held: the start only continues
            the shared state. */
        bool continuesSharedState;
    };

    /** The common beginning of startVoice; a polyphonic voice that still plays is reset first
        when resetPlayingVoice is set. [audio thread] */
    template <class StateType>
    VoiceStart<StateType> beginVoiceStart (int voiceIndex, bool resetPlayingVoice)
    {
        const bool mono = isMonophonic();

        if (mono)
            return { getMonophonicStateAs<StateType>(), true, ! shouldRetrigger() && getNumHeldNotes() != 1 };

        auto* s = getStateAs<StateType> (voiceIndex);

        if (s != nullptr && resetPlayingVoice && ! s->isIdle())
            resetVoice (voiceIndex);

        return { s, false, false };
    }

    /** Always true while monophonic (the shared state follows the held notes); else whether the
        voice's state is not idle. */
    template <class StateType>
    bool isStatePlaying (int voiceIndex) const noexcept
    {
        if (isMonophonic())
            return true;

        auto* s = getStateAs<StateType> (voiceIndex);
        return s != nullptr && ! s->isIdle();
    }

    /** Polyphonic: the voice's state releases. Monophonic: the shared state releases once no
        note is held. */
    template <class StateType>
    void releaseVoiceState (int voiceIndex) noexcept
    {
        if (isMonophonic())
        {
            if (getNumHeldNotes() == 0)
                getMonophonicStateAs<StateType>()->release();

            return;
        }

        if (auto* s = getStateAs<StateType> (voiceIndex))
            s->release();
    }

    /** Polyphonic: the voice's state goes idle at 0. Monophonic: nothing, the voices do not own
        the shared state; returns false then. */
    template <class StateType>
    bool resetVoiceState (int voiceIndex) noexcept
    {
        if (isMonophonic())
            return false;

        if (auto* s = getStateAs<StateType> (voiceIndex))
            s->reset();

        return true;
    }

    /** The common calculateBlock of the types with states: the current voice's state (the shared
        one while monophonic) gets its values from the type's calculate, numValues of them from
        startIndex; a voice without a state gets zeros. [audio thread] */
    template <class EnvelopeType, class StateType>
    void calculateStateBlock (int startIndex, int numValues, void (EnvelopeType::*calculate) (StateType&, float*, int))
    {
        float* out = getCalculatedValues();

        if (out == nullptr || numValues <= 0)
            return;

        out += startIndex;

        if (auto* s = getCurrentStateAs<StateType>())
            (static_cast<EnvelopeType*> (this)->*calculate) (*s, out, numValues);
        else
            juce::FloatVectorOperations::clear (out, numValues);
    }

    //==============================================================================
    /** For the types whose unknown indices read -1: a base parameter's value, or its default;
        -1 for every other index. */
    float getBaseAttribute (int index) const;
    float getBaseDefaultValue (int index) const;

    /** The attributes with the indices into the tree in that order, each under its parameter
        id, and back; a missing one reads 0. May allocate. */
    void exportAttributes (juce::ValueTree& v, std::initializer_list<int> indices) const;
    void restoreAttributes (const juce::ValueTree& v, std::initializer_list<int> indices);

    /** [message or loading thread] Adds a chain of voice-start modulators in gain mode
        that scales one of the envelope's values per voice; the envelope owns it. May allocate. */
    ModulatorChain* addVoiceStartChain (const juce::String& name);

    /** [audio thread] Starts the voice on the voice-start chain with the index (in the order
        added) and returns the chain's value for it; 1 (no change) while the chain is off or for
        a voice beyond the chain's voices. */
    float startVoiceOnChain (int chainIndex, int voiceIndex);

    /** The factor per step with which a distance of 1 + ratio shrinks to ratio over numSteps
        steps (an exponential segment aims past its end by the ratio, so it arrives); 0 for no
        steps. Each type counts its steps in its own order of multiplication, which decides the
        last bit. Inline: the compiler folds the logarithm of a constant ratio, and the folded
        value may differ in the last bit from the one computed at run time. */
    static float exponentialCoefficient (double numSteps, double ratio) noexcept
    {
        if (! (numSteps > 0.0))
            return 0.0f;

        return (float) std::exp (-std::log ((1.0 + ratio) / ratio) / numSteps);
    }

private:
    /** Brings a "Monophonic" switch made on the audio thread to the message thread on the pooled
        road: there the flag changes and the owning chain files the envelope anew. */
    struct DeferredMonophonicSwitch : public PooledUIUpdater::Broadcaster,
                                      public PooledUIUpdater::Listener
    {
        explicit DeferredMonophonicSwitch (EnvelopeModulator& o);
        void onPooledChange (PooledUIUpdater::Broadcaster*) override;
        EnvelopeModulator& owner;
    };

    static constexpr int noPendingSwitch = -1;

    juce::OwnedArray<ModulatorChain> voiceStartChains;

    std::atomic<int> pendingMonophonic { noPendingSwitch };
    DeferredMonophonicSwitch deferredMonophonicSwitch { *this };
    std::atomic<bool> monophonic { false };
    std::atomic<bool> retrigger { true };

    std::bitset<128> heldNotes;
    uint8_t numHeldNotes = 0;

    JUCE_DECLARE_NON_COPYABLE (EnvelopeModulator)
};

} // namespace tovel
