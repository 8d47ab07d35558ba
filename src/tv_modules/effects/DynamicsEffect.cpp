/*
 * Runs a stereo pair in place through a gate, a compressor and a limiter, in that order, with a
 * separate switch for each stage. A changed threshold, ratio or time is limited, stored in an
 * atomic and flagged through settingsChanged; the next applyEffect then copies the whole set into
 * the processors before it renders. Makeup gains are worked out when a value they depend on
 * changes, so rendering only multiplies by a ready factor. Switching the limiter sets a pending
 * flag that turns one block into a crossfade. The saved state leaves out the three reduction
 * meters.
 */
#include "DynamicsEffect.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr float timeFloorMs = 0.01f;
constexpr float limiterAttackFloorMs = 0.02f;
// Wider than the -100 to 0 dB of getAttributeRange, so values outside that range are kept, yet an
// infinite threshold still ends up finite.
constexpr float thresholdLimitDb = 1000.0f;

/** A time as the processors keep it: at least the floor (values that are not numbers too), and
    finite, so the state never holds an infinite time. */
float limitTime (float ms, float floorMs) noexcept
{
    // A value that is not a number fails the comparison and so takes the floor; with a floor of
    // 0.01, 0 ms becomes 0.01 ms and infinity becomes maxTimeMs.
    return ms >= floorMs ? juce::jmin (ms, DynamicsEffect::maxTimeMs) : floorMs;
}

float makeupGainFor (double decibels) noexcept
{
    // Decibels to a linear factor: 20 dB gives 10, and -100 dB or less gives exact silence. The
    // cap matters because thresholds go down to -1000 dB, and 1000 dB would be a factor of 10^50,
    // which a float cannot hold.
    return decibels <= -100.0 ? 0.0f : (float) std::pow (10.0, juce::jmin (decibels, DynamicsEffect::maxMakeupDecibels) / 20.0);
}
} // namespace

// The 15 attributes that are saved, in the order they are written and restored. The makeup
// switches come last, when the thresholds and the ratio they depend on are already in place.
const std::array<int, 15> DynamicsEffect::stateOrder { GateEnabled, GateThreshold, GateAttack, GateRelease, CompressorEnabled, CompressorThreshold, CompressorRatio, CompressorAttack, CompressorRelease, LimiterEnabled, LimiterThreshold, LimiterAttack, LimiterRelease, CompressorMakeup, LimiterMakeup };

DynamicsEffect::DynamicsEffect (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    for (const auto* name : { "GateEnabled", "GateThreshold", "GateAttack", "GateRelease", "GateReduction", "CompressorEnabled", "CompressorThreshold", "CompressorRatio", "CompressorAttack", "CompressorRelease", "CompressorReduction", "CompressorMakeup", "LimiterEnabled", "LimiterThreshold", "LimiterAttack", "LimiterRelease", "LimiterReduction", "LimiterMakeup" })
        addParameterName (name);

    // The slots of the switches and meters stay 0 and are not read: those values live in atomics
    // of their own.
    for (auto& s : settings)
        s.store (0.0f);

    // The processors' own starting settings.
    settings[GateThreshold] = (float) gate.getThresh();
    settings[GateAttack] = (float) gate.getAttack();
    settings[GateRelease] = (float) gate.getRelease();
    settings[CompressorThreshold] = (float) compressor.getThresh();
    // The compressor holds the reciprocal of the ratio shown to the user: 0.25 there is 4 here.
    // applySettings converts it back.
    settings[CompressorRatio] = (float) (1.0 / compressor.getRatio());
    settings[CompressorAttack] = (float) compressor.getAttack();
    settings[CompressorRelease] = (float) compressor.getRelease();
    settings[LimiterThreshold] = (float) limiter.getThresh();
    settings[LimiterAttack] = (float) limiter.getAttack();
    settings[LimiterRelease] = (float) limiter.getRelease();
}

//==============================================================================
bool DynamicsEffect::isSwitch (int index) const noexcept
{
    // These indices are stored as flags, not in settings. An index listed here also needs its case
    // in getAttribute and setInternalAttribute, or its writes are dropped and its reads come from
    // the unused slot.
    return index == GateEnabled || index == CompressorEnabled || index == CompressorMakeup || index == LimiterEnabled || index == LimiterMakeup;
}

float DynamicsEffect::getAttribute (int index) const
{
    const auto onOff = [] (const std::atomic<bool>& flag) { return flag.load() ? 1.0f : 0.0f; };

    switch (index)
    {
        case GateEnabled: return onOff (gateOn);
        case CompressorEnabled: return onOff (compressorOn);
        case CompressorMakeup: return onOff (compressorMakeupOn);
        case LimiterEnabled: return onOff (limiterOn);
        case LimiterMakeup: return onOff (limiterMakeupOn);
        case GateReduction: return gateReduction.load();
        case CompressorReduction: return compressorReduction.load();
        case LimiterReduction: return limiterReduction.load();
        // Thresholds, times and the ratio come from settings; an index outside the attributes
        // reads 0.
        default: return juce::isPositiveAndBelow (index, (int) numAttributes) ? settings[(size_t) index].load() : 0.0f;
    }
}

