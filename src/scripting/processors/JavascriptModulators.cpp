/*
 * Runs scripts and DSP networks as modulation sources: one that yields a value per started voice,
 * one that fills a block of values for the whole sound, and one that shapes an envelope per voice.
 * Events arrive in handleEvent, which updates the key state or the network and publishes the event
 * to the script's Message object; startVoice and calculateBlock then produce the values. A
 * compilation replaces the engine's API objects under the script lock, so the audio paths that
 * touch the script try that lock first and skip the script's part when it is taken. handleEvent
 * has to see a note-on before startVoice is called for it, because startVoice works with the
 * stored event.
 */
#include "JavascriptEnvelopeModulator.h"
#include "JavascriptTimeVariantModulator.h"
#include "JavascriptVoiceStartModulator.h"

#include "core/synths/ModulatorSynth.h"
#include "scripting/api/DspFactory.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiModules.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/processors/ScriptModuleSupport.h"

namespace tovel
{

namespace
{
using ScriptModuleSupport::AudioThreadScriptLock;
using ScriptModuleSupport::canRun;

/** The sound generator a modulator sits in (its parent), or null. */
ModulatorSynth* scriptModulatorOwner (Processor& p)
{
    return dynamic_cast<ModulatorSynth*> (p.getParentProcessor (true));
}

/** The objects every script modulator registers, in order: Content, Message, Engine, Console,
    ModulatorApi, Synth; it keeps the first three and the Synth. */
template <class ModulatorType>
void registerScriptModulatorObjects (ModulatorType& m, TovelJavascriptEngine& e, juce::ReferenceCountedObjectPtr<ScriptingApi::Message>& message, juce::ReferenceCountedObjectPtr<ScriptingApi::Engine>& engineObject, juce::ReferenceCountedObjectPtr<ScriptingApi::Synth>& synth)
{
    // The three references are the caller's own members, so assigning them drops its hold on the
    // objects of the previous compilation. That is why the audio callbacks check messageObject
    // again after they have the lock.
    message = new ScriptingApi::Message (&m);
    engineObject = new ScriptingApi::Engine (&m);
    // The MIDI script processor passes itself as second argument; a modulator is no MIDI processor
    // and passes null.
    synth = new ScriptingApi::Synth (&m, nullptr, scriptModulatorOwner (m));

    e.registerNativeObject ("Content", juce::var (m.getScriptingContent()));
    e.registerApiClass (message.get());
    e.registerApiClass (engineObject.get());
    e.registerApiClass (new ScriptingApi::Console (&m));
    e.registerApiClass (new ScriptingApi::ModulatorApi (&m));
    e.registerApiClass (synth.get());
}

// Returns the factory so that the caller can later release buffer views made through it. The
// time-variant modulator keeps it for calculateBlock; the envelope hands its script no block and
// ignores it.
juce::VariantBuffer::Factory* registerScriptModulatorLibraries (Processor& p, TovelJavascriptEngine& e)
{
    e.registerNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (&p)));

    auto* factory = new juce::VariantBuffer::Factory();
    e.registerNativeObject ("Buffer", juce::var (factory));
    return factory;
}
} // namespace

//==============================================================================
JavascriptVoiceStartModulator::JavascriptVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m), ScriptModule (mc, id, numVoices, m)
{
    // Callbacks are addressed by number, counted in the order in which the snippets are added.
    // Moving one of these lines without its enum entry would run the wrong script function.
    addSnippet ("onInit");
    addSnippet ("onVoiceStart", "voiceIndex");
    addSnippet ("onVoiceStop", "voiceIndex");
    addSnippet ("onController");
    addSnippet ("onControl", "number value");

    addScriptEditorStates (true);

    bindInterfaceData();
}

