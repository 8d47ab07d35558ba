/*
 * Lists the envelope types and builds one by row through the base class, passing on the mode and
 * voice count held at that moment.
 */
#include "core/factories/EnvelopeModulatorFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/processors/Processor.h"

namespace tovel
{

EnvelopeModulatorFactoryType::EnvelopeModulatorFactoryType (Processor* o) : FactoryType (o)
{
    typeList.add ({ "SimpleEnvelope", "Simple Envelope" });
    typeList.add ({ "AHDSR", "AHDSR Envelope" });
    typeList.add ({ "TableEnvelope", "Table Envelope" });
    typeList.add ({ "CCEnvelope", "Midi CC Attack Envelope" });
    typeList.add ({ "ScriptEnvelopeModulator", "Script Envelope Modulator" });
    typeList.add ({ "MPEModulator", "MPE Modulator" });
}

EnvelopeModulatorFactoryType::~EnvelopeModulatorFactoryType() = default;

Processor* EnvelopeModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    ModuleRegistry::Arguments args;
    // Both values are read at each call, so a later setNumVoices or setMode reaches only envelopes
    // built afterwards. Before any setter runs, they are 0 voices and GainMode.
    args.numVoices = numVoices;
    args.mode = mode;
    return createRegisteredType (ModuleRegistry::Family::Envelope, typeIndex, id, args);
}

} // namespace tovel
