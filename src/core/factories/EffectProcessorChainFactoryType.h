#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** The module registry of every effect chain (and of the effect slot's choice of effects): the
    effect types and their creation; the polyphonic effects get the registry's voice count.

    Lists and creation allocate: never on the audio thread.
*/
class EffectProcessorChainFactoryType : public FactoryType
{
public:
    /** [message or loading thread] May allocate. */
    EffectProcessorChainFactoryType (int numVoices, Processor* owner);
    ~EffectProcessorChainFactoryType() override;

    /** [message or loading thread] The effect of that row with the owner's main
        controller, the id and, for the polyphonic effects, the voice count; null for an index
        outside the list or without an owner. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    int getNumVoices() const noexcept { return numVoices; }

private:
    const int numVoices;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessorChainFactoryType)
};

} // namespace tovel