JavascriptVoiceStartModulator::~JavascriptVoiceStartModulator()
{
    // Host access to the controls ends first, since a host may read them on another thread. The
    // engine then goes while the members of this class still exist.
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptVoiceStartModulator::registerApiClasses()
{
    registerScriptModulatorObjects (*this, *engine, messageObject, engineObject, synthObject);
}

// Call with the script lock held. audioEvent belongs to the audio thread and is written without a
// lock, while currentEvent is what a script reads, so the copy between them happens under the
// lock. Message gets the address of a member, which stays valid after the handled event is gone.
void JavascriptVoiceStartModulator::publishEvent() noexcept
{
    currentEvent = audioEvent;

    if (messageObject != nullptr)
        messageObject->setCurrentEvent (&currentEvent);
}

// handleEvent already holds the script lock when it comes here, so this relies on a lock that the
// same thread can enter again. A callback that cannot run returns before the lock is tried.
void JavascriptVoiceStartModulator::runOnAudioThread (int callback)
{
    if (! canRun (*this, callback))
        return;

    const AudioThreadScriptLock sl (getMainController());

    // The API objects change with a compilation, which holds the script lock.
    if (sl.isLocked() && messageObject != nullptr)
        ScriptModuleSupport::runAudioCallback (*engine, callback, lastResult, ScriptModuleSupport::audioEventTimeout);
}

// Runs onVoiceStart and keeps its return value as the value of the voice. If the callback cannot
// run or the lock is taken, unsavedValue still holds the result of an earlier successful start and
// is used again.
float JavascriptVoiceStartModulator::startVoice (int voiceIndex)
{
    if (canRun (*this, onVoiceStart))
    {
        const AudioThreadScriptLock sl (getMainController());

        if (sl.isLocked() && messageObject != nullptr)
        {
            // The note-on may have come while the scripting thread had the lock.
            publishEvent();

            // A negative index addresses voice 0: -1 passes the upper check and jmax turns it into
            // 0.
            if (auto* synth = scriptModulatorOwner (*this); synth != nullptr && voiceIndex < synth->getNumVoices())
            {
                if (auto* v = dynamic_cast<ModulatorSynthVoice*> (synth->getVoice (juce::jmax (0, voiceIndex))))
                {
                    // Gain and pitch return to neutral before the callback, so a new note does not
                    // inherit what a script set for the last one. Doing this after the callback
                    // would wipe what it has just set.
                    v->setScriptGainValue (1.0f);
                    v->setScriptPitchValue (1.0);
                }
            }

            engine->setCallbackParameter (onVoiceStart, 0, voiceIndex);
            const auto value = ScriptModuleSupport::runAudioCallback (*engine, onVoiceStart, lastResult, ScriptModuleSupport::audioEventTimeout);

            // A callback that threw leaves the last value.
            if (lastResult.wasOk())
                unsavedValue = ScriptModuleSupport::finiteOrZero ((float) value);
        }
    }

    // An index outside 0 to getNumVoices() - 1 belongs to no stored voice, so the value goes back
    // directly and the base class is not asked to handle it.
    if (! juce::isPositiveAndBelow (voiceIndex, getNumVoices()))
        return unsavedValue;

    return VoiceStartModulator::startVoice (voiceIndex);
}

void JavascriptVoiceStartModulator::handleEvent (const TovelEvent& e)
{
    // Stored before the lock is tried: if the try fails, startVoice can still publish this note-on
    // when it gets the lock itself.
    audioEvent = e;

    // The key state is lock-free; the event and the callbacks wait for a time the scripting
    // thread does not hold the lock (a callback runs only with its own event).
    if (e.isNoteOn() && synthObject != nullptr)
        synthObject->handleNoteCounter (e, true);
    else if (e.isNoteOff() && synthObject != nullptr)
        synthObject->handleNoteCounter (e, false);

    const AudioThreadScriptLock sl (getMainController());

    // Without the lock onVoiceStop or onController is skipped for this event; nothing is held for
    // a later block as in the MIDI script processor.
    if (! sl.isLocked())
        return;

    publishEvent();

    if (e.isNoteOff())
    {
        // Once per note-off, not per voice: the index is always 0.
        if (engine != nullptr)
            engine->setCallbackParameter (onVoiceStop, 0, 0);

        runOnAudioThread (onVoiceStop);
    }
    else if (e.isController())
    {
        runOnAudioThread (onController);
    }
}

//==============================================================================
JavascriptTimeVariantModulator::JavascriptTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m), ScriptModule (mc, id, m)
{
    addSnippet ("onInit");
    addSnippet ("prepareToPlay", "sampleRate samplesPerBlock");
    addSnippet ("processBlock", "buffer");
    addSnippet ("onNoteOn");
    addSnippet ("onNoteOff");
    addSnippet ("onController");
    addSnippet ("onControl", "number value");

    // bufferVar refers to the same object as buffer. Redirecting buffer with referToData therefore
    // changes what the script sees, with no new object per block.
    buffer = new juce::VariantBuffer (0);
    bufferVar = juce::var (buffer.get());

    addScriptEditorStates (true);

    bindInterfaceData();
}

