#include "MidiPlayer.h"

#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/InputReport.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "tools/FileTools.h"
#include "tools/MidiNotePairing.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tovel
{

namespace
{
// The emitted-event guard of one block lives on the stack.
constexpr int numEmittedSlots = 16;
constexpr int recordingCapacity = 2048;
constexpr double minPlaybackSpeed = 0.1, maxPlaybackSpeed = 10.0;

/** The recording ids a sequence may use: the event ids are 16 bits. */
constexpr int maxRecordingId = 0xffff;

/** The MIDI-file pool a reference belongs to: its expansion's, or the project's. */
SharedPoolBase<SharedFileReference<juce::MidiFile>>* getMidiPoolFor (MainController* mc, const PoolHelpers::Reference& ref)
{
    FileHandlerBase* handler = mc->getExpansionHandler().getExpansionForWildcardReference (ref.getReferenceText());

    if (handler == nullptr)
        handler = mc->getFrontendHandler();

    auto* collection = handler != nullptr ? handler->getPoolCollection() : nullptr;
    return collection != nullptr ? collection->getMidiFilePool() : nullptr;
}
} // namespace

//==============================================================================
/** One replacement of the current track's events, kept by the player's undo manager when it has one. */
class MidiPlayer::EditAction : public juce::UndoableAction
{
public:
    EditAction (MidiPlayer* p, const juce::Array<TovelEvent>& events, double sr, double tempo)
        : player (p), newEvents (events), sampleRate (sr), bpm (tempo)
    {
        if (auto seq = p->getCurrentSequence())
        {
            oldEvents = seq->getEventList (sampleRate, bpm);
            oldSignature = seq->getTimeSignature();
            sequenceId = seq->getId();
        }
    }

    bool perform() override { return apply (newEvents); }
    bool undo() override { return apply (oldEvents); }

private:
    bool apply (const juce::Array<TovelEvent>& events)
    {
        if (player == nullptr || player->getSequenceId() != sequenceId)
            return false;

        auto seq = player->getCurrentSequence();

        if (seq == nullptr)
            return false;

        seq->loadFromEventList (events, bpm, sampleRate);
        seq->setLengthFromTimeSignature (oldSignature);
        player->updatePositionInCurrentSequence();
        player->sendSequenceUpdateMessage (juce::sendNotificationAsync);
        return true;
    }

    TovelMidiSequence::TimeSignature oldSignature;
    juce::WeakReference<MidiPlayer> player;
    juce::Array<TovelEvent> newEvents, oldEvents;
    double sampleRate, bpm;
    juce::String sequenceId;
};

//==============================================================================
MidiPlayer::MidiPlayer (MainController* mc, const juce::String& id)
    : MidiProcessor (mc, id),
      flushRequester (mc->getGlobalUIUpdater())
{
    for (const auto* name : { "Stop", "Play", "Record", "CurrentPosition", "CurrentSequence", "CurrentTrack", "ClearSequences", "PlaybackSpeed" })
        addParameterName (name);

    // A recording that starts or ends on the audio thread is prepared or flushed from here, on
    // the message thread.
    flushRequester.setFunction ([this] {
        if (preparationRequested.exchange (false))
            queuePreparation (requestedPreparationState.load());

        if (flushRequested.exchange (false))
            queueFlush (requestedFlushPosition.load(), requestedFlushState.load());
    });

    // The first pooled post allocates its weak-reference holder: here, not on the audio thread.
    juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (&flushRequester);

    tempoChanged (mc->getCurrentBpm());
    mc->addTempoListener (this);
}

MidiPlayer::~MidiPlayer()
{
    getMainController()->removeTempoListener (this);
}

float MidiPlayer::getAttribute (int index) const
{
    switch (index)
    {
        case CurrentPosition: return (float) getPlaybackPositionFraction();
        case CurrentSequence: return (float) (currentSequenceIndex + 1);
        case CurrentTrack: return (float) (currentTrackIndex + 1);
        case LoopEnabled: return loopEnabled ? 1.0f : 0.0f;
        case LoopStart: return (float) getLoopStart();
        case LoopEnd: return (float) getLoopEnd();
        case PlaybackSpeed: return (float) playbackSpeed;
        default: return 0.0f;
    }
}

juce::Range<float> MidiPlayer::getAttributeRange (int index) const
{
    switch (index)
    {
        case CurrentPosition:
        case LoopEnabled:
        case LoopStart:
        case LoopEnd: return { 0.0f, 1.0f };
        case CurrentSequence:
        case CurrentTrack: return { -1.0f, 1024.0f };
        case PlaybackSpeed: return { 0.0f, 16.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void MidiPlayer::setInternalAttribute (int index, float newValue)
{
    // Values that are not numbers would turn into undefined integer indices.
    if (! std::isfinite (newValue) && index != LoopEnabled)
        return;

    switch (index)
    {
        case CurrentPosition:
        {
            if (auto seq = getCurrentSequence())
            {
                const auto& sig = seq->getTimeSignature();
                const double v = juce::jlimit (sig.loopStart, juce::jmax (sig.loopStart, sig.loopEnd), (double) newValue);
                ticks = seq->getLengthInQuarters() * TovelMidiSequence::ticksPerQuarter * v;
                updatePositionInCurrentSequence();
            }
            break;
        }
        case CurrentSequence:
        {
            const int count = sequences.size();
            currentSequenceIndex = juce::jlimit (-1, count - 1, (int) juce::jlimit (-1.0e6f, 1.0e6f, newValue - 1.0f));
            discardRecording();
            updatePositionInCurrentSequence();
            break;
        }
        case CurrentTrack:
        {
            currentTrackIndex = juce::jmax (0, (int) juce::jlimit (-1.0e6f, 1.0e6f, newValue - 1.0f));

            if (auto seq = getCurrentSequence())
                seq->setCurrentTrackIndex (currentTrackIndex);

            discardRecording();
            break;
        }
        case LoopEnabled: loopEnabled = newValue > 0.5f; break;
        case LoopStart: setLoopRange (true, newValue); break;
        case LoopEnd: setLoopRange (false, newValue); break;
        case PlaybackSpeed:
        {
            if ((double) newValue != playbackSpeed.load())
            {
                playbackSpeed = juce::jlimit (minPlaybackSpeed, maxPlaybackSpeed, (double) newValue);
                getMainController()->allNotesOff (false);
            }
            break;
        }
        default: break;
    }
}

void MidiPlayer::setLoopRange (bool isStart, double value)
{
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return;

    value = juce::jlimit (0.0, 1.0, value);
    auto sig = seq->getTimeSignature();

    // The shortest loop is one beat: of the bar raster, or of the events' length without bars.
    const double divisor = sig.numBars * sig.denominator;
    const double len = seq->getLength();
    const double step = divisor > 0.0 ? 1.0 / divisor : (len > 0.0 ? juce::jmin (1.0, TovelMidiSequence::ticksPerQuarter * 4.0 / sig.denominator / len) : 0.0);

    if (isStart)
    {
        sig.loopStart = juce::jmin (value, sig.loopEnd - step);

        if (sig.loopEnd < sig.loopStart)
            sig.loopEnd = sig.loopStart;
    }
    else
    {
        sig.loopEnd = juce::jmax (value, sig.loopStart + step);

        if (sig.loopStart > sig.loopEnd)
            sig.loopStart = sig.loopEnd;
    }

    seq->setLengthFromTimeSignature (sig);
    updatePositionInCurrentSequence();
}

//==============================================================================
juce::ValueTree MidiPlayer::exportAsValueTree() const
{
    auto v = MidiProcessor::exportAsValueTree();

    v.setProperty ("CurrentSequence", (double) getAttribute (CurrentSequence), nullptr);
    v.setProperty ("CurrentTrack", (double) getAttribute (CurrentTrack), nullptr);
    v.setProperty ("LoopEnabled", (double) getAttribute (LoopEnabled), nullptr);
    v.setProperty ("PlaybackSpeed", (double) getAttribute (PlaybackSpeed), nullptr);

    juce::ValueTree files ("MidiFiles");
    const SpinReadWriteLock::ScopedReadLock sl (sequencesLock);

    for (int i = 0; i < sequences.size(); ++i)
    {
        auto child = sequences.getUnchecked (i)->exportAsValueTree();
        child.setProperty ("FileName", i < poolReferences.size() ? poolReferences.getReference (i).getReferenceText() : juce::String(), nullptr);
        files.addChild (child, -1, nullptr);
    }

    v.addChild (files, -1, nullptr);
    return v;
}

void MidiPlayer::restoreFromValueTree (const juce::ValueTree& v)
{
    MidiProcessor::restoreFromValueTree (v);
    clearSequences();

    for (const auto& child : v.getChildWithName ("MidiFiles"))
    {
        TovelMidiSequence::Ptr seq = new TovelMidiSequence();
        seq->restoreFromValueTree (child);
        poolReferences.add (PoolHelpers::Reference (getMainController(), child.getProperty ("FileName", "").toString(), FileHandlerBase::MidiFiles));
        addSequence (seq, false);
    }

    restoreAttribute (v, "CurrentSequence", CurrentSequence, 0.0);
    restoreAttribute (v, "CurrentTrack", CurrentTrack, 0.0);
    restoreAttribute (v, "LoopEnabled", LoopEnabled, 0.0);

    if (v.hasProperty ("PlaybackSpeed"))
        restoreAttribute (v, "PlaybackSpeed", PlaybackSpeed, 1.0);
    else
        playbackSpeed = 1.0;
}

void MidiPlayer::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    MidiProcessor::prepareToPlay (sampleRate, samplesPerBlock);
    tempoChanged (getMainController()->getCurrentBpm());
}

void MidiPlayer::tempoChanged (double newTempo)
{
    const int spq = getSamplesPerQuarterBeat (newTempo, getSampleRate());
    ticksPerSample.store (spq > 0 ? TovelMidiSequence::ticksPerQuarter / (double) spq : 0.0);
}

double MidiPlayer::ticksToSamples (double numTicks) const noexcept
{
    return (double) getSamplesPerQuarterBeat (getMainController()->getCurrentBpm(), getSampleRate()) * numTicks / TovelMidiSequence::ticksPerQuarter;
}

//==============================================================================
void MidiPlayer::preprocessBuffer (TovelEventBuffer& buffer, int numSamples)
{
    lastBlockSize = numSamples;

    if (std::isnan (position.load()))
        position = -1.0;

    if (currentSequenceIndex < 0 || position == -1.0)
        return;

    const double ls = getLoopStart(), le = getLoopEnd();

    if (position > le)
    {
        if (playState == Record)
        {
            finishRecording();
            stop (0);
            return;
        }

        if (! loopEnabled)
        {
            stop (0);
            return;
        }
    }

    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return;

    if (playState == Stop)
    {
        seq->lastPlayedIndex = -1;
        startOffset = 0;
        position = -1.0;
        return;
    }

    seq->setCurrentTrackIndex (currentTrackIndex);

    if (position > le && le > ls)
    {
        // The block before wrapped at the loop end and played the loop's start up to its own
        // end: the position goes on from there. The tick counter may lag the position by a
        // rounding error, and a position taken from it would fall back before the loop end and
        // play the loop's start a second time.
        position = ls + std::fmod (position - le, le - ls);
        const double at = seq->getLength() * position;
        const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());

        if (auto* track = seq->getTrack())
            seq->lastPlayedIndex = track->getNextIndexAtTime (at) - 1;
    }
    else if (position < ls || position > le)
        updatePositionInCurrentSequence();

    const double len = seq->getLength();

    if (len == 0.0)
        return;

    const double blockTicks = (double) (numSamples - startOffset) * playbackSpeed * ticksPerSample;
    const double from = getPlaybackPositionFraction() * len;
    double to = from + blockTicks;

    if (! loopEnabled)
        to = juce::jmin (to, len);

    to = juce::jmax (to, from);

    const juce::MidiMessageSequence::MidiEventHolder* emitted[numEmittedSlots] = {};
    const int channel = currentTrackIndex + 1;

    // Each event plays at most once a block. The emitted slots stop a wrapped loop only while
    // they last: with more events than slots, a loop shorter than the block went round for ever.
    int visits = 0;

    for (;;)
    {
        const juce::MidiMessageSequence::MidiEventHolder* next = nullptr;

        // What the block needs of the event, copied under the lock: an edit on another thread
        // replaces the track, and its events with it, as soon as the lock is free.
        double nextTime = 0.0, offTicks = 0.0;
        bool nextIsNoteOn = false, hasNoteOff = false;
        TovelEvent nextOn, nextOff;

        {
            const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
            auto* track = seq->getTrack();

            if (track != nullptr && track->getNumEvents() > 0 && visits++ < track->getNumEvents())
            {
                int nextIndex = seq->lastPlayedIndex + 1;

                if (nextIndex >= track->getNumEvents())
                {
                    seq->lastPlayedIndex = -1;
                    nextIndex = 0;
                }

                const double loopEndTicks = len * le;
                auto inRange = [] (double t, double a, double b) { return t >= a && t < b; };
                auto timeAt = [track] (int i) { return track->getEventPointer (i)->message.getTimeStamp(); };
                int found = -1;

                if (inRange (loopEndTicks, from, to))
                {
                    const double loopStartTicks = len * ls;
                    const double firstEnd = juce::jmax (loopEndTicks, from);
                    // A block longer than the loop ends its second part at the loop end: what lies
                    // after the loop never plays while it loops.
                    const double secondEnd = juce::jlimit (loopStartTicks, juce::jmax (loopStartTicks, loopEndTicks), to - loopEndTicks + loopStartTicks);
                    const double t = timeAt (nextIndex);

                    if (inRange (t, from, firstEnd) || inRange (t, loopStartTicks, secondEnd))
                        found = nextIndex;
                    else if (t >= loopEndTicks)
                    {
                        for (int i = track->getNextIndexAtTime (loopStartTicks); i < track->getNumEvents(); ++i)
                        {
                            const auto& m = track->getEventPointer (i)->message;

                            if (m.isNoteOff (true))
                                continue;

                            if (inRange (m.getTimeStamp(), loopStartTicks, secondEnd))
                                found = i;

                            break;
                        }
                    }
                }
                else if (inRange (timeAt (nextIndex), from, to))
                    found = nextIndex;

                if (found != -1)
                {
                    seq->lastPlayedIndex = found;
                    next = track->getEventPointer (found);
                    nextTime = next->message.getTimeStamp();
                    nextIsNoteOn = next->message.isNoteOn();

                    if (nextIsNoteOn)
                    {
                        nextOn = TovelEvent (next->message);
                        hasNoteOff = next->noteOffObject != nullptr;

                        if (hasNoteOff)
                        {
                            nextOff = TovelEvent (next->noteOffObject->message);
                            offTicks = next->noteOffObject->message.getTimeStamp();
                        }
                    }
                }
            }
        }

        if (next == nullptr)
            break;

        bool alreadyEmitted = false;
        int freeSlot = -1;

        for (int i = 0; i < numEmittedSlots; ++i)
        {
            if (emitted[i] == next)
                alreadyEmitted = true;
            else if (emitted[i] == nullptr && freeSlot == -1)
                freeSlot = i;
        }

        if (alreadyEmitted)
            break;

        if (freeSlot != -1)
            emitted[freeSlot] = next;

        double delta = nextTime - from;

        if (delta < 0.0)
            delta += (le - ls) * len;

        if (! nextIsNoteOn || isBypassed())
            continue;

        TovelEvent on (nextOn);
        on.setTimeStamp (TovelMidiSequence::toTimestamp (ticksToSamples (delta / playbackSpeed)) + startOffset);
        on.setArtificial();
        on.setChannel (channel);
        getMainController()->getEventIdTable().addArtificialNoteOn (on);
        buffer.insertSorted (on);

        if (hasNoteOff)
        {
            TovelEvent off (nextOff);
            off.setArtificial();
            off.setChannel (channel);
            off.setEventId (on.getEventId());

            double offDelta = offTicks - from;

            if (offDelta < 0.0)
                offDelta += len;

            // A note-off never comes before its note-on: where a loop shorter than the block
            // wraps more than once, it follows the note-on by the note's length.
            int offTimestamp = TovelMidiSequence::toTimestamp (ticksToSamples (offDelta));

            if (offTimestamp <= on.getTimeStamp())
                offTimestamp = on.getTimeStamp() + juce::jmax (1, TovelMidiSequence::toTimestamp (ticksToSamples (offTicks - nextTime)));

            off.setTimeStamp (offTimestamp);

            if (off.getTimeStamp() < numSamples)
                buffer.insertSorted (off);
            else
                addEventToBuffer (off);
        }
    }

    startOffset = 0;
    position.store (position.load() + blockTicks / len);
    ticks.store (ticks.load() + blockTicks);
}

void MidiPlayer::processEvent (TovelEvent& e)
{
    lastEventTimestamp = e.getTimeStamp();

    if (isBypassed())
        return;

    if (e.isAllNotesOff())
    {
        stop (e.getTimeStamp());
        return;
    }

    if (e.isArtificial() || playState != Record || getRecordState() != 2 || currentSequenceIndex < 0)
        return;

    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return;

    const int samplePos = TovelMidiSequence::toTimestamp (ticksToSamples (seq->getLengthInQuarters() * getPlaybackPositionFraction() * TovelMidiSequence::ticksPerQuarter));
    auto copy = e;
    copy.setChannel (currentTrackIndex + 1);
    copy.setTimeStamp (e.getTimeStamp() + juce::jmax (0, samplePos - lastBlockSize));

    // The buffer is reserved when recording is prepared; a full buffer drops the event rather
    // than allocate here.
    if (recordedEvents.size() >= recordingRoom)
        return;

    if (e.isNoteOnOrOff())
    {
        const int id = recordingIdFor (e);

        if (id < 0)
            return;

        copy.setEventId ((uint16_t) id);
    }

    recordedEvents.add (copy);
}

int MidiPlayer::recordingIdFor (const TovelEvent& e) noexcept
{
    const auto engineId = e.getEventId();

    if (e.isNoteOff())
    {
        for (int i = 0; i < numHeldRecordingIds; ++i)
        {
            if (heldRecordingIds[(size_t) i].first == engineId)
            {
                const auto id = heldRecordingIds[(size_t) i].second;
                heldRecordingIds[(size_t) i] = heldRecordingIds[(size_t) --numHeldRecordingIds];
                return id;
            }
        }
    }

    // A note-on, or a note-off whose note-on came before the recording: a new id (the flush
    // drops a note-off that pairs with nothing).
    if (nextRecordingId > maxRecordingId)
        return -1;

    const int id = nextRecordingId++;

    if (e.isNoteOn() && numHeldRecordingIds < maxHeldRecordedNotes)
        heldRecordingIds[(size_t) numHeldRecordingIds++] = { engineId, (uint16_t) id };

    return id;
}

//==============================================================================
bool MidiPlayer::play (int timestamp)
{
    postChange();
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return false;

    if (playState == Record)
        finishRecording();
    else
    {
        position = 0.0;
        seq->lastPlayedIndex = -1;
    }

    playState = Play;
    startOffset = timestamp;
    ticks = 0.0;
    sendPlaybackChangeMessage (timestamp);
    return true;
}

bool MidiPlayer::stop (int timestamp)
{
    postChange();
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return false;

    if (playState == Record)
        finishRecording();

    seq->lastPlayedIndex = -1;
    playState = Stop;
    startOffset = timestamp;
    position = -1.0;
    sendPlaybackChangeMessage (timestamp);
    return true;
}

void MidiPlayer::record (int timestamp)
{
    postChange();
    auto seq = getCurrentSequence();

    if (playState == Stop)
    {
        position = 0.0;
        ticks = 0.0;

        if (seq != nullptr)
            seq->lastPlayedIndex = -1;
    }

    playState = Record;
    startOffset = timestamp;
    updatePositionInCurrentSequence();

    auto current = recording.load();

    if ((current & recordStateMask) == 0 && recording.compare_exchange_strong (current, current + 1))
    {
        const int preparing = current + 1;

        if (getMainController()->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread)
        {
            // The audio thread neither locks nor allocates: the message thread queues it.
            requestedPreparationState = preparing;
            preparationRequested = true;
            flushRequester.postChange();
            return;
        }

        queuePreparation (preparing);
    }
}

void MidiPlayer::queuePreparation (int preparingState)
{
    getMainController()->getSampleManager().addDeferredFunction (this, [preparingState] (Processor* p) {
        static_cast<MidiPlayer*> (p)->prepareForRecording (true, preparingState);
        return SafeFunctionCall::OK;
    });
}

void MidiPlayer::sendPlaybackChangeMessage (int timestamp)
{
    const int state = playState.load();

    // Writers only swap a new list in, so the audio thread waits no longer than that.
    const SpinReadWriteLock::ScopedReadLock sl (listenerLock, true);

    for (int i = 0; i < sequenceListeners.size(); ++i)
        if (auto* l = sequenceListeners.getReference (i).get())
            l->playbackChanged (timestamp, state);
}

bool MidiPlayer::changeRecordState (int expected, int newState) noexcept
{
    return recording.compare_exchange_strong (expected, (expected & ~recordStateMask) | newState);
}

void MidiPlayer::prepareForRecording (bool copyExistingEvents, int preparingState)
{
    // A recording discarded since this was queued: nothing to prepare.
    if (recording.load() != preparingState)
        return;

    juce::Array<TovelEvent> list;
    auto seq = getCurrentSequence();

    if (seq != nullptr && copyExistingEvents)
        list = seq->getEventList (getSampleRate(), getMainController()->getCurrentBpm());

    // The recorded notes take ids after the copied ones: one id space for the flush's pairing.
    int firstFreeId = 0;

    for (const auto& e : list)
        firstFreeId = juce::jmax (firstFreeId, (int) e.getEventId() + 1);

    // Room for the copied events and as many new ones again as the audio thread may add.
    const int room = list.size() + recordingCapacity;
    list.ensureStorageAllocated (room);

    // The buffer changes hands under the audio lock, with the state: a discard (which takes the
    // lock too) either comes first, and the list goes here, or finds the recording ready.
    {
        const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);

        if (changeRecordState (preparingState, 2))
        {
            recordingRoom = room;
            nextRecordingId = firstFreeId;
            numHeldRecordingIds = 0;
            recordedEvents.swapWith (list);
        }
    }
}

void MidiPlayer::finishRecording()
{
    auto current = recording.load();

    // Only a ready recording is flushed, and only once.
    if ((current & recordStateMask) != 2 || ! changeRecordState (current, 3))
        return;

    const double captured = position.load();
    const int pending = (current & ~recordStateMask) | 3;

    if (getMainController()->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread)
    {
        // The audio thread neither locks nor allocates: the message thread queues the flush.
        requestedFlushPosition = captured;
        requestedFlushState = pending;
        flushRequested = true;
        flushRequester.postChange();
        return;
    }

    queueFlush (captured, pending);
}

void MidiPlayer::queueFlush (double capturedPosition, int pendingState)
{
    // An event the audio thread began to add before the state changed is in before the loading
    // thread takes the buffer.
    {
        const LockHelpers::ScopedEngineLock barrier (getMainController(), LockHelpers::Type::AudioLock);
    }

    getMainController()->getSampleManager().addDeferredFunction (this, [capturedPosition, pendingState] (Processor* p) {
        static_cast<MidiPlayer*> (p)->flushRecording (capturedPosition, pendingState);
        return SafeFunctionCall::OK;
    });
}

void MidiPlayer::discardRecording()
{
    juce::Array<TovelEvent> dropped;

    {
        // Under the audio lock the audio thread is not inside an add, and no preparation or
        // flush hands a buffer across.
        const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
        auto current = recording.load();

        // State 0 of the next generation (which wraps long before it could overflow).
        while (! recording.compare_exchange_weak (current, ((current & ~recordStateMask) + (recordStateMask + 1)) & 0x3ffffffc))
        {
        }

        // Idle or ready, the buffer is here: it goes. A preparation or a flush under way works
        // on a list of its own and drops it when it finds the state gone.
        const int previous = current & recordStateMask;

        if (previous == 0 || previous == 2)
        {
            // A learned controller or a script may change the track on the audio thread: there
            // the storage stays, and the next preparation releases it on the loading thread.
            if (getMainController()->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread)
                recordedEvents.clearQuick();
            else
                dropped.swapWith (recordedEvents);

            recordingRoom = 0;
            numHeldRecordingIds = 0;
        }
    }
}

void MidiPlayer::flushRecording (double capturedPosition, int pendingState)
{
    // The flush works on the buffer taken out under the audio lock (the audio thread adds
    // nothing in this state): a discard meanwhile empties nothing this thread reads.
    juce::Array<TovelEvent> events;

    {
        const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);

        // A recording discarded since the flush was asked for: its buffer is no longer this one's.
        if (recording.load() != pendingState)
            return;

        events.swapWith (recordedEvents);
    }

    auto seq = getCurrentSequence();
    const double len = seq != nullptr ? seq->getLength() : 0.0;
    const int lastTs = TovelMidiSequence::toTimestamp (ticksToSamples (len * capturedPosition)) - 1;

    // A note-off never comes before its note-on: a note still held when the recording wrapped
    // around the loop ends with the sequence, and one in a sequence without length a sample
    // after it starts.
    const int endOfSequence = TovelMidiSequence::toTimestamp (ticksToSamples (len)) - 1;
    auto endOfNote = [lastTs, endOfSequence] (int onTimestamp) { return lastTs > onTimestamp ? lastTs : (endOfSequence > onTimestamp ? endOfSequence : onTimestamp + 1); };

    auto limitNote = [] (int n) { return juce::isPositiveAndBelow (n, 128) ? n : 127; };

    // Each id's first note-off and whether a note-on has it, found in one pass: a search per
    // event made an overdub of a file with thousands of notes hold the loading thread for
    // seconds.
    std::vector<int> firstNoteOff ((size_t) maxRecordingId + 1, -1);
    std::vector<bool> hasNoteOn ((size_t) maxRecordingId + 1, false);
    const int numRecorded = events.size();

    for (int i = 0; i < numRecorded; ++i)
    {
        const auto& e = events.getReference (i);

        if (e.isNoteOn())
            hasNoteOn[e.getEventId()] = true;
        else if (e.isNoteOff() && firstNoteOff[e.getEventId()] == -1)
            firstNoteOff[e.getEventId()] = i;
    }

    for (int i = 0; i < numRecorded; ++i)
    {
        auto& e = events.getReference (i);

        if (! e.isNoteOn())
            continue;

        const int offIndex = firstNoteOff[e.getEventId()];
        const int transposed = limitNote (e.getNoteNumber() + e.getTransposeAmount());

        if (offIndex != -1)
        {
            auto& off = events.getReference (offIndex);

            if (off.getTimeStamp() < e.getTimeStamp())
                off.setTimeStamp (endOfNote (e.getTimeStamp()));

            if (e.getTransposeAmount() != 0)
            {
                off.setNoteNumber (limitNote (off.getNoteNumber() + e.getTransposeAmount()));
                off.setTransposeAmount (0);
                e.setNoteNumber (transposed);
                e.setTransposeAmount (0);
            }
        }
        else
        {
            TovelEvent off (TovelEvent::Type::NoteOff, e.getChannel(), transposed, 1);
            off.setEventId (e.getEventId());
            off.setTimeStamp (juce::jmax (0, endOfNote (e.getTimeStamp())));
            e.setNoteNumber (transposed);
            e.setTransposeAmount (0);
            firstNoteOff[off.getEventId()] = events.size();
            events.add (off);
        }
    }

    // A note-off without a note-on of its id pairs with nothing.
    events.removeIf ([&hasNoteOn] (const TovelEvent& e) { return e.isNoteOff() && ! hasNoteOn[e.getEventId()]; });

    // A track or sequence changed meanwhile: the recording was not made on it.
    if (! events.isEmpty() && recording.load() == pendingState)
        applyEventListAsUndoableEdit (events);

    const int room = events.size() + recordingCapacity;
    events.ensureStorageAllocated (room);

    const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);

    // The notes held at the end got their note-off here; a recording that goes on starts anew
    // with the list (else it goes with this function's end, after the lock).
    if (changeRecordState (pendingState, 2))
    {
        numHeldRecordingIds = 0;
        recordingRoom = room;
        recordedEvents.swapWith (events);
    }
}

