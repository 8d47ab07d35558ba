#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** An effect whose response a filter display can draw. */
class FilterEffect
{
public:
    virtual ~FilterEffect() = default;

    /** Coefficients that approximate the response the effect applies now.
        [message thread] no allocation. */
    virtual juce::IIRCoefficients getCurrentCoefficients() const = 0;
};

} // namespace tovel
