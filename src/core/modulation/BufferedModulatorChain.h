#pragma once

#include "core/modulation/ModulatorChain.h"

#include <array>
#include <cstdint>
#include <memory>

namespace tovel
{

/** One entry of a module's modulation chain collection: a ModulatorChain plus the buffers and
    per-voice bookkeeping that turn its modulators into blocks of combined values.

    Values are calculated at the control rate (one per 8 samples: a block of N samples from
    sample S is N / 8 values from index S / 8) and optionally expanded to one value per sample.
    After a calculation the owner reads either a buffer (getCurrentValues) or, when that is null,
    one constant (getConstantValue).

    Threads: prepareToPlay allocates and runs under the owner's audio lock; every other call runs
    on the audio thread, allocates nothing and takes no lock.
*/
class BufferedModulatorChain
{
public:
    /** Entry kinds: a normal entry with buffers, a voice-start-only entry (no buffers, skipped by
        the block calculations); anything else has no buffers either. */
    enum Kind
    {
        Normal = 0,
        VoiceStartOnly = 1
    };

    /** Extra floats that leave room for aligning the three regions to 16 bytes. */
    static constexpr int alignmentPadding = 48;

    BufferedModulatorChain() = default;
    ~BufferedModulatorChain();

    /** Takes ownership of the chain and sets everything to the start state for its mode. */
    void initialise (ModulatorChain* newChain, int kind);

    /** Deletes the chain and frees the buffers. */
    void release();

    //==============================================================================
    /** [non-audio thread, under the owner's audio lock] Prepares the chain; a normal entry grows
        its buffers to the block size (3 x block size + 48 floats, zeroed when reallocated; a
        smaller block keeps the old layout). May allocate. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** [audio thread] The chain's handleEvent when the chain should be processed. */
    void handleEvent (const TovelEvent& e);

    /** [audio thread] Starts the voice on the chain and records its start values. */
    void startVoice (int voiceIndex);

    /** [audio thread] Stops the voice's envelopes; the next expansion of the voice starts at 0. */
    void stopVoice (int voiceIndex);

    /** [audio thread] Resets the voice on the chain when it has voice modulators. */
    void resetVoice (int voiceIndex);

    /** [audio thread] Combines the time-variant modulators and monophonic envelopes into the
        monophonic buffer for the block. */
    void calculateMonophonicValues (int startSample, int numSamples);

    /** [audio thread] Combines the voice's start value, polyphonic envelopes and (unless
        excluded) the monophonic values; sets the current values or the constant. */
    void calculateVoiceValues (int voiceIndex, int startSample, int numSamples);

    /** [audio thread] calculateVoiceValues, then expandVoiceValuesToAudioRate, with their
        result; a steady block at the voice's last value is then set as the constant at once. */
    void calculateVoiceValuesAtAudioRate (int voiceIndex, int startSample, int numSamples)
    {
        if (block.steadyEnvelope != nullptr && startSample == block.startSample && numSamples == block.numSamples)
        {
            // With the steps taken for the block, a voice without one is not steady.
            if (block.stepsTaken)
            {
                if (isSteadyStepTaken (voiceIndex))
                {
                    setTakenSteadyStep (voiceIndex);
                    return;
                }
            }
            else if (calculateSteadyVoiceAtAudioRate (voiceIndex))
            {
                return;
            }
        }

        calculateAndExpandVoiceValues (voiceIndex, startSample, numSamples);
    }

    /** [audio thread] Before the voice calculations of one block: finds once what they all
        share (the chain's flags, whether the buffers fit, the voice the display follows, which
        envelopes may take their steady step without the display's bookkeeping). The voice
        calculations of this block then use it; endVoiceBlock drops it. Between the two, only
        voice calculations of this block may run and the chain's structure must not change.
        Given the voices the block calculates (each once), the steady steps of the one envelope
        are taken for all of them here, so that each voice's calculation only sets its result. */
    void beginVoiceBlock (int startSample, int numSamples, const int* voiceIndices = nullptr, int numVoices = 0) noexcept;
    void endVoiceBlock() noexcept
    {
        block.active = false;
        block.steadyEnvelope = nullptr;
        block.stepsTaken = false;
    }

