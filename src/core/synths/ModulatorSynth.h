#pragma once

#include "core/EngineCapacities.h"
#include "core/effects/EffectProcessorChain.h"
#include "core/events/TovelEventBuffer.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/modulation/ModChainSlotList.h"
#include "core/processors/Processor.h"
#include "core/processors/RoutableProcessor.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "core/synths/UnorderedStack.h"

#include <array>
#include <atomic>
#include <bitset>
#include <memory>

namespace tovel
{

/** The base of every sound generator: the containers (the root "Master Chain" among them), the
    sampler and the simple generators.

    A sound generator owns four internal chains (child 0 the MIDI processor chain "Midi
    Processor", 1 the gain modulation chain, 2 the pitch modulation chain, 3 the effect chain
    "FX"), its voices and sounds (through the toolkit synthesiser), an internal buffer, its own
    copy of each block's events and a routing matrix onto its parent's channels.

    Once per block the parent calls renderNextBlock: events are copied and run through the MIDI
    chain, voices render sample-accurately between events (the event at each timestamp is
    handled after the samples before it), gain modulation and effects follow every stretch,
    master effects the whole block, and the result is added into the parent's channels through
    gain, balance and the routing matrix.

    Voices start only when the gain chain holds an envelope (unless the sound generator sits in a
    group or collects modulators); a note-off releases exactly the voices its note-on started
    (by event id). Beyond the voice limit the oldest released voice, else the oldest voice, is
    faded out with the kill fade.

    Threads: construction, preparation and state changes on the message or loading thread
    (preparation under the audio lock); rendering and event handling on the audio thread, which
    never allocates or locks there (fixed 256-slot lists, buffers grown while preparing).
    Attribute setters run on any thread and take no lock.
*/
class ModulatorSynth : public juce::Synthesiser,
                       public Processor,
                       public RoutableProcessor
{
public:
    /** The property of the exported tree that holds the icon colour. */
    static const juce::Identifier iconColourId;

    /** Attribute indexes. */
    enum Parameters
    {
        Gain = 0,
        Balance,
        VoiceLimit,
        KillFadeTime,
        numModulatorSynthParameters
    };

    /** Child indexes of the internal chains. */
    enum InternalChains
    {
        MidiProcessorChainIndex = 0,
        GainModulation,
        PitchModulation,
        EffectChain,
        numInternalChains
    };

    /** Editor states after the four every processor has. */
    enum EditorStates
    {
        OverviewFolded = Processor::numEditorStates,
        MidiProcessorShown,
        GainModulationShown,
        PitchModulationShown,
        EffectChainShown,
        numModulatorSynthEditorStates
    };

    /** Voices per sound generator that can take part (the per-voice tables of the modulation
        chains and the fixed lists have this many slots). */
    static constexpr int maxVoices = EngineCapacities::maxVoices;

    /** The events a block hands to a sound generator at most. */
    static constexpr int maxEventsPerBlock = TovelEventBuffer::capacity;

    /** Synth timer slots that script processors can take. */
    static constexpr int numTimerSlots = 4;

    /** The clock exponent that means "no clock events". */
    static constexpr int noClock = 4095;

    using VoiceList = UnorderedStack<ModulatorSynthVoice, maxVoices>;
    using SoundList = UnorderedStack<ModulatorSynthSound, maxVoices>;

    /** Replaces the default sound search of the note-on handling (the sampler's round-robin
        groups install one). */
    class SoundCollectorBase
    {
    public:
        virtual ~SoundCollectorBase() = default;

        /** [audio thread] Fills soundsToBeStarted (already cleared) with the sounds the note-on
            starts. Must not allocate. */
        virtual void collectSounds (const TovelEvent& noteOn, SoundList& soundsToBeStarted) = 0;
    };

    /** The documentation of the four attributes and the four internal chains; subclasses
        append their own entries. */
    class Documentation : public ProcessorDocumentation
    {
    public:
        Documentation();
    };

    /** [message or loading thread] Builds the chains and the attribute tables; the voice
        count is the number of voices the concrete type will add and the initial voice limit.
        Call finaliseModulationChains once the voices, sounds and extra chain entries exist.
        May allocate. */
    ModulatorSynth (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSynth() override;

    /** [message or loading thread] Creates the gain and pitch chains (and the entries
        subclasses described) and finishes construction. Call once. May allocate. */
    void finaliseModulationChains();

    //==============================================================================
    // Toolkit synthesiser overrides

    /** [audio thread] A note-on from the toolkit path: a NoteOn event (velocity x 127) through
        the note-on handling. */
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) override;

    /** The first killed voice of the active list, else the toolkit's choice. */
    juce::SynthesiserVoice* findVoiceToSteal (juce::SynthesiserSound* soundToPlay, int midiChannel, int midiNoteNumber) const override;

    using Processor::getSampleRate;

    //==============================================================================
    // Processor overrides

    ProcessorDocumentation* createDocumentation() const override;

    /** The processor tree plus "RoutingMatrix", "Gain", "Balance", "VoiceLimit", "KillFadeTime"
        and "IconColour". May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The routing matrix, the four attributes (0 when missing), the icon colour, then the
        processor restore (bypass and internal chains). May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The routing matrix, the four attributes and the icon colour of restoreFromValueTree,
        without the processor restore. May allocate. */
    void restoreSynthState (const juce::ValueTree& v);

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    juce::Colour getColour() const override { return juce::Colour (0xff414141); }

    /** [non-audio thread, takes the audio lock while live] Nothing when sampleRate is -1.
        Grows the internal and voice buffers, prepares the chains, recomputes the kill-fade
        factor and whether voices need a gain envelope. May allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** The processor behaviour, then setSoftBypass (flag, true). */
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler = juce::dontSendNotification) override;

