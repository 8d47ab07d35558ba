#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** Refuses every type id that begins with "GlobalEnvelope": the pitch chain of every sound
    generator and the internal chains of the LFO carry one.

    [any thread] Stateless; the test compares text and allocates nothing.
*/
class NoGlobalEnvelopeConstrainer : public FactoryType::Constrainer
{
public:
    bool isTypeAllowed (const juce::Identifier& typeName) override
    {
        return ! typeName.toString().startsWith ("GlobalEnvelope");
    }

    juce::String getDescription() const override { return "No global modulators"; }
};

} // namespace tovel
