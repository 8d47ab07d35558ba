/*
 * Runs stereo audio through a list of filter bands, one after another, each band working on the
 * output of the one before. Attribute calls store clamped targets in a band's atomics; the audio
 * thread copies them into the band's filter at the start of each short step, so the filter itself
 * is driven only from rendering, preparation and set-up. Changing the list needs the audio lock,
 * which keeps rendering out, and then bandLock, which keeps out the attribute and curve readers.
 * The flat attribute index is band times the parameters per band plus the parameter, and the saved
 * state uses the same numbering.
 */
#include "CurveEq.h"

#include "core/controller/MainController.h"

#include <cmath>

namespace tovel
{

namespace
{
// Looked up by position with index % numBandParameters, so the order here and in the descriptions
// must match the parameter enum.
const char* const bandParameterIds[] = { "Gain", "Freq", "Q", "Enabled", "Type" };

const char* const bandParameterDescriptions[] = { "The gain in decibels if supported from the filter type.",
                                                  "The frequency in Hz.",
                                                  "The bandwidth of the filter if supported.",
                                                  "the state of the filter band.",
                                                  "the filter type of the filter band." };

constexpr double silentGainFactor = 1.0e-5; // -100 dB

const juce::Identifier numFiltersProperty ("NumFilters");
const juce::Identifier fftEnabledProperty ("FFTEnabled");

// The number is the flat attribute index, not the band: with five parameters per band, "Band11"
// holds Freq of band 2 (2 * 5 + 1). Reordering the parameters would change the meaning of saved
// states.
juce::Identifier bandProperty (int index)
{
    return juce::Identifier ("Band" + juce::String (index));
}
} // namespace

//==============================================================================
CurveEq::Band::Band()
    : frequency (filter.getTargetFrequency()),
      q (filter.getTargetQ()),
      gain (filter.getTargetGain()),
      type (filter.getType())
{
}

void CurveEq::Band::updateFilter() noexcept
{
    // The filter ignores targets it already has, so this costs little per step.
    filter.setType (type.load (std::memory_order_relaxed));
    filter.setFrequency (frequency.load (std::memory_order_relaxed));
    filter.setQ (q.load (std::memory_order_relaxed));
    filter.setGain (gain.load (std::memory_order_relaxed));
}

void CurveEq::Band::startAtTargets() noexcept
{
    // A new band sounds as set at once instead of gliding in from the filter's defaults.
    updateFilter();
    // Must follow updateFilter, so that the filter jumps to the targets just set; the other way
    // round it would still glide to them.
    filter.reset();
}

//==============================================================================
CurveEq::CurveEq (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    completeModulationChainSetup();
}

CurveEq::~CurveEq()
{
    // An update still queued in the buffer must not be delivered while the effect is being
    // destroyed.
    fftBuffer.cancelPendingUpdate();
}

ProcessorDocumentation* CurveEq::createDocumentation() const
{
    auto* d = new ProcessorDocumentation();
    d->title = getName();
    d->description = getDescription();

    for (int i = 0; i < numBandParameters; ++i)
        d->attributes.add ({ i, bandParameterIds[i], bandParameterIds[i], bandParameterDescriptions[i], {} });

    // This entry's index equals the distance between bands, so a script can reach parameter p of
    // band b at b * BandOffset + p.
    d->attributes.add ({ numBandParameters, "BandOffset", "BandOffset", "the offset that can be used to get the desired formula.", {} });
    return d;
}

juce::Identifier CurveEq::getParameterId (int index) const
{
    return juce::isPositiveAndBelow (index, getNumAttributes()) ? juce::Identifier (bandParameterIds[index % numBandParameters]) : juce::Identifier();
}

// The caller must hold bandLock for as long as it uses the pointer, since removeBand and a restore
// delete bands. Gives null for an index outside the list.
CurveEq::Band* CurveEq::getBand (int bandIndex) const noexcept
{
    return juce::isPositiveAndBelow (bandIndex, numBands.load()) ? bands[bandIndex] : nullptr;
}

float CurveEq::getAttribute (int index) const
{
    // Integer division truncates towards zero, so -1 / 5 is 0 and a negative index would otherwise
    // find band 0.
    if (index < 0)
        return 0.0f;

    const SpinReadWriteLock::ScopedReadLock sl (bandLock);
    auto* b = getBand (index / numBandParameters);

    if (b == nullptr)
        return 0.0f;

    switch (index % numBandParameters)
    {
        // The band stores a linear factor: 1.0 reads as 0 dB, 0.5 as about -6 dB, and 0 as the
        // floor of -100 dB.
        case Gain: return juce::Decibels::gainToDecibels ((float) b->gain.load(), -100.0f);
        case Freq: return (float) b->frequency.load();
        case Q: return (float) b->q.load();
        case Enabled: return b->enabled.load() ? 1.0f : 0.0f;
        case Type: return (float) b->type.load();
        default: return 0.0f;
    }
}

// Depends only on the parameter, so it needs no lock and also answers for bands that do not exist
// yet.
juce::Range<float> CurveEq::getAttributeRange (int index) const
{
    if (index < 0)
        return Processor::getAttributeRange (index);

    // Five per band; the limits are the band filter's own.
    switch (index % numBandParameters)
    {
        case Gain: return { -100.0f, juce::Decibels::gainToDecibels ((float) BandFilter::maxGain) };
        case Freq: return { (float) BandFilter::minFrequency, (float) BandFilter::maxFrequency };
        case Q: return { (float) BandFilter::minQ, (float) BandFilter::maxQ };
        case Enabled: return { 0.0f, 1.0f };
        default: return { 0.0f, (float) (numFilterTypes - 1) };
    }
}

void CurveEq::setInternalAttribute (int index, float newValue)
{
    // The second test is true only for NaN, which would otherwise pass through the clamps into the
    // filter.
    if (index < 0 || newValue != newValue)
        return;

    const SpinReadWriteLock::ScopedReadLock sl (bandLock);
    auto* b = getBand (index / numBandParameters);

    if (b == nullptr)
        return;

    // The limits are the filter's own, so the attribute reads back what the band renders.
    switch (index % numBandParameters)
    {
        case Gain:
        {
            // -6 dB gives about 0.501 and +6 dB about 1.995; -100 dB and below is taken as exactly
            // 0 instead of 0.00001.
            const double g = newValue > -100.0f ? std::pow (10.0, 0.05 * (double) newValue) : 0.0;
            b->gain = juce::jlimit (BandFilter::minGain, BandFilter::maxGain, g);
            break;
        }
        case Freq: b->frequency = juce::jlimit (BandFilter::minFrequency, BandFilter::maxFrequency, (double) newValue); break;
        case Q: b->q = juce::jlimit (BandFilter::minQ, BandFilter::maxQ, (double) newValue); break;
        case Enabled: b->enabled = newValue >= 0.5f; break;
        case Type:
        {
            // Converting a float outside the int range is undefined, so the value is held within
            // limits that an int can represent.
            constexpr float intLimit = 2.0e9f;
            b->type = (int) juce::jlimit (-intLimit, intLimit, newValue);
            break;
        }
        default: break;
    }
}

//==============================================================================
void CurveEq::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Keeps rendering out while the filters change rate, and the band list still, because adding,
    // removing and restoring bands take this lock too.
    LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);

    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (newSampleRate > 0.0 && newSampleRate != lastSampleRate)
    {
        // Remembered for createBand, which gives the rate to bands added later.
        lastSampleRate = newSampleRate;

        for (auto* b : bands)
            b->filter.setSampleRate (newSampleRate);
    }
}

