/*
 * Holds tracks of MIDI messages in ticks and converts them to and from sample-based events, MIDI
 * files, note rectangles and stored states. A file import goes through loadFrom, which rescales
 * the ticks, pairs the notes and swaps in the new tracks; a restore decodes its data, calls
 * loadFrom and then puts the stored signature on top. One lock covers the signature and the fixed
 * length, another the tracks. Methods that need the length fetch it before they lock the tracks,
 * because getLength takes both locks itself, one after the other.
 */
#include "TovelMidiSequence.h"

#include "resources/DictionaryProviders.h"
#include "tools/MidiNotePairing.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"

#include <cmath>

namespace tovel
{

namespace
{
// Export and restore share these names, so changing one makes states stored earlier fall back to
// the defaults for that value.
const juce::Identifier numBarsId ("NumBars"), nominatorId ("Nominator"), denominatorId ("Denominator"), loopStartId ("LoopStart"), loopEndId ("LoopEnd");

// Decides what loadFrom leaves out of a track. Tempo, meter and track-end events go; channel
// messages such as notes and controllers stay.
bool isMetaOrSysex (const juce::MidiMessage& m) noexcept
{
    return m.isMetaEvent() || m.isSysEx();
}
} // namespace

//==============================================================================
juce::ValueTree TovelMidiSequence::TimeSignature::exportAsValueTree() const
{
    juce::ValueTree v ("TimeSignature");
    v.setProperty (numBarsId, numBars, nullptr);
    v.setProperty (nominatorId, nominator, nullptr);
    v.setProperty (denominatorId, denominator, nullptr);
    v.setProperty (loopStartId, loopStart, nullptr);
    v.setProperty (loopEndId, loopEnd, nullptr);
    return v;
}

void TovelMidiSequence::TimeSignature::restoreFromValueTree (const juce::ValueTree& v)
{
    numBars = v.getProperty (numBarsId, 0.0);
    nominator = v.getProperty (nominatorId, 4.0);
    denominator = v.getProperty (denominatorId, 4.0);
    loopStart = v.getProperty (loopStartId, 0.0);

    if (loopStart > loopEnd)
        loopEnd = loopStart;

    loopEnd = v.getProperty (loopEndId, 1.0);

    if (loopEnd < loopStart)
        loopStart = loopEnd;

    // A stored state is outside input: its numbers end up as divisors.
    *this = sanitised();
}

// Not-a-number values fail every comparison here, so they count as unusable without a test of
// their own.
bool TovelMidiSequence::TimeSignature::hasUsableMeter() const noexcept
{
    // Past these the save's meta event is wrong or never made: the toolkit doubles an int until
    // it reaches the denominator.
    return nominator >= 1.0 && nominator <= maxNominator && denominator >= 1.0 && denominator <= (double) (1 << maxDenominatorPower);
}

// Works on a copy, and the order matters: the meter is repaired first because the cap on the bars
// divides by the nominator, and loopStart is settled before loopEnd because it is the lower bound
// of loopEnd.
TovelMidiSequence::TimeSignature TovelMidiSequence::TimeSignature::sanitised() const noexcept
{
    auto s = *this;

    if (! s.hasUsableMeter())
    {
        s.nominator = 4.0;
        s.denominator = 4.0;
    }

    if (! std::isfinite (s.numBars) || s.numBars < 0.0)
        s.numBars = 0.0;

    // Ticks to quarters to bars: 2^30 / 960 is about 1118481 quarters, so 4/4 is cut at about
    // 279620 bars and 3/4 at about 372827.
    s.numBars = juce::jmin (s.numBars, maxLengthInTicks / ticksPerQuarter * s.denominator * 0.25 / s.nominator);

    // A range in the wrong order keeps its start: 0.8 to 0.3 becomes 0.8 to 0.8, an empty loop.
    s.loopStart = std::isfinite (s.loopStart) ? juce::jlimit (0.0, 1.0, s.loopStart) : 0.0;
    s.loopEnd = std::isfinite (s.loopEnd) ? juce::jlimit (s.loopStart, 1.0, s.loopEnd) : 1.0;
    return s;
}

//==============================================================================
int TovelMidiSequence::toTimestamp (double samples) noexcept
{
    // Not a number also gives 0, as it is not above 0.0. The limit is applied while the value is
    // still a double, because casting one that is out of range to int is undefined. Fractions are
    // cut: 10.9 becomes 10.
    return samples > 0.0 ? (int) juce::jmin (samples, (double) TovelEvent::maxTimeStamp) : 0;
}

TovelMidiSequence::TovelMidiSequence() = default;
TovelMidiSequence::~TovelMidiSequence() = default;

// Looks at the last event alone, so the track has to be sorted by time.
double TovelMidiSequence::getLastTimestamp (const juce::MidiMessageSequence& track)
{
    return track.getNumEvents() > 0 ? track.getEventPointer (track.getNumEvents() - 1)->message.getTimeStamp() : 0.0;
}

TovelMidiSequence::TimeSignature TovelMidiSequence::getTimeSignature() const
{
    const SpinReadWriteLock::ScopedReadLock sl (signatureLock);
    return signature;
}

// Both values change under one lock, so a reader cannot pair a new meter with the length of an old
// one.
void TovelMidiSequence::setSignature (const TimeSignature& s, double lengthInQuarters)
{
    const SpinReadWriteLock::ScopedWriteLock sl (signatureLock);
    signature = s;
    artificialLengthInQuarters = lengthInQuarters;
}

std::pair<TovelMidiSequence::TimeSignature, double> TovelMidiSequence::readSignature() const
{
    const SpinReadWriteLock::ScopedReadLock sl (signatureLock);
    return { signature, artificialLengthInQuarters };
}

double TovelMidiSequence::getLengthInQuarters() const
{
    // Works on a copy: the signature's lock is free again before the tracks' lock is taken below.
    const auto [s, artificial] = readSignature();

    // -1.0 marks "no fixed length". It is stored as is and not computed, so the exact comparison
    // holds.
    if (artificial != -1.0)
        return artificial;

    // Bars to quarters: 4 bars of 3/4 are 4 / 4 * 4 * 3 = 12 quarters, which getLength gives as
    // 11520 ticks.
    if (s.numBars != 0.0)
        return s.numBars / s.denominator * 4.0 * s.nominator;

    const SpinReadWriteLock::ScopedReadLock sl (lock);

    if (tracks.isEmpty())
        return 0.0;

    return getLastTimestamp (*tracks.getUnchecked (0)) / ticksPerQuarter;
}

double TovelMidiSequence::getLength() const
{
    const auto [s, artificial] = readSignature();

    if (artificial != -1.0)
        return artificial * ticksPerQuarter;

    if (s.numBars != 0.0)
        return s.numBars / s.denominator * 4.0 * s.nominator * ticksPerQuarter;

    const SpinReadWriteLock::ScopedReadLock sl (lock);
    double len = 0.0;

    for (const auto* t : tracks)
        len = juce::jmax (len, getLastTimestamp (*t));

    return len;
}

void TovelMidiSequence::setLengthFromTimeSignature (TimeSignature s)
{
    auto newSignature = s.sanitised();

    // No bars fix no length: a new or recorded sequence keeps the length of its events (a
    // length of 0 would silence it).
    if (newSignature.numBars == 0.0)
    {
        // The -1.0 also drops a length that was fixed earlier.
        setSignature (newSignature, -1.0);
        return;
    }

    const double lengthInQuarters = newSignature.numBars / newSignature.denominator * 4.0 * newSignature.nominator;
    newSignature.numBars = lengthInQuarters * newSignature.denominator * 0.25 / newSignature.nominator;
    setSignature (newSignature, lengthInQuarters);
}

// The array keeps ownership. A load deletes or swaps out tracks under the write lock, so the
// pointer is good only while the caller holds the lock.
juce::MidiMessageSequence* TovelMidiSequence::getTrack (int index) const
{
    if (index == -1)
        index = currentTrackIndex.load();

    return tracks[index];
}

void TovelMidiSequence::setCurrentTrackIndex (int index)
{
    // A read lock is enough: the track list is not changed, and the index and the cursor are
    // atomics.
    const SpinReadWriteLock::ScopedReadLock sl (lock);

    if (index < 0 || index >= tracks.size() || index == currentTrackIndex.load())
        return;
    // Stays -1 when nothing was played or the cursor lies outside the old track; the cursor is
    // then left as it is.
    double timestamp = -1.0;

    // Must come before currentTrackIndex changes, since getTrack() without an index returns the
    // current track.
    if (const int last = lastPlayedIndex.load(); last != -1)
        if (auto* old = getTrack(); old != nullptr && juce::isPositiveAndBelow (last, old->getNumEvents()))
            timestamp = old->getEventPointer (last)->message.getTimeStamp();

    currentTrackIndex = index;

    // Lands on the first event at or after the old time. Past the last event this is the number of
    // events, which the range test above turns down at the next switch.
    if (timestamp >= 0.0)
        lastPlayedIndex = tracks.getUnchecked (index)->getNextIndexAtTime (timestamp);
}

void TovelMidiSequence::createEmptyTrack()
{
    // Built before the lock is taken, so that readers do not wait for this allocation.
    auto track = std::make_unique<juce::MidiMessageSequence>();
    const SpinReadWriteLock::ScopedWriteLock sl (lock);
    tracks.add (track.release());
    currentTrackIndex = tracks.size() - 1;
    lastPlayedIndex = -1;
}

juce::Array<TovelEvent> TovelMidiSequence::getEventList (double sampleRate, double bpm) const
{
    juce::Array<TovelEvent> list;
    const double spq = (double) getSamplesPerQuarterBeat (bpm, sampleRate);
    // One tick before the end, so that no event falls on the end itself. Read here because
    // getLength takes the tracks' lock.
    const double lastTick = getLength() - 1.0;

    const SpinReadWriteLock::ScopedReadLock sl (lock);

    if (auto* track = getTrack())
    {
        list.ensureStorageAllocated (track->getNumEvents());
        // Both events of a note share this id, and loadFromEventList finds the note-off through
        // it. It wraps to 0 after 65535 notes.
        uint16_t n = 0;

        for (const auto* holder : *track)
        {
            if (! holder->message.isNoteOn() || holder->noteOffObject == nullptr)
                continue;

            TovelEvent on (holder->message), off (holder->noteOffObject->message);
            on.setEventId (n);
            off.setEventId (n);
            ++n;

            const double onTicks = juce::jmin (lastTick, holder->message.getTimeStamp());
            const double offTicks = juce::jmin (lastTick, holder->noteOffObject->message.getTimeStamp());

            // Drops notes of no length, including those that start at or after the last tick: both
            // their ends are cut to the same value. Their id is already used up, so ids may have
            // gaps.
            if (onTicks == offTicks)
                continue;

            on.setTimeStamp (toTimestamp (onTicks * spq / ticksPerQuarter));
            off.setTimeStamp (toTimestamp (offTicks * spq / ticksPerQuarter));
            list.add (on);
            list.add (off);
        }
    }

    struct TimestampOrder
    {
        static int compareElements (const TovelEvent& a, const TovelEvent& b) noexcept
        {
            return a.getTimeStamp() < b.getTimeStamp() ? -1 : (a.getTimeStamp() > b.getTimeStamp() ? 1 : 0);
        }
    } order;

    // Stable: a note-off stays before the next note-on of its key at the same time, so that
    // loading the list back pairs each note with its own note-off.
    list.sort (order, true);
    return list;
}

void TovelMidiSequence::loadFromEventList (const juce::Array<TovelEvent>& events, double bpm, double sampleRate)
{
    const double spq = (double) getSamplesPerQuarterBeat (bpm, sampleRate);
    // Taken before the new track replaces the old one, and before the write lock, since getLength
    // takes a read lock on the same tracks.
    const double len = getLength();

    auto copy = events;
    auto newTrack = std::make_unique<juce::MidiMessageSequence>();

    for (int i = 0; i < copy.size(); ++i)
    {
        auto& e = copy.getReference (i);

        if (e.isEmpty())
            continue;

        // The reverse of getEventList: with 22050 samples per quarter, 11025 samples become 480
        // ticks.
        double ticks = spq > 0.0 ? (double) e.getTimeStamp() / spq * ticksPerQuarter : 0.0;

        // Later events are pulled back to the end. A length of 0 means there is none yet; limiting
        // to it would put every event at tick 0.
        if (len != 0.0)
            ticks = juce::jmin (len, ticks);

        // A transposed note-on passes its transpose to the first note-off with its id, so that
        // both get the same key and can be paired below.
        if (e.isNoteOn() && e.getTransposeAmount() != 0)
        {
            for (auto& other : copy)
            {
                if (other.isNoteOff() && other.getEventId() == e.getEventId())
                {
                    other.setTransposeAmount (e.getTransposeAmount());
                    break;
                }
            }
        }

        auto m = e.toMidiMessage();
        m.setTimeStamp (ticks);
        newTrack->addEvent (m);
    }

    // The events may come in any order, while pairing and the length rely on sorted times.
    newTrack->sort();
    MidiNotePairing::updateMatchedPairs (*newTrack);

    // The track is complete by now, so the lock covers just the exchange. Replacing deletes the
    // old track, which the write lock keeps from happening under a reader.
    const SpinReadWriteLock::ScopedWriteLock sl (lock);

    if (const int current = currentTrackIndex.load(); current < tracks.size())
        tracks.set (current, newTrack.release(), true);
    else
        tracks.add (newTrack.release());
}

juce::StringArray TovelMidiSequence::loadFrom (const juce::MidiFile& file)
{
    juce::StringArray notes;
    // The meter when the file names none: 4 over 2^2. With several time signatures, in any track,
    // the last one read wins.
    int nominator = 4, denominatorPower = 2;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        for (const auto* holder : *file.getTrack (t))
        {
            const auto& m = holder->message;

            // The bytes themselves: the toolkit shifts by the power unchecked.
            if (m.isTimeSignatureMetaEvent() && m.getMetaEventLength() >= 2)
            {
                nominator = m.getMetaEventData()[0];
                denominatorPower = m.getMetaEventData()[1];
            }
        }
    }

