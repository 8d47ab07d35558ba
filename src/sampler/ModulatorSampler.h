#pragma once

#include "codec/HybridSampleBuffer.h"
#include "core/EngineCapacities.h"
#include "core/processors/NonRealtimeProcessor.h"
#include "core/processors/StreamingProcessor.h"
#include "core/synths/ModulatorSynth.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "core/threading/SafeFunctionCall.h"
#include "resources/PoolHelpers.h"
#include "tools/SpinReadWriteLock.h"
#include "tools/SuspendableTimer.h"

#include <atomic>
#include <memory>

namespace tovel
{

class SampleMap;
class ModulatorSamplerSound;
class ModulatorSamplerSoundPool;
class StreamingSamplerSound;

/** The main sampler class of TOVEL: a sound generator whose sounds are the samples of its sample
    map and whose voices stream them from disk.

    Structural work (preload sizes, purge, reverse, voice rebuilding, map loading) runs on the
    "Sample Loading Thread" with the voices stopped, through runNowOrOnLoadingThread. Note
    handling, round-robin groups and group crossfades run on the audio thread and allocate
    nothing.

    Source files: ModulatorSampler.cpp (module, attributes, state, preload, purge, channels),
    ModulatorSamplerNoteHandling.cpp (events, repeat modes, groups, crossfades),
    SampleMap.cpp (loading a map from the pool), GroupedRoundRobinCollector.cpp.
*/
class ModulatorSampler : public ModulatorSynth,
                         public LookupTableProcessor,
                         public SuspendableTimer::Manager,
                         public NonRealtimeProcessor,
                         public StreamingProcessor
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

    /** Child indexes of the two chains after the four of every sound generator. */
    enum InternalChains
    {
        SampleStartModulation = ModulatorSynth::numInternalChains,
        CrossFadeModulation,
        numInternalChains
    };

    /** Editor states after those of every sound generator. */
    enum EditorStates
    {
        SampleStartChainShown = ModulatorSynth::numModulatorSynthEditorStates,
        SettingsShown,
        WaveformShown,
        MapPanelShown,
        TableShown,
        MidiSelectActive,
        CrossfadeTableShown,
        BigSampleMap,
        ChannelShown,
        numEditorStates
    };

    /** How a note-on treats a voice that already plays its note. */
    enum RepeatMode
    {
        KillRetriggered = 0,
        ReleaseRetriggered,
        KeepRetriggered,
        KillOlderDuplicates,
        numRepeatModes
    };

    /** Microphone positions at most. */
    static constexpr int maxNumChannels = 8;

    /** Voices a sampler can have at most. */
    static constexpr int maxVoiceAmount = EngineCapacities::maxVoices;

    /** One fade curve per round-robin group for these many groups. */
    static constexpr int numCrossfadeTables = 8;

    /** The scratch buffer holds this many blocks. */
    static constexpr int tempBufferBlockMultiplier = 16;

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
        writes the list. [non-audio thread] */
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

    /** Applies the channel enable states to the streaming sounds (a microphone position purged
        or restored); waits while the sound pool is busy. [message thread] */
    class AsyncPurger : public juce::AsyncUpdater,
                        public juce::Timer
    {
    public:
        explicit AsyncPurger (ModulatorSampler* s) : sampler (s) {}
        ~AsyncPurger() override
        {
            cancelPendingUpdate();
            stopTimer();
        }

        void handleAsyncUpdate() override;
        void timerCallback() override;

    private:
        ModulatorSampler* sampler;
    };

    /** The module documentation: the sound generator's entries plus the sampler's attributes
        and chains. */
    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    /** Keeps the sounds sorted by round-robin group so that a note-on looks at one group's list
        instead of every sound. Installed by the scripting API; rebuilt on the message thread
        after the map's sounds or a sound's "RRGroup" change. */
    class GroupedRoundRobinCollector;

