/*
 * Turns mouse and touch input into event objects for listeners, opens a script's popup menu or
 * popup tile, and moves the component when it is draggable. A mouse press and a long press meet in
 * handlePress, which picks between the menu on one side and a click event with the popup tile on
 * the other. The callback level gates both which events are sent and which properties they carry.
 * Menu choices arrive later and go out through the same listener walk as the mouse events. Since a
 * listener may delete the component, code that runs after a send checks that it still exists
 * before using it.
 */
#include "MouseCallbackComponent.h"

#include "tools/DeviceTypeInfo.h"
#include "ui/tiles/FloatingTilePopup.h"
#include "ui/widgets/WidgetPopupTile.h"

#include <unordered_map>

namespace tovel
{

//==============================================================================
void MouseCallbackComponent::RectangleConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>&, const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    // An empty area means no limit. With an area from 0 to 100, bounds 30 wide at x 90 end at 120,
    // so x becomes 100 - 30 = 70.
    if (! draggingArea.isEmpty())
    {
        if (bounds.getX() < draggingArea.getX())
            bounds.setX (draggingArea.getX());

        if (bounds.getY() < draggingArea.getY())
            bounds.setY (draggingArea.getY());

        if (bounds.getBottom() > draggingArea.getBottom())
            bounds.setY (draggingArea.getBottom() - bounds.getHeight());

        if (bounds.getRight() > draggingArea.getRight())
            bounds.setX (draggingArea.getRight() - bounds.getWidth());
    }

    // A copy: a listener may remove itself while it is told.
    const auto current = listeners;

    // Told on every check, even when nothing had to be limited; entries whose listener is gone
    // read null and are skipped.
    for (const auto& l : current)
        if (auto* listener = l.get())
            listener->boundsChanged (bounds);
}

//==============================================================================
MouseCallbackComponent::PopupMenuModel MouseCallbackComponent::PopupMenuModel::build (const juce::StringArray& entries, int activeItem)
{
    PopupMenuModel model;
    model.items = entries;

    const juce::String subMenuSeparator ("::");
    bool useSubMenus = false;

    // One entry with the separator switches the whole list to sub-menus, so this must be known
    // before the first entry is placed.
    for (const auto& s : entries)
        useSubMenus = useSubMenus || s.contains (subMenuSeparator);

    struct Group
    {
        juce::String name;
        juce::PopupMenu menu;
        bool ticked = false;
    };

    // Groups keep the order of their first entries. The map holds indices, which stay valid when
    // the vector grows and moves its elements.
    std::vector<Group> groups;
    std::unordered_map<juce::String, size_t> groupIndex; // a script may list thousands of groups
    int nextId = 1;

    // Only items and "%SKIP%" take an id, and entryIndexOfId grows in step with nextId. For
    // "**Head**", "A", "%SKIP%", "B" the ids 1, 2 and 3 go to A, the gap and B and map to entries
    // 1, 2 and 3; activeItem 2 ticks B.
    auto addEntry = [&] (juce::PopupMenu& target, const juce::String& text, int entryIndex, bool& ticked) {
        if (text == "%SKIP%")
        {
            model.entryIndexOfId.add (entryIndex);
            ++nextId;
            return;
        }

        // The length check keeps the two marks from overlapping: "***" starts and ends with "**"
        // but stays a plain item.
        if (text.length() >= 4 && text.startsWith ("**") && text.endsWith ("**"))
        {
            target.addSectionHeader (text.substring (2, text.length() - 2));
            return;
        }

        if (text == "___")
        {
            target.addSeparator();
            return;
        }

        const bool isTicked = nextId - 1 == activeItem;
        ticked = ticked || isTicked;

        // A disabled item still takes an id, so the ids after it are the same as if it were
        // enabled.
        if (text.length() >= 4 && text.startsWith ("~~") && text.endsWith ("~~"))
            target.addItem (nextId, text.substring (2, text.length() - 2), false, isTicked);
        else
            target.addItem (nextId, text, true, isTicked);

        model.entryIndexOfId.add (entryIndex);
        ++nextId;
    };

    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];

        if (! useSubMenus)
        {
            bool unused = false;
            addEntry (model.menu, entry, i, unused);
            continue;
        }

        const int split = entry.indexOf (subMenuSeparator);

        // The first separator splits the entry: "File::Open" gives split 4, group "File" and item
        // "Open". "::Open", "File::" and entries without a separator are dropped and take no id.
        if (split <= 0 || split + subMenuSeparator.length() >= entry.length())
            continue;

        const auto groupName = entry.substring (0, split);
        const auto itemText = entry.substring (split + subMenuSeparator.length());

        const auto found = groupIndex.try_emplace (groupName, groups.size());

        if (found.second)
            groups.push_back ({ groupName, {}, false });

        // Taken after push_back, since growing the vector would leave an earlier reference
        // dangling.
        auto& group = groups[found.first->second];
        addEntry (group.menu, itemText, i, group.ticked);
    }

    for (auto& g : groups)
        model.menu.addSubMenu (g.name, g.menu, true, nullptr, g.ticked);

    return model;
}

