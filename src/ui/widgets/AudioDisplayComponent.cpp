/*
 * Lays draggable sample ranges over a waveform and converts between pixels and sample indices. The
 * total length, made from the thumbnail's seconds and the subclass's rate, is the scale of both
 * conversions, so it must be known before areas are laid out. A drag begins in an edge component,
 * which resizes its area; the area hears the same event as a mouse listener, corrects the bounds
 * and, on release, turns the moved edge into a sample and tells the listeners. Laying out goes the
 * other way, from stored ranges to component bounds.
 */
#include "AudioDisplayComponent.h"

#include "codec/TovelLosslessAudioFormat.h"
#include "tools/SaturatingCasts.h"

namespace tovel
{

//==============================================================================
class AudioDisplayComponent::SampleArea::AreaEdge : public juce::ResizableEdgeComponent,
                                                    public juce::SettableTooltipClient
{
public:
    // The null constrainer lets the edge resize the area without limits;
    // SampleArea::applyBoundsRules corrects the result right after.
    AreaEdge (juce::Component* area, Edge edge) : juce::ResizableEdgeComponent (area, nullptr, edge) {}
};

class AudioDisplayComponent::SampleArea::EdgeLookAndFeel : public juce::LookAndFeel_V3
{
public:
    explicit EdgeLookAndFeel (SampleArea* a) : area (a) {}

    void drawStretchableLayoutResizerBar (juce::Graphics& g, int w, int h, bool, bool isMouseOver, bool isMouseDragging) override
    {
        if (isMouseDragging)
        {
            g.fillAll (juce::Colours::white.withAlpha (0.3f));
            g.setColour (juce::Colours::white.withAlpha (0.7f));
            // Marks the outer border of the area: column 0 of the left handle, the last column of
            // the right one.
            g.drawVerticalLine (area->isLeftEdgeClicked() ? 0 : w - 1, 0.0f, (float) h);
            return;
        }

        g.fillAll (area->getAreaColour().withAlpha (isMouseOver ? 0.2f : 0.0f));
    }

private:
    SampleArea* const area;
};

//==============================================================================
AudioDisplayComponent::AudioDisplayComponent()
{
    formatManager.registerBasicFormats();
    formatManager.registerFormat (new mulc::TovelLosslessAudioFormat(), false);

    thumbnail = std::make_unique<TovelAudioThumbnail>();
    // Added before a subclass adds its areas, so the waveform stays behind them.
    addAndMakeVisible (*thumbnail);
}

AudioDisplayComponent::~AudioDisplayComponent()
{
    // The areas go while the thumbnail still exists, because their pixel conversions read its
    // length through the display. The click pointer refers to one of them and is cleared first.
    currentClickArea = nullptr;
    areas.clear();
    thumbnail = nullptr;
}

int AudioDisplayComponent::getTotalLength() const
{
    // Rounded: a count turned into seconds and back comes out a hair short (15 samples at
    // 44.1 kHz give 14.999...), and a plain cast would drop the last sample.
    return SaturatingCasts::toInt (std::round (getDisplaySampleRate() * thumbnail->getLengthInSeconds()));
}

void AudioDisplayComponent::layoutSampleAreas (SampleArea* areaToSkip)
{
    // Without a length each sample would map to 0 and the areas would collapse, so they keep their
    // bounds instead.
    if (getTotalLength() == 0)
        return;

    for (int i = 0; i < areas.size(); ++i)
    {
        auto* a = areas[i];

        if (a == areaToSkip)
            continue;

        const int startX = a->sampleToX (a->getSampleRange().getStart());
        const int endX = a->sampleToX (a->getSampleRange().getEnd());

        a->leftEdge->setTooltip (juce::String (a->getSampleRange().getStart()));
        a->rightEdge->setTooltip (juce::String (a->getSampleRange().getEnd()));

        if (i == 0)
        {
            // The right bound is counted from the right border. With 500 pixels, 100 samples and
            // the range 20 to 50, startX is 101 and endX 253: the strips are 101 and 247 pixels
            // wide and the area 152.
            thumbnail->setLeftBound (startX);
            thumbnail->setRightBound (thumbnail->getWidth() - endX);
            thumbnail->repaint();
        }

        a->setBounds (startX, 0, endX - startX, getHeight());
    }

    repaint();
}

void AudioDisplayComponent::mouseMove (const juce::MouseEvent& e)
{
    hoverSample = getWidth() > 0 ? (float) e.x / (float) getWidth() * (float) getTotalLength() : 0.0f;
}

void AudioDisplayComponent::resized()
{
    // The thumbnail comes first: layoutSampleAreas subtracts from its width to get the right
    // strip.
    thumbnail->setBounds (getLocalBounds());
    layoutSampleAreas (nullptr);
}

void AudioDisplayComponent::paintGridAndCursor (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffd3d3d3).withAlpha (0.1f));

    const int n = getTotalLength();
    auto* mainArea = areas[0];

    // Returning on a count of 0 also keeps it out of the division below.
    if (thumbnail->getLengthInSeconds() == 0.0 || n == 0 || mainArea == nullptr)
        return;

    // Integer division: 500 pixels show the grid for 50 samples (10) but not for 51 (9).
    if (getWidth() / n > 9)
    {
        g.setColour (juce::Colours::white.withAlpha (0.05f));

        for (int i = 0; i < n; ++i)
            g.drawVerticalLine (mainArea->sampleToX (i), 0.0f, (float) getHeight());
    }

    if (playbackPosition > 0.0 && mainArea->getWidth() != 0)
    {
        // The stored value itself is clamped, so getPlaybackPosition returns at most 1 after a
        // draw. An area at x 100 that is 200 wide puts position 0.25 at x 150.
        playbackPosition = juce::jlimit (0.0, 1.0, playbackPosition);
        const int x = mainArea->getX() + (int) (playbackPosition * mainArea->getWidth());

        g.setColour (juce::Colour (0xffd3d3d3).withAlpha (0.05f));
        g.fillRect (x, 0, x == 0 ? 5 : 10, getHeight());
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawLine ((float) x, 0.0f, (float) x, (float) getHeight(), 0.5f);
    }
}

