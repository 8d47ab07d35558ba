/*
 * Turns mouse gestures into bar values and bar values into data writes. A press or drag finds the
 * bar under the pointer, sets it with a synchronous notification, and sliderValueChanged then
 * writes the data and tells the listeners. In the other direction the data's change message
 * arrives in changeListenerCallback, which copies values into the bars silently, so nothing is
 * written back. The bars and displayAlphas are parallel lists rebuilt together by rebuildSliders.
 * The data is held weakly, so the methods look it up again and cope with it being gone.
 */
#include "ui/widgets/SliderPack.h"

#include "ui/widgets/SharedFontSet.h"

#include <cmath>

namespace tovel
{

namespace
{
constexpr int ownedSliderCount = 128;
constexpr int flashIntervalMs = 30;
// A flash starts at 0.4 and loses 0.05 per tick, so it fades in about eight ticks of 30 ms,
// roughly a quarter of a second.
constexpr float flashStart = 0.4f;
constexpr float flashStep = 0.05f;
} // namespace

SliderPack::SliderPack (SliderPackData* d)
{
    if (d == nullptr)
    {
        ownedData = std::make_unique<SliderPackData>();
        ownedData->setNumSliders (ownedSliderCount);
        d = ownedData.get();
    }

    data = d;
    d->addChangeListener (this);

    // Set before rebuildSliders runs, because that copies the pack's colours into each new bar.
    setColour (juce::Slider::backgroundColourId, juce::Colour (0x22000000));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::white.withAlpha (0.2f));
    setColour (juce::Slider::thumbColourId, juce::Colours::white.withAlpha (0.6f));

    rebuildSliders (d->getNumSliders());
}

SliderPack::~SliderPack()
{
    if (auto* d = data.get())
        d->removeChangeListener (this);

    // The bars use the look-and-feel this editor owns; they go first.
    sliders.clear();
}

void SliderPack::setData (SliderPackData* newData)
{
    // Null and the data already edited are both ignored, so a repeated call neither registers the
    // listener again nor throws the bars away.
    if (newData == nullptr || newData == data.get())
        return;

    if (auto* d = data.get())
        d->removeChangeListener (this);

    data = newData;
    newData->addChangeListener (this);
    rebuildSliders (newData->getNumSliders());
}

juce::UndoManager* SliderPack::getUndoManager() const
{
    return data != nullptr ? data->getUndoManager() : nullptr;
}

void SliderPack::setNumSliders (int numSliders)
{
    // The data is resized first: rebuildSliders reads one value per bar from it.
    if (auto* d = data.get())
        d->setNumSliders (numSliders);

    rebuildSliders (numSliders);
}

void SliderPack::followDataSize()
{
    if (auto* d = data.get())
        rebuildSliders (d->getNumSliders());
}

// Replaces all bars and their flash strengths in one go. Pointers from getSlider are dead after
// this, so callers must fetch them again.
void SliderPack::rebuildSliders (int numSliders)
{
    sliders.clear();
    displayAlphas.clear();

    // A negative count gives no bars at all, and resized then returns early.
    const int n = juce::jmax (0, numSliders);

    for (int i = 0; i < n; ++i)
    {
        auto* s = sliders.add (new juce::Slider());
        s->setSliderStyle (juce::Slider::LinearBarVertical);
        s->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        // An interval of 0 means no snapping, so a bar moves continuously until updateSliders
        // gives it a step.
        s->setRange (0.0, 1.0, 0.0);
        // The bars let clicks through to the pack, which can then follow one drag across several
        // bars.
        s->setInterceptsMouseClicks (false, false);
        s->setLookAndFeel (&sliderLookAndFeel);
        s->setColour (juce::Slider::backgroundColourId, findColour (juce::Slider::backgroundColourId));
        s->setColour (juce::Slider::thumbColourId, findColour (juce::Slider::thumbColourId));
        s->setColour (juce::Slider::trackColourId, findColour (juce::Slider::textBoxOutlineColourId));

        if (auto* d = data.get())
            s->setValue (d->getValue (i), juce::dontSendNotification);

        // The listener joins after the first value is set, and that value is set without
        // notification, so building the bars never writes the data.
        s->addListener (this);
        addAndMakeVisible (s);
        // One strength per bar: paintOverChildren draws nothing while the two lists differ in
        // length.
        displayAlphas.add (0.0f);
    }

    resized();
}