float DynamicsEffect::getDefaultValue (int index) const
{
    switch (index)
    {
        case GateThreshold: return -100.0f;
        case CompressorRatio: return 1.0f;
        case GateAttack:
        case CompressorAttack:
        case LimiterAttack: return 10.0f;
        case GateRelease:
        case CompressorRelease:
        case LimiterRelease: return 40.0f;
        default: return 0.0f;
    }
}

juce::Range<float> DynamicsEffect::getAttributeRange (int index) const
{
    // These limits are narrower than what the setter accepts for thresholds. A time of 0 lies
    // within the range but is stored as the floor, 0.01 ms or 0.02 ms for the limiter attack.
    switch (index)
    {
        case GateThreshold:
        case CompressorThreshold:
        case LimiterThreshold: return { -100.0f, 0.0f };
        case GateAttack:
        case GateRelease:
        case CompressorAttack:
        case CompressorRelease:
        case LimiterAttack:
        case LimiterRelease: return { 0.0f, 1000.0f };
        case CompressorRatio: return { 1.0f, 32.0f };
        // The reductions are meters: setting them changes nothing.
        case GateReduction:
        case CompressorReduction:
        case LimiterReduction: return { -100.0f, 0.0f };
        default: return { 0.0f, 1.0f }; // the switches
    }
}

void DynamicsEffect::setInternalAttribute (int index, float newValue)
{
    // Switches return early without raising settingsChanged, since applySettings passes none of
    // them to the processors.
    if (isSwitch (index))
    {
        // Exactly 0.5 is off, and so is a value that is not a number.
        const bool on = newValue > 0.5f;

        switch (index)
        {
            case GateEnabled: gateOn = on; break;
            case CompressorEnabled: compressorOn = on; break;
            case CompressorMakeup:
                compressorMakeupOn = on;
                refreshCompressorMakeup();
                break;
            case LimiterMakeup:
                limiterMakeupOn = on;
                refreshLimiterMakeup();
                break;
            case LimiterEnabled:
            {
                // A second change back before the audio thread took the first cancels it.
                const bool wasOn = limiterOn.exchange (on);
                limiterSwitchPending = on != wasOn;
                break;
            }
            default: break;
        }

        return;
    }

    switch (index)
    {
        case GateThreshold:
        case CompressorThreshold:
        case LimiterThreshold:
            // The old threshold stays in force, as jlimit could not bring such a value into range.
            if (newValue != newValue)
                return;

            settings[(size_t) index] = juce::jlimit (-thresholdLimitDb, thresholdLimitDb, newValue);
            break;
        case CompressorRatio:
            // 1 / 0 would reach the compressor's slope: a missing or zero ratio is no compression.
            settings[(size_t) index] = newValue >= 1.0f ? juce::jmin (newValue, maxCompressorRatio) : 1.0f;
            break;
        case LimiterAttack:
            settings[(size_t) index] = limitTime (newValue, limiterAttackFloorMs);
            break;
        case GateAttack:
        case GateRelease:
        case CompressorAttack:
        case CompressorRelease:
        case LimiterRelease:
            settings[(size_t) index] = limitTime (newValue, timeFloorMs);
            break;
        default:
            return;
    }

    if (index == CompressorThreshold || index == CompressorRatio)
        refreshCompressorMakeup();
    else if (index == LimiterThreshold)
        refreshLimiterMakeup();

    // Raised after the store, so an audio thread that sees the flag also reads the new value.
    settingsChanged = true;
}

void DynamicsEffect::refreshCompressorMakeup() noexcept
{
    const double ratio = settings[CompressorRatio].load();
    const double threshold = settings[CompressorThreshold].load();
    // With a threshold of -20 dB and a ratio of 4, (1 - 1/4) x 20 gives 15 dB, a factor of about
    // 5.6. A ratio of 1 gives 0 dB and a factor of 1.
    compressorMakeupGain = compressorMakeupOn.load() ? makeupGainFor (-(1.0 - 1.0 / ratio) * threshold) : 1.0f;
}

void DynamicsEffect::refreshLimiterMakeup() noexcept
{
    // Makes up the full distance to 0 dB: a threshold of -6 dB gives a factor of about 2.
    limiterMakeupGain = limiterMakeupOn.load() ? makeupGainFor (-(double) settings[LimiterThreshold].load()) : 1.0f;
}

//==============================================================================
void DynamicsEffect::applySettings() noexcept
{
    const auto s = [this] (int index) { return (double) settings[(size_t) index].load(); };

    gate.setThresh (s (GateThreshold));
    gate.setAttack (s (GateAttack));
    gate.setRelease (s (GateRelease));

    compressor.setThresh (s (CompressorThreshold));
    compressor.setRatio (1.0 / s (CompressorRatio));
    compressor.setAttack (s (CompressorAttack));
    compressor.setRelease (s (CompressorRelease));

    limiter.setThresh (s (LimiterThreshold));
    limiter.setAttack (s (LimiterAttack));
    limiter.setRelease (s (LimiterRelease));
}