    /** [inside the audio lock] Resizes the internal buffer to the new source channel count and
        gives every routable effect that count. */
    void numSourceChannelsChanged() override;

    /** Gives every routable effect the source channel count. */
    void numDestinationChannelsChanged() override;

    //==============================================================================
    // Sound generator operations

    /** [any thread] Whether the engine's MPE mode is on: a note-on then retriggers the voices
        of its key on every channel. Wait-free. */
    bool isMpeEnabled() const noexcept;

    /** [audio thread] Active voices minus voices waiting for removal. */
    virtual int getNumActiveVoices() const;

    /** [audio thread] Adds this block's contribution into output; the events come from the
        parent's buffer (the first 256 of them). Never allocates. */
    virtual void renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents);

    /** [audio thread] Before the voices of a stretch: monophonic modulation values and the
        voice effects' preparation. */
    virtual void preVoiceRendering (int startSample, int numSamples);

    /** [audio thread] The root container's output display values. */
    virtual void calculatePeakValues (int numSamples);

    /** [audio thread] The event reaches the synth timers, the modulation chains and the
        effects. */
    virtual void handleEvent (TovelEvent& e);

    /** [audio thread] A voice is about to start: chains and effects learn of it. */
    virtual void preStartVoice (int voiceIndex, const TovelEvent& e);

    /** [any thread, takes the audio lock while live] Resets every voice and the master
        effects. */
    virtual void resetAllVoices();

    /** [audio thread] Every active voice fades out with the kill fade (a grouped sound
        generator asks its group); master effects ring out. */
    virtual void killAllVoices();

    /** [audio thread] False while soft bypassed; else whether voices sound or a master-effect
        tail runs. */
    virtual bool hasActiveVoices() const;

    /** [audio thread] Channel, note and velocity (0..1) all apply to the sound. */
    virtual bool soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity);

    /** [audio thread] Fills the sounds-to-start list for a note-on; returns its size. */
    virtual int collectSoundsToBeStarted (const TovelEvent& noteOn);

    /** [audio thread] Releases exactly the voices whose current event has the note-off's id. */
    virtual void handleNoteOff (const TovelEvent& noteOff);

    /** [audio thread] The toolkit's pedal and all-notes-off handling without its lock (which
        every one of its versions takes): the voices of the channel (0: every channel) stop, and
        the pedals held on them are let go. */
    void allNotesOff (int midiChannel, bool allowTailOff) override;

    /** [audio thread] The toolkit's sustain pedal, without its lock: voices whose key is down
        hold; letting go stops the voices no key or sostenuto holds. */
    void handleSustainPedal (int midiChannel, bool isDown) override;

    /** [audio thread] The toolkit's sostenuto pedal, without its lock. */
    void handleSostenutoPedal (int midiChannel, bool isDown) override;

    /** [message thread] Puts a "DefaultEnvelope" into the gain chain (not for containers or
        modulator collections). Does nothing until an envelope type is registered. May
        allocate. */
    virtual void addDefaultEnvelope();

    /** [audio thread] Clears the internal buffer. */
    virtual void clearInternalBuffer();

    /** [audio thread] An earlier voice plays the note of a new note-on: it is killed unless
        retriggered notes are kept. */
    virtual void handleRetriggeredNote (ModulatorSynthVoice* voice);

    /** [audio thread] Makes room for numVoicesToStart new voices under the voice limit; true
        when a voice was killed or cut. */
    virtual bool enforceVoiceLimit (int numVoicesToStart);

    //==============================================================================
    /** [audio thread] Handles one event at its position in the block. */
    void processEventForVoices (TovelEvent& e);

    /** [audio thread] Starts the sounds of a note-on on free voices. */
    void noteOnForEvent (const TovelEvent& noteOn);

    /** [audio thread] Kills (fadeAllowed) or cuts one voice: the oldest released one, else the
        oldest; with no slot left an already fading voice is cut. Returns the number of voices
        affected (voices started by one note-on go together). */
    int killLastVoice (bool fadeAllowed);

    /** [audio thread] Kills (fadeOnly) or resets the voice and every active voice started by the
        same note-on; returns how many. */
    int killVoicesOfEvent (ModulatorSynthVoice* voice, bool fadeOnly);

    /** [audio thread] Starts the voice for the sound unless a needed gain envelope is missing. */
    void startVoiceWithEvent (ModulatorSynthVoice* voice, ModulatorSynthSound* sound, const TovelEvent& e);

    /** [audio thread] Voices that ended since the last voice pass leave the active list (a
        synth group renders its children's voices itself and calls this after them). */
    void removeEndedVoices() noexcept;

    /** [audio thread] The voice pass of one stretch. */
    void renderVoices (int startSample, int numSamples);

    /** [audio thread] The voice calls of the base's voice pass: every voice through its virtual
        functions. */
    struct VirtualVoiceCalls
    {
        static void prefetchStateOf (const ModulatorSynthVoice& v, const ModulatorSynthVoice& later) noexcept { v.prefetchStateOf (later); }
        static void prefetchSamples (const ModulatorSynthVoice& v) noexcept { v.prefetchSamples(); }
        static void render (ModulatorSynthVoice& v, juce::AudioSampleBuffer& output, int startSample, int numSamples)
        {
            v.renderNextBlock (output, startSample, numSamples);
        }
    };

    /** [audio thread] The active voices' modulation and render for one stretch, through the voice
        calls of Calls (as VirtualVoiceCalls): a sound generator that knows its voices' class calls
        them without the virtual levels. Defined below the class. */
    template <typename Calls>
    void renderVoicesWith (Calls& calls, int startSample, int numSamples);

    /** [audio thread] The modulation values and uptime delta of a voice for a stretch.
        neutralChains: bit c set when chain c gives the neutral constant for the whole stretch
        (getNeutralVoiceChains), so its values are set without being calculated; idleChains: bit
        c set when chain c has nothing to do for a voice (getIdleVoiceChains), so it is skipped. */
    void calculateModulationValuesForVoice (ModulatorSynthVoice* voice, int startSample, int numSamples, uint32_t neutralChains = 0,
                                            uint32_t idleChains = 0);

    /** [audio thread] The chains (of the first 32) that give every voice of the stretch the
        neutral constant: asked once per stretch instead of once per voice. */
    uint32_t getNeutralVoiceChains (int startSample, int numSamples) const noexcept;

    /** [audio thread] The chains (of the first 32) whose voice calculation does nothing (no
        chain, or voice-start values only) and that are not expanded: asked once per stretch. */
    uint32_t getIdleVoiceChains() const noexcept;

    /** [audio thread] Begins the chains' voice blocks for the stretch with the active voices;
        of the neutral chains (getNeutralVoiceChains), the ones whose values it set for every
        active voice are returned: the voices' calculations skip them. */
    uint32_t beginVoiceBlocks (int startSample, int numSamples, uint32_t neutralChains) noexcept;

    /** [audio thread] The per-sample gain values of the voice being rendered, or null (then
        getConstantGainModValue applies). */
    const float* getVoiceGainValues() const noexcept { return modChains.size() > 0 ? modChains[0].getCurrentValues() : nullptr; }

    /** [audio thread] The per-sample pitch ratios of the voice being rendered, or null (then
        the voice's uptime delta already holds the ratio). */
    const float* getVoicePitchValues() const noexcept
    {
        if (modChains.size() < 2)
            return nullptr;

        return perSamplePitchValues ? modChains[1].getScratchBuffer() : modChains[1].getCurrentValues();
    }

    /** [audio thread] The gain entry's constant value for the voice being rendered. */
    float getConstantGainModValue() const noexcept { return modChains.size() > 0 ? modChains[0].getConstantValue() : 1.0f; }

    /** [audio thread] The pitch entry's constant value for the voice being rendered. */
    float getConstantPitchModValue() const noexcept { return modChains.size() > 1 ? modChains[1].getConstantValue() : 1.0f; }

    //==============================================================================
    /** [any thread] Stores the balance (-1..1) and its two equal-power gains. Wait-free. */
    void setBalance (float newBalance) noexcept;

    /** [any thread] Clamps to 2..256 and scales by the voice amount multiplier into the
        effective limit (at least 2). Wait-free. */
    void setVoiceLimit (int newVoiceLimit);

    /** [any thread] Stores the time and gives every voice the kill-fade factor for the current
        sample rate (0 when the fade is shorter than a sample). Wait-free. */
    void setKillFadeTime (double milliseconds);

    /** [any thread] With both true the master effects ring out; otherwise they follow their
        bypass flags. The soft-bypass flag itself is set on the sample-loading thread once the
        engine is quiet. */
    void setSoftBypass (bool shouldBeSoftBypassed, bool useRamp = true);

    bool isSoftBypassed() const noexcept { return softBypassed.load(); }

    /** [any thread, takes the audio lock while live] Empties the lists, then deletes every
        voice under the toolkit's lock. */
    void deleteAllVoices();

    //==============================================================================
    int getVoiceLimit() const noexcept { return voiceLimit.load (std::memory_order_relaxed); }
    int getEffectiveVoiceLimit() const noexcept { return effectiveVoiceLimit.load (std::memory_order_relaxed); }
    double getKillFadeTime() const noexcept { return killFadeTime.load(); }

    float getGain() const noexcept { return gain.load(); }
    float getBalance() const noexcept { return balance.load(); }
    float getLeftBalanceGain() const noexcept { return leftBalanceGain.load(); }
    float getRightBalanceGain() const noexcept { return rightBalanceGain.load(); }

    juce::Colour getIconColour() const noexcept { return iconColour; }
    void setIconColour (juce::Colour newColour) noexcept { iconColour = newColour; }

    /** Set by the script method "setShouldKillRetriggeredNote"; on by default. */
    void setShouldKillRetriggeredNote (bool shouldKill) noexcept { killRetriggeredNotes.store (shouldKill, std::memory_order_relaxed); }
    bool shouldKillRetriggeredNote() const noexcept { return killRetriggeredNotes.load (std::memory_order_relaxed); }

    /** Whether voices start only while the gain chain holds an envelope (recomputed by
        prepareToPlay). */
    bool needsGainEnvelope() const noexcept { return gainEnvelopeNeeded; }

    /** A set bit disables that internal chain (the MIDI chain 0, the effect chain 3); a synth
        group sets bits 0 and 3 of its children. */
    void setChainDisabled (int chainIndex, bool shouldBeDisabled);
    bool isChainDisabled (int chainIndex) const noexcept;

    /** The synth group that holds this sound generator, or null. */
    void setGroup (ModulatorSynth* newGroup) noexcept { group = newGroup; }
    ModulatorSynth* getGroup() const noexcept { return group; }

    /** Takes ownership; null restores the default sound search. */
    void setSoundCollector (SoundCollectorBase* newCollector);

    /** The installed collector, null with the default sound search. */
    SoundCollectorBase* getSoundCollector() const noexcept { return soundCollector.get(); }

    /** Hands the installed collector over (the default sound search takes its place), so a
        caller holding the audio lock can delete it after releasing the lock. */
    std::unique_ptr<SoundCollectorBase> releaseSoundCollector() noexcept { return std::move (soundCollector); }

    //==============================================================================
    // Synth timers (script processors take and start the slots)

    /** [any thread] Sets the slot's interval (seconds) and next time (engine uptime in seconds,
        0 = not started) and marks the timers as in use. */
    void setSynthTimer (int slotIndex, double intervalSeconds, double nextTime) noexcept;

    /** [any thread] Frees the slot. */
    void stopSynthTimer (int slotIndex) noexcept;

    double getTimerInterval (int slotIndex) const noexcept;
    double getNextTimerCallbackTime (int slotIndex) const noexcept;

    /** The first slot with no interval, or -1. */
    int getFreeTimerSlot() const noexcept;

    /** The root container's clock: 1, 2, 4, 8, 16 or 32 give the exponents -2 .. 3 (a clock
        event every 2^-exponent quarter notes), 0 switches the clock off; other values are
        ignored. */
    void setClockSpeed (int clockSpeed) noexcept;
    int getClockExponent() const noexcept { return clockExponent; }

    //==============================================================================
    MidiProcessorChain* getMidiProcessorChain() const noexcept { return midiProcessorChain.get(); }
    ModulatorChain* getGainChain() const noexcept { return gainChain; }
    ModulatorChain* getPitchChain() const noexcept { return pitchChain; }
    EffectProcessorChain* getEffectChain() const noexcept { return effectChain.get(); }

    /** The modulation chain collection (entry 0 gain, entry 1 pitch, then subclass entries). */
    ModChainSlotList& getModulationChains() noexcept { return modChains; }

    /** [audio thread] The events of the current block (after the MIDI processor chain ran). */
    TovelEventBuffer& getEventBuffer() noexcept { return eventBuffer; }

    juce::AudioSampleBuffer& getInternalBuffer() noexcept { return internalBuffer; }

    /** The voice at the index as a sound generator voice (every voice of a sound generator is
        one), or null. */
    ModulatorSynthVoice* getVoiceForIndex (int index) const noexcept;

    const VoiceList& getActiveVoices() const noexcept { return activeVoices; }
    const SoundList& getSoundsToStart() const noexcept { return soundsToStart; }

    /** The voice most recently started (null after resetAllVoices). */
    ModulatorSynthVoice* getLastStartedVoice() const noexcept { return lastStartedVoice; }

