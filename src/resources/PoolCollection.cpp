/*
 * Builds a file handler's pools into an array indexed by folder type and hands them out. The
 * constructor makes the built-in pools first and then fills slots that are still empty from a
 * process-wide table of makers, so a maker has to be registered before the collection is built.
 * Restoring a pool goes through that pool's data provider.
 */
#include "PoolCollection.h"

#include "FrontendHandler.h"
#include "core/controller/MainController.h"
#include "tools/DeviceTypeInfo.h"

namespace tovel
{

namespace
{
// Null means that no maker is registered for the slot; a maker for a slot with a built-in pool has
// no effect.
std::atomic<PoolCollection::PoolMaker> registeredMakers[FileHandlerBase::numFolderTypes] {};
} // namespace

void PoolCollection::registerPoolType (FileHandlerBase::FolderType type, PoolMaker maker) noexcept
{
    // A type outside the table is ignored, and a second registration replaces the first.
    if (juce::isPositiveAndBelow ((int) type, (int) FileHandlerBase::numFolderTypes))
        registeredMakers[type].store (maker);
}

PoolCollection::PoolCollection (FileHandlerBase* parent) : ControlledObject (parent->getMainController()),
                                                           parentHandler (parent)
{
    auto* mc = parent->getMainController();

    auto audio = std::make_unique<AudioSampleBufferPool> (mc, parent, FileHandlerBase::AudioFiles);
    audio->setUseSharedCache (DeviceTypeInfo::isAUv3());
    pools[FileHandlerBase::AudioFiles] = std::move (audio);

    auto images = std::make_unique<ImagePool> (mc, parent, FileHandlerBase::Images);
    images->setUseSharedCache (true);
    pools[FileHandlerBase::Images] = std::move (images);

    pools[FileHandlerBase::SampleMaps] = std::make_unique<SampleMapPool> (mc, parent, FileHandlerBase::SampleMaps);
    pools[FileHandlerBase::MidiFiles] = std::make_unique<MidiFilePool> (mc, parent, FileHandlerBase::MidiFiles);

    // The pools of the layers above (the sampler's sample pool) come from their registrations.
    for (int i = 0; i < FileHandlerBase::numFolderTypes; ++i)
        if (auto maker = registeredMakers[i].load(); maker != nullptr && pools[i] == nullptr)
            pools[i] = maker (mc, parent);

    // Slot 10 is made by the handlers that exist while expansions are enabled: the plug-in's own
    // handler is built before the expansion handler is.
}

PoolCollection::~PoolCollection()
{
    // Left to the language, the array would be destroyed from the last slot down.
    for (auto& p : pools)
        p.reset();

    masterReference.clear();
}

PoolBase* PoolCollection::getPoolBase (int folderType) const noexcept
{
    return juce::isPositiveAndBelow (folderType, (int) FileHandlerBase::numFolderTypes) ? pools[(size_t) folderType].get() : nullptr;
}

void PoolCollection::createAdditionalSourceCodePool()
{
    auto& slot = pools[FileHandlerBase::AdditionalSourceCode];

    // An existing pool stays, since replacing it would delete it under those who hold its pointer.
    if (slot == nullptr)
        slot = std::make_unique<AdditionalSourceCodePool> (getMainController(), parentHandler, FileHandlerBase::AdditionalSourceCode);
}

bool PoolCollection::restorePool (int folderType, std::unique_ptr<juce::InputStream> input)
{
    auto* pool = getPoolBase (folderType);

    if (pool == nullptr)
        return false;

    // True only says that the slot has a pool: the provider's result is not passed on, and a null
    // stream still clears the pool's entries.
    pool->getDataProvider()->restorePool (std::move (input));
    return true;
}

PoolCollection* PoolCollection::getProjectPoolCollection (MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    auto* handler = mc->getFrontendHandler();
    return handler != nullptr ? handler->getPoolCollection() : nullptr;
}

} // namespace tovel
