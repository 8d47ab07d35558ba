// The plug-in's one way in: the toolkit's format wrapper calls createPluginFilter().

#include "plugin/PluginFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return tovel::createVelmoraProcessor();
}
