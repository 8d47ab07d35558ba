#include "sampler/SamplerSetup.h"

#include "core/factories/ModuleRegistry.h"
#include "resources/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerSoundPool.h"

namespace tovel
{

namespace
{
Processor* createSampler (const ModuleRegistry::Arguments& a)
{
    // A sampler built for a restore leaves its voices to it: the state sets their amount.
    return new ModulatorSampler (a.mc, a.id, a.numVoices, a.stateFollows);
}
} // namespace

void SamplerSetup::registerTypes()
{
    ModuleRegistry::add (ModuleRegistry::Family::SoundGenerator, "StreamingSampler", createSampler);

    PoolCollection::registerPoolType (FileHandlerBase::Samples, [] (MainController* mc, FileHandlerBase* parent) -> std::unique_ptr<PoolBase> {
        return std::make_unique<ModulatorSamplerSoundPool> (mc, parent);
    });
}

} // namespace tovel
