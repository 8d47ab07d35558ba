#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "core/tables/SliderPackData.h"
#include "core/tables/SliderPackProcessor.h"
#include "core/tables/WaveformBroadcaster.h"
#include "tv_modules/synths/WavetableBank.h"

#include <atomic>
#include <vector>

namespace tovel
{

/** A two-dimensional wavetable synthesiser: a bank file holds, for some MIDI notes, a stack of
    single-cycle tables; a voice loops one cycle at the note's pitch and moves through the stack
    with its "Table Index" chain, interpolating within a table and between neighbouring tables.
    A 128-step gain curve scales the level along the stack. Banks are chosen by number among the
    ".twt" files below the project's audio-file folder, sorted by path.

    Threads: a bank is read and checked on the caller's thread (message or loading thread), then
    swapped in under the audio lock; a bank that fails to load leaves the playing one in place.
    Rendering on the audio thread never allocates or locks.
*/
class WavetableSynth : public ModulatorSynth,
                       public SliderPackProcessor,
                       public WaveformBroadcaster
{
public:
    enum SpecialParameters
    {
        HqMode = ModulatorSynth::numModulatorSynthParameters,
        LoadedBankIndex,
        numWavetableSynthParameters
    };

    enum InternalChains
    {
        TableIndexModulation = ModulatorSynth::numInternalChains,
        numWavetableInternalChains
    };

    enum EditorStates
    {
        TableIndexChainShown = ModulatorSynth::numModulatorSynthEditorStates,
        numWavetableEditorStates
    };

    /** The "Table Index" chain's entry in the modulation chain list (after gain and pitch). */
    static constexpr int tableIndexChainSlot = 2;

    /** Steps of the gain curve along the stack. */
    static constexpr int gainCurveSize = 128;

    /** Bank numbers beyond this are no file. */
    static constexpr int maxBankIndex = 1 << 20;

    /** [message or loading thread] May allocate. */
    WavetableSynth (MainController* mc, const juce::String& id, int numVoices);

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Wavetable Synthesiser"; }
    juce::String getDescription() const override { return "A two-dimensional wavetable synthesiser."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numWavetableInternalChains; }
    int getNumInternalChains() const override { return numWavetableInternalChains; }

    /** Every sound's pitch ratio follows the new rate, so the pitch stays. [host thread] Takes
        the audio lock (through the base); may allocate. */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;

    SliderPackData* getSliderPackData (int index) override { return index == 0 ? &gainCurve : nullptr; }
    const SliderPackData* getSliderPackData (int index) const override { return index == 0 ? &gainCurve : nullptr; }
    int getNumSliderPacks() const override { return 1; }

    /** [message thread] A copy of the table the most recently started voice plays, with 1 /
        level scale. The copy is the synthesiser's own and stays valid while it lives (until the
        next call), so a bank change can free the playing sound meanwhile. Takes the display
        lock; may allocate. */
    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** Loads the index-th bank file (1-based) below the audio-file folder; 0 removes every
        sound. The file is read and checked before the current sounds go: a missing or broken
        bank is reported (and logged) and the playing bank stays, with its index; sounds the bank
        cannot play are skipped and reported. [message or loading thread] Reads files; takes the
        audio lock. */
    juce::Result loadBank (int index);

    /** Replaces every sound with checked ones (their pitch ratios set for the current rate); the
        old sounds are released after the audio lock, under the display lock. [message or loading
        thread] Takes the audio lock, then the display lock. */
    void replaceSounds (const juce::Array<WavetableSound::Ptr>& newSounds);

    /** [non-audio thread] The ".twt" files below the audio-file folder, sorted by full path. */
    juce::Array<juce::File> getBankFiles() const;

    /** The gain curve's value for a table position 0..1 (cached by index). [audio thread] */
    float getCurveGain (float tablePosition) noexcept;

    /** [audio thread] Voice start: shows index 0 of the curve and returns its value. */
    float resetCurveGain() noexcept;

    ModulatorChain* getTableIndexChain() const noexcept { return modChains.getChain (tableIndexChainSlot); }
    bool isHqModeEnabled() const noexcept { return hqMode.load (std::memory_order_relaxed); }

private:
    mutable SliderPackData gainCurve;
    std::atomic<int> loadedBankIndex { 0 };
    std::atomic<bool> hqMode { false };
    int cachedCurveIndex = -1;
    float cachedCurveGain = 1.0f;

    // The display's copy of the shown table, and the lock that keeps the sounds alive while it
    // is made.
    juce::CriticalSection displayLock;
    std::vector<float> displayTable;
};

/** A voice that loops one cycle of its sound's tables. */
class WavetableSynthVoice : public ModulatorSynthVoice
{
public:
    explicit WavetableSynthVoice (ModulatorSynth* owner);

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;
    void resetVoice() override;

    /** Copied from the generator; both modes render the same. */
    void setHqMode (bool shouldBeOn) noexcept { hqMode.store (shouldBeOn, std::memory_order_relaxed); }

    /** [any thread] The sound the voice plays (null when idle); a bank change resets the voices
        before it frees the old sounds. */
    const WavetableSound* getCurrentSound() const noexcept { return currentSound.load (std::memory_order_acquire); }
    int getDisplayTableIndex() const noexcept { return displayTableIndex.load (std::memory_order_relaxed); }

private:
    std::atomic<WavetableSound*> currentSound { nullptr };
    std::atomic<bool> hqMode { false };
    std::atomic<int> displayTableIndex { 0 };
    int tableSize = 0;
    float startCurveGain = 1.0f;
    int lowerTable = 0, upperTable = 0;
};

} // namespace tovel
