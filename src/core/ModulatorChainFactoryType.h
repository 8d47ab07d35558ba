#pragma once

#include "FactoryType.h"
#include "Modulation.h"

namespace tovel
{

/** The registry every ModulatorChain owns: the voice-start, time-variant and envelope types for
    the chain's mode and voice count.

    The modulator types are not part of the engine yet: the list is empty and creation returns
    null, so restoring a chain skips stored modulators (and says so in the log).
*/
class ModulatorChainFactoryType : public FactoryType
{
public:
    /** [message thread or loading thread] May allocate. */
    ModulatorChainFactoryType (int numVoices, Modulation::Mode mode, Processor* owner);
    ~ModulatorChainFactoryType() override;

    /** Null: no modulator type is registered yet. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    int getNumVoices() const noexcept { return numVoices; }
    Modulation::Mode getMode() const noexcept { return mode; }

private:
    const int numVoices;
    const Modulation::Mode mode;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (ModulatorChainFactoryType)
};

} // namespace tovel
