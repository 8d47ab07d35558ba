#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the global static time-variant modulator is built: it reports its type and gives the value that changes nothing.
/** A voice start modulator that connects to a global TimeVariantModulator (eg. LFO). */
struct GlobalStaticTimeVariantModulator : public ModulePlaceholder<VoiceStartModulator>
{
    GlobalStaticTimeVariantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator", "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO)." }, mc, id, numVoices, m) {}
};

} // namespace tovel
