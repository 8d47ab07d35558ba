#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovel
{

/** The plug-in factory: builds one complete processor from the data compiled into the library.
    [the host's loading thread, under the message-manager lock] */
juce::AudioProcessor* createVelmoraProcessor();

} // namespace tovel
