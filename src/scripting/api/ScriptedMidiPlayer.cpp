/*
 * Gives scripts control of one MIDI player: transport, sequence and track choice, event editing,
 * files and time signature. The methods ask the player or its loaded sequence anew on each call,
 * and give a neutral result or do nothing when it is missing. Edits travel as event lists:
 * getEventList wraps the events for the script, and flushMessageList and reset hand a full list
 * back to the player as an undoable edit. A separate path repaints a connected panel: timer ticks
 * and change requests copy the panel reference under panelLock, then post the repaint as a
 * message.
 */
#include "scripting/api/ScriptedMidiPlayer.h"

#include "core/controller/MainController.h"
#include "resources/FileHandlerBase.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "scripting/api/ScriptConversion.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingMessageHolder.h"

namespace tovel::ScriptingObjects
{

namespace
{
// Shared by getTimeSignature and setTimeSignature, so an object read from one can be changed and
// passed to the other.
const juce::Identifier midiPlayerNominatorId ("Nominator"), midiPlayerDenominatorId ("Denominator"), midiPlayerNumBarsId ("NumBars"),
    midiPlayerLoopStartId ("LoopStart"), midiPlayerLoopEndId ("LoopEnd");

/** The player's sample rate and the engine's tempo, at which the script sees the events. */
struct MidiPlayerTiming
{
    // Both values are read once, so all events of one list are converted at the same rate and
    // tempo even if the tempo changes meanwhile.
    explicit MidiPlayerTiming (MidiPlayer& p) : sampleRate (p.getSampleRate()), bpm (p.getMainController()->getCurrentBpm()) {}

