#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** Refuses what cannot work without the notes of a single sound generator: the three
    polyphonic-only effects ("HarmonicFilter", "StereoFX", "PolyshapeFX"), every envelope type and
    every voice-start modulator type. The "SynthChain" container lends one to its gain chain and
    its effect chain.
*/
class NoMidiInputConstrainer : public FactoryType::Constrainer
{
public:
    /** [message or loading thread] Builds an envelope and a voice-start registry to copy
        their lists. May allocate. */
    NoMidiInputConstrainer();
    ~NoMidiInputConstrainer() override;

    /** [any thread] False for every type of the refused list. */
    bool isTypeAllowed (const juce::Identifier& typeName) override;

    juce::String getDescription() const override { return "No voice modulators"; }

    /** The refused types, in the order they were collected. */
    const juce::Array<FactoryType::ProcessorEntry>& getRefusedTypes() const noexcept { return refusedTypes; }

private:
    juce::Array<FactoryType::ProcessorEntry> refusedTypes;

    JUCE_DECLARE_NON_COPYABLE (NoMidiInputConstrainer)
};

} // namespace tovel
