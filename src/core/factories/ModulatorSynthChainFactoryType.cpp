/*
 * Holds the ordered list of sound generator types and turns a row of it into a module through the
 * shared module registry. Both public and state-restoring creation run through one helper and
 * differ in a single flag. The voice count is fixed at construction and goes into every request.
 */
#include "core/factories/ModulatorSynthChainFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/synths/ModulatorSynthChain.h"

namespace tovel
{

ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* o)
    : FactoryType (o),
      numVoices (voices)
{
    // The position is the type index, so 2 means "SynthChain"; inserting a row shifts the later
    // ones. The id must match the one registered in the SoundGenerator family, or the row builds
    // nothing.
    typeList.add ({ "StreamingSampler", "Sampler" });
    typeList.add ({ "SineSynth", "Sine Wave Generator" });
    typeList.add ({ "SynthChain", "Container" });
    typeList.add ({ "GlobalModulatorContainer", "Global Modulator Container" });
    typeList.add ({ "WaveSynth", "Waveform Generator" });
    typeList.add ({ "Noise", "Noise Generator" });
    typeList.add ({ "WavetableSynth", "Wavetable Synthesiser" });
    typeList.add ({ "AudioLooper", "Audio Loop Player" });
    typeList.add ({ "SynthGroup", "Syntesizer Group" });
    typeList.add ({ "ScriptSynth", "Plexa Syntesiser" });
    typeList.add ({ "MacroModulationSource", "Macro Modulation Source" });
}

ModulatorSynthChainFactoryType::~ModulatorSynthChainFactoryType() = default;

Processor* ModulatorSynthChainFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    return create (typeIndex, id, false);
}

Processor* ModulatorSynthChainFactoryType::createProcessorForState (int typeIndex, const juce::String& id)
{
    return create (typeIndex, id, true);
}

Processor* ModulatorSynthChainFactoryType::create (int typeIndex, const juce::String& id, bool stateFollows)
{
    ModuleRegistry::Arguments args;
    args.numVoices = numVoices;
    // A constructor may skip work when this is true, so it must be set only if a restore really
    // follows.
    args.stateFollows = stateFollows;
    return createRegisteredType (ModuleRegistry::Family::SoundGenerator, typeIndex, id, args);
}

} // namespace tovel