protected:
    // The toolkit's own voice pass is not used; renderVoices (start, count) replaces it.
    using juce::Synthesiser::renderVoices;

    /** [audio thread] renderVoices's pass over the active voices: renderVoicesWith the virtual
        voice calls. */
    virtual void renderActiveVoices (int startSample, int numSamples);

    /** Whether this is a sound generator that starts voices without any gain envelope
        (modulator collections). */
    bool startsVoicesWithoutEnvelope() const;

    /** [audio thread] Copies the parent's events, adds the timer events (and, for the root, the
        clock and transport events) and runs the MIDI processor chain. */
    void prepareEvents (const TovelEventBuffer& inputEvents, int numSamples);

    /** [message thread] Deletes the MIDI, effect and modulation chains ahead of this base's
        destructor, for subclasses whose own bases must still exist while those chains go. */
    void releaseInternalChains();

    juce::AudioSampleBuffer internalBuffer { 2, 0 };
    TovelEventBuffer eventBuffer;

    ModChainSlotList modChains;
    ModulatorChain* gainChain = nullptr;
    ModulatorChain* pitchChain = nullptr;

private:
    friend class ModulatorSynthVoice;

    // Scripts start and stop their slots on the scripting or message thread while the audio
    // thread turns them into timer events.
    struct TimerSlot
    {
        std::atomic<double> interval { 0.0 };
        std::atomic<double> nextTime { 0.0 };

        void clear() noexcept
        {
            interval.store (0.0);
            nextTime.store (0.0);
        }
    };

    void renderStretch (int startSample, int numSamples);
    void addTimerEvents (int numSamples);
    void addClockEvents (int numSamples);
    void handleVolumeFade (const TovelEvent& e);
    void handlePitchFade (const TovelEvent& e);
    bool isRootChain();

    std::unique_ptr<MidiProcessorChain> midiProcessorChain;
    std::unique_ptr<EffectProcessorChain> effectChain;

    std::unique_ptr<SoundCollectorBase> soundCollector;

    std::bitset<numInternalChains> disabledChains;

    VoiceList activeVoices;
    SoundList soundsToStart;
    VoiceList voicesToRemove;

    // The active voices' indices for the chains' voice blocks.
    std::array<int, maxVoices> blockVoiceIndices {};

    ModulatorSynthVoice* lastStartedVoice = nullptr;

    bool gainEnvelopeNeeded = true;

    /** The channels (1..16) whose sustain pedal is down: the toolkit's own record is private
        to its locked handlers. */
    std::bitset<17> heldSustainPedals;
    juce::Colour iconColour;

    int clockExponent = noClock;
    int lastClockIndex = 0;

    // Written by attribute setters on any thread, read by the audio thread at its next note-on.
    std::atomic<int> voiceLimit { 2 };
    std::atomic<int> effectiveVoiceLimit { 2 };
    std::atomic<bool> killRetriggeredNotes { true };

    bool perSamplePitchValues = false;

    TimerSlot timerSlots[numTimerSlots];
    std::atomic<bool> timersInUse { false };

    ModulatorSynth* group = nullptr;
    bool transportPlaying = false;

    std::atomic<float> gain { 0.25f };
    std::atomic<float> balance { 0.0f };
    std::atomic<float> leftBalanceGain { 1.0f };
    std::atomic<float> rightBalanceGain { 1.0f };
    std::atomic<float> killFadeTime { 20.0f };
    std::atomic<bool> softBypassed { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSynth)
    JUCE_DECLARE_NON_COPYABLE (ModulatorSynth)
};

