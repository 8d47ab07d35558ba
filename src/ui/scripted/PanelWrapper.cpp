/*
 * Shows a script panel as a BorderPanel and carries changes both ways between them. The
 * constructor connects the widget to the panel's drawing, animation, popup data and dragging
 * bounds, hands it over with setWidget(), applies the stored properties and last asks the panel to
 * draw itself. Later, applyProperty() forwards single changes, rereading border and range as
 * groups. Modal panels share the one overlay of the content, and applyValue() decides which of
 * them is on it. Mouse events go to the script panel, and a drag is written back as its new
 * position.
 */
#include "ui/scripted/PanelWrapper.h"

#include "scripting/api/GraphicsObject.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/scripted/ScriptContentComponent.h"

#include <cmath>

namespace tovel
{

using PanelWrapper = ScriptCreatedComponentWrappers::PanelWrapper;
using SP = ScriptingApi::Content::ScriptPanel;
using SC = ScriptingApi::Content::ScriptComponent;

namespace
{
// The panel's own properties, after the base ones.
enum PanelProperty
{
    // These numbers must follow the order in which the panel declares its own properties, since
    // they are passed to getScriptObjectPropertyAt(). Starting at SC::numProperties also keeps
    // them apart from the base indexes, so one switch can hold both.
    borderSize = SC::numProperties,
    borderRadius,
    opaque,
    allowDragging,
    allowCallbacks,
    popupMenuItems,
    popupOnRightClick,
    popupMenuAlign,
    selectedPopupIndex,
    stepSize,
    enableMidiLearn,
    holdIsRightClick,
    isPopupPanel
};

juce::var propertyOf (const SC& sc, int index)
{
    return sc.getScriptObjectPropertyAt (index);
}

juce::Colour colourOf (const SC& sc, int index)
{
    return juce::Colour (ScriptCreatedComponentWrapper::colourFromVar (propertyOf (sc, index)));
}

/** One entry per line; blank lines are no entries. */
juce::StringArray popupItemsOf (const juce::var& text)
{
    juce::StringArray items;
    items.addTokens (text.toString(), "\n", "");
    items.removeEmptyStrings (true);
    return items;
}
} // namespace

PanelWrapper::PanelWrapper (ScriptContentComponent& content, int i) : ScriptCreatedComponentWrapper (content, i)
{
    auto* sp = getScriptPanel();
    // The widget draws from the panel's own draw handler. Without a script panel a bare widget is
    // still set, and the rest of the setup, which needs the panel, is left out.
    auto panel = std::make_unique<BorderPanel> (sp != nullptr ? &sp->getGraphics().getDrawHandler() : nullptr);

    if (sp == nullptr)
    {
        setWidget (std::move (panel));
        return;
    }

    panel->setName (sp->getName().toString());

    // The widget holds the animation weakly; the wrapper keeps it alive, so it dies on this thread.
    if (auto* a = dynamic_cast<PanelRLottieAnimation*> (sp->getAnimation().get()))
    {
        shownAnimation = a->get();
        panel->setAnimation (shownAnimation.get());
    }

    panel->addMouseCallbackListener (this);

    panel->setDraggable ((bool) propertyOf (*sp, allowDragging));
    panel->getConstrainer().setDraggingArea (sp->getDraggingBounds());
    panel->getConstrainer().addListener (this);

    panel->setOpaque ((bool) propertyOf (*sp, opaque));
    panel->setIsPopupPanel ((bool) propertyOf (*sp, isPopupPanel));
    panel->setPopupData (sp->getPopupData(), sp->getPopupPosition());

    if (auto* p = dynamic_cast<Processor*> (content.getContentProcessor()))
        panel->setup (p, i, sp->getName().toString());

    panel->setUsingCustomPaintRoutine (sp->getPaintRoutine().isObject() || sp->usesFixedImageState());

    setWidget (std::move (panel));
    applyCursor();
    applyStoredProperties();

    // The widget is complete and in place by now, so the drawing asked for here has somewhere to
    // go.
    sp->internalRepaint();
}

PanelWrapper::~PanelWrapper()
{
    if (auto* panel = getBorderPanel())
    {
        panel->removeMouseCallbackListener (this);
        panel->getConstrainer().removeListener (this);
    }
}

BorderPanel* PanelWrapper::getBorderPanel() const noexcept
{
    return dynamic_cast<BorderPanel*> (getComponent());
}

SP* PanelWrapper::getScriptPanel() const noexcept
{
    return dynamic_cast<SP*> (getScriptComponent());
}

// Expects both the script panel and the widget, which holds for its caller, the constructor, after
// setWidget(). An empty path leaves the cursor and cursorImage as they are.
void PanelWrapper::applyCursor()
{
    auto* sp = getScriptPanel();
    auto* panel = getBorderPanel();
    const auto info = sp->getMouseCursorInfo();

    if (info.path.isEmpty())
        return;

    cursorImage = juce::Image (juce::Image::ARGB, cursorSize, cursorSize, true);

    {
        // The inner scope ends the drawing before the image is handed to the cursor. The path is
        // scaled with its proportions kept and centred: 40 by 20 becomes 80 by 40, with 20 pixels
        // free above and below.
        juce::Graphics g (cursorImage);
        auto path = info.path;
        path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.0f, (float) cursorSize, (float) cursorSize, true));
        g.setColour (info.colour);
        g.fillPath (path);
    }

    // The hot spot is a pixel of the image, whatever numbers the script gave.
    const auto hotSpotOf = [] (float relative) {
        // NaN is sorted out first because it would pass both limits. The inner limit keeps the
        // rounding within int, the outer one keeps 1.0 on the image: 0.5 gives 40, 1.0 gives 80
        // and then 79.
        return ! std::isnan (relative) ? juce::jlimit (0, cursorSize - 1, juce::roundToInt (juce::jlimit (0.0f, 1.0f, relative) * (float) cursorSize)) : 0;
    };

    cursorHotSpot = { hotSpotOf (info.hitPoint.x), hotSpotOf (info.hitPoint.y) };
    panel->setMouseCursor (juce::MouseCursor (cursorImage, cursorHotSpot.x, cursorHotSpot.y));
}

