/*
 * Fills a short list of container types at construction and refuses exactly those ids; an id that
 * is not listed, such as "SineSynth", is allowed, including types added later.
 */
#include "core/factories/SynthGroupConstrainer.h"

namespace tovel
{

SynthGroupConstrainer::SynthGroupConstrainer()
{
    containerTypes.add ({ "SynthChain", "Container" });
    containerTypes.add ({ "GlobalModulatorContainer", "Global Modulator Container" });
    containerTypes.add ({ "SynthGroup", "Syntesizer Group" });
}

SynthGroupConstrainer::~SynthGroupConstrainer() = default;

bool SynthGroupConstrainer::isTypeAllowed (const juce::Identifier& typeName)
{
    for (const auto& e : containerTypes)
        if (e.type == typeName)
            return false;

    return true;
}

} // namespace tovel
