/*
 * Renders polyphonic notes from two oscillators per voice and holds the attributes that steer
 * them. Setters limit a value and store it in atomics. Octave and detune are folded into one
 * frequency factor that a voice reads once, in startNote, while waveform, pulse width, pan, mix
 * and sync are read again for each block. calculateBlock keeps oscillator 1 in the left channel
 * and oscillator 2 in the right through the voice effects and the gain, and only then mixes and
 * pans them into stereo.
 */
#include "WaveSynth.h"

#include "core/effects/EffectProcessorChain.h"
#include "core/synths/BalanceCalculator.h"
#include "core/synths/VoiceMaths.h"
#include "core/tables/SharedWaveTables.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr juce::uint32 mixChainColour = 0xff4d54b3;

// The registered parameter names: HardSync is stored in the state but has no name of its own.
const char* const waveParameterIds[] = { "OctaveTranspose1", "WaveForm1", "Detune1", "Pan1", "OctaveTranspose2", "WaveForm2",
                                         "Detune2", "Pan2", "Mix", "EnableSecondOscillator", "PulseWidth1", "PulseWidth2" };

// Pairs a property name in the saved tree with the attribute index it is read from and written to,
// so that export and restore walk the same table.
struct WaveStateEntry
{
    const char* id;
    int index;
};

// The state's order, which restore follows too.
const WaveStateEntry waveStateEntries[] = { { "OctaveTranspose1", WaveSynth::OctaveTranspose1 },
                                            { "OctaveTranspose2", WaveSynth::OctaveTranspose2 },
                                            { "Detune1", WaveSynth::Detune1 },
                                            { "Detune2", WaveSynth::Detune2 },
                                            { "WaveForm1", WaveSynth::WaveForm1 },
                                            { "WaveForm2", WaveSynth::WaveForm2 },
                                            { "Pan1", WaveSynth::Pan1 },
                                            { "Pan2", WaveSynth::Pan2 },
                                            { "Mix", WaveSynth::Mix },
                                            { "EnableSecondOscillator", WaveSynth::EnableSecondOscillator },
                                            { "PulseWidth1", WaveSynth::PulseWidth1 },
                                            { "PulseWidth2", WaveSynth::PulseWidth2 },
                                            { "HardSync", WaveSynth::HardSync } };

// Indexed by the attribute index minus OctaveTranspose1, so it must keep the enum's order: Mix
// lies eight places after OctaveTranspose1 and finds 0.5 in slot 8.
const float waveSynthDefaults[] = { 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.5f, 0.5f, -1.0f };

/** Truncates towards zero inside lo..hi; not a number reads 0. */
int truncateWaveAttribute (float v, int lo, int hi) noexcept
{
    // The test for not a number comes first because jlimit would let such a value through, and
    // casting it to int is undefined. Clamping before the cast keeps huge values within int: with
    // limits of -10 and 10, -2.7 gives -2 and 55 gives 10.
    return v != v ? 0 : (int) juce::jlimit ((float) lo, (float) hi, v);
}
} // namespace

