#include "JavascriptMidiProcessor.h"

#include "JavascriptThreadPool.h"
#include "core/controller/MainController.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/DspFactory.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingApiMessage.h"
#include "scripting/api/ScriptingApiModules.h"
#include "scripting/api/ScriptingApiSampler.h"
#include "scripting/api/ScriptingApiServer.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "tools/VariantBuffer.h"

namespace tovel
{

namespace
{
enum Callback
{
    onInit = 0,
    onNoteOn,
    onNoteOff,
    onController,
    onTimer,
    onControl
};
} // namespace

JavascriptMidiProcessor::JavascriptMidiProcessor (MainController* mc, const juce::String& id)
    : JavascriptProcessor (mc), MidiProcessor (mc, id)
{
    addSnippet ("onInit");
    addSnippet ("onNoteOn");
    addSnippet ("onNoteOff");
    addSnippet ("onController");
    addSnippet ("onTimer");
    addSnippet ("onControl", "number value");

    const int firstOwnState = editorStateIdentifiers.size();

    for (const char* state : { "contentShown", "onInitOpen", "onNoteOnOpen", "onNoteOffOpen", "onControllerOpen", "onTimerOpen", "onControlOpen", "externalPopupShown" })
        addEditorStateId (state);

    setEditorState (firstOwnState, true);
    setEditorState (firstOwnState + 1, true);

    bindInterfaceData();

    // The first pooled change post makes the weak-reference holder: here rather than in a
    // control change on the audio thread.
    const juce::WeakReference<PooledUIUpdater::Broadcaster> warmBroadcaster (this);
}

JavascriptMidiProcessor::~JavascriptMidiProcessor()
{
    // Before anything of the module goes: a host may be reading its controls on another thread.
    releaseHostParameters();
    releasePanelPaints();
    cleanupEngine();
    stopTimer();

    if (auto* synth = getOwnerSynth(); synth != nullptr && getTimerSlot() >= 0)
        synth->stopSynthTimer (getTimerSlot());
}

void JavascriptMidiProcessor::releasePanelPaints()
{
    // Panel paints queued from the audio thread run on the scripting thread under the pool's
    // paint lock: cut them off under it, so a running one ends first and a later one finds no
    // panel. Not the script lock: a long job of another module may hold that.
    const juce::ScopedLock pl (getMainController()->getJavascriptThreadPool().getDeferredPaintLock());

    if (auto* c = getScriptingContent())
        for (int i = 0; i < c->getNumComponents(); ++i)
            if (auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (c->getComponentByIndex (i)))
                panel->cancelPendingPaints();
}

juce::ValueTree JavascriptMidiProcessor::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();
    saveContentAndScript (v);
    return v;
}

void JavascriptMidiProcessor::restoreFromValueTree (const juce::ValueTree& v)
{
    restoreScript (v);
    MidiProcessor::restoreFromValueTree (v);
    restoreContent (v);
}

void JavascriptMidiProcessor::registerApiClasses()
{
    front = false;

    messageObject = new ScriptingApi::Message (this);
    engineObject = new ScriptingApi::Engine (this);
    synthObject = new ScriptingApi::Synth (this, this, getOwnerSynth());

    moduleIdsObject = new ScriptingApi::ModuleIds (getOwnerSynth());
    engine->registerApiClass (moduleIdsObject.get());

    engine->registerNativeObject ("Content", juce::var (getScriptingContent()));
    engine->registerApiClass (messageObject.get());
    engine->registerApiClass (engineObject.get());
    engine->registerApiClass (new ScriptingApi::FileSystem (this));
    engine->registerApiClass (new ScriptingApi::Server (this));

    consoleObject = new ScriptingApi::Console (this);
    coloursObject = new ScriptingApi::Colours();
    engine->registerApiClass (consoleObject.get());
    engine->registerApiClass (coloursObject.get());
    engine->registerApiClass (synthObject.get());

    engine->registerNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (this)));
    engine->registerNativeObject ("Buffer", juce::var (new juce::VariantBuffer::Factory()));
    samplerObject = new ScriptingApi::Sampler (this, getOwnerSynth());
    engine->registerApiClass (samplerObject.get());
}

//==============================================================================
void JavascriptMidiProcessor::processEvent (TovelEvent& e)
{
    if (isDeferred())
    {
        // The event itself passes on unchanged; a full queue drops the copy.
        deferredExecutioner.addPendingEvent (e);

        return;
    }

    auto& scriptLock = *getMainController()->getLockForType (LockHelpers::Type::ScriptLock);

    // Held events keep their place ahead of later ones; while the scripting thread has the
    // engine, this event waits for a later block too.
    if (numHeldEvents == 0 && scriptLock.tryEnter())
    {
        // The API objects change with a compilation, which holds the script lock.
        if (messageObject != nullptr)
            runCallbackOnAudioThread (e);

        scriptLock.exit();
        return;
    }

    // The chain sends nothing to a full store: it keeps the event itself.
    if (! isHeldEventStoreFull())
    {
        heldEvents[(size_t) numHeldEvents++] = e;
        e.setIgnored (true);
    }
}

