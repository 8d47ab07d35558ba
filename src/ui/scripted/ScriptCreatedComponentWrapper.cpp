/*
 * Ties one script component to one widget and shows the value popup while the widget is used.
 * Script changes arrive as property changes, are matched to a property index and applied to the
 * widget; user changes go the other way through pushValueToComponent, which stores the value and
 * runs the script's control callback. The popup is a child of the enclosing FloatingTile: one
 * timer polls its text while it is open, another removes it after a delay. Most methods return
 * early when the widget or the script component is missing, which is normal for a type without
 * widget and during destruction.
 */
#include "ui/scripted/ScriptCreatedComponentWrapper.h"

#include "core/controller/MainController.h"
#include "scripting/api/ScriptConversion.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"

#include <cmath>

namespace tovel
{

namespace
{
ScriptingApi::Content::ScriptComponent* componentAt (ScriptContentComponent& content, int index)
{
    auto* c = content.getShownContent();
    return c != nullptr ? c->getComponentByIndex (index) : nullptr;
}

juce::ValueTree treeOf (ScriptingApi::Content::ScriptComponent* c)
{
    return c != nullptr ? c->getPropertyTree() : juce::ValueTree();
}

UpdateDispatcher* dispatcherOf (ScriptContentComponent& content)
{
    auto* c = content.getShownContent();
    return c != nullptr ? c->getUpdateDispatcher() : nullptr;
}
} // namespace

// The component is looked up separately for the base class, which is constructed before
// scriptComponent exists. The content must already know its shown Content; otherwise tree,
// dispatcher and component are all empty.
ScriptCreatedComponentWrapper::ScriptCreatedComponentWrapper (ScriptContentComponent& content, int i)
    : AsyncValueTreePropertyListener (treeOf (componentAt (content, i)), dispatcherOf (content)),
      contentComponent (content),
      popupHandler (std::make_unique<ValuePopupHandler> (*this)),
      scriptComponent (componentAt (content, i)),
      index (i)
{
}

// The order matters. The look and feel is detached while the widget still exists, and the popup
// goes before the widget it describes. With scriptComponent cleared, a callback fired while the
// widget is being destroyed finds nothing to write to.
ScriptCreatedComponentWrapper::~ScriptCreatedComponentWrapper()
{
    if (component != nullptr)
        component->setLookAndFeel (nullptr);

    currentPopup.reset();
    scriptComponent = nullptr;
    popupHandler->stopTimer();
    component.reset();
    stopListening();
}

juce::Timer& ScriptCreatedComponentWrapper::getPopupHandlerTimer() noexcept
{
    return *popupHandler;
}

void ScriptCreatedComponentWrapper::valueTreeParentChanged (juce::ValueTree& tree)
{
    // The tree moves on whichever thread moved it (a script's); widgets only on this one.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        contentComponent.reattachToParent (*this);
        return;
    }

    // From another thread the move is reported as a change of "parentComponent". Once handled on
    // the message thread, it reaches reattachToParent through applyCommonProperty.
    static const juce::Identifier parentComponentId ("parentComponent");
    valueTreePropertyChanged (tree, parentComponentId);
}

void ScriptCreatedComponentWrapper::handleQueuedPropertyChange (juce::ValueTree& tree, const juce::Identifier& id)
{
    // A ValueTree listener also hears changes in child trees. Without this comparison, a property
    // of a nested component would be applied to this widget.
    if (scriptComponent == nullptr || tree != scriptComponent->getPropertyTree())
        return;

    // An id that is not in the list gives -1, which applyCommonProperty ignores.
    const int propertyIndex = scriptComponent->getPropertyIdList().indexOf (id);
    // Copied under the component's property lock: the script may be writing it meanwhile.
    applyProperty (propertyIndex, scriptComponent->getStoredPropertyValue (id));
}

void ScriptCreatedComponentWrapper::applyProperty (int propertyIndex, const juce::var&)
{
    applyCommonProperty (propertyIndex);
}

// Reads nothing from the change itself: each branch fetches the current state from the component,
// so a late or repeated notice does no harm.
void ScriptCreatedComponentWrapper::applyCommonProperty (int propertyIndex)
{
    switch (propertyIndex)
    {
        case ScriptComponent::visible:
        case ScriptComponent::enabled: applyVisibility(); break;
        case ScriptComponent::x:
        case ScriptComponent::y:
        case ScriptComponent::width:
        case ScriptComponent::height: applyBounds(); break;
        case ScriptComponent::parentComponent: contentComponent.reattachToParent (*this); break;
        default: break;
    }
}

void ScriptCreatedComponentWrapper::applyVisibility()
{
    if (component == nullptr || scriptComponent == nullptr)
        return;

    const bool isVisible = (bool) scriptComponent->getScriptObjectPropertyAt (ScriptComponent::visible);
    component->setVisible (isVisible);

    // The enabled state of a hidden widget is not updated; it is caught up here when the widget
    // becomes visible again.
    if (! isVisible)
        return;

    const bool isEnabled = (bool) scriptComponent->getScriptObjectPropertyAt (ScriptComponent::enabled);
    component->setEnabled (isEnabled);
    // A disabled widget lets clicks through to what lies behind it, but its children can still be
    // hit.
    component->setInterceptsMouseClicks (isEnabled, true);
}

