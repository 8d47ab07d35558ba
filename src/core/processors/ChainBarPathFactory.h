#pragma once

#include "core/processors/PathFactory.h"

namespace tovel
{

/** The icons of the module kinds, as processors show them. */
class ChainBarPathFactory : public PathFactory
{
public:
    /** "Processor Icons". */
    juce::String getId() const override;

    /** The request is normalised first (sanitizeMarkdownLinkPath) and must already be in that
        form: the comparison with the ids is exact, so "Gain" is not "gain". */
    juce::Path createPath (const juce::String& id) const override;
};

} // namespace tovel
