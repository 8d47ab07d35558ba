#include "JavascriptMasterEffect.h"
#include "JavascriptPolyphonicEffect.h"

#include "scripting/api/DspFactory.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/ScriptModuleSupport.h"

namespace tovel
{

namespace
{
using ScriptModuleSupport::AudioThreadScriptLock;
using ScriptModuleSupport::canRun;

/** Content, Engine, Console, Libraries, Buffer: the objects of the effects and the synthesiser. */
template <class ModuleType>
void registerScriptEffectObjects (ModuleType& m, TovelJavascriptEngine& e, juce::ReferenceCountedObjectPtr<ScriptingApi::Engine>& engineObject)
{
    engineObject = new ScriptingApi::Engine (&m);
    e.registerNativeObject ("Content", juce::var (m.getScriptingContent()));
    e.registerApiClass (engineObject.get());
    e.registerApiClass (new ScriptingApi::Console (&m));
    e.registerNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (&m)));
    e.registerNativeObject ("Buffer", juce::var (new juce::VariantBuffer::Factory()));
}

/** [audio thread, wait-free] After processBlock the views refer to nothing: a script may keep
    them, and onControl or a timer would reach the host's buffer after the block, from another
    thread, when it may be gone. */
template <class Buffers>
void releaseChannelViews (Buffers& buffers) noexcept
{
    for (auto& b : buffers)
        b->referToData (nullptr, 0);
}

/** [audio thread] The root node processes the channels of the buffer from startSample on (at most
    16), for the voice. */
void scriptEffectProcessVoice (plexa::DspNetwork& n, int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    float* channels[JavascriptMasterEffect::maxChannels] {};
    const int numChannels = juce::jmin (buffer.getNumChannels(), (int) JavascriptMasterEffect::maxChannels);

    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c) + startSample;

    const plexa::DspNetwork::ScopedVoiceIndex sv (n, voiceIndex);
    n.processRootNode (channels, numChannels, numSamples);
}
} // namespace

//==============================================================================
JavascriptMasterEffect::JavascriptMasterEffect (MainController* mc, const juce::String& id)
    : JavascriptProcessor (mc), MasterEffectProcessor (mc, id)
{
    addSnippet ("onInit");
    addSnippet ("prepareToPlay", "sampleRate blockSize");
    addSnippet ("processBlock", "channels");
    addSnippet ("onControl", "number value");

    for (auto& b : channelBuffers)
        b = new juce::VariantBuffer (0);

    getMatrix().setNumAllowedConnections (maxChannels);

    for (const auto& state : ScriptModuleSupport::scriptEditorStates (*this, true))
        addEditorStateId (state);

    bindInterfaceData();
    connectionChanged();
}

JavascriptMasterEffect::~JavascriptMasterEffect()
{
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptMasterEffect::registerApiClasses()
{
    registerScriptEffectObjects (*this, *engine, engineObject);
}

float JavascriptMasterEffect::getAttribute (int index) const
{
    auto& self = const_cast<JavascriptMasterEffect&> (*this);
    return ScriptModuleSupport::parameterHandlerFor (self, self).getParameter (index);
}

void JavascriptMasterEffect::setInternalAttribute (int index, float newValue)
{
    ScriptModuleSupport::parameterHandlerFor (*this, *this).setParameter (index, newValue);
}

juce::Identifier JavascriptMasterEffect::getParameterId (int index) const
{
    auto& self = const_cast<JavascriptMasterEffect&> (*this);
    return ScriptModuleSupport::parameterHandlerFor (self, self).getParameterId (index);
}

juce::ValueTree JavascriptMasterEffect::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();
    saveContent (v);
    saveScript (v);
    return v;
}

void JavascriptMasterEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