    double sampleRate, bpm;
};

/** A property of the object as a number, or the default when the object lacks it. */
double midiPlayerPropertyOf (const juce::var& object, const juce::Identifier& id, double defaultValue)
{
    // The default stands in only for a missing property. One that is present is converted whatever
    // it holds, so the text "abc" gives 0.0, not the default.
    if (auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (id))
        return (double) o->getProperty (id);

    return defaultValue;
}
} // namespace

// The base is built with RegisterLater so that registration can be the last step of the
// constructor body: a notification from another thread then can't reach a half-built object.
ScriptedMidiPlayer::ScriptedMidiPlayer (Processor* sp, MidiPlayer* player)
    : MidiPlayerBaseType (player, RegisterLater()), ConstScriptingObject (sp, 0)
{
    // The digit in addMethod0 to addMethod3 matches the number of arguments of the wrapped method.
    // A changed signature needs the matching call here.
    addMethod0 ("getPlaybackPosition", wrap<&ScriptedMidiPlayer::getPlaybackPosition>);
    addMethod1 ("setPlaybackPosition", wrap<&ScriptedMidiPlayer::setPlaybackPosition>);
    addMethod1 ("getNoteRectangleList", wrap<&ScriptedMidiPlayer::getNoteRectangleList>);
    addMethod1 ("connectToPanel", wrap<&ScriptedMidiPlayer::connectToPanel>);
    addMethod1 ("setRepaintOnPositionChange", wrap<&ScriptedMidiPlayer::setRepaintOnPositionChange>);
    addMethod0 ("getEventList", wrap<&ScriptedMidiPlayer::getEventList>);
    addMethod1 ("flushMessageList", wrap<&ScriptedMidiPlayer::flushMessageList>);
    addMethod0 ("reset", wrap<&ScriptedMidiPlayer::reset>);
    addMethod0 ("undo", wrap<&ScriptedMidiPlayer::undo>);
    addMethod0 ("redo", wrap<&ScriptedMidiPlayer::redo>);
    addMethod1 ("play", wrap<&ScriptedMidiPlayer::play>);
    addMethod1 ("stop", wrap<&ScriptedMidiPlayer::stop>);
    addMethod1 ("record", wrap<&ScriptedMidiPlayer::record>);
    addMethod3 ("setFile", wrap<&ScriptedMidiPlayer::setFile>);
    addMethod2 ("saveAsMidiFile", wrap<&ScriptedMidiPlayer::saveAsMidiFile>);
    addMethod0 ("getMidiFileList", wrap<&ScriptedMidiPlayer::getMidiFileList>);
    addMethod1 ("setTrack", wrap<&ScriptedMidiPlayer::setTrack>);
    addMethod1 ("setSequence", wrap<&ScriptedMidiPlayer::setSequence>);
    addMethod0 ("isEmpty", wrap<&ScriptedMidiPlayer::isEmpty>);
    addMethod3 ("create", wrap<&ScriptedMidiPlayer::create>);
    addMethod0 ("getNumTracks", wrap<&ScriptedMidiPlayer::getNumTracks>);
    addMethod0 ("getNumSequences", wrap<&ScriptedMidiPlayer::getNumSequences>);
    addMethod0 ("getTimeSignature", wrap<&ScriptedMidiPlayer::getTimeSignature>);
    addMethod1 ("setTimeSignature", wrap<&ScriptedMidiPlayer::setTimeSignature>);

    // Made on the scripting thread while the message thread tells the player's listeners.
    registerWithPlayer();
}

ScriptedMidiPlayer::~ScriptedMidiPlayer()
{
    // Dropped on the scripting thread too (a recompile, a callback's temporary): no tick and no
    // message of the player reaches this object once it starts going.
    detachTimer();
    // The order matters: first the timer, then the player's notifications, then the flag under the
    // lock. Code that takes panelLock after that sees detached and leaves before it touches the
    // panel.
    unregisterFromPlayer();

    const juce::SpinLock::ScopedLockType sl (panelLock);
    detached = true;
    connectedPanel = nullptr;
}

juce::String ScriptedMidiPlayer::getValueText() const
{
    // The position is a fraction of the sequence shown with two decimals, so the middle reads
    // "0.50". Without a sequence the text is empty, which differs from a sequence standing at
    // "0.00".
    return getLoadedSequence() != nullptr ? juce::String (getPlaybackPosition(), 2) : juce::String();
}

juce::String ScriptedMidiPlayer::getDisplayName() const
{
    auto seq = getLoadedSequence();
    return seq != nullptr ? seq->getId() : juce::String ("No sequence loaded");
}

// The counted pointer keeps the sequence alive while the caller works with it, even if the player
// moves on to another. A non-null result also implies that there was a player, which is why
// callers use getPlayer() unchecked after testing it.
TovelMidiSequence::Ptr ScriptedMidiPlayer::getLoadedSequence() const
{
    auto* p = getPlayer();
    return p != nullptr ? p->getCurrentSequence() : nullptr;
}

// Text passes through unchanged, and a script file object gives its full path. Anything else gives
// empty text, which setFile takes as "no file" and saveAsMidiFile refuses.
juce::String ScriptedMidiPlayer::referenceTextOf (const juce::var& file)
{
    if (file.isString())
        return file.toString();

    if (const auto* f = ScriptFile::getFileOf (file))
        return f->getFullPathName();

    return {};
}

//==============================================================================
void ScriptedMidiPlayer::timerCallback()
{
    juce::WeakReference<ScriptingApi::Content::ScriptPanel> panel;

    {
        const juce::SpinLock::ScopedLockType sl (panelLock);

        // The switch is tested again here because a tick may already be under way when the script
        // turns repainting off.
        if (detached || ! repaintOnPositionChange)
            return;

        const double position = getPlaybackPosition();

        // An exact comparison is enough: a player that stands still gives the same value on each
        // tick, so no repaint is posted for it.
        if (position == lastPosition)
            return;

        lastPosition = position;
        panel = connectedPanel;
    }

    // Posted from the local copy after the lock's scope has ended, so the spin lock is held only
    // for the short reads above.
    postRepaint (panel);
}

// Unlike a timer tick, this looks at neither the repaint switch nor the position: a changed
// sequence needs drawing even while the player stands still.
void ScriptedMidiPlayer::repaintConnectedPanel()
{
    juce::WeakReference<ScriptingApi::Content::ScriptPanel> panel;

    {
        const juce::SpinLock::ScopedLockType sl (panelLock);

        if (detached)
            return;

        panel = connectedPanel;
    }

    postRepaint (panel);
}

void ScriptedMidiPlayer::postRepaint (const juce::WeakReference<ScriptingApi::Content::ScriptPanel>& panel)
{
    if (panel == nullptr)
        return;

    // Ticks and change messages come under a lock that a compile, holding the script lock,
    // waits for when it drops an old object or makes a new one; a paint without audio runs at
    // once under the script lock: the request goes out on a message of its own.
    juce::MessageManager::callAsync ([panel] {
        // The message holds only a weak reference, so a panel deleted between posting and delivery
        // is skipped here.
        if (auto* p = panel.get())
            p->internalRepaint();
    });
}

//==============================================================================
double ScriptedMidiPlayer::getPlaybackPosition() const
{
    auto* p = getPlayer();
    return p != nullptr && p->getCurrentSequence() != nullptr ? p->getPlaybackPositionFraction() : 0.0;
}

void ScriptedMidiPlayer::setPlaybackPosition (double newPosition)
{
    // A position that is no number would move nothing the player can play.
    if (getLoadedSequence() == nullptr || std::isnan (newPosition))
        return;

    // Positions outside the sequence are pulled to its ends: 1.5 becomes 1.0 and -0.2 becomes 0.0.
    getPlayer()->setAttribute (MidiPlayer::CurrentPosition, (float) juce::jlimit (0.0, 1.0, newPosition), juce::sendNotification);
}

// Each note becomes an [x, y, width, height] array of doubles, laid out for the target area. The
// result is undefined, not an empty list, when no sequence is loaded.
juce::var ScriptedMidiPlayer::getNoteRectangleList (const juce::var& targetArea) const
{
    auto seq = getLoadedSequence();

    if (seq == nullptr)
        return {};

    juce::Array<juce::var> list;

    for (const auto& r : seq->getNoteRectangles (ScriptConversion::getRectangleFromVar (targetArea)))
        list.add (juce::Array<juce::var> { (double) r.getX(), (double) r.getY(), (double) r.getWidth(), (double) r.getHeight() });

    return list;
}

void ScriptedMidiPlayer::connectToPanel (const juce::var& panel)
{
    auto* p = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (panel.getObject());

    if (p == nullptr)
    {
        refuse ("Invalid panel");
        return;
    }

    const juce::SpinLock::ScopedLockType sl (panelLock);
    // Connecting doesn't keep the panel alive, and a later call replaces the earlier panel. A
    // refused argument leaves the present connection as it is.
    connectedPanel = p->getWeakReference();
}

void ScriptedMidiPlayer::setRepaintOnPositionChange (bool shouldRepaint)
{
    {
        const juce::SpinLock::ScopedLockType sl (panelLock);

        // Setting the same value again returns early, so a running timer isn't started afresh.
        if (shouldRepaint == repaintOnPositionChange)
            return;

        repaintOnPositionChange = shouldRepaint;
    }

    // The flag is set before the timer starts, otherwise a first tick could find it still off. The
    // stop call names its base class because a plain stop would find this class's own method,
    // which stops playback.
    if (shouldRepaint)
        startTimer (positionTimerIntervalMs);
    else
        SuspendableTimer::stop();
}

juce::var ScriptedMidiPlayer::getEventList() const
{
    auto seq = getLoadedSequence();

    if (seq == nullptr)
        return {};

    const MidiPlayerTiming timing (*getPlayer());
    juce::Array<juce::var> list;

    // The sequence gives its events in timestamp order.
    for (const auto& e : seq->getEventList (timing.sampleRate, timing.bpm))
    {
        // Every event gets a holder of its own, the same type flushMessageList accepts, so a
        // script can fetch the list, change it and pass it back.
        auto* holder = new ScriptingMessageHolder (getProcessor());
        holder->setMessage (e);
        list.add (juce::var (holder));
    }

    return list;
}

void ScriptedMidiPlayer::flushMessageList (const juce::var& messageList)
{
    if (getLoadedSequence() == nullptr)
        return;

    auto* items = messageList.getArray();

    if (items == nullptr)
    {
        refuse ("Input is not an array");
        return;
    }

    juce::Array<TovelEvent> events;
    events.ensureStorageAllocated (items->size());

    // Only message holders contribute an event; any other item is refused and adds nothing. The
    // whole list is then applied in one call, so it makes a single edit for undo.
    for (const auto& item : *items)
    {
        if (auto* holder = dynamic_cast<ScriptingMessageHolder*> (item.getObject()))
            events.add (holder->getMessageCopy());
        else
            refuse ("Illegal item in message list: " + item.toString());
    }

    getPlayer()->applyEventListAsUndoableEdit (events);
}

void ScriptedMidiPlayer::reset()
{
    auto current = getLoadedSequence();

    if (current == nullptr)
        return;

    auto* p = getPlayer();
    // The CurrentSequence attribute counts from 1 and the pool references from 0: with the second
    // sequence selected, the attribute is 2 and the reference index 1.
    const auto ref = p->getPoolReference ((int) p->getAttribute (MidiPlayer::CurrentSequence) - 1);

    if (! ref.isValid())
    {
        refuse ("The sequence was loaded from no file");
        return;
    }

    juce::StringArray notes;
    auto fresh = p->createSequenceFromPool (ref, notes);

    if (fresh == nullptr)
    {
        refuse ("The MIDI file can't be loaded");
        return;
    }

    // The file's version of the track the edits were made on.
    fresh->setCurrentTrackIndex (current->getCurrentTrackIndex());

    const MidiPlayerTiming timing (*p);
    // The file's events replace the edited ones through the same undoable edit as
    // flushMessageList, so undo() can take a reset back. The loaded sequence object itself isn't
    // exchanged.
    p->applyEventListAsUndoableEdit (fresh->getEventList (timing.sampleRate, timing.bpm));
}

void ScriptedMidiPlayer::undo()
{
    if (getLoadedSequence() == nullptr)
        return;

    // The undo manager is optional: without one the call is refused, as in redo().
    if (auto* um = getPlayer()->getUndoManager())
        um->undo();
    else
        refuse ("Undo is deactivated");
}

void ScriptedMidiPlayer::redo()
{
    if (getLoadedSequence() == nullptr)
        return;

    if (auto* um = getPlayer()->getUndoManager())
        um->redo();
    else
        refuse ("Undo is deactivated");
}

bool ScriptedMidiPlayer::play (int timestamp)
{
    auto* p = getPlayer();
    return p != nullptr && p->play (timestamp);
}

bool ScriptedMidiPlayer::stop (int timestamp)
{
    auto* p = getPlayer();
    return p != nullptr && p->stop (timestamp);
}

bool ScriptedMidiPlayer::record (int timestamp)
{
    // The player queues the recording's preparation the first time itself.
    if (auto* p = getPlayer())
        p->record (timestamp);

    return false;
}

bool ScriptedMidiPlayer::setFile (const juce::var& file, bool clearExistingSequences, bool selectNewSequence)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return false;