//==============================================================================
AudioDisplayComponent::SampleArea::SampleArea (int type, AudioDisplayComponent* display) : areaType (type),
                                                                                           parentDisplay (display)
{
    edgeLookAndFeel = std::make_unique<EdgeLookAndFeel> (this);
    leftEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::leftEdge);
    rightEdge = std::make_unique<AreaEdge> (this, juce::ResizableEdgeComponent::rightEdge);

    for (auto* edge : { leftEdge.get(), rightEdge.get() })
    {
        edge->setLookAndFeel (edgeLookAndFeel.get());
        addAndMakeVisible (edge);
        // The edge handles each event first and resizes the area. The area then receives it with
        // eventComponent set to that edge, which is how mouseDown tells the two sides apart.
        edge->addMouseListener (this, true);
    }

    // The edges take the clicks; the area itself lets them through to the waveform below.
    setInterceptsMouseClicks (false, true);
    setActive (false);
}

AudioDisplayComponent::SampleArea::~SampleArea()
{
    // The edges let go of the look and feel before it is deleted, as JUCE expects no component to
    // be using a LookAndFeel that is being destroyed.
    for (auto* edge : { leftEdge.get(), rightEdge.get() })
    {
        edge->removeMouseListener (this);
        edge->setLookAndFeel (nullptr);
    }

    leftEdge = nullptr;
    rightEdge = nullptr;
    edgeLookAndFeel = nullptr;
}

juce::Component& AudioDisplayComponent::SampleArea::getLeftEdge() const noexcept
{
    return *leftEdge;
}

juce::Component& AudioDisplayComponent::SampleArea::getRightEdge() const noexcept
{
    return *rightEdge;
}

