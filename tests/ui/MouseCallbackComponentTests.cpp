// The mouse-callback component: event objects by callback level (from synthetic mouse events),
// the popup menu model, the drag constrainer and the listener list.

#include "support/DesktopWindows.h"
#include "support/MessageThread.h"
#include "support/TimeBounds.h"
#include "tools/DeviceTypeInfo.h"
#include "ui/widgets/MouseCallbackComponent.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Keeps each event object in arrival order, so a test can check both how many events were sent and
// what each one carried. The stored juce::var holds a counted reference to its object, which
// therefore stays readable after the send has returned.
struct Recorder : public MouseCallbackComponent::Listener
{
    void mouseCallback (const juce::var& eventObject) override { events.add (eventObject); }
    juce::Array<juce::var> events;
};

// Builds an event with c as both target and originator. Press time and event time are the same
// instant and the click count is 1, so tests vary just the positions and modifiers. The last
// argument marks the event as dragged whenever the two positions differ, however small the
// distance.
juce::MouseEvent makeEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downPosition, now, 1, position != downPosition);
}

// Every handler once, in the order a pointer would cause them.
void playGesture (MouseCallbackComponent& c)
{
    // The drag goes 10 px to the right of the press, so dragX is nonzero while y stays put;
    // describe() relies on that to tell a drag from a move.
    const juce::Point<float> down (10.0f, 10.0f), dragged (20.0f, 10.0f);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    c.mouseEnter (makeEvent (c, down, down));
    c.mouseMove (makeEvent (c, down, down));
    c.mouseDown (makeEvent (c, down, down, left));
    c.mouseDrag (makeEvent (c, dragged, down, left));
    // The release and the exit carry no button modifier but still lie 10 px from the press.
    c.mouseUp (makeEvent (c, dragged, down));
    c.mouseExit (makeEvent (c, dragged, down));
}

// Names an event by its first matching property, so the order of the tests matters: the release
// and the exit also happen 10 px from the press and must be recognised before dragX is looked at.
// An enter has no mark of its own and reads as "move".
juce::String describe (const juce::var& e)
{
    if (e["clicked"])
        return "down";
    if (e["mouseUp"])
        return "up";
    // A property that is absent converts to false, so without hasProperty an event lacking "hover"
    // would be taken for an exit.
    if (e.hasProperty ("hover") && ! (bool) e["hover"])
        return "exit";
    if (e.hasProperty ("dragX") && (int) e["dragX"] != 0)
        return "drag";
    return "move";
}
} // namespace

TEST (MouseCallbackComponent, EachLevelSendsItsEventsWithItsProperties)
{
    struct Case
    {
        const char* level;
        juce::StringArray expected; // the events of playGesture, in order
        bool hover, drag;
    };

    // The two hover levels expect a single "move" although playGesture both enters and moves; "All
    // Callbacks" expects one for each. The last row shows that an unknown level name behaves like
    // no callbacks at all.
    const Case cases[] = {
        { "No Callbacks", {}, false, false },
        { "Context Menu", {}, false, false },
        { "Clicks Only", { "down", "up" }, false, false },
        { "Clicks & Hover", { "move", "down", "up", "exit" }, true, false },
        { "Clicks, Hover & Dragging", { "move", "down", "drag", "up", "exit" }, true, true },
        { "All Callbacks", { "move", "move", "down", "drag", "up", "exit" }, true, true },
        { "not a level", {}, false, false },
    };

    for (const auto& c : cases)
    {
        MouseCallbackComponent component;
        component.setBounds (0, 0, 100, 100);
        component.setAllowCallback (c.level);
        Recorder r;
        component.addMouseCallbackListener (&r);
        // If the second call made another entry, each name in got would appear twice and the
        // comparison with expected would fail.
        component.addMouseCallbackListener (&r); // added once

        playGesture (component);

        juce::StringArray got;

        // For levels that send nothing this loop has no passes, so the comparison of the two lists
        // after it is what checks them.
        for (const auto& e : r.events)
        {
            got.add (describe (e));
            EXPECT_EQ (e.hasProperty ("hover"), c.hover) << c.level;
            // Where drag is true all four properties must be present; where it is false it is
            // enough that one of them is absent.
            EXPECT_EQ (e.hasProperty ("drag") && e.hasProperty ("dragX") && e.hasProperty ("dragY") && e.hasProperty ("insideDrag"), c.drag) << c.level;
            EXPECT_TRUE (e.hasProperty ("x") && e.hasProperty ("mouseDownX") && e.hasProperty ("ctrlDown")) << c.level;
        }

        EXPECT_EQ (got, c.expected) << c.level;
    }
}