//==============================================================================
WaveSynth::WaveSynth (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices)
{
    if (! SharedWaveTables::isFilled())
        SharedWaveTables::fill();

    // The names go in enum order. HardSync is the last attribute, so leaving it out shifts no
    // other name.
    for (auto* pid : waveParameterIds)
        addParameterName (pid);

    addEditorStateId ("MixChainShown");

    // Gain and pitch take entries 0 and 1, so these two land in slots 2 and 3. Swapping them, or
    // adding a chain before them, would make mixChainSlot and osc2PitchChainSlot point at the
    // wrong chain.
    modChains.addChain (this, "Mix Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    modChains.addChain (this, "Osc2 Pitch Modulation", BufferedModulatorChain::Normal, Modulation::PitchMode);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new WaveSynthVoice (this));

    addSound (new WaveSound());
    finaliseModulationChains();

    // renderOscillators and mixAndPan index the values of these two chains by sample position, so
    // each needs a value for every audio sample.
    modChains[mixChainSlot].setExpandToAudioRate (true);
    modChains[osc2PitchChainSlot].setExpandToAudioRate (true);

    if (auto* c = getMixChain())
        c->setColour (juce::Colour (mixChainColour));
}

const juce::Identifier WaveSynth::getTypeId() const
{
    static const juce::Identifier typeId ("WaveSynth");
    return typeId;
}

// WaveForm values count from 1 and the table from 0: 3 reads codes[2], the sawtooth, while 0 and
// 10 fall outside and give -1. setInternalAttribute takes a negative result as no selection, so
// the constants listed must not be negative.
int WaveSynth::waveFormToOscillatorCode (int waveForm) noexcept
{
    using P = mf::PolyBLEP;
    constexpr int codes[] = { P::SINE, P::TRIANGLE, P::SAWTOOTH, P::RECTANGLE, P::WHITE_NOISE, P::TRIANGULAR_PULSE, P::MODIFIED_SQUARE, P::TRAPEZOID_FIXED, P::TRAPEZOID_VARIABLE };
    return juce::isPositiveAndBelow (waveForm - 1, (int) std::size (codes)) ? codes[waveForm - 1] : -1;
}

float WaveSynth::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    switch (index)
    {
        case OctaveTranspose1: return (float) octaveTransposes[0].load();
        case OctaveTranspose2: return (float) octaveTransposes[1].load();
        case WaveForm1: return (float) waveForms[0].load();
        case WaveForm2: return (float) waveForms[1].load();
        case Detune1: return detunes[0].load();
        case Detune2: return detunes[1].load();
        case Pan1: return pans[0].load();
        case Pan2: return pans[1].load();
        case Mix: return mix.load();
        case EnableSecondOscillator: return secondOscillatorEnabled.load() ? 1.0f : 0.0f;
        case PulseWidth1: return (float) pulseWidths[0].load();
        case PulseWidth2: return (float) pulseWidths[1].load();
        case HardSync: return hardSync.load() ? 1.0f : 0.0f;
        default: return -1.0f;
    }
}

// Stores an attribute in the form the voices read. Each value has its own atomic and no lock joins
// them, so a block may see one of two successive changes without the other. An index past the last
// attribute is ignored.
void WaveSynth::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
    {
        ModulatorSynth::setInternalAttribute (index, newValue);
        return;
    }

    // Picks the array slot for the paired attributes. Mix, EnableSecondOscillator and HardSync
    // also come out as 0, but their cases do not use it.
    const int osc = (index == OctaveTranspose2 || index == WaveForm2 || index == Detune2 || index == Pan2 || index == PulseWidth2) ? 1 : 0;

    switch (index)
    {
        case OctaveTranspose1:
        case OctaveTranspose2:
            // The octave must be stored before the factor is refreshed, since
            // refreshFrequencyFactor reads it back from the atomic. A sounding voice keeps the
            // factor it took at its start, so the change is heard from the next note on.
            octaveTransposes[osc] = truncateWaveAttribute (newValue, -maxOctaveTranspose, maxOctaveTranspose);
            refreshFrequencyFactor (osc);
            break;
        case Detune1:
        case Detune2:
            detunes[osc] = EffectAttributes::limit (newValue, -maxDetuneCents, maxDetuneCents, 0.0f);
            refreshFrequencyFactor (osc);
            break;
        case WaveForm1:
        case WaveForm2:
        {
            // The wide limits only keep the cast within int. A number without a waveform is still
            // stored and read back: 12 leaves waveForms at 12 and the oscillator on its former
            // code.
            const int waveForm = truncateWaveAttribute (newValue, -1000000, 1000000);
            waveForms[osc] = waveForm;

            // A value that selects no waveform leaves the oscillators as they are.
            if (const int code = waveFormToOscillatorCode (waveForm); code >= 0)
                oscillatorCodes[osc] = code;

            // Called even when no code was selected, because the display is drawn from waveForms
            // and not from the oscillator code.
            updateData();
            break;
        }
        case Pan1:
        case Pan2: pans[osc] = EffectAttributes::limit (newValue, -100.0f, 100.0f, 0.0f); break;
        case Mix: mix = EffectAttributes::limit (newValue, 0.0f, 1.0f, 0.5f); break;
        // Not a number compares false here, so it switches the oscillator off.
        case EnableSecondOscillator: secondOscillatorEnabled = newValue > 0.5f; break;
        case PulseWidth1:
        case PulseWidth2: pulseWidths[osc] = (double) EffectAttributes::limit (newValue, 0.0f, 1.0f, 0.5f); break;
        case HardSync: hardSync = newValue > 0.5f; break;
        default: break;
    }
}