int JavascriptMidiProcessor::releaseHeldEvents (TovelEvent* destination, int maxEvents) noexcept
{
    if (numHeldEvents == 0 || maxEvents <= 0)
        return 0;

    auto& scriptLock = *getMainController()->getLockForType (LockHelpers::Type::ScriptLock);

    if (! scriptLock.tryEnter())
        return 0;

    const int numReleased = juce::jmin (numHeldEvents, maxEvents);

    for (int i = 0; i < numReleased; ++i)
    {
        // It plays at the start of this block: the callback's delay counts from there.
        destination[i] = heldEvents[(size_t) i];
        destination[i].setTimeStamp (0);

        // Bypassed or deferred since: the events go on without the callback.
        if (messageObject != nullptr && ! isDeferred() && ! isBypassed())
            runCallbackOnAudioThread (destination[i]);
    }

    scriptLock.exit();

    std::copy (heldEvents.begin() + numReleased, heldEvents.begin() + numHeldEvents, heldEvents.begin());
    numHeldEvents -= numReleased;
    return numReleased;
}

int JavascriptMidiProcessor::takeHeldEvents (TovelEvent* destination, int maxEvents) noexcept
{
    const int numTaken = juce::jmin (numHeldEvents, juce::jmax (0, maxEvents));

    for (int i = 0; i < numTaken; ++i)
    {
        destination[i] = heldEvents[(size_t) i];
        destination[i].setTimeStamp (0);
    }

    numHeldEvents = 0;
    return numTaken;
}

void JavascriptMidiProcessor::runCallbackOnAudioThread (TovelEvent& e)
{
    const DebugLogger::ScopedPerformanceCheck check (DebugLogger::Location::ScriptMidiEventCallback, this);

    const auto* previous = currentEvent;
    currentEvent = &e;
    messageObject->setCurrentEvent (&e);

    dispatchEventCallback();

    messageObject->setCurrentEvent ((TovelEvent*) nullptr);
    currentEvent = previous;
}

void JavascriptMidiProcessor::dispatchEventCallback()
{
    const auto& e = *currentEvent;

    // No callback, but no key is held any more.
    if (e.isAllNotesOff())
    {
        synthObject->clearKeyState();
        return;
    }

    engine->setTimeout (isDeferred() ? deferredTimeout : audioThreadTimeout);

    auto runIfActive = [this] (int index) {
        if (getSnippet (index)->isSnippetActive())
            engine->runCallback (index, &lastResult);
    };

    switch (e.getType())
    {
        case TovelEvent::Type::NoteOn:
            synthObject->handleNoteCounter (e, true);
            runIfActive (onNoteOn);
            break;
        case TovelEvent::Type::NoteOff:
            synthObject->handleNoteCounter (e, false);
            runIfActive (onNoteOff);
            break;
        case TovelEvent::Type::Controller:
            if (e.getControllerNumber() == 64)
                synthObject->setSustainPedal (e.getControllerValue() > 64);

            runIfActive (onController);
            break;
        case TovelEvent::Type::PitchBend:
        case TovelEvent::Type::Aftertouch:
        case TovelEvent::Type::ProgramChange: runIfActive (onController); break;
        case TovelEvent::Type::TimerEvent:
            if (! e.isIgnored() && e.getChannel() == getTimerSlot())
            {
                if (! isBypassed() && getSnippet (onTimer)->isSnippetActive())
                    runTimerCallback();

                // Only a writable event goes no further down the chain.
                if (auto* writable = const_cast<TovelEvent*> (currentEvent); ! isDeferred())
                    writable->setIgnored (true);
            }
            break;
        default: break;
    }
}

void JavascriptMidiProcessor::runTimerCallback()
{
    engine->setTimeout (isDeferred() ? deferredTimeout : timerTimeout);

    // After a failure onTimer waits for a compilation or another callback that succeeds.
    if (lastResult.failed())
        return;

    engine->runCallback (onTimer, &lastResult);

    if (isDeferred())
        sendChangeMessage();
}

juce::Result JavascriptMidiProcessor::executeDeferredEvent (const TovelEvent& e)
{
    const TovelEvent copy (e);

    // Restores the previous event on every way out, an exception included.
    const juce::ScopedValueSetter<const TovelEvent*> current (currentEvent, &copy);

    if (messageObject != nullptr)
        messageObject->setCurrentEvent (&copy);

    const juce::ScopeGuard clearView { [this] {
        if (messageObject != nullptr)
            messageObject->setCurrentEvent ((TovelEvent*) nullptr);
    } };

    runScriptCallbacks();
    return lastResult;
}

