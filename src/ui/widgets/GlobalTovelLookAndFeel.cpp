/*
 * Paints knobs, bar sliders, two-value sliders and lamp buttons, and sets up the text box and
 * layout that go with them. The images are decoded on first use through LazyImage, and knob frames
 * resampled to 48 x 48 are shared through JUCE's image cache. getValueProportion turns a slider's
 * value into a position that sets both the length of a bar and the frame of a knob. The painting
 * methods work from the widget's own size and origin rather than from the x and y they are passed.
 */
#include "GlobalTovelLookAndFeel.h"

#include "EmbeddedLookAndFeelData.h"
#include "SharedFontSet.h"

#include <cmath>

namespace tovel
{

namespace
{
/** A frame of an embedded knob strip resampled to the knob's 48 x 48, made on first use and
    shared by every look-and-feel through the image cache. The key is an address inside the
    strip's compiled-in data, which no decoded image uses. [message thread] */
juce::Image getScaledKnobFrame (const juce::Image& strip, const unsigned char* stripData, int frame)
{
    // JUCE's getFromMemory files the whole strip under the data address itself, so the added 1
    // keeps frame 0 from fetching the strip. Each frame then has its own key.
    const auto hash = (juce::int64) (juce::pointer_sized_int) stripData + 1 + frame;
    auto scaled = juce::ImageCache::getFromHashCode (hash);

    // The cache may drop images that nobody holds any more, so a frame can be made again later.
    if (scaled.isNull())
    {
        // The strip is a vertical stack of square frames, so its height divided by the frame count
        // gives both sides of one frame.
        const int frameSize = strip.getHeight() / GlobalTovelLookAndFeel::numKnobFrames;
        scaled = juce::Image (juce::Image::ARGB, 48, 48, true, juce::SoftwareImageType());

        {
            // The inner scope ends the drawing context before the image is cached and handed out.
            juce::Graphics g (scaled);
            g.drawImage (strip, 0, 0, 48, 48, 0, frame * frameSize, frameSize, frameSize);
        }

        juce::ImageCache::addImageToCache (scaled, hash);
    }

    return scaled;
}
} // namespace

const juce::Image& GlobalTovelLookAndFeel::LazyImage::get()
{
    // An image that cannot be decoded stays null, with a height of 0, and is tried again at the
    // next call. The drawing code therefore checks its frame size before using it.
    if (image.isNull())
        image = juce::ImageCache::getFromMemory (data, size);

    return image;
}

// Only addresses and sizes are stored here; the data is not owned and has to outlive this object.
GlobalTovelLookAndFeel::GlobalTovelLookAndFeel() : knobBody (lookandfeeldata::knobBody, (int) lookandfeeldata::knobBodySize),
                                                   knobRing (lookandfeeldata::knobRing, (int) lookandfeeldata::knobRingSize),
                                                   toggleStrip (lookandfeeldata::toggleLamp, (int) lookandfeeldata::toggleLampSize)
{
    font = SharedFontSet::copyRegularFont();

    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff252525));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff999999));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff252525));
}

double GlobalTovelLookAndFeel::getValueProportion (const juce::Slider& slider)
{
    const double start = slider.getMinimum();
    const double span = slider.getMaximum() - start;

    // Written as a negation so that a NaN span ends here as well as an empty or reversed range.
    if (! (span > 0.0))
        return 0.0;

    const double q = (slider.getValue() - start) / span;

    if (! std::isfinite (q))
        return 0.0;

    // With a range of 0 to 100, a value of 25 and a skew of 0.5, this gives 0.25 ^ 0.5 = 0.5. The
    // limit comes first because a negative base with a fractional exponent gives NaN; the check
    // afterwards catches the infinity of 0 raised to a negative skew.
    const double p = std::pow (juce::jlimit (0.0, 1.0, q), slider.getSkewFactor());
    return std::isfinite (p) ? juce::jlimit (0.0, 1.0, p) : 0.0;
}