//==============================================================================
TovelMidiSequence::Ptr MidiPlayer::getCurrentSequence() const
{
    const SpinReadWriteLock::ScopedReadLock sl (sequencesLock);
    return sequences[currentSequenceIndex];
}

void MidiPlayer::addSequence (TovelMidiSequence::Ptr s, bool select)
{
    // One reference a sequence, at its index: a sequence from no file (a new loop, a script's)
    // has an empty one, so those of later files stay with their own sequences.
    while (poolReferences.size() < sequences.size() + 1)
        poolReferences.add (PoolHelpers::Reference());

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sequencesLock);
        sequences.add (s);

        if (select)
            currentSequenceIndex = sequences.size() - 1;
    }

    if (select)
        sendChangeMessage();

    sendSequenceUpdateMessage (juce::sendNotificationAsync);
}

void MidiPlayer::clearSequences()
{
    juce::ReferenceCountedArray<TovelMidiSequence> removed;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (sequencesLock);
        removed.swapWith (sequences);
        currentSequenceIndex = -1;
    }

    poolReferences.clear();

    // Passes the audio lock: the audio thread holds no reference to a removed sequence after
    // it, so the last one is released here.
    discardRecording();

    // The clients would otherwise go on showing, and dragging out, a sequence that is gone.
    sendSequenceUpdateMessage (juce::sendNotificationAsync);
}