void JavascriptMasterEffect::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptMasterEffect::connectionChanged()
{
    juce::Array<juce::var> newChannels;
    std::array<int, maxChannels> newIndexes {};
    int numConnected = 0;
    const auto& m = getMatrix();

    for (int i = 0; i < m.getNumSourceChannels() && numConnected < maxChannels; ++i)
    {
        if (m.getConnectionForSourceChannel (i) >= 0)
        {
            newChannels.add (juce::var (channelBuffers[(size_t) numConnected].get()));
            newIndexes[(size_t) numConnected++] = i;
        }
    }

    for (int i = 0; i < getNumNetworks(); ++i)
        getNetwork (i)->setNumChannels (numConnected);

    // The audio thread only tries this lock: a block during the swap passes unchanged.
    const juce::SpinLock::ScopedLockType cl (channelsLock);
    channelIndexes = newIndexes;
    numChannelIndexes = numConnected;
    channels = juce::var (newChannels);
}

void JavascriptMasterEffect::prepareToPlay (double sampleRate, int blockSize)
{
    MasterEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (auto* n = getActiveNetwork())
        n->prepareToPlay (sampleRate, blockSize);

    if (canRun (*this, prepareToPlayCallback))
    {
        const AudioThreadScriptLock sl (getMainController());

        if (sl.isLocked() && engineObject != nullptr && lastResult.wasOk())
        {
            engine->setCallbackParameter (prepareToPlayCallback, 0, sampleRate);
            engine->setCallbackParameter (prepareToPlayCallback, 1, blockSize);
            engine->runCallback (prepareToPlayCallback, &lastResult);
        }
    }
}

void JavascriptMasterEffect::runProcessBlock (juce::AudioSampleBuffer& buffer, int numSamples)
{
    engine->setCallbackParameter (processBlock, 0, channels);
    ScriptModuleSupport::runAudioCallback (*engine, processBlock, lastResult, ScriptModuleSupport::audioBlockTimeout);
    releaseChannelViews (channelBuffers);

    for (int k = 0; k < numChannelIndexes; ++k)
        if (channelIndexes[(size_t) k] < buffer.getNumChannels())
            ScriptModuleSupport::zeroNonFinite (buffer.getWritePointer (channelIndexes[(size_t) k]), numSamples);
}

void JavascriptMasterEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    if (numChannelIndexes == 2)
    {
        MasterEffectProcessor::renderWholeBuffer (buffer);
        return;
    }

    if (auto* n = getActiveNetwork())
    {
        n->process (buffer, getEventBuffer() != nullptr ? *getEventBuffer() : noEvents);

        return;
    }

    if (! canRun (*this, processBlock))
        return;

    const juce::SpinLock::ScopedTryLockType cl (channelsLock);
    const AudioThreadScriptLock sl (getMainController());

    // The last result is written by every callback run, under the lock.
    if (! cl.isLocked() || ! sl.isLocked() || engineObject == nullptr || lastResult.failed())
        return;

    const int numSamples = buffer.getNumSamples();

    for (int k = 0; k < numChannelIndexes; ++k)
    {
        const int channel = channelIndexes[(size_t) k];

        // A channel the buffer does not have gets an empty view.
        channelBuffers[(size_t) k]->referToData (channel < buffer.getNumChannels() ? buffer.getWritePointer (channel) : nullptr, numSamples);
    }

    runProcessBlock (buffer, numSamples);
}

void JavascriptMasterEffect::applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (auto* n = getActiveNetwork())
    {
        n->process (buffer, getEventBuffer() != nullptr ? *getEventBuffer() : noEvents);

        return;
    }

    if (! canRun (*this, processBlock))
        return;

    const juce::SpinLock::ScopedTryLockType cl (channelsLock);
    const AudioThreadScriptLock sl (getMainController());

    // The last result is written by every callback run, under the lock.
    if (! cl.isLocked() || ! sl.isLocked() || engineObject == nullptr || lastResult.failed())
        return;

    // The views start at the buffer's first sample, as the soft-bypass view does.
    juce::ignoreUnused (startSample);

    for (int c = 0; c < 2 && c < numChannelIndexes && c < buffer.getNumChannels(); ++c)
        channelBuffers[(size_t) c]->referToData (buffer.getWritePointer (c), numSamples);

    engine->setCallbackParameter (processBlock, 0, channels);
    ScriptModuleSupport::runAudioCallback (*engine, processBlock, lastResult, ScriptModuleSupport::audioBlockTimeout);
    releaseChannelViews (channelBuffers);

    for (int c = 0; c < 2 && c < buffer.getNumChannels(); ++c)
        ScriptModuleSupport::zeroNonFinite (buffer.getWritePointer (c), numSamples);
}

