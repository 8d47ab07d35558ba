#include "BorderPanel.h"

#include "ui/scripted/ScriptContentComponent.h"

#include <cmath>

namespace tovel
{

namespace
{
// Set while a panel takes a parent snapshot for a layer [message thread]. Panels drawn inside it
// give their own layers a cleared image instead of a snapshot of their own: nested snapshots of
// overlapping panels would grow with the factorial of their number.
int numSnapshotsTaken = 0;

juce::Image makeCloseImage (juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, BorderPanel::closeButtonSize, BorderPanel::closeButtonSize, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.drawLine (7.0f, 7.0f, 17.0f, 17.0f, 2.0f);
    g.drawLine (17.0f, 7.0f, 7.0f, 17.0f, 2.0f);
    return image;
}
} // namespace

BorderPanel::BorderPanel (DrawActions::Handler* handler)
{
    setDrawActionHandler (handler);

    closeButton.setImages (false, true, true, makeCloseImage (juce::Colours::white.withAlpha (0.6f)), 1.0f, {}, makeCloseImage (juce::Colours::white), 1.0f, {}, makeCloseImage (juce::Colours::white), 1.0f, {});
    closeButton.addListener (this);
    addChildComponent (closeButton);
}

BorderPanel::~BorderPanel()
{
    if (auto* h = drawHandler.get())
        h->removeListener (this);

    closeButton.removeListener (this);
}

void BorderPanel::setDrawActionHandler (DrawActions::Handler* newHandler)
{
    if (auto* old = drawHandler.get())
        old->removeListener (this);

    drawHandler = newHandler;

    if (newHandler != nullptr)
        newHandler->addListener (this);
}

void BorderPanel::setIsPopupPanel (bool shouldBePopup)
{
    isPopupPanel = shouldBePopup;
    resized();
    repaint();
}

void BorderPanel::paint (juce::Graphics& g)
{
    // Set while the parent is drawn for a layer beneath this panel: the panel is not part of it.
    if (paintGuard)
        return;

    if (auto* a = animation.get())
    {
        a->render (g);
        return;
    }

    if (! isUsingCustomPaintRoutine)
    {
        g.setGradientFill (juce::ColourGradient (colour1, 0.0f, 0.0f, colour2, 0.0f, (float) getHeight(), false));

        const float b = borderSize;
        auto area = juce::Rectangle<float> (b, b, (float) getWidth() - 2.0f * b, (float) getHeight() - 2.0f * b).expanded (b * 0.5f);

        if (isPopupPanel)
            area = area.reduced ((float) popupMargin);

        if (area.isEmpty() || area.getX() < 0.0f || area.getY() < 0.0f)
            return;

        // The radius is a script property: the path code takes a negative one as corners of that
        // size (a huge one allocates without bound), so it starts at 0.
        const float radius = std::isfinite (borderRadius) ? juce::jmax (0.0f, borderRadius) : 0.0f;

        g.fillRoundedRectangle (area, radius);
        g.setColour (borderColour);
        g.drawRoundedRectangle (area, radius, borderSize);
        return;
    }

    if (isOpaque())
        g.fillAll (juce::Colours::black);

    replayActions (g);
}

void BorderPanel::replayActions (juce::Graphics& g)
{
    // A copy taken under the handler's lock: the script thread may publish meanwhile.
    DrawActions::Handler::Iterator it (drawHandler.get());
    const auto& actions = it.getActions();

    bool anyWantsImage = false;

    for (auto* a : actions)
        anyWantsImage = anyWantsImage || a->wantsCachedImage();

    if (! anyWantsImage)
    {
        for (auto* a : actions)
            a->perform (g);

        return;
    }

    for (auto* a : actions)
    {
        if (! a->wantsCachedImage())
        {
            a->perform (g);
            continue;
        }

        juce::Image image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, getHeight()), true);
        auto* parent = getParentComponent();

        if (parent != nullptr && a->wantsToDrawOnParent() && numSnapshotsTaken == 0)
        {
            // The snapshot covers only the part of the panel inside its parent: it goes into an
            // image of the panel's own size at that part's place, the rest stays clear.
            const auto bounds = getBoundsInParent();
            const auto visible = bounds.getIntersection (parent->getLocalBounds());

            if (! visible.isEmpty())
            {
                const juce::ScopedValueSetter<bool> guard (paintGuard, true);
                const juce::ScopedValueSetter<int> nested (numSnapshotsTaken, numSnapshotsTaken + 1);
                const auto snapshot = parent->createComponentSnapshot (visible, true, 1.0f);

                juce::Graphics ig (image);
                ig.drawImageAt (snapshot, visible.getX() - bounds.getX(), visible.getY() - bounds.getY());
            }
        }

        a->setCachedImage (image);

        {
            juce::Graphics ig (image);
            a->perform (ig);
        }

        g.drawImageAt (image, 0, 0);
    }
}

void BorderPanel::resized()
{
    closeButton.setVisible (isPopupPanel);

    if (isPopupPanel)
        closeButton.setBounds (getWidth() - closeButtonSize, 0, closeButtonSize, closeButtonSize);
}

void BorderPanel::buttonClicked (juce::Button*)
{
    auto* content = findParentComponentOfClass<ScriptContentComponent>();

    if (content == nullptr)
        return;

    for (int i = 0; i < content->getNumWrappers(); ++i)
    {
        auto* w = content->getWrapper (i);

        if (w == nullptr || w->getComponent() != this)
            continue;

        if (auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (w->getScriptComponent()))
        {
            // A modal panel leaves the overlay with it, so nothing stays covered.
            auto& overlay = content->getModalOverlay();

            if (overlay.shownPanel.get() == panel)
                overlay.closeModalPanel();
            else
                panel->closeAsPopup();
        }

        return;
    }
}

} // namespace tovel
