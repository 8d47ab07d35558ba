#include "TvSlider.h"

#include "core/tables/ModuleDisplayTexts.h"

namespace tovel
{

juce::String TvSlider::getFrequencyText (float frequency)
{
    return ModuleDisplayTexts::getFrequencyText (frequency);
}

} // namespace tovel
