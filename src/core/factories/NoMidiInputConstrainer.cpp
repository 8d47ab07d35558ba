/*
 * Collects the refused types once in the constructor, from three fixed effects and the lists of
 * two temporary registries, and then answers each query by a linear search of that list.
 */
#include "core/factories/NoMidiInputConstrainer.h"

#include "core/factories/EnvelopeModulatorFactoryType.h"
#include "core/factories/VoiceStartModulatorFactoryType.h"

namespace tovel
{

NoMidiInputConstrainer::NoMidiInputConstrainer()
{
    refusedTypes.add ({ "HarmonicFilter", "Harmonic Filter" });
    refusedTypes.add ({ "StereoFX", "Stereo FX" });
    refusedTypes.add ({ "PolyshapeFX", "Polyshape FX" });

    // Registries without an owner serve only their lists.
    EnvelopeModulatorFactoryType envelopes (nullptr);
    // Only type entries are copied from these registries, so mode and voice count do not affect
    // what is refused, and zero voices is enough.
    envelopes.setMode (Modulation::GainMode);
    envelopes.setNumVoices (0);
    refusedTypes.addArray (envelopes.getAllowedTypes());

    VoiceStartModulatorFactoryType voiceStart (0, Modulation::GainMode, nullptr);
    refusedTypes.addArray (voiceStart.getAllowedTypes());
}

NoMidiInputConstrainer::~NoMidiInputConstrainer() = default;

bool NoMidiInputConstrainer::isTypeAllowed (const juce::Identifier& typeName)
{
    for (const auto& e : refusedTypes)
        if (e.type == typeName)
            return false;

    return true;
}

} // namespace tovel
