#include "JavascriptSynthesiser.h"

#include "core/effects/EffectProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "scripting/api/DspFactory.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/ScriptModuleSupport.h"

namespace tovel
{

JavascriptSynthesiser::JavascriptSynthesiser (MainController* mc, const juce::String& id, int numVoices)
    : JavascriptProcessor (mc), ModulatorSynth (mc, id, numVoices)
{
    addSnippet ("onInit");
    addSnippet ("onControl", "number value");

    for (const auto& state : ScriptModuleSupport::scriptEditorStates (*this, false))
        addEditorStateId (state);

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
    engineObject = new ScriptingApi::Engine (this);
    engine->registerNativeObject ("Content", juce::var (getScriptingContent()));
    engine->registerApiClass (engineObject.get());
    engine->registerApiClass (new ScriptingApi::Console (this));
    engine->registerNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (this)));
    engine->registerNativeObject ("Buffer", juce::var (new juce::VariantBuffer::Factory()));
}

float JavascriptSynthesiser::getAttribute (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getAttribute (index);

    auto& self = const_cast<JavascriptSynthesiser&> (*this);
    return ScriptModuleSupport::parameterHandlerFor (self, self).getParameter (index - numModulatorSynthParameters);
}

void JavascriptSynthesiser::setInternalAttribute (int index, float newValue)
{
    if (index < numModulatorSynthParameters)
        ModulatorSynth::setInternalAttribute (index, newValue);
    else
        ScriptModuleSupport::parameterHandlerFor (*this, *this).setParameter (index - numModulatorSynthParameters, newValue);
}

juce::Identifier JavascriptSynthesiser::getParameterId (int index) const
{
    if (index < numModulatorSynthParameters)
        return ModulatorSynth::getParameterId (index);

    auto& self = const_cast<JavascriptSynthesiser&> (*this);
    return ScriptModuleSupport::parameterHandlerFor (self, self).getParameterId (index - numModulatorSynthParameters);
}

Processor* JavascriptSynthesiser::getChildProcessor (int index)
{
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

juce::ValueTree JavascriptSynthesiser::exportAsValueTree() const
{
    auto v = ModulatorSynth::exportAsValueTree();
    saveContent (v);
    saveScript (v);
    return v;
}

void JavascriptSynthesiser::restoreFromValueTree (const juce::ValueTree& v)
{
    ModulatorSynth::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

void JavascriptSynthesiser::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptSynthesiser::prepareToPlay (double sampleRate, int blockSize)
{
    ModulatorSynth::prepareToPlay (sampleRate, blockSize);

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
        if (e.isNoteOff() && v->getCurrentEventId() != e.getEventId())
            continue;

        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, v->getVoiceIndex());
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

    if (pendingStart)
    {
        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, getVoiceIndex());
        auto noteOn = getCurrentEvent();
        n->handleRootEvent (noteOn);
        n->resetRootNode();
        pendingStart = false;
    }

    buffer.clear();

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