    // Starts from the present signature, so the loop range survives the import.
    auto newSignature = getTimeSignature();

    // The power is a byte, so up to 255; the limit of 7 keeps the shift below within an int. 6 and
    // 3 give 6/8.
    if (nominator > 0 && denominatorPower <= maxDenominatorPower)
    {
        newSignature.nominator = (double) nominator;
        newSignature.denominator = (double) (1 << denominatorPower);
    }
    else
    {
        notes.add ("The time signature " + juce::String (nominator) + "/2^" + juce::String (denominatorPower) + " names no meter: it is read as 4/4");
        newSignature.nominator = 4.0;
        newSignature.denominator = 4.0;
    }

    const short timeFormat = file.getTimeFormat();
    // A file with 480 ticks per quarter gives a factor of 2, so tick 240 becomes 480. Zero or
    // negative (SMPTE) formats leave the times unscaled.
    const double factor = timeFormat > 0 ? ticksPerQuarter / (double) timeFormat : 1.0;

    juce::OwnedArray<juce::MidiMessageSequence> newTracks;
    double lastTimestamp = 0.0;

    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        // One pass over the file's events: deleting the meta events one at a time would move the
        // rest of the array each time. Each kept event is added at its place (so the order
        // stays as it is) and gets its time once all are in.
        auto track = std::make_unique<juce::MidiMessageSequence>();
        juce::Array<double> times;

