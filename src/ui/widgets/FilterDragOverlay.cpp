/*
 * Edits an equaliser with the mouse: a graph and a spectrum fill the area inside the inset, and
 * one handle per band lies in front of them. Mouse positions become frequency and gain and are
 * written to the equaliser as attributes. Its change messages come back through
 * changeListenerCallback, which rebuilds the handles if the number of bands differs and then moves
 * them. A timer separately copies the filter coefficients into the graph and redraws the spectrum.
 * The equaliser is held by weak reference and looked up again at each use, so it may be deleted
 * before the overlay.
 */
#include "ui/widgets/FilterDragOverlay.h"

#include "tools/MarkdownLinkPath.h"
#include "tv_modules/effects/CurveEq.h"
#include "ui/widgets/PopupLookAndFeel.h"
#include "ui/widgets/SharedFontSet.h"

#include <limits>

namespace tovel
{

namespace
{
// The position in this list is the number stored in a band's Type attribute. The ids below and the
// outlines in createPath must keep the same order and length, since one index serves them all.
const char* const typeNames[] = { "Low Pass", "High Pass", "Low Shelf", "High Shelf", "Peak" };
const char* const typeIds[] = { "low-pass", "high-pass", "low-shelf", "high-shelf", "peak" };
constexpr int numMenuTypes = 5;

constexpr int handleSize = 24;
// Used for both ends of the gain scale. getGainForY and getHandlePosition must share it, or a
// handle would jump when it is released.
constexpr double maxGainDb = 24.0;
constexpr double minQ = 0.1, maxQ = 8.0, qStep = 1.3;

// The equaliser's attributes form one flat list with a block of numBandParameters per band, so
// band 2 starts at 2 * numBandParameters.
int attributeIndex (int band, CurveEq::BandParameter p)
{
    return band * CurveEq::numBandParameters + p;
}
} // namespace

//==============================================================================
juce::String FilterDragOverlay::Factory::getIdForType (int type)
{
    return juce::isPositiveAndBelow (type, numMenuTypes) ? juce::String (typeIds[type]) : juce::String();
}

juce::Path FilterDragOverlay::Factory::createPath (const juce::String& id) const
{
    // Response sketches on a 10 x 10 grid: the pass band high, the stop band falling away.
    static const char* const outlines[] = {
        "m 0 3 l 5 3 q 7 3 10 10 l 0 10 z",              // low pass
        "m 10 3 l 5 3 q 3 3 0 10 l 10 10 z",             // high pass
        "m 0 2 l 3 2 l 7 6 l 10 6 l 10 10 l 0 10 z",     // low shelf
        "m 0 6 l 3 6 l 7 2 l 10 2 l 10 10 l 0 10 z",     // high shelf
        "m 0 7 l 3 7 q 5 -2 7 7 l 10 7 l 10 10 l 0 10 z" // peak
    };

    // Runs on each call, so the check for duplicates keeps the list at one entry per type.
    for (int i = 0; i < numMenuTypes; ++i)
        ids.addIfNotAlreadyThere (typeIds[i]);

    // An id that is not found gives -1, which leaves the path below empty.
    const int index = juce::StringArray (typeIds, numMenuTypes).indexOf (sanitizeMarkdownLinkPath (id));

    juce::Path p;

    if (index >= 0)
        p.restoreFromString (outlines[index]);

    return p;
}

//==============================================================================
FilterDragOverlay::FFTDisplay::FFTDisplay (FilterDragOverlay& parent)
    : FFTDisplayBase (parent.getEqualiser() != nullptr ? &parent.getEqualiser()->getFFTBuffer() : nullptr),
      overlay (parent)
{
    // Lets clicks through to the overlay, whose mouseDown adds bands. The base class gets its
    // buffer through the parent while the overlay is still being constructed, so the overlay must
    // declare eq before fftDisplay.
    setInterceptsMouseClicks (false, false);
}

juce::Colour FilterDragOverlay::FFTDisplay::getColourForAnalyserBase (int colourType)
{
    // The spectrum lies over the graph, so its background stays clear.
    if (colourType == AudioAnalyserComponent::bgColour)
        return juce::Colours::transparentBlack;

    // Unset colours fall back to the analyser panels' grey.
    return overlay.isColourSpecified (colourType) ? overlay.findColour (colourType) : juce::Colour (0xff555555);
}

double FilterDragOverlay::FFTDisplay::getSamplerate() const
{
    auto* eq = overlay.getEqualiser();
    // The rate may still be 0 before playback is prepared. timerCallback falls back to the same
    // 44100, so that curve and spectrum share one frequency scale.
    return eq != nullptr && eq->getSampleRate() > 0.0 ? eq->getSampleRate() : 44100.0;
}

void FilterDragOverlay::FFTDisplay::paint (juce::Graphics& g)
{
    auto* eq = overlay.getEqualiser();

    if (eq != nullptr && eq->isSpectrumAnalyserEnabled() && ! eq->isBypassed())
        drawSpectrum (g, getLocalBounds());
}

//==============================================================================
FilterDragOverlay::FilterDragComponent::FilterDragComponent (FilterDragOverlay& parent, int bandIndex)
    : overlay (parent),
      index (bandIndex)
{
    // The whole 24 x 24 square takes the mouse, while paint insets the visible box by 6 on each
    // side to 12 x 12.
    setSize (handleSize, handleSize);
}

void FilterDragOverlay::FilterDragComponent::setSelected (bool shouldBeSelected)
{
    selected = shouldBeSelected;
    repaint();
}

void FilterDragOverlay::FilterDragComponent::paint (juce::Graphics& g)
{
    auto* eq = overlay.getEqualiser();
    // Attributes are floats, so a switch counts as on from 0.5 upwards. The menu uses the same
    // threshold.
    const bool enabled = eq == nullptr || eq->getAttribute (attributeIndex (index, CurveEq::Enabled)) >= 0.5f;
    const auto colour = overlay.findColour (handleColour);
    const auto area = getLocalBounds().reduced (6).toFloat();

    g.setColour (colour.withAlpha (0.3f));
    g.fillRect (area);

    g.setColour (colour.withAlpha (enabled ? 1.0f : 0.3f));
    g.drawRect (area, selected ? 2.0f : 1.0f);

    g.setFont (overlay.getHandleFont());
    g.drawText (juce::String (index), getLocalBounds(), juce::Justification::centred);
}

void FilterDragOverlay::FilterDragComponent::mouseDown (const juce::MouseEvent& e)
{
    // Tested before the left button, so that Ctrl + left click opens the menu and does not start a
    // drag.
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        overlay.showMenu (index, this);
        return;
    }