    //==============================================================================
    /** [message or loading thread] May allocate. With voicesAtRestore (a sampler built to be
        restored from a state at once) the voices are built by that restore, once, with the
        state's amount; until then the sampler has none. */
    ModulatorSampler (MainController* mc, const juce::String& id, int numVoices, bool voicesAtRestore = false);
    ~ModulatorSampler() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("StreamingSampler");
        return typeId;
    }

    juce::String getName() const override { return "Sampler"; }
    juce::String getDescription() const override { return "The main sampler class of TOVEL."; }

    ProcessorDocumentation* createDocumentation() const override;

    /** The sound generator's export, the sampler's attributes, channels, crossfade tables and
        the map (reference or embedded tree). May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** [message or loading thread] A running sampler's own state (attributes, routing,
        channels, voices and map) is applied as one job on the loading thread; the child
        processors are restored at once. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    /** [audio thread] 0 while purged; else the active voices times the enabled positions. */
    int getNumActiveVoices() const override;

    /** [audio thread] Nothing at all while purged. */
    void renderNextBlock (juce::AudioSampleBuffer& output, const TovelEventBuffer& inputEvents) override;

    /** [non-audio thread] The base's preparation; the scratch buffer grows to 16 blocks. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    void onSuspendStateChange (bool shouldBeSuspended) override;
    void nonRealtimeStateChanged (bool isNonRealtime) override;

    /** The crossfade table of the index, null out of range. */
    Table* getTable (int index) const override;

    //==============================================================================
    // Note handling (ModulatorSamplerNoteHandling.cpp)

    /** [audio thread] Group cycling and the velocity table, then the sound generator's
        handling (a note-off stops here while one-shot is on). */
    void handleEvent (TovelEvent& e) override;

    /** [audio thread] Nothing while one-shot is on. */
    void handleNoteOff (const TovelEvent& noteOff) override;

    /** [audio thread] Key, velocity, group and a playable streaming sound. */
    bool soundCanBePlayed (ModulatorSynthSound* sound, int midiChannel, int midiNoteNumber, float velocity) override;

    /** [audio thread] The base's preparation, then the sample-start value of the voice. */
    void preStartVoice (int voiceIndex, const TovelEvent& e) override;

    /** [audio thread] Applies the repeat mode to a voice that already plays the new note. */
    void handleRetriggeredNote (ModulatorSynthVoice* voice) override { handleRepeatedNote (voice); }
    void handleRepeatedNote (ModulatorSynthVoice* voice);

    /** [audio thread] The per-sample group fade values of a voice for the block, or null: then
        getConstantCrossfadeModulationValue holds the gain. Null for groups 8 and above. */
    const float* calculateGroupFadeValues (int voiceIndex, int startSample, int numSamples, int groupIndex);

    /** The fade curve of the group (0 .. 7) read at x (clamped to 0 .. 1). [audio thread] */
    float getGroupFadeValue (int groupIndex, float x) const noexcept;

    /** The velocity crossfade gain of a sound for a velocity 0 .. 127. [any thread] */
    static float getVelocityFadeGain (const ModulatorSamplerSound* sound, int velocity) noexcept;

    /** [loading or scripting thread] Fills the note/velocity group table from the sounds. */
    void buildGroupTable();

    /** The highest group of the sounds at a note and velocity, 0 where none. */
    uint8_t getGroupTableEntry (int noteNumber, int velocity) const noexcept;

    /** The last constant group fade value the voices apply. */
    float getConstantCrossfadeModulationValue() const noexcept { return crossfadeConstantValue; }

    //==============================================================================
    // Round-robin groups

    int getRRGroupAmount() const noexcept { return rrGroupAmount; }
    int getCurrentRRGroup() const noexcept { return currentRRGroup; }

    /** "setActiveGroup": refused (false) while cycling is on or above the group amount. */
    bool setActiveGroup (int newGroup) noexcept;

    /** "enableRoundRobin". */
    void setRRGroupCycling (bool shouldCycle) noexcept { cycleGroups.store (shouldCycle, std::memory_order_relaxed); }
    bool isCyclingGroups() const noexcept { return cycleGroups.load (std::memory_order_relaxed); }

    bool isPitchTrackingEnabled() const noexcept { return pitchTracking; }
    bool isOneShot() const noexcept { return oneShot; }
    bool isUsingCrossfadeGroups() const noexcept { return crossfadeGroups; }
    bool isPurged() const noexcept { return purged; }
    bool isReversed() const noexcept { return reversed; }
    int getRepeatMode() const noexcept { return repeatMode; }

    /** The last note-on velocity of the note, 0 after its note-off. */
    int getNoteVelocity (int noteNumber) const noexcept;

    //==============================================================================
    // Voices, preload and purge (ModulatorSampler.cpp)

    /** Limited to 256; rebuilds the voices on the loading thread (a sampler in a synth group
        takes the group's voice count). More voices than the streaming capacity holds are
        refused (see fitsStreamingCapacity). */
    void setVoiceAmount (int newVoiceAmount);

    /** How often the voices were built since construction. [any thread] */
    int getNumVoiceBuilds() const noexcept { return numVoiceBuilds.load(); }

    /** The bytes the streaming buffers of this many voices at this many positions take with
        the buffer size (and this sampler's multiplier), counted as 32-bit samples. */
    long long getStreamingBytes (int voices, int positions, int bufferSamples) const noexcept;

    /** At least 1; releases the voices on MIDI channel 1 and gives every sound its group. */
    void applyRRGroupAmount (int newGroupAmount);

    /** 1 .. 8 microphone positions; resizes the routing matrix (unless static) and rebuilds the
        voices. More positions than the streaming capacity holds are refused. */
    void setChannelCount (int numChannels);

    /** One position per name (at most 8), named after them. */
    void setMicPositionNames (const juce::StringArray& names);

    /** Preloads every sound again with the current size (or marks the preload pending while the
        sample manager holds preloading back). */
    void refreshPreloadSizes() override;

    /** The voice buffers' kind follows the map's save mode; tells the pools. */
    void updateStreamingState();

    /** Whether the streaming buffers of voices × positions at the buffer size stay within this
        sampler's capacity and, with the other samplers of the instance, within the instance's.
        If not, the input report says why and what the sampler keeps. [message thread] */
    bool fitsStreamingCapacity (int voices, int positions, int bufferSamples);

    /** [loading thread] Resets the voices and removes every sound under the engine's sample
        lock; the pool drops the monolith infos nobody holds. */
    void removeAllSounds();

    /** [loading thread] Marks every sound purged (or not) and refreshes the preloads. */
    void purgeAllSamples (bool shouldBePurged);

    /** [loading thread] Reverses every sound's preload (or restores it). */
    void setReversed (bool shouldBeReversed);

    /** Sets the preload size on the loading thread. */
    void setPreloadSizeAsync (int newPreloadSize);

    /** Runs f at once when the caller is the loading thread (or the scripting thread and not
        restricted) and holds the sample lock or the sampler is not live; otherwise defers it to
        the loading thread after the voices stopped. True when it ran at once. */
    bool runNowOrOnLoadingThread (const SafeFunctionCall::Function& f, bool restrictToLoadingThread);

    /** Runs f at once on the calling thread, unless work waits in the sample manager's deferred
        queue: then f goes to the loading thread behind it (runNowOrOnLoadingThread, restricted),
        so it never overtakes a queued map load or purge. */
    void callAsyncIfJobsPending (const SafeFunctionCall::Function& f);

    /** Sets the preload size of a streaming sound; a loading error goes to the debug log and
        overlay 11. [loading thread] Reads files. */
    bool preloadWithErrorReport (StreamingSamplerSound* s, int preloadSize);

    /** [message thread] Loads a map from the sample-map pool (see SampleMap.cpp). */
    void loadSampleMapReference (const PoolHelpers::Reference& reference);

    /** 2 in hard-disk mode (streaming buffers twice as large), else 1. */
    int getPreloadMultiplier() const noexcept override { return bufferMultiplier; }
    void setPreloadMultiplier (int newMultiplier) override;

    int getPreloadSize() const noexcept { return preloadSize; }
    int getBufferSize() const noexcept { return bufferSize; }

    /** True when a preload was held back during the start-up restore. */
    bool isPreloadPending() const noexcept override { return preloadPending.load(); }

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

    /** [loading thread] Removes one sound under the engine's sample lock (its voices are reset
        first). */
    void removeSamplerSound (ModulatorSamplerSound* sound);

    //==============================================================================
    /** Microphone positions in use, 1 .. 8. */
    int getNumMicPositions() const noexcept { return numChannels; }

    const ChannelData& getChannelData (int index) const { return channelData[juce::jlimit (0, maxNumChannels - 1, index)]; }
    ChannelData& getChannelData (int index) { return channelData[juce::jlimit (0, maxNumChannels - 1, index)]; }

    /** Triggers the purger (a position's enabled state changed). */
    void triggerChannelPurge() { purger.triggerAsyncUpdate(); }

    bool isUsingStaticMatrix() const noexcept { return useStaticMatrix; }

    //==============================================================================
    // What the voices use

    /** The scratch buffer all voices share for blocks that cross a streaming buffer. */
    HybridSampleBuffer& getTemporaryVoiceBuffer() noexcept { return *tempVoiceBuffer; }

    /** Whether the voices may add their samples straight into the output: no crossfade groups,
        no voice effect that runs and no debug logging. Found once per stretch before the voices
        render; a voice rendered outside the sampler's own render asks afresh. [audio thread]
        Wait-free. */
    bool rendersVoicesDirectly() noexcept { return voiceStretchOpen ? directVoiceStretch : findDirectVoiceRendering(); }

    /** The checks rendersVoicesDirectly answers from once per stretch. */
    bool findDirectVoiceRendering() noexcept;

    /** Finds the stretch's shared voice state, then the base's preparation. [audio thread] */
    void preVoiceRendering (int startSample, int numSamples) override;

    ModulatorChain* getSampleStartChain() const noexcept;
    ModulatorChain* getCrossfadeChain() const noexcept;

    /** The voice started last (it shows its position in the editor), or null. */
    void setLastStartedSamplerVoice (ModulatorSynthVoice* v) noexcept { lastStartedSamplerVoice = v; }
    ModulatorSynthVoice* getLastStartedSamplerVoice() const noexcept { return lastStartedSamplerVoice; }

    /** The playback position for the waveform display (0 .. 1, -1 when nothing plays). */
    void setCurrentPlayingPosition (double normalisedPosition) noexcept { displayPosition = normalisedPosition; }
    double getCurrentPlayingPosition() const noexcept { return displayPosition; }
    double getDisplaySampleStart() const noexcept { return displaySampleStart; }
    void setDisplaySampleStart (double v) noexcept { displaySampleStart = v; }

    /** Clears the display flag of a note (a voice stopped). */
    void clearNoteDisplay (int noteNumber) noexcept;