void PanelWrapper::applyBorder()
{
    auto* sp = getScriptPanel();
    auto* panel = getBorderPanel();

    if (sp == nullptr || panel == nullptr)
        return;

    panel->colour1 = colourOf (*sp, SC::itemColour);
    panel->colour2 = colourOf (*sp, SC::itemColour2);
    panel->borderColour = colourOf (*sp, SC::textColour);
    panel->borderRadius = (float) (double) propertyOf (*sp, borderRadius);
    panel->borderSize = (float) (double) propertyOf (*sp, borderSize);
    panel->repaint();
}

void PanelWrapper::applyRange()
{
    auto* sp = getScriptPanel();
    auto* panel = getBorderPanel();

    if (sp == nullptr || panel == nullptr)
        return;

    juce::NormalisableRange<double> r;
    // The bounds arrive one property at a time, so both are read together. Moving 0..1 to 5..10
    // first gives 5..1, which is rejected, and then 5..10, which is set. A NaN bound fails the
    // comparison as well.
    const double start = propertyOf (*sp, SC::min), end = propertyOf (*sp, SC::max);

    // A reversed or empty range would trip the toolkit's checks: the widget keeps the old one.
    if (! (end > start))
        return;

    r.start = start;
    r.end = end;
    // A negative step counts as 0, which means no snapping.
    r.interval = juce::jmax (0.0, (double) propertyOf (*sp, stepSize));
    panel->setRange (r);
}