    if (e.mods.isLeftButtonDown())
    {
        // A listener may replace the bands (a preset), and with them this handle.
        const juce::Component::SafePointer<FilterDragComponent> safeThis (this);
        overlay.selectDragger (index);

        if (safeThis == nullptr)
            return;

        // From here on updatePositions leaves this handle alone, so that change messages cannot
        // pull it away from the mouse.
        dragging = true;
        dragger.startDraggingComponent (this, e);
    }
}

void FilterDragOverlay::FilterDragComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The drag events that follow a menu click end here, because dragging was not set.
    if (! dragging)
        return;

    dragger.dragComponent (this, e, &overlay.getConstrainer());

    if (auto* eq = overlay.getEqualiser())
    {
        // Read after the move, so the values follow the constrained position and not the raw
        // mouse. The handle is a child of the overlay, so its bounds are already in the
        // coordinates that the conversions expect.
        const auto centre = getBounds().getCentre().toFloat();
        const double frequency = juce::jlimit (20.0, 20000.0, overlay.getFrequencyForX (centre.x));

        // No notification is requested for the many steps of a drag. The graph does not depend on
        // one, since timerCallback polls the coefficients.
        eq->setAttribute (attributeIndex (index, CurveEq::Freq), (float) frequency, juce::dontSendNotification);
        eq->setAttribute (attributeIndex (index, CurveEq::Gain), (float) overlay.getGainForY (centre.y), juce::dontSendNotification);
    }
}

