/*
 * Shapes a stereo signal with a selectable curve and mixes it with a dry copy. processChunk runs
 * the path in order: filters, gain, bias, limiter, shaper and bit reduction (at a higher rate if
 * asked), post high pass, autogain and mix. Setters store values and derive targets, towards which
 * the audio thread glides. shaperLock guards the oversampler, which a setter can replace while
 * audio runs, together with reduceRamp. prepareToPlay has to come first, since applyEffect does
 * nothing while the dry buffer is empty.
 */
#include "ShapeFX.h"

#include "core/controller/MainController.h"
#include "core/synths/VoiceMaths.h"
#include "tools/FloatSanitizers.h"
#include "tv_modules/dsp/FilterSubTypes.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <juce_dsp/juce_dsp.h>

namespace tovel
{

namespace
{
constexpr double butterworthQ = 0.7071067811865475;
// The same 40 ms appear twice because the linear ramps take seconds and the smoothers take
// milliseconds.
constexpr double rampSeconds = 0.04;
constexpr float gainSmoothingMs = 40.0f;
constexpr double postHighPassHz = 30.0;
constexpr float minFilterHz = 20.0f;

/** The factors the toolkit's oversampler can build (orders 0..4); 0 is what a tree without the
    property restores and runs the oversampler as a pass-through. */
bool isSupportedFactor (int factor) noexcept
{
    return factor == 0 || factor == 1 || factor == 2 || factor == 4 || factor == 8 || factor == 16;
}

// The order is the number of doublings: 8 gives 3 and 1 gives 0. Factor 0 is caught before the
// logarithm, which would be minus infinity.
int orderOfFactor (int factor) noexcept
{
    return factor > 0 ? juce::roundToInt (std::log2 ((double) factor)) : 0;
}

// A moving ramp advances by numSamples per call. That is why left and right own separate ramps: a
// shared one would move twice per chunk and give the channels different gains. A settled ramp
// needs just one vector multiply.
void applyRamp (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& ramp, float* data, int numSamples) noexcept
{
    if (ramp.isSmoothing())
    {
        for (int i = 0; i < numSamples; ++i)
            data[i] *= ramp.getNextValue();
    }
    else
    {
        juce::FloatVectorOperations::multiply (data, ramp.getCurrentValue(), numSamples);
    }
}
} // namespace

//==============================================================================
float ShapeFX::TableShaper::shapeValue (float x) noexcept
{
    const float* t = table.getReadPointer();
    const float ax = std::abs (x);

    // A value that is not a number reads the last entry instead of indexing with garbage.
    const float p = 511.0f * (ax < 1.0f ? ax : 1.0f);
    // Linear interpolation between neighbours: x = -0.5 gives p = 255.5, so entries 255 and 256
    // count half each and the sign is put back afterwards.
    const int i = (int) p;
    const float alpha = p - (float) i;
    // At |x| >= 1 the index i is 511 already; without the limit, j would read entry 512, past the
    // end. alpha is 0 there, so the last entry is returned as it is.
    const int j = juce::jmin (i + 1, 511);
    return ShapeFunctions::sign (x) * (alpha * Table::readEntry (t, j) + (1.0f - alpha) * Table::readEntry (t, i));
}

// Each slot first gets a linear shaper, so that no mode index leads to a null pointer, and the
// real shapers then replace their slots. Calling this again destroys the old shapers and with them
// the drawn curve.
void ShapeFX::createShapers (std::array<std::unique_ptr<ShaperBase>, numModes>& table, juce::StringArray& names)
{
    names.clear();

    for (auto& s : table)
    {
        s = std::make_unique<FuncShaper<ShapeFunctions::Linear>>();
        names.add ("unused");
    }

    // StringArray::set replaces an existing index but appends beyond the end, so the names line up
    // with the slots only because the loop above has filled the list.
    auto put = [&] (int slot, const char* name, std::unique_ptr<ShaperBase> s) {
        table[(size_t) slot] = std::move (s);
        names.set (slot, name);
    };

    put (Linear, "Linear", std::make_unique<FuncShaper<ShapeFunctions::Linear>>());
    put (Atan, "Atan", std::make_unique<FuncShaper<ShapeFunctions::Atan>>());
    put (Tanh, "Tanh", std::make_unique<FuncShaper<ShapeFunctions::Tanh>>());
    put (Sin, "Sin", std::make_unique<FuncShaper<ShapeFunctions::Sin>>());
    put (Asinh, "Asinh", std::make_unique<FuncShaper<ShapeFunctions::Asinh>>());
    put (Saturate, "Saturate", std::make_unique<InternalSaturator>());
    put (Square, "Square", std::make_unique<FuncShaper<ShapeFunctions::Square>>());
    put (SquareRoot, "SquareRoot", std::make_unique<FuncShaper<ShapeFunctions::SquareRoot>>());
    put (Curve, "Curve", std::make_unique<TableShaper>());
}

float ShapeFX::gainToDecibelsFloor100 (float g) noexcept
{
    return VoiceMaths::gainToDecibelsFloor100 (g);
}

//==============================================================================
ShapeFX::ShapeFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    // The shapers come first: the listener registration, modeChanged and the gain targets below
    // all reach into them.
    createShapers (shapers, shaperNames);
    completeModulationChainSetup();

