#pragma once

#include "tools/SafeChangeBroadcaster.h"
#include "tv_modules/midi/MidiPlayer.h"

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** The common base of every client that shows or drives a MIDI player: the player's scripting
    object and the MIDI panels (the file drop target, the note viewer, the looper). It hears the
    player's sequences loaded and cleared, and its change messages, from which it tells its
    subclass when the current sequence or track changed.

    Threads: [message thread]. The client keeps the player by weak reference, so it may outlive
    it.
*/
class MidiPlayerBaseType : public MidiPlayer::SequenceListener,
                           public SafeChangeListener
{
public:
    /** The heights the clients ask for: the file drop target, the note viewer, and the scripting
        object, which shows nothing. */
    static constexpr int fileDropperHeight = 40, noteViewerHeight = 80, scriptObjectHeight = 0;

    /** Registers with the player's sequence listeners and change listeners. */
    explicit MidiPlayerBaseType (MidiPlayer* player);

    /** Leaves both listener lists of a player that still exists. */
    ~MidiPlayerBaseType() override;

    MidiPlayer* getPlayer() const noexcept { return player.get(); }

    /** The height the client asks for in a panel. */
    virtual int getPreferredHeight() const = 0;

    /** The player's current sequence or track is another one than at the last change message. */
    virtual void sequenceIndexChanged() {}
    virtual void trackIndexChanged() {}

    /** Reads the player's current sequence (attribute 1) and track (attribute 2) and calls
        sequenceIndexChanged and trackIndexChanged for what changed since the last call. */
    void changeListenerCallback (SafeChangeBroadcaster* b) override;

    /** The font the clients draw their texts with (a panel hands in its own). */
    const juce::Font& getFont() const noexcept { return font; }
    void setFont (const juce::Font& newFont) { font = newFont; }

protected:
    /** For a client made and dropped off the message thread (the scripting object): holds the
        player without registering yet. The message thread may tell a registered client at any
        moment, so the subclass calls registerWithPlayer last in its constructor, once it is whole,
        and unregisterFromPlayer first in its destructor. */
    struct RegisterLater
    {
    };

    MidiPlayerBaseType (MidiPlayer* player, RegisterLater);

    void registerWithPlayer();

    /** Returns once no message of the player is being delivered to this client on another
        thread; none comes later. */
    void unregisterFromPlayer();

private:
    juce::WeakReference<MidiPlayer> player;

    // Least form until the look-and-feel's shared font set is built: the toolkit's bold font.
    juce::Font font { 14.0f, juce::Font::bold };

    int lastSequenceIndex = -1;
    int lastTrackIndex = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiPlayerBaseType)
    JUCE_DECLARE_NON_COPYABLE (MidiPlayerBaseType)
};

} // namespace tovel
