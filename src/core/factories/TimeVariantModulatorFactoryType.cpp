#include "core/factories/TimeVariantModulatorFactoryType.h"

#include "core/processors/Processor.h"
#include "scripting/processors/JavascriptTimeVariantModulator.h"
#include "tv_modules/modulators/AudioFileEnvelope.h"
#include "tv_modules/modulators/CCDucker.h"
#include "tv_modules/modulators/ControlModulator.h"
#include "tv_modules/modulators/GlobalTimeVariantModulator.h"
#include "tv_modules/modulators/LfoModulator.h"
#include "tv_modules/modulators/MacroModulator.h"
#include "tv_modules/modulators/PitchwheelModulator.h"

namespace tovel
{

namespace
{
enum TimeVariantTypes
{
    lfoModulator = 0,
    controlModulator,
    pitchwheelModulator,
    macroModulator,
    audioFileEnvelope,
    globalTimeVariantModulator,
    ccDucker,
    scriptTimeVariantModulator
};
} // namespace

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
    if (owner == nullptr)
        return nullptr;

    auto* mc = owner->getMainController();

    switch (typeIndex)
    {
        case lfoModulator: return new LfoModulator (mc, id, mode);
        case controlModulator: return new ControlModulator (mc, id, mode);
        case pitchwheelModulator: return new PitchwheelModulator (mc, id, mode);
        case macroModulator: return new MacroModulator (mc, id, mode);
        case audioFileEnvelope: return new AudioFileEnvelope (mc, id, mode);
        case globalTimeVariantModulator: return new GlobalTimeVariantModulator (mc, id, mode);
        case ccDucker: return new CCDucker (mc, id, mode);
        case scriptTimeVariantModulator: return new JavascriptTimeVariantModulator (mc, id, mode);
        default: return nullptr;
    }
}

} // namespace tovel