    displayBroadcaster.setPooledUpdater (mc->getGlobalUIUpdater());
    tableUpdater = std::make_unique<TableUpdater> (*this);
    getTableShaper().table.addChangeListener (tableUpdater.get());
    displayBroadcaster.addChangeListener (tableUpdater.get());

    for (const auto* name : { "BiasLeft", "BiasRight", "HighPass", "LowPass", "Mode", "Oversampling", "Gain", "Reduce", "Autogain", "LimitInput", "Drive", "Mix", "BypassFilters" })
        addParameterName (name);

    modeChanged();
    rebuildOversampler();

    // Ramps and smoothers start on their targets, so nothing fades in from zero.
    for (auto* ramp : { &wetLeft, &wetRight })
        ramp->setCurrentAndTargetValue (mix.load());

    for (auto* ramp : { &dryLeft, &dryRight })
        ramp->setCurrentAndTargetValue (1.0f - mix.load());

    gainSmoother.resetToValue (gainTarget.load());
    autogainSmoother.resetToValue (autogainTarget.load());
    reduceRamp.setCurrentAndTargetValue (autogainFactor.load());
}

ShapeFX::~ShapeFX()
{
    // Both broadcasters hold a plain pointer to the updater, so it is taken off their lists before
    // it is destroyed.
    displayBroadcaster.removeChangeListener (tableUpdater.get());
    getTableShaper().table.removeChangeListener (tableUpdater.get());
    tableUpdater.reset();
}