    /** True when calculateVoiceValues returns at once for every voice: no chain, or one that
        gives voice-start values only. */
    bool calculatesNothingForVoices() const noexcept { return chain == nullptr || chain->isVoiceStartOnly(); }

    /** [audio thread] True when calculateVoiceValues would give every voice of the block the
        neutral constant: the chain has no voice-start modulators, no polyphonic envelopes and
        no monophonic values to include, and its buffers fit the block. The owner asks once per
        block and then sets the values per voice with setNeutralVoiceValues. */
    bool givesNeutralVoiceValues (int startSample, int numSamples) const noexcept;

    /** [audio thread] What calculateVoiceValues sets for the voice when givesNeutralVoiceValues
        holds for the block, without the calculation. */
    void setNeutralVoiceValues (int voiceIndex) noexcept
    {
        envelopesHeld = false;

        if (! isValidVoice (voiceIndex))
            return;

        setNeutralVoice (voiceIndex, chain->getLastStartedVoice());
        setNeutralConstant();
    }

    /** [audio thread] setNeutralVoiceValues for each of the voices (each once, all valid), in
        one call before their calculations: what it sets is the same for every voice but for
        the voice's start value, so the voices' own calls are left out. Returns false, with
        nothing changed, when a voice index is not valid. */
    bool setNeutralVoiceValues (const int* voiceIndices, int numVoices) noexcept
    {
        for (int i = 0; i < numVoices; ++i)
            if (! juce::isPositiveAndBelow (voiceIndices[i], ModulatorChain::maxVoices))
                return false;

        if (numVoices <= 0)
            return true;

        const int displayVoice = chain->getLastStartedVoice();

        for (int i = 0; i < numVoices; ++i)
            setNeutralVoice (voiceIndices[i], displayVoice);

        envelopesHeld = false;
        setNeutralConstant();
        return true;
    }

    /** [audio thread] Expands the current values in place to one value per sample, starting at
        the voice's last value; a constant result clears the current values. */
    void expandVoiceValuesToAudioRate (int voiceIndex, int startSample, int numSamples);

    /** [audio thread] Expands the monophonic values in place to one value per sample. */
    void expandMonophonicValuesToAudioRate (int startSample, int numSamples);

    /** [audio thread] The monophonic buffer from startSample on, or null when the chain has no
        monophonic time modulation. */
    float* getMonophonicValues (int startSample) noexcept;

    //==============================================================================
    /** [audio thread] Expands control-rate values (buffer[start / 8 ..]) in place to audio rate
        (buffer[start ..]): each group of 8 samples ramps from the previous value to the next.
        lastValue is the start of the first ramp and becomes the last control value. Returns
        false (and writes nothing) when the values are constant within 0.001 and include
        lastValue. Only 8 x (count / 8) samples are written. */
    static bool expandToAudioRate (float* buffer, int startSample, int numSamples, float& lastValue) noexcept;

    //==============================================================================
    ModulatorChain* getChain() const noexcept { return chain.get(); }
    int getKind() const noexcept { return kind; }

    /** The buffer with the current voice's values, or null: then the constant applies. */
    float* getCurrentValues() const noexcept { return currentValues; }
    void setCurrentValues (float* values) noexcept
    {
        currentValues = values;
        steadyBlock = false;
    }

    /** True after a voice calculation in which every polyphonic envelope held its sustain
        through the block: none of them ends the voice at this block's end. */
    bool envelopesHeldSustain() const noexcept { return envelopesHeld; }

    float getConstantValue() const noexcept { return constantValue; }
    void setConstantValue (float v) noexcept { constantValue = v; }

    float getFirstMonophonicValue() const noexcept { return firstMonophonicValue; }
    float getLastVoiceStartValue() const noexcept { return lastVoiceStartValue; }

    /** The voice-start value of the voice as last used. */
    float getVoiceStartValue (int voiceIndex) const noexcept;

    /** The voice's last control value (the start of its next expansion). */
    float getLastValue (int voiceIndex) const noexcept;

