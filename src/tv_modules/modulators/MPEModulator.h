#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <array>
#include <atomic>

namespace tovel
{

/** A modulator that uses MPE messages to create a polyphonic modulation signal.

    Each voice remembers the MIDI channel of its note; the events of the chosen gesture (Press:
    channel pressure, Slide: CC 74, Glide: pitch bend, Stroke: the note-on velocity, Lift: the
    note-off velocity) on that channel move the voice's target through the gesture table, and a
    one-pole smoother glides the voice to it. While monophonic the gesture values of the 16
    channels combine into one. The modulator is bypassed unless MPE is on in the engine's MPE
    data and the modulator is connected there.

    Threads: events, voices and blocks run on the audio thread without allocating; the MPE data
    callbacks run where the MPE data changes (message or loading thread); the smoothing time is
    stored into the voices' coefficients without a lock while the audio thread reads them. The
    voice reset a gesture or "Monophonic" change asks for is left to the audio thread: the next
    event, voice call or block applies it before it reads the voices.
*/
class MPEModulator : public EnvelopeModulator,
                     public LookupTableProcessor
{
public:
    enum Gesture
    {
        NoGesture = 0,
        Press,
        Slide,
        Glide,
        Stroke,
        Lift,
        numGestures
    };

    enum SpecialParameters
    {
        GestureCC = EnvelopeModulator::numParameters,
        SmoothingTime,
        DefaultValue,
        SmoothedIntensity,
        numSpecialParameters
    };

    /** The most voices that listen to gesture events at once. */
    static constexpr int maxActiveStates = 255;

    /** The per-voice state; the monophonic one has voice index -1. */
    struct MPEState : public ModulatorState
    {
        using ModulatorState::ModulatorState;

        /** Stores the time (ms, 0 = no smoothing) and the coefficient for the control rate. */
        void setSmoothingTime (float ms, double controlRate) noexcept;

        int channel = -1;
        bool active = false;
        bool releasing = false;
        float smoothingTime = 0.0f;
        float a = 0.0f;
        float previous = 0.0f;
        float target = 0.0f;
        float value = 0.0f;
    };

    /** [message or loading thread] Listens to the engine's MPE data. May allocate. */
    MPEModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~MPEModulator() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "MPE Modulator"; }
    juce::String getDescription() const override { return "A modulator that uses MPE messages to create a polyphonic modulation signal."; }

    /** Values that are not finite count as 0. [any thread] GestureCC and Monophonic reset
        every voice: the audio thread's next call into the modulator does it. */
    void setInternalAttribute (int index, float newValue) override;
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** [non-audio thread] The base preparation, then the smoothers' coefficients for the
        control rate. May allocate (in the base). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] See the class description. */
    void handleEvent (const TovelEvent& e) override;
    float startVoice (int voiceIndex) override;
    void stopVoice (int voiceIndex) override;
    void resetVoice (int voiceIndex) override;
    bool isPlaying (int voiceIndex) const override;
    void calculateBlock (int startIndex, int numValues) override
    {
        applyPendingVoiceReset();
        calculateStateBlock (startIndex, numValues, &MPEModulator::calculateValues);
    }

    ModulatorState* createModulatorState (int voiceIndex) override { return new MPEState (voiceIndex); }

    /** The base tree, "GestureCC", "SmoothingTime", "DefaultValue", "SmoothedIntensity" and
        "Table"; back with 0 for missing attributes. May allocate. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Table* getTable (int) const override { return &table; }

    /** [message or loading thread] The gesture, its default value, the smoothing and the
        intensity back to their defaults and the curve reset; the voice modes stay. */
    void resetToDefault();

    Gesture getGesture() const noexcept { return (Gesture) gesture.load (std::memory_order_relaxed); }

    /** [message or loading thread] The MPE data's callbacks: the bypass follows "enabled and
        connected". */
    void onMpeModeChanged (bool isEnabled);
    void onMpeModulatorAssigned (MPEModulator* m, bool wasAdded);

private:
    /** Forwards the MPE data's callbacks; a member, so a subclass may listen itself too. */
    struct DataListener : public MidiControllerAutomationHandler::MPEData::Listener
    {
        explicit DataListener (MPEModulator& o) : owner (o) {}
        void onModeChanged (bool isEnabled) override { owner.onMpeModeChanged (isEnabled); }
        void onModulatorAssigned (MPEModulator* m, bool wasAdded) override { owner.onMpeModulatorAssigned (m, wasAdded); }
        void onDataReloaded() override {}
        MPEModulator& owner;
    };

    MidiControllerAutomationHandler::MPEData& getMpeData();

    void calculateValues (MPEState& s, float* out, int numValues);
    void resetAllVoices() override;
    void resetChannelValues() noexcept;

    /** What a voice reset that waits for the audio thread changes besides the voices. */
    enum PendingReset
    {
        gestureChanged = 1,
        monophonicChanged = 2
    };

    /** [any thread, wait-free] Leaves the reset to the audio thread's next call. */
    void requestVoiceReset (PendingReset what) noexcept { pendingVoiceReset.fetch_or (what); }

    /** [audio thread] Applies a requested reset: the active list, the voices, the channels. */
    void applyPendingVoiceReset() noexcept;

    /** The gesture's value for the event, or a negative value when the event is not one. */
    float getGestureValue (const TovelEvent& e) const noexcept;
    float combineChannels (int channelIndex, float value) noexcept;

    void addActive (MPEState* s) noexcept;
    void removeActive (MPEState* s) noexcept;

    float defaultFor (int gestureNumber) const noexcept;

    mutable SampleLookupTable table;
    DataListener dataListener { *this };

    std::atomic<int> gesture { Press };
    std::atomic<float> smoothingTime { 200.0f };
    std::atomic<float> defaultValue { 0.0f };
    std::atomic<float> smoothedIntensity { 1.0f };
    std::atomic<bool> mpeEnabled { true };
    std::atomic<int> pendingVoiceReset { 0 };

    int lastNoteOnChannel = -1;
    float lastNoteOnValue = 0.0f;

    std::array<float, 16> pressValues {}, slideValues {}, glideValues {};

    std::array<MPEState*, maxActiveStates> activeStates {};
    int numActiveStates = 0;
    int numMonophonicVoices = 0;

    JUCE_DECLARE_NON_COPYABLE (MPEModulator)
};

} // namespace tovel
