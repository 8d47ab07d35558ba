/*
 * Stores the voice count and mode beside the base registry's owner, and answers every creation
 * request with null.
 */
#include "ModulatorChainFactoryType.h"

namespace tovel
{

ModulatorChainFactoryType::ModulatorChainFactoryType (int voices, Modulation::Mode m, Processor* o)
    : FactoryType (o),
      numVoices (voices),
      mode (m)
{
}

ModulatorChainFactoryType::~ModulatorChainFactoryType() = default;

Processor* ModulatorChainFactoryType::createProcessor (int, const juce::String&)
{
    return nullptr;
}

} // namespace tovel
