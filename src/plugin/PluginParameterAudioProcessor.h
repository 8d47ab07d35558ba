#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovel
{

/** The host-facing processor base: a toolkit audio processor that knows the product name and
    owns the host parameters made from script controls. */
class PluginParameterAudioProcessor : public juce::AudioProcessor
{
public:
    PluginParameterAudioProcessor (const juce::String& productName, const BusesProperties& buses)
        : juce::AudioProcessor (buses), name (productName)
    {
    }

    const juce::String getName() const override { return name; }

private:
    juce::String name;

    JUCE_DECLARE_NON_COPYABLE (PluginParameterAudioProcessor)
};

} // namespace tovel