TEST (MouseCallbackComponent, ClickAndDragPropertiesComeFromTheEvent)
{
    MouseCallbackComponent c;
    c.setBounds (0, 0, 100, 100);
    c.setAllowCallback ("Clicks, Hover & Dragging");
    Recorder r;
    c.addMouseCallbackListener (&r);

    // Fractional coordinates show the rounding to whole pixels: 10.4 becomes 10 and 20.6 becomes
    // 21, where truncation would give 20.
    const juce::Point<float> down (10.4f, 20.6f);
    c.mouseDown (makeEvent (c, down, down, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::shiftModifier)));
    // makeEvent marks this event as dragged just like the 5 px one, so the differing "drag" values
    // below must come from the distance: 13.4 - 10.4 = 3 is too short, 15.4 - 10.4 = 5 is enough.
    c.mouseDrag (makeEvent (c, { 13.4f, 20.6f }, down)); // 3 px
    c.mouseDrag (makeEvent (c, { 15.4f, 20.6f }, down)); // 5 px
    // x = 150 lies beyond the component's width of 100, which is what turns insideDrag to 0.
    c.mouseDrag (makeEvent (c, { 150.0f, 20.6f }, down));
    c.mouseDoubleClick (makeEvent (c, down, down));

    // One press, three drags and one double click. The drag that is too short to count is still
    // sent, with "drag" false.
    ASSERT_EQ (r.events.size(), 5);
    const auto& press = r.events[0];
    EXPECT_TRUE ((bool) press["clicked"]);
    EXPECT_TRUE ((bool) press["rightClick"]);
    EXPECT_TRUE ((bool) press["shiftDown"]);
    EXPECT_FALSE ((bool) press["altDown"]);
    EXPECT_EQ ((int) press["mouseDownX"], 10);
    EXPECT_EQ ((int) press["mouseDownY"], 21);

    EXPECT_FALSE ((bool) r.events[1]["drag"]) << "3 px is no drag yet";
    EXPECT_EQ ((int) r.events[1]["dragX"], 3);
    EXPECT_TRUE ((bool) r.events[2]["drag"]);
    EXPECT_EQ ((int) r.events[2]["insideDrag"], 1);
    EXPECT_EQ ((int) r.events[3]["insideDrag"], 0) << "outside the component";
    EXPECT_TRUE ((bool) r.events[4]["doubleClick"]);
    // The double click was made without modifiers, so the right button of the earlier press must
    // not carry over into it.
    EXPECT_FALSE ((bool) r.events[4]["rightClick"]);
}

TEST (MouseCallbackComponent, ALongPressTurnedIntoARightClickSendsNoMouseUp)
{
    // The device type is global state shared with other tests. The destructor puts the old value
    // back even when a failed ASSERT leaves the test early.
    struct ScopedDevice
    {
        explicit ScopedDevice (int type) { DeviceTypeInfo::setCurrentDeviceType (type); }
        ~ScopedDevice() { DeviceTypeInfo::setCurrentDeviceType (previous); }
        // Default member initialisers run before the constructor body, so this reads the old type
        // before setCurrentDeviceType replaces it.
        int previous = DeviceTypeInfo::getCurrentDeviceType();
    };

    for (const int device : { 1, 0 })
    {
        const ScopedDevice scopedDevice (device);
        MouseCallbackComponent c;
        c.setBounds (0, 0, 100, 100);
        c.setAllowCallback ("Clicks Only");
        Recorder r;
        c.addMouseCallbackListener (&r);

        // The hold itself sends the right click at (5, 6). The release that follows is swallowed
        // for device 1, leaving one event, but is sent for device 0, making two.
        c.touchAndHold ({ 5, 6 });
        c.mouseUp (makeEvent (c, { 5.0f, 6.0f }, { 5.0f, 6.0f }));

        ASSERT_GE (r.events.size(), 1);
        EXPECT_TRUE ((bool) r.events[0]["clicked"]);
        EXPECT_TRUE ((bool) r.events[0]["rightClick"]) << "the hold is a right click";
        EXPECT_EQ ((int) r.events[0]["x"], 5);
        EXPECT_EQ (r.events.size(), device == 0 ? 2 : 1) << "device " << device;
    }
}

