#include "TvSlider.h"

namespace tovel
{

juce::String TvSlider::getFrequencyText (float frequency)
{
    if (frequency < 30.0f)
        return juce::String (frequency, 1) + " Hz";

    if (frequency < 1000.0f)
        return juce::String (juce::roundToInt (frequency)) + " Hz";

    return juce::String (frequency / 1000.0f, 1) + " kHz";
}

} // namespace tovel
