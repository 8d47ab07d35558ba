/*
 * Turns the output of eight modulation chains into macro control changes on the main synth chain.
 * The constructor appends the macro chains to the base class's collection, and preVoiceRendering
 * reads one value from each after the base has rendered them. lastValues remembers what each chain
 * gave, so an unchanged value is not sent again. The voices stay silent and only carry notes.
 */
#include "MacroModulationSource.h"

#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"

namespace tovel
{

namespace
{
constexpr juce::uint32 macroChainColour = 0xff90ffb1;
} // namespace

MacroModulationSource::MacroModulationSource (MainController* mc, const juce::String& id, int numVoices) : ModulatorSynth (mc, id, numVoices)
{
    // The order matters: macro i must land in slot 2 + i, where getMacroChain and
    // preVoiceRendering look for it.
    for (int i = 0; i < numMacros; ++i)
        modChains.addChain (this, "Macro " + juce::String (i + 1), BufferedModulatorChain::Normal, Modulation::GainMode);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new MacroModulationSourceVoice (this));

    addSound (new MacroModulationSourceSound());
    finaliseModulationChains();

    for (int i = 0; i < numMacros; ++i)
        if (auto* c = getMacroChain (i))
            c->setColour (juce::Colour (macroChainColour).withRotatedHue ((float) i / (float) numMacros));

    // The source makes no sound: only the macro chains take part.
    for (int chain : { (int) GainModulation, (int) PitchModulation, (int) EffectChain })
        setChainDisabled (chain, true);
}

const juce::Identifier MacroModulationSource::getTypeId() const
{
    static const juce::Identifier typeId ("MacroModulationSource");
    return typeId;
}

ModulatorChain* MacroModulationSource::getMacroChain (int macroIndex) const noexcept
{
    // The macro chains follow the gain and pitch entries of the collection.
    return juce::isPositiveAndBelow (macroIndex, numMacros) ? const_cast<ModChainSlotList&> (modChains).getChain (2 + macroIndex) : nullptr;
}

float MacroModulationSource::getLastSentValue (int macroIndex) const noexcept
{
    return juce::isPositiveAndBelow (macroIndex, numMacros) ? lastValues[(size_t) macroIndex] : 0.0f;
}

Processor* MacroModulationSource::getChildProcessor (int index)
{
    // Macro children follow directly after the base ones, so FirstMacroChain + 3 is the chain
    // named "Macro 4". Indexes past the last macro fall through to null.
    if (index >= FirstMacroChain && index < numMacroSourceInternalChains)
        return getMacroChain (index - FirstMacroChain);

    return index < ModulatorSynth::numInternalChains ? ModulatorSynth::getChildProcessor (index) : nullptr;
}

const Processor* MacroModulationSource::getChildProcessor (int index) const
{
    return const_cast<MacroModulationSource*> (this)->getChildProcessor (index);
}

void MacroModulationSource::preVoiceRendering (int startSample, int numSamples)
{
    ModulatorSynth::preVoiceRendering (startSample, numSamples);

    auto* root = getMainController()->getMainSynthChain();

    for (int i = 0; i < numMacros; ++i)
    {
        auto& entry = modChains[2 + i];
        auto* chain = entry.getChain();

        // An empty chain sends nothing, so its macro stays where it was.
        if (chain == nullptr || chain->getHandler()->getNumProcessors() == 0)
            continue;

        // The base rendering above already combined the chain's time modulation for the range.
        const float* timeValues = entry.getMonophonicValues (0);
        // One value stands for the whole call: startSample 64 reads index 8. Without time values
        // the chain's constant is used.
        const float v = timeValues != nullptr ? timeValues[startSample / 8] : entry.getConstantValue();

        // NaN compares unequal to everything, so once stored it would trigger a send on each
        // block.
        if (! std::isfinite (v))
            continue;

        // A value of 0.5 is sent as 63.5. Since lastValues starts at 0, a chain that begins at 0
        // sends nothing until it moves.
        if (v != lastValues[(size_t) i] && root != nullptr)
            root->setMacroControl (i, 127.0f * v, juce::sendNotificationAsync);

        lastValues[(size_t) i] = v;
        chain->setDisplayValue (v);
    }
}

void MacroModulationSource::killAllVoices()
{
    // The cast relies on the constructor adding only ModulatorSynthVoice types.
    for (auto* v : voices)
        static_cast<ModulatorSynthVoice*> (v)->resetVoice();
}

//==============================================================================
void MacroModulationSourceVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheelPosition)
{
    ModulatorSynthVoice::startNote (midiNoteNumber, velocity, sound, pitchWheelPosition);
    setUptimeDelta (1.0);
    setBaseUptimeDelta (0.0);
}

// Does not reset the voice, so a held note can keep driving the macro chains over many blocks.
void MacroModulationSourceVoice::calculateBlock (int startSample, int numSamples)
{
    // The voice buffer is added into the output afterwards: keep it silent.
    getVoiceBuffer().clear (startSample, numSamples);
}

} // namespace tovel
