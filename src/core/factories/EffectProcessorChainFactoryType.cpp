/*
 * Fills a fixed list of effect types and builds the one at a given row. createProcessor only packs
 * the voice count; the base class checks the row and the owner, adds the controller and the id,
 * and calls the module registry with the row's type.
 */
#include "core/factories/EffectProcessorChainFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/processors/Processor.h"

namespace tovel
{

EffectProcessorChainFactoryType::EffectProcessorChainFactoryType (int voices, Processor* o)
    : FactoryType (o),
      numVoices (voices)
{
    // The position of a row is the index createProcessor takes, counted from 0, so index 8 builds
    // "Delay". The first string is the key for lookup and creation, the second only the name shown
    // in menus.
    typeList.add ({ "PolyphonicFilter", "Filter" });
    typeList.add ({ "HarmonicFilter", "Harmonic Filter" });
    typeList.add ({ "HarmonicFilterMono", "Harmonic Filter Monophonic" });
    typeList.add ({ "CurveEq", "Parametriq EQ" });
    typeList.add ({ "StereoFX", "Stereo FX" });
    typeList.add ({ "SimpleReverb", "Simple Reverb" });
    typeList.add ({ "SimpleGain", "Simple Gain" });
    typeList.add ({ "Convolution", "Convolution Reverb" });
    typeList.add ({ "Delay", "Delay" });
    typeList.add ({ "Limiter", "Limiter" });
    typeList.add ({ "Degrade", "Degrade" });
    typeList.add ({ "Chorus", "Chorus" });
    typeList.add ({ "PhaseFX", "Phase FX" });
    typeList.add ({ "GainCollector", "Gain Collector" });
    typeList.add ({ "RouteFX", "Routing Matrix" });
    typeList.add ({ "Saturator", "Saturator" });
    typeList.add ({ "AudioProcessorWrapper", "Plugin Wrapper" });
    typeList.add ({ "ScriptFX", "Script FX" });
    typeList.add ({ "PolyScriptFX", "Polyphonic Script FX" });
    typeList.add ({ "SlotFX", "Effect Slot" });
    typeList.add ({ "EmptyFX", "Empty" });
    typeList.add ({ "Dynamics", "Dynamics" });
    typeList.add ({ "Analyser", "Analyser" });
    typeList.add ({ "ShapeFX", "Shape FX" });
    typeList.add ({ "PolyshapeFX", "Polyshape FX" });
    typeList.add ({ "MidiMetronome", "MidiMetronome" });
}

EffectProcessorChainFactoryType::~EffectProcessorChainFactoryType() = default;

Processor* EffectProcessorChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    ModuleRegistry::Arguments args;
    // Set for every row alike; nothing here tells polyphonic effects from the others.
    args.numVoices = numVoices;
    return createRegisteredType (ModuleRegistry::Family::Effect, typeIndex, id, args);
}

} // namespace tovel