        for (const auto* holder : *file.getTrack (t))
        {
            if (isMetaOrSysex (holder->message))
                continue;

            times.add (holder->message.getTimeStamp() * factor);
            // Until all are in, events carry 1, 2, 3 and so on as their time. addEvent sorts by
            // time, so each goes to the end and index i here matches times[i].
            track->addEvent (holder->message.withTimeStamp ((double) times.size()));
        }

        // Tracks with nothing but meta or SysEx events are left out, so track numbers here can be
        // lower than in the file.
        if (track->getNumEvents() == 0)
            continue;

        for (int i = 0; i < times.size(); ++i)
            track->getEventPointer (i)->message.setTimeStamp (times.getUnchecked (i));

        MidiNotePairing::updateMatchedPairs (*track);
        lastTimestamp = juce::jmax (lastTimestamp, getLastTimestamp (*track));
        newTracks.add (track.release());
    }

    // Last event to bars: 7680 ticks in 4/4 are 8 quarters, so 2 bars. The count may be a
    // fraction, and it is 0 without any tracks.
    newSignature.numBars = lastTimestamp / ticksPerQuarter * newSignature.denominator * 0.25 / newSignature.nominator;

    {
        const SpinReadWriteLock::ScopedWriteLock sl (lock);
        // The old tracks end up in newTracks and are deleted when the function returns, after the
        // lock is released.
        tracks.swapWith (newTracks);
    }

    // Keeps the fixed length as it was, so if one is set it still decides over the new bar count.
    // This runs after the tracks' lock is released, as the two locks are never nested.
    setSignature (newSignature, readSignature().second);
    return notes;
}