void JavascriptMidiProcessor::runScriptCallbacks()
{
    if (engine != nullptr && messageObject != nullptr && synthObject != nullptr)
        dispatchEventCallback();
}

bool JavascriptMidiProcessor::retimePendingEvent (uint16_t eventId, int timestamp) noexcept
{
    auto* synth = getOwnerSynth();
    auto* chain = synth != nullptr ? synth->getMidiProcessorChain() : nullptr;

    if (chain == nullptr)
        return false;

    for (auto& pending : chain->getFutureEventBuffer())
    {
        // The note-on of the same id may still wait there too; only its note-off moves.
        if (pending.getEventId() == eventId && pending.isNoteOff())
        {
            pending.setTimeStamp (timestamp);
            return true;
        }
    }

    return false;
}

bool JavascriptMidiProcessor::applyScriptEventRequest (const ScriptEventRequest& r) noexcept
{
    using Kind = ScriptEventRequest::Kind;

    auto& ids = getMainController()->getEventIdTable();
    auto e = r.event;

    switch (r.kind)
    {
        case Kind::add: break;
        case Kind::addNoteOn: ids.keepArtificialNoteOn (e); break;
        case Kind::addNoteOff: e.setEventId (ids.lookupNoteOnId (e)); break;

        case Kind::endNote:
        case Kind::endFadedNote:
        {
            const auto noteOn = ids.takeArtificialNoteOn (e.getEventId());

            if (noteOn.isEmpty())
                return r.kind == Kind::endNote && retimePendingEvent (e.getEventId(), r.retimeStamp);

            TovelEvent off (TovelEvent::Type::NoteOff, noteOn.getChannel(), noteOn.getNoteNumber(), 1);
            off.setEventId (e.getEventId());
            off.setTimeStamp (e.getTimeStamp());

            if (r.kind == Kind::endFadedNote || noteOn.isArtificial())
                off.setArtificial();

            e = off;
            break;
        }
    }

    addEventToBuffer (e);
    return true;
}

bool JavascriptMidiProcessor::queueScriptEventRequest (const ScriptEventRequest& r) noexcept
{
    using Kind = ScriptEventRequest::Kind;

    const bool endsNotes = (r.kind != Kind::add && r.kind != Kind::addNoteOn) || TovelEventBuffer::endsNotes (r.event);
    const bool accepted = (endsNotes || numQueuedRequests.load() < EngineCapacities::scriptEventRequestQueueSize / 2) && scriptEventRequests.push (ScriptEventRequest (r));

    if (accepted)
        numQueuedRequests.fetch_add (1);
    else
        numDroppedRequests.fetch_add (1);

    return accepted;
}

void JavascriptMidiProcessor::addQueuedEvents() noexcept
{
    ScriptEventRequest r;

    // Bounded: what is queued while this runs waits for the next block.
    for (size_t i = 0; i < scriptEventRequests.capacity() && scriptEventRequests.pop (r); ++i)
    {
        numQueuedRequests.fetch_sub (1);
        applyScriptEventRequest (r);
    }
}

void JavascriptMidiProcessor::deferCallbacks (bool shouldBeDeferred)
{
    deferred.store (shouldBeDeferred);

    if (shouldBeDeferred)
    {
        // The slot index stays: a later stopTimer or deferred startTimer clears that slot again.
        if (auto* synth = getOwnerSynth(); synth != nullptr && getTimerSlot() >= 0)
            synth->stopSynthTimer (getTimerSlot());
    }
    else
    {
        stopTimer();
    }
}

void JavascriptMidiProcessor::timerCallback()
{
    if (isBypassed() || engine == nullptr || ! getSnippet (onTimer)->isSnippetActive())
        return;

    LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::ScriptLock);
    runTimerCallback();
}

//==============================================================================
bool JavascriptMidiProcessor::DeferredExecutioner::addPendingEvent (const TovelEvent& e) noexcept
{
    numPending.fetch_add (1);

    if (queue.push (TovelEvent (e)))
    {
        triggerAsyncUpdate();
        return true;
    }

    numPending.fetch_sub (1);
    return false;
}

void JavascriptMidiProcessor::DeferredExecutioner::handleAsyncUpdate()
{
    auto& pool = processor.getMainController()->getJavascriptThreadPool();
    TovelEvent e;

    while (queue.pop (e))
    {
        numPending.fetch_sub (1);

        if (e.isIgnored() || e.isArtificial())
            continue;

        pool.postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, &processor, [e] (JavascriptProcessor* p) {
            auto* jmp = dynamic_cast<JavascriptMidiProcessor*> (p);

            if (jmp == nullptr)
                return juce::Result::ok();

            // A callback that throws must not take the scripting thread (and the host) down.
            try
            {
                return jmp->executeDeferredEvent (e);
            }
            catch (...)
            {
                return juce::Result::fail ("The deferred MIDI callback was aborted by an exception");
            } });
    }
}

} // namespace tovel