    // Clearing comes before the file argument is looked at, so an empty text together with this
    // flag simply empties the player and counts as success.
    if (clearExistingSequences)
        p->clearSequences();

    const auto text = referenceTextOf (file);

    if (text.isEmpty())
    {
        // No attribute changes on this path, so the listeners are told of the update explicitly.
        if (selectNewSequence)
            p->sendSequenceUpdateMessage (juce::sendNotificationAsync);

        return true;
    }

    const PoolHelpers::Reference ref (p->getMainController(), text, FileHandlerBase::MidiFiles);

    if (! ref.isValid())
        return false;

    // A file the pool cannot read adds nothing, and nothing else is selected in its place.
    if (p->loadSequenceFromPool (ref, false) && selectNewSequence)
        p->setAttribute (MidiPlayer::CurrentSequence, (float) p->getNumSequences(), juce::sendNotification);

    return true;
}

bool ScriptedMidiPlayer::saveAsMidiFile (const juce::var& file, int trackIndex)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return false;

    const auto text = referenceTextOf (file);

    if (text.isEmpty())
    {
        refuse ("Can't parse file name");
        return false;
    }

    return p->saveAsMidiFile (text, trackIndex);
}

juce::var ScriptedMidiPlayer::getMidiFileList() const
{
    juce::Array<juce::var> list;
    auto* sp = getProcessor();
    auto* pools = PoolCollection::getProjectPoolCollection (sp != nullptr ? sp->getMainController() : nullptr);

    // The list has the loaded files first, leaving out entries without a reference text, then
    // those of the embedded data. Without a pool it is an empty array, not undefined.
    if (auto* pool = pools != nullptr ? pools->getMidiFilePool() : nullptr)
    {
        for (int i = 0; i < pool->getNumEntries(); ++i)
            if (auto text = pool->getReferenceAt (i).getReferenceText(); text.isNotEmpty())
                list.add (text);

        if (auto* provider = pool->getDataProvider())
            for (const auto& r : provider->getListOfAllEntries())
                list.add (r.getReferenceText());
    }

    return list;
}