JavascriptTimeVariantModulator::~JavascriptTimeVariantModulator()
{
    releaseHostParameters();
    cleanupEngine();

    // The buffer refers to the modulation buffer, which goes with the base.
    bufferVar = juce::var();

    // A reference held elsewhere can keep the object alive past this destructor, so it is emptied
    // and not just let go.
    if (buffer != nullptr)
        buffer->referToData (nullptr, 0);

    buffer = nullptr;
}

void JavascriptTimeVariantModulator::registerApiClasses()
{
    registerScriptModulatorObjects (*this, *engine, messageObject, engineObject, synthObject);
    bufferFactory = registerScriptModulatorLibraries (*this, *engine);
}

void JavascriptTimeVariantModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // The base class goes first: the control rate and internalBuffer used below are its own.
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);

    // The network computes modulation values, so it gets the control rate and a block shortened to
    // match: with a divider of 8, 512 samples would become 64. The script callback below gets the
    // undivided numbers.
    if (auto* n = getActiveNetwork())
        n->prepareToPlay (getControlRate(), samplesPerBlock / TimeModulation::controlRateDivider);

    if (internalBuffer.getNumChannels() > 0)
        buffer->referToData (internalBuffer.getWritePointer (0), juce::jmin (samplesPerBlock, internalBuffer.getNumSamples()));

    bufferVar = juce::var (buffer.get());

    if (canRun (*this, prepareToPlayCallback))
    {
        // Called by the compilation (which holds the lock) or while no block runs.
        const AudioThreadScriptLock sl (getMainController());

        if (sl.isLocked() && messageObject != nullptr)
        {
            engine->setCallbackParameter (prepareToPlayCallback, 0, sampleRate);
            engine->setCallbackParameter (prepareToPlayCallback, 1, samplesPerBlock);
            engine->runCallback (prepareToPlayCallback, &lastResult);
        }
    }
}

// Fills the range in place by one of two routes: an active network takes precedence, otherwise
// processBlock runs. If neither can run, the values stay as they were.
void JavascriptTimeVariantModulator::calculateBlock (int startSample, int numSamples)
{
    auto* values = getCalculatedValues();

    if (values == nullptr || numSamples <= 0)
        return;

    if (auto* n = getActiveNetwork())
    {
        // The network works in place, so the range is cleared to give it a silent input instead of
        // the values already there.
        juce::FloatVectorOperations::clear (values + startSample, numSamples);
        float* channels[1] = { values + startSample };
        const juce::SpinLock::ScopedLockType nl (n->getNetworkLock());
        n->processRootNode (channels, 1, numSamples);
        ScriptModuleSupport::zeroNonFinite (values + startSample, numSamples);
        return;
    }

    if (! canRun (*this, processBlock))
        return;

    const AudioThreadScriptLock sl (getMainController());

    // The last result is written by every callback run, under the lock.
    if (! sl.isLocked() || messageObject == nullptr || lastResult.failed())
        return;

    // The view covers just this range: with startSample 32 and numSamples 16, buffer[0] in the
    // script is values[32] and its length is 16. It must be set before the call, as bufferVar
    // shows whatever buffer refers to at that time.
    buffer->referToData (values + startSample, numSamples);
    engine->setCallbackParameter (processBlock, 0, bufferVar);
    ScriptModuleSupport::runAudioCallback (*engine, processBlock, lastResult, ScriptModuleSupport::audioBlockTimeout);

    // A script may keep the view, or views it took of it: onControl on another thread would
    // write the values the chain reads.
    buffer->referToData (nullptr, 0);

    if (bufferFactory != nullptr)
        bufferFactory->releaseViewsOf (&buffer, 1);

    // Runs after a failed callback too, since a script that threw halfway may already have written
    // part of the range.
    ScriptModuleSupport::zeroNonFinite (values + startSample, numSamples);
}

