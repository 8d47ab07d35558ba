#pragma once

#include "FactoryType.h"
#include "Modulation.h"

namespace tovel
{

/** The registry of voice-start modulator types for one mode and voice count; voice-start-only
    chains own it instead of the full modulator registry.

    The modulator types are not part of the engine yet: the list is empty and creation returns
    null.
*/
class VoiceStartModulatorFactoryType : public FactoryType
{
public:
    /** [message thread or loading thread] May allocate. */
    VoiceStartModulatorFactoryType (int numVoices, Modulation::Mode mode, Processor* owner);
    ~VoiceStartModulatorFactoryType() override;

    /** Null: no modulator type is registered yet. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    int getNumVoices() const noexcept { return numVoices; }
    Modulation::Mode getMode() const noexcept { return mode; }

private:
    const int numVoices;
    const Modulation::Mode mode;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (VoiceStartModulatorFactoryType)
};

} // namespace tovel