void FilterDragOverlay::FilterDragComponent::mouseUp (const juce::MouseEvent&)
{
    // Lets updatePositions place the handle from the band's attributes again.
    dragging = false;
    // Only the mark is cleared. Listeners are not told about -1, so they may go on showing the
    // last band.
    overlay.selectDragger (-1);
}

void FilterDragOverlay::FilterDragComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    auto* eq = overlay.getEqualiser();

    if (eq == nullptr || ! (e.mods.isCtrlDown() || overlay.isWheelAllowedWithoutModifier()))
    {
        // The default handling passes the event to the parent, so a surrounding viewport can still
        // scroll.
        Component::mouseWheelMove (e, wheel);
        return;
    }

    // A purely horizontal wheel move has no vertical part and would otherwise count as a step
    // down.
    if (wheel.deltaY == 0.0f)
        return;

    const int q = attributeIndex (index, CurveEq::Q);
    const double current = eq->getAttribute (q);
    // Steps are ratios, so they feel even over the range: 1.0 goes up to 1.3 and then 1.69. At the
    // ends the result is clamped: 7.0 * 1.3 = 9.1 becomes 8.0.
    const double next = wheel.deltaY > 0.0f ? juce::jmin (maxQ, current * qStep) : juce::jmax (minQ, current / qStep);

    eq->setAttribute (q, (float) next, juce::dontSendNotification);
}

//==============================================================================
FilterDragOverlay::FilterDragOverlay (CurveEq* equaliser)
    : eq (equaliser),
      filterGraph (equaliser != nullptr ? equaliser->getNumFilterBands() : 0, 1),
      fftDisplay (*this),
      font (SharedFontSet::copyBoldFont())
{
    // Clicks on the graph must reach the overlay behind it. The order of adding is the order of
    // drawing: graph, spectrum, then the handles, which are added later and so come out in front.
    filterGraph.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (filterGraph);
    addAndMakeVisible (fftDisplay);

    // A handle stays whole inside the overlay.
    constrainer.setMinimumOnscreenAmounts (handleSize, handleSize, handleSize, handleSize);

    setColour (bgColour, juce::Colour (0xff333333));
    setColour (handleColour, juce::Colours::white);

    if (equaliser != nullptr)
    {
        equaliser->addChangeListener (this);
        // Called directly to create the first handles, which would otherwise be missing until the
        // equaliser next sends a change.
        changeListenerCallback (equaliser);
        startTimer (50);
    }
}

FilterDragOverlay::~FilterDragOverlay()
{
    // Without an equaliser the timer was not started, and stopping it again does no harm.
    stopTimer();

    // If the equaliser was deleted first, the weak reference is null and there is nothing to
    // unregister from.
    if (auto* e = getEqualiser())
        e->removeChangeListener (this);
}

void FilterDragOverlay::setHandleFont (const juce::Font& newFont)
{
    font = newFont;
    repaint();
}

CurveEq* FilterDragOverlay::getEqualiser() const
{
    // Null once the processor is deleted, so callers must test the result.
    return dynamic_cast<CurveEq*> (eq.get());
}

void FilterDragOverlay::setInset (int newInset)
{
    inset = juce::jmax (0, newInset);
    // The overlay's own bounds have not changed, so no resize would follow by itself.
    resized();
}

void FilterDragOverlay::setUsePlainBackground (bool shouldUsePlainBackground)
{
    plainBackground = shouldUsePlainBackground;
    repaint();
}

void FilterDragOverlay::addListener (Listener* l)
{
    // The list holds weak references and does not own the listeners. Adding one twice still gives
    // one call per event.
    listeners.addIfNotAlreadyThere (l);
}

void FilterDragOverlay::removeListener (Listener* l)
{
    listeners.removeAllInstancesOf (l);
}

