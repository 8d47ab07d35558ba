#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "core/effects/MonophonicEffectProcessor.h"
#include "core/effects/VoiceEffectProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmora::test
{

// Rendering of effects in tests as their chains render them, with reproducible noise.

/** Different noise on every channel, the same for every call with the same seed. */
inline juce::AudioSampleBuffer makeNoise (int numChannels, int numSamples, int seed = 1)
{
    juce::Random r (seed);
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, r.nextFloat() * 2.0f - 1.0f);

    return b;
}

/** One block through an effect as its chain renders it: master effects compute their
    modulation and then process the routed pair; voice effects process voice 0 and then the
    summed output; monophonic effects process the summed output. */
inline void renderBlock (tovel::EffectProcessor& fx, juce::AudioSampleBuffer& b)
{
    const int n = b.getNumSamples();

    if (auto* master = dynamic_cast<tovel::MasterEffectProcessor*> (&fx))
    {
        master->renderNextBlock (b, 0, n);
        master->renderWholeBuffer (b);
    }
    else if (auto* voice = dynamic_cast<tovel::VoiceEffectProcessor*> (&fx))
    {
        voice->preVoiceRendering (0, n);
        voice->renderVoice (0, b, 0, n);
        voice->renderNextBlock (b, 0, n);
    }
    else if (auto* mono = dynamic_cast<tovel::MonophonicEffectProcessor*> (&fx))
    {
        mono->renderNextBlock (b, 0, n);
    }
}

/** Renders the whole buffer in blocks of blockSize. */
inline void renderInBlocks (tovel::EffectProcessor& fx, juce::AudioSampleBuffer& b, int blockSize)
{
    for (int start = 0; start < b.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, b.getNumSamples() - start);
        float* channels[16] {};

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            channels[ch] = b.getWritePointer (ch, start);

        juce::AudioSampleBuffer view (channels, b.getNumChannels(), n);
        renderBlock (fx, view);
    }
}

} // namespace velmora::test
