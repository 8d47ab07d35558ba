#pragma once

#include "core/controller/TempoListener.h"
#include "core/midi/MidiProcessor.h"
#include "resources/PoolHelpers.h"
#include "tools/SafeChangeBroadcaster.h"
#include "tv_modules/midi/TovelMidiSequence.h"

#include <array>
#include <atomic>

namespace tovel
{

/** Plays MIDI sequences sample-accurately (looped) into its sound generator, records incoming
    notes into the current sequence (overdub) and writes tracks to MIDI files.

    The audio thread plays under read locks only; sequences are added and replaced on the other
    threads under the write lock, and a removed sequence is released only after the audio lock
    has been passed, so the audio thread never holds its last reference. The recording buffer
    is filled by the audio thread while recording is ready (state 2); it changes hands only under
    the audio lock, together with the state: the loading thread prepares and flushes (states 1
    and 3) a list of its own, swapped in or taken out under the lock, and a discard empties it
    under the lock. The audio thread asks for a flush through a pooled post; the message thread
    hands it to the loading thread.
*/
class MidiPlayer : public MidiProcessor,
                   public TempoListener
{
public:
    enum PlayState
    {
        Stop = 0,
        Play,
        Record
    };

    enum Attributes
    {
        CurrentPosition = 0,
        CurrentSequence,
        CurrentTrack,
        LoopEnabled,
        LoopStart,
        LoopEnd,
        PlaybackSpeed,
        numAttributes
    };

    /** Told about loaded or cleared sequences and about playback starting or stopping. */
    class SequenceListener
    {
    public:
        virtual ~SequenceListener() = default;

        virtual void sequenceLoaded (TovelMidiSequence::Ptr newSequence) = 0;
        virtual void sequencesCleared() = 0;

        /** Runs synchronously on the thread that starts or stops playback (the audio thread
            too), under the listener list's read lock: it must not add or remove listeners. */
        virtual void playbackChanged (int timestamp, int playState) { juce::ignoreUnused (timestamp, playState); }

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (SequenceListener)
    };

    /** [message or loading thread] May allocate; registers as tempo listener. */
    MidiPlayer (MainController* mc, const juce::String& id);
    ~MidiPlayer() override;

    const juce::Identifier getTypeId() const override { return "MidiPlayer"; }
    juce::String getName() const override { return "MIDI Player"; }
    juce::String getDescription() const override { return "A player for MIDI sequences."; }

    float getAttribute (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;
    void setInternalAttribute (int index, float newValue) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void tempoChanged (double newTempo) override;

    bool isBufferPreprocessor() const override { return true; }

    /** [audio thread] Emits the current sequence's notes of this block. No allocation. */
    void preprocessBuffer (TovelEventBuffer& buffer, int numSamples) override;

    /** [audio thread] Records while recording is ready. No allocation below 2048 events. A
        recorded note gets an id of the recording's own, after the ids of the copied notes, so
        the flush pairs every note-on with its own note-off. */
    void processEvent (TovelEvent& e) override;

    //==============================================================================
    /** [any thread] False without a current sequence. On the audio thread a recording that
        starts or ends there is prepared or flushed through a pooled post (no lock, no
        allocation). */
    bool play (int timestamp);
    bool stop (int timestamp);
    void record (int timestamp);

    PlayState getPlayState() const noexcept { return (PlayState) playState.load(); }
    int getRecordState() const noexcept { return recording.load() & recordStateMask; }

    //==============================================================================
    /** [any thread] Takes the read lock. */
    TovelMidiSequence::Ptr getCurrentSequence() const;
    int getNumSequences() const noexcept { return sequences.size(); }

    /** [non-audio thread] May allocate; takes the write lock. */
    void addSequence (TovelMidiSequence::Ptr s, bool select);

    /** [non-audio thread] Takes the write lock, then passes the audio lock before the removed
        sequences are released here. Empties the recording and tells the sequence listeners
        asynchronously. */
    void clearSequences();

    /** [non-audio thread] Loads a MIDI file through the MIDI-file pool of the expansion the
        reference points into, else the project's (loading type 0), and adds it, selected when
        asked; false, with nothing changed, when the pool gives no file with tracks. What the
        import read differently (a time signature without meter) is reported. */
    bool loadSequenceFromPool (const PoolHelpers::Reference& ref, bool select = true);

    /** [non-audio thread] A new sequence built from the pool's file for the reference, as
        loadSequenceFromPool builds it, without adding it; null when the pool gives no file with
        tracks. What the import read differently goes into notes. May allocate. */
    TovelMidiSequence::Ptr createSequenceFromPool (const PoolHelpers::Reference& ref, juce::StringArray& notes);

    juce::String getSequenceId() const;

    double getPlaybackPosition() const noexcept { return position.load(); }
    double getPlaybackPositionFraction() const noexcept;
    void updatePositionInCurrentSequence();
    double getLoopStart() const;
    double getLoopEnd() const;

    /** [non-audio thread] Replaces the current track with the events, through the undo
        manager when the player has one. */
    void applyEventListAsUndoableEdit (const juce::Array<TovelEvent>& newEvents);

    /** [message thread] The manager the edits go through; null (the default) keeps no undo
        history. Not owned: it must outlive the player or be reset first. */
    void setUndoManager (juce::UndoManager* newUndoManager) noexcept { undoManager = newUndoManager; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }

    /** [non-audio thread] A copy of the running recording's events, taken under the audio lock;
        may allocate. */
    juce::Array<TovelEvent> getListOfCurrentlyRecordedEvents();

    /** [non-audio thread] Empties the running recording's events under the audio lock; the
        storage stays, so the audio thread goes on recording into it. */
    void clearRecordedEvents();

    /** The pool reference the sequence at the index was loaded from; an invalid one for a
        sequence that came from no file. */
    PoolHelpers::Reference getPoolReference (int sequenceIndex) const;

    /** [non-audio thread] Writes the current track as track trackIndex of the referenced MIDI
        file through the checked temporary-file writer; false when nothing was written (the old
        file stays as it was). A written file is loaded into its MIDI-file pool again (a
        replaced track refills the whole pool from its folder first). */
    bool saveAsMidiFile (const juce::String& referenceText, int trackIndex);

    /** [message thread for sync] Tells the listeners; async posts a message-thread call. */
    void sendSequenceUpdateMessage (juce::NotificationType n);

    /** [non-audio thread] The list is replaced by a copy (built outside its lock), so a walk
        on another thread never meets a list that grows. Adding twice keeps one entry. */
    void addSequenceListener (SequenceListener* l);
    void removeSequenceListener (SequenceListener* l);
    int getNumSequenceListeners() const;

    /** The samples of a tick span at the current tempo. */
    double ticksToSamples (double ticks) const noexcept;

    /** [any thread] Tells the sequence listeners about a play-state change, synchronously. */
    void sendPlaybackChangeMessage (int timestamp);

    /** [non-audio thread] Every MIDI player below root, depth-first (a processor before its
        children, children in order); with depths, each player's depth below root (0 for root
        itself) at the same index. */
    static juce::Array<juce::WeakReference<MidiPlayer>> findPlayers (Processor* root, juce::Array<int>* depths = nullptr);

    /** Held notes a recording pairs at once; later ones get their note-off at the flush. */
    static constexpr int maxHeldRecordedNotes = 128;

private:
    class EditAction;

    void queuePreparation (int preparingState);
    void prepareForRecording (bool copyExistingEvents, int preparingState);
    void finishRecording();
    void queueFlush (double capturedPosition, int pendingState);
    void flushRecording (double capturedPosition, int pendingState);
    void discardRecording();

    /** Moves the record state from one state of the current generation to another. */
    bool changeRecordState (int expected, int newState) noexcept;
    void setLoopRange (bool isStart, double value);

    /** The recording's own id for an event of the engine's (a note-on gets a new one, its note-off
        the same); -1 when the ids ran out. [audio thread] */
    int recordingIdFor (const TovelEvent& e) noexcept;

    mutable SpinReadWriteLock sequencesLock;
    mutable SpinReadWriteLock listenerLock;
    juce::Array<juce::WeakReference<SequenceListener>> sequenceListeners;

    // Held while the sequence messages are delivered, and by a removal: a listener removed on
    // another thread is not being told when the removal returns (re-entrant for a listener that
    // removes itself while told).
    juce::CriticalSection deliveryLock;
    juce::Array<TovelEvent> recordedEvents;
    int recordingRoom = 0;

    // The record state (0 idle, 1 preparing, 2 ready, 3 flush pending) in the low two bits and a
    // generation above them that every discard advances: a preparation or flush queued for a
    // recording that was discarded meanwhile finds its state gone and changes nothing.
    static constexpr int recordStateMask = 3;
    std::atomic<int> recording { 0 };

    // The recording's id space: the copied notes' ids, then one per recorded note; the engine ids
    // of the notes held now and their recording ids (audio thread in state 2, loading thread
    // in states 1 and 3).
    int nextRecordingId = 0;
    std::array<std::pair<uint16_t, uint16_t>, maxHeldRecordedNotes> heldRecordingIds {};
    int numHeldRecordingIds = 0;

    // A preparation or a flush the audio thread asked for: the message thread queues it for
    // the loading thread.
    LockFreeUpdater flushRequester;
    std::atomic<bool> preparationRequested { false };
    std::atomic<int> requestedPreparationState { 0 };
    std::atomic<bool> flushRequested { false };
    std::atomic<double> requestedFlushPosition { 0.0 };
    std::atomic<int> requestedFlushState { 0 };

    juce::Array<PoolHelpers::Reference> poolReferences;
    juce::UndoManager* undoManager = nullptr;
    std::atomic<int> lastBlockSize { 0 };
    juce::ReferenceCountedArray<TovelMidiSequence> sequences;
    std::atomic<int> playState { Stop };
    // The transport is moved by the audio thread, the loading thread (a recording's flush) and
    // the message thread (stop, seek, attributes): each field is read and written whole.
    std::atomic<double> ticks { 0.0 };
    std::atomic<double> position { -1.0 };
    std::atomic<int> currentSequenceIndex { -1 };
    std::atomic<int> currentTrackIndex { 0 };
    std::atomic<bool> loopEnabled { true };
    std::atomic<int> startOffset { 0 };
    std::atomic<double> ticksPerSample { 0.0 };
    std::atomic<int> lastEventTimestamp { 0 };
    std::atomic<double> playbackSpeed { 1.0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayer)
    JUCE_DECLARE_NON_COPYABLE (MidiPlayer)
};

} // namespace tovel
