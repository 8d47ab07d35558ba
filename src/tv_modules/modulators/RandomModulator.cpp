/*
 * Draws one value per started voice, either straight from the generator or as a random entry of
 * the table. calculateVoiceStartValue() reads the useTable flag at each voice start, so a switch
 * takes effect with the next draw. The same flag decides whether the table's curve goes into the
 * exported tree.
 */
#include "RandomModulator.h"

#include "tv_modules/modulators/AttributeState.h"

namespace tovel
{

namespace
{
const juce::Identifier randomTableDataProperty ("RandomTableData");

/** The table draw picks one of this many entries (0..126). */
constexpr int numTableChoices = 127;
} // namespace

RandomModulator::RandomModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      ChildlessVoiceStartModulator (mc, id, voices, m),
      random (juce::Time::currentTimeMillis())
{
    addParameterName ("UseTable");

    // The first ruler post allocates its weak reference; later ones come from the audio thread.
    sendTableIndexChange (false, &table, 0.0f);
}

RandomModulator::~RandomModulator() = default;

void RandomModulator::setInternalAttribute (int index, float newValue)
{
    if (index == UseTable && AttributeState::isUsable (newValue))
        useTable = newValue != 0.0f;
}

float RandomModulator::getAttribute (int index) const
{
    if (index == UseTable)
        return useTable ? 1.0f : 0.0f;

    return -1.0f;
}

juce::Range<float> RandomModulator::getAttributeRange (int index) const
{
    return index == UseTable ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}

float RandomModulator::calculateVoiceStartValue (const TovelEvent&)
{
    if (! useTable)
        return random.nextFloat();

    const int k = random.nextInt (numTableChoices);
    // The ruler position is the entry over 127, so the highest draw, 126, shows at about 0.992 and
    // 1.0 is not reached.
    sendTableIndexChange (false, &table, (float) k / 127.0f);
    return table.getValue (k);
}

juce::ValueTree RandomModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();

    AttributeState::save (*this, v, "UseTable", UseTable);

    if (useTable)
        v.setProperty (randomTableDataProperty, table.exportData(), nullptr);

    return v;
}

void RandomModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);

    AttributeState::load (*this, v, "UseTable", UseTable);

    // A tree saved with the flag off has no curve in it; the table is then left as it is.
    if (v.hasProperty (randomTableDataProperty))
        table.restoreData (v.getProperty (randomTableDataProperty).toString());
}

} // namespace tovel