juce::RectangleList<float> TovelMidiSequence::getNoteRectangles (juce::Rectangle<float> targetBounds) const
{
    juce::RectangleList<float> list;
    const double len = getLength();

    if (len == 0.0)
        return list;

    {
        const SpinReadWriteLock::ScopedReadLock sl (lock);

        if (auto* track = getTrack())
        {
            for (const auto* holder : *track)
            {
                if (! holder->message.isNoteOn() || holder->noteOffObject == nullptr)
                    continue;

                const double x = holder->message.getTimeStamp() / len;

                // Events are sorted by time, so all later notes also start past the end.
                if (x >= 1.0)
                    break;

                // With a length of 3840, a note on key 60 from 960 to 1920 gets x 0.25, w 0.25 and
                // y 67 / 128: high keys lie at the top.
                const double w = holder->noteOffObject->message.getTimeStamp() / len - x;
                const double y = (127 - holder->message.getNoteNumber()) / 128.0;
                list.addWithoutMerging ({ (float) x, (float) y, (float) w, 1.0f / 128.0f });
            }
        }
    }

    if (! targetBounds.isEmpty())
        list.transformAll (juce::AffineTransform::scale (targetBounds.getWidth(), targetBounds.getHeight()));

    return list;
}

//==============================================================================
juce::ValueTree TovelMidiSequence::exportAsValueTree() const
{
    juce::ValueTree v ("MidiFile");
    v.setProperty ("ID", id, nullptr);
    v.addChild (getTimeSignature().exportAsValueTree(), -1, nullptr);

    // No tick format is set, so the file carries JUCE's default, a negative SMPTE one. loadFrom
    // then uses a factor of 1 and the ticks come back unchanged.
    juce::MidiFile file;

    {
        const SpinReadWriteLock::ScopedReadLock sl (lock);

        for (const auto* t : tracks)
            file.addTrack (*t);
    }

    juce::MemoryOutputStream out (256);
    file.writeTo (out);

    try
    {
        PlainCompressor compressor;
        v.setProperty ("Data", compressor.compressInternal (out.getMemoryBlock()).toBase64Encoding(), nullptr);
    }
    catch (const juce::String&)
    {
        // A state without data restores an empty sequence.
    }

    return v;
}

