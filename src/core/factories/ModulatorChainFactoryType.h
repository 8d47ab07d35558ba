#pragma once

#include "core/factories/EnvelopeModulatorFactoryType.h"
#include "core/factories/TimeVariantModulatorFactoryType.h"
#include "core/factories/VoiceStartModulatorFactoryType.h"

#include <memory>

namespace tovel
{

/** The registry every ModulatorChain owns: the voice-start, time-variant and envelope registries
    for the chain's voice count and mode, combined.

    The combined list is the three lists one after the other (voice-start types first), taken
    when the registry is built; a constrainer set on it is lent to the three kind registries and
    narrows their answers and menus. Lists and creation allocate: never on the audio thread.
*/
class ModulatorChainFactoryType : public FactoryType
{
public:
    /** [message or loading thread] May allocate. */
    ModulatorChainFactoryType (int numVoices, Modulation::Mode mode, Processor* owner);
    ~ModulatorChainFactoryType() override;

    /** [message or loading thread] The type at that index of the combined list, built by
        the first kind registry that knows it; null for an index outside the list. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    /** [message thread] Three sub-menus, "VoiceStart", "TimeVariant" and "Envelopes", whose item
        ids run on from the first one; returns the next free id. May allocate. */
    int fillPopupMenu (juce::PopupMenu& m, int startIndex = 1) override;

    /** The base behaviour, then the same constrainer, borrowed, on the voice-start, envelope and
        time-variant registries. */
    void setConstrainer (Constrainer* c, bool ownConstrainer = true) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    int getNumVoices() const noexcept { return numVoices; }
    Modulation::Mode getMode() const noexcept { return mode; }

    VoiceStartModulatorFactoryType& getVoiceStartFactory() noexcept { return *voiceStartFactory; }
    TimeVariantModulatorFactoryType& getTimeVariantFactory() noexcept { return *timeVariantFactory; }
    EnvelopeModulatorFactoryType& getEnvelopeFactory() noexcept { return *envelopeFactory; }

private:
    const int numVoices;
    const Modulation::Mode mode;

    std::unique_ptr<VoiceStartModulatorFactoryType> voiceStartFactory;
    std::unique_ptr<TimeVariantModulatorFactoryType> timeVariantFactory;
    std::unique_ptr<EnvelopeModulatorFactoryType> envelopeFactory;

    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (ModulatorChainFactoryType)
};

} // namespace tovel
