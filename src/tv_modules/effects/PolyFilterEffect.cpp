/*
 * Filters either every voice on its own or the summed signal, with one filter bank for each path.
 * processorChanged picks the path from the modulators found in the chains and brings the newly
 * active bank up to date. Attribute changes are stored in atomics and passed on to the active bank
 * only. On the audio thread fillRenderData gathers the modulation for a chunk and the bank renders
 * with it. On the summed path, startVoice and applyEffect keep a countdown topped up, which
 * renderNextBlock runs down once the voices stop.
 */
#include "PolyFilterEffect.h"

#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthVoice.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <cmath>

namespace tovel
{

namespace
{
// Turns decibels into a linear factor: 6 dB gives 10^0.3, about 2.0. At -100 dB and below the
// result is exactly 0 rather than a tiny remainder.
float filterGainFactor (float db) noexcept
{
    return db > -100.0f ? std::pow (10.0f, 0.05f * db) : 0.0f;
}

juce::String filterFrequencyText (double hz)
{
    if (hz < 30.0)
        return juce::String (hz, 1) + " Hz";

    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz)) + " Hz";

    return juce::String (hz / 1000.0, 1) + " kHz";
}

/** Attribute values arrive as floats; a mode or quality far outside the int range would not
    survive the conversion. */
int attributeToInt (float v) noexcept
{
    return (int) juce::jlimit (-1.0e6f, 1.0e6f, v);
}
} // namespace

