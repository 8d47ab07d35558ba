#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthSound.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "core/tables/WaveformBroadcaster.h"

#include <array>
#include <atomic>

namespace tovel
{

/** The sine table shared by every user: 2048 entries of one period, made once on first use. */
struct SharedSineTable
{
    static constexpr int size = 2048;

    /** [any thread] Thread-safe first use; allocates once. */
    static const std::array<float, size>& get();
};

/** A light polyphonic sine generator: each voice reads the shared sine table at the note's
    frequency times a frequency factor (musical octaves and semitones, or a harmonic ratio),
    optionally bends it with a soft saturation curve and applies the gain modulation. */
class SineSynth : public ModulatorSynth,
                  public WaveformBroadcaster
{
public:
    enum SpecialParameters
    {
        OctaveTranspose = ModulatorSynth::numModulatorSynthParameters,
        SemiTones,
        UseFreqRatio,
        CoarseFreqRatio,
        FineFreqRatio,
        SaturationAmount,
        numSineSynthParameters
    };

    static constexpr int displaySize = 128;

    /** Frequency factors beyond this (either sign) are clamped: ten octaves up is past hearing
        for every note, and the voice's read position stays finite. */
    static constexpr double maxFrequencyFactor = 1024.0;

    /** Octaves and semitones beyond these are clamped (the factor clamps anyway). */
    static constexpr int maxTransposeSteps = 1000;

    /** The soft saturation curve (k + 1) · x / (|x| · k + 1). */
    struct Saturator
    {
        /** Clamped to 0..0.999 (not a number reads 0): beyond, the curve has a pole inside -1..1. */
        void setSaturationAmount (float newAmount);
        float getSaturatedSample (float x) const noexcept { return (k + 1.0f) * x / (std::abs (x) * k + 1.0f); }

        float amount = 0.0f;
        float k = 0.0f;
    };

    class Documentation : public ModulatorSynth::Documentation
    {
    public:
        Documentation();
    };

    /** [message or loading thread] May allocate. */
    SineSynth (MainController* mc, const juce::String& id, int numVoices);

    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "Sine Wave Generator"; }
    juce::String getDescription() const override { return "A sine wave generator"; }

    float getAttribute (int index) const override;
    void setInternalAttribute (int index, float newValue) override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    ProcessorDocumentation* createDocumentation() const override;

    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** The factor the note frequency is multiplied with (musical or harmonic mode). [any thread] */
    double getFrequencyFactor() const noexcept { return frequencyFactor.load (std::memory_order_relaxed); }

    /** The stored attribute value. [any thread] */
    float getSaturationAmount() const noexcept { return saturationAmount.load (std::memory_order_relaxed); }

    /** The amount the voices bend with: 1 plays as 0.99, and the range is 0..0.99 so the curve
        stays finite (not a number reads 0). [any thread] */
    static float getVoiceSaturationAmount (float amount) noexcept;

private:
    void refreshFrequencyFactor();
    void refreshDisplayTable();

    Saturator saturator;
    std::array<float, displaySize> displayTable {};
    int octaveTranspose = 0, semiTones = 0;
    float coarseFreqRatio = 1.0f, fineFreqRatio = 0.0f;
    std::atomic<float> saturationAmount { 0.0f };
    bool useFreqRatio = false;
    std::atomic<double> frequencyFactor { 1.0 };
};

/** The one sound of a sine generator: every note, channel and velocity. */
class SineWaveSound : public ModulatorSynthSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int) override { return true; }
};

/** A voice that reads the shared sine table. */
class SineSynthVoice : public ModulatorSynthVoice
{
public:
    explicit SineSynthVoice (ModulatorSynth* owner);

    /** [any thread] Read at the next note start. */
    void setFrequencyFactor (double factor) noexcept { frequencyFactor.store (factor, std::memory_order_relaxed); }

    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition) override;
    void calculateBlock (int startSample, int numSamples) override;

private:
    const std::array<float, SharedSineTable::size>& table;
    std::atomic<double> frequencyFactor { 1.0 };
};

} // namespace tovel
