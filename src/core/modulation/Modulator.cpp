/*
 * Hands a module's display colour down to its child modulators, darkening it at each level.
 */
#include "core/modulation/Modulator.h"

namespace tovel
{

namespace
{
constexpr float childBrightnessFactor = 0.8f;
}

Modulator::Modulator (MainController* mc, const juce::String& id, int numVoices)
    : Processor (mc, id, numVoices)
{
}

Modulator::~Modulator()
{
    masterReference.clear();
}

void Modulator::setColour (juce::Colour newColour)
{
    colour = newColour;

    // A brightness of 1.0 here becomes 0.8 for the children and 0.64 for the grandchildren.
    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* child = dynamic_cast<Modulator*> (getChildProcessor (i)))
            child->setColour (newColour.withMultipliedBrightness (childBrightnessFactor));
}

} // namespace tovel