    float getLastMonophonicValue() const noexcept { return lastMonophonicValue; }

    /** Owners whose consumers read per-sample values set this. */
    void setExpandToAudioRate (bool shouldExpand) noexcept { expandToAudioRateFlag = shouldExpand; }
    bool shouldExpandToAudioRate() const noexcept { return expandToAudioRateFlag; }

    /** When false the voice values never contain the monophonic values. */
    void setIncludeMonophonicValues (bool shouldInclude) noexcept { includeMonophonicValues = shouldInclude; }
    bool shouldIncludeMonophonicValues() const noexcept { return includeMonophonicValues; }

    /** When true and the chain has only monophonic modulation, the current values are the
        monophonic buffer itself instead of a copy. */
    void setUseMonophonicBuffer (bool shouldUse) noexcept { useMonophonicBuffer = shouldUse; }
    bool shouldUseMonophonicBuffer() const noexcept { return useMonophonicBuffer; }

    /** The buffers (null before the first preparation of a normal entry). */
    float* getVoiceValueBuffer() const noexcept { return voiceValues; }
    float* getMonophonicValueBuffer() const noexcept { return monophonicValues; }
    float* getScratchBuffer() const noexcept { return scratch; }

    /** The block size of the buffer layout and the heap block's size in floats. */
    int getLayoutBlockSize() const noexcept { return layoutBlockSize; }
    int getCapacity() const noexcept { return capacity; }

private:
    bool isValidVoice (int voiceIndex) const noexcept;
    bool isCalculable (int startSample, int numSamples) const noexcept;
    float getNeutralValue() const noexcept;
    void combineMonophonicValues (int startIndex, int numValues) noexcept;
    void calculateVoiceValues (int voiceIndex, int startSample, int numSamples, bool expandNext);
    bool calculateSteadyVoiceAtAudioRate (int voiceIndex) noexcept;
    void takeSteadyVoiceSteps (const int* voiceIndices, int numVoices) noexcept;
    void setSteadyVoiceValue (int voiceIndex, float startValue, float value) noexcept;

    static bool hasVoiceBit (const std::array<uint64_t, ModulatorChain::maxVoices / 64>& bits, int voiceIndex) noexcept
    {
        const auto v = (unsigned) voiceIndex;
        return v < (unsigned) ModulatorChain::maxVoices && ((bits[v >> 6] >> (v & 63u)) & 1u) != 0;
    }

    bool isSteadyStepTaken (int voiceIndex) const noexcept { return hasVoiceBit (block.takenSteps, voiceIndex); }

    // A voice started, stopped or reset after its step was taken has left the state it was taken
    // from: its own calculation asks its state again.
    void dropTakenSteadyStep (int voiceIndex) noexcept
    {
        const auto v = (unsigned) voiceIndex;

        if (v < (unsigned) ModulatorChain::maxVoices)
            block.takenSteps[v >> 6] &= ~(uint64_t (1) << (v & 63u));
    }

    // The neutral values' part of one voice: its start value, and updateDisplay's form for the
    // constant 1 when the display follows it (a pan chain's display maps 1 to 1 as well).
    void setNeutralVoice (int voiceIndex, int displayVoice) noexcept
    {
        voiceStartValues[(size_t) voiceIndex] = 1.0f;

        if (voiceIndex == displayVoice)
            chain->getDisplayValues().outL = 1.0f;
    }

    // The neutral values' part that is the chain's: the constant 1, no voice followed.
    void setNeutralConstant() noexcept
    {
        currentValues = nullptr;
        lastVoiceStartValue = 1.0f;
        constantValue = 1.0f;
        chain->setCurrentVoice (-1);
    }

    // What every steady step sets first: the envelope and the chain follow no voice, and the
    // block's one value and the voice's start value.
    void beginSteadyStep (size_t voice, float v, float value) noexcept
    {
        block.steadyEnvelope->setCurrentVoice (-1);
        chain->setCurrentVoice (-1);

        envelopesHeld = true;
        steadyBlock = true;
        steadyBlockValue = value;
        lastVoiceStartValue = v;
        voiceStartValues[voice] = v;
    }