juce::String GlobalTovelLookAndFeel::getTwoValueText (const juce::Slider& slider)
{
    const double interval = slider.getInterval();
    // The cast cuts off the fraction: an interval of 0.01 gives 2 decimals, 0.5 gives 0.3 and so
    // none, and 10 gives -1, which is raised to 0.
    int decimals = 0;

    // A tiny allowance, so that an interval like 0.1 whose logarithm rounds just below -1 still
    // gives one decimal; at most what a double holds.
    if (interval > 0.0 && std::isfinite (interval))
        decimals = juce::jlimit (0, 15, (int) (-std::log10 (interval) + 1.0e-9));

    // Without decimals the value is rounded to a whole number, halves away from zero. The limit of
    // 9.0e18 keeps it inside the 64-bit range, where llround would otherwise have no defined
    // result.
    auto format = [decimals] (double v) {
        if (decimals > 0)
            return juce::String (v, decimals);

        // The toolkit reads 0 decimals as "as many as needed".
        return std::isfinite (v) ? juce::String ((juce::int64) std::llround (juce::jlimit (-9.0e18, 9.0e18, v))) : juce::String ("0");
    };

    // Takes the two thumb values, not the ends of the range: thumbs at 1.5 and 4 with an interval
    // of 0.1 read "1.5 - 4.0".
    return format (slider.getMinValue()) + " - " + format (slider.getMaxValue());
}

void GlobalTovelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const int width = button.getWidth(), height = button.getHeight();
    const bool on = button.getToggleState();

    drawWidgetBackground (g, 0, 0, width, height - 2, &button, isHighlighted);

    g.setColour (juce::Colours::white.withAlpha (on ? 0.9f : 0.4f));
    g.setFont (SharedFontSet::copyRegularFont());

    // Starts to the right of the lamp, which covers x = 7 to 23, and leaves 6 pixels at the right.
    // A button 36 pixels wide or less has an empty area and gets no text.
    const juce::Rectangle<int> textArea (30, 6, width - 36, height - 12);

    if (! textArea.isEmpty())
        g.drawText (button.getButtonText(), textArea, juce::Justification::centredLeft, true);

    // drawImage takes only its opacity from the current colour, so this dims the lamp of a
    // disabled button; the black itself is not seen.
    g.setColour (juce::Colours::black.withAlpha (button.isEnabled() ? 1.0f : 0.5f));
    // The strip holds two square frames, the off state above the on state.
    const int d = toggleStrip.get().getHeight() / 2;

    if (d > 0)
        g.drawImage (toggleStrip.get(), 7, (height - 16) / 2, 16, 16, 0, on ? d : 0, d, d);
}

void GlobalTovelLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int width, int height, float, float minSliderPos, float maxSliderPos,
                                               juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const auto w = (float) width, h = (float) height;

    if (style == juce::Slider::TwoValueHorizontal)
    {
        g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

        if (std::isfinite (minSliderPos) && std::isfinite (maxSliderPos))
        {
            g.setColour (slider.findColour (juce::Slider::thumbColourId));
            // Growing by a pixel on each side keeps the range visible when both thumbs share a
            // position: a width of 0 becomes 2.
            g.fillRect (juce::Rectangle<float> (minSliderPos, 0.0f, maxSliderPos - minSliderPos, h).expanded (1.0f));
        }

        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.drawRect (0, 0, width, height, 1);

        if (std::isfinite (minSliderPos) && std::isfinite (maxSliderPos))
        {
            // Drawn after the fill and the frame, so both thumb positions stay visible on top of
            // them.
            g.drawVerticalLine ((int) minSliderPos, 0.0f, h);
            g.drawVerticalLine ((int) maxSliderPos, 0.0f, h);
        }

        g.setColour (slider.findColour (juce::Slider::textBoxTextColourId));
        g.setFont (SharedFontSet::copyRegularFont());
        g.drawText (getTwoValueText (slider), 0, 0, width, height, juce::Justification::centred, false);
        return;
    }

    // Everything up to endTransparencyLayer is blended as one picture at 40 %, so the two calls
    // must stay paired under the same condition.
    const bool dim = ! slider.isEnabled();

    if (dim)
        g.beginTransparencyLayer (0.4f);

    const auto p = (float) getValueProportion (slider);

    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));

    // The horizontal bar grows from the left, the vertical one from the bottom: at a height of 100
    // and a proportion of 0.25 it covers y = 75 to 100. Other styles get just the background and
    // the frame.
    if (style == juce::Slider::LinearBar)
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w * p, h));
    else if (style == juce::Slider::LinearBarVertical)
        g.fillRect (juce::Rectangle<float> (0.0f, h * (1.0f - p), w, h * p));

    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // Comes after the bar, which would otherwise cover the frame.
    g.drawRect (0, 0, width, height, 1);

    if (dim)
        g.endTransparencyLayer();
}

