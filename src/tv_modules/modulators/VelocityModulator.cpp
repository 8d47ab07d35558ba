/*
 * Turns the velocity of a note-on into the start value of a voice. The velocity is scaled to 0..1,
 * then optionally inverted, looked up in the table and bent to a decibel curve, in that order. The
 * three flags are atomics that setInternalAttribute writes and each note-on reads, so a change
 * shows from the next voice on. Saving and restoring use the same attributes, and the table's text
 * is stored only while the table is in use.
 */
#include "VelocityModulator.h"

#include "tv_modules/modulators/AttributeState.h"

#include <cmath>

namespace tovel
{

namespace
{
const juce::Identifier velocityTableDataProperty ("VelocityTableData");

/** The decibel mode spans this many dB below full scale; the bottom is silence. */
constexpr float decibelRange = 100.0f;
} // namespace

VelocityModulator::VelocityModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      ChildlessVoiceStartModulator (mc, id, voices, m)
{
    // The names are added in the order of the Parameters enum, so that each name keeps the index
    // the switches below use.
    addParameterName ("Inverted");
    addParameterName ("UseTable");
    addParameterName ("DecibelMode");

    table.xConverter = [] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); };

    // The first ruler post attaches the pooled updater and allocates its weak reference; the
    // later ones come from the audio thread.
    sendTableIndexChange (false, &table, 0.0f);
}

VelocityModulator::~VelocityModulator() = default;

void VelocityModulator::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case Inverted: inverted = newValue == 1.0f; break;
        case UseTable: useTable = newValue == 1.0f; break;
        case DecibelMode: decibelMode = newValue >= 0.5f; break;
        default: break;
    }
}

float VelocityModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted ? 1.0f : 0.0f;
        case UseTable: return useTable ? 1.0f : 0.0f;
        case DecibelMode: return decibelMode ? 1.0f : 0.0f;
        default: return 0.0f;
    }
}

juce::Range<float> VelocityModulator::getAttributeRange (int index) const
{
    return juce::isPositiveAndBelow (index, (int) numParameters) ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}

float VelocityModulator::calculateVoiceStartValue (const TovelEvent& noteOn)
{
    // The event's value byte can hold up to 255; a note-on's velocity is 0..127.
    const float a = (float) juce::jlimit (0, 127, noteOn.getVelocity()) / 127.0f;
    float v = inverted ? 1.0f - a : a;

    if (useTable)
    {
        // The cell comes from the value after the inversion: inverted, velocity 127 reads cell 0.
        // The ruler is sent a, the velocity before it.
        v = table.getValue (juce::jlimit (0, MidiTable::tableSize - 1, (int) (v * 127.0f)));
        sendTableIndexChange (false, &table, a);
    }

    if (decibelMode)
    {
        // A value of 1 gives 0 dB and a gain of 1, and 0.5 gives -50 dB, about 0.0032. At 0 the
        // power would still leave 0.00001, so the bottom is set to exactly 0.
        const float d = decibelRange * v - decibelRange;
        return d > -decibelRange ? std::pow (10.0f, 0.05f * d) : 0.0f;
    }

    return v;
}

juce::ValueTree VelocityModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();

    AttributeState::save (*this, v, "UseTable", UseTable);
    AttributeState::save (*this, v, "Inverted", Inverted);
    AttributeState::save (*this, v, "DecibelMode", DecibelMode);

    if (useTable)
        v.setProperty (velocityTableDataProperty, table.exportData(), nullptr);

    return v;
}

void VelocityModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);

    AttributeState::load (*this, v, "UseTable", UseTable);
    AttributeState::load (*this, v, "Inverted", Inverted);
    AttributeState::load (*this, v, "DecibelMode", DecibelMode);

    if (v.hasProperty (velocityTableDataProperty))
        table.restoreData (v.getProperty (velocityTableDataProperty).toString());
}

} // namespace tovel