void CurveEq::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    constexpr int stepLength = BandFilter::framesPerUpdate;
    const int n = numBands.load (std::memory_order_relaxed);

    // The last step takes what is left: with steps of 64, a block of 150 samples runs as 64, 64
    // and 22.
    for (int start = startSample; start < startSample + numSamples; start += stepLength)
    {
        FilterRenderData d (buffer);
        d.startSample = start;
        d.numSamples = juce::jmin (stepLength, startSample + numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            // Unchecked access relies on numBands matching the array, so every change to the list
            // updates both under the audio lock. This method does not take bandLock.
            auto* b = bands.getUnchecked (i);

            // A disabled band also skips updateFilter; targets set meanwhile reach its filter in
            // the first step after it is enabled again.
            if (! b->enabled.load (std::memory_order_relaxed))
                continue;

            b->updateFilter();
            b->filter.render (d);
        }
    }

    // Written after the bands have run, so the analyser sees the equalised signal.
    if (isSpectrumAnalyserEnabled())
        fftBuffer.write (buffer, startSample, numSamples);
}

//==============================================================================
std::unique_ptr<CurveEq::Band> CurveEq::createBand() const
{
    auto b = std::make_unique<Band>();
    b->filter.setNumChannels (2);
    b->filter.reset();
    b->filter.setSmoothingTime (bandSmoothingSeconds);

    // Before the first preparation there is no rate yet: the band keeps the filter's default
    // rather than computing coefficients at 0 Hz.
    if (lastSampleRate > 0.0)
        b->filter.setSampleRate (lastSampleRate);

    return b;
}

