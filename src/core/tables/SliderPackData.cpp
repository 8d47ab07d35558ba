#include "core/tables/SliderPackData.h"

namespace tovel
{

SliderPackData::SliderPackData (PooledUIUpdater* updater)
{
    setPooledUpdater (updater);

    // The first weak reference to a broadcaster allocates; every pooled post takes one, and the
    // first post may come from the audio thread.
    juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (this);
}

SliderPackData::~SliderPackData()
{
    masterReference.clear();
}

void SliderPackData::setDisplayedIndex (int index)
{
    if (nextIndexToDisplay.exchange (index) != index)
        postChange();
}

} // namespace tovel
