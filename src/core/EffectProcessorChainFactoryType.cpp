/*
 * Hands the owner to the base and stores the voice count; creation ignores both arguments, so
 * callers must handle null.
 */
#include "EffectProcessorChainFactoryType.h"

namespace tovel
{

EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int numVoices_, Processor* owner)
    : FactoryType (owner),
      numVoices (numVoices_)
{
}

EffectProcessorChainFactoryType::~EffectProcessorChainFactoryType() = default;

Processor* EffectProcessorChainFactoryType::createProcessor (int, const juce::String&)
{
    return nullptr;
}

} // namespace tovel