protected:
    /** Voices of one position that may add into the internal buffer are rendered as sampler
        voices (ModulatorSamplerVoice::renderDirectVoices); other stretches as the base renders
        them. [audio thread] */
    void renderActiveVoices (int startSample, int numSamples) override;

private:
    friend class SampleMap;
    friend class GroupedRoundRobinCollector;

    void rebuildVoices();

    /** setVoiceAmount; with rebuildAnyway the voices are rebuilt even at the same amount (new
        positions), and a refused growth keeps the amount the sampler has. */
    void applyVoiceAmount (int newVoiceAmount, bool rebuildAnyway);
    void setTemporaryBufferKind (bool isFloat);

    /** The sampler's part of restoreFromValueTree and the synth state. [loading thread while
        running] */
    void restoreOwnState (const juce::ValueTree& v);

    /** The restore's group amount, applied at once on the thread the restore runs on. */
    void applyRestoredGroupAmount (float amount);

    /** The export while a restored state still waits for the loading thread: the sampler's part
        comes from that state. May allocate. */
    juce::ValueTree exportWithPendingOwnState (const juce::ValueTree& pending) const;

    /** Resets every voice, under the audio lock while live. [non-audio thread] */
    void resetAllVoices() override;

    /** Every voice's loader gets the buffer size times the multiplier (on the loading thread). */
    void applyLoaderBufferSizes();

    mutable SpinReadWriteLock soundLock;
    bool delayUpdates = false;
    AsyncPurger purger { this };
    uint8_t groupTable[128 * 128] = {};
    bool reversed = false;
    bool pitchTracking = true;
    bool oneShot = false;
    bool crossfadeGroups = false;
    bool purged = false;
    // Set before the voices of a stretch render, cleared after the sampler's block. [audio thread]
    bool voiceStretchOpen = false;
    bool directVoiceStretch = false;
    std::atomic<int> rrGroupAmount { 1 };
    std::atomic<int> requestedGroupAmount { 1 };
    std::atomic<bool> groupAmountQueued { false };
    // The last restored state until the loading thread has applied it. [message and loading thread]
    juce::ValueTree pendingOwnState;
    juce::CriticalSection pendingStateLock;
    int currentRRGroup = 1;
    // Switched on any thread (a script's "enableRoundRobin", a control callback), read by the
    // events on the audio thread.
    std::atomic<bool> cycleGroups { true };
    int repeatMode = KillOlderDuplicates;
    // Set on the message thread (a restore, the group amount), read by the voice rebuild on the
    // loading thread.
    std::atomic<int> voiceAmount { 0 };
    // Set at construction for a restore that builds the voices; cleared by that build.
    std::atomic<bool> voicesAwaitRestore { false };
    std::atomic<int> numVoiceBuilds { 0 };
    // Set by the hard-disk mode, read by the other samplers' capacity checks.
    std::atomic<int> bufferMultiplier { 1 };
    double displayPosition = -1.0;
    double displaySampleStart = 0.0;
    uint8_t noteVelocities[128] = {};
    int preloadSize = EngineCapacities::defaultPreloadSize;
    // Set on the message thread, read by the voice rebuild and the map load on the loading thread.
    std::atomic<int> bufferSize { EngineCapacities::defaultStreamingBufferSize };
    std::atomic<bool> useStaticMatrix { false };
    juce::OwnedArray<SampleLookupTable> crossfadeTables;
    std::unique_ptr<HybridSampleBuffer> tempVoiceBuffer;
    ChannelData channelData[maxNumChannels];
    // Set where the positions change (a map load on the loading thread), read by the other
    // samplers' capacity checks on theirs.
    std::atomic<int> numChannels { 1 };
    std::unique_ptr<SampleMap> sampleMap;
    std::atomic<bool> preloadPending { false };

    float crossfadeConstantValue = 1.0f;
    ModulatorSynthVoice* lastStartedSamplerVoice = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ModulatorSampler)
};

} // namespace tovel
