#pragma once

#include "core/controller/TempoListener.h"
#include "core/midi/MidiProcessor.h"
#include "resources/PoolHelpers.h"
#include "tv_modules/midi/TovelMidiSequence.h"

#include <atomic>

namespace tovel
{

/** Plays MIDI sequences sample-accurately (looped) into its sound generator, records incoming
    notes into the current sequence (overdub) and writes tracks to MIDI files.

    The audio thread plays under read locks only; sequences are added and replaced on the other
    threads under the write lock. Recording is prepared and flushed on the loading thread.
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

        /** Runs synchronously on the thread that starts or stops playback. */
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

    /** [audio thread] Records while recording is ready. No allocation below 2048 events. */
    void processEvent (TovelEvent& e) override;

    //==============================================================================
    /** [any thread] False without a current sequence. */
    bool play (int timestamp);
    bool stop (int timestamp);
    void record (int timestamp);

    PlayState getPlayState() const noexcept { return (PlayState) playState.load(); }
    int getRecordState() const noexcept { return recordState.load(); }

    //==============================================================================
    /** [any thread] Takes the read lock. */
    TovelMidiSequence::Ptr getCurrentSequence() const;
    int getNumSequences() const noexcept { return sequences.size(); }

    /** [non-audio thread] May allocate; takes the write lock. */
    void addSequence (TovelMidiSequence::Ptr s, bool select);
    void clearSequences();

    /** [non-audio thread] Loads a MIDI file of the MIDI-file folder; false when it fails. */
    bool loadSequenceFromPool (const PoolHelpers::Reference& ref);

    juce::String getSequenceId() const;

    double getPlaybackPosition() const noexcept { return position.load(); }
    double getPlaybackPositionFraction() const noexcept;
    void updatePositionInCurrentSequence();
    double getLoopStart() const;
    double getLoopEnd() const;

    /** [non-audio thread] Replaces the current track with the events. */
    void applyEventListAsUndoableEdit (const juce::Array<TovelEvent>& newEvents);

    /** [non-audio thread] Writes the current track as track trackIndex of the referenced MIDI
        file through a temporary file; false when nothing was written (the old file stays). */
    bool saveAsMidiFile (const juce::String& referenceText, int trackIndex);

    void sendSequenceUpdateMessage (juce::NotificationType n);
    void addSequenceListener (SequenceListener* l);
    void removeSequenceListener (SequenceListener* l);

    /** The samples of a tick span at the current tempo. */
    double ticksToSamples (double ticks) const noexcept;

    /** [any thread] Tells the sequence listeners about a play-state change, synchronously. */
    void sendPlaybackChangeMessage (int timestamp);

    /** [non-audio thread] Every MIDI player below root, depth-first. */
    static juce::Array<juce::WeakReference<MidiPlayer>> findPlayers (Processor* root);

private:
    class EditAction;

    void prepareForRecording (bool copyExistingEvents);
    void finishRecording();
    void flushRecording (double capturedPosition);
    void setLoopRange (bool isStart, double value);

    mutable SpinReadWriteLock sequencesLock;
    juce::Array<juce::WeakReference<SequenceListener>> sequenceListeners;
    juce::Array<TovelEvent> recordedEvents;
    int recordingRoom = 0;
    std::atomic<int> recordState { 0 };
    juce::Array<PoolHelpers::Reference> poolReferences;
    int lastBlockSize = 0;
    juce::ReferenceCountedArray<TovelMidiSequence> sequences;
    std::atomic<int> playState { Stop };
    // The transport is moved by the audio thread, the loading thread (a recording's flush) and
    // the message thread (stop, seek): each field is read and written whole.
    std::atomic<double> ticks { 0.0 };
    std::atomic<double> position { -1.0 };
    int currentSequenceIndex = -1;
    int currentTrackIndex = 0;
    bool loopEnabled = true;
    int startOffset = 0;
    double ticksPerSample = 0.0;
    int lastEventTimestamp = 0;
    double playbackSpeed = 1.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayer)
    JUCE_DECLARE_NON_COPYABLE (MidiPlayer)
};

} // namespace tovel
