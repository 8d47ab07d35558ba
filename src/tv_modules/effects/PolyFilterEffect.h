#pragma once

#include "core/effects/VoiceEffectProcessor.h"
#include "core/processors/Chain.h"
#include "tv_modules/dsp/FilterBank.h"
#include "tv_modules/effects/FilterEffect.h"

#include <atomic>
#include <functional>

namespace tovel
{

/** "Filter": the general filter module, a voice effect with the 18 filter modes of FilterBank
    and four modulation chains (frequency, gain, bipolar frequency, Q).

    It filters every voice separately only while one of its chains holds voice-start or envelope
    modulators; otherwise one filter runs over the summed signal of the sound generator, which
    keeps going for 32 blocks after the last voice activity. Parameters are read once per chunk
    of at most 64 samples; the summed path keeps a 64-sample grid across blocks.

    Attributes are relaxed atomics written by the message or scripting thread; the banks guard
    their filters with spin locks (FilterBank). Modulator changes arrive through the chains'
    handlers on the thread that edits them.
*/
class PolyFilterEffect : public VoiceEffectProcessor,
                         public FilterEffect,
                         public Chain::Handler::Listener
{
public:
    enum Attributes
    {
        Gain = 0,
        Frequency,
        Q,
        Mode,
        Quality,
        BipolarIntensity,
        numAttributes
    };

    enum InternalChains
    {
        FrequencyChain = 0,
        GainChain,
        BipolarFrequencyChain,
        QChain,
        numInternalChains
    };

    /** Blocks the summed path keeps running after the last voice activity. */
    static constexpr int monophonicTailBlocks = 32;
    static constexpr int gridLength = EffectPieces::maxPieceLength;
    static constexpr double intensityRampSeconds = 0.05;

    /** [message or loading thread] Builds both banks, the chains and their value texts. May
        allocate. */
    PolyFilterEffect (MainController* mc, const juce::String& id, int numVoices);
    ~PolyFilterEffect() override;

    const juce::Identifier getTypeId() const override { return "PolyphonicFilter"; }
    juce::String getName() const override { return "Filter"; }
    juce::String getDescription() const override { return "The filter module of TOVEL."; }

    /** Gain in dB, Frequency in Hz, Q, Mode, Quality, BipolarIntensity; other indices read 1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Writes to the bank of the active path. Values that are not numbers are ignored; Quality
        takes non-zero powers of two only; BipolarIntensity is limited to -1..1.
        [non-audio thread] may allocate (a mode change builds a bank). */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numInternalChains; }
    int getNumInternalChains() const override { return numInternalChains; }

    bool hasTail() const override { return false; }

    /** [non-audio thread] The intensity ramp and both banks. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The per-voice path (only while isPolyphonic). No allocation. */
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] The summed path on the running 64-sample grid. No allocation. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] Clears the voice's filter and, after a pause, the summed filter. */
    void startVoice (int voiceIndex, const TovelEvent& noteOn) override;

    /** [the thread that edits the modulators] Switches the path when the chains gain or lose
        their voice modulators and resends Frequency, Q, Gain and Mode to the new path's bank. */
    void processorChanged (Chain::Handler::EventType type, Processor* p) override;

    /** [message thread] The displayed voice's response on the per-voice path, else the summed
        filter's. */
    juce::IIRCoefficients getCurrentCoefficients() const override;

    /** The processor tree plus the six attributes. */
    juce::ValueTree exportAsValueTree() const override;

    /** Missing attributes count as 0 (a missing "Frequency" gives 20 Hz). */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    //==============================================================================
    /** The length of the next chunk of the summed path and the grid position after it. */
    static int nextMonophonicChunk (int& frameOffset, int remaining) noexcept;

    bool isPolyphonic() const noexcept { return polyphonic.load(); }
    bool isMonophonicPathActive() const noexcept { return monoActive; }

    FilterBank& getPolyBank() noexcept { return polyBank; }
    FilterBank& getMonoBank() noexcept { return monoBank; }

    /** The editor text of a chain's table value; the percentage once the effect is gone. */
    static std::function<juce::String (float)> createValueText (PolyFilterEffect* fx, int chainIndex);

private:
    bool chainsHoldVoiceModulators() const;
    FilterBank& getActiveBank() noexcept { return isPolyphonic() ? polyBank : monoBank; }
    float getModulationValue (int chainIndex, int sample, bool voicePath) const noexcept;
    void fillRenderData (FilterRenderData& d, int startSample, bool voicePath) noexcept;

    FilterBank polyBank, monoBank;

    std::atomic<bool> polyphonic { false };
    bool monoActive = false;
    int monoCountdown = 0;
    int frameOffset = 0;
    juce::SmoothedValue<float> bipolarIntensity;

    // Written by the message or scripting thread, read by the audio thread or the editor.
    std::atomic<float> gainDecibels { 0.0f };
    std::atomic<float> frequency { 20000.0f };
    std::atomic<float> q { 1.0f };
    std::atomic<int> mode { FilterBank::StateVariableLP };
    std::atomic<int> quality { 256 };
    std::atomic<float> intensity { 0.0f };

    mutable juce::WeakReference<Processor> parentSynth;

    JUCE_DECLARE_NON_COPYABLE (PolyFilterEffect)
};

} // namespace tovel
