#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class CustomKeyboardState;

/** The three drawing operations of the on-screen keyboard, which a scripted look-and-feel can
    implement to draw the keys itself. [message thread] */
class CustomKeyboardLookAndFeelBase
{
public:
    virtual ~CustomKeyboardLookAndFeelBase() = default;

    virtual void drawKeyboardBackground (juce::Graphics& g, int width, int height) = 0;

    virtual void drawWhiteNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h, bool isDown,
                                bool isOver, const juce::Colour& lineColour, const juce::Colour& textColour) = 0;

    virtual void drawBlackNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h, bool isDown,
                                bool isOver, const juce::Colour& noteFillColour) = 0;
};

/** The keyboard's own drawing in three styles: bitmap keys (the embedded key images), vector
    keys with gradients, and flat rounded keys in four colours. A key coloured in the keyboard
    state is covered with its colour in the bitmap and vector styles. [message thread] */
class CustomKeyboardLookAndFeel : public juce::LookAndFeel_V3,
                                  public CustomKeyboardLookAndFeelBase
{
public:
    CustomKeyboardLookAndFeel();

    void drawKeyboardBackground (juce::Graphics& g, int width, int height) override;
    void drawWhiteNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                        const juce::Colour& lineColour, const juce::Colour& textColour) override;
    void drawBlackNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h, bool isDown, bool isOver,
                        const juce::Colour& noteFillColour) override;

    bool useVectorGraphics = false;
    bool useFlatStyle = false;

    juce::Colour bgColour { 0xff646464 };       // flat white keys
    juce::Colour topLineColour { 0xff8b0000 };  // flat black keys
    juce::Colour overlayColour { 0x1fff0000 };  // flat key outline, vector hover fill
    juce::Colour activityColour { 0x00000000 }; // flat key-down fill

private:
    juce::Image blackKeyDown, blackKeyUp, whiteKeyDown, whiteKeyUp;

    /** A key of the flat style: filled, outlined, and covered while it is down. */
    void drawFlatKey (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill, bool isDown) const;
};

} // namespace tovel
