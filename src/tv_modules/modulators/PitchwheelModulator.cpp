/*
 * Turns pitch wheel events into a smoothed modulation signal. handleEvent scales the wheel to
 * 0..1, sends it through the table and the inversion if they are on, and leaves the result as the
 * ramp's target; calculateBlock then moves the output towards it. The raw wheel position is kept
 * separately in an atomic, so the block can show it on the table. While MPE is on, only channel 1
 * is followed.
 */
#include "tv_modules/modulators/PitchwheelModulator.h"

#include "tv_modules/modulators/AttributeState.h"

namespace tovel
{

namespace
{
const juce::Identifier pitchwheelTableDataProperty ("PitchwheelTableData");
} // namespace

PitchwheelModulator::PitchwheelModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m)
{
    addParameterName ("Inverted");
    addParameterName ("UseTable");
    addParameterName ("SmoothTime");

    // Labels the x axis as a signed bend: 0 reads "-8192", 0.5 reads "0" and 1 reads "8192".
    table.xConverter = [] (float x) { return juce::String (juce::roundToInt (x * 16384.0f - 8192.0f)); };
    ramp.setSmoothingTime (200.0f);

    // The MPE data can be null, in which case the mode keeps its initial value. Otherwise the
    // current mode is read once here as the starting point.
    if (auto* mpe = MidiControllerAutomationHandler::findMPEData (mc))
    {
        mpe->addListener (this);
        mpeMode.store (mpe->isMpeEnabled());
    }

    // 0.5 is the wheel's centre, so the display starts at rest.
    sendTableIndexChange (false, &table, 0.5f);
}

PitchwheelModulator::~PitchwheelModulator()
{
    // Looks the MPE data up again instead of keeping a pointer, and unregisters so that its
    // listener list does not keep a pointer to a deleted object.
    if (auto* mpe = MidiControllerAutomationHandler::findMPEData (getMainController()))
        mpe->removeListener (this);
}

void PitchwheelModulator::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case Inverted: inverted.store (newValue != 0.0f); break;
        case UseTable: useTable.store (newValue != 0.0f); break;
        case SmoothTime: ramp.setSmoothingTime (newValue); break;
        default: break;
    }
}

float PitchwheelModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted.load() ? 1.0f : 0.0f;
        case UseTable: return useTable.load() ? 1.0f : 0.0f;
        case SmoothTime: return ramp.getSmoothingTime();
        default: return -1.0f;
    }
}

juce::Range<float> PitchwheelModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        case Inverted:
        case UseTable: return { 0.0f, 1.0f };
        case SmoothTime: return { 0.0f, 2000.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void PitchwheelModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);
    ramp.prepare (getControlRate());

    // The time itself does not change; it is applied again after the ramp has been given its
    // control rate.
    if (sampleRate != -1.0)
        setInternalAttribute (SmoothTime, ramp.getSmoothingTime());
}

void PitchwheelModulator::handleEvent (const TovelEvent& e)
{
    if (! e.isPitchWheel() || (mpeMode.load() && e.getChannel() != 1))
        return;

    // Events made inside the engine (scripts) may carry bytes above 127.
    const float v = juce::jlimit (0.0f, 1.0f, (float) e.getPitchWheelValue() / 16383.0f);
    inputValue.store (v);

    // A centred wheel of 8192 gives v of about 0.50003, so the table path reads entry 63 (63.504
    // cut to an integer) and the direct path passes v on.
    float t = useTable.load() ? table.getValue (juce::jlimit (0, MidiTable::tableSize - 1, (int) (v * 127.0f))) : v;

    // Inversion comes after the table, so it flips the curve's output and not the position looked
    // up: an entry of 0.25 becomes 0.75.
    if (inverted.load())
        t = 1.0f - t;

    ramp.setTarget (t);
}

void PitchwheelModulator::calculateBlock (int startIndex, int numValues)
{
    ramp.fillBlock (getCalculatedValues(), startIndex, numValues);

    // Sent once per block with the latest wheel position, however many events arrived since the
    // last one. It is the position before table and inversion, as the display marks the table's
    // input.
    if (useTable.load())
        sendTableIndexChange (false, &table, inputValue.load());
}

juce::ValueTree PitchwheelModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    AttributeState::save (*this, v, "UseTable", UseTable);
    AttributeState::save (*this, v, "Inverted", Inverted);
    AttributeState::save (*this, v, "SmoothTime", SmoothTime);

    // The curve is written only while the table is in use; saving with the table off leaves it out
    // of the tree.
    if (useTable.load())
        v.setProperty (pitchwheelTableDataProperty, table.exportData(), nullptr);

    return v;
}

void PitchwheelModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // Comes before the table check below, which relies on the restored flag.
    AttributeState::load (*this, v, "UseTable", UseTable);
    AttributeState::load (*this, v, "Inverted", Inverted);
    AttributeState::load (*this, v, "SmoothTime", SmoothTime);

    if (useTable.load())
        table.restoreData (v.getProperty (pitchwheelTableDataProperty).toString());
}

} // namespace tovel
