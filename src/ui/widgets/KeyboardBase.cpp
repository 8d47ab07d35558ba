/*
 * Hands the panel's settings to a keyboard through its virtual setters, then casts the object to
 * its concrete type for what the interface has no setter for: the MPE channel range and the
 * colours.
 */
#include "KeyboardBase.h"

#include "CustomKeyboard.h"
#include "MPEKeyboard.h"

namespace tovel
{

void KeyboardBase::applyPanelProperties (const PanelSettings& s, const PanelColours& colours)
{
    setUsesImageKeys (s.customGraphics);
    setKeyRange (s.lowKey, s.highKey);
    setKeyWidthPixels (s.keyWidth);
    setShowsOctaveLabels (s.displayOctaveNumber);
    setBlackKeyLengthRatio (s.blackKeyRatio);
    setToggleMode (s.toggleMode);
    setChannel (s.midiChannel);
    // Comes before the casts, because the flat-style check below asks the keyboard for the style
    // set here.
    setDrawingStyle (s.useVectorGraphics, s.useFlatStyle);

    if (auto* mpe = dynamic_cast<MPEKeyboard*> (this))
    {
        // A reversed pair such as 5 and 3 is passed on as 5 and 5.
        mpe->setChannelRange (s.mpeStartChannel, juce::jmax (s.mpeStartChannel, s.mpeEndChannel));

        const juce::Colour ids[] = { colours.background, colours.item1, colours.item2, colours.item3 };

        for (int i = 0; i < 4; ++i)
            mpe->setColour (i, ids[i]);

        mpe->repaint();
    }
    else if (auto* keyboard = dynamic_cast<CustomKeyboard*> (this); keyboard != nullptr && getUsesFlatStyle())
    {
        auto& laf = keyboard->getKeyboardLookAndFeel();
        laf.bgColour = colours.background;
        laf.overlayColour = colours.item1;
        laf.topLineColour = colours.item2;
        laf.activityColour = colours.item3;
        keyboard->repaint();
    }
}

} // namespace tovel