float WaveSynth::getDefaultValue (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getDefaultValue (index);

    if (index < numWaveSynthParameters)
        return waveSynthDefaults[index - OctaveTranspose1];

    return -1.0f;
}

// The octave and detune ranges are narrower than the limits in setInternalAttribute: 7 octaves
// lies outside the range given here but is stored unchanged, as clamping starts at 10.
juce::Range<float> WaveSynth::getAttributeRange (int index) const
{
    switch (index)
    {
        case OctaveTranspose1:
        case OctaveTranspose2: return { -5.0f, 5.0f };
        case WaveForm1:
        case WaveForm2: return { 0.0f, 9.0f }; // 0 selects none and keeps the oscillator
        case Detune1:
        case Detune2: return { -100.0f, 100.0f };
        case Pan1:
        case Pan2: return { -100.0f, 100.0f };
        case Mix:
        case EnableSecondOscillator:
        case PulseWidth1:
        case PulseWidth2:
        case HardSync: return { 0.0f, 1.0f };
        default: return ModulatorSynth::getAttributeRange (index);
    }
}

juce::ValueTree WaveSynth::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();

    // Reading through getAttribute writes the switches as 0 or 1, and a WaveForm number as it was
    // set even if it selects nothing.
    for (const auto& e : waveStateEntries)
        v.setProperty (e.id, (double) getAttribute (e.index), nullptr);

    return v;
}

void WaveSynth::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);

    for (const auto& e : waveStateEntries)
        restoreAttribute (v, e.id, e.index, 0.0);
}

// The two chains of this class follow directly after the base class's internal chains. Lower
// indexes go to the base class, higher ones give nullptr.
Processor* WaveSynth::getChildProcessor (int index)
{
    switch (index)
    {
        case MixModulation: return getMixChain();
        case Osc2PitchChain: return getOsc2PitchChain();
        default: return index < ModulatorSynth::numInternalChains ? ModulatorSynth::getChildProcessor (index) : nullptr;
    }
}

const Processor* WaveSynth::getChildProcessor (int index) const
{
    return const_cast<WaveSynth*> (this)->getChildProcessor (index);
}

// The outputs are first set to describe an empty table, so both early returns leave the caller
// with a null pointer and a count of 0.
void WaveSynth::getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue)
{
    *tableValues = nullptr;
    numValues = 0;
    normalizeValue = 1.0f;

    if (! juce::isPositiveAndBelow (displayIndex, 2))
        return;

    // Some waveforms share a picture: 6 is drawn as a triangle, 7 as a square, 8 and 9 as a ramp.
    // Pulse width does not alter the display.
    switch (waveForms[displayIndex].load())
    {
        case 1: *tableValues = SharedWaveTables::sineTable; break;
        case 2:
        case 6: *tableValues = SharedWaveTables::triangleTable; break;
        case 4:
        case 7: *tableValues = SharedWaveTables::squareTable; break;
        case 5: *tableValues = SharedWaveTables::randomTable; break;
        case 3:
        case 8:
        case 9: *tableValues = SharedWaveTables::rampTable; break;
        default: return;
    }

    numValues = SharedWaveTables::tableSize;
}

void WaveSynth::refreshFrequencyFactor (int osc)
{
    // Octaves and cents combine as ratios, so they multiply: one octave up with -1200 cents gives
    // 2 x 0.5 = 1, the original pitch.
    frequencyFactors[osc] = std::pow (2.0, (double) octaveTransposes[osc].load()) * VoiceMaths::centsToPitchFactor (detunes[osc].load());
}

//==============================================================================
WaveSynthVoice::WaveSynthVoice (ModulatorSynth* owner)
    : ModulatorSynthVoice (owner),
      osc1 (44100.0, mf::PolyBLEP::SAWTOOTH, 440.0 / 44100.0),
      osc2 (44100.0, mf::PolyBLEP::SAWTOOTH, 440.0 / 44100.0)
{
}

