#include "PluginFactory.h"

#include "FrontendProcessor.h"

namespace tovel
{

juce::AudioProcessor* createVelmoraProcessor()
{
    // The embedded instrument arrives with the start-up sequence; until then an empty one.
    juce::MemoryInputStream images (nullptr, 0, false), audio (nullptr, 0, false), sampleMaps (nullptr, 0, false), midi (nullptr, 0, false);
    return new FrontendProcessor (juce::ValueTree ("Processor"), &images, &audio, &sampleMaps, &midi, juce::ValueTree ("ExternalFiles"));
}

} // namespace tovel