// Divides by n - 1, so the last sample lies on the right border. With 100 samples on 500 pixels,
// sample 20 gives 101 and sample 99 gives 500; the exclusive end 100 is capped to 500 too.
// Negative samples are not capped.
int AudioDisplayComponent::SampleArea::sampleToX (int sample) const
{
    const int n = parentDisplay->getTotalLength();

    // With one sample (or none) there is no distance to divide by.
    const double proportion = n > 1 ? juce::jmin ((double) sample / (double) (n - 1), 1.0) : 0.0;
    const int x = juce::roundToInt (proportion * parentDisplay->getWidth());

    // An area may sit inside another component, for instance another area; its bounds then need
    // that parent's coordinates.
    if (auto* parent = getParentComponent(); parent != nullptr && parent != parentDisplay)
        return parent->getLocalPoint (parentDisplay, juce::Point<int> (x, 0)).x;

    return x;
}

int AudioDisplayComponent::SampleArea::xToSample (int x) const
{
    if (auto* parent = getParentComponent(); parent != nullptr && parent != parentDisplay)
        x = parentDisplay->getLocalPoint (parent, juce::Point<int> (x, 0)).x;

    const int width = parentDisplay->getWidth();

    if (width <= 0)
        return 0;

    // Cuts the fraction off: on 500 pixels with 100 samples, x 101 gives 20.2 and so sample 20.
    // The result is not clamped, so x has to be inside the display already, which mouseUp ensures
    // with applyBoundsRules.
    return (int) ((double) x / (double) width * (double) parentDisplay->getTotalLength());
}

void AudioDisplayComponent::SampleArea::setActive (bool shouldBeActive)
{
    areaEnabled = shouldBeActive;
    leftEdge->setInterceptsMouseClicks (shouldBeActive, shouldBeActive);
    rightEdge->setInterceptsMouseClicks (shouldBeActive, shouldBeActive);
}

void AudioDisplayComponent::SampleArea::setEdgeLimits (juce::Range<int> startRange, juce::Range<int> endRange)
{
    if (startRange.isEmpty() && endRange.isEmpty())
    {
        useConstrainer = false;
        return;
    }

    // The limits are kept as pixels for the display's present width and length. One empty range
    // beside a filled one pins its edge, since its minimum and maximum become equal.
    useConstrainer = true;
    minLeft = sampleToX (startRange.getStart());
    maxLeft = juce::jmax (minLeft, sampleToX (startRange.getEnd()));
    minRight = sampleToX (endRange.getStart());
    maxRight = juce::jmax (minRight, sampleToX (endRange.getEnd()));
}

juce::Colour AudioDisplayComponent::SampleArea::getAreaColour() const
{
    switch (areaType)
    {
        case 0: return juce::Colour (0xffffffff);
        case 1: return juce::Colour (0xff0000ff);
        case 2: return juce::Colour (0xff008000);
        case 3: return juce::Colour (0xffffff00);
        default: return juce::Colour (0x00000000);
    }
}

void AudioDisplayComponent::SampleArea::mouseDown (const juce::MouseEvent& e)
{
    // The width tells mouseUp whether an edge moved; the bounds let a display without material
    // undo the drag.
    widthAtMouseDown = getWidth();
    boundsAtMouseDown = getBounds();
    leftEdgeClicked = e.eventComponent == leftEdge.get();
    parentDisplay->currentClickArea = this;
}

void AudioDisplayComponent::SampleArea::mouseDrag (const juce::MouseEvent&)
{
    // Without material there is nothing to select: the edge's own resize is taken back.
    if (parentDisplay->getTotalLength() == 0)
    {
        setBounds (boundsAtMouseDown);
        return;
    }

    applyBoundsRules();
    // The dragged area is skipped: its stored range changes only on release, so laying it out now
    // would snap it back.
    parentDisplay->layoutSampleAreas (this);
}