TovelMidiSequence::Ptr MidiPlayer::createSequenceFromPool (const PoolHelpers::Reference& ref, juce::StringArray& notes)
{
    auto* pool = getMidiPoolFor (getMainController(), ref);

    if (pool == nullptr)
        return nullptr;

    const auto entry = pool->loadFromReference (ref, LoadWeak);
    auto* data = entry.getData();

    // A file the pool could not read is an entry without tracks.
    if (data == nullptr || data->getFile()->getNumTracks() == 0)
        return nullptr;

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    notes.addArray (seq->loadFrom (*data->getFile()));
    return seq;
}

bool MidiPlayer::loadSequenceFromPool (const PoolHelpers::Reference& ref, bool select)
{
    juce::StringArray notes;
    auto seq = createSequenceFromPool (ref, notes);

    if (seq == nullptr)
        return false;

    for (const auto& note : notes)
        InputReport::report (getMainController(), "MIDI file " + ref.getReferenceText() + ": " + note, false);

    poolReferences.add (ref);
    addSequence (seq, select);
    return true;
}

juce::String MidiPlayer::getSequenceId() const
{
    auto seq = getCurrentSequence();
    return seq != nullptr ? seq->getId() : juce::String();
}

double MidiPlayer::getPlaybackPositionFraction() const noexcept
{
    const double p = position.load();
    return std::isnan (p) ? 0.0 : std::fmod (p, 1.0);
}