TEST (MouseCallbackComponent, IgnoreMouseUpSuppressesOnlyTheMouseUp)
{
    MouseCallbackComponent c;
    c.setAllowCallback ("Clicks Only");
    Recorder r;
    c.addMouseCallbackListener (&r);
    c.setIgnoreMouseUp (true);

    c.mouseDown (makeEvent (c, {}, {}));
    c.mouseUp (makeEvent (c, {}, {}));
    ASSERT_EQ (r.events.size(), 1);
    EXPECT_TRUE ((bool) r.events[0]["clicked"]);
}

TEST (MouseCallbackComponent, AListenerThatRemovesItselfDuringASendNeitherBlocksNorSkipsTheNext)
{
    // Removes itself from inside its own callback, so the listener list changes while the
    // component is still sending from it.
    struct Leaving : public MouseCallbackComponent::Listener
    {
        void mouseCallback (const juce::var&) override
        {
            ++calls;
            owner->removeMouseCallbackListener (this);
        }

        MouseCallbackComponent* owner = nullptr;
        int calls = 0;
    };

    MouseCallbackComponent c;
    c.setAllowCallback ("Clicks Only");
    Leaving leaving;
    leaving.owner = &c;
    Recorder after;
    auto gone = std::make_unique<Recorder>();

    c.addMouseCallbackListener (&leaving);
    c.addMouseCallbackListener (gone.get());
    c.addMouseCallbackListener (&after);
    // The recorder is destroyed without being removed first, so its entry stays in the list
    // between the two live ones, and both presses have to pass it.
    gone.reset(); // a dead entry is skipped

    // The first press reaches leaving, which drops out, and then after. The second reaches only
    // after, which gives the counts 1 and 2 below.
    c.mouseDown (makeEvent (c, {}, {}));
    c.mouseDown (makeEvent (c, {}, {}));

    EXPECT_EQ (leaving.calls, 1);
    EXPECT_EQ (after.events.size(), 2);
}

TEST (MouseCallbackComponent, AListenerMayDeleteTheComponentAndTheSendEndsThere)
{
    // Owns the component that calls it, so resetting owner destroys that component while its mouse
    // handler is still on the call stack. Once the callback returns, the handler may touch neither
    // its members nor its listener list.
    struct Deleting : public MouseCallbackComponent::Listener
    {
        void mouseCallback (const juce::var&) override
        {
            ++calls;
            owner.reset();
        }

        std::unique_ptr<MouseCallbackComponent> owner;
        int calls = 0;
    };

    using Gesture = void (*) (MouseCallbackComponent&);
    // Four handlers, each with its own way back out after the send. The level set below sends an
    // event for all of them; the drag covers 9 px, well over the 5 px that count as a drag above.
    const Gesture gestures[] = {
        [] (MouseCallbackComponent& c) { c.mouseDown (makeEvent (c, {}, {})); },
        [] (MouseCallbackComponent& c) { c.mouseUp (makeEvent (c, {}, {})); },
        [] (MouseCallbackComponent& c) { c.mouseDrag (makeEvent (c, { 9.0f, 0.0f }, {})); },
        [] (MouseCallbackComponent& c) { c.mouseExit (makeEvent (c, {}, {})); },
    };

    for (auto gesture : gestures)
    {
        Deleting deleting;
        Recorder after;
        deleting.owner = std::make_unique<MouseCallbackComponent>();
        // The raw pointer is needed because the gesture empties owner. It dangles once the gesture
        // returns, so the checks below look only at the listeners.
        auto* c = deleting.owner.get();
        c->setAllowCallback ("Clicks, Hover & Dragging");
        c->addMouseCallbackListener (&deleting);
        // Stands behind the deleting listener, so any event it receives would prove that the send
        // went on after the component was destroyed.
        c->addMouseCallbackListener (&after);

        gesture (*c);

        EXPECT_EQ (deleting.calls, 1);
        EXPECT_EQ (deleting.owner, nullptr);
        EXPECT_TRUE (after.events.isEmpty()) << "nothing is sent from a component that is gone";
    }
}