void PanelWrapper::applyProperty (int propertyIndex, const juce::var& newValue)
{
    applyCommonProperty (propertyIndex);

    auto* sp = getScriptPanel();
    auto* panel = getBorderPanel();

    if (sp == nullptr || panel == nullptr)
        return;

    switch (propertyIndex)
    {
        // A modal panel is shown and hidden by the overlay.
        case SC::visible:
            if (sp->isModal())
                applyValue (sp->getValue());
            break;
        case SC::min:
        case SC::max:
        case stepSize: applyRange(); break;
        case SC::tooltip: panel->setTooltip (newValue.toString()); break;
        case SC::itemColour:
        case SC::itemColour2:
        case SC::textColour:
        case borderSize:
        case borderRadius: applyBorder(); break;
        case opaque: panel->setOpaque ((bool) newValue); break;
        case allowCallbacks: panel->setAllowCallback (newValue.toString()); break;
        case popupMenuItems: panel->setPopupMenuItems (popupItemsOf (newValue)); break;
        case popupOnRightClick: panel->setPopupOnRightClick ((bool) newValue); break;
        case popupMenuAlign: panel->setPopupMenuAlign ((bool) newValue); break;
        case selectedPopupIndex: panel->setActivePopupItem ((int) newValue); break;
        case enableMidiLearn: panel->setEnableMidiLearn ((bool) newValue); break;
        case holdIsRightClick: panel->setTouchEnabled ((bool) newValue); break;
        default: break;
    }
}

void PanelWrapper::applyAllProperties()
{
    auto* sp = getScriptPanel();
    auto* panel = getBorderPanel();

    if (sp == nullptr || panel == nullptr)
        return;

    applyBorder();
    panel->setPopupMenuItems (popupItemsOf (propertyOf (*sp, popupMenuItems)));
    panel->setOpaque ((bool) propertyOf (*sp, opaque));
    panel->setActivePopupItem ((int) propertyOf (*sp, selectedPopupIndex));
    panel->setPopupOnRightClick ((bool) propertyOf (*sp, popupOnRightClick));
    panel->setPopupMenuAlign ((bool) propertyOf (*sp, popupMenuAlign));
    panel->setTooltip (propertyOf (*sp, SC::tooltip).toString());
    panel->setTouchEnabled ((bool) propertyOf (*sp, holdIsRightClick));
    panel->setPopupData (sp->getPopupData(), sp->getPopupPosition());
    applyRange();
    // A disabled panel lets clicks through to what lies behind it, while its child components
    // still get theirs.
    panel->setInterceptsMouseClicks ((bool) propertyOf (*sp, SC::enabled), true);
    panel->repaint();
    panel->setAllowCallback (propertyOf (*sp, allowCallbacks).toString());
    getContent().repaint();
}

// The value argument is not used: the panel's own state decides, which is why applyProperty() can
// call this when the visible property changes.
void PanelWrapper::applyValue (const juce::var&)
{
    auto* sp = getScriptPanel();
    auto* panel = getBorderPanel();

    if (sp == nullptr || panel == nullptr)
        return;

    if (! sp->isModal())
    {
        panel->setVisible ((bool) propertyOf (*sp, SC::visible));
        panel->repaint();
        return;
    }

    auto& overlay = getContent().getModalOverlay();

    if (! sp->isVisibleInHierarchy (true))
    {
        // Only the panel that is on the overlay may close it; a hidden one must not take away
        // another's.
        if (overlay.shownPanel.get() == sp)
            overlay.closeModalPanel();

        return;
    }

    // After a rebuild the panel may still be on the overlay without a widget there: shown again.
    if (overlay.shownPanel.get() == sp && overlay.shownWidget.getComponent() == panel)
        return;

    // The overlay shows one panel: the one there goes first.
    overlay.closeModalPanel();

    // shownPanel and shownWidget are set as a pair, since the early return above compares both.
    // The panel is raised after the overlay, so it ends up in front; neither call takes the
    // keyboard focus.
    overlay.shownPanel = sp;
    sp->showAsPopup (true);
    overlay.shownWidget = panel;
    overlay.setVisible (true);
    overlay.toFront (false);
    panel->setVisible (true);
    panel->toFront (false);
}

void PanelWrapper::boundsChanged (juce::Rectangle<int> newBounds)
{
    if (auto* sp = getScriptPanel())
    {
        // Only the position goes back; a drag does not change the size.
        sp->set ("x", newBounds.getX());
        sp->set ("y", newBounds.getY());
    }
}

} // namespace tovel
