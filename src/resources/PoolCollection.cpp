#include "PoolCollection.h"

#include "FrontendHandler.h"
#include "core/MainController.h"
#include "core/SampleManager.h"

namespace tovel
{

PoolCollection::PoolCollection (FileHandlerBase* parent) : parentHandler (parent)
{
}

PoolCollection::~PoolCollection()
{
    masterReference.clear();
}

PoolCollection* PoolCollection::getProjectPoolCollection (MainController* mc)
{
    if (mc == nullptr)
        return nullptr;

    return mc->getSampleManager().getProjectHandler().getPoolCollection();
}

} // namespace tovel