//==============================================================================
namespace
{
struct ShownItem
{
    juce::String text;
    int id;
    bool enabled, ticked, isSubMenu, isHeader, isSeparator;
};

// Copies the fields out of the menu, so the result stays valid after the iterator moves on. The
// iterator does not descend by default: a submenu counts as one item, and its content needs a
// listItems call of its own.
std::vector<ShownItem> listItems (const juce::PopupMenu& menu)
{
    std::vector<ShownItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.text, i.itemID, i.isEnabled, i.isTicked, i.subMenu != nullptr, i.isSectionHeader, i.isSeparator });
    }

    return items;
}
} // namespace

TEST (MouseCallbackPopup, HeadersAndSeparatorsTakeNoIdAndTheChoiceNamesItsOwnEntry)
{
    const juce::StringArray entries { "**H**", "A", "___", "B" };
    // The second argument is zero-based and counts entries that take an id, not list positions: 0
    // ticks A, which has id 1, although the header stands at position 0.
    const auto model = MouseCallbackComponent::PopupMenuModel::build (entries, 0);
    const auto items = listItems (model.menu);

    ASSERT_EQ (items.size(), 4u);
    EXPECT_TRUE (items[0].isHeader);
    EXPECT_EQ (items[0].text, "H");
    EXPECT_EQ (items[1].text, "A");
    EXPECT_EQ (items[1].id, 1);
    EXPECT_TRUE (items[1].ticked);
    EXPECT_TRUE (items[2].isSeparator);
    EXPECT_EQ (items[3].text, "B");
    EXPECT_EQ (items[3].id, 2);
    EXPECT_FALSE (items[3].ticked);

    // The chosen entry is B itself, not whatever stands at list position 1.
    MouseCallbackComponent c;
    // Id 2 must lead to B, the fourth string. Using the id to index the raw list would hit the
    // separator at 2, or A at 2 - 1.
    const auto chosen = c.createPopupResult (model, true, 2);
    EXPECT_EQ ((int) chosen["result"], 2);
    EXPECT_EQ (chosen["itemText"].toString(), "B");
    EXPECT_TRUE ((bool) chosen["rightClick"]);

    const auto dismissed = c.createPopupResult (model, false, 0);
    EXPECT_EQ ((int) dismissed["result"], 0);
    EXPECT_EQ (dismissed["itemText"].toString(), "");
    // A void var also converts to an empty string, so the comparison above can't tell them apart;
    // the dismissed result must carry a real string.
    EXPECT_TRUE (dismissed["itemText"].isString());
}

TEST (MouseCallbackPopup, DisabledSkippedAndTickedEntries)
{
    const juce::StringArray entries { "A", "%SKIP%", "~~c~~", "D" };
    // Index 2 means id 3. The skipped entry is not shown but still counts, so the tick lands on
    // "~~c~~" and not on D, and being disabled does not prevent it.
    const auto model = MouseCallbackComponent::PopupMenuModel::build (entries, 2);
    const auto items = listItems (model.menu);

    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[1].text, "c");
    EXPECT_EQ (items[1].id, 3) << "%SKIP% takes id 2";
    EXPECT_FALSE (items[1].enabled);
    EXPECT_TRUE (items[1].ticked) << "the third id-consuming entry";
    EXPECT_EQ (items[2].id, 4);
    EXPECT_TRUE (items[2].enabled);

    EXPECT_EQ (model.getItemText (3), "~~c~~") << "as written";
    EXPECT_EQ (model.getItemText (4), "D");
    EXPECT_EQ (model.getItemText (5), "");
    // Ids outside 1 to 4 give an empty text and must not reach past the list.
    EXPECT_EQ (model.getItemText (-1), "");
}

