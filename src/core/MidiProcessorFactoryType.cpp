/*
 * Passes the owner to the base registry and answers every creation request with null, whatever the
 * index.
 */
#include "MidiProcessorFactoryType.h"

namespace tovel
{

MidiProcessorFactoryType::MidiProcessorFactoryType (Processor* owner) : FactoryType (owner) {}

MidiProcessorFactoryType::~MidiProcessorFactoryType() = default;

Processor* MidiProcessorFactoryType::createProcessor (int, const juce::String&)
{
    return nullptr;
}

} // namespace tovel