double MidiPlayer::getLoopStart() const
{
    auto seq = getCurrentSequence();
    return seq != nullptr ? seq->getTimeSignature().loopStart : 0.0;
}

double MidiPlayer::getLoopEnd() const
{
    auto seq = getCurrentSequence();
    return seq != nullptr ? seq->getTimeSignature().loopEnd : 1.0;
}

void MidiPlayer::updatePositionInCurrentSequence()
{
    auto seq = getCurrentSequence();

    if (seq == nullptr)
        return;

    const double len = seq->getLength();
    const auto& sig = seq->getTimeSignature();
    const double loopLen = (sig.loopEnd - sig.loopStart) * len;

    position = loopLen > 0.0 ? (sig.loopStart * len + std::fmod (ticks.load(), loopLen)) / len : 0.0;

    const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());

    if (auto* track = seq->getTrack())
        seq->lastPlayedIndex = track->getNextIndexAtTime (len * position) - 1;
}

void MidiPlayer::applyEventListAsUndoableEdit (const juce::Array<TovelEvent>& newEvents)
{
    if (undoManager != nullptr)
    {
        undoManager->perform (new EditAction (this, newEvents, getSampleRate(), getMainController()->getCurrentBpm()));
        return;
    }

    EditAction action (this, newEvents, getSampleRate(), getMainController()->getCurrentBpm());
    action.perform();
}

