#include "ColourScheme.h"

namespace tovel
{

juce::Colour ColourScheme::getColour (int id) noexcept
{
    switch (id)
    {
        case 1:
            return juce::Colour (0xff666666);
        case 2:
            return juce::Colour (0xff414141);
        case 3:
            return juce::Colour (0xff3d3d3d);
        default:
            return juce::Colour (0xff515151);
    }
}

} // namespace tovel
