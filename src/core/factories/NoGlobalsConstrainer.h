#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** Refuses every type id that begins with "Global": the gain chain of the global modulator
    container carries one, so global modulators never refer to each other.

    [any thread] Stateless; the test compares text and allocates nothing.
*/
class NoGlobalsConstrainer : public FactoryType::Constrainer
{
public:
    bool isTypeAllowed (const juce::Identifier& typeName) override
    {
        return ! typeName.toString().startsWith ("Global");
    }

    juce::String getDescription() const override { return "No global modulators"; }
};

} // namespace tovel