PolyFilterEffect::PolyFilterEffect (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices),
      polyBank (numVoices),
      monoBank (1)
{
    for (const auto* name : { "Gain", "Frequency", "Q", "Mode", "Quality", "BipolarIntensity" })
        addParameterName (name);

    for (const auto* state : { "FrequencyChainShown", "GainChainShown", "BipolarFreqChainShown" })
        addEditorStateId (state);

    auto& chains = getModulationChains();
    // The four chains must be added in the order of InternalChains, because those enumerators
    // serve as chain positions throughout the class. The bipolar chain alone works in PanMode.
    chains.addChain (this, "Frequency Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    chains.addChain (this, "Gain Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    chains.addChain (this, "Bipolar Freq Modulation", BufferedModulatorChain::Normal, Modulation::PanMode);
    chains.addChain (this, "Q Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    completeModulationChainSetup();

    for (int i = 0; i < numInternalChains; ++i)
    {
        auto* handler = chains.getChain (i)->getHandler();
        handler->addListener (this);

        // A removal is announced before the modulator leaves; the second list hears it after.
        handler->addPostEventListener (this);

        // createValueText knows a gain text and treats other chains as frequencies, so a converter
        // on the Q chain would label its values in Hz.
        if (i != QChain)
            handler->setValueToTextConverter (createValueText (this, i));
    }

    polyBank.setMode (FilterBank::StateVariableLP);
    monoBank.setMode (FilterBank::StateVariableLP);
    bipolarIntensity.setCurrentAndTargetValue (0.0f);
}

PolyFilterEffect::~PolyFilterEffect()
{
    auto& chains = getModulationChains();

    // Withdraws both registrations made in the constructor. A handler that still knew this object
    // could call processorChanged on it after its destruction.
    for (int i = 0; i < chains.size(); ++i)
    {
        if (auto* c = chains.getChain (i))
        {
            c->getHandler()->removeListener (this);
            c->getHandler()->removePostEventListener (this);
        }
    }
}

//==============================================================================
float PolyFilterEffect::getAttribute (int index) const
{
    switch (index)
    {
        case Gain: return gainDecibels.load();
        case Frequency: return frequency.load();
        case Q: return q.load();
        case Mode: return (float) mode.load();
        case Quality: return (float) quality.load();
        case BipolarIntensity: return intensity.load();
        default: return 1.0f;
    }
}

float PolyFilterEffect::getDefaultValue (int index) const
{
    // The six values equal the initial values of the member fields, so a new effect reads back its
    // defaults. A change here needs the same change there.
    switch (index)
    {
        case Gain: return 0.0f;
        case Frequency: return 20000.0f;
        case Q: return 1.0f;
        case Mode: return (float) FilterBank::StateVariableLP;
        case Quality: return 256.0f;
        case BipolarIntensity: return 0.0f;
        default: return 1.0f;
    }
}

juce::Range<float> PolyFilterEffect::getAttributeRange (int index) const
{
    switch (index)
    {
        case Gain: return { -18.0f, 18.0f };
        // A missing property restores as 0: the bank limits it to its own range.
        case Frequency: return { 0.0f, 20000.0f };
        case Q: return { 0.0f, 9.999f };
        case Mode: return { 0.0f, (float) (FilterBank::numFilterModes - 1) };
        case Quality: return { 0.0f, 4096.0f }; // a value that is no power of two is ignored
        case BipolarIntensity: return { -1.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void PolyFilterEffect::setInternalAttribute (int index, float newValue)
{
    // Values that are not numbers change nothing: there is no sensible setting to fall back to.
    if (newValue != newValue)
        return;

    // A call reaches one bank only. The idle bank keeps its older settings until processorChanged
    // resends them, so a parameter newly stored in the banks has to be added to that list as well.
    auto& bank = getActiveBank();

    switch (index)
    {
        case Gain:
            // The bounds are much wider than those of getAttributeRange, so 30 dB is stored and
            // read back as 30, and the bank receives a factor of about 31.6.
            gainDecibels = EffectAttributes::limit (newValue, -1.0e9f, 1.0e9f, 0.0f);
            bank.setGain (filterGainFactor (gainDecibels.load()));
            break;
        case Frequency:
            frequency = EffectAttributes::limit (newValue, -1.0e9f, 1.0e9f, 20000.0f);
            bank.setFrequency (frequency.load());
            break;
        case Q:
            q = EffectAttributes::limit (newValue, -1.0e9f, 1.0e9f, 1.0f);
            bank.setQ (q.load());
            break;
        case Mode:
            // The stored mode is the requested number, kept within the int conversion limits only;
            // it is not fitted to the number of filter modes here.
            mode = attributeToInt (newValue);
            bank.setMode (mode.load());
            break;
        case Quality:
            // The test for v > 0 is needed because isPowerOfTwo accepts 0. A value of 256.7 is cut
            // to 256 and taken, while 300 leaves the old quality in place. No bank is told about
            // the quality.
            if (const int v = attributeToInt (newValue); v > 0 && juce::isPowerOfTwo (v))
                quality = v;
            break;
        case BipolarIntensity:
            intensity = EffectAttributes::limit (newValue, -1.0f, 1.0f, 0.0f);
            break;
        default:
            break;
    }
}

Processor* PolyFilterEffect::getChildProcessor (int index)
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? getModulationChains().getChain (index) : nullptr;
}

const Processor* PolyFilterEffect::getChildProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numInternalChains) ? getModulationChains().getChain (index) : nullptr;
}

//==============================================================================
void PolyFilterEffect::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (! (newSampleRate > 0.0))
        return;

    // The ramp advances once per rendered chunk, not per sample, so it is given the chunk rate:
    // 44100 / 64 is about 689 chunks a second, which makes 34 steps in 50 ms.
    bipolarIntensity.reset (newSampleRate / (double) gridLength, intensityRampSeconds);
    bipolarIntensity.setCurrentAndTargetValue (intensity.load());
    polyBank.setSampleRate (newSampleRate);
    monoBank.setSampleRate (newSampleRate);
}

float PolyFilterEffect::getModulationValue (int chainIndex, int sample, bool voicePath) const noexcept
{
    const auto& entry = getModulationChains()[chainIndex];

    if (voicePath || isRenderingMonophonic())
        return EffectAttributes::modulationValueAt (entry, sample);

    // Without voice modulators the summed signal follows the chain's monophonic modulation (the
    // time-variant modulators) alone; the current values may still be a finished voice's.
    const auto* chain = entry.getChain();

    if (chain == nullptr)
        return 1.0f;

    // This buffer is read at one eighth of the sample position, so a chunk that starts at sample
    // 64 takes entry 8.
    if (const float* values = entry.getMonophonicValueBuffer(); values != nullptr && chain->hasMonophonicTimeModulation())
        return values[sample / 8];

    // With no time-variant modulator the chain must not influence the sound, and what counts as no
    // influence depends on its mode.
    return Modulation::getNeutralValue (chain->getMode());
}

void PolyFilterEffect::fillRenderData (FilterRenderData& d, int startSample, bool voicePath) noexcept
{
    // One value per chain, taken at the first sample, holds for the whole chunk. Longer chunks
    // would therefore make the modulation coarser.
    d.frequencyModValue = getModulationValue (FrequencyChain, startSample, voicePath);
    d.gainModValue = getModulationValue (GainChain, startSample, voicePath);
    d.qModValue = getModulationValue (QChain, startSample, voicePath);

    bipolarIntensity.setTargetValue (intensity.load (std::memory_order_relaxed));
    const double i = bipolarIntensity.getNextValue();
    // The cube keeps the sign and gives finer control near zero: an intensity of 0.5 scales the
    // modulation by 0.125, and -0.5 by -0.125.
    d.bipolarFrequencyDelta = i * i * i * getModulationValue (BipolarFrequencyChain, startSample, voicePath);
}

void PolyFilterEffect::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (! isPolyphonic())
    {
        // The summed path does the work; a sounding voice keeps it running.
        monoCountdown = monophonicTailBlocks;
        return;
    }

    FilterRenderData d (buffer);
    d.voiceIndex = voiceIndex;
    d.startSample = startSample;
    d.numSamples = numSamples;
    fillRenderData (d, startSample, true);

    // Many voices pass through here, but only the one chosen by getCurrentCoefficients may publish
    // its modulation; otherwise the displayed curve would jump between voices.
    if (voiceIndex == polyBank.displayVoiceIndex.load (std::memory_order_relaxed))
    {
        polyBank.displayFrequencyModValue.store ((float) d.frequencyModValue, std::memory_order_relaxed);
        polyBank.displayGainModValue.store ((float) d.gainModValue, std::memory_order_relaxed);
    }

    polyBank.renderVoice (voiceIndex, d);
}