void ScriptedMidiPlayer::setTrack (int trackNumber)
{
    if (auto* p = getPlayer())
        p->setAttribute (MidiPlayer::CurrentTrack, (float) trackNumber, juce::sendNotification);
}

// Sequences count from 1 here, as in the CurrentSequence attribute, while the getters work on
// whichever one is selected.
void ScriptedMidiPlayer::setSequence (int sequenceNumber)
{
    if (auto* p = getPlayer())
        p->setAttribute (MidiPlayer::CurrentSequence, (float) sequenceNumber, juce::sendNotification);
}

bool ScriptedMidiPlayer::isEmpty() const
{
    return getLoadedSequence() == nullptr;
}

void ScriptedMidiPlayer::create (int nominator, int denominator, int numBars)
{
    auto* p = getPlayer();

    if (p == nullptr)
        return;

    TovelMidiSequence::TimeSignature signature;
    signature.nominator = (double) nominator;
    signature.denominator = (double) denominator;
    signature.numBars = (double) numBars;
    signature.loopStart = 0.0;
    signature.loopEnd = 1.0;

    // The sequence gets its track and length before the player receives it, so no other thread can
    // see it unfinished. The loop range 0.0 to 1.0 spans its whole length.
    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->createEmptyTrack();
    seq->setLengthFromTimeSignature (signature);
    p->addSequence (seq, true);
}

