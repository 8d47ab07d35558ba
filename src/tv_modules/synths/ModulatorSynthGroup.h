#pragma once

#include "core/factories/ModulatorSynthChainFactoryType.h"
#include "core/factories/ModulePlaceholder.h"
#include "core/factories/SynthGroupConstrainer.h"

#include <memory>

namespace tovel
{

// Placeholder until the synthesiser group is built: it reports its type, owns the registry of its children and renders silence.
/** A container for other Sound generators that allows FM and other additional synthesis types. */
class ModulatorSynthGroup : public ModulePlaceholder<ModulatorSynth>
{
public:
    /** [message or loading thread] Builds the registry of its children (its own voice
        count, no containers allowed). May allocate. */
    ModulatorSynthGroup (MainController* mc, const juce::String& id, int numVoices)
        : ModulePlaceholder ({ "SynthGroup", "Syntesizer Group", "A container for other Sound generators that allows FM and other additional synthesis types." }, mc, id, numVoices),
          factory (std::make_unique<ModulatorSynthChainFactoryType> (numVoices, this))
    {
        factory->setConstrainer (new SynthGroupConstrainer());
    }

    /** The registry of the group's child sound generators. */
    FactoryType* getFactoryType() const { return factory.get(); }

private:
    std::unique_ptr<FactoryType> factory;
};

} // namespace tovel
