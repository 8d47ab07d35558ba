#pragma once

#include "NodeFactory.h"

namespace plexa::meta
{

/** The process-wide factory of the compound ("meta") node types, created on first use and kept
    for the process; the types register themselves in it at load time. */
class Factory : public SingletonFactory
{
public:
    /** [any thread] The one instance; the first call creates it (no lock of ours: the first call
        happens during static initialisation, before any network exists). */
    static Factory& getInstance();

    /** "meta" */
    juce::String getId() const override;

private:
    Factory() = default;
};

} // namespace plexa::meta
