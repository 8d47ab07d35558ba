#pragma once

#include "Processor.h"

namespace tovel
{

/** The base of every sound generator. */
class ModulatorSynth : public Processor
{
public:
    ModulatorSynth (MainController* mc, const juce::String& id, int numVoices) : Processor (mc, id, numVoices) {}
};

} // namespace tovel