TEST (MouseCallbackPopup, GroupedEntriesMakeSubMenusAndPlainEntriesAreDropped)
{
    // Only entries with text on both sides of "::" are shown. "plain" takes no id, so Y::c gets 2
    // and X::b gets 3; index 2 therefore ticks X::b. X appears twice but makes one submenu, placed
    // where it was first seen.
    const juce::StringArray entries { "X::a", "plain", "Y::c", "X::b", "::no group", "Z::" };
    const auto model = MouseCallbackComponent::PopupMenuModel::build (entries, 2);
    const auto top = listItems (model.menu);

    ASSERT_EQ (top.size(), 2u);
    EXPECT_EQ (top[0].text, "X");
    EXPECT_EQ (top[1].text, "Y");
    EXPECT_TRUE (top[0].isSubMenu && top[1].isSubMenu);

    juce::PopupMenu::MenuItemIterator it (model.menu);
    ASSERT_TRUE (it.next());
    const auto x = listItems (*it.getItem().subMenu);
    ASSERT_TRUE (it.next());
    const auto y = listItems (*it.getItem().subMenu);

    ASSERT_EQ (x.size(), 2u);
    EXPECT_EQ (x[0].text, "a");
    EXPECT_EQ (x[0].id, 1);
    EXPECT_EQ (x[1].text, "b");
    EXPECT_EQ (x[1].id, 3) << "ids follow the list order across the groups";
    ASSERT_EQ (y.size(), 1u);
    EXPECT_EQ (y[0].text, "c");
    EXPECT_EQ (y[0].id, 2);

    EXPECT_TRUE (top[0].ticked) << "X holds the ticked entry";
    EXPECT_FALSE (top[1].ticked);
    EXPECT_EQ (model.getItemText (1), "X::a");
    EXPECT_EQ (model.getItemText (2), "Y::c");
    EXPECT_EQ (model.getItemText (3), "X::b");
}

TEST (MouseCallbackPopup, AHundredThousandGroupsBuildInLinearTime)
{
    // Script data: each entry its own group, the last one a second entry of the first group.
    juce::StringArray entries;

    for (int i = 0; i < 100000; ++i)
        entries.add ("g" + juce::String (i) + "::a");

    // Entry number 100001 goes back to the very first group, so the build must find g0 again among
    // 100000 groups instead of opening a new one.
    entries.add ("g0::b");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto model = MouseCallbackComponent::PopupMenuModel::build (entries, 0);
    // The time is taken before listItems runs, so only the build is measured. Comparing each entry
    // with all groups so far would take about five billion steps.
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_LT (elapsed, 3000.0 * velmora::test::timeBoundScale) << "each entry finds its group without a walk over all groups";
    EXPECT_EQ (listItems (model.menu).size(), 100000u);
    EXPECT_EQ (model.getItemText (100001), "g0::b");

    juce::PopupMenu::MenuItemIterator it (model.menu);
    ASSERT_TRUE (it.next());
    const auto first = listItems (*it.getItem().subMenu);
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (first[1].id, 100001);
}

TEST (MouseCallbackPopup, TheExampleListOfTwoGroupsAndAPlainEntry)
{
    // The ids run on from one group to the next: X takes 1 and 2, Y starts at 3.
    const auto model = MouseCallbackComponent::PopupMenuModel::build ({ "X::a", "X::b", "Y::c", "plain" }, -1);
    juce::PopupMenu::MenuItemIterator it (model.menu);

    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "X");
    const auto x = listItems (*it.getItem().subMenu);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Y");
    const auto y = listItems (*it.getItem().subMenu);
    EXPECT_FALSE (it.next()) << "the plain entry is not shown";

    ASSERT_EQ (x.size(), 2u);
    EXPECT_EQ (x[0].id, 1);
    EXPECT_EQ (x[1].id, 2);
    ASSERT_EQ (y.size(), 1u);
    EXPECT_EQ (y[0].id, 3);
}