juce::String MouseCallbackComponent::PopupMenuModel::getItemText (int result) const
{
    // Result 0, a dismissed menu, becomes -1 here and fails the check just like an id past the
    // end.
    if (! juce::isPositiveAndBelow (result - 1, entryIndexOfId.size()))
        return {};

    return items[entryIndexOfId[result - 1]];
}

//==============================================================================
MouseCallbackComponent::MouseCallbackComponent() : constrainer (std::make_unique<RectangleConstrainer>())
{
}

MouseCallbackComponent::~MouseCallbackComponent()
{
    stopMacroConnectionMessages();
    masterReference.clear();
}

void MouseCallbackComponent::addMouseCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (*listenerLock);
    listeners.addIfNotAlreadyThere (l);
}

void MouseCallbackComponent::removeMouseCallbackListener (Listener* l)
{
    const juce::ScopedLock sl (*listenerLock);
    listeners.removeAllInstancesOf (l);
}

juce::StringArray MouseCallbackComponent::getCallbackLevelNames()
{
    return { "No Callbacks", "Context Menu", "Clicks Only", "Clicks & Hover", "Clicks, Hover & Dragging", "All Callbacks" };
}

void MouseCallbackComponent::setAllowCallback (const juce::String& levelName) noexcept
{
    // indexOf gives -1 for an unknown name, which is raised to 0, "No Callbacks"; "Clicks & Hover"
    // gives 3.
    callbackLevel = juce::jmax (0, getCallbackLevelNames().indexOf (levelName));
}

FloatingTilePopup* MouseCallbackComponent::getCurrentPopup() const
{
    return currentPopup.getComponent();
}

void MouseCallbackComponent::setPopupData (const juce::var& newPopupData, juce::Rectangle<int> newPopupPosition)
{
    popupData = newPopupData;
    popupPosition = newPopupPosition;
}

//==============================================================================
void MouseCallbackComponent::sendToListeners (const juce::var& object)
{
    // A listener may delete this component: the lock is held through a reference of this send's
    // own, and the walk ends once the component is gone.
    const auto lock = listenerLock;
    // Declared after the shared pointer, so the lock is released before the pointer lets go of it.
    const juce::ScopedLock sl (*lock);
    const juce::WeakReference<MouseCallbackComponent> self (this);

    // A copy, and each entry checked again before it is called: a listener that removes itself
    // or another one during the send must neither shift the walk nor still be called.
    const auto current = listeners;

    for (const auto& l : current)
    {
        if (self == nullptr)
            return;

        if (auto* listener = l.get())
            if (listeners.contains (l))
                listener->mouseCallback (object);
    }
}

void MouseCallbackComponent::sendMessage (const juce::MouseEvent& e, Action action, EnterState state)
{
    if (callbackLevel < ClicksOnly)
        return;

    auto* o = new juce::DynamicObject();
    // The var holds a reference, so the object lives until the last holder, perhaps a listener
    // that kept it, lets go.
    juce::var object (o);

    // Only a press or a release can report the right button; a drag or double click made with it
    // gives false.
    const bool isRightButton = (action == Action::Clicked || action == Action::MouseUp) && e.mods.isRightButtonDown();

    o->setProperty ("clicked", action == Action::Clicked);
    o->setProperty ("doubleClick", action == Action::DoubleClicked);
    o->setProperty ("rightClick", isRightButton);
    o->setProperty ("mouseUp", action == Action::MouseUp);
    o->setProperty ("mouseDownX", juce::roundToInt (e.mouseDownPosition.x));
    o->setProperty ("mouseDownY", juce::roundToInt (e.mouseDownPosition.y));
    o->setProperty ("x", e.getPosition().x);
    o->setProperty ("y", e.getPosition().y);
    o->setProperty ("shiftDown", e.mods.isShiftDown());
    o->setProperty ("cmdDown", e.mods.isCommandDown());
    o->setProperty ("altDown", e.mods.isAltDown());
    o->setProperty ("ctrlDown", e.mods.isCtrlDown());

    // True for everything but an exit, so a click or a plain move reports hover as well.
    if (callbackLevel >= ClicksAndEnter)
        o->setProperty ("hover", state != EnterState::Exited);

    if (callbackLevel >= Drag)
    {
        o->setProperty ("insideDrag", getLocalBounds().contains (e.getPosition()) ? 1 : 0);
        // More than 4 pixels from the press counts as a drag, while dragX and dragY carry smaller
        // distances too.
        o->setProperty ("drag", e.getDistanceFromDragStart() > 4);
        o->setProperty ("dragX", e.getDistanceFromDragStartX());
        o->setProperty ("dragY", e.getDistanceFromDragStartY());
    }

    sendToListeners (object);
}

