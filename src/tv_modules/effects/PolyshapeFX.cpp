/*
 * Distorts each voice with a selectable curve. applyEffect cuts the block into chunks for
 * shapeChunk, which builds a per-sample gain from the voice's drive ramp and the modulation chain,
 * adds the bias, runs the shaper (oversampled if wanted) and evens out the level again. A filter
 * per voice follows when bias or an asymmetrical curve can shift the signal off centre. Two of the
 * curves are editable tables reached through getTable, and getWaveformTableValues sends a test
 * line through the selected shaper for the display.
 */
#include "PolyshapeFX.h"

#include "core/modulation/ModulatorChain.h"
#include "core/synths/VoiceMaths.h"
#include "tools/FloatSanitizers.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <juce_dsp/juce_dsp.h>

namespace tovel
{

namespace
{
constexpr double driveRampSeconds = 0.05;
constexpr double dcFilterHz = 20.0;
// This is an exponent, not a factor: two doubling stages give four times the sample rate.
constexpr int oversamplingOrder = 2;

/** The per-sample gain array lives on the stack; longer blocks are shaped in pieces. */
constexpr int maxChunk = 512;

// Alpha is the weight of entry j: at 0.25 the result is a quarter of entry j and three quarters of
// entry i.
float interpolate (const float* t, int i, int j, float alpha) noexcept
{
    return alpha * Table::readEntry (t, j) + (1.0f - alpha) * Table::readEntry (t, i);
}
} // namespace

//==============================================================================
float PolyshapeFX::PolytableShaper::shapeValue (float x) noexcept
{
    // The table covers magnitudes only, and the sign is put back at the end, so both halves of the
    // wave get the same curve. An input of 0.3 gives 153.6, which mixes entries 153 and 154 with a
    // weight of 0.6 on the latter.
    const float ax = std::abs (x) * 512.0f;

    // Not-a-number reads the last entry instead of indexing with garbage.
    const float p = ax < 511.0f ? ax : 511.0f;
    const int i = (int) p;
    return ShapeFX::ShapeFunctions::sign (x) * interpolate (table.getReadPointer(), i, juce::jmin (i + 1, 511), p - (float) i);
}

float PolyshapeFX::PolytableAsymetricalShaper::shapeValue (float x) noexcept
{
    // The table spans the whole wave: -1 lands on entry 0, 0 on entry 256 and 1 is held at 511. An
    // input that is not a number fails the first comparison and reads entry 0.
    const float raw = (1.0f + x) * 256.0f;
    const float p = raw > 0.0f ? (raw < 511.0f ? raw : 511.0f) : 0.0f;
    const float f = std::floor (p);
    const int i = ((int) f) % 512;
    // At position 511 the neighbour wraps round to entry 0, but its weight is 0 there. The scaling
    // maps table values 0..1 to an output of -1..1.
    return 2.0f * interpolate (table.getReadPointer(), i, (i + 1) % 512, p - f) - 1.0f;
}

void PolyshapeFX::createShapers (std::array<std::unique_ptr<ShapeFX::ShaperBase>, ShapeFX::numModes>& table, juce::StringArray& names)
{
    using F = ShapeFX::ShapeFunctions;
    names.clear();

    // Fills every slot with a linear shaper first, so a mode number without a curve of its own
    // still finds a valid object.
    for (auto& s : table)
    {
        s = std::make_unique<ShapeFX::FuncShaper<F::Linear>>();
        names.add ("unused");
    }

    // Replaces shaper and name at the same position, which keeps the name list in step with the
    // mode numbers.
    auto put = [&] (int slot, const char* name, std::unique_ptr<ShapeFX::ShaperBase> s) {
        table[(size_t) slot] = std::move (s);
        names.set (slot, name);
    };

    put (ShapeFX::Linear, "Linear", std::make_unique<ShapeFX::FuncShaper<F::Linear>>());
    put (ShapeFX::Atan, "Atan", std::make_unique<ShapeFX::FuncShaper<F::Atan>>());
    put (ShapeFX::Sin, "Sin", std::make_unique<ShapeFX::FuncShaper<F::Sin>>());
    put (ShapeFX::TanCos, "TanCos", std::make_unique<ShapeFX::FuncShaper<F::TanCos>>());
    put (ShapeFX::Asinh, "Asinh", std::make_unique<ShapeFX::FuncShaper<F::Asinh>>());
    put (ShapeFX::Chebichev1, "Chebichev1", std::make_unique<ShapeFX::FuncShaper<F::Chebichev1>>());
    put (ShapeFX::Chebichev2, "Chebichev2", std::make_unique<ShapeFX::FuncShaper<F::Chebichev2>>());
    put (ShapeFX::Chebichev3, "Chebichev3", std::make_unique<ShapeFX::FuncShaper<F::Chebichev3>>());
    // getTable casts these two slots to exactly these types without a check, so a different class
    // here must be matched there.
    put (ShapeFX::Curve, "Curve", std::make_unique<PolytableShaper>());
    put (ShapeFX::AsymetricalCurve, "Asymetrical Curve", std::make_unique<PolytableAsymetricalShaper>());
}

//==============================================================================
PolyshapeFX::PolyshapeFX (MainController* mc, const juce::String& id, int numVoices)
    : VoiceEffectProcessor (mc, id, numVoices)
{
    createShapers (shapers, shaperNames);

    for (const auto* name : { "Drive", "Mode", "Oversampling", "Bias" })
        addParameterName (name);

    auto& chains = getModulationChains();
    chains.addChain (this, "Drive Modulation", BufferedModulatorChain::Normal, Modulation::GainMode);
    completeModulationChainSetup();
    chains[0].setExpandToAudioRate (true);

    numDcFilters = juce::jlimit (0, maxVoices, numVoices);
    // The extra filter at the end is shared by voice indices that have none of their own;
    // applyEffect falls back to it.
    dcFilters.resize ((size_t) numDcFilters + 1);

    // Each voice gets its own oversampler because its filters carry state from block to block;
    // sharing one would mix the voices' histories.
    for (int v = 0; v < numDcFilters; ++v)
        oversamplers.push_back (std::make_unique<juce::dsp::Oversampling<float>> (2, (size_t) oversamplingOrder, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false));

    // The ramps hold the drive gain minus one, so 0 stands for unity drive.
    for (auto& ramp : driveRamps)
        ramp.setCurrentAndTargetValue (0.0f);
}

PolyshapeFX::~PolyshapeFX()
{
    // Stops the timer while the members are still whole, before their destruction begins.
    updater.stopTimer();
}

//==============================================================================
float PolyshapeFX::getAttribute (int index) const
{
    switch (index)
    {
        case Drive: return ShapeFX::gainToDecibelsFloor100 (drive.load());
        case Mode: return (float) mode.load();
        case Oversampling: return oversampling.load() ? 1.0f : 0.0f;
        case Bias: return bias.load();
        default: return 0.0f;
    }
}

float PolyshapeFX::getDefaultValue (int index) const
{
    // "Drive" reads 1 dB here although a new effect starts at 0 dB: presets rely on that value.
    return (index == Drive || index == Mode) ? 1.0f : 0.0f;
}

juce::Range<float> PolyshapeFX::getAttributeRange (int index) const
{
    switch (index)
    {
        case Drive: return { -100.0f, 100.0f }; // what the setter keeps
        case Mode: return { 0.0f, (float) (ShapeFX::numModes - 1) };
        case Oversampling: return { 0.0f, 1.0f };
        case Bias: return { -1.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void PolyshapeFX::setInternalAttribute (int index, float v)
{
    if (v != v)
        return;

    switch (index)
    {
        // Drive is kept as a linear gain, so the audio thread needs no power function; 6 dB is
        // stored as about 2.0 and getAttribute converts it back.
        case Drive: drive = VoiceMaths::decibelsToGainFloor100 (juce::jlimit (-100.0f, 100.0f, v)); break;
        // Limiting before the cast keeps the number within the shaper table, as it later selects
        // the slot. The cast cuts the fraction, so 3.9 selects mode 3.
        case Mode: mode = (int) juce::jlimit (0.0f, (float) (ShapeFX::numModes - 1), v); break; // 36 slots
        case Oversampling: oversampling = v > 0.5f; break;
        case Bias: bias = EffectAttributes::limit (v, -1.0e9f, 1.0e9f, 0.0f); break;
        default: break;
    }
}

Processor* PolyshapeFX::getChildProcessor (int index)
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

const Processor* PolyshapeFX::getChildProcessor (int index) const
{
    return index == 0 ? getModulationChains().getChain (0) : nullptr;
}

Table* PolyshapeFX::getTable (int index) const
{
    // The returned table stays owned by its shaper, and the cast relies on createShapers having
    // filled this slot with the matching type.
    if (index == 0)
        return &static_cast<PolytableShaper&> (*shapers[ShapeFX::Curve]).table;

    if (index == 1)
        return &static_cast<PolytableAsymetricalShaper&> (*shapers[ShapeFX::AsymetricalCurve]).table;

    return nullptr;
}

//==============================================================================
void PolyshapeFX::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    VoiceEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (! (newSampleRate > 0.0) || samplesPerBlock <= 0)
        return;

    // These ramps advance once per sample: 50 ms at 44100 Hz are 2205 steps.
    for (auto& ramp : driveRamps)
        ramp.reset (newSampleRate, driveRampSeconds);

    for (auto& o : oversamplers)
    {
        // applyEffect never passes more than maxChunk samples at once, so the oversamplers need no
        // larger buffers even for long blocks.
        o->initProcessing ((size_t) juce::jmin (samplesPerBlock, maxChunk));
        o->reset();
    }

    for (auto& f : dcFilters)
    {
        f.setFrequency (dcFilterHz);
        f.setSampleRate (newSampleRate);
        f.setType (1);
        f.setNumChannels (2);
        f.reset();
    }
}

void PolyshapeFX::startVoice (int voiceIndex, const TovelEvent& noteOn)
{
    VoiceEffectProcessor::startVoice (voiceIndex, noteOn);

    // A new note starts directly at the current drive. Without this it would glide there from
    // whatever value the previous note left in this voice's ramp.
    if (juce::isPositiveAndBelow (voiceIndex, maxVoices))
        driveRamps[(size_t) voiceIndex].setCurrentAndTargetValue (drive.load() - 1.0f);
}

void PolyshapeFX::applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (! juce::isPositiveAndBelow (voiceIndex, maxVoices) || buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    driveRamps[(size_t) voiceIndex].setTargetValue (drive.load (std::memory_order_relaxed) - 1.0f);

    // The upper bound protects the fixed gain array in shapeChunk; the lower bound of 1 keeps the
    // loop advancing if the largest block size is 0. With a largest block of 1024, 1200 samples
    // are shaped as 512 + 512 + 176.
    const int chunkLength = juce::jmin (maxChunk, juce::jmax (1, getLargestBlockSize()));

    for (int offset = 0; offset < numSamples; offset += chunkLength)
    {
        const int n = juce::jmin (chunkLength, numSamples - offset);
        shapeChunk (voiceIndex, buffer.getWritePointer (0, startSample + offset), buffer.getWritePointer (1, startSample + offset), startSample + offset, n);
    }

    const int m = mode.load (std::memory_order_relaxed);
    // Bias and the asymmetrical curve can both leave a constant offset in the output; in other
    // cases the filter is skipped.
    const bool runFilter = bias.load (std::memory_order_relaxed) != 0.0f || m == ShapeFX::AsymetricalCurve;
    dcFilterRan[(size_t) voiceIndex] = runFilter;

    if (runFilter)
    {
        // Wraps the first two channels from their very start, because startSample is passed on in
        // the render data; adding it here too would count it twice.
        float* channels[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        juce::AudioSampleBuffer stereo (channels, 2, buffer.getNumSamples());
        FilterRenderData d (stereo);
        d.startSample = startSample;
        d.numSamples = numSamples;
        dcFilters[(size_t) (voiceIndex < numDcFilters ? voiceIndex : numDcFilters)].render (d);
    }
}

void PolyshapeFX::shapeChunk (int voiceIndex, float* l, float* r, int startSample, int numSamples) noexcept
{
    // The array is not bounds-checked, so callers must pass at most maxChunk samples.
    float g[maxChunk];
    const auto& entry = getModulationChains()[0];
    auto& ramp = driveRamps[(size_t) voiceIndex];

    // The modulation values are counted from the start of the buffer, which is why startSample
    // here is the absolute position and not the offset of the chunk.
    if (const float* values = entry.getCurrentValues())
        juce::FloatVectorOperations::copy (g, values + startSample, numSamples);
    else
        juce::FloatVectorOperations::fill (g, entry.getConstantValue(), numSamples);

    // The gain is 1 + modulation * (drive - 1): a drive of 4 with modulation 0.5 gives 2.5, and
    // modulation 0 gives 1. The ramp may only be advanced once per sample, so one pass serves both
    // channels.
    if (ramp.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            g[i] = 1.0f + g[i] * ramp.getNextValue();
    }
    else
    {
        const float rv = ramp.getCurrentValue();

        for (int i = 0; i < numSamples; ++i)
            g[i] = 1.0f + g[i] * rv;
    }

    const int m = mode.load (std::memory_order_relaxed);
    const float b = bias.load (std::memory_order_relaxed);

    // These two curves take the bias after the gain, the others before it. With gain 2.5, bias 0.1
    // and input 0.2 the shaper receives 0.2 * 2.5 + 0.1 = 0.6 here, but 0.3 * 3.5 = 1.05 in the
    // other branch.
    if (m == ShapeFX::Sin || m == ShapeFX::TanCos)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = l[i] * g[i] + b;
            r[i] = r[i] * g[i] + b;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            l[i] = (l[i] + b) * (1.0f + g[i]);
            r[i] = (r[i] + b) * (1.0f + g[i]);
        }
    }

    auto& shaper = getShaper (m);

    // A voice without an oversampler of its own is shaped at the normal rate, even with
    // oversampling switched on.
    if (oversampling.load (std::memory_order_relaxed) && voiceIndex < (int) oversamplers.size())
    {
        float* channels[2] = { l, r };
        juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
        auto& o = *oversamplers[(size_t) voiceIndex];
        auto up = o.processSamplesUp (block);
        shaper.shapeBlock (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples());
        // The block only wraps l and r, so the downsampled result lands directly in the voice's
        // buffer.
        o.processSamplesDown (block);
    }
    else
    {
        shaper.shapeBlock (l, r, numSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        // The array still holds the gain of each sample, so the compensation follows ramp and
        // modulation exactly rather than in steps.
        const float c = 1.0f / (g[i] * levelCompensation + 1.0f);

        // A drive far beyond the curves' range (or a pole of the compensation) must not leave
        // infinities in the voice.
        l[i] = FloatSanitizers::sanitizeFloatNumber (l[i] * c);
        r[i] = FloatSanitizers::sanitizeFloatNumber (r[i] * c);
    }
}

//==============================================================================
void PolyshapeFX::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    // The chain's editor value: without a modulator producing one, its neutral constant.
    const float c = getModulationChains()[0].getConstantValue();
    const float a = (drive.load() - 1.0f) * c + 1.0f;
    displayDrive = a;

    // Builds a rising line from -a to just below a, since the last point falls one step short of
    // the end.
    for (int i = 0; i < numDisplayValues; ++i)
        displayLeft[(size_t) i] = ((float) i * 2.0f / (float) numDisplayValues - 1.0f) * a;

    const int m = mode.load();
    // The line is shaped in place; the second array only fills the shaper's other channel. The
    // caller receives a pointer into this object, and the next call overwrites its contents.
    getShaper (m).shapeBlock (displayLeft.data(), displayRight.data(), numDisplayValues);

    *tableValues = displayLeft.data();
    numValues = numDisplayValues;
    // These two curves do not end at 1, so the display is scaled by the value they reach at the
    // edge: with a = 2, 1 / atan (2) is about 0.90.
    normalizeValue = m == ShapeFX::Atan ? 1.0f / std::atan (a) : (m == ShapeFX::Asinh ? 1.0f / std::asinh (a) : 1.0f);
}

//==============================================================================
juce::ValueTree PolyshapeFX::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    // Both tables are saved whatever the current mode, so a curve that is not selected survives as
    // well.
    v.setProperty ("Curve", getTable (0)->exportData(), nullptr);
    v.setProperty ("AsymetricalCurve", getTable (1)->exportData(), nullptr);

    for (int i = Drive; i <= Oversampling; ++i)
        v.setProperty (getParameterId (i), (double) getAttribute (i), nullptr);

    return v;
}

void PolyshapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    // The property names must stay the ones exportAsValueTree writes, or saved curves would not be
    // found.
    getTable (0)->restoreData (v.getProperty ("Curve").toString());
    getTable (1)->restoreData (v.getProperty ("AsymetricalCurve").toString());

    for (int i = Drive; i <= Oversampling; ++i)
        restoreAttribute (v, getParameterId (i), i, 0.0);
}

} // namespace tovel
