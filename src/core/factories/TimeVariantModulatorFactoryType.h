#pragma once

#include "core/factories/FactoryType.h"
#include "core/modulation/Modulation.h"

namespace tovel
{

/** The registry of the time-variant modulator types, for one mode: part of every modulation
    chain's registry.

    Time-variant modulators always have one voice, so only the mode is passed on. Lists and
    creation allocate: never on the audio thread.
*/
class TimeVariantModulatorFactoryType : public FactoryType
{
public:
    /** [message or loading thread] May allocate. */
    TimeVariantModulatorFactoryType (Modulation::Mode mode, Processor* owner);
    ~TimeVariantModulatorFactoryType() override;

    /** [message or loading thread] The modulator of that row with the owner's main
        controller, the id and the mode; null for an index outside the list or without an owner.
        The first LFO fills the shared wave tables. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    Modulation::Mode getMode() const noexcept { return mode; }

private:
    const Modulation::Mode mode;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (TimeVariantModulatorFactoryType)
};

} // namespace tovel
