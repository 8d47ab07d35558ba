/*
 * Renders sine notes by stepping through one shared table, and keeps pitch and saturation on two
 * separate paths. A pitch attribute is stored, turned into a single frequency factor and pushed
 * into the voices, which use it at note start to work out their table step. Saturation skips that
 * path: rendering reads the stored amount from the synth, while a separate curve object shapes
 * only the display table. Within a block the order is table reading, saturation, gain, copy to the
 * right channel, then voice effects.
 */
#include "SineSynth.h"
#include "core/synths/VoiceMaths.h"

#include "core/effects/EffectProcessorChain.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

namespace
{
// Must stay in the order of the SpecialParameters enum, since names are registered and documented
// by position. They are also the property names in the saved state, so renaming one loses that
// value from existing presets.
const juce::Identifier sineParameterIds[] = { "OctaveTranspose", "SemiTones", "UseFreqRatio", "CoarseFreqRatio", "FineFreqRatio", "SaturationAmount" };
// Same order as the names, indexed from OctaveTranspose. A coarse ratio of 1 with a fine ratio of
// 0 gives a factor of 1, so switching modes on a fresh synth keeps the pitch.
const float sineDefaults[] = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

/** Truncates towards zero inside -limit..limit; not a number reads 0. */
int truncateSteps (float v, int limit) noexcept
{
    // NaN is the one value unequal to itself; it has to be caught before the cast, because
    // converting it to int is undefined. 2.7 becomes 2 and -2.7 becomes -2.
    return v != v ? 0 : (int) juce::jlimit ((float) -limit, (float) limit, v);
}

/** Keeps ratios from hosts and old presets finite. */
float finiteRatio (float v) noexcept
{
    const auto limit = (float) SineSynth::maxFrequencyFactor;
    return EffectAttributes::limit (v, -limit, limit, 0.0f);
}
} // namespace

const std::array<float, SharedSineTable::size>& SharedSineTable::get()
{
    // The voice constructor calls this function, so the table is already filled before a voice
    // renders.
    static const auto table = [] {
        std::array<float, size> t {};

        // One period over 2048 entries: entry 512 is 1 and entry 1536 is -1. Entry 2048 would
        // repeat entry 0 and is not stored; readers wrap their index instead.
        for (int i = 0; i < size; ++i)
            t[(size_t) i] = (float) std::sin ((double) i * juce::MathConstants<double>::pi / 1024.0);

        return t;
    }();

    return table;
}

void SineSynth::Saturator::setSaturationAmount (float newAmount)
{
    amount = EffectAttributes::limit (newAmount, 0.0f, 0.999f, 0.0f);
    // An amount of 0.5 gives k = 2, which lifts 0.5 to 0.75 and leaves 1 at 1. The clamp above
    // keeps the divisor from reaching 0.
    k = 2.0f * amount / (1.0f - amount);
}

//==============================================================================
SineSynth::Documentation::Documentation()
{
    title = "Sine Wave Generator";
    addLine ("A simple and lightweight sine wave generator. It can be used to drive a FM Synthesiser, or stacked together for Additive Synthesis or used as simple enhancement of another sound.");
    addLine ("It has two operating modes for the pitch definition :");
    addLine ("");
    addLine ("- **Musical**: in octaves / semitones.");
    addLine ("- **Harmonics**: as harmonics compared to the root frequency.Use this mode for additive synthesis(it will allow to define the harmonic structure of the resulting sound more clearly.)");
    addLine ("");
    addLine ("> It also has a internal Wave - Shaper effect, that allows to quickly add some harmonics to dirten up the sound.");

    const char* titles[] = { "Octave Transpose", "Semitones", "Use Frequency Ratio", "Coarse Ratio", "Fine Ratio", "Saturation" };
    const char* texts[] = { "If the mode is set to Musical, this defines the coarse frequency.",
                            "If the mode is set to Musical, this defines the fine frequency in semitones.",
                            "Toggles between the two modes for the pitch definition.",
                            "If the mode is set to Harmonics, this defines the harmonic index(1 being the root frequency).",
                            "If the mode is set to Harmonics, this defines the fine frequency(as factor).",
                            "The saturation amount for the internal wave shaper.Use this to quickly add some harmonics." };

    for (int i = 0; i < 6; ++i)
    {
        Entry e;
        e.index = OctaveTranspose + i;
        e.id = sineParameterIds[i];
        e.displayName = titles[i];
        e.description = texts[i];
        attributes.add (e);
    }
}