//==============================================================================
float ShapeFX::getAttribute (int index) const
{
    switch (index)
    {
        case BiasLeft: return biasLeft.load();
        case BiasRight: return biasRight.load();
        case HighPass: return highPassFrequency.load();
        case LowPass: return lowPassFrequency.load();
        case Mode: return (float) mode.load();
        case Oversampling: return (float) oversamplingFactor.load();
        case Gain: return gainToDecibelsFloor100 (gain.load());
        case Reduce: return reduce.load();
        case Autogain: return autogain.load() ? 1.0f : 0.0f;
        case LimitInput: return limitInput.load() ? 1.0f : 0.0f;
        case Drive: return drive.load();
        case Mix: return mix.load();
        case BypassFilters: return bypassFilters.load() ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

float ShapeFX::getDefaultValue (int index) const
{
    switch (index)
    {
        case HighPass: return 20.0f;
        case LowPass: return 20000.0f;
        case Mode: return (float) Linear;
        case Oversampling: return 1.0f;
        case Autogain: return 1.0f;
        case LimitInput: return 1.0f;
        case Mix: return 1.0f;
        default: return 0.0f;
    }
}

juce::Range<float> ShapeFX::getAttributeRange (int index) const
{
    switch (index)
    {
        case BiasLeft:
        case BiasRight: return { -1.0f, 1.0f };
        case HighPass:
        case LowPass: return { 20.0f, 20000.0f };
        case Mode: return { 0.0f, (float) (numModes - 1) };
        case Oversampling: return { 0.0f, 16.0f }; // a factor without an oversampler is ignored
        case Gain: return { -100.0f, 100.0f };     // what the setter keeps
        case Reduce: return { 0.0f, 16.0f };
        case Drive: return { -1.0e9f, 1.0e9f }; // stored without effect, kept as it was set
        case Autogain:
        case LimitInput:
        case Mix:
        case BypassFilters: return { 0.0f, 1.0f };
        default: return Processor::getAttributeRange (index);
    }
}

// The work a change causes depends on the attribute. Frequencies only raise a flag for the audio
// thread; mode, gain and autogain recompute the gain targets on the calling thread; a new
// oversampling factor builds a new oversampler there, which allocates. The others are just stored
// and picked up by a later chunk, apart from the drive, which no processing reads.
void ShapeFX::setInternalAttribute (int index, float v)
{
    // Values that are not numbers have no sensible meaning for any attribute here.
    if (v != v)
        return;

    // Biases, drive and frequencies far beyond any use would only overflow the filters.
    const float bounded = EffectAttributes::limit (v, -1.0e9f, 1.0e9f, 0.0f);

    switch (index)
    {
        case BiasLeft: biasLeft = bounded; break;
        case BiasRight: biasRight = bounded; break;
        case HighPass:
            // The value is stored before the flag is raised, so an audio thread that sees the flag
            // also finds the new frequency.
            highPassFrequency = juce::jmax (bounded, minFilterHz);
            filtersDirty = true;
            break;
        case LowPass:
            lowPassFrequency = juce::jmax (bounded, minFilterHz);
            filtersDirty = true;
            break;
        case Mode:
            // The table has 36 slots: an index beyond them would read past its end.
            mode = (int) juce::jlimit (0.0f, (float) (numModes - 1), v);
            modeChanged();
            break;
        case Oversampling:
        {
            // Limiting first keeps the cast within the range of int. The bounds themselves are
            // unsupported factors, so 100 becomes 64 and is refused rather than taken as 16, while
            // 4.7 is cut to 4 and accepted.
            const int factor = (int) juce::jlimit (-1.0f, 64.0f, v);

            // Other factors have no oversampler order (3 would run the reduce ramp at 3x).
            if (isSupportedFactor (factor) && factor != oversamplingFactor.load())
            {
                // rebuildOversampler reads the factor back from this member, so it is stored
                // first.
                oversamplingFactor = factor;
                rebuildOversampler();
            }
            break;
        }
        case Gain:
            gain = VoiceMaths::decibelsToGainFloor100 (juce::jlimit (-100.0f, 100.0f, v));
            modeChanged();
            break;
        case Reduce: reduce = juce::jlimit (0.0f, 16.0f, v); break;
        case Autogain:
            autogain = v > 0.5f;
            modeChanged();
            break;
        case LimitInput: limitInput = v > 0.5f; break;
        case Drive: drive = bounded; break;
        case Mix: mix = juce::jlimit (0.0f, 1.0f, v); break;
        case BypassFilters: bypassFilters = v > 0.5f; break;
        default: break;
    }
}

int ShapeFX::getOversamplingOrder() const noexcept
{
    // The answer comes from the oversampler in use, not from oversamplingFactor, which already
    // holds the new value while the replacement is being built. The lock keeps the object from
    // being swapped out during the call.
    const juce::SpinLock::ScopedLockType sl (const_cast<juce::SpinLock&> (shaperLock));
    return oversampler != nullptr ? orderOfFactor ((int) oversampler->getOversamplingFactor()) : 0;
}

//==============================================================================
void ShapeFX::modeChanged()
{
    // Modes 34 and 35 cannot be kept: setting 34 arrives here, turns into Linear, and getAttribute
    // then reports Linear. The reset comes before refreshGainTargets so that the targets belong to
    // the shaper that will run.
    const int m = mode.load();
    const bool wasHidden = m == 34 || m == 35;

    if (wasHidden)
        mode = Linear;

    refreshGainTargets();

    if (! wasHidden)
        displayBroadcaster.postChange();
}

void ShapeFX::refreshGainTargets()
{
    const float g = gain.load();
    auto& shaper = getShaper (mode.load());

    // The saturator takes its amount from the gain in dB: 30 dB gives 0.495 and 60 dB gives 0.99.
    // This has to precede the sum below, which already runs through the shaper.
    if (mode.load() == Saturate)
        static_cast<InternalSaturator&> (shaper).saturator.setSaturationAmount (gainToDecibelsFloor100 (g) * 0.99f / 60.0f);

    float factor = 1.0f;

    if (autogain.load())
    {
        float sum = 0.0f;

        // Averages the curve over 128 inputs from 0 to the gain and compares it with a straight
        // line. Linear at gain 1 sums to 64, and 1 / (64 * 0.015625) is 1; at gain 2 the sum is
        // 128 and the factor 0.5, which undoes the gain. Bias and limiter are not part of this
        // estimate.
        for (int i = 0; i < 128; ++i)
            sum += std::abs (shaper.shapeValue ((float) i / 127.0f * g));

        // A curve that yields only zeros, such as Linear at gain 0, makes this 1 / 0, hence the
        // sanitizer around the quotient.
        factor = FloatSanitizers::sanitizeFloatNumber (1.0f / (sum * 0.015625f));
    }

    // One factor is stored twice: autogainFactor feeds the bit reduction ramp and the display,
    // autogainTarget the output smoother.
    autogainFactor = factor;
    gainTarget = FloatSanitizers::sanitizeFloatNumber (g);
    autogainTarget = factor;
}

void ShapeFX::rebuildOversampler()
{
    const int factor = oversamplingFactor.load();
    // The new oversampler is built and initialised outside the lock. Under the lock there is only
    // the swap and the ramp reset, so the audio thread never waits for an allocation. The old
    // object, then held by next, is freed when the function returns, after the lock is released.
    auto next = std::make_unique<juce::dsp::Oversampling<float>> (2, (size_t) orderOfFactor (factor), juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, false);

    // Before the first prepareToPlay there is no block size to initialise for; prepareToPlay
    // rebuilds the oversampler once there is one.
    if (getLargestBlockSize() > 0)
        next->initProcessing ((size_t) getLargestBlockSize());

    // The latency is rounded to whole samples, and the dry delays get the same number, so the dry
    // signal lines up with the wet one to within half a sample.
    const int newLatency = juce::roundToInt (next->getLatencyInSamples());
    latency = newLatency;

    for (auto& d : dryDelays)
        d.setDelayTimeSamples (newLatency);

    {
        const juce::SpinLock::ScopedLockType sl (shaperLock);
        std::swap (oversampler, next);

        if (getSampleRate() > 0.0)
        {
            // reduceRamp advances once per oversampled sample, so its rate grows with the factor:
            // at 44100 Hz and factor 4 it takes about 7056 steps, which is still 40 ms. jmax lets
            // factor 0 count as 1.
            reduceRamp.reset (getSampleRate() * (double) juce::jmax (1, factor), rampSeconds);
            reduceRamp.setCurrentAndTargetValue (autogainFactor.load());
        }
    }
}

void ShapeFX::updateFilterCoefficients()
{
    const double sr = getSampleRate();

    // Written as a negated comparison so that a rate that is not a number is turned away as well.
    if (! (sr > 0.0))
        return;

    // The stored values stay as set; the designs only see what they are stable at.
    const auto hp = juce::IIRCoefficients::makeHighPass (sr, FilterLimits::limitBelowNyquist (highPassFrequency.load(), sr), butterworthQ);
    const auto lp = juce::IIRCoefficients::makeLowPass (sr, FilterLimits::limitBelowNyquist (lowPassFrequency.load(), sr));

    for (int ch = 0; ch < 2; ++ch)
    {
        highPassFilters[ch].setCoefficients (hp);
        lowPassFilters[ch].setCoefficients (lp);
    }
}

void ShapeFX::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // The base class goes first because rebuildOversampler and updateFilterCoefficients take the
    // rate and the block size from its getters.
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (! (newSampleRate > 0.0) || samplesPerBlock <= 0)
        return;

    // gainScratch is resized together with dryBuffer, so the length of one stands for both. A
    // smaller block size later keeps the larger buffers.
    if (dryBuffer.getNumSamples() < samplesPerBlock)
    {
        dryBuffer.setSize (2, samplesPerBlock);
        gainScratch.setSize (1, samplesPerBlock);
    }

    for (auto* s : { &gainSmoother, &autogainSmoother })
    {
        s->setSampleRate (newSampleRate);
        s->setSmoothingTime (gainSmoothingMs);
    }

    gainSmoother.resetToValue (gainTarget.load());
    autogainSmoother.resetToValue (autogainTarget.load());

    const float m = mix.load();

    for (auto* ramp : { &wetLeft, &wetRight })
    {
        ramp->reset (newSampleRate, rampSeconds);
        ramp->setCurrentAndTargetValue (m);
    }

    for (auto* ramp : { &dryLeft, &dryRight })
    {
        ramp->reset (newSampleRate, rampSeconds);
        ramp->setCurrentAndTargetValue (1.0f - m);
    }

    for (auto& d : dryDelays)
    {
        d.setSampleRate (newSampleRate);
        d.clear();
    }

    rebuildOversampler();
    updateFilterCoefficients();
    // The coefficients have just been computed from the stored frequencies, so the first block
    // need not do it again.
    filtersDirty = false;

    // Biases and uneven curves leave a constant offset in the wet signal, which this high pass at
    // 30 Hz takes out after shaping.
    const auto post = juce::IIRCoefficients::makeHighPass (newSampleRate, postHighPassHz, butterworthQ);

    for (int ch = 0; ch < 2; ++ch)
    {
        highPassFilters[ch].reset();
        lowPassFilters[ch].reset();
        postFilters[ch].setCoefficients (post);
        postFilters[ch].reset();
    }

    limiter.setSampleRate (newSampleRate);
    limiter.setAttack (0.03);
    limiter.setRelease (100.0);
    limiter.setThresh (-0.5);
    limiter.initRuntime();
}

//==============================================================================
void ShapeFX::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0 || dryBuffer.getNumSamples() == 0)
        return;

    // exchange reads and clears the flag in one step: a frequency set during the update raises it
    // again and is picked up by the next call.
    if (filtersDirty.exchange (false))
        updateFilterCoefficients();

    // The mix is read once for all four ramps, so the wet and dry targets add up to 1 even if the
    // attribute changes meanwhile.
    const float m = mix.load (std::memory_order_relaxed);
    wetLeft.setTargetValue (m);
    wetRight.setTargetValue (m);
    dryLeft.setTargetValue (1.0f - m);
    dryRight.setTargetValue (1.0f - m);

    // The dry buffer and the oversampler are sized for the prepared block (the buffer only grows).
    const int chunkLength = juce::jmin (dryBuffer.getNumSamples(), juce::jmax (1, getLargestBlockSize()));

    // A host block longer than the prepared one is cut up: 1200 samples with a chunk length of 512
    // run as 512, 512 and 176.
    for (int offset = 0; offset < numSamples; offset += chunkLength)
    {
        const int n = juce::jmin (chunkLength, numSamples - offset);
        processChunk (buffer.getWritePointer (0, startSample + offset), buffer.getWritePointer (1, startSample + offset), n);
    }
}

