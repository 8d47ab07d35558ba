#include "core/factories/EnvelopeModulatorFactoryType.h"

#include "core/processors/Processor.h"
#include "scripting/processors/JavascriptEnvelopeModulator.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/modulators/CCEnvelope.h"
#include "tv_modules/modulators/MPEModulator.h"
#include "tv_modules/modulators/SimpleEnvelope.h"
#include "tv_modules/modulators/TableEnvelope.h"

namespace tovel
{

namespace
{
enum EnvelopeTypes
{
    simpleEnvelope = 0,
    ahdsrEnvelope,
    tableEnvelope,
    ccEnvelope,
    scriptEnvelopeModulator,
    mpeModulator
};
} // namespace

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
    if (owner == nullptr)
        return nullptr;

    auto* mc = owner->getMainController();

    switch (typeIndex)
    {
        case simpleEnvelope: return new SimpleEnvelope (mc, id, numVoices, mode);
        case ahdsrEnvelope: return new AhdsrEnvelope (mc, id, numVoices, mode);
        case tableEnvelope: return new TableEnvelope (mc, id, numVoices, mode, 20.0f, 20.0f);
        case ccEnvelope: return new CCEnvelope (mc, id, numVoices, mode);
        case scriptEnvelopeModulator: return new JavascriptEnvelopeModulator (mc, id, numVoices, mode);
        case mpeModulator: return new MPEModulator (mc, id, numVoices, mode);
        default: return nullptr;
    }
}

} // namespace tovel
