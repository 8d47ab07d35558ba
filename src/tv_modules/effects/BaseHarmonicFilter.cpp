/*
 * Keeps the settings of a harmonic filter with up to 16 bands and applies them to filter banks
 * that the caller passes in. The attributes set the band count, Q, transpose and crossfade; two
 * slider packs hold the gains for the two ends of the crossfade. At note-on startBank tunes a bank
 * to the transposed note, then renderBank blends the two packs into band gains for each block and
 * filters the audio. The third pack mirrors the blend of the stored crossfade value and is not
 * read for rendering.
 */
#include "BaseHarmonicFilter.h"

#include "core/controller/MainController.h"
#include "tv_modules/effects/EffectAttributes.h"

#include <limits>

namespace tovel
{

namespace
{
const juce::Identifier numFilterBandsProperty ("NumFilterBands");
const juce::Identifier qFactorProperty ("QFactor");
const juce::Identifier semitoneTransposeProperty ("SemitoneTranspose"); // the tree's own spelling
const juce::Identifier leftPackProperty ("LeftSliderPackData");
const juce::Identifier rightPackProperty ("RightSliderPackData");
const juce::Identifier crossfadeProperty ("CrossfadeValue");

constexpr double packStep = 0.1;

/** Keeps the int conversions defined; the transpose wraps to a byte anyway. */
constexpr float intLimit = 1.0e6f;

// Called from the constructor's initialiser list, where a null controller must yield a null
// updater instead of a crash.
PooledUIUpdater* updaterOf (MainController* mc)
{
    return mc != nullptr ? mc->getGlobalUIUpdater() : nullptr;
}
} // namespace

BaseHarmonicFilter::BaseHarmonicFilter (MainController* mc)
    : leftPack (updaterOf (mc)),
      rightPack (updaterOf (mc)),
      mixPack (updaterOf (mc))
{
    for (auto* p : { &leftPack, &rightPack, &mixPack })
    {
        p->setRange (minGainDb, maxGainDb, packStep);

        // New bands start flat, so a fresh filter changes nothing until its gains are drawn.
        p->setDefaultValue (0.0);
    }

    // Follows the loop so that sliders added by this call take the flat default. Index 0 means one
    // band, which the attribute reports as 1.
    setNumFilterBands (0);
}

BaseHarmonicFilter::~BaseHarmonicFilter() = default;

SliderPackData* BaseHarmonicFilter::getSliderPackData (int index)
{
    switch (index)
    {
        case LeftPack: return &leftPack;
        case RightPack: return &rightPack;
        case MixPack: return &mixPack;
        default: return nullptr;
    }
}

const SliderPackData* BaseHarmonicFilter::getSliderPackData (int index) const
{
    // The cast is harmless: the other overload only picks an address, and the result becomes const
    // again on return.
    return const_cast<BaseHarmonicFilter*> (this)->getSliderPackData (index);
}

// Takes a zero-based choice, not a number of bands: index 3 gives 8 bands. Any index outside 0 to
// 4 gives none, but is stored all the same, so it reads back as it was set. All three packs are
// resized together to keep their sliders matched band for band.
void BaseHarmonicFilter::setNumFilterBands (int index)
{
    constexpr int counts[] = { 1, 2, 4, 8, 16 };
    const int count = juce::isPositiveAndBelow (index, 5) ? counts[index] : 0;

    filterBandIndex = index;
    numFilterBands = count;

    for (auto* p : { &leftPack, &rightPack, &mixPack })
        p->setNumSliders (count);
}

void BaseHarmonicFilter::setCrossfadeValue (double c)
{
    const float v = EffectAttributes::limit ((float) c, 0.0f, 1.0f, crossfadeValue.load());
    crossfadeValue = v;

    const int n = leftPack.getNumSliders();

    for (int i = 0; i < n; ++i)
    {
        // At a crossfade of 0.25, a left gain of -8 dB and a right gain of 4 dB show as -6 + 1 =
        // -5 dB.
        const float mix = (1.0f - v) * leftPack.getValue (i) + v * rightPack.getValue (i);

        // Only changes are posted, so the display costs nothing while the blend holds still.
        if (mix != mixPack.getValue (i))
            mixPack.setValue (i, mix, juce::sendNotification, false);
    }
}

float BaseHarmonicFilter::getHarmonicAttribute (int index) const noexcept
{
    switch (index)
    {
        // Undoes the subtraction in setHarmonicAttribute: index 3, for 8 bands, reads as 4, and
        // index -1, for no bands, as 0.
        case NumFilterBands: return (float) (filterBandIndex.load() + 1);
        case QFactor: return q.load();
        case Crossfade: return crossfadeValue.load();
        case SemiToneTranspose: return (float) semitoneTranspose.load();
        default: return 1.0f;
    }
}

juce::Range<float> BaseHarmonicFilter::getHarmonicAttributeRange (int index) noexcept
{
    switch (index)
    {
        case NumFilterBands: return { 0.0f, 5.0f }; // 1..5 select 1, 2, 4, 8 or 16 bands
        case QFactor: return { minQ, maxQ };
        case Crossfade: return { 0.0f, 1.0f };
        case SemiToneTranspose: return { -24.0f, 24.0f };
        default: return { std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max() };
    }
}

void BaseHarmonicFilter::setHarmonicAttribute (int index, float newValue)
{
    // NaN would pass through jlimit unchanged, reaching the int casts below or being stored as the
    // Q.
    if (newValue != newValue)
        return;

    switch (index)
    {
        // Truncates before subtracting: 3.9 becomes 3, then index 2, which selects 4 bands.
        case NumFilterBands: setNumFilterBands ((int) juce::jlimit (-intLimit, intLimit, newValue) - 1); break;
        case QFactor: q = juce::jlimit (minQ, maxQ, newValue); break;
        case Crossfade: setCrossfadeValue (newValue); break;
        case SemiToneTranspose: semitoneTranspose = (int) juce::jlimit (-intLimit, intLimit, newValue); break;
        default: break;
    }
}

//==============================================================================
void BaseHarmonicFilter::startBank (HarmonicBandBank& bank, const TovelEvent& noteOn, bool isSpareBank) noexcept
{
    // A spare bank keeps the band count and Q it already has; only its frequency is set for the
    // new note.
    if (! isSpareBank)
    {
        if (bank.getNumBands() != getNumBankBands())
            bank.setNumBands (getNumBankBands());

        bank.setQ (q.load (std::memory_order_relaxed));
    }

    // The transpose goes into a copy, so the caller's event stays as it was.
    TovelEvent e (noteOn);

    // The byte wraps: a transpose of 120 on an event transposed by 10 is -126 semitones.
    e.setTransposeAmount ((int8_t) (e.getTransposeAmount() + semitoneTranspose.load (std::memory_order_relaxed)));

    bank.clear();
    bank.setFrequency (e.getFrequency());
}

void BaseHarmonicFilter::renderBank (HarmonicBandBank& bank, juce::AudioSampleBuffer& buffer, int startSample, int numSamples, float c, bool isSpareBank) noexcept
{
    if (buffer.getNumChannels() < 2)
        return;

    // The band setting can change while a note sounds, so the count checked in startBank is
    // checked again for each block.
    if (! isSpareBank && bank.getNumBands() != getNumBankBands())
        bank.setNumBands (getNumBankBands());

    // A spare bank may have fewer active bands than the current setting; the smaller count keeps
    // getBand within them.
    const int n = juce::jmin (numFilterBands.load (std::memory_order_relaxed), bank.getNumActiveBands());

    for (int i = 0; i < n; ++i)
    {
        // c runs from the left pack at 0 to the right pack at 1: at 0.5, gains of -6 and 2 dB give
        // -2 dB. The limit applies to the blended result.
        const float gain = juce::jlimit (minGainDb, maxGainDb, (1.0f - c) * leftPack.getValue (i) + c * rightPack.getValue (i));
        auto& band = bank.getBand (i);
        // Rewritten on every block, so the flag falls back to false once the blend equals the
        // band's gain, and setGain is then skipped.
        band.changed = gain != band.gainDb;

        if (band.changed)
            bank.setGain (i, gain);
    }

    bank.process (buffer, startSample, numSamples);
}

// Gives one crossfade value, read at startSample. An active first chain replaces the stored value
// rather than scaling it, and the stored value itself is not changed.
float BaseHarmonicFilter::getCrossfadeAt (const EffectProcessor& fx, int startSample) const noexcept
{
    const auto& chains = fx.getModulationChains();

    if (chains.size() > 0)
    {
        const auto& entry = chains[0];

        if (auto* chain = entry.getChain(); chain != nullptr && chain->shouldBeProcessed())
            return EffectAttributes::modulationValueAt (entry, startSample);
    }

    return crossfadeValue.load (std::memory_order_relaxed);
}

//==============================================================================
void BaseHarmonicFilter::exportHarmonicState (juce::ValueTree& v) const
{
    // Saves the attribute's selection, not the number of bands: 8 bands are stored as 4.
    v.setProperty (numFilterBandsProperty, (double) getHarmonicAttribute (NumFilterBands), nullptr);
    v.setProperty (qFactorProperty, (double) getHarmonicAttribute (QFactor), nullptr);
    v.setProperty (semitoneTransposeProperty, (double) getHarmonicAttribute (SemiToneTranspose), nullptr);
    v.setProperty (leftPackProperty, leftPack.toBase64(), nullptr);
    v.setProperty (rightPackProperty, rightPack.toBase64(), nullptr);
    v.setProperty (crossfadeProperty, (double) getHarmonicAttribute (Crossfade), nullptr);
}

void BaseHarmonicFilter::restoreHarmonicState (Processor& p, const juce::ValueTree& v)
{
    // The fallback of 0 stands for no bands in setHarmonicAttribute, unlike the single band a new
    // filter starts with.
    p.restoreAttribute (v, numFilterBandsProperty, NumFilterBands, 0.0);
    p.restoreAttribute (v, qFactorProperty, QFactor, 0.0);
    p.restoreAttribute (v, semitoneTransposeProperty, SemiToneTranspose, 0.0);

    // An empty text keeps the current values (fromBase64 ignores it).
    leftPack.fromBase64 (v.getProperty (leftPackProperty).toString());
    rightPack.fromBase64 (v.getProperty (rightPackProperty).toString());

    // Comes last because setCrossfadeValue computes the mix pack from both gain packs, which must
    // hold their restored values by then.
    p.restoreAttribute (v, crossfadeProperty, Crossfade, 0.0);
}

} // namespace tovel
