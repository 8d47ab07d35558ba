#pragma once

#include "core/synths/ModulatorSynth.h"
#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/factories/SynthGroupConstrainer.h"

#include <memory>

namespace tovel
{

// Placeholder until the synthesiser group is built: it reports its type, owns the registry of its children and renders silence.
/** A container for other Sound generators that allows FM and other additional synthesis types. */
class ModulatorSynthGroup : public ModulatorSynth
{
public:
    /** [message thread or loading thread] Builds the registry of its children (its own voice
        count, no containers allowed). May allocate. */
    ModulatorSynthGroup (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices),
          factory (std::make_unique<ModulatorSynthChainFactoryType> (numVoices, this))
    {
        finaliseModulationChains();

        factory->setConstrainer (new SynthGroupConstrainer());
    }

    /** The registry of the group's child sound generators. */
    FactoryType* getFactoryType() const { return factory.get(); }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("SynthGroup");
        return typeId;
    }

    juce::String getName() const override { return "Syntesizer Group"; }
    juce::String getDescription() const override { return "A container for other Sound generators that allows FM and other additional synthesis types."; }

private:
    std::unique_ptr<FactoryType> factory;
};

} // namespace tovel
