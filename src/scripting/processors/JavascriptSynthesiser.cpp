/*
 * Renders each voice through the active script network, then applies modulation gain and voice
 * effects. A note-on takes a detour: preStartVoice only flags the voice, and that voice's next
 * calculateBlock passes the note to the network before rendering. Other events go straight from
 * handleEvent to the active voices they concern. Calls that send events to the network or render
 * from it sit inside a ScopedVoiceIndex, which tells the shared network whose voice they are for.
 */
#include "JavascriptSynthesiser.h"

#include "core/effects/EffectProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "scripting/processors/ScriptModuleSupport.h"

namespace tovel
{

JavascriptSynthesiser::JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices)
    : ScriptModule (mc, id, numVoices)
{
    addSnippet ("onInit");
    addSnippet ("onControl", "number value");

    addScriptEditorStates (false);

    // The header fixes extra1Slot at 2 and extra2Slot at 3, so the order of these two calls has to
    // match those numbers.
    modChains.addChain (this, "Extra1", BufferedModulatorChain::Normal, Modulation::GainMode);
    modChains.addChain (this, "Extra2", BufferedModulatorChain::Normal, Modulation::GainMode);

    for (int i = 0; i < numVoices; ++i)
        addVoice (new Voice (*this));

    addSound (new Sound());
    finaliseModulationChains();

    for (int slot : { extra1Slot, extra2Slot })
        if (auto* c = modChains.getChain (slot))
            c->setColour (juce::Colour (0xff888888));

    bindInterfaceData();
}

JavascriptSynthesiser::~JavascriptSynthesiser()
{
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptSynthesiser::registerApiClasses()
{
    ScriptModuleSupport::registerScriptEffectObjects (*this, *engine, engineObject);
}

Processor* JavascriptSynthesiser::getChildProcessor (int index)
{
    // The extra chains' child index differs from their slot: child 4 is slot 2 and child 5 is slot
    // 3. Indices 0 to 3 go to the base class, while -1 or 6 gives null.
    switch (index)
    {
        case extra1ChainIndex: return modChains.getChain (extra1Slot);
        case extra2ChainIndex: return modChains.getChain (extra2Slot);
        default: return juce::isPositiveAndBelow (index, (int) numInternalChains) ? ModulatorSynth::getChildProcessor (index) : nullptr;
    }
}

const Processor* JavascriptSynthesiser::getChildProcessor (int index) const
{
    return const_cast<JavascriptSynthesiser*> (this)->getChildProcessor (index);
}

void JavascriptSynthesiser::prepareToPlay (double sampleRate, int blockSize)
{
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);

    // A sample rate of -1.0 still reaches the base class but not the network.
    if (auto* n = getActiveNetwork(); n != nullptr && sampleRate != -1.0)
        n->prepareToPlay (sampleRate, blockSize);
}

void JavascriptSynthesiser::preStartVoice (int voiceIndex, const TovelEvent& e)
{
    ModulatorSynth::preStartVoice (voiceIndex, e);

    if (getActiveNetwork() == nullptr)
        return;

    if (auto* v = dynamic_cast<Voice*> (getVoice (voiceIndex)))
        v->pendingStart = true;

    // The mask keeps the low 28 bits, so the cast cannot turn negative. With a largest block of
    // 512, a time stamp of 700 gives 512.
    voiceStartOffset = juce::jmin ((int) (e.getTimeStamp() & 0x0fffffff), getLargestBlockSize());
}

void JavascriptSynthesiser::handleEvent (TovelEvent& e)
{
    ModulatorSynth::handleEvent (e);

    auto* n = getActiveNetwork();

    // Note-ons reach the network through the voice start.
    if (n == nullptr || e.isNoteOn())
        return;

    for (auto* v : getActiveVoices())
    {
        // A note-off concerns just the voice playing the same event id; other events go to every
        // active voice.
        if (e.isNoteOff() && v->getCurrentEventId() != e.getEventId())
            continue;

        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, v->getVoiceIndex());
        // A fresh copy for each voice, so a change made to it reaches neither the next voice nor
        // the caller.
        auto copy = e;
        n->handleRootEvent (copy);
    }
}

void JavascriptSynthesiser::Voice::calculateBlock (int startSample, int numSamples)
{
    auto* n = synth.getActiveNetwork();

    if (n == nullptr)
        return;

    auto& buffer = getVoiceBuffer();

    // Runs once per voice start, ahead of the first processRootNode, so the network knows the note
    // before it renders.
    if (pendingStart)
    {
        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, getVoiceIndex());
        auto noteOn = getCurrentEvent();
        n->handleRootEvent (noteOn);
        n->resetRootNode();
        pendingStart = false;
    }

    buffer.clear();

    // At most 16 channels are rendered; further ones keep the zeroes from the clear above.
    float* channels[16] {};
    const int numChannels = juce::jmin (buffer.getNumChannels(), 16);

    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c) + startSample;

    {
        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, getVoiceIndex());
        n->processRootNode (channels, numChannels, numSamples);
    }

    if (const float* gainValues = synth.getVoiceGainValues())
    {
        // The channel pointers already include startSample but gainValues does not. With
        // startSample 64, gainValues[64] scales sample 64 of the buffer.
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (channels[c], gainValues + startSample, numSamples);
    }
    else
    {
        const float gain = synth.getConstantGainModValue();

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::multiply (channels[c], gain, numSamples);
    }

    if (auto* chain = synth.getEffectChain())
        chain->renderVoiceEffects (getVoiceIndex(), buffer, startSample, numSamples);
}

} // namespace tovel