// Maps the graph's height linearly to gain. With inset 12 and height 200, y = 62 gives (62 - 12) /
// 200 = 0.25 and so 0.25 * -48 + 24 = +12 dB. Positions above or below the graph are clamped to
// its ends, and a graph without height gives 0 dB.
double FilterDragOverlay::getGainForY (float y) const
{
    const float h = (float) filterGraph.getHeight();
    const float position = h > 0.0f ? juce::jlimit (0.0f, 1.0f, (y - (float) inset) / h) : 0.5f;
    return (double) position * -2.0 * maxGainDb + maxGainDb;
}

bool FilterDragOverlay::hasFrequencyAxis() const
{
    // The graph's axis divides by its width - 5: a sliver has no frequency under the mouse.
    return filterGraph.getWidth() > 5;
}

double FilterDragOverlay::getFrequencyForX (float x) const
{
    // The graph starts inset pixels inside the overlay and counts x from its own left edge.
    return filterGraph.xToFreq (x - (float) inset);
}

// The inverse of getGainForY and getFrequencyForX, so the two directions must be changed together.
// +12 dB gives 0.5 - 12 / 48 = 0.25, which is y = 62 for height 200 and inset 12. Without an
// equaliser the result is the origin.
juce::Point<int> FilterDragOverlay::getHandlePosition (int bandIndex) const
{
    auto* e = getEqualiser();

    if (e == nullptr)
        return {};

    const double frequency = e->getAttribute (attributeIndex (bandIndex, CurveEq::Freq));
    const double gain = e->getAttribute (attributeIndex (bandIndex, CurveEq::Gain));
    // A gain beyond 24 dB, set from elsewhere, leaves the handle at the graph's edge.
    const double y = juce::jlimit (0.0, 1.0, 0.5 - gain / (2.0 * maxGainDb)) * filterGraph.getHeight();

    // The lower limit of 1 Hz keeps zero and negative frequencies out of the axis conversion.
    return { juce::roundToInt (inset + filterGraph.freqToX (juce::jmax (1.0, frequency))), juce::roundToInt (inset + y) };
}

//==============================================================================
void FilterDragOverlay::rebuildDragComponents()
{
    // The selection belongs to the handles that are deleted on the next line. That includes one
    // being dragged, which is why mouseDown checks its own handle after telling the listeners.
    selectedIndex = -1;
    dragComponents.clear();

    if (auto* e = getEqualiser())
    {
        for (int i = 0; i < e->getNumFilterBands(); ++i)
        {
            // The array owns the handle. It has no position yet, so updatePositions must run
            // afterwards.
            auto* d = dragComponents.add (new FilterDragComponent (*this, i));
            addAndMakeVisible (d);
        }
    }
}

void FilterDragOverlay::updatePositions()
{
    for (auto* d : dragComponents)
        if (! d->isDragged())
            d->setCentrePosition (getHandlePosition (d->getBandIndex()));
}

void FilterDragOverlay::changeListenerCallback (SafeChangeBroadcaster* b)
{
    auto* e = getEqualiser();

    // Ignores messages from another sender, and any that arrive once the equaliser is gone.
    if (e == nullptr || b != e)
        return;

    filterGraph.changeListenerCallback (e);

    // Handles are kept while the count is unchanged, so that an ordinary parameter change does not
    // delete one in the middle of a drag.
    if (dragComponents.size() != e->getNumFilterBands())
        rebuildDragComponents();

    updatePositions();

    // Enabling or disabling a band changes a handle's look without moving it, so moving alone
    // would not redraw it.
    for (auto* d : dragComponents)
        d->repaint();
}

