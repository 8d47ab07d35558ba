#include "sampler/SamplerSetup.h"

#include "core/factories/ModuleRegistry.h"
#include "resources/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"

namespace tovel
{

void SamplerSetup::registerTypes()
{
    ModuleRegistry::add (ModuleRegistry::Family::SoundGenerator, "StreamingSampler", ModuleRegistry::withVoices<ModulatorSampler>);

    PoolCollection::registerPoolType (FileHandlerBase::Samples, [] (MainController* mc, FileHandlerBase* parent) -> std::unique_ptr<PoolBase> {
        return std::make_unique<ModulatorSamplerSoundPool> (mc, parent);
    });
}

} // namespace tovel