// Keeps chunk borders on a grid that runs on across blocks; offset is the number of samples
// already done in an unfinished grid cell. Blocks of 100 samples split into 64 + 36, which leaves
// offset 36, then 28 + 64 + 8, which leaves offset 8.
int PolyFilterEffect::nextMonophonicChunk (int& offset, int remaining) noexcept
{
    if (offset > 0)
    {
        const int chunk = juce::jmin (remaining, gridLength - offset);
        // The remainder turns a cell that has just been completed into offset 0, so the next chunk
        // starts a new one.
        offset = (offset + chunk) % gridLength;
        return chunk;
    }

    if (remaining >= gridLength)
        return gridLength;

    // Reached only from a grid line with less than a full cell left, so the whole rest is one
    // chunk and the cell stays open for the next block.
    offset = remaining;
    return remaining;
}

void PolyFilterEffect::renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // The summed path rests while voices are filtered separately or after its tail has run out,
    // unless the effect is being rendered monophonically, which overrides both.
    if (! isRenderingMonophonic() && (isPolyphonic() || ! monoActive))
        return;

    int position = startSample;
    int remaining = numSamples;

    while (remaining > 0)
    {
        const int chunk = nextMonophonicChunk (frameOffset, remaining);

        FilterRenderData d (buffer);
        d.startSample = position;
        d.numSamples = chunk;
        fillRenderData (d, position, false);

        if (monoBank.displayVoiceIndex.load (std::memory_order_relaxed) == -1)
        {
            monoBank.displayFrequencyModValue.store ((float) d.frequencyModValue, std::memory_order_relaxed);
            monoBank.displayGainModValue.store ((float) d.gainModValue, std::memory_order_relaxed);
        }

        monoBank.renderMonophonic (d);
        position += chunk;
        remaining -= chunk;
    }

    // Counted once per call, however many chunks it had. applyEffect sets the counter back to 32
    // while voices sound, so after the last voice 32 calls are still rendered and the last of them
    // clears monoActive.
    if (monoCountdown <= 1)
    {
        monoCountdown = 0;
        monoActive = false;
    }
    else
    {
        --monoCountdown;
    }
}