template <typename Calls>
void ModulatorSynth::renderVoicesWith (Calls& calls, int startSample, int numSamples)
{
    const int numActive = activeVoices.size();

    const uint32_t neutralChains = numActive > 0 ? getNeutralVoiceChains (startSample, numSamples) : 0;
    uint32_t idleChains = numActive > 0 ? getIdleVoiceChains() : 0;

    if (numActive > 0)
        idleChains |= beginVoiceBlocks (startSample, numSamples, neutralChains);

    // While a voice renders, the state of the voice stateAhead places on and the samples of the
    // voice one place nearer (whose state came in while the previous voice rendered) come into the
    // cache; a block of a voice is shorter than a miss after the core has idled.
    constexpr int stateAhead = 3;
    ModulatorSynthVoice* const* voices = activeVoices.begin();

    if (numActive > 0)
    {
        for (int k = 1; k < juce::jmin (stateAhead, numActive); ++k)
            calls.prefetchStateOf (*voices[0], *voices[k]);

        for (int k = 0; k < juce::jmin (stateAhead - 1, numActive); ++k)
            calls.prefetchSamples (*voices[k]);
    }

    for (int i = 0; i < numActive; ++i)
    {
        auto* v = voices[i];

        if (i + stateAhead < numActive)
            calls.prefetchStateOf (*v, *voices[i + stateAhead]);

        if (i + stateAhead - 1 < numActive)
            calls.prefetchSamples (*voices[i + stateAhead - 1]);

        calculateModulationValuesForVoice (v, startSample, numSamples, neutralChains, idleChains);
        calls.render (*v, internalBuffer, startSample, numSamples);
    }

    for (auto& entry : modChains)
        entry.endVoiceBlock();
}

} // namespace tovel