void TovelMidiSequence::restoreFromValueTree (const juce::ValueTree& v)
{
    const juce::String newId = v.getProperty ("ID", "");

    if (newId.isNotEmpty())
        id = newId;

    juce::MemoryBlock block;

    // Text that does not decode ends the restore here: the id is already taken over, but tracks
    // and signature stay as they were.
    if (! block.fromBase64Encoding (v.getProperty ("Data", "").toString()))
        return;

    juce::MidiFile file;

    try
    {
        PlainCompressor compressor;
        // Has to be set before decompressing, so that a small block cannot expand without limit.
        compressor.setMaximumContentSize (maximumDataSize);
        const auto expanded = compressor.decompressInternal (block);
        // Reads from expanded without copying it, so that block has to live as long as the stream.
        juce::MemoryInputStream in (expanded, false);

        // Unpaired: loadFrom pairs the tracks it keeps.
        file.readFrom (in, false);
    }
    catch (const juce::String&)
    {
        // Undecodable data: the sequence keeps no tracks.
        file.clear();
    }
    catch (const std::bad_alloc&)
    {
        file.clear();
    }

    loadFrom (file);

    // Applied after loadFrom, which writes a meter and bar count of its own from the file; the
    // other way round the stored ones would be lost.
    const auto sig = v.getChildWithName ("TimeSignature");

    if (sig.isValid())
    {
        TimeSignature s;
        s.restoreFromValueTree (sig);
        setLengthFromTimeSignature (s);
    }
}

} // namespace tovel
