#pragma once

#include "core/processors/Chain.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"

#include <array>
#include <optional>

namespace tovel
{

/** A container that processes Modulator instances that can be used at different locations.

    A silent sound generator whose gain chain ("Global Modulators") hosts the sources that the
    global modulators elsewhere in the tree read: for each voice-start modulator it keeps the
    value of the last note-on per note number, for each time-variant modulator one block of
    control-rate values rendered once per block. Global modulators are refused in that chain.

    Threads: the lists are rebuilt on a non-audio thread whenever the chain's content changes
    and swapped in under the engine's audio lock; the audio thread fills and reads them without
    a lock and without allocating. The container must come before its readers in the render
    order for them to see the current block.
*/
class GlobalModulatorContainer : public ModulatorSynth,
                                 public Chain::Handler::Listener
{
public:
    /** The stored start values of one voice-start modulator, one per note number. */
    struct VoiceStartData
    {
        juce::WeakReference<Processor> modulator;
        std::array<float, 128> values {};
    };

    /** The control-rate values of one time-variant modulator for the current block. */
    struct TimeVariantData
    {
        juce::WeakReference<Processor> modulator;
        juce::HeapBlock<float> values;
        int numValues = 0;

        /** Set once the values were filled with ones for a bypassed modulator. */
        bool filledWithOnes = false;
    };

    /** [message or loading thread] Builds the source chain, one silent voice per voice and the
        sound that plays every note. May allocate. */
    GlobalModulatorContainer (MainController* mc, const juce::String& id, int numVoices);
    ~GlobalModulatorContainer() override;

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Global Modulator Container"; }
    juce::String getDescription() const override { return "A container that processes Modulator instances that can be used at different locations."; }

    /** The sound generator restore, then the lists are rebuilt. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** [non-audio thread] The sound generator's preparation, then every time-variant buffer
        holds a block of values. May allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    /** [audio thread] The chains start the voice; then every voice-start source stores its
        value for the note. */
    void preStartVoice (int voiceIndex, const TovelEvent& e) override;

    /** [audio thread] Renders every time-variant source into its own values (a bypassed one
        reads 1.0); the chain's own combined values are not needed. */
    void preVoiceRendering (int startSample, int numSamples) override;

    /** The container has no voices that sound. */
    int getNumActiveVoices() const override { return 0; }

    /** [message or loading thread] A change of the source chain's content rebuilds the lists.
        May allocate. */
    void processorChanged (Chain::Handler::EventType type, Processor* p) override;

    //==============================================================================
    /** [audio thread, wait-free] The rendered values of the time-variant source from the
        control-rate index on, or null when it is not one of the container's sources or its
        buffer holds fewer than numValues values from there. */
    const float* getModulationValuesForModulator (const Processor* modulator, int startIndex, int numValues = 1) const noexcept;

    /** [audio thread, wait-free] The start value the voice-start source gave the note's last
        note-on (0 before the first one), or nothing when it is not a source here or the note
        number is out of range. */
    std::optional<float> getConstantVoiceValue (const Processor* modulator, int noteNumber) const noexcept;

    int getNumVoiceStartSources() const noexcept { return voiceStartData.size(); }
    int getNumTimeVariantSources() const noexcept { return timeVariantData.size(); }

private:
    /** [non-audio thread] The lists of the chain's modulators but leaving; swaps under the
        audio lock. May allocate. */
    void refreshList (const Processor* leaving);

    juce::OwnedArray<VoiceStartData> voiceStartData;
    juce::OwnedArray<TimeVariantData> timeVariantData;
    juce::HeapBlock<float> scratch;
    int scratchSize = 0;

    JUCE_DECLARE_NON_COPYABLE (GlobalModulatorContainer)
};

/** Plays every note, channel and velocity. */
class GlobalModulatorContainerSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A voice that only carries the note-on to the sources: it ends within its first block. */
class GlobalModulatorContainerVoice : public ModulatorSynthVoice
{
public:
    using ModulatorSynthVoice::ModulatorSynthVoice;

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;

    /** [audio thread] Silence, and the voice ends at once. */
    void calculateBlock (int startSample, int numSamples) override;
};

} // namespace tovel