void PolyFilterEffect::startVoice (int voiceIndex, const TovelEvent& noteOn)
{
    VoiceEffectProcessor::startVoice (voiceIndex, noteOn);
    polyBank.resetVoice (voiceIndex);

    // After a pause the summed filter starts clean instead of replaying an old tail.
    if (! isPolyphonic() && ! monoActive)
    {
        monoBank.resetMonophonic();
        monoCountdown = monophonicTailBlocks;
    }

    // This has to come after the test above, which needs the old state to tell a restart after a
    // pause from a note played into a running tail.
    monoActive = true;
}

//==============================================================================
bool PolyFilterEffect::chainsHoldVoiceModulators() const
{
    auto& chains = getModulationChains();

    for (int i = 0; i < chains.size(); ++i)
        if (auto* c = chains.getChain (i); c != nullptr && c->hasVoiceModulators())
            return true;

    return false;
}

void PolyFilterEffect::processorChanged (Chain::Handler::EventType, Processor*)
{
    // The event itself is ignored and the chains are searched afresh. For a removal the first
    // notification still finds the modulator, so it is the later one that can switch the path.
    const bool nowPolyphonic = chainsHoldVoiceModulators();

    // The exchange publishes the new path and returns the old one in a single step. It must
    // precede the calls below, since getActiveBank has to pick the new bank for them.
    if (nowPolyphonic == polyphonic.exchange (nowPolyphonic))
        return;

    // The other path's bank has not seen the values set since the last switch.
    setInternalAttribute (Frequency, frequency.load());
    // Quality and BipolarIntensity are not resent, because setInternalAttribute keeps both in this
    // class and gives them to no bank.
    setInternalAttribute (Q, q.load());
    setInternalAttribute (Gain, gainDecibels.load());
    setInternalAttribute (Mode, (float) mode.load());
}

juce::IIRCoefficients PolyFilterEffect::getCurrentCoefficients() const
{
    // The parent is searched for on first use and then remembered. As the reference is weak, a
    // deleted parent reads as null and the search runs again.
    if (parentSynth.get() == nullptr)
        parentSynth = const_cast<PolyFilterEffect*> (this)->findParentProcessor (true);

    if (isPolyphonic())
    {
        if (auto* synth = dynamic_cast<ModulatorSynth*> (parentSynth.get()))
        {
            // The last started voice is shown only while some voice is active; otherwise the
            // summed filter's curve is returned, even on the per-voice path.
            if (auto* voice = synth->getLastStartedVoice(); voice != nullptr && synth->getNumActiveVoices() > 0)
            {
                auto& bank = const_cast<FilterBank&> (polyBank);
                // Storing the index is what makes applyEffect publish this voice's modulation, so
                // the displayed modulation begins to follow the voice after the first query.
                bank.displayVoiceIndex.store (voice->getVoiceIndex(), std::memory_order_relaxed);
                return bank.getApproximateCoefficients();
            }
        }
    }

    return monoBank.getApproximateCoefficients();
}

//==============================================================================
juce::ValueTree PolyFilterEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    EffectAttributes::exportAll (*this, v);
    return v;
}

void PolyFilterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    // The attributes come after the base class: if its restore brings in voice modulators and the
    // path switches, they are sent to the bank that is active by then.
    VoiceEffectProcessor::restoreFromValueTree (v);
    EffectAttributes::restoreAll (*this, v);
}

std::function<juce::String (float)> PolyFilterEffect::createValueText (PolyFilterEffect* fx, int chainIndex)
{
    juce::WeakReference<Processor> effect (fx);

    return [effect, chainIndex] (float v) -> juce::String {
        auto* p = effect.get();

        if (p == nullptr)
            return juce::String (juce::roundToInt (100.0f * v)) + "%";

        // The middle of the table is no change: with Gain at 6 dB, 0.75 reads "3.0 dB", 0.5 reads
        // "0.0 dB" and 0 reads "-6.0 dB".
        if (chainIndex == GainChain)
            return juce::String ((v - 0.5f) * 2.0f * p->getAttribute (Gain), 1) + " dB";

        // The text runs from 20 Hz up to the set frequency: with 20000 Hz, a value of 0.5 is 19980
        // * 0.5 + 20 = 10010, shown as "10.0 kHz".
        return filterFrequencyText ((p->getAttribute (Frequency) - 20.0) * v + 20.0);
    };
}

} // namespace tovel
