#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** Note pairing for MIDI sequences from outside (files users drop, pooled files, stored player
    state) in linear time.

    The toolkit's MidiMessageSequence::updateMatchedPairs scans ahead from every note-on and
    inserts each missing note-off into the event array one at a time, so a hostile file of a
    few megabytes (hundreds of thousands of note-ons on one key) holds the loading thread for
    minutes. This gives exactly the toolkit's result: every note-on is paired with the next
    event of its key (channel and note) when that is a note-off; when it is a note-on, a new
    note-off (velocity 0, at that note-on's time) is placed right before it; a note-on that is
    the last of its key stays unpaired.

    [any thread] May allocate; linear in the number of events.
*/
struct MidiNotePairing
{
    /** Pairs the sequence's note-ons with their note-offs, as updateMatchedPairs does. When
        note-offs must be added, the events are held anew (pointers to the old ones go stale). */
    static void updateMatchedPairs (juce::MidiMessageSequence& sequence);

    /** Reads a standard MIDI file as juce::MidiFile::readFrom does with note-offs matched, but
        pairs each track with updateMatchedPairs above. False, with the file left empty, when
        the stream holds no MIDI file. */
    static bool readMidiFile (juce::InputStream& input, juce::MidiFile& result);
};

} // namespace tovel
