#pragma once

#include "Chain.h"
#include "ModulatorSynth.h"

namespace tovel
{

/** The container of sound generators; the module tree's root ("Master Chain") is one. */
class ModulatorSynthChain : public ModulatorSynth,
                            public Chain
{
public:
    ModulatorSynthChain (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices) {}
};

} // namespace tovel