int ScriptedMidiPlayer::getNumTracks() const
{
    auto seq = getLoadedSequence();

    if (seq == nullptr)
        return 0;

    // The read lock keeps a writer from changing the tracks while they are counted.
    const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
    return seq->getNumTracks();
}

int ScriptedMidiPlayer::getNumSequences() const
{
    auto* p = getPlayer();
    return p != nullptr ? p->getNumSequences() : 0;
}

juce::var ScriptedMidiPlayer::getTimeSignature() const
{
    auto seq = getLoadedSequence();

    if (seq == nullptr)
        return {};

    const auto s = seq->getTimeSignature();
    auto* o = new juce::DynamicObject();
    o->setProperty (midiPlayerNominatorId, s.nominator);
    o->setProperty (midiPlayerDenominatorId, s.denominator);
    o->setProperty (midiPlayerNumBarsId, s.numBars);
    o->setProperty (midiPlayerLoopStartId, s.loopStart);
    o->setProperty (midiPlayerLoopEndId, s.loopEnd);
    return juce::var (o);
}

bool ScriptedMidiPlayer::setTimeSignature (const juce::var& timeSignatureObject)
{
    TovelMidiSequence::TimeSignature s;
    s.nominator = midiPlayerPropertyOf (timeSignatureObject, midiPlayerNominatorId, 0.0);
    s.denominator = midiPlayerPropertyOf (timeSignatureObject, midiPlayerDenominatorId, 0.0);
    s.numBars = midiPlayerPropertyOf (timeSignatureObject, midiPlayerNumBarsId, 0.0);
    s.loopStart = midiPlayerPropertyOf (timeSignatureObject, midiPlayerLoopStartId, 0.0);
    // The loop end can't fall before the start: LoopStart 0.75 with LoopEnd 0.25 gives an end of
    // 0.75. Without a LoopEnd, the loop runs to 1.0.
    s.loopEnd = juce::jmax (s.loopStart, midiPlayerPropertyOf (timeSignatureObject, midiPlayerLoopEndId, 1.0));

    auto seq = getLoadedSequence();

    // The bar count and both signature parts must be above zero. Missing properties arrive as 0.0
    // and fail, as does a value that isn't an object, and the negated form also rejects NaN.
    if (seq == nullptr || ! (s.numBars > 0.0 && s.nominator > 0.0 && s.denominator > 0.0))
        return false;

    seq->setLengthFromTimeSignature (s);
    // The length has just changed, so the player must work out its position again, and only after
    // the new length is set.
    getPlayer()->updatePositionInCurrentSequence();
    return true;
}

} // namespace tovel::ScriptingObjects