void FilterDragOverlay::timerCallback()
{
    auto* e = getEqualiser();

    if (e == nullptr)
        return;

    const double rate = e->getSampleRate() > 0.0 ? e->getSampleRate() : 44100.0;

    // Copied on each tick whether or not a change message came, so the curve also follows silent
    // attribute changes such as those of a drag.
    for (int i = 0; i < filterGraph.getNumFilters(); ++i)
        filterGraph.setCoefficients (i, rate, e->getCoefficients (i));

    // The spectrum lies over the graph: each redraw of it redraws the graph, so only a spectrum
    // that shows (or has just gone) is redrawn.
    const bool showSpectrum = e->isSpectrumAnalyserEnabled() && ! e->isBypassed();

    if (showSpectrum || spectrumShown)
        fftDisplay.repaint();

    // Remembering the last state gives one more redraw after the spectrum is switched off or
    // bypassed, which wipes the old curve. Later ticks then skip it.
    spectrumShown = showSpectrum;
}

void FilterDragOverlay::resized()
{
    const auto area = getLocalBounds().reduced (inset);
    // Graph and spectrum get identical bounds so that their frequencies line up. The handles come
    // last, because their positions are computed from the graph's new size.
    filterGraph.setBounds (area);
    fftDisplay.setBounds (area);
    updatePositions();
}

void FilterDragOverlay::paint (juce::Graphics& g)
{
    if (plainBackground)
        g.fillAll (findColour (bgColour));
    else
        PopupLookAndFeel::drawWidgetBackground (g, 0, 0, getWidth(), getHeight(), this, false);
}

void FilterDragOverlay::mouseMove (const juce::MouseEvent& e)
{
    if (! hasFrequencyAxis())
    {
        // Clears the text left from a wider layout.
        setTooltip ({});
        return;
    }

    // Past the graph's edge a narrow axis reaches frequencies beyond any integer.
    const double frequency = juce::jmin (getFrequencyForX (e.position.x), (double) std::numeric_limits<int>::max());
    // Gain is shown with one decimal and frequency is cut to whole hertz, as in "12.0 dB / 440
    // Hz".
    setTooltip (juce::String (getGainForY (e.position.y), 1) + " dB / " + juce::String ((int) frequency) + " Hz");
}

// Receives clicks beside the handles only, since these lie in front and take their own. The handle
// of a new band appears when the equaliser's change message reaches changeListenerCallback.
void FilterDragOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        showMenu (-1, this);
        return;
    }

    if (! hasFrequencyAxis())
        return;

    // The equaliser appends the band under its locks and sends its change message later.
    if (auto* eqModule = getEqualiser())
        eqModule->addBand (getFrequencyForX (e.position.x), getGainForY (e.position.y));
}

//==============================================================================
void FilterDragOverlay::fillPopupMenu (juce::PopupMenu& menu, int bandIndex)
{
    // The menu stays empty without an equaliser, and showMenu then opens nothing.
    auto* e = getEqualiser();

    if (e == nullptr)
        return;

    if (bandIndex == -1)
    {
        menu.addItem (deleteAllBands, "Delete all bands");
        menu.addItem (toggleSpectrumAnalyser, "Enable Spectrum Analyser", true, e->isSpectrumAnalyserEnabled());
        menu.addItem (cancel, "Cancel");
        return;
    }

    const int type = (int) e->getAttribute (attributeIndex (bandIndex, CurveEq::Type));
    const Factory factory;

    menu.addItem (deleteBand, "Delete Band");
    menu.addItem (enableBand, "Enable Band", true, e->getAttribute (attributeIndex (bandIndex, CurveEq::Enabled)) >= 0.5f);
    menu.addSeparator();
    menu.addSectionHeader ("Select Type");

    // The item id carries the type: entry 2 gets 8002, and popupMenuAction subtracts 8000 to get
    // 2, the low shelf. The ids must stay clear of deleteBand at 9000.
    for (int t = 0; t < numMenuTypes; ++t)
    {
        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath (factory.createPath (Factory::getIdForType (t)));
        icon->setFill (juce::Colours::white.withAlpha (0.7f));

        juce::PopupMenu::Item item (typeNames[t]);
        item.setID (selectTypeOffset + t).setTicked (t == type).setImage (std::move (icon));
        menu.addItem (std::move (item));
    }

    menu.addSeparator();
    menu.addItem (cancel, "Cancel");
}

