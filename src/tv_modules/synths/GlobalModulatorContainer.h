#pragma once

#include "core/factories/ModulePlaceholder.h"
#include "core/factories/NoGlobalsConstrainer.h"
#include "core/modulation/ModulatorChain.h"
#include "core/tables/ModuleDisplayTexts.h"

namespace tovel
{

// Placeholder until the global modulator container is built: it reports its type, sets up its source chain and renders silence.
/** A container that processes Modulator instances that can be used at different locations. */
class GlobalModulatorContainer : public ModulePlaceholder<ModulatorSynth>
{
public:
    /** [message or loading thread] Its gain chain ("Global Modulators") holds the global
        sources and takes no global modulators itself. May allocate. */
    GlobalModulatorContainer (MainController* mc, const juce::String& id, int numVoices)
        : ModulePlaceholder ({ "GlobalModulatorContainer", "Global Modulator Container", "A container that processes Modulator instances that can be used at different locations." }, mc, id, numVoices)
    {
        if (auto* sources = getGainChain())
        {
            sources->setColour (juce::Colour (0xff88a3a8));
            sources->assignId ("Global Modulators");
            sources->getFactoryType()->setConstrainer (new NoGlobalsConstrainer());
            sources->getHandler()->setValueToTextConverter (ModuleDisplayTexts::createNotAssignedText());
        }
    }
};

} // namespace tovel
