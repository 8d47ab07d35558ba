#include "core/factories/ModulatorSynthChainFactoryType.h"

#include "core/synths/ModulatorSynthChain.h"
#include "sampler/ModulatorSampler.h"
#include "scripting/processors/JavascriptSynthesiser.h"
#include "tv_modules/synths/AudioLooper.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"
#include "tv_modules/synths/MacroModulationSource.h"
#include "tv_modules/synths/ModulatorSynthGroup.h"
#include "tv_modules/synths/NoiseSynth.h"
#include "tv_modules/synths/SineSynth.h"
#include "tv_modules/synths/WaveSynth.h"
#include "tv_modules/synths/WavetableSynth.h"

#include <type_traits>

namespace tovel
{

namespace
{
enum SoundGeneratorTypes
{
    streamingSampler = 0,
    sineSynth,
    synthChain,
    globalModulatorContainer,
    waveSynth,
    noise,
    wavetableSynth,
    audioLooper,
    synthGroup,
    scriptSynth,
    macroModulationSource
};

/** Every row is built the same way. A class that cannot be built yet (the container while its
    class is still abstract) yields null, as an unknown type would. */
template <typename SoundGeneratorType>
Processor* create (MainController* mc, const juce::String& id, int numVoices)
{
    if constexpr (std::is_abstract_v<SoundGeneratorType>)
        return nullptr;
    else
        return new SoundGeneratorType (mc, id, numVoices);
}
} // namespace

ModulatorSynthChainFactoryType::ModulatorSynthChainFactoryType (int voices, Processor* o)
    : FactoryType (o),
      numVoices (voices)
{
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
    if (owner == nullptr)
        return nullptr;

    auto* mc = owner->getMainController();

    switch (typeIndex)
    {
        case streamingSampler: return create<ModulatorSampler> (mc, id, numVoices);
        case sineSynth: return create<SineSynth> (mc, id, numVoices);
        case synthChain: return create<ModulatorSynthChain> (mc, id, numVoices);
        case globalModulatorContainer: return create<GlobalModulatorContainer> (mc, id, numVoices);
        case waveSynth: return create<WaveSynth> (mc, id, numVoices);
        case noise: return create<NoiseSynth> (mc, id, numVoices);
        case wavetableSynth: return create<WavetableSynth> (mc, id, numVoices);
        case audioLooper: return create<AudioLooper> (mc, id, numVoices);
        case synthGroup: return create<ModulatorSynthGroup> (mc, id, numVoices);
        case scriptSynth: return create<JavascriptSynthesiser> (mc, id, numVoices);
        case macroModulationSource: return create<MacroModulationSource> (mc, id, numVoices);
        default: return nullptr;
    }
}

} // namespace tovel
