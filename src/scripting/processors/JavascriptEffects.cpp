/*
 * Runs script or network audio processing for two kinds of effect. In the master effect,
 * connectionChanged maps the connected channels to a fixed set of buffer views; a scripted block
 * points those views at the samples, runs the callback and empties them again. An active network
 * takes the place of that callback. The polyphonic effect works on audio through its network
 * alone: startVoice lists a voice with its start event, renderVoice processes it, handleEvent
 * finds the voice for a note-off, and resetVoice strikes it from the list.
 */
#include "JavascriptMasterEffect.h"
#include "JavascriptPolyphonicEffect.h"

#include "scripting/processors/ScriptModuleSupport.h"

namespace tovel
{

namespace
{
using ScriptModuleSupport::AudioThreadScriptLock;
using ScriptModuleSupport::canRun;
using ScriptModuleSupport::registerScriptEffectObjects;

/** [audio thread, wait-free] After processBlock the views, and the views the script took of
    them, refer to nothing: a script may keep them, and onControl or a timer would reach the
    host's buffer after the block, from another thread, when it may be gone. */
template <class Buffers>
void releaseChannelViews (Buffers& buffers, juce::VariantBuffer::Factory* factory) noexcept
{
    for (auto& b : buffers)
        b->referToData (nullptr, 0);

    if (factory != nullptr)
        factory->releaseViewsOf (buffers.data(), (int) buffers.size());
}

/** [audio thread] The root node processes the channels of the buffer from startSample on (at most
    16), for the voice. */
void scriptEffectProcessVoice (plexa::DspNetwork& n, int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // Entries past numChannels stay null. A buffer with 20 channels has its first 16 processed,
    // and a startSample of 64 makes the network's first sample the buffer's sample 64.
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
    : ScriptModule (mc, id)
{
    addSnippet ("onInit");
    addSnippet ("prepareToPlay", "sampleRate blockSize");
    addSnippet ("processBlock", "channels");
    addSnippet ("onControl", "number value");

    // The views are made once and afterwards just redirected. The script's channel array holds
    // these same objects, so they must exist before connectionChanged runs below.
    for (auto& b : channelBuffers)
        b = new juce::VariantBuffer (0);

    getMatrix().setNumAllowedConnections (maxChannels);

    addScriptEditorStates (true);

    bindInterfaceData();
    connectionChanged();
}

JavascriptMasterEffect::~JavascriptMasterEffect()
{
    // Both calls belong in this destructor: the members declared in this class are gone by the
    // time a base destructor runs.
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptMasterEffect::registerApiClasses()
{
    // The factory is kept so that releaseChannelViews can also empty the views a script took from
    // the channel buffers.
    bufferFactory = registerScriptEffectObjects (*this, *engine, engineObject);
}

void JavascriptMasterEffect::connectionChanged()
{
    // The new mapping is built in locals first, which keeps the locked part below down to three
    // assignments.
    juce::Array<juce::var> newChannels;
    std::array<int, maxChannels> newIndexes {};
    int numConnected = 0;
    const auto& m = getMatrix();

    for (int i = 0; i < m.getNumSourceChannels() && numConnected < maxChannels; ++i)
    {
        if (m.getConnectionForSourceChannel (i) >= 0)
        {
            // Views are handed out without gaps: with source channels 0, 2 and 3 connected, views
            // 0, 1 and 2 stand for them and newIndexes begins 0, 2, 3.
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
            // The positions follow the parameter names given to addSnippet: sampleRate is 0 and
            // blockSize is 1.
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
    // The views are empty from here on, so the pass below goes through the buffer's own pointers.
    releaseChannelViews (channelBuffers, bufferFactory.get());

    for (int k = 0; k < numChannelIndexes; ++k)
        if (channelIndexes[(size_t) k] < buffer.getNumChannels())
            ScriptModuleSupport::zeroNonFinite (buffer.getWritePointer (channelIndexes[(size_t) k]), numSamples);
}

void JavascriptMasterEffect::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    // Exactly two connected channels take the base class's path; any other count, 0 included, is
    // handled below with one view per connected channel.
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

    // The views map straight to channels 0 and 1 of the buffer passed in, without channelIndexes.
    // A buffer with one channel sets one view.
    for (int c = 0; c < 2 && c < numChannelIndexes && c < buffer.getNumChannels(); ++c)
        channelBuffers[(size_t) c]->referToData (buffer.getWritePointer (c), numSamples);

    engine->setCallbackParameter (processBlock, 0, channels);
    ScriptModuleSupport::runAudioCallback (*engine, processBlock, lastResult, ScriptModuleSupport::audioBlockTimeout);
    releaseChannelViews (channelBuffers, bufferFactory.get());

    for (int c = 0; c < 2 && c < buffer.getNumChannels(); ++c)
        ScriptModuleSupport::zeroNonFinite (buffer.getWritePointer (c), numSamples);
}

//==============================================================================
JavascriptPolyphonicEffect::JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices)
    : ScriptModule (mc, id, numVoices)
{
    addSnippet ("onInit");
    addSnippet ("onControl", "number value");

    addScriptEditorStates (true);

    bindInterfaceData();
}

JavascriptPolyphonicEffect::~JavascriptPolyphonicEffect()
{
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptPolyphonicEffect::registerApiClasses()
{
    // The returned factory is not kept, as this effect hands the script no channel views that
    // would need releasing.
    registerScriptEffectObjects (*this, *engine, engineObject);
}

void JavascriptPolyphonicEffect::prepareToPlay (double sampleRate, int blockSize)
{
    VoiceEffectProcessor::prepareToPlay (sampleRate, blockSize);

    // A sample rate of -1.0 still goes to the base class but is kept from the network.
    if (auto* n = getActiveNetwork(); n != nullptr && sampleRate != -1.0)
        n->prepareToPlay (sampleRate, blockSize);
}

void JavascriptPolyphonicEffect::startVoice (int voiceIndex, const TovelEvent& e)
{
    auto* n = getActiveNetwork();

    if (n == nullptr)
        return;

    // When the list is full the voice still starts, but handleEvent cannot find it by its event id
    // later.
    if (numListedVoices < maxListedVoices)
        listedVoices[(size_t) numListedVoices++] = { voiceIndex, e };

    // The reset and the start event both run under this voice's index, and the reset comes first
    // so that it cannot undo what the event sets up.
    const plexa::DspNetwork::ScopedVoiceIndex sv (*n, voiceIndex);
    n->resetRootNode();
    auto copy = e;
    n->handleRootEvent (copy);
}

bool JavascriptPolyphonicEffect::renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples)
{
    // The result is false with or without a network; without one the samples stay as they are.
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
            // The last entry fills the gap, so nothing is shifted but the order is not kept:
            // voices 4, 7, 9 become 9, 7 once voice 4 is reset. If the match is itself the last
            // entry, it is copied onto itself and just the count drops.
            listedVoices[(size_t) i] = listedVoices[(size_t) --numListedVoices];
            break;
        }
    }
}

void JavascriptPolyphonicEffect::handleEvent (TovelEvent& e)
{
    // Note-ons reach the network through startVoice, under their voice index; passing them on here
    // would deliver them a second time.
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
        // Other events and note-offs whose id is not listed arrive here, and no voice index is set
        // for them. The network works on a copy, so the caller's event stays unchanged.
        auto copy = e;
        n->handleRootEvent (copy);
    }
}

} // namespace tovel
