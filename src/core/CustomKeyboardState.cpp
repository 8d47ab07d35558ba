/*
 * Keeps one colour per key, transparent until set. The setter and the getter share one range
 * check, so a number outside the array is never used as an index.
 */
#include "CustomKeyboardState.h"

namespace tovel
{

CustomKeyboardState::CustomKeyboardState() : SafeChangeBroadcaster ("Keyboard State")
{
    for (auto& c : keyColours)
        c = juce::Colours::transparentBlack;
}

void CustomKeyboardState::setKeyColour (int keyNumber, juce::Colour c)
{
    if (juce::isPositiveAndBelow (keyNumber, numColouredKeys))
        keyColours[keyNumber] = c;

    // Sent for an ignored key number too.
    sendChangeMessage();
}

juce::Colour CustomKeyboardState::getKeyColour (int keyNumber) const
{
    if (juce::isPositiveAndBelow (keyNumber, numColouredKeys))
        return keyColours[keyNumber];

    return juce::Colours::transparentBlack;
}

} // namespace tovel