void SliderPack::updateSliders()
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    // The toolkit's slider needs an end above its start: a bar of an empty range (min = max)
    // gets a range one wide from that value.
    const double lo = d->getMinimum();
    const double hi = d->getMaximum() > lo ? d->getMaximum() : lo + 1.0;
    // A step counts only when it is positive and fits in the range; otherwise the bar runs without
    // steps. For a range of 0 to 1, a step of 0.1 is kept and a step of 2 becomes 0.
    const double step = d->getStepSize() > 0.0 && d->getStepSize() <= hi - lo ? d->getStepSize() : 0.0;

    for (int i = 0; i < sliders.size(); ++i)
    {
        auto* s = sliders[i];
        s->setRange (lo, hi, step);
        s->setColour (juce::Slider::backgroundColourId, findColour (juce::Slider::backgroundColourId));
        s->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        s->setColour (juce::Slider::thumbColourId, findColour (juce::Slider::thumbColourId));
        s->setColour (juce::Slider::trackColourId, findColour (juce::Slider::trackColourId));

        const auto v = d->getValue (i);
        s->setValue (std::isnormal (v) ? (double) v : 0.0, juce::dontSendNotification);
    }

    if (getWidth() > 0)
        resized();
}

void SliderPack::setDisplayedIndex (int index)
{
    // Remembered even when no bar has this index, because changeListenerCallback compares the
    // data's next index with it to tell a new step from a repeated one.
    currentlyDisplayedIndex = index;

    // A module's step may outlast the bars it counted (the pack shrank since): there is no bar
    // to flash, and a longer alpha list would stop the flash, line and read-out drawing.
    if (! juce::isPositiveAndBelow (index, displayAlphas.size()))
        return;

    // The strength belongs to this bar alone, so earlier bars go on fading while a new one starts
    // at full strength.
    displayAlphas.set (index, flashStart);
    startTimer (flashIntervalMs);
}

void SliderPack::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void SliderPack::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (l);
}

void SliderPack::setSliderWidths (const juce::var& widths)
{
    sliderWidths = widths;
    resized();
}

bool SliderPack::hasCustomWidths() const
{
    // A pack of n bars needs n + 1 edges: three bars take four numbers such as 0, 0.5, 0.75, 1.
    // After a change of the bar count the old list no longer fits and the widths are equal again.
    return sliderWidths.isArray() && sliderWidths.size() == sliders.size() + 1;
}

double SliderPack::getCustomEdge (int index) const
{
    // The edges come from scripts: anything else than a position in the bounds would size the
    // bars past what an int holds.
    const auto edge = (double) sliderWidths[index];
    return std::isnan (edge) ? 0.0 : juce::jlimit (0.0, 1.0, edge);
}

//==============================================================================
juce::String SliderPack::getValueOverlayText() const
{
    if (! currentlyDragged)
        return {};

    const double step = data != nullptr ? data->getStepSize() : 0.01;
    // The read-out shows as many decimals as the step's power of ten: 0.01 gives 2, 1 gives 0, and
    // 10 would give -1 and is raised to 0. A step of 0 or less has no logarithm to use and gets 2.
    const int decimals = step > 0.0 ? juce::jmax (0, -juce::roundToInt (std::log10 (step))) : 2;

    return " #" + juce::String (currentlyDraggedSlider) + ": " + juce::String (currentlyDraggedSliderValue, decimals) + suffix + " ";
}

