#pragma once

#include "core/factories/FactoryType.h"
#include "core/modulation/Modulation.h"

namespace tovel
{

/** The registry of the envelope types: part of every modulation chain's registry. It is built
    with its owner; the chain then sets the mode and the voice count that every envelope it
    builds receives.

    Lists and creation allocate: never on the audio thread.
*/
class EnvelopeModulatorFactoryType : public FactoryType
{
public:
    /** [message or loading thread] Fills the list; mode and voice count follow. May
        allocate. */
    explicit EnvelopeModulatorFactoryType (Processor* owner);
    ~EnvelopeModulatorFactoryType() override;

    /** [message or loading thread] The envelope of that row with the owner's main
        controller, the id, the voice count and the mode; null for an index outside the list or
        without an owner. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    void setMode (Modulation::Mode newMode) noexcept { mode = newMode; }
    Modulation::Mode getMode() const noexcept { return mode; }

    void setNumVoices (int newNumVoices) noexcept { numVoices = newNumVoices; }
    int getNumVoices() const noexcept { return numVoices; }

private:
    Modulation::Mode mode = Modulation::GainMode;
    int numVoices = 0;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (EnvelopeModulatorFactoryType)
};

} // namespace tovel