void CurveEq::addBand (double frequency, double gainDecibels)
{
    auto b = createBand();
    b->type = Peak;
    b->gain = juce::jlimit (BandFilter::minGain, BandFilter::maxGain, gainDecibels > -100.0 ? std::pow (10.0, 0.05 * gainDecibels) : 0.0);
    b->frequency = juce::jlimit (BandFilter::minFrequency, BandFilter::maxFrequency, frequency);
    // Done before the locks are taken, as no other thread can see the band yet.
    b->startAtTargets();

    {
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        const SpinReadWriteLock::ScopedWriteLock bl (bandLock);

        // When the list is full, b still owns the new band and deletes it after both locks are
        // released; no change message is sent.
        if (bands.size() >= maxNumBands)
            return;

        bands.add (b.release());
        numBands = bands.size();
    }

    sendChangeMessage();
}

void CurveEq::removeBand (int bandIndex)
{
    // Declared outside the locked block so that the band is deleted after the locks are released,
    // without holding up the audio thread.
    std::unique_ptr<Band> removed;

    {
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        const SpinReadWriteLock::ScopedWriteLock bl (bandLock);

        if (! juce::isPositiveAndBelow (bandIndex, bands.size()))
            return;

        // Later bands move down one place, and their attribute indices with them: after band 1 is
        // removed, the Freq of the former band 2 goes from index 11 to 6.
        removed.reset (bands.removeAndReturn (bandIndex));
        numBands = bands.size();
    }

    sendChangeMessage();
}

juce::IIRCoefficients CurveEq::getCoefficients (int bandIndex) const
{
    const SpinReadWriteLock::ScopedReadLock sl (bandLock);
    auto* b = getBand (bandIndex);

    // These coefficients pass the signal unchanged, so a missing band draws as a flat line.
    if (b == nullptr)
        return { 1.0, 0.0, 0.0, 1.0, 0.0, 0.0 };

    // A copy built from the targets, so the editor never reads the filter the audio thread owns.
    BandFilter display;
    // Before the first preparation there is no rate, so the curve is worked out for 44.1 kHz.
    display.setSampleRate (lastSampleRate > 0.0 ? lastSampleRate : 44100.0);
    display.setType (b->type.load());
    display.setFrequency (b->frequency.load());
    display.setQ (b->q.load());
    // A silenced band (gain 0) would divide by zero in the peak curve: it is drawn at the
    // -100 dB its attribute reads.
    display.setGain (juce::jmax (b->gain.load(), silentGainFactor));
    return display.getApproximateCoefficients();
}

void CurveEq::enableSpectrumAnalyser (bool shouldBeEnabled)
{
    fftBuffer.setRequestedSize (shouldBeEnabled ? fftBufferSize : 0);
}

//==============================================================================
juce::ValueTree CurveEq::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    // Restoring needs the count first, to build the bands that the attributes are then written to.
    v.setProperty (numFiltersProperty, getNumFilterBands(), nullptr);

    for (int i = 0; i < getNumAttributes(); ++i)
        v.setProperty (bandProperty (i), (double) getAttribute (i), nullptr);

    v.setProperty (fftEnabledProperty, isSpectrumAnalyserEnabled(), nullptr);
    return v;
}

void CurveEq::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    const double count = v.getProperty (numFiltersProperty, 0);
    // The count comes from saved data: 2.9 becomes 2, a negative count or NaN becomes 0, and a
    // large one stops at maxNumBands.
    const int newNumBands = count == count ? (int) juce::jlimit (0.0, (double) maxNumBands, count) : 0;

    // Built before the lock is taken; the old bands are deleted after it is released.
    juce::OwnedArray<Band> newBands, oldBands;

    for (int i = 0; i < newNumBands; ++i)
        newBands.add (createBand().release());

    {
        LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        const SpinReadWriteLock::ScopedWriteLock bl (bandLock);

        // The first swap parks the current bands in oldBands and leaves the list empty; the second
        // moves the new ones in.
        bands.swapWith (oldBands);
        bands.swapWith (newBands);
        // Set before the attributes are restored, because getBand refuses any index not below
        // numBands.
        numBands = bands.size();

        for (int i = 0; i < getNumAttributes(); ++i)
            restoreAttribute (v, bandProperty (i), i, 0.0);

        // Runs after the attributes are in and while the audio lock is still held, so the first
        // rendered block already has the restored sound.
        for (auto* b : bands)
            b->startAtTargets();

        enableSpectrumAnalyser ((bool) v.getProperty (fftEnabledProperty, false));
        sendSynchronousChangeMessage();
    }
}

} // namespace tovel