// Returns -1 when there are no bars or no width; indexing the bar list with -1 yields null, which
// mouseDown checks for.
int SliderPack::getSliderIndexForMouse (float x) const
{
    const int n = sliders.size();

    if (n == 0 || getWidth() <= 0)
        return -1;

    // Capped just below 1 so that a pointer at or past the right border still lands in a bar: with
    // 4 bars, 0.999 * 4 is cut to 3, where 1.0 would give 4.
    const float normX = juce::jlimit (0.0f, 0.999f, x / (float) getWidth());

    if (! hasCustomWidths())
        return (int) ((float) n * normX);

    // Takes the first bar whose right edge reaches the pointer. With edges 0, 0.5, 0.75, 1 and a
    // pointer at 0.6, bar 0 ends too early and bar 1 is the answer.
    for (int i = 0; i < n; ++i)
        if ((float) getCustomEdge (i + 1) >= normX)
            return i;

    return 0;
}

double SliderPack::getValueForHeight (float y) const
{
    const auto h = (float) juce::jmax (1, getHeight());
    auto* s = sliders.getFirst();
    // Height counts from the bottom: at a height of 100, y = 25 is the proportion 0.75, which a
    // range of -1 to 1 turns into 0.5. The first bar can answer for the others because they share
    // one range.
    const double proportion = juce::jlimit (0.0, 1.0, (double) ((h - y) / h));

    return s != nullptr ? s->proportionOfLengthToValue (proportion) : proportion;
}

//==============================================================================
void SliderPack::resized()
{
    const int n = sliders.size();

    if (n == 0)
        return;

    if (! hasCustomWidths())
    {
        const float w = (float) getWidth() / (float) n;

        for (int i = 0; i < n; ++i)
        {
            const float left = (float) i * w;
            // The fraction lost when the left side is rounded down is added back to the width, and
            // one pixel is left as a gap. Four bars in 10 pixels are 2.5 wide each: they start at
            // 0, 2, 5 and 7 with widths 1, 2, 1 and 2.
            const int sliderWidth = (int) std::floor (left - std::floor (left) + w) - 1;
            sliders[i]->setBounds ((int) std::floor (left), 0, sliderWidth, getHeight());
        }

        return;
    }

    int x = 0;

    for (int i = 0; i < n; ++i)
    {
        const double span = getCustomEdge (i + 1) - getCustomEdge (i);
        // A bar keeps at least 5 pixels even when its edges coincide or run backwards; the bars
        // after it move right by what it gained, since x adds up the real widths.
        const int sliderWidth = juce::jmax (5, (int) std::round (span * getWidth()));
        sliders[i]->setBounds (x, 0, sliderWidth, getHeight());
        x += sliderWidth;
    }
}

void SliderPack::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (e.mods.isCtrlDown() || e.mods.isRightButtonDown())
    {
        drawingLine = true;
        // Only the line is recorded here; the bars stay as they are until mouseUp applies it.
        rightClickLine = { e.position, e.position };
        repaint();
        return;
    }

    drawingLine = false;
    rightClickLine = {};

    const int index = getSliderIndexForMouse (e.position.x);

    if (auto* s = sliders[index])
    {
        // One drag is one undo step.
        if (auto* um = getUndoManager())
            um->beginNewTransaction();

        // Set before the bar's value: sliderValueChanged runs inside setValue and would otherwise
        // open another undo transaction for the same drag.
        currentlyDragged = true;

        if (index != currentlyDisplayedIndex)
            setDisplayedIndex (index);

        s->setValue (getValueForHeight (e.position.y), juce::sendNotificationSync);
        currentlyDraggedSlider = index;
        // Read back from the bar rather than taken from the pointer, so the read-out shows the
        // value after range and step were applied.
        currentlyDraggedSliderValue = s->getValue();
    }

    repaint();
}