//==============================================================================
SineSynth::SineSynth (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices)
{
    for (const auto& pid : sineParameterIds)
        addParameterName (pid);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new SineSynthVoice (this));

    addSound (new SineWaveSound());
    finaliseModulationChains();

    // Comes after the voices are added, because it hands the factor to the voices that exist at
    // that moment.
    refreshFrequencyFactor();
    refreshDisplayTable();
}

const juce::Identifier SineSynth::getTypeId() const
{
    static const juce::Identifier typeId ("SineSynth");
    return typeId;
}

float SineSynth::getAttribute (int index) const
{
    switch (index)
    {
        case OctaveTranspose: return (float) octaveTranspose;
        case SemiTones: return (float) semiTones;
        case UseFreqRatio: return useFreqRatio ? 1.0f : 0.0f;
        case CoarseFreqRatio: return coarseFreqRatio;
        case FineFreqRatio: return fineFreqRatio;
        case SaturationAmount: return saturationAmount.load();
        default: break;
    }

    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    return -1.0f;
}

void SineSynth::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    switch (index)
    {
        case OctaveTranspose: octaveTranspose = truncateSteps (newValue, maxTransposeSteps); break;
        case SemiTones: semiTones = truncateSteps (newValue, maxTransposeSteps); break;
        // Exactly 0.5 still means musical mode.
        case UseFreqRatio: useFreqRatio = newValue > 0.5f; break;
        case CoarseFreqRatio: coarseFreqRatio = finiteRatio (newValue); break;
        case FineFreqRatio: fineFreqRatio = finiteRatio (newValue); break;
        case SaturationAmount:
            // Keeps the value nearly as given, so it reads back and saves unchanged; the display
            // curve and the voices apply their own tighter limits.
            saturationAmount = EffectAttributes::limit (newValue, -1.0e9f, 1.0e9f, 0.0f);
            saturator.setSaturationAmount (newValue);
            // Refilled before updateData so that the new curve is in place by then. The early
            // return skips the frequency factor, which saturation does not affect.
            refreshDisplayTable();
            updateData();
            return;
        default: return;
    }

    refreshFrequencyFactor();
}

float SineSynth::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    if (index < numSineSynthParameters)
        return sineDefaults[index - OctaveTranspose];

    return -1.0f;
}

// The setter does not enforce these ranges: it accepts up to 1000 steps and ratios up to 1024 in
// either direction.
juce::Range<float> SineSynth::getAttributeRange (int index) const
{
    switch (index)
    {
        case OctaveTranspose: return { -5.0f, 5.0f };
        case SemiTones: return { -12.0f, 12.0f };
        case UseFreqRatio: return { 0.0f, 1.0f };
        case CoarseFreqRatio: return { -5.0f, 16.0f }; // below 1, octaves down
        case FineFreqRatio: return { 0.0f, 1.0f };
        case SaturationAmount: return { 0.0f, 1.0f };
        default: return ModulatorSynth::getAttributeRange (index);
    }
}

juce::ValueTree SineSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    for (int i = OctaveTranspose; i < numSineSynthParameters; ++i)
        v.setProperty (getParameterId (i), (double) getAttribute (i), nullptr);

    return v;
}

void SineSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    for (int i = OctaveTranspose; i < numSineSynthParameters; ++i)
        restoreAttribute (v, getParameterId (i), i, 0.0);
}

ProcessorDocumentation* SineSynth::createDocumentation() const
{
    return new Documentation();
}

// Hands out a pointer into the synth's own array, valid only while the synth lives and rewritten
// in place when the saturation changes. The display index is ignored, as there is one table.
void SineSynth::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    *tableValues = displayTable.data();
    numValues = displaySize;
    normalizeValue = 1.0f;
}

float SineSynth::getVoiceSaturationAmount (float amount) noexcept
{
    return EffectAttributes::limit (amount == 1.0f ? 0.99f : amount, 0.0f, 0.99f, 0.0f);
}