//==============================================================================
JavascriptPolyphonicEffect::JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices)
    : JavascriptProcessor (mc), VoiceEffectProcessor (mc, id, numVoices)
{
    addSnippet ("onInit");
    addSnippet ("onControl", "number value");

    for (const auto& state : ScriptModuleSupport::scriptEditorStates (*this, true))
        addEditorStateId (state);

    bindInterfaceData();
}

JavascriptPolyphonicEffect::~JavascriptPolyphonicEffect()
{
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptPolyphonicEffect::registerApiClasses()
{
    registerScriptEffectObjects (*this, *engine, engineObject);
}

float JavascriptPolyphonicEffect::getAttribute (int index) const
{
    auto& self = const_cast<JavascriptPolyphonicEffect&> (*this);
    return ScriptModuleSupport::parameterHandlerFor (self, self).getParameter (index);
}

void JavascriptPolyphonicEffect::setInternalAttribute (int index, float newValue)
{
    ScriptModuleSupport::parameterHandlerFor (*this, *this).setParameter (index, newValue);
}

juce::Identifier JavascriptPolyphonicEffect::getParameterId (int index) const
{
    auto& self = const_cast<JavascriptPolyphonicEffect&> (*this);
    return ScriptModuleSupport::parameterHandlerFor (self, self).getParameterId (index);
}

juce::ValueTree JavascriptPolyphonicEffect::exportAsValueTree() const
{
    auto v = VoiceEffectProcessor::exportAsValueTree();
    saveContent (v);
    saveScript (v);
    return v;
}

void JavascriptPolyphonicEffect::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceEffectProcessor::restoreFromValueTree (v);
    restoreScript (v);
    restoreContent (v);
}

void JavascriptPolyphonicEffect::postCompileCallback()
{
    prepareToPlay (getSampleRate(), getLargestBlockSize());
}

void JavascriptPolyphonicEffect::prepareToPlay (double sampleRate, int blockSize)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, blockSize);

    if (auto* n = getActiveNetwork(); n != nullptr && sampleRate != -1.0)
        n->prepareToPlay (sampleRate, blockSize);
}

void JavascriptPolyphonicEffect::startVoice (int voiceIndex, const TovelEvent& e)
{
    auto* n = getActiveNetwork();

    if (n == nullptr)
        return;

    if (numListedVoices < maxListedVoices)
        listedVoices[(size_t) numListedVoices++] = { voiceIndex, e };

    const plexa::DspNetwork::ScopedVoiceIndex sv (*n, voiceIndex);
    n->resetRootNode();
    auto copy = e;
    n->handleRootEvent (copy);
}

bool JavascriptPolyphonicEffect::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    if (auto* n = getActiveNetwork())
        scriptEffectProcessVoice (*n, voiceIndex, buffer, startSample, numSamples);

    return false;
}

void JavascriptPolyphonicEffect::resetVoice (int voiceIndex)
{
    for (int i = 0; i < numListedVoices; ++i)
    {
        if (listedVoices[(size_t) i].voiceIndex == voiceIndex)
        {
            listedVoices[(size_t) i] = listedVoices[(size_t) --numListedVoices];
            break;
        }
    }
}

void JavascriptPolyphonicEffect::handleEvent (TovelEvent& e)
{
    if (e.isNoteOn())
        return;

    auto* n = getActiveNetwork();

    if (e.isNoteOff())
    {
        for (int i = 0; i < numListedVoices; ++i)
        {
            const auto& listed = listedVoices[(size_t) i];

            // Only the first entry of the id is served.
            if (listed.startEvent.getEventId() == e.getEventId())
            {
                if (n != nullptr)
                {
                    const plexa::DspNetwork::ScopedVoiceIndex sv (*n, listed.voiceIndex);
                    auto copy = e;
                    n->handleRootEvent (copy);
                }

                return;
            }
        }
    }

    if (n != nullptr)
    {
        auto copy = e;
        n->handleRootEvent (copy);
    }
}

} // namespace tovel