    // setSteadyVoiceValue for a voice whose step was taken, inline for a constant block.
    void setTakenSteadyStep (int voiceIndex) noexcept
    {
        const auto voice = (size_t) voiceIndex;
        const float v = steadyVoiceStarts[voice];
        const float value = steadyVoiceValues[voice];

        if (! hasVoiceBit (block.constantSteps, voiceIndex))
        {
            setSteadyVoiceValue (voiceIndex, v, value);
            return;
        }

        beginSteadyStep (voice, v, value);
        lastValues[voice] = value; // the expansion's write (a zero's sign may differ)
        currentValues = nullptr;
        constantValue = value;
    }
    void calculateAndExpandVoiceValues (int voiceIndex, int startSample, int numSamples);
    void updateDisplay (int voiceIndex, int startIndex, int numValues) noexcept;

    std::unique_ptr<ModulatorChain> chain;
    int kind = Normal;

    float* voiceValues = nullptr;
    float* monophonicValues = nullptr;
    float* scratch = nullptr;

    juce::HeapBlock<float> heapBlock;
    int capacity = 0;
    int layoutBlockSize = 0;

    bool expandToAudioRateFlag = false;
    bool includeMonophonicValues = true;
    bool useMonophonicBuffer = true;

    float constantValue = 1.0f;
    float firstMonophonicValue = 1.0f;
    float lastVoiceStartValue = 1.0f;

    std::array<float, ModulatorChain::maxVoices> voiceStartValues {};
    std::array<float, ModulatorChain::maxVoices> lastValues {};
    float lastMonophonicValue = 1.0f;

    float* currentValues = nullptr;

    // Set by a calculation whose voice values are all steadyBlockValue (no monophonic part).
    bool steadyBlock = false;
    float steadyBlockValue = 1.0f;

    bool envelopesHeld = false;

    // What beginVoiceBlock found for the voices of one block.
    struct VoiceBlock
    {
        bool active = false;
        int startSample = 0;
        int numSamples = 0;

        bool calculates = false; // a chain that is not voice-start only
        bool calculable = false; // its buffers fit the block
        bool withMonophonic = false;
        bool voiceStartMods = false;
        bool polyEnvelopes = false;
        int displayVoice = -1;
        float neutralValue = 1.0f;

        // One polyphonic envelope, which may step voices the display does not follow, and
        // nothing per block that a voice's values would have to combine: a sustained voice is
        // the envelope's steady step (calculateSteadyVoiceAtAudioRate).
        EnvelopeModulator* steadyEnvelope = nullptr;

        // Envelopes i whose steady step may go straight to the voice's state (bit i set); an
        // intensity is taken once, by the first voice that needs it (bit i of knownIntensities),
        // and taken again after an envelope's full block (which may move its ramp).
        uint32_t voiceSteps = 0;
        uint32_t knownIntensities = 0;
        std::array<float, 32> intensities {};

        // The steady envelope's steps were taken at the start for the block's voices: bit v of
        // takenSteps is set for a voice that has one (its start and value are stored), of
        // constantSteps when its value is its last value, which the expansion keeps.
        bool stepsTaken = false;
        std::array<uint64_t, ModulatorChain::maxVoices / 64> takenSteps {};
        std::array<uint64_t, ModulatorChain::maxVoices / 64> constantSteps {};
    };

    VoiceBlock block;

    // Per voice: the start value and value of its taken steady step.
    std::array<float, ModulatorChain::maxVoices> steadyVoiceStarts {};
    std::array<float, ModulatorChain::maxVoices> steadyVoiceValues {};

    // The voices handed to the envelope's steady steps and what it gave each.
    std::array<int, ModulatorChain::maxVoices> stepVoices {};
    std::array<float, ModulatorChain::maxVoices> stepValues {};
    std::array<uint8_t, ModulatorChain::maxVoices> stepsHeld {};

    JUCE_DECLARE_NON_COPYABLE (BufferedModulatorChain)
};

} // namespace tovel
