#pragma once

#include "core/controller/JavascriptProcessor.h"
#include "core/synths/ModulatorSynth.h"

namespace tovel
{

// Placeholder until the script synthesiser is built: it reports its type and renders silence.
/** A polyphonic scriptable synthesiser. */
class JavascriptSynthesiser : public JavascriptProcessor,
                              public ModulatorSynth
{
public:
    /** [message thread or loading thread] May allocate. */
    JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices)
        : ModulatorSynth (mc, id, numVoices)
    {
        finaliseModulationChains();
    }

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ScriptSynth");
        return typeId;
    }

    juce::String getName() const override { return "Plexa Syntesiser"; }
    juce::String getDescription() const override { return "A polyphonic scriptable synthesiser."; }
};

} // namespace tovel
