#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** Told when the engine's tempo changes (on the audio thread, from the engine block). */
class TempoListener
{
public:
    virtual ~TempoListener() = default;

    /** [audio thread, or the thread that registered] Must not allocate or lock. */
    virtual void tempoChanged (double newTempo) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (TempoListener)
};

} // namespace tovel
