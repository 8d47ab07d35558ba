#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** Refuses the three container types ("SynthChain", "GlobalModulatorContainer", "SynthGroup")
    inside a synthesiser group, whose children must be plain sound generators.
*/
class SynthGroupConstrainer : public FactoryType::Constrainer
{
public:
    /** [message or loading thread] May allocate. */
    SynthGroupConstrainer();
    ~SynthGroupConstrainer() override;

    /** [any thread] False for the three container types. */
    bool isTypeAllowed (const juce::Identifier& typeName) override;

    juce::String getDescription() const override { return "No container modules"; }

private:
    juce::Array<FactoryType::ProcessorEntry> containerTypes;

    JUCE_DECLARE_NON_COPYABLE (SynthGroupConstrainer)
};

} // namespace tovel
