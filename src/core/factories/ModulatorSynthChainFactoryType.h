#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** The registry of every module that holds sound generators (the "SynthChain" container, the
    root included, and the synthesiser group): the sound-generator types and their creation.

    Every sound generator it builds gets the registry's voice count, so a container's voice count
    passes down unchanged through nested containers. Lists and creation allocate: never on the
    audio thread.
*/
class ModulatorSynthChainFactoryType : public FactoryType
{
public:
    /** [message or loading thread] May allocate. */
    ModulatorSynthChainFactoryType (int numVoices, Processor* owner);
    ~ModulatorSynthChainFactoryType() override;

    /** [message or loading thread] The sound generator of that row with the owner's main
        controller, the id and the voice count; null for an index outside the list or without an
        owner. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    int getNumVoices() const noexcept { return numVoices; }

protected:
    /** createProcessor, telling the sound generator that a restore follows. */
    Processor* createProcessorForState (int typeIndex, const juce::String& id) override;

private:
    Processor* create (int typeIndex, const juce::String& id, bool stateFollows);

    const int numVoices;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (ModulatorSynthChainFactoryType)
};

} // namespace tovel