void SliderPack::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    if (drawingLine)
    {
        rightClickLine.setEnd (juce::jlimit (0.0f, (float) getWidth(), e.position.x), juce::jlimit (0.0f, (float) getHeight(), e.position.y));
        repaint();
        return;
    }

    // The limits turn a -1 from the lookup into 0, and with no bars the list still yields null for
    // index 0.
    const int index = juce::jlimit (0, juce::jmax (0, sliders.size() - 1), getSliderIndexForMouse (e.position.x));

    if (auto* s = sliders[index])
    {
        // Set again on each move, because mouseExit clears it when the pointer leaves during a
        // drag.
        currentlyDragged = true;
        s->setValue (getValueForHeight (juce::jlimit (0.0f, (float) getHeight(), e.position.y)), juce::sendNotificationSync);
        currentlyDraggedSlider = index;
        currentlyDraggedSliderValue = s->getValue();
    }

    repaint();
}

void SliderPack::mouseUp (const juce::MouseEvent&)
{
    if (! isEnabled())
        return;

    // Cleared before the line is applied, so the later notifications of its bars are not taken for
    // part of a drag.
    currentlyDragged = false;

    if (drawingLine)
    {
        const auto line = rightClickLine;
        const auto h = (float) getHeight();

        for (auto* s : sliders)
        {
            const auto column = juce::Rectangle<float> ((float) s->getX(), 0.0f, (float) s->getWidth(), h);

            if (! column.intersects (line))
                continue;

            const float centreX = column.getCentreX();
            const float dx = line.getEndX() - line.getStartX();
            // Takes the line's height at the bar's centre. A line from (0, 100) to (200, 0) passes
            // x = 50 at y = 75, which is a quarter of a 100 pixel high pack. A vertical line has
            // no slope to follow, so its end point decides.
            const float y = dx != 0.0f ? line.getStartY() + (centreX - line.getStartX()) / dx * (line.getEndY() - line.getStartY()) : line.getEndY();

            // The centre of the first or last bar may lie beyond the line's end, where the height
            // is extrapolated; the limit keeps it inside the pack.
            s->setValue (getValueForHeight (juce::jlimit (0.0f, h, y)), juce::sendNotificationAsync);
        }

        drawingLine = false;
        rightClickLine = {};
    }

    repaint();
}

void SliderPack::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! isEnabled() || data == nullptr || sliders.isEmpty())
        return;

    if (e.mods.isShiftDown())
    {
        for (int i = 0; i < sliders.size(); ++i)
            data->setValue (i, (float) defaultValue, juce::sendNotification, false);
    }
    else
    {
        const int index = (int) (e.position.x / (float) juce::jmax (1, getWidth()) * (float) sliders.size());
        data->setValue (index, (float) defaultValue, juce::sendNotification, false);
    }

    // The bars follow the data at once, not only when its change message arrives.
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setValue (data->getValue (i), juce::dontSendNotification);
}

void SliderPack::mouseExit (const juce::MouseEvent&)
{
    currentlyDragged = false;
    repaint();
}

//==============================================================================
void SliderPack::sliderValueChanged (juce::Slider* s)
{
    const int index = sliders.indexOf (s);

    if (auto* d = data.get())
    {
        // Outside a drag (a drawn line's bars change one by one, later), each change is an undo
        // step of its own.
        if (! currentlyDragged)
            if (auto* um = d->getUndoManager())
                um->beginNewTransaction();

        d->setValue (index, (float) s->getValue(), juce::sendNotification, true);
    }

    // The data is written first, so listeners are told after the new value went out. Going
    // backwards lets a dead entry be removed without shifting those still to be visited.
    const juce::ScopedLock sl (listenerLock);

    for (int i = listeners.size(); --i >= 0;)
    {
        if (auto* l = listeners.getReference (i).get())
            l->sliderPackChanged (this, index);
        else
            listeners.remove (i);
    }
}