// A dismissed menu reports 0. That value and cancel match no branch, so nothing happens.
void FilterDragOverlay::popupMenuAction (int result, int bandIndex)
{
    auto* e = getEqualiser();

    if (e == nullptr)
        return;

    if (bandIndex == -1)
    {
        if (result == deleteAllBands)
        {
            // Removes from the end, so the remaining indices stay valid: three bands go in the
            // order 2, 1, 0. Listeners get no bandRemoved on this path.
            while (e->getNumFilterBands() > 0)
                e->removeBand (e->getNumFilterBands() - 1);
        }
        else if (result == toggleSpectrumAnalyser)
            e->enableSpectrumAnalyser (! e->isSpectrumAnalyserEnabled());

        return;
    }

    // The menu is asynchronous, so the band it was opened for may be gone by the time a choice
    // arrives.
    if (! juce::isPositiveAndBelow (bandIndex, e->getNumFilterBands()))
        return;

    if (result == deleteBand)
    {
        // Later, so the menu that asked has closed before the handles are rebuilt.
        juce::WeakReference<Processor> target (e);
        // Equaliser and overlay can each be deleted before the message runs, so both are held
        // weakly and tested separately.
        juce::Component::SafePointer<FilterDragOverlay> safeThis (this);

        juce::MessageManager::callAsync ([target, safeThis, bandIndex] {
            auto* eqModule = dynamic_cast<CurveEq*> (target.get());

            // The band may have gone meanwhile (a preset, another deletion): then nothing is
            // removed and nobody is told.
            if (eqModule == nullptr || ! juce::isPositiveAndBelow (bandIndex, eqModule->getNumFilterBands()))
                return;

            eqModule->removeBand (bandIndex);

            // Told after the removal, so listeners see the shortened band list. If the overlay is
            // gone, the band is still removed but there are no listeners left to tell.
            if (auto* o = safeThis.getComponent())
                o->callListeners ([bandIndex] (Listener& l) { l.bandRemoved (bandIndex); });
        });
    }
    else if (result == enableBand)
    {
        // Toggles by threshold and writes exactly 0 or 1.
        const int a = attributeIndex (bandIndex, CurveEq::Enabled);
        e->setAttribute (a, e->getAttribute (a) >= 0.5f ? 0.0f : 1.0f, juce::sendNotification);
    }
    else if (result >= selectTypeOffset && result < selectTypeOffset + numMenuTypes)
        e->setAttribute (attributeIndex (bandIndex, CurveEq::Type), (float) (result - selectTypeOffset), juce::sendNotification);
}

void FilterDragOverlay::showMenu (int bandIndex, juce::Component* target)
{
    juce::PopupMenu menu;
    fillPopupMenu (menu, bandIndex);

    if (menu.getNumItems() == 0)
        return;

    // The overlay may be deleted while the menu is open, so the callback must not capture a plain
    // this.
    juce::Component::SafePointer<FilterDragOverlay> safeThis (this);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), [safeThis, bandIndex] (int result) {
        if (auto* o = safeThis.getComponent())
            o->popupMenuAction (result, bandIndex);
    });
}

// Handles are marked before the listeners are told, so a listener that queries the overlay sees
// the new selection. The call comes last because a listener may delete the overlay, after which no
// member may be used.
void FilterDragOverlay::selectDragger (int n)
{
    selectedIndex = n;

    for (auto* d : dragComponents)
        d->setSelected (d->getBandIndex() == n);

    if (n == -1)
        return;

    callListeners ([n] (Listener& l) { l.bandSelected (n); });
}

void FilterDragOverlay::callListeners (const std::function<void (Listener&)>& call)
{
    // A copy: a listener may leave, join or delete the overlay while it is told.
    const auto current = listeners;

    // A listener deleted during the round turns null in the copy and is skipped. One that only
    // unregisters is still called this time, and one that joins waits for the next event.
    for (auto& l : current)
        if (auto* live = l.get())
            call (*live);
}

} // namespace tovel
