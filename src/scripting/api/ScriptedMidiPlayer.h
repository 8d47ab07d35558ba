#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ScriptingApiContent.h"
#include "tools/SuspendableTimer.h"
#include "tv_modules/midi/MidiPlayerBaseType.h"

namespace tovel
{

namespace ScriptingObjects
{

/** The script object "MidiPlayer": a handle on one MIDI player module. Scripts load MIDI files
    into it, create empty sequences, switch sequence and track, play, stop and record, read the
    notes as rectangles for a piano roll, read and write the events as message holders (one
    undoable edit a write) and save a track as a MIDI file. A connected panel is repainted when
    the player's sequences change and, when asked, while the playback position moves.

    The player is held weakly: once it is gone every method returns its empty value (false, 0,
    0.0, undefined or void), except getMidiFileList, which reads the engine's pool.

    Threads: methods on the thread of the calling script (the scripting thread, or the audio
    thread for play, stop and record in real-time MIDI callbacks); the position timer and the
    player's notifications on the message thread. The connected panel is shared between them
    under a spin lock; a repaint request only queues the panel's paint job.
*/
class ScriptedMidiPlayer : public MidiPlayerBaseType,
                           public ConstScriptingObject,
                           public SuspendableTimer
{
public:
    /** The period of the position timer. */
    static constexpr int positionTimerIntervalMs = 50;

    /** [scripting thread] The player may be null. Registers with its listener lists; allocates. */
    ScriptedMidiPlayer (Processor* scriptProcessor, MidiPlayer* player);

    /** Stops the timer, lets go of the panel and leaves the player's listener lists. */
    ~ScriptedMidiPlayer() override;

    juce::Identifier getObjectName() const override { return "MidiPlayer"; }
    bool objectExists() const override { return getPlayer() != nullptr; }
    bool objectDeleted() const override { return getPlayer() == nullptr; }

    /** The playback position with two decimals while a sequence is loaded, else empty. */
    juce::String getValueText() const override;

    /** The current sequence's id, or "No sequence loaded". */
    juce::String getDisplayName() const override;

    int getPreferredHeight() const override { return scriptObjectHeight; }

    //==============================================================================
    /** [message thread] A loaded sequence repaints nothing (the change of the current sequence
        that follows does); cleared sequences and a new current sequence or track repaint the
        connected panel. */
    void sequenceLoaded (TovelMidiSequence::Ptr) override {}
    void sequencesCleared() override { repaintConnectedPanel(); }
    void sequenceIndexChanged() override { repaintConnectedPanel(); }
    void trackIndexChanged() override { repaintConnectedPanel(); }

    /** [message thread] Repaints the connected panel when the position moved since the last tick. */
    void timerCallback() override;

    //==============================================================================
    double getPlaybackPosition() const;
    void setPlaybackPosition (double newPosition);
    juce::var getNoteRectangleList (const juce::var& targetArea) const;
    void connectToPanel (const juce::var& panel);
    void setRepaintOnPositionChange (bool shouldRepaint);
    juce::var getEventList() const;
    void flushMessageList (const juce::var& messageList);
    void reset();
    void undo();
    void redo();
    bool play (int timestamp);
    bool stop (int timestamp);
    bool record (int timestamp);
    bool setFile (const juce::var& file, bool clearExistingSequences, bool selectNewSequence);
    bool saveAsMidiFile (const juce::var& file, int trackIndex);
    juce::var getMidiFileList() const;
    void setTrack (int trackNumber);
    void setSequence (int sequenceNumber);
    bool isEmpty() const;
    void create (int nominator, int denominator, int numBars);
    int getNumTracks() const;
    int getNumSequences() const;
    juce::var getTimeSignature() const;
    bool setTimeSignature (const juce::var& timeSignatureObject);

    /** The text of the last refused call (for tests; scripts never see it). */
    const juce::String& getLastRefusal() const noexcept { return lastRefusal; }

    bool isRepaintingOnPositionChange() const noexcept { return repaintOnPositionChange; }

private:
    /** The current sequence, null without player or sequence. */
    TovelMidiSequence::Ptr getLoadedSequence() const;

    /** [message thread] Posts a paint request for the connected panel, when there is one, on a
        message of its own (it holds the panel weakly, nothing of this object). */
    void repaintConnectedPanel();
    static void postRepaint (const juce::WeakReference<ScriptingApi::Content::ScriptPanel>& panel);

    void refuse (const juce::String& text) { lastRefusal = text; }

    /** A file argument as a pool reference text: a string as it is, a File object's full path,
        anything else empty. */
    static juce::String referenceTextOf (const juce::var& file);

    bool repaintOnPositionChange = false;
    double lastPosition = 0.0;
    juce::String lastRefusal;

    // The timer and the player's notifications read the panel on the message thread; the
    // destructor marks the object gone under the same lock before its bases go.
    juce::SpinLock panelLock;
    juce::WeakReference<ScriptingApi::Content::ScriptPanel> connectedPanel;
    bool detached = false;

    JUCE_DECLARE_NON_COPYABLE (ScriptedMidiPlayer)
};

} // namespace ScriptingObjects
} // namespace tovel
