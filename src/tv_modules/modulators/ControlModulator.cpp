/*
 * Turns the events of one MIDI controller, channel aftertouch or the pitch wheel into a smoothed
 * control signal. handleEvent filters an event, scales it to 0..1, sends it through the optional
 * table and inversion and moves only the target of the ramp; calculateBlock then fills the block
 * from the ramp. Setting DefaultValue takes the same path through handleEvent, so a restore has to
 * load the other attributes and the table before it.
 */
#include "tv_modules/modulators/ControlModulator.h"

#include "tools/SaturatingCasts.h"
#include "tv_modules/modulators/AttributeState.h"

namespace tovel
{

namespace
{
const juce::Identifier controllerTableDataProperty ("ControllerTableData");
} // namespace

ControlModulator::ControlModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m)
{
    addParameterName ("Inverted");
    addParameterName ("UseTable");
    addParameterName ("ControllerNumber");
    addParameterName ("SmoothTime");
    addParameterName ("DefaultValue");

    // The table's x axis runs over 0..1 but is labelled in controller steps: 0.25 gives 31.75 and
    // reads "32", 1.0 reads "127".
    table.xConverter = [] (float x) { return juce::String (juce::roundToInt (x * 127.0f)); };
    // The ramp itself holds the smoothing time; getAttribute reads it back from there, so no
    // second copy can drift from it.
    ramp.setSmoothingTime (200.0f);

    if (auto* mpe = MidiControllerAutomationHandler::findMPEData (mc))
    {
        mpe->addListener (this);
        // Copies the mode as it is now; later switches arrive through onModeChanged, which stores
        // into the same flag.
        mpeMode.store (mpe->isMpeEnabled());
    }

    // The first ruler post attaches the pooled updater and allocates; later ones come from the
    // audio thread.
    sendTableIndexChange (false, &table, 0.0f);
}

// The MPE data is looked up again instead of being kept as a pointer. Without the removal it would
// go on calling a listener that no longer exists.
ControlModulator::~ControlModulator()
{
    if (auto* mpe = MidiControllerAutomationHandler::findMPEData (getMainController()))
        mpe->removeListener (this);
}

void ControlModulator::setInternalAttribute (int index, float newValue)
{
    if (! AttributeState::isUsable (newValue))
        return;

    switch (index)
    {
        case Inverted: inverted.store (newValue != 0.0f); break;
        case UseTable: useTable.store (newValue != 0.0f); break;
        case ControllerNumber: controllerNumber.store (SaturatingCasts::toInt (newValue)); break;
        case SmoothTime: ramp.setSmoothingTime (newValue); break;
        case DefaultValue:
        {
            // The value is kept as given, while the event below carries it as a whole number
            // within 0..127: 200 reads back as 200 but moves the input like 127.
            defaultValue.store (newValue);

            // Exactly like an incoming controller, so table and inversion apply.
            handleEvent (TovelEvent (TovelEvent::Type::Controller, 1, (uint8_t) controllerNumber.load(), (uint8_t) juce::jlimit (0, 127, SaturatingCasts::toInt (newValue))));
            break;
        }
        default: break;
    }
}

float ControlModulator::getAttribute (int index) const
{
    switch (index)
    {
        case Inverted: return inverted.load() ? 1.0f : 0.0f;
        case UseTable: return useTable.load() ? 1.0f : 0.0f;
        case ControllerNumber: return (float) controllerNumber.load();
        case SmoothTime: return ramp.getSmoothingTime();
        case DefaultValue: return defaultValue.load();
        default: return 0.0f;
    }
}

juce::Range<float> ControlModulator::getAttributeRange (int index) const
{
    switch (index)
    {
        case Inverted:
        case UseTable: return { 0.0f, 1.0f };
        case ControllerNumber: return { 0.0f, 131.0f };
        case SmoothTime: return { 0.0f, 2000.0f };
        case DefaultValue: return { 0.0f, 127.0f };
        default: return Processor::getAttributeRange (index);
    }
}

