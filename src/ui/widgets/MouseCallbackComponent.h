#pragma once

#include "MacroControlledObject.h"
#include "TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

class FloatingTilePopup;

/** The component behind script panels and script images: it turns mouse activity into event
    objects (a fresh dynamic object per event, its properties chosen by the callback level) for
    its listeners, shows the script's popup menu, can be dragged inside a rectangle and keeps the
    floating-tile layout a click opens.

    Threads: [message thread] throughout; the listener list has its own lock so a registration
    made elsewhere cannot corrupt a send. */
class MouseCallbackComponent : public juce::Component,
                               public MacroControlledObject,
                               public TouchAndHoldComponent
{
public:
    enum class Action
    {
        Moved = 0,
        Dragged,
        Clicked,
        DoubleClicked,
        MouseUp
    };

    enum class EnterState
    {
        Nothing = 0,
        Entered,
        Exited
    };

    /** The callback levels, in the order of their names. */
    enum CallbackLevel
    {
        NoCallbacks = 0,
        PopupMenuOnly,
        ClicksOnly,
        ClicksAndEnter,
        Drag,
        AllCallbacks
    };

    /** Receives the event objects; held weakly. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** [message thread] One event object or popup result. */
        virtual void mouseCallback (const juce::var& eventObject) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** Keeps a dragged component inside the dragging area (none while it is empty) and tells its
        listeners every rectangle it limited. */
    class RectangleConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() { masterReference.clear(); }

            /** [message thread] The bounds the component was given. */
            virtual void boundsChanged (juce::Rectangle<int> newBounds) = 0;

        private:
            JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
        };

        /** Moves the bounds inside the area: left, then top, then bottom, then right, so bounds
            larger than the area end flush with its right and bottom edges. */
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds, const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;

        void setDraggingArea (juce::Rectangle<int> newArea) noexcept { draggingArea = newArea; }
        juce::Rectangle<int> getDraggingArea() const noexcept { return draggingArea; }

        void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
        void removeListener (Listener* l) { listeners.removeAllInstancesOf (l); }

    private:
        juce::Rectangle<int> draggingArea;
        juce::Array<juce::WeakReference<Listener>> listeners;
    };

    /** The popup menu the entries make, built without showing it, and which entry gave each id. */
    struct PopupMenuModel
    {
        /** Headers ("**text**"), separators ("___"), disabled items ("~~text~~"), "%SKIP%" (an
            id and nothing shown) and, when any entry holds "::", one sub-menu per group with
            the entries without a group dropped. Ids count from 1; the entry at the zero-based
            position activeItem among the id-consuming entries is ticked. */
        static PopupMenuModel build (const juce::StringArray& items, int activeItem);

        /** The entry (as written) that gave the id; empty for 0 and unknown ids. */
        juce::String getItemText (int result) const;

        juce::PopupMenu menu;
        juce::StringArray items;
        juce::Array<int> entryIndexOfId; // at id - 1
    };

    MouseCallbackComponent();
    ~MouseCallbackComponent() override;

    //==============================================================================
    /** [message thread] Adds once; takes the listener lock. */
    void addMouseCallbackListener (Listener* l);

    /** [message thread] Takes the listener lock (re-entrant: a listener may remove itself while
        it receives an event). */
    void removeMouseCallbackListener (Listener* l);

    /** The six level names, in order. */
    static juce::StringArray getCallbackLevelNames();

    /** By name; a name not in the list gives "No Callbacks". */
    void setAllowCallback (const juce::String& levelName) noexcept;
    int getCallbackLevel() const noexcept { return callbackLevel; }

    void setPopupMenuItems (const juce::StringArray& newItems) { popupMenuItems = newItems; }
    const juce::StringArray& getPopupMenuItems() const noexcept { return popupMenuItems; }
    void setPopupOnRightClick (bool shouldOpenOnRightClick) noexcept { popupOnRightClick = shouldOpenOnRightClick; }
    void setPopupMenuAlign (bool shouldAlign) noexcept { popupMenuAlign = shouldAlign; }
    void setActivePopupItem (int index) noexcept { activePopupItem = index; }
    int getActivePopupItem() const noexcept { return activePopupItem; }
    void setDraggable (bool shouldBeDraggable) noexcept { draggable = shouldBeDraggable; }
    void setEnableMidiLearn (bool shouldEnable) noexcept { enableMidiLearn = shouldEnable; }
    void setIgnoreMouseUp (bool shouldIgnore) noexcept { ignoreMouseUp = shouldIgnore; }
    void setRange (juce::NormalisableRange<double> newRange) { range = newRange; }

    /** The floating-tile layout a click opens as a popup of the root tile (a second click closes
        it) and its area. */
    void setPopupData (const juce::var& newPopupData, juce::Rectangle<int> newPopupPosition);
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupPosition() const noexcept { return popupPosition; }

    /** The popup the component opened while it is open, else null. */
    FloatingTilePopup* getCurrentPopup() const;

    RectangleConstrainer& getConstrainer() noexcept { return *constrainer; }

    juce::NormalisableRange<double> getRange() const override { return range; }

    /** The widget has no value of its own to read. */
    void updateValue (juce::NotificationType) override {}

    //==============================================================================
    /** Sends an event object built from e for the current level: nothing below level 2. */
    void sendMessage (const juce::MouseEvent& e, Action action, EnterState state = EnterState::Nothing);

    /** The result object of a popup choice: "rightClick", "result" (0 = dismissed) and
        "itemText" (the entry that gave the id, as written; "" when dismissed). */
    juce::var createPopupResult (const PopupMenuModel& model, bool rightClick, int result) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void touchAndHold (juce::Point<int> position) override;

protected:
    /** Shows the popup menu of the entries (asynchronously) and sends the result. */
    virtual void showPopupMenu (const juce::MouseEvent& e);

    void sendToListeners (const juce::var& object);

private:
    void handlePress (const juce::MouseEvent& e, bool isTouchAndHold);

    juce::var popupData;
    juce::Rectangle<int> popupPosition;
    juce::Component::SafePointer<FloatingTilePopup> currentPopup;
    bool touchAndHoldFired = false;
    juce::NormalisableRange<double> range;
    bool enableMidiLearn = false;
    int callbackLevel = NoCallbacks;
    juce::StringArray popupMenuItems;
    bool popupOnRightClick = true;
    bool popupMenuAlign = false;
    bool draggable = false;
    bool ignoreMouseUp = false;
    int activePopupItem = 0;
    std::unique_ptr<RectangleConstrainer> constrainer;
    juce::ComponentDragger dragger;
    juce::Array<juce::WeakReference<Listener>> listeners;
    // Shared, so that a send can hold it past a listener that deletes this component.
    std::shared_ptr<juce::CriticalSection> listenerLock = std::make_shared<juce::CriticalSection>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MouseCallbackComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MouseCallbackComponent)
};

} // namespace tovel