//==============================================================================
TEST (MouseCallbackConstrainer, DraggingStaysInsideTheAreaAndListenersGetTheLimitedBounds)
{
    struct BoundsRecorder : public MouseCallbackComponent::RectangleConstrainer::Listener
    {
        void boundsChanged (juce::Rectangle<int> b) override { bounds.add (b); }
        juce::Array<juce::Rectangle<int>> bounds;
    };

    juce::Component parent;
    parent.setBounds (0, 0, 400, 400);
    MouseCallbackComponent c;
    parent.addAndMakeVisible (c);
    // The component is 150 px wide and the area below only 100, so it cannot fit and one edge has
    // to win.
    c.setBounds (0, 0, 150, 50);
    c.setDraggable (true);
    c.getConstrainer().setDraggingArea ({ 0, 0, 100, 100 });

    BoundsRecorder r;
    c.getConstrainer().addListener (&r);

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    c.mouseDown (makeEvent (c, { 10.0f, 10.0f }, { 10.0f, 10.0f }, left));
    // The pointer moves by (20, 190), which proposes the position (20, 190). Limited to the area,
    // x becomes 100 - 150 = -50 and y becomes 100 - 50 = 50. The left edge is not pulled back to 0
    // afterwards.
    c.mouseDrag (makeEvent (c, { 30.0f, 200.0f }, { 10.0f, 10.0f }, left));

    EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (-50, 50, 150, 50)) << "wider than the area: flush with its right edge";
    ASSERT_EQ (r.bounds.size(), 1);
    EXPECT_EQ (r.bounds[0], c.getBounds());

    // Each edge in turn, for bounds that fit.
    struct Case
    {
        juce::Rectangle<int> proposed, expected;
    };

    // Left, top, bottom and right overshoot, then bounds that already fit. In the third row the
    // bottom would be 90 + 30 = 120, so y drops to 100 - 30 = 70. The size stays the same
    // throughout.
    const Case cases[] = {
        { { -10, 20, 30, 30 }, { 0, 20, 30, 30 } },
        { { 20, -10, 30, 30 }, { 20, 0, 30, 30 } },
        { { 20, 90, 30, 30 }, { 20, 70, 30, 30 } },
        { { 90, 20, 30, 30 }, { 70, 20, 30, 30 } },
        { { 10, 10, 30, 30 }, { 10, 10, 30, 30 } },
    };

    for (const auto& k : cases)
    {
        // checkBounds changes the rectangle it is given, so it works on a copy and the proposed
        // one remains for the failure message.
        auto b = k.proposed;
        c.getConstrainer().checkBounds (b, {}, {}, false, false, false, false);
        EXPECT_EQ (b, k.expected) << k.proposed.toString();
    }

    c.getConstrainer().setDraggingArea ({});
    auto free = juce::Rectangle<int> (-300, -300, 10, 10);
    c.getConstrainer().checkBounds (free, {}, {}, false, false, false, false);
    EXPECT_EQ (free, juce::Rectangle<int> (-300, -300, 10, 10)) << "an empty area limits nothing";
}

TEST (MouseCallbackPopup, APressOnTheMenusButtonOpensItInsteadOfClickingAndADismissalSendsResultZero)
{
    VELMORA_SKIP_WITHOUT_DISPLAY();

    juce::Component window;
    window.setBounds (100, 100, 200, 200);
    window.addToDesktop (0);
    window.setVisible (true);

    MouseCallbackComponent c;
    window.addAndMakeVisible (c);
    c.setBounds (0, 0, 100, 100);
    c.setAllowCallback ("Clicks Only");
    c.setPopupMenuItems ({ "A", "B" });
    // Makes the left button the one that opens the menu, so the left press below must not send a
    // click while the right press at the end must.
    c.setPopupOnRightClick (false);
    // Set only to be undone: if opening the menu left the flag on, the release further down would
    // send nothing.
    c.setIgnoreMouseUp (true);
    Recorder r;
    c.addMouseCallbackListener (&r);

    c.mouseDown (makeEvent (c, { 5.0f, 5.0f }, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_TRUE (r.events.isEmpty()) << "the menu opens instead of a click";

    // Under a virtual display with no button held the menu may close by itself; either way it
    // ends dismissed.
    juce::PopupMenu::dismissAllActiveMenus();
    // The result arrives through the message loop, not from within mouseDown, so the loop has to
    // be pumped before the event can be read.
    ASSERT_TRUE (pumpUntil ([&] { return ! r.events.isEmpty(); }));
    EXPECT_EQ ((int) r.events[0]["result"], 0);
    EXPECT_EQ (r.events[0]["itemText"].toString(), "");
    EXPECT_FALSE ((bool) r.events[0]["rightClick"]);

    // Opening the menu cleared ignoreMouseUp; a right press (not the menu's button) clicks.
    c.mouseUp (makeEvent (c, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    ASSERT_EQ (r.events.size(), 2);
    EXPECT_TRUE ((bool) r.events[1]["mouseUp"]);

    c.mouseDown (makeEvent (c, { 5.0f, 5.0f }, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    ASSERT_EQ (r.events.size(), 3);
    EXPECT_TRUE ((bool) r.events[2]["clicked"]);
    // The call returns true if a menu was open, so false shows that the right press sent its click
    // without opening one.
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
}