void ShapeFX::processChunk (float* l, float* r, int numSamples) noexcept
{
    float* dryL = dryBuffer.getWritePointer (0);
    float* dryR = dryBuffer.getWritePointer (1);

    // The dry copy is taken before the filters, gain and bias, so it holds the plain input.
    juce::FloatVectorOperations::copy (dryL, l, numSamples);
    juce::FloatVectorOperations::copy (dryR, r, numSamples);
    applyRamp (dryLeft, dryL, numSamples);
    applyRamp (dryRight, dryR, numSamples);

    // Read once, so the filters before the shaper and the high pass after it are switched together
    // within a chunk.
    const bool filtersOn = ! bypassFilters.load (std::memory_order_relaxed);

    if (filtersOn)
    {
        highPassFilters[0].processSamples (l, numSamples);
        highPassFilters[1].processSamples (r, numSamples);
        lowPassFilters[0].processSamples (l, numSamples);
        lowPassFilters[1].processSamples (r, numSamples);
    }

    applySmoothedGain (gainSmoother, gainTarget.load (std::memory_order_relaxed), l, r, numSamples);

    const float bl = biasLeft.load (std::memory_order_relaxed);
    const float br = biasRight.load (std::memory_order_relaxed);

    // The bias is added after the gain and is not scaled by it: with gain 10 and bias 0.1 the
    // offset at the shaper stays 0.1.
    if (bl != 0.0f)
        juce::FloatVectorOperations::add (l, bl, numSamples);

    if (br != 0.0f)
        juce::FloatVectorOperations::add (r, br, numSamples);

    if (limitInput.load (std::memory_order_relaxed))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            double a = l[i], b = r[i];
            limiter.process (a, b);
            l[i] = (float) a;
            r[i] = (float) b;
        }
    }

    {
        // The ramp is reset with the oversampler under the same lock.
        const juce::SpinLock::ScopedLockType sl (shaperLock);
        reduceRamp.setTargetValue (autogainFactor.load (std::memory_order_relaxed));
        auto& shaper = getShaper (mode.load (std::memory_order_relaxed));

        // Factor 1 leaves the oversampler out altogether; factor 0 takes the other branch and runs
        // one of order 0.
        if (oversamplingFactor.load (std::memory_order_relaxed) == 1 || oversampler == nullptr)
        {
            shaper.shapeBlock (l, r, numSamples);
            reduceBits (l, r, numSamples);
        }
        else
        {
            // The block only wraps l and r, so processSamplesDown writes the shaped signal
            // straight back into them.
            float* channels[2] = { l, r };
            juce::dsp::AudioBlock<float> block (channels, 2, (size_t) numSamples);
            auto up = oversampler->processSamplesUp (block);
            const int upLength = (int) up.getNumSamples();
            shaper.shapeBlock (up.getChannelPointer (0), up.getChannelPointer (1), upLength);
            reduceBits (up.getChannelPointer (0), up.getChannelPointer (1), upLength);
            oversampler->processSamplesDown (block);

            // The oversampling filters delay the wet signal. Without the same delay on the dry
            // copy, the sum of both would cancel some frequencies.
            if (latency.load (std::memory_order_relaxed) > 0)
            {
                dryDelays[0].processBlock (dryL, numSamples);
                dryDelays[1].processBlock (dryR, numSamples);
            }
        }
    }

    // A shaper driven beyond its range (or a bias far out) must not leave infinities behind.
    FloatSanitizers::sanitizeArray (l, numSamples);
    FloatSanitizers::sanitizeArray (r, numSamples);

    // This runs after the sanitizer because a recursive filter that takes in an infinity keeps it
    // in its state and spoils later blocks too.
    if (filtersOn)
    {
        postFilters[0].processSamples (l, numSamples);
        postFilters[1].processSamples (r, numSamples);
    }

    if (autogain.load (std::memory_order_relaxed))
    {
        applySmoothedGain (autogainSmoother, autogainTarget.load (std::memory_order_relaxed), l, r, numSamples);
    }

    // The dry copy already carries its own ramp, so the wet ramp comes last, after the autogain,
    // and a plain addition completes the mix.
    applyRamp (wetLeft, l, numSamples);
    applyRamp (wetRight, r, numSamples);
    juce::FloatVectorOperations::add (l, dryL, numSamples);
    juce::FloatVectorOperations::add (r, dryR, numSamples);
}

