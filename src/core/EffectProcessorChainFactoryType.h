#pragma once

#include "FactoryType.h"

namespace tovel
{

/** The module registry of every effect chain: the effect types and their creation; polyphonic
    effects get the registry's voice count.

    No effect type is registered yet, so the lists are empty and creation returns null. Lists
    and creation allocate: never on the audio thread.
*/
class EffectProcessorChainFactoryType : public FactoryType
{
public:
    /** [message thread or loading thread] */
    EffectProcessorChainFactoryType (int numVoices, Processor* owner);
    ~EffectProcessorChainFactoryType() override;

    /** Null for every index (no type is registered). */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    int getNumVoices() const noexcept { return numVoices; }

private:
    const int numVoices;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessorChainFactoryType)
};

} // namespace tovel
