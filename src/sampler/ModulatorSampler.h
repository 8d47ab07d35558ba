#pragma once

#include "core/ModulatorSynth.h"
#include "tools/SpinReadWriteLock.h"

#include <memory>

namespace tovel
{

class SampleMap;
class ModulatorSamplerSound;
class ModulatorSamplerSoundPool;

// Least form until the sampler module is built: its attributes as plain values, the sound list
// with its lock, the sample map it owns, the microphone channels and the sound iterator; it
// renders silence.
/** The main sampler class of TOVEL. */
class ModulatorSampler : public ModulatorSynth
{
public:
    /** Attribute indexes after those of every sound generator. */
    enum Parameters
    {
        PreloadSize = ModulatorSynth::numModulatorSynthParameters,
        BufferSize,
        VoiceAmount,
        RRGroupAmount,
        SamplerRepeatMode,
        PitchTracking,
        OneShot,
        CrossfadeGroups,
        Purged,
        Reversed,
        UseStaticMatrix,
        numModulatorSamplerParameters
    };

    /** Microphone positions at most. */
    static constexpr int maxNumChannels = 8;

    /** One microphone position: whether it plays, its level and its name. */
    struct ChannelData : public RestorableObject
    {
        /** "channelData" with "enabled", "level" (decibels, at least -100) and "suffix". */
        juce::ValueTree exportAsValueTree() const override;

        /** "enabled" (missing reads false), "level" from decibels (-100 dB is silence),
            "suffix". */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        bool enabled = true;
        float level = 1.0f;
        juce::String suffix;
    };

    /** Walks the sampler's sounds under its sound lock (read, tried): empty while another thread
        writes the list. [any non-audio thread] */
    class SoundIterator
    {
    public:
        explicit SoundIterator (const ModulatorSampler* s);
        ~SoundIterator();

        /** The next sampler sound, null at the end. */
        juce::ReferenceCountedObjectPtr<ModulatorSamplerSound> getNextSound();

    private:
        juce::WeakReference<Processor> sampler;
        std::unique_ptr<SpinReadWriteLock::ScopedTryReadLock> lock;
        int index = 0;

        JUCE_DECLARE_NON_COPYABLE (SoundIterator)
    };

    /** [message thread or loading thread] May allocate. */
    ModulatorSampler (MainController* mc, const juce::String& id, int numVoices);
    ~ModulatorSampler() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("StreamingSampler");
        return typeId;
    }

    juce::String getName() const override { return "Sampler"; }
    juce::String getDescription() const override { return "The main sampler class of TOVEL."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    /** 2 in hard-disk mode (streaming buffers twice as large), else 1. */
    int getPreloadMultiplier() const noexcept { return preloadMultiplier; }
    void setPreloadMultiplier (int newMultiplier) noexcept { preloadMultiplier = newMultiplier; }

    /** True when a preload was held back during the start-up restore. */
    bool isPreloadPending() const noexcept { return preloadPending; }

    /** Preloads its sounds again (nothing to preload yet). */
    void refreshPreloadSizes() { preloadPending = false; }

    //==============================================================================
    /** The sample map the sampler owns for its whole life. */
    SampleMap* getSampleMap() const noexcept { return sampleMap.get(); }

    /** The project's sound pool. */
    ModulatorSamplerSoundPool* getSoundPool() const;

    /** Guards the sound list: loading a map writes, iterators read. */
    SpinReadWriteLock& getSoundLock() const noexcept { return soundLock; }

    bool isDelayingUpdates() const noexcept { return delayUpdates; }
    void setDelayUpdates (bool shouldDelay) noexcept { delayUpdates = shouldDelay; }

    /** [loading thread] Adds a sound under the engine's sample lock. */
    void addSamplerSound (ModulatorSamplerSound* sound);

    /** [loading thread] Removes every sound under the engine's sample lock and lets the pool
        drop the monolith infos nobody holds. */
    void removeAllSounds();

    /** [loading thread] Removes one sound under the engine's sample lock. */
    void removeSamplerSound (ModulatorSamplerSound* sound);

    //==============================================================================
    /** Microphone positions in use, 1 .. 8. */
    int getNumMicPositions() const noexcept { return numChannels; }

    /** Clamped to 1 .. 8; the positions lose their names. */
    void setNumChannels (int newNumChannels);

    /** One position per name (at most 8), named after them. */
    void setNumMicPositions (const juce::StringArray& names);

    const ChannelData& getChannelData (int index) const { return channelData[juce::jlimit (0, maxNumChannels - 1, index)]; }
    ChannelData& getChannelData (int index) { return channelData[juce::jlimit (0, maxNumChannels - 1, index)]; }

    bool isUsingStaticMatrix() const noexcept { return useStaticMatrix; }

private:
    int preloadMultiplier = 1;
    bool preloadPending = false;

    mutable SpinReadWriteLock soundLock;
    bool delayUpdates = false;
    bool reversed = false;
    bool pitchTracking = true;
    bool oneShot = false;
    bool crossfadeGroups = false;
    bool purged = false;
    int rrGroupAmount = 1;
    int repeatMode = 3;
    int voiceAmount = 0;
    int preloadSize = 8192;
    int bufferSize = 4096;
    bool useStaticMatrix = false;
    ChannelData channelData[maxNumChannels];
    int numChannels = 1;
    std::unique_ptr<SampleMap> sampleMap;
};

} // namespace tovel