// Fixes what holds for the whole note: the base frequencies and whether oscillator 2 runs. Base
// frequencies are in cycles per sample, so 441 Hz at a rate of 44100 becomes 0.01 before the
// octave and detune factor.
void WaveSynthVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);

    // The engine's per-block pitch scales this delta; the oscillators read it as a factor.
    setUptimeDelta (1.0);
    setBaseUptimeDelta (1.0);

    // The cast requires the owner to be a WaveSynth, which holds for the voices its constructor
    // creates.
    const auto& synth = *static_cast<WaveSynth*> (getOwnerSynth());
    // Latched until the next note. If it could turn on in mid-note, oscillator 2 would run with a
    // phase and base frequency left from an earlier note, as only the branch below sets them up.
    secondOscillatorOn = synth.isSecondOscillatorEnabled();

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : 44100.0;
    const double frequency = VoiceMaths::noteToFrequency ((double) midiNoteNumber + (double) getTransposeAmount());
    const double startOffset = (double) getCurrentEvent().getStartOffset();

    followOscillatorSettings (synth);

    // The oscillators start where they would be had they run for the start offset.
    baseFrequency1 = synth.getFrequencyFactor (0) * frequency / rate;
    // At 0.01 cycles per sample, a start offset of 50 samples begins at phase 0.5.
    osc1.reset (startOffset * baseFrequency1);

    if (secondOscillatorOn)
    {
        baseFrequency2 = synth.getFrequencyFactor (1) * frequency / rate;
        osc2.reset (startOffset * baseFrequency2);
    }
}

void WaveSynthVoice::prepareToPlay (int samplesPerBlock, double sampleRate)
{
    // Must be read before setSampleRate replaces it, or the ratio below would be 1 and a held note
    // would change pitch.
    const double oldRate = osc1.getSampleRate();

    if (sampleRate > 0.0)
    {
        osc1.setSampleRate (sampleRate);
        osc2.setSampleRate (sampleRate);
        // Cycles per sample shrink as the rate grows: 0.01 at 44100 becomes 0.005 at 88200, which
        // is 441 Hz in both cases.
        baseFrequency1 *= oldRate / sampleRate;
        baseFrequency2 *= oldRate / sampleRate;
    }

    ModulatorSynthVoice::prepareToPlay (samplesPerBlock, sampleRate);
}

void WaveSynthVoice::followOscillatorSettings (const WaveSynth& synth) noexcept
{
    osc1.setWaveform (synth.getOscillatorCode (0));
    osc2.setWaveform (synth.getOscillatorCode (1));
    osc1.setPulseWidth (synth.getPulseWidth (0));
    osc2.setPulseWidth (synth.getPulseWidth (1));
}

// Oscillators, voice effects, gain and mix run in this order on the same voice buffer, each
// working in place on what the step before left there.
void WaveSynthVoice::calculateBlock (int startSample, int numSamples)
{
    auto* owner = getOwnerSynth();
    const auto& synth = *static_cast<WaveSynth*> (owner);

    followOscillatorSettings (synth);
    renderOscillators (synth, startSample, numSamples);

    // At this point the channels still hold one oscillator each, so with both running the effects
    // process them as separate signals, not as a stereo image.
    owner->getEffectChain()->renderVoiceEffects (getVoiceIndex(), getVoiceBuffer(), startSample, numSamples);

    auto* left = getVoiceBuffer().getWritePointer (0, startSample);
    auto* right = getVoiceBuffer().getWritePointer (1, startSample);

    // Gain comes either as an array with a value per sample or, when that is null, as one constant
    // for the block. A constant of exactly 1 needs no work.
    if (const float* gainValues = owner->getVoiceGainValues())
    {
        juce::FloatVectorOperations::multiply (left, gainValues + startSample, numSamples);
        juce::FloatVectorOperations::multiply (right, gainValues + startSample, numSamples);
    }
    else if (const float gain = owner->getConstantGainModValue(); gain != 1.0f)
    {
        juce::FloatVectorOperations::multiply (left, gain, numSamples);
        juce::FloatVectorOperations::multiply (right, gain, numSamples);
    }

    // With oscillator 2 off, both channels already hold oscillator 1. Mixing would then fade it
    // against a copy of itself, so this step is skipped, and pan and mix have no effect on such a
    // note.
    if (secondOscillatorOn)
        mixAndPan (synth, startSample, numSamples);
}

