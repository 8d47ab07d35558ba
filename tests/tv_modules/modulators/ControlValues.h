#pragma once

#include "core/modulation/TimeVariantModulator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace velmora::test
{

/** numValues control-rate values of a monophonic modulator, computed in blocks of 64 values. */
inline std::vector<float> controlValues (tovel::TimeVariantModulator& m, int numValues)
{
    std::array<float, 64> scratch {};
    std::vector<float> result;

    while ((int) result.size() < numValues)
    {
        const int n = juce::jmin ((int) scratch.size(), numValues - (int) result.size());
        m.setScratchBuffer (scratch.data(), n);
        m.calculateBlock (0, n);
        result.insert (result.end(), scratch.begin(), scratch.begin() + n);
    }

    return result;
}

/** True when every value is finite and within lo..hi. */
inline bool allWithin (const std::vector<float>& v, float lo, float hi)
{
    return std::all_of (v.begin(), v.end(), [=] (float x) { return std::isfinite (x) && x >= lo && x <= hi; });
}

} // namespace velmora::test
