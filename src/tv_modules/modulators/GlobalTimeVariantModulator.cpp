/*
 * Copies a block of control values from the connected global container into its own buffer,
 * applying the optional table and then the optional inversion.
 */
#include "GlobalTimeVariantModulator.h"

#include "tv_modules/synths/GlobalModulatorContainer.h"

namespace tovel
{

GlobalTimeVariantModulator::GlobalTimeVariantModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
    : Modulation (m),
      TimeVariantModulator (mc, id, m),
      GlobalModulator (static_cast<Processor&> (*this))
{
    addParameterName ("UseTable");
    addParameterName ("Inverted");
}

GlobalTimeVariantModulator::~GlobalTimeVariantModulator() = default;

const juce::Identifier GlobalTimeVariantModulator::getTypeId() const
{
    static const juce::Identifier typeId ("GlobalTimeVariantModulator");
    return typeId;
}

void GlobalTimeVariantModulator::calculateBlock (int startIndex, int numValues)
{
    float* out = getCalculatedValues();

    if (out == nullptr || numValues <= 0)
        return;

    // From here on out[0] is the value at startIndex, so the loops count from 0.
    out += startIndex;

    const float* values = nullptr;

    if (auto* c = getConnectedContainer())
        values = c->getModulationValuesForModulator (getOriginalModulator(), startIndex, numValues);

    // No container or no data for the source gives a neutral block of 1.0, and the return keeps it
    // from being inverted to 0.0.
    if (values == nullptr)
    {
        juce::FloatVectorOperations::fill (out, 1.0f, numValues);
        setInputValue (1.0f, juce::dontSendNotification);
        return;
    }

    if (isTableUsed())
    {
        for (int i = 0; i < numValues; ++i)
            out[i] = lookUp (values[i]);

        // Only the block's first value moves the ruler, limited to 0..1: 1.2 shows as 1.0, and a
        // negative value or NaN fails the comparison and shows as 0.0.
        sendTableIndexChange (false, getTable (0), values[0] >= 0.0f ? juce::jmin (values[0], 1.0f) : 0.0f);
    }
    else
    {
        juce::FloatVectorOperations::copy (out, values, numValues);
    }

    if (isInverted())
    {
        // v -> 1 - v
        juce::FloatVectorOperations::negate (out, out, numValues);
        // An input of 0.25 is -0.25 after the negation and 0.75 here.
        juce::FloatVectorOperations::add (out, 1.0f, numValues);
    }

    setInputValue (out[0], juce::dontSendNotification);
}

juce::ValueTree GlobalTimeVariantModulator::exportAsValueTree() const
{
    auto v = TimeVariantModulator::exportAsValueTree();
    saveGlobalState (v);
    return v;
}

void GlobalTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    TimeVariantModulator::restoreFromValueTree (v);
    restoreGlobalState (v);
}

} // namespace tovel