void JavascriptTimeVariantModulator::runOnAudioThread (int callback)
{
    if (! canRun (*this, callback))
        return;

    const AudioThreadScriptLock sl (getMainController());

    if (sl.isLocked() && messageObject != nullptr)
        ScriptModuleSupport::runAudioCallback (*engine, callback, lastResult, ScriptModuleSupport::audioEventTimeout);
}

void JavascriptTimeVariantModulator::handleEvent (const TovelEvent& e)
{
    if (auto* n = getActiveNetwork())
    {
        // handleRootEvent takes a reference it may write to, so the network gets a copy and the
        // script below still sees the event unchanged. The network receives it even when the
        // script lock is taken.
        auto copy = e;
        n->handleRootEvent (copy);
    }

    // The key state is lock-free; the event and the callbacks wait for a time the scripting
    // thread does not hold the lock: onControl reads the event there, under it.
    if (e.isNoteOn() && synthObject != nullptr)
        synthObject->handleNoteCounter (e, true);
    else if (e.isNoteOff() && synthObject != nullptr)
        synthObject->handleNoteCounter (e, false);

    const AudioThreadScriptLock sl (getMainController());

    if (! sl.isLocked())
        return;

    // Written under the lock alone; when the try above fails, a script goes on reading the
    // previous event.
    currentEvent = e;

    if (messageObject != nullptr)
        messageObject->setCurrentEvent (&currentEvent);

    if (e.isNoteOn())
        runOnAudioThread (onNoteOn);
    else if (e.isNoteOff())
        runOnAudioThread (onNoteOff);
    else if (e.isController())
        runOnAudioThread (onController);
}

//==============================================================================
JavascriptEnvelopeModulator::JavascriptEnvelopeModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m), ScriptModule (mc, id, numVoices, m)
{
    // There are no MIDI or audio callbacks here: the sound of the envelope comes from the active
    // network, and the script handles setup and controls.
    addSnippet ("onInit");
    addSnippet ("onControl", "number value");

    createStates();

    addScriptEditorStates (true);

    bindInterfaceData();
}

JavascriptEnvelopeModulator::~JavascriptEnvelopeModulator()
{
    releaseHostParameters();
    cleanupEngine();
}

void JavascriptEnvelopeModulator::registerApiClasses()
{
    registerScriptModulatorObjects (*this, *engine, messageObject, engineObject, synthObject);
    registerScriptModulatorLibraries (*this, *engine);
}

juce::ValueTree JavascriptEnvelopeModulator::exportBaseState() const
{
    auto v = EnvelopeModulator::exportAsValueTree();
    // The qualified calls read the envelope's own parameters, past any getAttribute override in a
    // derived class.
    v.setProperty ("Monophonic", EnvelopeModulator::getAttribute (Monophonic), nullptr);
    v.setProperty ("Retrigger", EnvelopeModulator::getAttribute (Retrigger), nullptr);
    return v;
}

void JavascriptEnvelopeModulator::restoreBaseState (const juce::ValueTree& v)
{
    EnvelopeModulator::restoreFromValueTree (v);
    // Set after the base restore so that these two values win. A tree without the properties gives
    // 0 for both.
    setBaseParameter (Monophonic, (float) v.getProperty ("Monophonic", 0.0));
    setBaseParameter (Retrigger, (float) v.getProperty ("Retrigger", 0.0));
}

// Null for an index without a state, such as -1. The cast is unchecked, so each element of states
// has to be a ScriptEnvelopeState.
JavascriptEnvelopeModulator::ScriptEnvelopeState* JavascriptEnvelopeModulator::stateOf (int voiceIndex) const noexcept
{
    return juce::isPositiveAndBelow (voiceIndex, states.size()) ? static_cast<ScriptEnvelopeState*> (states.getUnchecked (voiceIndex)) : nullptr;
}