juce::Array<TovelEvent> MidiPlayer::getListOfCurrentlyRecordedEvents()
{
    juce::Array<TovelEvent> copy;
    int room = 0;

    // The copy's memory is taken before the audio lock, so the audio thread never waits for an
    // allocation; a list that outgrew it since (a new recording) gets another try.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        copy.ensureStorageAllocated (room);

        const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);

        // Preparing or flushing, the events are in a list of the loading thread's.
        const int state = recording.load() & recordStateMask;

        if (state != 0 && state != 2)
            return copy;

        const int needed = juce::jmax (recordingRoom, recordedEvents.size());

        if (needed <= room || attempt == 3)
        {
            copy.addArray (recordedEvents);
            return copy;
        }

        room = needed;
    }

    return copy;
}

void MidiPlayer::clearRecordedEvents()
{
    const LockHelpers::ScopedEngineLock sl (getMainController(), LockHelpers::Type::AudioLock);
    const int state = recording.load() & recordStateMask;

    if (state == 0 || state == 2)
    {
        recordedEvents.clearQuick();
        numHeldRecordingIds = 0;
    }
}

PoolHelpers::Reference MidiPlayer::getPoolReference (int sequenceIndex) const
{
    return juce::isPositiveAndBelow (sequenceIndex, poolReferences.size()) ? poolReferences.getReference (sequenceIndex) : PoolHelpers::Reference();
}

