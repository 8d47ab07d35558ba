/*
 * Keeps the voice count and mode it is given, hands the owner to the base registry and creates no
 * processors.
 */
#include "VoiceStartModulatorFactoryType.h"

namespace tovel
{

VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, Modulation::Mode m, Processor* o)
    : FactoryType (o),
      numVoices (voices),
      mode (m)
{
}

VoiceStartModulatorFactoryType::~VoiceStartModulatorFactoryType() = default;

Processor* VoiceStartModulatorFactoryType::createProcessor (int, const juce::String&)
{
    return nullptr;
}

} // namespace tovel
