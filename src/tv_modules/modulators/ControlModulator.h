#pragma once

#include "core/factories/ModulePlaceholder.h"

namespace tovel
{

// Placeholder until the MIDI controller modulator is built: it reports its type and modulates nothing.
/** Creates a modulation signal from MIDI-CC messages. */
struct ControlModulator : public ModulePlaceholder<TimeVariantModulator>
{
    ControlModulator (MainController* mc, const juce::String& id, Modulation::Mode m) : Modulation (m), ModulePlaceholder ({ "MidiController", "Midi Controller", "Creates a modulation signal from MIDI-CC messages." }, mc, id, m) {}
};

} // namespace tovel