//==============================================================================
namespace
{
constexpr int maxFileTracks = 32767;

juce::MidiMessageSequence rescaled (const juce::MidiMessageSequence& track, short timeFormat)
{
    juce::MidiMessageSequence copy (track);

    // Frames-based files keep their timestamps, as the import does.
    if (timeFormat > 0 && timeFormat != (short) TovelMidiSequence::ticksPerQuarter)
        for (auto* holder : copy)
            holder->message.setTimeStamp (holder->message.getTimeStamp() * TovelMidiSequence::ticksPerQuarter / (double) timeFormat);

    return copy;
}

/** Writes through the checked temporary-file writer: a failed or short write leaves the old file
    as it was. */
bool writeMidiFileSafely (const juce::MidiFile& midiFile, const juce::File& target)
{
    if (midiFile.getNumTracks() > maxFileTracks)
        return false;

    juce::MemoryOutputStream out (16384);

    if (! midiFile.writeTo (out))
        return false;

    return PresetFileHelpers::writeDataReplacing (out.getData(), out.getDataSize(), target).wasOk();
}
} // namespace

bool MidiPlayer::saveAsMidiFile (const juce::String& referenceText, int trackIndex)
{
    auto seq = getCurrentSequence();

    // A file counts its tracks in a signed 16-bit field: past it the file reads back empty.
    if (seq == nullptr || trackIndex < 0 || trackIndex >= maxFileTracks)
        return false;

    juce::MidiMessageSequence copy;
    const auto& sig = seq->getTimeSignature();
    const auto timeSignatureEvent = juce::MidiMessage::timeSignatureMetaEvent ((int) sig.nominator, (int) sig.denominator);
    const double len = seq->getLength();

    {
        const SpinReadWriteLock::ScopedReadLock sl (seq->getLock());
        auto* track = seq->getTrack (currentTrackIndex);

        if (track == nullptr)
            return false;

        copy = *track;
    }

    copy.addEvent (timeSignatureEvent, 0.0);
    copy.addEvent (juce::MidiMessage::endOfTrack(), len);
    copy.sort();
    MidiNotePairing::updateMatchedPairs (copy);

    const PoolHelpers::Reference ref (getMainController(), referenceText, FileHandlerBase::MidiFiles);
    const auto target = ref.getResolvedFile();

    if (target == juce::File())
        return false;

    juce::MidiFile result;
    result.setTicksPerQuarterNote ((int) TovelMidiSequence::ticksPerQuarter);
    bool replacedATrack = false;

    if (target.existsAsFile())
    {
        juce::MidiFile existing;
        const auto stream = openRegularFile (target);

        if (stream == nullptr || ! MidiNotePairing::readMidiFile (*stream, existing))
            return false;

        const short timeFormat = existing.getTimeFormat();
        replacedATrack = trackIndex < existing.getNumTracks();

        for (int i = 0; i < existing.getNumTracks(); ++i)
            result.addTrack (i == trackIndex ? copy : rescaled (*existing.getTrack (i), timeFormat));

        for (int i = existing.getNumTracks(); i < trackIndex; ++i)
        {
            juce::MidiMessageSequence filler;
            filler.addEvent (juce::MidiMessage (0xE0, 0x00, 0x40), 0.0);
            filler.addEvent (timeSignatureEvent, 0.0);
            filler.addEvent (juce::MidiMessage::endOfTrack(), len);
            result.addTrack (filler);
        }

        if (trackIndex >= existing.getNumTracks())
            result.addTrack (copy);
    }
    else
    {
        const double bpm = getMainController()->getCurrentBpm();
        const int microsecondsPerQuarter = (int) std::round (60000000.0 / (bpm > 0.0 ? bpm : 120.0));

        for (int i = 0; i < trackIndex; ++i)
        {
            juce::MidiMessageSequence filler;
            filler.addEvent (juce::MidiMessage::tempoMetaEvent (microsecondsPerQuarter), 0.0);
            result.addTrack (filler);
        }

        result.addTrack (copy);
    }

    // A file counts ticks in ints: an event past them would wrap onto an earlier tick.
    for (int i = 0; i < result.getNumTracks(); ++i)
    {
        if (result.getTrack (i)->getEndTime() > (double) std::numeric_limits<int>::max())
        {
            InputReport::report (getMainController(), "MIDI file " + ref.getReferenceText() + " not saved: an event lies beyond the ticks a MIDI file can count", false);
            return false;
        }
    }

    if (! writeMidiFileSafely (result, target))
        return false;

    // The pool serves the file as it is on disk now; a replaced track may change what other
    // entries of the folder share, so the pool reads its whole folder again first.
    if (auto* pool = getMidiPoolFor (getMainController(), ref))
    {
        if (replacedATrack)
        {
            pool->clearEntries();
            pool->loadAllFilesFromDirectory();
        }

        pool->loadFromReference (ref, ReloadStrong);
    }

    return true;
}

