#pragma once

namespace tovel
{

/** A module that streams its samples from disk (the sampler). The sample manager reaches every
    one of them for the hard-disk mode and for the preloads held back while a preset restores,
    without knowing the sampler.

    Threads: as the sample manager calls them, [message thread] or [loading thread].
*/
class StreamingProcessor
{
public:
    virtual ~StreamingProcessor() = default;

    /** 2 in hard-disk mode (streaming buffers twice as large), else 1. */
    virtual int getPreloadMultiplier() const noexcept = 0;
    virtual void setPreloadMultiplier (int newMultiplier) = 0;

    /** True when a preload was held back during the start-up restore. */
    virtual bool isPreloadPending() const noexcept = 0;

    /** Preloads every sound again with the current size (or marks the preload pending while the
        sample manager holds preloading back). */
    virtual void refreshPreloadSizes() = 0;
};

} // namespace tovel
