#include "core/factories/TimeVariantModulatorFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/processors/Processor.h"

namespace tovel
{

TimeVariantModulatorFactoryType::TimeVariantModulatorFactoryType (Modulation::Mode m, Processor* o)
    : FactoryType (o),
      mode (m)
{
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
    if (owner == nullptr || ! juce::isPositiveAndBelow (typeIndex, typeList.size()))
        return nullptr;

    ModuleRegistry::Arguments args;
    args.mc = owner->getMainController();
    args.id = id;
    args.mode = mode;
    return ModuleRegistry::create (ModuleRegistry::Family::TimeVariantModulator, typeList.getReference (typeIndex).type, args);
}

} // namespace tovel
