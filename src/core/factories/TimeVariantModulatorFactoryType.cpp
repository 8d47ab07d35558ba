/*
 * Lists the time-variant modulator types in a fixed order and builds a row by passing the
 * registry's mode to the creator registered for that type id.
 */
#include "core/factories/TimeVariantModulatorFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/processors/Processor.h"

namespace tovel
{

TimeVariantModulatorFactoryType::TimeVariantModulatorFactoryType (Modulation::Mode m, Processor* o)
    : FactoryType (o),
      mode (m)
{
    // Rows are addressed by position, so 0 is "LFO"; append new types to keep existing indices
    // stable.
    typeList.add ({ "LFO", "LFO Modulator" });
    typeList.add ({ "MidiController", "Midi Controller" });
    typeList.add ({ "PitchWheel", "Pitch Wheel Modulator" });
    typeList.add ({ "MacroModulator", "Macro Control Modulator" });
    typeList.add ({ "AudioFileEnvelope", "Audio File Envelope" });
    typeList.add ({ "GlobalTimeVariantModulator", "Global Time Variant Modulator" });
    typeList.add ({ "CCDucker", "CC Ducker" });
    typeList.add ({ "ScriptTimeVariantModulator", "Script Time Variant Modulator" });
}

TimeVariantModulatorFactoryType::~TimeVariantModulatorFactoryType() = default;

Processor* TimeVariantModulatorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    // The voice count keeps its default of 1, since only the mode varies here.
    ModuleRegistry::Arguments args;
    args.mode = mode;
    return createRegisteredType (ModuleRegistry::Family::TimeVariantModulator, typeIndex, id, args);
}

} // namespace tovel
