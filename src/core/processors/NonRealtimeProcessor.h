#pragma once

namespace tovel
{

/** A module that behaves differently while the host renders offline. */
class NonRealtimeProcessor
{
public:
    virtual ~NonRealtimeProcessor() = default;

    /** [audio thread, under the audio lock] */
    virtual void nonRealtimeStateChanged (bool isNonRealtime) = 0;
};

} // namespace tovel
