/*
 * Paints the background and the keys of the on-screen piano in one of three styles. Both key
 * methods test useFlatStyle first and then useVectorGraphics, so flat wins when both are set and
 * bitmap keys appear when neither is. The flat branch returns before the keyboard state is asked
 * for a colour; the other two read that colour once and lay it over the finished key. Drawing
 * changes no member, but it leaves its last fill set in the Graphics, so a new step has to set its
 * own fill first.
 */
#include "CustomKeyboardLookAndFeel.h"

#include "EmbeddedLookAndFeelData.h"
#include "SharedFontSet.h"
#include "core/events/CustomKeyboardState.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace tovel
{

namespace
{
// A null state gives transparent black, the value isCovering treats as "no colour", so keys can be
// drawn without a keyboard state.
juce::Colour keyColourOf (CustomKeyboardState* state, int note)
{
    return state != nullptr ? state->getKeyColour (note) : juce::Colours::transparentBlack;
}

// Compares the whole ARGB value, not just the alpha: only 0x00000000 means uncoloured. Another
// colour with zero alpha still passes, but its fill paints nothing.
bool isCovering (juce::Colour c)
{
    return c != juce::Colours::transparentBlack;
}

// The cache is keyed by the data's address, so several look-and-feel objects can share one decoded
// image instead of decoding it again.
juce::Image embeddedImage (const unsigned char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

CustomKeyboardLookAndFeel::CustomKeyboardLookAndFeel()
    : blackKeyDown (embeddedImage (lookandfeeldata::keyBlackDown, (int) lookandfeeldata::keyBlackDownSize)),
      blackKeyUp (embeddedImage (lookandfeeldata::keyBlackUp, (int) lookandfeeldata::keyBlackUpSize)),
      whiteKeyDown (embeddedImage (lookandfeeldata::keyWhiteDown, (int) lookandfeeldata::keyWhiteDownSize)),
      whiteKeyUp (embeddedImage (lookandfeeldata::keyWhiteUp, (int) lookandfeeldata::keyWhiteUpSize))
{
}

void CustomKeyboardLookAndFeel::drawKeyboardBackground (juce::Graphics& g, int width, int height)
{
    if (useFlatStyle)
        return;

    const auto w = (float) width;

    // The gradient reaches zero alpha after 5 pixels and stays there, so of the 16 pixels filled
    // only the outer 5 show a shadow. The right edge mirrors this.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x7d000000), 0.0f, 0.0f, juce::Colour (0x00008000), 5.0f, 0.0f, false));
    g.fillRect (0, 0, 16, height);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x7d000000), w, 0.0f, juce::Colour (0x00008000), w - 5.0f, 0.0f, false));
    g.fillRect (width - 16, 0, 16, height);
}

// The activity colour goes on last and so covers the outline too. Its default has zero alpha, so a
// held key looks different only once a visible colour is set.
void CustomKeyboardLookAndFeel::drawFlatKey (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour fill, bool isDown) const
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);
    g.setColour (overlayColour);
    g.drawRoundedRectangle (r, corner, 1.0f);

    if (isDown)
    {
        g.setColour (activityColour);
        g.fillRoundedRectangle (r, corner);
    }
}

void CustomKeyboardLookAndFeel::drawWhiteNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h, bool isDown,
                                               bool isOver, const juce::Colour&, const juce::Colour&)
{
    if (useFlatStyle)
    {
        // For a key at 0, 0 of 20 by 100, reduced gives 2, 1, 16, 98 and the trim gives 2, 5, 16,
        // 94; the corner is 0.05 * 20 = 1.
        drawFlatKey (g, juce::Rectangle<int> (x, y, w, h).reduced (2, 1).withTrimmedTop (4).toFloat(), (float) juce::roundToInt (0.05f * (float) w), bgColour, isDown);
        return;
    }

    const auto keyColour = keyColourOf (state, midiNoteNumber);

    if (! useVectorGraphics)
    {
        // An image is drawn through the current fill: a gradient left from the background would
        // fade it.
        g.setColour (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (isDown ? whiteKeyDown : whiteKeyUp, x, y, w, h, 0, 0, (isDown ? whiteKeyDown : whiteKeyUp).getWidth(),
                     (isDown ? whiteKeyDown : whiteKeyUp).getHeight());

        if (! isDown)
        {
            g.setColour (juce::Colour (0xff808080).withAlpha (0.2f));
            g.fillRect (x, y, w, h);
        }

        // Only multiples of 12, the Cs, get a label. With 3 as the octave of middle C, note 60
        // reads "C3" and note 72 "C4".
        if (midiNoteNumber % 12 == 0)
        {
            g.setColour (juce::Colours::black.withAlpha (0.5f));
            g.setFont (SharedFontSet::copyMonospaceFont().withHeight (9.0f));
            g.drawText (juce::MidiMessage::getMidiNoteName (midiNoteNumber, false, true, 3), x, y, w, h - 3, juce::Justification::centredBottom);
        }

        if (isOver)
        {
            g.setColour (findColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId));
            g.fillRect (x, y, w, h);
        }

        // Comes last, so a translucent key colour tints the image, label and hover fill together,
        // while an opaque one hides them.
        if (isCovering (keyColour))
        {
            g.setColour (keyColour);
            g.fillRect (x, y, w, h);
        }

        return;
    }

    // A released key is a twentieth shorter, so pressing it appears to lengthen it: with h = 100
    // it is 95 up and 100 down. The division is integral, so below 20 pixels both heights are
    // equal.
    const int keyHeight = isDown ? h : h - h / 20;
    const float c = 0.1f * (float) w;
    // Starts c above the key and is c taller, which puts the upper rounded corners above y while
    // the bottom edge stays at y + keyHeight.
    const juce::Rectangle<float> shape ((float) x + 1.0f, (float) y - c, (float) w - 2.0f, (float) keyHeight + c);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffeeeeee), 0.0f, 0.0f, juce::Colour (isDown ? 0xffaaaaaa : 0xffcccccc), 0.0f,
                                             (float) (y + keyHeight), false));
    g.fillRoundedRectangle (shape, c);

    if (isOver)
    {
        g.setColour (overlayColour);
        g.fillRoundedRectangle (shape, c);
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.2f), 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, 8.0f, false));
    g.fillRect (x, y, w, 8);

    g.setColour (juce::Colour (0xff646464));
    g.drawLine ((float) x, (float) y, (float) (x + w), (float) y, 2.0f);

    if (isCovering (keyColour))
    {
        g.setColour (keyColour);
        g.fillRoundedRectangle (shape, c);
    }
}

