/*
 * Fills a fixed list of eight voice-start modulator types and has the module registry build the
 * one whose row a caller picks, with the voice count and mode stored at construction.
 */
#include "core/factories/VoiceStartModulatorFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/processors/Processor.h"

namespace tovel
{

VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, Modulation::Mode m, Processor* o)
    : FactoryType (o),
      numVoices (voices),
      mode (m)
{
    // A row's position is the index that createProcessor takes, so 0 means Constant and 3 means
    // Random; a row inserted in front shifts every later index.
    typeList.add ({ "Constant", "Constant" });
    typeList.add ({ "Velocity", "Velocity Modulator" });
    typeList.add ({ "KeyNumber", "Notenumber Modulator" });
    typeList.add ({ "Random", "Random Modulator" });
    typeList.add ({ "GlobalVoiceStartModulator", "Global Voice Start Modulator" });
    typeList.add ({ "GlobalStaticTimeVariantModulator", "Global Static Time Variant Modulator" });
    typeList.add ({ "ArrayModulator", "Array Modulator" });
    typeList.add ({ "ScriptVoiceStartModulator", "Script Voice Start Modulator" });
}

VoiceStartModulatorFactoryType::~VoiceStartModulatorFactoryType() = default;

Processor* VoiceStartModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    ModuleRegistry::Arguments args;
    args.numVoices = numVoices;
    args.mode = mode;
    return createRegisteredType (ModuleRegistry::Family::VoiceStartModulator, typeIndex, id, args);
}

} // namespace tovel
