#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the MIDI CC attack envelope is built: it reports its type and holds each voice unchanged until its note-off.
/** The MIDI CC attack envelope, kept for the presets that use it. */
struct CCEnvelope : public ModulePlaceholder<EnvelopeModulator>
{
    CCEnvelope (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "CCEnvelope", "Midi CC Attack Envelope", "deprecated" }, mc, id, numVoices, m) {}
};

} // namespace tovel