void GlobalTovelLookAndFeel::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& slider)
{
    // JUCE compares these settings with the current ones, so repeating the call at each paint
    // changes nothing once they are in place.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 80, 28);

    const bool enabled = slider.isEnabled();

    if (! enabled)
        g.beginTransparencyLayer (0.4f);

    drawWidgetBackground (g, 12, 10, slider.getWidth() - 12, 30, &slider, false);

    const int frameSize = knobBody.get().getHeight() / numKnobFrames;
    // Truncated to 0 to 127: a proportion of 0.5 gives 63, and the last frame appears only at the
    // very end of the range.
    const int frame = (int) (getValueProportion (slider) * (numKnobFrames - 1));

    g.setColour (juce::Colours::black.withAlpha (enabled ? 1.0f : 0.5f));

    if (frameSize > 0)
    {
        // Resampling a frame of the strip costs most of the paint; at the screen's own scale the
        // same resampled frame is blended from a cache instead, which draws the same pixels.
        const bool unscaled = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;

        if (auto* effect = slider.getComponentEffect())
        {
            // Copies of a juce::Image share their pixels, and the effect receives the image as
            // modifiable. A real copy keeps it from altering the cached frame that other knobs
            // draw.
            auto frameImage = getScaledKnobFrame (knobBody.get(), lookandfeeldata::knobBody, frame).createCopy();
            // The effect draws at the origin, so the origin is moved to the knob's place; the
            // saved state restores it before the ring is drawn.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (0, 3);
            effect->applyEffect (frameImage, g, 1.0f, 1.0f);
        }
        else if (unscaled)
        {
            g.drawImageAt (getScaledKnobFrame (knobBody.get(), lookandfeeldata::knobBody, frame), 0, 3);
        }
        else
        {
            g.drawImage (knobBody.get(), 0, 3, 48, 48, 0, frame * frameSize, frameSize, frameSize);
        }

        // The ring goes over the body and does not pass through the effect. In the scaled case it
        // uses the frame size measured on the body strip, so both strips need frames of the same
        // size.
        if (unscaled)
            g.drawImageAt (getScaledKnobFrame (knobRing.get(), lookandfeeldata::knobRing, frame), 0, 3);
        else
            g.drawImage (knobRing.get(), 0, 3, 48, 48, 0, frame * frameSize, frameSize, frameSize);
    }

    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText (slider.getName(), 45, 13, (int) ((float) slider.getWidth() * 0.5391f) + 10, 12, juce::Justification::centred, true);

    if (! enabled)
        g.endTransparencyLayer();
}

int GlobalTovelLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    // JUCE insets a linear slider's track by this radius. With 0 the thumb positions span the full
    // width, matching the two-value drawing, which starts at x = 0.
    return 0;
}

juce::Label* GlobalTovelLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The slider that asked for the label takes ownership of it.
    auto* label = new juce::Label ("Textbox", {});
    label->setFont (SharedFontSet::copyRegularFont());
    // JUCE's Slider switches editing on afterwards if its own text box settings allow it.
    label->setEditable (false, false, false);
    label->setJustificationType (juce::Justification::centred);

    juce::Colour text, highlightedText;

    // Knobs use fixed colours; other styles derive them from the slider's text colour. As the text
    // colour also becomes the selection background below, selected text needs a contrasting one.
    if (slider.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        text = juce::Colour (0x66ffffff);
        highlightedText = juce::Colours::black;
    }
    else
    {
        text = slider.findColour (juce::Slider::textBoxTextColourId);
        highlightedText = text.contrasting (1.0f);
    }

    label->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    label->setColour (juce::Label::textColourId, text);
    label->setColour (juce::Label::textWhenEditingColourId, text);
    label->setColour (juce::TextEditor::highlightColourId, text);
    label->setColour (juce::TextEditor::highlightedTextColourId, highlightedText);
    label->setColour (juce::TextEditor::focusedOutlineColourId, text);
    return label;
}

juce::Slider::SliderLayout GlobalTovelLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V3::getSliderLayout (slider);

    // Only the vertical position changes, leaving 3 pixels below the box: a slider 48 high with a
    // box of 28 puts it at y = 17.
    if (slider.getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        layout.textBoxBounds.setY (slider.getHeight() - layout.textBoxBounds.getHeight() - 3);

    return layout;
}

} // namespace tovel
