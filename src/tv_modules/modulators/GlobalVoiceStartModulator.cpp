/*
 * Looks up the value the container stored for the note's number and gives it, after table and
 * inversion, to the starting voice, so the source is not computed again here.
 */
#include "GlobalVoiceStartModulator.h"

#include "tv_modules/synths/GlobalModulatorContainer.h"

namespace tovel
{

GlobalVoiceStartModulator::GlobalVoiceStartModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m)
    : Modulation (m),
      ChildlessVoiceStartModulator (mc, id, numVoices, m),
      GlobalModulator (static_cast<Processor&> (*this))
{
    addParameterName ("UseTable");
    addParameterName ("Inverted");
}

GlobalVoiceStartModulator::~GlobalVoiceStartModulator() = default;

const juce::Identifier GlobalVoiceStartModulator::getTypeId() const
{
    static const juce::Identifier typeId ("GlobalVoiceStartModulator");
    return typeId;
}

float GlobalVoiceStartModulator::calculateVoiceStartValue (const TovelEvent& noteOn)
{
    auto* c = getConnectedContainer();

    // A missing container or source returns 1.0 directly, untouched by table and inversion.
    if (c == nullptr || getOriginalModulator() == nullptr)
        return 1.0f;

    const auto stored = c->getConstantVoiceValue (getOriginalModulator(), noteOn.getNoteNumber());
    // When the container has nothing for this note, 1.0 stands in and, unlike the return above,
    // still goes through table and inversion.
    return applyTableAndInversion (stored.value_or (1.0f));
}

juce::ValueTree GlobalVoiceStartModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    saveGlobalState (v);
    return v;
}

void GlobalVoiceStartModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    restoreGlobalState (v);
}

} // namespace tovel
