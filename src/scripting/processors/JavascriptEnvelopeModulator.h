#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the script envelope is built: it reports its type and holds each voice unchanged until its note-off.
/** Creates a scriptable polyphonic modulation signal. */
struct JavascriptEnvelopeModulator : public CompilableScript, public ModulePlaceholder<EnvelopeModulator>
{
    JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "ScriptEnvelopeModulator", "Script Envelope Modulator", "Creates a scriptable polyphonic modulation signal." }, mc, id, numVoices, m) {}
};

} // namespace tovel
