#include "core/effects/EffectProcessor.h"

#include <cstdint>

#if JUCE_USE_SSE_INTRINSICS
#include <emmintrin.h>
#endif

namespace tovel
{

namespace SilenceThresholds
{
constexpr float sampleMagnitude = 0.001f;
constexpr float groupEnergy = 0.0001f;
} // namespace SilenceThresholds

EffectProcessor::EffectProcessor (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
}

EffectProcessor::~EffectProcessor()
{
    modChains.clear();
}

void EffectProcessor::handleEvent (TovelEvent& e)
{
    forEachModulationEntry ([&e] (BufferedModulatorChain& entry) { entry.handleEvent (e); });
}

void EffectProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);

    forEachModulationEntry ([newSampleRate, samplesPerBlock] (BufferedModulatorChain& entry) {
        entry.prepareToPlay (newSampleRate, samplesPerBlock);
    });
}

//==============================================================================
void EffectProcessor::completeModulationChainSetup()
{
    jassert (! modulationSetupComplete); // the setup completes once, at the end of the constructor

    if (! modChains.isFinalised())
        modChains.finalise();

    forEachModulationEntry ([this] (BufferedModulatorChain& entry) {
        if (auto* chain = entry.getChain())
            chain->setParentProcessor (this);
    });

    modulationSetupComplete = true;
}

void EffectProcessor::calculateModulationValues (int startSample, int numSamples) noexcept
{
    forEachModulationEntry ([startSample, numSamples] (BufferedModulatorChain& entry) {
        auto* chain = entry.getChain();

        if (chain != nullptr && chain->shouldBeProcessed())
        {
            entry.calculateMonophonicValues (startSample, numSamples);
            entry.calculateVoiceValues (0, startSample, numSamples);

            if (entry.shouldExpandToAudioRate())
                entry.expandVoiceValuesToAudioRate (0, startSample, numSamples);
        }
        else
        {
            // No buffer this block: consumers use the neutral value of the chain's mode.
            entry.setCurrentValues (nullptr);
            entry.setConstantValue (Modulation::getNeutralValue (chain != nullptr ? chain->getMode() : Modulation::GainMode));
        }
    });
}

//==============================================================================
bool EffectProcessor::isSilent (const juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept
{
    if (numSamples <= 0 || b.getNumChannels() == 0)
        return true;

    const float* l = b.getReadPointer (0, startSample);
    const float* r = b.getNumChannels() > 1 ? b.getReadPointer (1, startSample) : l;

    const auto louderThanSilence = [l, r] (int i) {
        return std::abs (l[i]) > SilenceThresholds::sampleMagnitude || std::abs (r[i]) > SilenceThresholds::sampleMagnitude;
    };

    // Groups of four start on the first 16-byte boundary of the left channel, where a vectorised
    // loop would start; the samples before it are tested one by one.
    const auto floatsPastBoundary = (int) ((reinterpret_cast<std::uintptr_t> (l) & 15u) / sizeof (float));
    const int numHeadSamples = juce::jmin (numSamples, floatsPastBoundary == 0 ? 0 : 4 - floatsPastBoundary);

    int i = 0;

    for (; i < numHeadSamples; ++i)
        if (louderThanSilence (i))
            return false;

    const auto groupIsLoud = [l, r] (int start) {
        float sum = 0.0f;

        for (int j = start; j < start + 4; ++j)
            sum += juce::jmax (l[j] * l[j], r[j] * r[j]);

        return sum > SilenceThresholds::groupEnergy;
    };

#if JUCE_USE_SSE_INTRINSICS
    // Four groups at a time: where no square reaches a quarter of the group energy (with room
    // for the rounding of the sum) and none is NaN, no group of them can be loud. Otherwise the
    // groups are summed one by one, as below: the answer is the same, silence is only found
    // faster. The sums' chain of adds was what a silent block cost.
    constexpr float quietSquare = SilenceThresholds::groupEnergy * 0.25f * 0.999f;
    const __m128 limit = _mm_set1_ps (quietSquare);

    for (; i + 16 <= numSamples; i += 16)
    {
        __m128 over = _mm_setzero_ps();

        for (int j = i; j < i + 16; j += 4)
        {
            const __m128 a = _mm_loadu_ps (l + j), b = _mm_loadu_ps (r + j);
            const __m128 aa = _mm_mul_ps (a, a), bb = _mm_mul_ps (b, b);

            // Not (square < limit) is true for a loud square and for NaN.
            over = _mm_or_ps (over, _mm_or_ps (_mm_cmpnlt_ps (aa, limit), _mm_cmpnlt_ps (bb, limit)));
        }

        if (_mm_movemask_ps (over) == 0)
            continue;

        for (int g = i; g < i + 16; g += 4)
            if (groupIsLoud (g))
                return false;
    }
#endif

    for (; i + 4 <= numSamples; i += 4)
        if (groupIsLoud (i))
            return false;

    // A tail shorter than a group is still part of the stretch: a click there is not silence.
    for (; i < numSamples; ++i)
        if (louderThanSilence (i))
            return false;

    return true;
}

} // namespace tovel
