#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The common base of objects that deferred engine jobs act on: jobs hold them by weak
    reference, so a job whose target is gone is dropped instead of called. */
class Dispatchable
{
public:
    virtual ~Dispatchable() = default;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (Dispatchable)
};

} // namespace tovel
