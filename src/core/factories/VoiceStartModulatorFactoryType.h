#pragma once

#include "core/factories/FactoryType.h"
#include "core/modulation/Modulation.h"

namespace tovel
{

/** The registry of the voice-start modulator types, for one mode and voice count: part of every
    modulation chain's registry, and the whole registry of a voice-start-only chain.

    Every modulator it builds gets the registry's voice count and mode. Lists and creation
    allocate: never on the audio thread.
*/
class VoiceStartModulatorFactoryType : public FactoryType
{
public:
    /** [message or loading thread] May allocate. */
    VoiceStartModulatorFactoryType (int numVoices, Modulation::Mode mode, Processor* owner);
    ~VoiceStartModulatorFactoryType() override;

    /** [message or loading thread] The modulator of that row with the owner's main
        controller, the id, the voice count and the mode; null for an index outside the list or
        without an owner. May allocate. */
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
