#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the MPE modulator is built: it reports its type and holds each voice unchanged until its note-off.
/** A modulator that uses MPE messages to create a polyphonic modulation signal. */
struct MPEModulator : public ModulePlaceholder<EnvelopeModulator>
{
    MPEModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "MPEModulator", "MPE Modulator", "A modulator that uses MPE messages to create a polyphonic modulation signal." }, mc, id, numVoices, m) {}
};

} // namespace tovel