void DynamicsEffect::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    gate.setSampleRate (newSampleRate);
    compressor.setSampleRate (newSampleRate);
    limiter.setSampleRate (newSampleRate);

    // Cleared before the settings are read: a write that arrives in between raises the flag again
    // and is applied by the next block.
    settingsChanged = false;
    applySettings();

    gate.initRuntime();
    compressor.initRuntime();
    limiter.initRuntime();
}

// Works with any processor that has process (double&, double&) and getGr(). The meter continues
// from the value the previous call stored and is published once at the end, not per sample.
template <class DynamicsProcessor>
void DynamicsEffect::processPairs (DynamicsProcessor& p, float* left, float* right, int numSamples, std::atomic<float>& meter) noexcept
{
    float m = meter.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        double l = left[i], r = right[i];
        p.process (l, r);
        left[i] = (float) l;
        right[i] = (float) r;

        // Rises at once, falls slowly.
        const float g = (float) p.getGr();
        m = m < g ? g : m * meterDecay;
    }

    meter.store (m);
}

// Limits in place and adds the makeup, so in a crossfade the makeup fades together with the
// limited signal.
void DynamicsEffect::limiterPass (float* left, float* right, int numSamples) noexcept
{
    processPairs (limiter, left, right, numSamples, limiterReduction);

    if (limiterMakeupOn.load())
    {
        const float g = limiterMakeupGain.load();
        juce::FloatVectorOperations::multiply (left, g, numSamples);
        juce::FloatVectorOperations::multiply (right, g, numSamples);
    }
}

void DynamicsEffect::limiterCrossfade (float* left, float* right, int numSamples, bool limiterNowOn) noexcept
{
    // The unlimited signal fades out while the limited one fades in (or the other way round
    // when the limiter goes off), over the whole block.
    const float a = limiterNowOn ? 1.0f : 0.0f;
    // The caller guarantees numSamples above 0. Switching on over 512 samples, the dry gain starts
    // at 1 and falls by 1/512 per sample; at sample 256 both gains are 0.5, and they add up to 1
    // throughout.
    const float step = (1.0f - 2.0f * a) / (float) numSamples;
    // Fixed arrays avoid allocation on the audio thread; longer blocks are handled in pieces.
    std::array<float, crossfadePieceLength> dryLeft, dryRight;

    for (int offset = 0; offset < numSamples; offset += crossfadePieceLength)
    {
        const int n = juce::jmin (crossfadePieceLength, numSamples - offset);
        float* l = left + offset;
        float* r = right + offset;

        for (int i = 0; i < n; ++i)
        {
            // Counting from the start of the block, not of the piece, keeps the ramp continuous
            // across pieces. The dry copy must be taken before limiterPass overwrites the samples.
            const float dryGain = a + (float) (offset + i) * step;
            dryLeft[(size_t) i] = l[i] * dryGain;
            dryRight[(size_t) i] = r[i] * dryGain;
        }

        limiterPass (l, r, n);

        for (int i = 0; i < n; ++i)
        {
            const float limitedGain = (1.0f - a) - (float) (offset + i) * step;
            l[i] = l[i] * limitedGain + dryLeft[(size_t) i];
            r[i] = r[i] * limitedGain + dryRight[(size_t) i];
        }
    }
}

void DynamicsEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 2 || numSamples <= 0)
        return;

    // The flag is cleared before the values are copied, so a change made during the copy is picked
    // up by the next block.
    if (settingsChanged.exchange (false))
        applySettings();

    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getWritePointer (1, startSample);

    if (gateOn.load())
        processPairs (gate, left, right, numSamples, gateReduction);

    if (compressorOn.load())
    {
        processPairs (compressor, left, right, numSamples, compressorReduction);

        if (compressorMakeupOn.load())
        {
            const float g = compressorMakeupGain.load();
            juce::FloatVectorOperations::multiply (left, g, numSamples);
            juce::FloatVectorOperations::multiply (right, g, numSamples);
        }
    }

    // Taken before the state, so a switch that arrives during this block waits for the next.
    const bool switching = limiterSwitchPending.exchange (false);
    const bool limiting = limiterOn.load();

    // When the limiter has just gone off, it still runs for this one block so that its signal can
    // fade out.
    if (switching)
        limiterCrossfade (left, right, numSamples, limiting);
    else if (limiting)
        limiterPass (left, right, numSamples);
}

//==============================================================================
juce::ValueTree DynamicsEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    for (const int index : stateOrder)
        v.setProperty (getParameterId (index), (double) getAttribute (index), nullptr);

    return v;
}

void DynamicsEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    for (const int index : stateOrder)
    {
        // A missing ratio falls back to 1, no compression; other missing properties count as 0,
        // not as their getDefaultValue.
        const double fallback = index == CompressorRatio ? (double) getDefaultValue (index) : 0.0;
        restoreAttribute (v, getParameterId (index), index, fallback);
    }
}

} // namespace tovel
