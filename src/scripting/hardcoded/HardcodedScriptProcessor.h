#pragma once

#include "core/factories/ModulePlaceholder.h"
#include "core/midi/MidiProcessor.h"

namespace tovel
{

class ModulatorSynth;

/** The base of the MIDI processors whose callbacks are compiled functions instead of script text
    (legato, controller swapper, release trigger, arpeggiator and the others).

    For now this holds only the constructor the MIDI registry calls; the scripting layer adds the
    content with its controls and the callbacks.
*/
class HardcodedScriptProcessor : public MidiProcessor
{
public:
    /** [message or loading thread] ownerSynth (may be null) is the sound generator the
        processor belongs to; the registry also hands it over with setOwnerSynth. May allocate. */
    HardcodedScriptProcessor (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : MidiProcessor (mc, id)
    {
        juce::ignoreUnused (ownerSynth);
    }
};

/** The base of the hard-coded processors that are not built yet. */
using HardcodedScriptPlaceholder = ModulePlaceholder<HardcodedScriptProcessor>;

} // namespace tovel
