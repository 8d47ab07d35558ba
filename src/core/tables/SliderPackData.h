#pragma once

#include "tools/SafeChangeBroadcaster.h"

#include <atomic>

namespace tovel
{

// Least form until the slider pack editor is built: the index the editors should flash.
/** The values of a slider pack (a row of sliders, one per step or key).

    Threads: modules set the displayed index from the audio thread; the editors read it on the
    message thread after the pooled change.
*/
class SliderPackData : public SafeChangeBroadcaster
{
public:
    /** [message thread] With an updater the pooled road is ready at once. */
    explicit SliderPackData (PooledUIUpdater* updater = nullptr);
    ~SliderPackData() override;

    /** [audio thread, wait-free] Stores the index the editors should flash and posts a pooled
        change, unless the index is the one stored already (-1 at first). */
    void setDisplayedIndex (int index);

    /** The last index set by setDisplayedIndex; -1 before the first. */
    int getNextIndexToDisplay() const noexcept { return nextIndexToDisplay.load(); }

private:
    std::atomic<int> nextIndexToDisplay { -1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SliderPackData)
    JUCE_DECLARE_NON_COPYABLE (SliderPackData)
};

} // namespace tovel
