#pragma once

#include "core/modulation/ModChainSlotList.h"
#include "core/modulation/ModulatorChain.h"
#include "core/modulation/TimeModulation.h"

namespace tovel
{

/** The internal chains of a monophonic modulator (depth, speed): one voice, computed once per
    block of control-rate values. [audio thread] No allocation. */
namespace InternalChainValues
{
/** The chain's value at a control-rate index: its buffer when it has one, else its constant. */
inline float valueAt (const BufferedModulatorChain& entry, int index) noexcept
{
    if (const float* v = entry.getCurrentValues())
        return v[index];

    return entry.getConstantValue();
}

/** Computes every chain for the control-rate values startIndex .. startIndex + numValues; a
    chain with nothing to process gives a constant 1. */
inline void calculate (ModChainSlotList& chains, int startIndex, int numValues) noexcept
{
    const int startSample = startIndex * TimeModulation::controlRateDivider;
    const int numSamples = numValues * TimeModulation::controlRateDivider;

    for (auto& entry : chains)
    {
        auto* chain = entry.getChain();

        if (chain != nullptr && chain->shouldBeProcessed())
        {
            entry.calculateMonophonicValues (startSample, numSamples);
            entry.calculateVoiceValues (0, startSample, numSamples);
        }
        else
        {
            entry.setCurrentValues (nullptr);
            entry.setConstantValue (1.0f);
        }
    }
}

/** Scales the modulator's depth by the intensity chain: a value m gives v m + 1 - m. */
inline void applyIntensity (const BufferedModulatorChain& intensity, float* values, int startIndex, int numValues) noexcept
{
    for (int i = startIndex; i < startIndex + numValues; ++i)
    {
        const float m = valueAt (intensity, i);
        values[i] = values[i] * m + (1.0f - m);
    }
}
} // namespace InternalChainValues

} // namespace tovel
