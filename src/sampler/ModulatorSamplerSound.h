#pragma once

#include "StreamingSamplerSound.h"
#include "core/processors/ControlledObject.h"
#include "core/synths/ModulatorSynthSound.h"
#include "tools/SaturatingCasts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace tovel
{

class ModulatorSampler;
class SampleMap;

/** One sample of a sample map as the sampler plays it: the key and velocity ranges that select
    it, its root note, round-robin group, gain, pan, pitch and normalisation, and one streaming
    sound per microphone position (shared with other sounds that name the same sample).

    Its "sample" tree is its data: every property lives there, and the sound mirrors it in plain
    fields that the audio thread reads at voice start. Changes of the streaming properties (range,
    loop, purge state) run on the "Sample Loading Thread" while the engine is suspended; the
    others apply at once.
*/
class ModulatorSamplerSound : public ModulatorSynthSound,
                              public ControlledObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSamplerSound>;
    using WeakPtr = juce::WeakReference<ModulatorSamplerSound>;

    /** Sounds selected in an editor or by a script. */
    using SelectedItemSet = juce::SelectedItemSet<WeakPtr>;

    /** The longest fade at the end of a reversed preload, in samples. */
    static constexpr int reverseFadeLength = 500;

    /** Builds the sound of one "sample" tree of the map: one streaming sound per microphone
        position (the tree's children, or the tree itself), shared through the project's sound
        pool where it allows, then every property of the tree applied at once.
        [loading thread] Allocates; opens files. */
    ModulatorSamplerSound (SampleMap* map, const juce::ValueTree& sampleTree, MulcMonolithInfo* monolith);

    /** A sound without a map over given streaming sounds, one per microphone position (a null
        entry is an empty position); it has no properties. */
    explicit ModulatorSamplerSound (const juce::ReferenceCountedArray<StreamingSamplerSound>& samples);

    /** Asks the sound pool to clean its entries. */
    ~ModulatorSamplerSound() override;

    //==============================================================================
    /** False while purged or with a missing file, else whether the key range holds the note.
        [audio thread] wait-free */
    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToVelocity (int midiVelocity) override;
    bool appliesToChannel (int) override { return true; }

    //==============================================================================
    /** Applies one property of the tree (the streaming ones on the loading thread unless the
        sound is being built). [message or loading thread] May allocate. */
    void updateInternalData (const juce::Identifier& id, const juce::var& newValue);

    /** The range an editor offers for the property. [non-audio thread] */
    juce::Range<int> getPropertyRange (const juce::Identifier& id) const;

    /** The property as an editor shows it. [non-audio thread] allocates */
    juce::String getPropertyAsString (const juce::Identifier& id) const;

    /** The tree's value, or the property's default when the tree lacks it. */
    juce::var getSampleProperty (const juce::Identifier& id) const;

    /** allFilesExist: single files marked missing are checked against the disk again. */
    void checkFileReference();

    bool hasAllFilesExisting() const noexcept { return allFilesExist; }

    /** Purged sounds play no note; the preloads go at the next refresh. */
    void setPurged (bool shouldBePurged);
    bool isPurged() const noexcept { return purged; }

    /** Reverses (or restores) the preloads of the streaming sounds: a reversed sound holds its
        whole sample reversed, faded out over its last 500 samples.
        [loading thread] Allocates; reads files. */
    void setReversed (bool shouldBeReversed);
    bool isReversed() const noexcept { return reversed; }

    /** True when a microphone position has no sample or its sample is missing. [any thread] */
    bool isMissing() const noexcept;

    //==============================================================================
    StreamingSamplerSound::Ptr getFirstStreamingSound() const;
    int getNumMultiMicSamples() const noexcept { return soundArray.size(); }
    StreamingSamplerSound* getReferenceToSound (int micPosition) const { return soundArray[micPosition].get(); }
    bool isMultiMicSound() const noexcept { return multiMic; }

    /** The index of the tree in the map's tree, -1 outside one. */
    int getSampleIndex() const;

    const juce::ValueTree& getData() const noexcept { return data; }
    SampleMap* getSampleMap() const noexcept { return sampleMap.get(); }

    //==============================================================================
    // What the voices read.
    int getRootNote() const noexcept { return rootNote; }
    int getRRGroup() const noexcept { return rrGroup; }

    /** The sampler's group amount changed: the highest group, and the group as min("RRGroup",
        that amount). [message or loading thread] */
    void setMaxRRGroupIndex (int newMaxGroup)
    {
        maxRRGroup = juce::jmax (1, newMaxGroup);
        rrGroup = juce::jmin (SaturatingCasts::toInt (data.getProperty ("RRGroup", 1)), maxRRGroup);
    }
    const juce::BigInteger& getKeyRange() const noexcept { return keyRange; }
    const juce::BigInteger& getVelocityRange() const noexcept { return velocityRange; }
    float getGain() const noexcept { return gain.load(); }
    double getPitchFactor() const noexcept { return pitchFactor; }
    float getBalanceGain (bool left) const noexcept { return left ? leftBalanceGain : rightBalanceGain; }
    bool isNormalizedEnabled() const noexcept { return isNormalized; }

    /** The normalisation gain as played (1.0 while it is unknown). */
    float getNormalizedGain() const noexcept { return normalizedGain == -1.0f ? 1.0f : normalizedGain; }
    int getUpperVelocityXFade() const noexcept { return upperVelocityXFade; }
    int getLowerVelocityXFade() const noexcept { return lowerVelocityXFade; }

    //==============================================================================
    /** Changes the selection by an ECMAScript expression searched in the sounds' file names:
        "sub:" removes the matches, "add:" adds them, anything else selects only the matches.
        An invalid expression changes nothing more. [message thread] */
    static void selectSoundsBasedOnRegex (const juce::String& pattern, ModulatorSampler* sampler, SelectedItemSet& selection);

    /** The note name, sharps, note 60 being "C3"; empty outside 0 .. 127. */
    static juce::String getNoteName (int noteNumber);

private:
    // The map applies the streaming properties of its heavy-weight pass directly.
    friend class SampleMap;

    ModulatorSampler* getSampler() const;
    void loadSampleFromValueTree (const juce::ValueTree& sampleTree, MulcMonolithInfo* monolith);
    void applyStreamingProperty (const juce::Identifier& id, int value);
    void setRangeTop (juce::BigInteger& range, int v);
    void setRangeBottom (juce::BigInteger& range, int v);
    float measurePeak();
    void reversePreload (StreamingSamplerSound& sound);

    juce::WeakReference<SampleMap> sampleMap;
    juce::ValueTree data;
    juce::ReferenceCountedArray<StreamingSamplerSound> soundArray;
    juce::WeakReference<StreamingSamplerSound> firstSound;
    bool multiMic = false;
    bool allFilesExist = true;
    bool enableAsyncPropertyChange = true;
    int rootNote = 0;
    juce::BigInteger keyRange, velocityRange;
    int rrGroup = 1;
    int maxRRGroup = 1;
    std::atomic<float> gain { 1.0f };
    double pitchFactor = 1.0;
    float leftBalanceGain = 1.0f;
    float rightBalanceGain = 1.0f;
    bool isNormalized = false;
    float normalizedGain = -1.0f;
    int upperVelocityXFade = 0;
    int lowerVelocityXFade = 0;
    bool purged = false;
    bool reversed = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSamplerSound)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulatorSamplerSound)
};

} // namespace tovel