void AudioDisplayComponent::SampleArea::mouseUp (const juce::MouseEvent&)
{
    if (parentDisplay->getTotalLength() == 0)
    {
        setBounds (boundsAtMouseDown);
        return;
    }

    applyBoundsRules();

    // Moving one edge changes the width, so an equal width means a plain click. Returning here
    // keeps the exact range from being replaced by one rounded through pixels.
    if (getWidth() == widthAtMouseDown)
        return;

    if (leftEdgeClicked)
        sampleRange.setStart (xToSample (getX()));
    else
        sampleRange.setEnd (xToSample (getX() + getWidth()));

    const int index = parentDisplay->areas.indexOf (parentDisplay->currentClickArea);
    parentDisplay->listeners.call ([this, index] (Listener& l) { l.areaRangeChanged (parentDisplay, index); });
    parentDisplay->repaint();
}

// Corrects the bounds in a fixed order: minimum width, then the parent's borders, then the edge
// limits, which therefore have the last word.
void AudioDisplayComponent::SampleArea::applyBoundsRules()
{
    auto* parent = getParentComponent();
    const int parentWidth = parent != nullptr ? parent->getWidth() : parentDisplay->getWidth();
    int x = getX(), w = getWidth();
    const int h = getHeight();

    // The edge not being dragged stays put: a left edge pulled to x 145 against a right border at
    // 150 goes back to 140.
    if (w <= 9)
    {
        const int right = x + w;
        x = leftEdgeClicked ? right - 10 : x;
        w = 10;
    }

    // Cuts off what sticks out and leaves the right border in place: x -5 with width 50 becomes x
    // 0 with width 45.
    if (x < 0)
    {
        w = x + w;
        x = 0;
    }

    if (x + w > parentWidth)
        w = parentWidth - x;

    // Moving the left border keeps the right one: with minLeft 100, x 80 and width 120 become x
    // 100 and width 100. The right border is looked at only when the left one is within its
    // limits.
    if (useConstrainer)
    {
        const int right = x + w;

        if (x < minLeft)
        {
            x = minLeft;
            w = right - x;
        }
        else if (x > maxLeft)
        {
            x = maxLeft;
            w = right - x;
        }
        else if (right < minRight || right > maxRight)
        {
            w = juce::jlimit (minRight, maxRight, right) - x;
        }
    }

    setBounds (x, 0, w, h);
}

void AudioDisplayComponent::SampleArea::resized()
{
    // Each handle is 5 pixels wide, so at the 10 pixel minimum of a drag the two meet without
    // overlapping.
    leftEdge->setBounds (0, 0, 5, getHeight());
    rightEdge->setBounds (getWidth() - 5, 0, 5, getHeight());
}

void AudioDisplayComponent::SampleArea::paint (juce::Graphics& g)
{
    const auto c = getAreaColour();
    const bool e = areaEnabled;
    const auto w = (float) getWidth(), h = (float) getHeight();

    if (areaType == 3)
    {
        // A ramp rising from the bottom left to the top right, filled below its slope.
        juce::Path triangle;
        triangle.startNewSubPath (0.0f, h);
        triangle.lineTo (w, 0.0f);
        triangle.lineTo (w, h);
        triangle.closeSubPath();

        g.setColour (c.withAlpha (e ? 0.1f : 0.05f));
        g.fillPath (triangle);
        g.setColour (c.withAlpha (0.3f));
        g.strokePath (triangle, juce::PathStrokeType (1.0f));
        return;
    }

    if (areaType != 0)
    {
        g.setColour (c.withAlpha (e ? 0.15f : 0.06f));
        g.fillAll();
        g.setColour (c.withAlpha (0.3f));
        g.drawRect (getLocalBounds(), 1);
        g.setColour (c);
        g.drawVerticalLine (0, 0.0f, h);
        g.drawVerticalLine (getWidth() - 1, 0.0f, h);
        return;
    }

    g.setColour (c.withAlpha (e ? 0.1f : 0.02f));
    g.fillAll();
    g.setColour (c.withAlpha (0.3f));
    g.drawRect (getLocalBounds(), 1);
}

} // namespace tovel
