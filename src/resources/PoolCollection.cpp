#include "PoolCollection.h"

namespace tovel
{

namespace
{
/** The process-wide collection, deleted with JUCE's shut-down so no pooled data outlives it. */
struct SharedPoolCollectionHolder : public juce::DeletedAtShutdown
{
    ~SharedPoolCollectionHolder() override { clearSingletonInstance(); }

    PoolCollection collection;

    JUCE_DECLARE_SINGLETON (SharedPoolCollectionHolder, false)
};

JUCE_IMPLEMENT_SINGLETON (SharedPoolCollectionHolder)
} // namespace

PoolCollection::PoolCollection() = default;

PoolCollection::~PoolCollection()
{
    masterReference.clear();
}

PoolCollection* PoolCollection::getProjectPoolCollection (MainController*)
{
    if (auto* holder = SharedPoolCollectionHolder::getInstance())
        return &holder->collection;

    return nullptr;
}

} // namespace tovel
