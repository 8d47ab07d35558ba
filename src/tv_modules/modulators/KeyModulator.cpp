/*
 * Turns a note number into a voice start value, through a table with one entry per key or a drawn
 * curve, as the mode selects. Note events also update the matching display, and both paths limit
 * the note in the same way before use. The mode is an atomic that may change from another thread,
 * so the event and start-value code loads it once per call and works with that copy.
 */
#include "KeyModulator.h"

#include "tools/SaturatingCasts.h"
#include "tv_modules/modulators/AttributeState.h"

#include <cmath>

namespace tovel
{

namespace
{
const juce::Identifier modeProperty ("Mode");
const juce::Identifier midiTableDataProperty ("MidiTableData");
const juce::Identifier keyTableDataProperty ("KeyTableData");

/** Note names count middle C (60) as octave 3. */
constexpr int middleCOctave = 3;

int noteOf (const TovelEvent& e) noexcept
{
    // The event's number byte can hold up to 255; the tables cover the MIDI notes.
    return juce::jlimit (0, 127, e.getNoteNumber());
}
} // namespace

KeyModulator::KeyModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      ChildlessVoiceStartModulator (mc, id, voices, m)
{
    addParameterName ("KeyMode");
    addParameterName ("NumberMode");

    {
        // The table's lock is held while its raw entries are written; 1.0 for each key makes the
        // default mode neutral.
        const juce::ScopedLock sl (keyTable.getLock());
        std::fill_n (keyTable.getWritePointer(), DiscreteTable::tableSize, 1.0f);
    }

    // x runs over 0..1: 0.4724 * 127 rounds to 60, which reads as C3.
    noteTable.xConverter = [] (float x) { return juce::MidiMessage::getMidiNoteName (juce::roundToInt (x * 127.0f), true, true, middleCOctave); };

    // The first ruler and display posts allocate their weak references; later ones come from
    // the audio thread.
    juce::WeakReference<PooledUIUpdater::Broadcaster> warmUp (this);
    sendTableIndexChange (false, &noteTable, 0.0f);
}

KeyModulator::~KeyModulator() = default;

Table* KeyModulator::getTable (int index) const
{
    switch (index)
    {
        case KeyTable: return &keyTable;
        case NoteTable: return &noteTable;
        // Index 2 follows the mode at the time of the call; a mode without a table gives null, so
        // callers must check.
        case CurrentTable: return mode == 0 ? static_cast<Table*> (&keyTable) : mode == 1 ? static_cast<Table*> (&noteTable)
                                                                                          : nullptr;
        default: return nullptr;
    }
}

void KeyModulator::setInternalAttribute (int index, float newValue)
{
    if (index == KeyMode && AttributeState::isUsable (newValue))
        mode = SaturatingCasts::toInt ((double) newValue);
}

float KeyModulator::getAttribute (int index) const
{
    return index == KeyMode ? (float) mode.load() : -1.0f;
}

juce::Range<float> KeyModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        case KeyMode: return { 0.0f, 1.0f };
        case NumberMode: return { -1.0f, 1.0f }; // has no effect
        default: return Processor::getAttributeRange (index);
    }
}

float KeyModulator::calculateVoiceStartValue (const TovelEvent& noteOn)
{
    const int note = noteOf (noteOn);

    switch (mode.load())
    {
        case 0:
        {
            // Key values come from a restored text as raw floats.
            const float v = keyTable.getValue (note);
            // A NaN or infinity in the table would otherwise reach the voice's modulation value,
            // so it becomes 0.
            return std::isfinite (v) ? v : 0.0f;
        }
        case 1: return noteTable.getValue (note);
        default: return 1.0f;
    }
}

void KeyModulator::handleEvent (const TovelEvent& e)
{
    // The base sees each event, including those that are not notes, before the early return.
    VoiceStartModulator::handleEvent (e);

    if (! e.isNoteOnOrOff())
        return;

    const int note = noteOf (e);
    const int m = mode.load();

    // Note 64 puts the ruler at 64 / 127, about 0.504; a note-off leaves it where it was.
    if (m == 1 && e.isNoteOn())
        sendTableIndexChange (false, &noteTable, (float) note / 127.0f);
    else if (m == 0)
        setInputValue (e.isNoteOn() ? (float) note : -(float) note, juce::sendNotification);
}

juce::ValueTree KeyModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();

    AttributeState::save (*this, v, modeProperty, KeyMode);
    v.setProperty (midiTableDataProperty, noteTable.exportData(), nullptr);
    v.setProperty (keyTableDataProperty, keyTable.exportData(), nullptr);

    return v;
}

void KeyModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);

    AttributeState::load (*this, v, modeProperty, KeyMode);

    if (v.hasProperty (midiTableDataProperty))
        noteTable.restoreData (v.getProperty (midiTableDataProperty).toString());

    if (v.hasProperty (keyTableDataProperty))
        keyTable.restoreData (v.getProperty (keyTableDataProperty).toString());
}

} // namespace tovel