void SineSynth::refreshFrequencyFactor()
{
    double factor = 1.0;

    if (! useFreqRatio)
    {
        // One octave and 7 semitones give 2^(19/12), about 2.997.
        factor = std::pow (2.0, (double) octaveTranspose + (double) semiTones / 12.0);
    }
    else
    {
        // Coarse 1 is the root. Above it the ratio counts harmonics, so 3 with fine 0.25 gives
        // 3.25; below it each step halves, so 0 gives 0.5 and -1 gives 0.25. Fine is added in all
        // three cases, not multiplied.
        const double c = (double) coarseFreqRatio - 1.0;

        if (c == 0.0)
            factor = 1.0 + fineFreqRatio;
        else if (c > 0.0)
            factor = (double) coarseFreqRatio + fineFreqRatio;
        else
            factor = std::pow (2.0, c) + fineFreqRatio;
    }

    // Also catches overflow: 1000 octaves plus 1000 semitones make the power infinite, which
    // becomes 1024 here.
    factor = juce::jlimit (-maxFrequencyFactor, maxFrequencyFactor, factor);
    frequencyFactor = factor;

    for (int i = 0; i < getNumVoices(); ++i)
        if (auto* v = dynamic_cast<SineSynthVoice*> (getVoice (i)))
            v->setFrequencyFactor (factor);
}

void SineSynth::refreshDisplayTable()
{
    // 128 points over one period, bent by the saturator, whose limit is 0.999 where the voices
    // stop at 0.99.
    for (int i = 0; i < displaySize; ++i)
        displayTable[(size_t) i] = saturator.getSaturatedSample ((float) std::sin ((double) i * juce::MathConstants<double>::pi / 64.0));
}

//==============================================================================
SineSynthVoice::SineSynthVoice (ModulatorSynth* owner) : ModulatorSynthVoice (owner), table (SharedSineTable::get()) {}

void SineSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);

    // The start offset skips into the period as table entries.
    setUptime ((double) getCurrentEvent().getStartOffset());

    const double frequency = VoiceMaths::noteToFrequency ((double) midiNoteNumber + (double) getTransposeAmount());
    // Table entries to advance per output sample: 440 Hz at 44100 Hz with a factor of 1 gives
    // about 20.43. Notes already sounding keep the factor they started with.
    const double delta = frequency / getSampleRate() * (double) SharedSineTable::size * frequencyFactor.load (std::memory_order_relaxed);
    setUptimeDelta (delta);
    setBaseUptimeDelta (delta);
}

void SineSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = getOwnerSynth();
    // Unchecked cast: this voice may only be owned by a SineSynth, although its constructor
    // accepts any ModulatorSynth.
    auto* synth = static_cast<SineSynth*> (owner);
    const float* pitchValues = owner->getVoicePitchValues();
    const float* gainValues = owner->getVoiceGainValues();
    const float constantGain = owner->getConstantGainModValue();

    // Points at the start of the buffer, so the loops index it, like the pitch values, by absolute
    // sample position.
    auto* left = getVoiceBuffer().getWritePointer (0);
    double position = getUptime();
    const double delta = getUptimeDelta();

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        // Floor, so a falling position (a negative ratio) reads the period backwards.
        const auto index = (int64_t) std::floor (position);
        const float fraction = (float) (position - (double) index);
        // The mask wraps the index because the size is a power of two, negative values included.
        // Position -0.25 gives index -1 and fraction 0.75, blending entry 2047 towards entry 0.
        const float a = table[(size_t) (index & (SharedSineTable::size - 1))];
        const float b = table[(size_t) ((index + 1) & (SharedSineTable::size - 1))];
        left[i] = a + fraction * (b - a);
        position += pitchValues != nullptr ? delta * (double) pitchValues[i] : delta;
    }

    // Keep the read position small so precision does not wear off on long notes.
    setUptime (std::fmod (position, (double) SharedSineTable::size));

    // Read once per block, so unlike the frequency factor a change also reaches notes that are
    // already sounding.
    const float a = SineSynth::getVoiceSaturationAmount (synth->getSaturationAmount());

    // With an amount of 0 the curve returns its input, so skipping it changes nothing but the work
    // done.
    if (a != 0.0f)
    {
        const float k = 2.0f * a / (1.0f - a);

        for (int i = startSample; i < startSample + numSamples; ++i)
            left[i] = (k + 1.0f) * left[i] / (std::abs (left[i]) * k + 1.0f);
    }

    // Gain follows saturation, so modulating the level does not alter how strongly the sine is
    // bent.
    if (gainValues != nullptr)
        juce::FloatVectorOperations::multiply (left + startSample, gainValues + startSample, numSamples);
    else
        juce::FloatVectorOperations::multiply (left + startSample, constantGain, numSamples);

    // The right channel is filled only now, from the finished left one, and must be ready before
    // the effects process the buffer.
    getVoiceBuffer().copyFrom (1, startSample, getVoiceBuffer(), 0, startSample, numSamples);

    owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), getVoiceBuffer(), startSample, numSamples);
}

} // namespace tovel
