#pragma once

#include "core/modulation/Modulator.h"
#include "core/modulation/TimeModulation.h"
#include "core/modulation/VoiceModulation.h"

#include <bitset>
#include <memory>

namespace tovel
{

/** A modulator that computes one signal per voice per block (or one shared signal when it is
    monophonic): started at the voice's note-on, stopped at its note-off, asked whether the voice
    still sounds.

    Attributes 0 "Monophonic" and 1 "Retrigger" come first; the parameters of every envelope type
    start at index 2. Switching "Monophonic" tells the bypass listeners (the owning chain's
    handler), which move the envelope between its monophonic and polyphonic lists.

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

    enum Parameters
    {
        Monophonic = 0,
        Retrigger,
        numParameters
    };

    /** [message thread or loading thread] May allocate. Registers "Monophonic" and "Retrigger". */
    EnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~EnvelopeModulator() override;

    /** [audio thread] Whether the voice still sounds. */
    virtual bool isPlaying (int voiceIndex) const = 0;

    /** [audio thread] The voice's note-off; does nothing unless the type needs it. */
    virtual void stopVoice (int voiceIndex);

    Processor* getProcessor() override { return this; }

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
        retrigger to value > 0.5; other indices do nothing. */
    void setBaseParameter (int index, float newValue);

    /** 1.0 for "Retrigger", 0 for every other index. */
    float getDefaultValue (int index) const override;

    /** [non-audio thread] Stores sample rate and block size, prepares the control rate and drops
        the intensity ramp, so that envelopes apply a new intensity at once. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] The envelopes' common event handling: while monophonic, note-ons and
        note-offs keep the held-note set; AllNotesOff empties it and resets every voice. */
    void handleEvent (const TovelEvent& e) override;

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

    /** A voice's state as the envelope's own state type; null for an index outside the list.
        [audio thread] wait-free */
    template <class StateType>
    StateType* getStateAs (int voiceIndex) const noexcept
    {
        return juce::isPositiveAndBelow (voiceIndex, states.size()) ? static_cast<StateType*> (states.getUnchecked (voiceIndex)) : nullptr;
    }

    /** The monophonic state while monophonic, else the current voice's. [audio thread] wait-free */
    template <class StateType>
    StateType* getCurrentStateAs() const noexcept
    {
        if (isMonophonic())
            return static_cast<StateType*> (monophonicState.get());

        return getStateAs<StateType> (currentVoice);
    }

private:
    std::atomic<bool> monophonic { false };
    std::atomic<bool> retrigger { true };

    std::bitset<128> heldNotes;
    uint8_t numHeldNotes = 0;

    JUCE_DECLARE_NON_COPYABLE (EnvelopeModulator)
};

} // namespace tovel