//==============================================================================
void MidiPlayer::sendSequenceUpdateMessage (juce::NotificationType n)
{
    if (n == juce::sendNotificationAsync)
    {
        juce::WeakReference<MidiPlayer> safeThis (this);
        juce::MessageManager::callAsync ([safeThis] {
            if (safeThis != nullptr)
                safeThis->sendSequenceUpdateMessage (juce::sendNotificationSync);
        });
        return;
    }

    const juce::ScopedLock dl (deliveryLock);
    auto seq = getCurrentSequence();
    juce::Array<juce::WeakReference<SequenceListener>> listeners;

    {
        // A copy: a listener may add or remove listeners while it is told.
        const SpinReadWriteLock::ScopedReadLock sl (listenerLock);
        listeners = sequenceListeners;
    }

    for (auto& r : listeners)
    {
        if (auto* l = r.get())
        {
            if (seq != nullptr)
                l->sequenceLoaded (seq);
            else
                l->sequencesCleared();
        }
    }
}

void MidiPlayer::addSequenceListener (SequenceListener* l)
{
    if (l == nullptr)
        return;

    juce::Array<juce::WeakReference<SequenceListener>> replacement;

    {
        const SpinReadWriteLock::ScopedReadLock sl (listenerLock);

        for (auto& r : sequenceListeners)
            if (r.get() == l)
                return;

        replacement = sequenceListeners;
    }

    replacement.add (l);

    // Built outside the lock; the old list goes after it.
    const SpinReadWriteLock::ScopedWriteLock sl (listenerLock);
    sequenceListeners.swapWith (replacement);
}

