#include "core/factories/VoiceStartModulatorFactoryType.h"

#include "core/processors/Processor.h"
#include "scripting/processors/JavascriptVoiceStartModulator.h"
#include "tv_modules/modulators/ArrayModulator.h"
#include "tv_modules/modulators/ConstantModulator.h"
#include "tv_modules/modulators/GlobalStaticTimeVariantModulator.h"
#include "tv_modules/modulators/GlobalVoiceStartModulator.h"
#include "tv_modules/modulators/KeyModulator.h"
#include "tv_modules/modulators/RandomModulator.h"
#include "tv_modules/modulators/VelocityModulator.h"

namespace tovel
{

namespace
{
enum VoiceStartTypes
{
    constantModulator = 0,
    velocityModulator,
    keyModulator,
    randomModulator,
    globalVoiceStartModulator,
    globalStaticTimeVariantModulator,
    arrayModulator,
    scriptVoiceStartModulator
};
} // namespace

VoiceStartModulatorFactoryType::VoiceStartModulatorFactoryType (int voices, Modulation::Mode m, Processor* o)
    : FactoryType (o),
      numVoices (voices),
      mode (m)
{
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
    if (owner == nullptr)
        return nullptr;

    auto* mc = owner->getMainController();

    switch (typeIndex)
    {
        case constantModulator: return new ConstantModulator (mc, id, numVoices, mode);
        case velocityModulator: return new VelocityModulator (mc, id, numVoices, mode);
        case keyModulator: return new KeyModulator (mc, id, numVoices, mode);
        case randomModulator: return new RandomModulator (mc, id, numVoices, mode);
        case globalVoiceStartModulator: return new GlobalVoiceStartModulator (mc, id, numVoices, mode);
        case globalStaticTimeVariantModulator: return new GlobalStaticTimeVariantModulator (mc, id, numVoices, mode);
        case arrayModulator: return new ArrayModulator (mc, id, numVoices, mode);
        case scriptVoiceStartModulator: return new JavascriptVoiceStartModulator (mc, id, numVoices, mode);
        default: return nullptr;
    }
}

} // namespace tovel
