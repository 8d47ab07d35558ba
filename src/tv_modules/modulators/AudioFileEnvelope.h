#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the audio-file envelope is built: it reports its type and modulates nothing.
/** The audio-file envelope, kept for the presets that use it. */
struct AudioFileEnvelope : public ModulePlaceholder<TimeVariantModulator>
{
    AudioFileEnvelope (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "AudioFileEnvelope", "Audio File Envelope", "deprecated" }, mc, id, m) {}
};

} // namespace tovel