void CustomKeyboardLookAndFeel::drawBlackNote (CustomKeyboardState* state, int midiNoteNumber, juce::Graphics& g, int x, int y, int w, int h, bool isDown,
                                               bool isOver, const juce::Colour&)
{
    if (useFlatStyle)
    {
        drawFlatKey (g, juce::Rectangle<int> (x, y, w, h).reduced (1).toFloat(), (float) juce::roundToInt (0.09f * (float) w), topLineColour, isDown);
        return;
    }

    const auto keyColour = keyColourOf (state, midiNoteNumber);

    if (! useVectorGraphics)
    {
        // Horizontal shift in pixels by pitch class, for the bitmap style only: note 61 gives 61 %
        // 12 = 1 and moves 2 right, note 70 gives 10 and moves 1 left. Pitch class 3 keeps its
        // place. The image, hover fill and key colour all have to use the same shift to stay
        // aligned.
        int offset = 0;

        switch (midiNoteNumber % 12)
        {
            case 1: offset = 2; break;
            case 6: offset = 4; break;
            case 8: offset = 2; break;
            case 10: offset = -1; break;
            default: break;
        }

        const auto& image = isDown ? blackKeyDown : blackKeyUp;
        // Earlier drawing may have left a translucent fill, which would fade the image, so the
        // fill is made opaque again.
        g.setColour (juce::Colours::black);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);
        g.drawImage (image, x + offset, y, w, h - 4, 0, 0, image.getWidth(), image.getHeight());

        if (isOver)
        {
            g.setColour (juce::Colour (0xffff0000).withAlpha (0.1f));
            g.fillRect (x + offset, y, w - 2, h - 4);
        }

        if (isCovering (keyColour))
        {
            g.setColour (keyColour);
            g.fillRect (x + offset, y, w, h - 4);
        }

        return;
    }

    const float fx = (float) x, fw = (float) w, fh = (float) h;
    const float c = 0.1f * fw;
    // With w = 10 and h = 100, c is 1 and the body runs from y - 1 for 89.1 pixels, ending at y +
    // 88.1, short of the key's full height.
    const juce::Rectangle<float> body (fx, (float) y - c, fw, (fh - c) * 0.9f);
    const float inset = isDown ? 0.05f : 0.18f * fh;

    g.setColour (juce::Colour (0xff333333));
    g.fillRoundedRectangle (body, c);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff333333), 0.0f, 0.0f, juce::Colour (isDown ? 0xff333333 : 0xff505050), 0.0f, fh, false));
    g.fillRect (body.reduced (0.22f * fw, inset));

    if (isOver)
    {
        g.setColour (overlayColour);
        g.fillRoundedRectangle (body, c);
    }

    // A trapezoid between the body's bottom edge and the lower edge of the inner panel, 0.22 of
    // the width narrower on each side at its top. The white fill fades to nothing towards the
    // bottom.
    juce::Path front;
    front.startNewSubPath (body.getBottomLeft());
    front.lineTo (fx + 0.22f * fw, body.getBottom() - inset);
    front.lineTo (fx + fw - 0.22f * fw, body.getBottom() - inset);
    front.lineTo (body.getBottomRight());
    front.closeSubPath();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0x36ffffff), 0.0f, body.getBottom() - inset, juce::Colour (0x00ffffff), 0.0f, body.getBottom(), false));
    g.fillPath (front);

    if (isCovering (keyColour))
    {
        g.setColour (keyColour);
        g.fillRoundedRectangle (body, c);
    }
}

} // namespace tovel