void ScriptCreatedComponentWrapper::applyBounds()
{
    if (component == nullptr || scriptComponent == nullptr)
        return;

    // Equal bounds are skipped. Inside a viewport a pure move is skipped too: content scrolled to
    // (0, -40) whose component says (0, 0) keeps its position as long as the size matches, while a
    // new size is applied along with the stored position.
    const auto bounds = getBoundsOf (*scriptComponent);
    const auto current = component->getBounds();

    if (bounds == current)
        return;

    // A viewport scrolls its content itself.
    if (bounds.getWidth() == current.getWidth() && bounds.getHeight() == current.getHeight() && dynamic_cast<juce::Viewport*> (component->getParentComponent()) != nullptr)
        return;

    component->setBounds (bounds);
}

// The parent is left out because its widget may not exist yet; ScriptContentComponent does the
// nesting after the wrappers are made.
void ScriptCreatedComponentWrapper::applyStoredProperties()
{
    if (scriptComponent == nullptr)
        return;

    for (int i = 0; i < scriptComponent->getPropertyIdList().size(); ++i)
        if (i != ScriptComponent::parentComponent)
            applyProperty (i, scriptComponent->getScriptObjectPropertyAt (i));
}

// The value is stored first, so a callback that reads the component sees the new one. After the
// processor's deletion the value is still stored, but no callback runs.
void ScriptCreatedComponentWrapper::pushValueToComponent (const juce::var& newValue)
{
    if (scriptComponent == nullptr)
        return;

    scriptComponent->setValue (newValue);

    if (auto* p = contentComponent.getContentProcessor())
        p->controlCallback (scriptComponent.get(), newValue);
}

void ScriptCreatedComponentWrapper::openValuePopup()
{
    // A removal still waiting belongs to the last drag; it must not take this popup.
    popupHandler->stopTimer();

    if (component == nullptr)
        return;

    auto* tile = component->findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return;

    // Any popup still open is replaced by the new one. The 30 ms timer makes the popup follow the
    // value while the user drags.
    auto popup = std::make_unique<ValuePopup> (*this);
    popup->startTimer (30);
    currentPopup = std::move (popup);

    // Added to the tile rather than to the widget, so the widget's bounds do not clip it. It needs
    // this parent before updatePopupPosition can convert coordinates.
    tile->addAndMakeVisible (*currentPopup);
    currentPopup->toFront (false);
    currentPopup->setAlwaysOnTop (true);
    updatePopupPosition();
}

void ScriptCreatedComponentWrapper::updatePopupPosition()
{
    if (currentPopup == nullptr || component == nullptr)
        return;

    auto* tile = currentPopup->getParentComponent();

    if (tile == nullptr)
        return;

    // Converts from the coordinates of the widget's parent to those of the tile: a widget at (10,
    // 20) in a panel at (100, 50) of the tile gives (110, 70).
    const auto bounds = tile->getLocalArea (component->getParentComponent(), component->getBounds());
    currentPopup->setTopLeftPosition (getPopupPosition (bounds));
}

// Calling this again restarts the 200 ms, and openValuePopup cancels it.
void ScriptCreatedComponentWrapper::startPopupRemoval()
{
    popupHandler->startTimer (200);
}

juce::uint32 ScriptCreatedComponentWrapper::colourFromVar (const juce::var& value)
{
    return ScriptConversion::getColourFromVar (value);
}

// Script values can be anything, and casting a double outside the int range is undefined, so the
// value is limited first. 12.9 gives 12, -3.7 gives -3, 1e12 gives 1000000, and NaN or infinity
// gives 0.
int ScriptCreatedComponentWrapper::toPixels (const juce::var& value)
{
    constexpr double limit = 1000000.0;
    const auto d = (double) value;
    return std::isfinite (d) ? (int) juce::jlimit (-limit, limit, d) : 0;
}

// Layout, reattaching and property changes all take their bounds from here, so their comparisons
// agree. A negative size becomes 0: a width of -5 gives an empty rectangle at the same position.
juce::Rectangle<int> ScriptCreatedComponentWrapper::getBoundsOf (const ScriptComponent& sc)
{
    auto get = [&sc] (int i) { return toPixels (sc.getScriptObjectPropertyAt (i)); };
    return { get (ScriptComponent::x), get (ScriptComponent::y), juce::jmax (0, get (ScriptComponent::width)), juce::jmax (0, get (ScriptComponent::height)) };
}