void MidiPlayer::removeSequenceListener (SequenceListener* l)
{
    juce::Array<juce::WeakReference<SequenceListener>> replacement;

    {
        const SpinReadWriteLock::ScopedReadLock sl (listenerLock);

        for (auto& r : sequenceListeners)
            if (auto* existing = r.get(); existing != nullptr && existing != l)
                replacement.add (existing);
    }

    {
        const SpinReadWriteLock::ScopedWriteLock sl (listenerLock);
        sequenceListeners.swapWith (replacement);
    }

    // A delivery under way on another thread holds the listener until it ends.
    const juce::ScopedLock dl (deliveryLock);
}

int MidiPlayer::getNumSequenceListeners() const
{
    const SpinReadWriteLock::ScopedReadLock sl (listenerLock);
    return sequenceListeners.size();
}

juce::Array<juce::WeakReference<MidiPlayer>> MidiPlayer::findPlayers (Processor* root, juce::Array<int>* depths)
{
    juce::Array<juce::WeakReference<MidiPlayer>> list;

    if (depths != nullptr)
        depths->clearQuick();

    std::function<void (Processor*, int)> visit = [&] (Processor* p, int depth) {
        if (p == nullptr)
            return;

        if (auto* mp = dynamic_cast<MidiPlayer*> (p))
        {
            list.add (mp);

            if (depths != nullptr)
                depths->add (depth);
        }

        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            visit (p->getChildProcessor (i), depth + 1);
    };

    visit (root, 0);
    return list;
}

} // namespace tovel