void ControlModulator::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    TimeVariantModulator::prepareToPlay (sampleRate, samplesPerBlock);
    ramp.prepare (getControlRate());

    // Sets the smoothing time again once the ramp knows the new control rate, using the same path
    // as an attribute change. A sample rate of -1.0 skips this.
    if (sampleRate != -1.0)
        setInternalAttribute (SmoothTime, ramp.getSmoothingTime());
}

void ControlModulator::handleEvent (const TovelEvent& e)
{
    if (mpeMode.load() && e.getChannel() != 1)
        return;

    if (e.isNoteOff())
        return;

    // Learning comes before the matching below, so the event that picks the source also delivers
    // its first value. Clearing the flag lets later events from other sources pass without
    // changing the number.
    if (learnMode.load() && (e.isController() || e.isAftertouch() || e.isPitchWheel()))
    {
        controllerNumber.store (e.isController() ? e.getControllerNumber() : (e.isAftertouch() ? aftertouchNumber : pitchWheelNumber));
        learnMode.store (false);

        // The audio thread: the pooled road, never a posted message.
        postChange();
    }

    const int number = controllerNumber.load();
    // Controller and aftertouch values are divided by 127, the 14-bit wheel by 16383, so each full
    // range ends at 1.0: controller value 64 gives about 0.504, a centred wheel at 8192 about 0.5.
    // An event from another source returns here and leaves input and target as they were.
    float v;

    if (e.isController() && e.getControllerNumber() == number)
        v = (float) e.getControllerValue() / 127.0f;
    else if (number == aftertouchNumber && e.isAftertouch())
        v = (float) e.getValue() / 127.0f;
    else if (number == pitchWheelNumber && e.isPitchWheel())
        v = (float) e.getPitchWheelValue() / 16383.0f;
    else
        return;

    v = juce::jlimit (0.0f, 1.0f, v);
    // Stored before table and inversion, because the ruler marks the position on the table's x
    // axis and not the value read from it.
    inputValue.store (v);

    if (useTable.load())
        v = table.getInterpolatedValue ((double) v * (double) SampleLookupTable::tableSize);

    // Inverts what the table returned, not what went into it: a table result of 0.25 becomes 0.75.
    if (inverted.load())
        v = 1.0f - v;

    ramp.setTarget (v);
}

void ControlModulator::calculateBlock (int startIndex, int numValues)
{
    ramp.fillBlock (getCalculatedValues(), startIndex, numValues);

    // Read once, so the value compared, remembered and posted is the same even if another thread
    // sets DefaultValue meanwhile.
    const float input = inputValue.load();

    // Posts only when the input has moved since the last post. lastRulerPosition starts at -1,
    // outside the input's 0..1, so the first block with the table on does post.
    if (useTable.load() && input != lastRulerPosition)
    {
        lastRulerPosition = input;
        sendTableIndexChange (false, &table, input);
    }
}

juce::ValueTree ControlModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();

    AttributeState::save (*this, v, "UseTable", UseTable);
    AttributeState::save (*this, v, "Inverted", Inverted);
    AttributeState::save (*this, v, "ControllerNumber", ControllerNumber);
    AttributeState::save (*this, v, "SmoothTime", SmoothTime);
    AttributeState::save (*this, v, "DefaultValue", DefaultValue);

    if (useTable.load())
        v.setProperty (controllerTableDataProperty, table.exportData(), nullptr);

    return v;
}

void ControlModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);

    // UseTable has to be loaded before the table test below, and ControllerNumber before
    // DefaultValue, whose event is built with that number.
    AttributeState::load (*this, v, "UseTable", UseTable);
    AttributeState::load (*this, v, "Inverted", Inverted);
    AttributeState::load (*this, v, "ControllerNumber", ControllerNumber);
    AttributeState::load (*this, v, "SmoothTime", SmoothTime);

    if (useTable.load())
        table.restoreData (v.getProperty (controllerTableDataProperty).toString());

    // Last: it sets the target through the table and the inversion restored above.
    AttributeState::load (*this, v, "DefaultValue", DefaultValue);
}

} // namespace tovel
