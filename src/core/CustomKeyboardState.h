#pragma once

#include "tools/SafeChangeBroadcaster.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** The held keys of the on-screen keyboard plus the key colours and lowest key a script sets. */
class CustomKeyboardState : public juce::MidiKeyboardState,
                            public SafeChangeBroadcaster
{
public:
    static constexpr int numColouredKeys = 127;

    CustomKeyboardState();

    /** Keys 0..126 can be coloured; other numbers are ignored. Always triggers an update. */
    void setKeyColour (int keyNumber, juce::Colour c);
    juce::Colour getKeyColour (int keyNumber) const;

    void setLowestKeyToDisplay (int lowestKey) noexcept { lowestKeyToDisplay = lowestKey; }
    int getLowestKeyToDisplay() const noexcept { return lowestKeyToDisplay; }

private:
    juce::Colour keyColours[numColouredKeys];
    int lowestKeyToDisplay = 40;
};

} // namespace tovel
