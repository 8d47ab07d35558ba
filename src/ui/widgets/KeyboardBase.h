#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** What the keyboard panel sets on whichever keyboard it shows (the on-screen piano or the MPE
    keyboard), so it can swap one for the other without knowing which it holds.
    [message thread] */
class KeyboardBase
{
public:
    virtual bool isMpeStyle() const = 0;
    virtual void setLowestShownKey (int noteNumber) = 0;
    virtual float getKeyWidthPixels() const = 0;
    virtual bool getShowsOctaveLabels() const = 0;
    virtual int getLowKey() const = 0;
    virtual int getHighKey() const = 0;
    virtual bool getUsesImageKeys() const = 0;
    virtual float getBlackKeyLengthRatio() const = 0;
    virtual bool getToggleMode() const = 0;
    virtual int getChannel() const = 0;
    virtual void setUsesImageKeys (bool shouldUseImageKeys) = 0;
    virtual void setKeyRange (int lowKey, int highKey) = 0;
    virtual void setKeyWidthPixels (float widthInPixels) = 0;
    virtual void setShowsOctaveLabels (bool shouldShowLabels) = 0;
    virtual void setBlackKeyLengthRatio (float ratio) = 0;
    virtual void setToggleMode (bool shouldToggle) = 0;
    virtual void setChannel (int midiChannel) = 0;

    /** The channel the keyboard plays (clamped to 1..16, held keys released first when it
        changes), while it shows the notes of exactly the channel asked for: none of 1..16 for a
        channel outside them. Keyboards without a channel ignore it. */
    virtual void setKeyboardChannel (int) {}
    virtual void setDrawingStyle (bool useVectorStyle, bool useFlatStyle) = 0;
    virtual bool getUsesVectorStyle() const = 0;
    virtual bool getUsesFlatStyle() const = 0;

    virtual ~KeyboardBase() = default;

    /** The keyboard panel's properties, with the panel's defaults. */
    struct PanelSettings
    {
        bool customGraphics = false;
        int lowKey = 9, highKey = 127;
        float keyWidth = 14.0f;
        bool displayOctaveNumber = false;
        float blackKeyRatio = 0.7f;
        bool toggleMode = false;
        int midiChannel = 1;
        bool useVectorGraphics = true, useFlatStyle = false;
        int mpeStartChannel = 2, mpeEndChannel = 16;
    };

    /** The keyboard panel's four colours: background and item colours 1 to 3. */
    struct PanelColours
    {
        juce::Colour background { 0xff646464 };
        juce::Colour item1 { juce::Colours::white.withAlpha (0.1f) };
        juce::Colour item2 { 0xffffffff };
        juce::Colour item3 { 0xff90ffb1 };
    };

    /** [message thread] Sets the panel's properties on the keyboard, in the panel's order: image
        keys, range, key width, octave labels, black key ratio, toggle mode, channel and drawing
        style; the MPE channel range (its end at least its start) on an MPE keyboard; the four
        colours as an MPE keyboard's colour ids 0 to 3, or as the key colours of an on-screen
        keyboard in flat style. */
    void applyPanelProperties (const PanelSettings& settings, const PanelColours& colours);
};

} // namespace tovel