// The scratch channel is filled with the target and smoothed into a gain curve that both channels
// share, which keeps the stereo balance. numSamples must fit gainScratch; the chunk length in
// applyEffect sees to that.
void ShapeFX::applySmoothedGain (OnePoleSmoother& smoother, float target, float* l, float* r, int numSamples) noexcept
{
    // One smoother lock per chunk instead of one per sample.
    float* gains = gainScratch.getWritePointer (0);
    juce::FloatVectorOperations::fill (gains, target, numSamples);
    smoother.smoothBuffer (gains, numSamples);
    juce::FloatVectorOperations::multiply (l, gains, numSamples);
    juce::FloatVectorOperations::multiply (r, gains, numSamples);
}

void ShapeFX::reduceBits (float* l, float* r, int numSamples) noexcept
{
    const float bits = reduce.load (std::memory_order_relaxed);

    if (bits == 0.0f)
        return;

    // Fewer remaining bits mean coarser steps: a reduction of 12 gives a = 16 and steps of 1/16.
    // With c = 1, an input of 0.3 becomes 4.8, is raised to 5, and comes out as 0.3125 - 0.03125 =
    // 0.28125, the middle of its step.
    const float a = std::pow (2.0f, 16.0f - bits);
    const float q = 1.0f / a;

    for (int i = 0; i < numSamples; ++i)
    {
        // Multiplying by the autogain factor before rounding and dividing by it afterwards sets
        // the steps at the output level that the later autogain produces. With c = 2, 0.3 leaves
        // as 0.296875, which the autogain turns into 0.59375, the middle of a 1/16 step.
        const float c = reduceRamp.getNextValue();

        // A muted autogain (factor 0) would divide by zero: the reduced signal is silence then.
        if (c == 0.0f)
        {
            l[i] = r[i] = 0.0f;
            continue;
        }

        l[i] = (std::ceil (c * l[i] * a) * q - 0.5f * q) / c;
        r[i] = (std::ceil (c * r[i] * a) * q - 0.5f * q) / c;
    }
}