//==============================================================================
ScriptCreatedComponentWrapper::ValuePopup::Properties::Properties (MainController* mc, const juce::var& data)
    : ControlledObject (mc)
{
    // Colours are stored as 64-bit integers because 0xffffffff does not fit a signed 32-bit one.
    const std::pair<const char*, juce::var> defaults[] = {
        { "fontName", "Default" },
        { "fontSize", 14.0 },
        { "borderSize", 2.0 },
        { "borderRadius", 2.0 },
        { "margin", 3.0 },
        { "bgColour", (juce::int64) 0xffffffff },
        { "itemColour", (juce::int64) 0xaa222222 },
        { "itemColour2", (juce::int64) 0xaa222222 },
        { "textColour", (juce::int64) 0xffffffff },
    };

    // Both lists are filled from the one table, so default and current value share an index.
    for (const auto& [id, value] : defaults)
    {
        defaultValues.set (id, value);
        values.add (juce::Value (value));
    }

    // Comes after the defaults, so whatever the script supplies overrides them.
    fromDynamicObject (data);
}

void ScriptCreatedComponentWrapper::ValuePopup::Properties::fromDynamicObject (const juce::var& object)
{
    ObjectWithDefaultProperties::fromDynamicObject (object);
    // The font is looked up once per load instead of on every tick and paint, so it has to be
    // refreshed whenever the properties are loaded.
    font = getMainController()->getFontFromString (get (fontName).toString(), (float) get (fontSize));
}

juce::Colour ScriptCreatedComponentWrapper::ValuePopup::Properties::getColour (int i) const
{
    const auto v = get (i);

    // A text is read as a decimal number, so a hexadecimal text gives 0.
    const auto argb = v.isString() ? v.toString().getLargeIntValue() : (juce::int64) v;
    // Keeps the low 32 bits, so the text "4278190080" gives 0xff000000 and the number -1 gives
    // 0xffffffff.
    return juce::Colour ((juce::uint32) argb);
}

ScriptCreatedComponentWrapper::ValuePopup::ValuePopup (ScriptCreatedComponentWrapper& owner)
    : parent (owner),
      shadower (juce::DropShadow (juce::Colours::black, 10, {}))
{
    shadower.setOwner (this);
    // Called directly so that the popup has its text and size before it is first positioned, not
    // one tick later.
    timerCallback();
}

ScriptCreatedComponentWrapper::ValuePopup::~ValuePopup()
{
    stopTimer();
}

void ScriptCreatedComponentWrapper::ValuePopup::timerCallback()
{
    const auto text = parent.getPopupText();
    // The counted pointer keeps the properties alive during the call, even if showContent replaces
    // them.
    const Properties::Ptr properties = parent.getContent().getValuePopupProperties();

    // currentText is not yet changed here, so a tick without properties is simply tried again at
    // the next one.
    if (properties == nullptr || text == currentText)
        return;

    currentText = text;

    const auto& f = properties->getFont();
    const int m = toPixels (properties->get (Properties::margin));
    // With a margin of 3, a text 40.6 wide and a font 14 high, the popup becomes 40 + 6 + 5 = 51
    // wide and 6 + 14 = 20 high.
    const int w = toPixels (f.getStringWidthFloat (currentText)) + 2 * m + 5;
    const int h = 2 * m + toPixels (f.getHeight());
    setSize (juce::jmax (0, w), juce::jmax (0, h));

    ++numRepaintRequests;
    repaint();
}

void ScriptCreatedComponentWrapper::ValuePopup::paint (juce::Graphics& g)
{
    const Properties::Ptr properties = parent.getContent().getValuePopupProperties();

    if (properties == nullptr)
        return;

    const float border = (float) (double) properties->get (Properties::borderSize);
    const float radius = (float) (double) properties->get (Properties::borderRadius);
    // A stroke is centred on its outline, so the rectangle shrinks by half the border: a border of
    // 2 moves it in by 1 and the stroke ends exactly at the edge.
    const auto r = getLocalBounds().toFloat().reduced (border * 0.5f);

    g.setGradientFill (juce::ColourGradient (properties->getColour (Properties::itemColour), 0.0f, 0.0f,
                                             properties->getColour (Properties::itemColour2), 0.0f, (float) getHeight(), false));
    g.fillRoundedRectangle (r, radius);

    // bgColour paints the outline; the fill comes from the two item colours.
    g.setColour (properties->getColour (Properties::bgColour));
    g.drawRoundedRectangle (r, radius, border);

    g.setColour (properties->getColour (Properties::textColour));
    g.setFont (properties->getFont());
    g.drawText (currentText, getLocalBounds(), juce::Justification::centred, true);
}

void ScriptCreatedComponentWrapper::ValuePopupHandler::timerCallback()
{
    // Every path stops: a tick without widget or tile has nothing to remove later either.
    stopTimer();

    auto* widget = owner.getComponent();
    auto* popup = owner.currentPopup.get();

    if (widget == nullptr || popup == nullptr)
        return;

    // The animator fades a snapshot of the popup, so the popup itself can be removed and deleted
    // right below without waiting 200 ms.
    juce::Desktop::getInstance().getAnimator().fadeOut (popup, 200);

    auto* tile = widget->findParentComponentOfClass<FloatingTile>();

    if (tile == nullptr)
        return;

    tile->removeChildComponent (popup);
    owner.currentPopup.reset();
}

} // namespace tovel