void WaveSynthVoice::renderOscillators (const WaveSynth& synth, int startSample, int numSamples) noexcept
{
    auto& chains = const_cast<WaveSynth&> (synth).getModulationChains();
    const double d = getUptimeDelta();
    const float* p = synth.getVoicePitchValues();
    // A null array means there are no per-sample values. With oscillator 2 off, its chain is not
    // consulted, so that chain alone cannot force the slower per-sample path.
    const float* q = secondOscillatorOn ? chains[WaveSynth::osc2PitchChainSlot].getCurrentValues() : nullptr;
    const bool sync = synth.isHardSyncEnabled();

    auto* left = getVoiceBuffer().getWritePointer (0);
    auto* right = getVoiceBuffer().getWritePointer (1);

    const bool perSample = p != nullptr || q != nullptr;

    // Without per-sample pitch, the frequencies are set once and hold for the block. With a delta
    // of 1, a chain constant of 2 and a base of 0.01, oscillator 2 runs at 0.02 cycles per sample.
    if (! perSample)
    {
        osc1.setFrequency (d * baseFrequency1);
        osc2.setFrequency (d * (double) chains[WaveSynth::osc2PitchChainSlot].getConstantValue() * baseFrequency2);
    }

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        if (perSample)
        {
            // The voice's delta and the pitch array multiply. Both oscillators share this product,
            // so the general pitch modulation keeps their interval.
            const double pitch = p != nullptr ? d * (double) p[i] : d;
            osc1.setFrequency (pitch * baseFrequency1);

            if (secondOscillatorOn)
                osc2.setFrequency (pitch * (q != nullptr ? (double) q[i] : 1.0) * baseFrequency2);
        }

        if (secondOscillatorOn)
        {
            left[i] = osc1.getSample();
            right[i] = osc2.getSample();
            osc2.advance();

            // Oscillator 2 has already advanced, so the reset phase is what its next sample starts
            // from; advancing it afterwards would skip past 0. osc1.advance() stands left of the
            // && because it must run with sync off too.
            if (osc1.advance() && sync)
                osc2.setPhase (0.0);
        }
        else
        {
            // Both channels are filled here because mixAndPan does not run for this note.
            left[i] = right[i] = osc1.getSample();
            osc1.advance();
        }
    }
}

// Turns the one-oscillator-per-channel buffer into stereo in place, so it must run exactly once
// per rendered stretch, and only when oscillator 2 was rendered.
void WaveSynthVoice::mixAndPan (const WaveSynth& synth, int startSample, int numSamples) noexcept
{
    auto& mixEntry = const_cast<WaveSynth&> (synth).getModulationChains()[WaveSynth::mixChainSlot];
    const float* m = mixEntry.getCurrentValues();

    float constantMix = synth.getMix();

    // An active chain replaces the Mix attribute and is not multiplied with it. The attribute
    // counts only while the chain is idle and gives no per-sample values.
    if (auto* chain = mixEntry.getChain(); chain != nullptr && chain->shouldBeProcessed())
        constantMix = mixEntry.getConstantValue();

    // Pan is read once per block, so a change takes effect as a step at the next block.
    const float l1 = BalanceCalculator::getGainFactorForBalance (synth.getPan (0), true);
    const float r1 = BalanceCalculator::getGainFactorForBalance (synth.getPan (0), false);
    const float l2 = BalanceCalculator::getGainFactorForBalance (synth.getPan (1), true);
    const float r2 = BalanceCalculator::getGainFactorForBalance (synth.getPan (1), false);

    auto* left = getVoiceBuffer().getWritePointer (0);
    auto* right = getVoiceBuffer().getWritePointer (1);

    for (int i = startSample; i < startSample + numSamples; ++i)
    {
        const float amount = m != nullptr ? m[i] : constantMix;
        // Both inputs are taken before either channel is overwritten, since each output needs
        // both. With left 0.8, right 0.4 and an amount of 0.25, a is 0.6 and b is 0.1; with pan
        // factors of 1 each channel gets 0.7.
        const float a = left[i] * (1.0f - amount);
        const float b = right[i] * amount;
        left[i] = a * l1 + b * l2;
        right[i] = a * r1 + b * r2;
    }
}

} // namespace tovel
