#pragma once

#include "core/tables/SliderPackProcessor.h"
#include "scripting/hardcoded/HardcodedScriptProcessor.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tovel
{

/** Plays the held keys as a timed sequence of notes: direction, octave range, stride, shuffle,
    step reset and three slider packs (transposition, velocity, length) per step, with ties,
    chords and MPE expression.

    Threads: the sequencing state (key lists, sequence, position, pending notes) belongs to the
    audio thread alone. onControl runs on the message or scripting thread: it stores the values
    the steps read in atomics and hands every action that changes the key lists or stops the
    sequence (reset, bypass, channel selection, hold release, step count, MPE mode) to the audio
    thread, which applies them before its next event. The slider-pack data is resized on the
    control thread; its own lock keeps the audio thread's reads whole.
*/
class Arpeggiator : public HardcodedScriptProcessor,
                    public SliderPackProcessor,
                    public MidiControllerAutomationHandler::MPEData::Listener
{
public:
    Arpeggiator (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth);
    ~Arpeggiator() override;

    const juce::Identifier getTypeId() const override { return "Arpeggiator"; }
    juce::String getName() const override { return "Arpeggiator"; }
    juce::String getDescription() const override { return "A arpeggiator module"; }

    //==============================================================================
    /** 1 the velocity pack, 2 the length pack, any other index the semitone pack. */
    SliderPackData* getSliderPackData (int index) override;
    const SliderPackData* getSliderPackData (int index) const override;
    int getNumSliderPacks() const override { return 3; }

    void onModeChanged (bool isEnabled) override;
    void onModulatorAssigned (MPEModulator*, bool) override {}
    void onDataReloaded() override {}

    //==============================================================================
    /** The seed of the random direction (tests fix it). [message thread, before playing] */
    void setRandomSeed (int64_t seed) noexcept { random.setSeed (seed); }

    /** The step "CurrentValue" shows: the played step + 1, 0 when stopped. */
    int getDisplayedStep() const noexcept { return displayedStep.load(); }

    /** [audio thread] The pack's value at index without moving its displayed index; 0 past the
        last slider. */
    static float getSliderPackValue (const ScriptingApi::Content::ScriptComponent* pack, int index) noexcept;

protected:
    void onInit() override;
    void onNoteOn() override;
    void onNoteOff() override;
    void onController() override;
    void onTimer (int offset) override;
    void onAllNotesOff() override;
    void onControl (ScriptingApi::Content::ScriptComponent* c, const juce::var& value) override;

    /** Host tempo in bpm (0 counts as 120) and uptime at the current event: tests replace them. */
    virtual double getArpHostTempo() const;
    virtual double getArpUptime() const { return getUptimeAtEvent(); }

    /** [audio thread] Part of the step logic, open to tests. */
    bool isChannelRejected (int channel) const noexcept;
    bool isFollowingStepRest() const noexcept;
    bool isTieActive() const noexcept;

private:
    struct ArpKey
    {
        int16_t note = 0;
        int16_t channel = 1;
    };

    /** A key list with fixed room, so the audio thread never allocates. */
    template <int Capacity>
    struct ArpKeyList
    {
        void clear() noexcept { size = 0; }
        void add (ArpKey k) noexcept
        {
            if (size < Capacity)
                keys[(size_t) size++] = k;
        }
        void removeNote (int note) noexcept;
        int indexOfNote (int note) const noexcept;
        void sortByNote() noexcept;

        std::array<ArpKey, Capacity> keys {};
        int size = 0;
    };

    static constexpr int maxKeys = 128;
    static constexpr int maxSequence = maxKeys * 5;

    enum PendingAction : uint32_t
    {
        pendingReset = 1u << 0,
        pendingChannelReset = 1u << 1,
        pendingHoldRelease = 1u << 2,
        pendingStepCount = 1u << 3,
        pendingMpeChange = 1u << 4,
        pendingDirection = 1u << 5
    };

    struct ArpSoundingNote
    {
        int id = 0;
        int16_t channel = 1, note = 0;
    };

    enum Controls
    {
        cBypass,
        cReset,
        cNumSteps,
        cStepReset,
        cStride,
        cSortKeys,
        cSpeed,
        cDirection,
        cOctave,
        cShuffle,
        cCurrentValue,
        cTie,
        cPackBg,
        cSemitonePack,
        cVelocityPack,
        cLengthPack,
        cInputChannel,
        cOutputChannel,
        cMpeStart,
        cMpeEnd,
        cHold,
        numArpControls
    };

    void applyPendingActions() noexcept;
    void runStep() noexcept;
    void stop (bool sendAllNotesOff, bool stopNotes) noexcept;
    void resetPositionAfterStop() noexcept;
    void showStep (int step) noexcept;
    void startArpTimer (double seconds) noexcept;
    void stopArpTimer() noexcept;
    void updateReplaceRule() noexcept;

    /** Plays the step's notes and returns the first and one-past-last event id. */
    std::pair<int, int> playCurrentStep() noexcept;
    int playNote (ArpKey key) noexcept;
    void rememberSounding (int id, int channel, int note) noexcept;
    void releasePendingNotes() noexcept;

    double control (int index) const noexcept { return controlValues[(size_t) index].load (std::memory_order_relaxed); }
    float packValue (int pack, int index) const noexcept;
    int lengthPackSize() const noexcept;

    ScriptingApi::Content::ScriptComponent* createLabel (const juce::Identifier& name, const juce::String& text, ScriptingApi::Content::ScriptComponent* target);

    std::array<ScriptingApi::Content::ScriptComponent*, numArpControls> controls {};
    std::array<std::atomic<double>, numArpControls> controlValues {};
    std::array<ScriptingApi::Content::ScriptSliderPack*, 3> packs {};

    std::atomic<uint32_t> pendingActions { 0 };
    std::atomic<bool> mpeMode { false }, replaceInputNotes { true }, holdOn { false };
    std::atomic<int> inputChannel { 0 }, outputChannel { 0 }, mpeStartChannel { 2 }, mpeEndChannel { 16 };
    std::atomic<int> numSteps { 4 }, displayedStep { 0 };

    // The audio thread's own state.
    ArpKeyList<maxKeys> heldKeys, sortedHeldKeys, sustainedKeys;
    ArpKeyList<maxSequence> sequence, sortedSequence;
    std::array<int, maxSequence> pendingNoteIds {};
    int numPendingNoteIds = 0;
    std::array<uint16_t, maxSequence> chordNoteIds {};
    int numChordNoteIds = 0;
    // The latest notes played: a stop ends them at once, although their delayed note-offs have
    // already taken their entries of the event id table (a note-off for a note that has ended
    // already finds no voice).
    static constexpr int maxRemembered = 64;
    std::array<ArpSoundingNote, maxRemembered> soundingNotes {};
    int numSoundingNotes = 0, nextSoundingSlot = 0;
    int playedIdStart = 0, playedIdEnd = 0;
    ArpKey currentNote;
    int currentIndex = 0, stepDirection = 1, direction = 1, stepIndex = 0, stepCounter = 0;
    bool randomMode = false, playing = false, shufflePhase = false, tie = false;
    double stepLength = 1.0, chordStartTime = 0.0;
    int minNoteLength = 551, noteLength = 0, velocity = 127, currentSemitone = 0;
    std::array<int, 17> mpeSlide {}, mpeBend {}, mpePressure {};
    juce::Random random;
};

} // namespace tovel