void SliderPack::changeListenerCallback (SafeChangeBroadcaster*)
{
    auto* d = data.get();

    if (d == nullptr)
        return;

    // Following the size never writes it back: the script may have resized the data again.
    if (const int n = d->getNumSliders(); n != sliders.size())
        rebuildSliders (n);

    const int next = d->getNextIndexToDisplay();

    // Without a new index the message means that values changed, and the bars take them over. A
    // new index only starts a flash on its bar.
    if (next == -1 || next == currentlyDisplayedIndex)
    {
        for (int i = 0; i < sliders.size(); ++i)
        {
            const auto v = d->getValue (i);
            sliders[i]->setValue (std::isfinite (v) ? v : 0.0, juce::dontSendNotification);
        }
    }
    else
    {
        setDisplayedIndex (next);
    }
}

void SliderPack::timerCallback()
{
    if (data == nullptr || ! data->isFlashActive())
        return;

    bool changed = false;

    for (auto& a : displayAlphas)
    {
        if (a > 0.0f)
        {
            a = juce::jmax (0.0f, a - flashStep);
            changed = true;
        }
    }

    // The tick after the last strength reached 0 changes nothing and stops the timer.
    if (changed)
        repaint();
    else
        stopTimer();
}

//==============================================================================
void SliderPack::paint (juce::Graphics& g)
{
    const auto background = findColour (juce::Slider::backgroundColourId);
    g.setGradientFill (juce::ColourGradient (background, 0.0f, 0.0f, background.withMultipliedBrightness (0.8f), 0.0f, (float) getHeight(), false));
    g.fillAll();

    g.setColour (findColour (juce::Slider::textBoxOutlineColourId));
    g.drawRect (getLocalBounds(), 1);
}

void SliderPack::paintOverChildren (juce::Graphics& g)
{
    if (sliders.size() != displayAlphas.size())
        return;

    if (isTimerRunning() && data != nullptr && data->isFlashActive())
    {
        for (int i = 0; i < sliders.size(); ++i)
        {
            const float a = displayAlphas[i];

            if (a <= 0.0f)
                continue;

            const auto* s = sliders[i];
            const auto valueY = (float) s->getPositionOfValue (s->getValue());
            // The flash grows from the zero line, taken as half the height when the range goes
            // below 0 and as the bottom otherwise. The smaller and larger y are sorted below
            // because a negative value lies under that line.
            const auto bottom = s->getMinimum() < 0.0 ? (float) s->getHeight() * 0.5f : (float) s->getHeight();

            g.setColour (juce::Colours::white.withAlpha (a));
            g.fillRect (juce::Rectangle<float>::leftTopRightBottom ((float) s->getX(), juce::jmin (valueY, bottom), (float) s->getRight(),
                                                                    juce::jmax (valueY, bottom)));
        }
    }

    if (drawingLine && rightClickLine.getLength() > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawLine (rightClickLine, 1.0f);

        const auto startBox = juce::Rectangle<float> (4.0f, 4.0f).withCentre (rightClickLine.getStart());
        const auto endBox = juce::Rectangle<float> (4.0f, 4.0f).withCentre (rightClickLine.getEnd());
        g.drawRoundedRectangle (startBox, 2.0f, 1.0f);
        g.drawRoundedRectangle (endBox, 2.0f, 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.2f));
        g.fillRoundedRectangle (startBox, 2.0f);
        g.fillRoundedRectangle (endBox, 2.0f);
        // The line and the value read-out are never drawn together.
        return;
    }

    if (currentlyDragged && data != nullptr && data->isValueOverlayShown())
    {
        const auto text = getValueOverlayText();
        const auto font = SharedFontSet::copyMonospaceFont();
        const auto textWidth = (float) font.getStringWidth (text);
        // The box is as wide as the text and sits in the top right corner; the spaces around the
        // text serve as its margin.
        const auto box = juce::Rectangle<float> ((float) getWidth() - textWidth, 0.0f, textWidth, 18.0f);

        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillRect (box);
        g.setColour (juce::Colours::white.withAlpha (0.4f));
        g.drawRect (box, 1.0f);
        g.setColour (juce::Colours::black);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centredRight, true);
    }
}

} // namespace tovel