juce::var MouseCallbackComponent::createPopupResult (const PopupMenuModel& model, bool rightClick, int result) const
{
    auto* o = new juce::DynamicObject();
    juce::var object (o);

    o->setProperty ("rightClick", rightClick);
    o->setProperty ("result", result);
    o->setProperty ("itemText", model.getItemText (result));
    return object;
}

void MouseCallbackComponent::showPopupMenu (const juce::MouseEvent& e)
{
    ignoreMouseUp = false;

    // Shared with the callback, which needs the id table after this method has returned.
    auto model = std::make_shared<PopupMenuModel> (PopupMenuModel::build (popupMenuItems, activePopupItem));

    if (auto* laf = findMainLookAndFeel())
        model->menu.setLookAndFeel (laf);

    auto options = juce::PopupMenu::Options();

    if (popupMenuAlign)
        options = options.withTargetComponent (this);
    else
        options = options.withMousePosition();

    const bool rightClick = e.mods.isRightButtonDown();
    juce::Component::SafePointer<MouseCallbackComponent> safeThis (this);

    // Asynchronous: by the time a choice is made the component may be gone.
    model->menu.showMenuAsync (options, [safeThis, model, rightClick] (int result) {
        if (auto* c = safeThis.getComponent())
            c->sendToListeners (c->createPopupResult (*model, rightClick, result));
    });
}

//==============================================================================
void MouseCallbackComponent::mouseMove (const juce::MouseEvent& e)
{
    if (callbackLevel >= AllCallbacks)
        sendMessage (e, Action::Moved);
}

void MouseCallbackComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (callbackLevel >= ClicksAndEnter)
        sendMessage (e, Action::Moved, EnterState::Entered);
}

void MouseCallbackComponent::mouseExit (const juce::MouseEvent& e)
{
    if (callbackLevel >= ClicksAndEnter)
        sendMessage (e, Action::Moved, EnterState::Exited);
}

void MouseCallbackComponent::handlePress (const juce::MouseEvent& e, bool isTouchAndHold)
{
    if (callbackLevel <= NoCallbacks)
        return;

    // The menu takes the press when the button matches the setting, and no click is sent then. A
    // press with the other button goes on to the click below.
    if (! popupMenuItems.isEmpty() && popupOnRightClick == e.mods.isRightButtonDown())
    {
        showPopupMenu (e);
        return;
    }

    if (isTouchAndHold && callbackLevel == PopupMenuOnly)
        return;

    juce::Component::SafePointer<juce::Component> self (this);

    // At the "Context Menu" level no click is sent, but an ordinary press still reaches the popup
    // tile.
    if (callbackLevel != PopupMenuOnly)
        sendMessage (e, Action::Clicked);

    // A listener may have deleted the component; a long press opens no popup tile.
    if (self != nullptr && ! isTouchAndHold)
        WidgetPopupTile::toggle (*this, popupData, popupPosition, currentPopup);
}

void MouseCallbackComponent::mouseDown (const juce::MouseEvent& e)
{
    // Cleared for each press, so that mouseUp judges the press it ends and not an earlier one.
    touchAndHoldFired = false;
    startTouch (e.getPosition());

    // With MIDI learn on, the control menu takes a right click ahead of dragging and the script's
    // own menu.
    if (e.mods.isRightButtonDown() && enableMidiLearn)
    {
        showControlPopupMenu();
        return;
    }

    if (draggable)
    {
        dragger.startDraggingComponent (this, e);
        setAlwaysOnTop (true);
    }

    handlePress (e, false);
}

void MouseCallbackComponent::mouseDrag (const juce::MouseEvent& e)
{
    setDragDistance ((float) e.getDistanceFromDragStart());

    if (draggable)
        dragger.dragComponent (this, e, constrainer.get());

    if (callbackLevel >= Drag)
        sendMessage (e, Action::Dragged);
}

void MouseCallbackComponent::mouseUp (const juce::MouseEvent& e)
{
    // The hold and the always-on-top state end before the early return below, whatever the
    // callback level.
    abortTouch();

    if (draggable)
        setAlwaysOnTop (false);

    const bool pressBecameRightClick = isTouchEnabled() && DeviceTypeInfo::getCurrentDeviceType() != 0 && touchAndHoldFired;

    if (pressBecameRightClick || ignoreMouseUp || callbackLevel < ClicksOnly)
        return;

    sendMessage (e, Action::MouseUp);
}

void MouseCallbackComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (callbackLevel >= ClicksOnly)
        sendMessage (e, Action::DoubleClicked);
}

void MouseCallbackComponent::touchAndHold (juce::Point<int> position)
{
    touchAndHoldFired = true;

    if (enableMidiLearn)
    {
        showControlPopupMenu();
        return;
    }

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto p = position.toFloat();
    const auto now = juce::Time::getCurrentTime();
    // Stands for a right press at the held point, so handlePress opens a menu set to the right
    // button, and a click sent instead reports rightClick as true.
    const juce::MouseEvent e (source, p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, this, this, now, p, now, 1, false);

    handlePress (e, true);
}

} // namespace tovel