void JavascriptEnvelopeModulator::handleEvent (const TovelEvent& e)
{
    EnvelopeModulator::handleEvent (e);

    {
        // onControl reads the event under the script lock on the scripting thread.
        const AudioThreadScriptLock sl (getMainController());

        if (sl.isLocked())
        {
            currentEvent = e;

            if (messageObject != nullptr)
                messageObject->setCurrentEvent (&currentEvent);
        }
    }

    // Kept whether or not the lock was free, because startVoice hands this event to the network.
    if (e.isNoteOn())
        lastNoteOn = e;

    auto* n = getActiveNetwork();

    if (n == nullptr || ! e.isNoteOff())
        return;

    // One note can start several voices, and the network keeps them apart by voice index. If the
    // note-on with id 7 started voices 2 and 5, its note-off is sent twice, once under each index.
    // Note-ons reach the network through startVoice instead.
    for (int i = 0; i < numListedVoices; ++i)
    {
        const auto& listed = listedVoices[(size_t) i];

        if (listed.noteOn.getEventId() == e.getEventId())
        {
            const plexa::DspNetwork::ScopedVoiceIndex sv (*n, listed.voiceIndex);
            auto copy = e;
            n->handleRootEvent (copy);
        }
    }
}

void JavascriptEnvelopeModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    EnvelopeModulator::prepareToPlay (sampleRate, samplesPerBlock);

    if (auto* n = getActiveNetwork())
    {
        // calculateBlock passes a single channel, so the network is set to one before it is
        // prepared.
        n->setNumChannels (1);
        n->prepareToPlay (getControlRate(), samplesPerBlock / TimeModulation::controlRateDivider);
    }
}

float JavascriptEnvelopeModulator::startVoice (int voiceIndex)
{
    // The list ties a voice to its note-on for the note-off search in handleEvent. When it is full
    // the voice still starts, but without an entry.
    if (numListedVoices < maxListedVoices)
        listedVoices[(size_t) numListedVoices++] = { voiceIndex, lastNoteOn };

    if (auto* s = stateOf (voiceIndex))
        s->isPlaying = true;

    if (auto* n = getActiveNetwork())
    {
        // Reset and note-on apply to this voice as long as the scope lives. The reset comes first,
        // or it would undo what the note-on starts.
        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, voiceIndex);
        n->resetRootNode();
        auto copy = lastNoteOn;
        n->handleRootEvent (copy);
    }

    return 0.0f;
}

void JavascriptEnvelopeModulator::resetVoice (int voiceIndex)
{
    if (auto* s = stateOf (voiceIndex))
        s->isPlaying = false;

    for (int i = 0; i < numListedVoices; ++i)
    {
        if (listedVoices[(size_t) i].voiceIndex == voiceIndex)
        {
            // The last entry fills the gap, so removal moves nothing else but does not keep the
            // order: voices 2, 5, 7 become 7, 5 when 2 is reset.
            listedVoices[(size_t) i] = listedVoices[(size_t) --numListedVoices];
            break;
        }
    }
}

// Stays true after the note-off, through the release, until resetVoice clears the flag.
bool JavascriptEnvelopeModulator::isPlaying (int voiceIndex) const
{
    auto* s = stateOf (voiceIndex);
    return s != nullptr && s->isPlaying;
}

void JavascriptEnvelopeModulator::calculateBlock (int startSample, int numSamples)
{
    auto* n = getActiveNetwork();
    auto* values = getCalculatedValues();

    if (n == nullptr || values == nullptr || numSamples <= 0)
        return;

    const int voice = getCurrentVoice();
    bool finished = false;

    {
        const plexa::DspNetwork::ScopedVoiceIndex sv (*n, voice);
        juce::FloatVectorOperations::clear (values + startSample, numSamples);
        float* channels[1] = { values + startSample };

        const juce::SpinLock::ScopedLockType nl (n->getNetworkLock());
        // Cleared before processing, so the flag read afterwards can only come from this block and
        // not from another voice's earlier one.
        n->clearVoiceResetRequest();
        n->processRootNode (channels, 1, numSamples);
        finished = n->isVoiceResetRequested();
    }

    ScriptModuleSupport::zeroNonFinite (values + startSample, numSamples);

    // The voice ends after its last values are written and cleaned, and once the network lock is
    // released.
    if (finished)
        resetVoice (voice);
}

} // namespace tovel