//==============================================================================
void ShapeFX::updateDisplay()
{
    const int m = mode.load();

    if (m == 34 || m == 35)
        return;

    const float g = gain.load();

    // The inputs run from -gain up to one step short of +gain, with zero at the middle index.
    // Bias, filters and limiter do not enter the drawn curve.
    for (int i = 0; i < numDisplayValues; ++i)
        displayLeft[(size_t) i] = ((float) i * 2.0f / (float) numDisplayValues - 1.0f) * g;

    // shapeBlock works on a pair of channels, so displayRight only fills the second place;
    // getWaveformTableValues hands out displayLeft.
    getShaper (m).shapeBlock (displayLeft.data(), displayRight.data(), numDisplayValues);
    displayNormalisation = autogainFactor.load();
    updateData();
}

void ShapeFX::getWaveformTableValues (int, float const** tableValues, int& numValues, float& normalizeValue)
{
    *tableValues = displayLeft.data();
    // The caller gets a pointer into this object, not a copy: it stays valid as long as the effect
    // lives, and the next updateDisplay overwrites the values.
    numValues = numDisplayValues;
    normalizeValue = displayNormalisation;
}

//==============================================================================
juce::ValueTree ShapeFX::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    // The drawn curve is no attribute, so it is saved as a property of its own beside them.
    v.setProperty ("Curve", getTableShaper().table.exportData(), nullptr);
    EffectAttributes::exportAll (*this, v);
    return v;
}

void ShapeFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    // The curve comes before the attributes so that a mode, gain or autogain set through
    // setInternalAttribute computes its factor from the restored curve, not the previous one.
    getTableShaper().table.restoreData (v.getProperty ("Curve").toString());

    // The fallback here is 0 and not getDefaultValue: a tree without "Oversampling" gives factor
    // 0, where the default is 1.
    for (int i = 0; i < BypassFilters; ++i)
        restoreAttribute (v, getParameterId (i), i, 0.0);

    restoreAttribute (v, "BypassFilters", BypassFilters, getDefaultValue (BypassFilters));
}

} // namespace tovel
