#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "core/tables/WaveformBroadcaster.h"
#include "tv_modules/dsp/PolyBLEP.h"

#include <atomic>

namespace tovel
{

/** A polyphonic two-oscillator generator: each voice runs two band-limited oscillators, each with
    its own waveform, octave, detune, pulse width and pan. The second oscillator can be switched
    off, is mixed against the first by the Mix attribute or the "Mix Modulation" chain, follows
    its own "Osc2 Pitch Modulation" chain and can be hard-synced to the first.

    Threads: attributes are set on any thread without a lock (the audio thread reads them as
    atomics; voices pick up waveform and pulse-width changes at their next block); rendering on
    the audio thread never allocates.
*/
class WaveSynth : public ModulatorSynth,
                  public WaveformBroadcaster
{
public:
    enum SpecialParameters
    {
        OctaveTranspose1 = ModulatorSynth::numModulatorSynthParameters,
        WaveForm1,
        Detune1,
        Pan1,
        OctaveTranspose2,
        WaveForm2,
        Detune2,
        Pan2,
        Mix,
        EnableSecondOscillator,
        PulseWidth1,
        PulseWidth2,
        HardSync,
        numWaveSynthParameters
    };

    /** Child indexes of the two chains after the four every sound generator has. */
    enum InternalChains
    {
        MixModulation = ModulatorSynth::numInternalChains,
        Osc2PitchChain,
        numWaveSynthInternalChains
    };

    enum EditorStates
    {
        MixChainShown = ModulatorSynth::numModulatorSynthEditorStates,
        numWaveSynthEditorStates
    };

    /** The two chains' entries in the modulation chain list (after gain and pitch). */
    static constexpr int mixChainSlot = 2;
    static constexpr int osc2PitchChainSlot = 3;

    /** Octaves and cents beyond these are clamped: ten octaves either way is past hearing for
        every note. */
    static constexpr int maxOctaveTranspose = 10;
    static constexpr float maxDetuneCents = 12000.0f;

    /** [message or loading thread] May allocate. */
    WaveSynth (MainController* mc, const juce::String& id, int numVoices);

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Waveform Generator"; }
    juce::String getDescription() const override { return "A waveform generator based on BLIP synthesis of common synthesiser waveforms."; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return numWaveSynthInternalChains; }
    int getNumInternalChains() const override { return numWaveSynthInternalChains; }

    /** [message thread] Index 0 oscillator 1, index 1 oscillator 2: the display table of its
        WaveForm (512 values), or no table for a WaveForm outside 1..9. */
    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;
    int getNumWaveformDisplays() const override { return 2; }

    /** The oscillator code a WaveForm value selects, or -1 for a value that selects none. */
    static int waveFormToOscillatorCode (int waveForm) noexcept;

    ModulatorChain* getMixChain() const noexcept { return modChains.getChain (mixChainSlot); }
    ModulatorChain* getOsc2PitchChain() const noexcept { return modChains.getChain (osc2PitchChainSlot); }

    //==============================================================================
    // What the voices read [any thread, wait-free]

    /** 2^octaves x 2^(cents / 1200) of oscillator 1 (index 0) or 2 (index 1). */
    double getFrequencyFactor (int osc) const noexcept { return frequencyFactors[osc].load (std::memory_order_relaxed); }
    int getOscillatorCode (int osc) const noexcept { return oscillatorCodes[osc].load (std::memory_order_relaxed); }
    double getPulseWidth (int osc) const noexcept { return pulseWidths[osc].load (std::memory_order_relaxed); }
    float getPan (int osc) const noexcept { return pans[osc].load (std::memory_order_relaxed); }
    float getMix() const noexcept { return mix.load (std::memory_order_relaxed); }
    bool isSecondOscillatorEnabled() const noexcept { return secondOscillatorEnabled.load (std::memory_order_relaxed); }
    bool isHardSyncEnabled() const noexcept { return hardSync.load (std::memory_order_relaxed); }

private:
    void refreshFrequencyFactor (int osc);

    std::atomic<int> octaveTransposes[2] {};
    std::atomic<float> detunes[2] {};
    std::atomic<double> frequencyFactors[2] { 1.0, 1.0 };
    std::atomic<int> waveForms[2] { 3, 3 };
    std::atomic<int> oscillatorCodes[2] { mf::PolyBLEP::SAWTOOTH, mf::PolyBLEP::SAWTOOTH };
    std::atomic<double> pulseWidths[2] { 0.5, 0.5 };
    std::atomic<float> pans[2] {};
    std::atomic<float> mix { 0.5f };
    std::atomic<bool> secondOscillatorEnabled { true };
    std::atomic<bool> hardSync { false };
};

/** The one sound of a waveform generator: every note, channel and velocity. */
class WaveSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A voice with two band-limited oscillators. Their output runs
    mf::PolyBLEP::kernelHalfLength samples behind the note start. */
class WaveSynthVoice : public ModulatorSynthVoice
{
public:
    explicit WaveSynthVoice (ModulatorSynth* owner);

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;

    /** Both oscillators and base frequencies follow the new rate, keeping their pitch in hertz. */
    void prepareToPlay (int samplesPerBlock, double sampleRate) override;

    const mf::PolyBLEP& getOscillator (int osc) const noexcept { return osc == 0 ? osc1 : osc2; }
    double getBaseFrequency (int osc) const noexcept { return osc == 0 ? baseFrequency1 : baseFrequency2; }

private:
    void followOscillatorSettings (const WaveSynth& synth) noexcept;
    void renderOscillators (const WaveSynth& synth, int startSample, int numSamples) noexcept;
    void mixAndPan (const WaveSynth& synth, int startSample, int numSamples) noexcept;

    mf::PolyBLEP osc1, osc2;
    double baseFrequency1 = 440.0 / 44100.0, baseFrequency2 = 440.0 / 44100.0;
    bool secondOscillatorOn = true;
};

} // namespace tovel
