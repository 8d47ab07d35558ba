#pragma once

#include "tv_modules/dsp/MultiChannelFilter.h"

namespace velmora::test
{

/** Renders the whole buffer through the filter in pieces of 64 samples (as the effects do),
    without modulation. */
template <class SubType>
void renderFilterInBlocks (tovel::MultiChannelFilter<SubType>& f, juce::AudioSampleBuffer& b)
{
    for (int start = 0; start < b.getNumSamples(); start += 64)
    {
        tovel::FilterRenderData d (b);
        d.startSample = start;
        d.numSamples = juce::jmin (64, b.getNumSamples() - start);
        f.render (d);
    }
}

} // namespace velmora::test
