/*
 * Joins and leaves a player's two listener lists as a pair, and narrows its general change
 * messages to sequence or track calls by comparing remembered indices.
 */
#include "MidiPlayerBaseType.h"

namespace tovel
{

MidiPlayerBaseType::MidiPlayerBaseType (MidiPlayer* p) : player (p)
{
    registerWithPlayer();
}

MidiPlayerBaseType::MidiPlayerBaseType (MidiPlayer* p, RegisterLater) : player (p) {}

MidiPlayerBaseType::~MidiPlayerBaseType()
{
    unregisterFromPlayer();
}

void MidiPlayerBaseType::registerWithPlayer()
{
    if (auto* p = player.get())
    {
        p->addSequenceListener (this);
        p->addChangeListener (this);
    }
}

void MidiPlayerBaseType::unregisterFromPlayer()
{
    if (auto* p = player.get())
    {
        p->removeSequenceListener (this);
        p->removeChangeListener (this);
    }
}

void MidiPlayerBaseType::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* p = player.get();

    if (p == nullptr)
        return;

    if (const int sequence = (int) p->getAttribute (MidiPlayer::CurrentSequence); sequence != lastSequenceIndex)
    {
        // Stored before the call, so a change message arriving inside sequenceIndexChanged does
        // not repeat it.
        lastSequenceIndex = sequence;
        sequenceIndexChanged();
    }

    // Checked even after a sequence change; the remembered track starts at 0, so a first message
    // with track 0 stays silent.
    if (const int track = (int) p->getAttribute (MidiPlayer::CurrentTrack); track != lastTrackIndex)
    {
        lastTrackIndex = track;
        trackIndexChanged();
    }
}

} // namespace tovel
