/*
 * Samples a time-variant source once per note: at voice start it reads the connected modulator's
 * display value, sends it through the table and inversion, and returns it as that voice's start
 * value.
 */
#include "GlobalStaticTimeVariantModulator.h"

#include "core/modulation/TimeVariantModulator.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"

namespace tovel
{

GlobalStaticTimeVariantModulator::GlobalStaticTimeVariantModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      ChildlessVoiceStartModulator (mc, id, numVoices, m),
      GlobalModulator (static_cast<Processor&> (*this))
{
    addParameterName ("UseTable");
    addParameterName ("Inverted");
}

GlobalStaticTimeVariantModulator::~GlobalStaticTimeVariantModulator() = default;

const juce::Identifier GlobalStaticTimeVariantModulator::getTypeId() const
{
    static const juce::Identifier typeId ("GlobalStaticTimeVariantModulator");
    return typeId;
}

float GlobalStaticTimeVariantModulator::calculateVoiceStartValue (const TovelEvent&)
{
    auto* sourceModulation = dynamic_cast<TimeVariantModulator*> (getOriginalModulator());

    // Without a connection, or when the source is of another type and the cast gives null, the
    // plain 1.0 bypasses table and inversion.
    if (! isConnected() || sourceModulation == nullptr)
        return 1.0f;

    return applyTableAndInversion (sourceModulation->getDisplayValue());
}

juce::ValueTree GlobalStaticTimeVariantModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    // The global state goes into the tree the base has made, so both parts restore from one tree.
    saveGlobalState (v);
    return v;
}

void GlobalStaticTimeVariantModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreGlobalState (v);
}

} // namespace tovel
